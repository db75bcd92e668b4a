// The chat filter's word lists from the user's "ChatFilter.ini": whole words and matches anywhere, censor and
// suppress, the first occurrence only, and a file read again only once it grew; files of any content load
// within their bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "Chat/ChatRoad.h"

namespace ChatFilterTest {

std::u16string Filtered(const char16_t* text, unsigned level = 0) {
    char16_t buffer[256];
    StrCopy(buffer, text, 256);
    ChatFilterText(buffer, level);
    return buffer;
}

class ChatFilterTest : public testing::Test {
protected:
    void Write(const std::string& text) {
        std::filesystem::path path(road.UserPath(u"ChatFilter.ini"));
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    CChatRoad road;
};

TEST_F(ChatFilterTest, WordsAreCensoredOrSuppressed) {
    EXPECT_EQ(Filtered(u"no file"), u"no file");
    Write("[ChatFilter]\nbad = Censor, Word\nugly = censor\nawful = Suppress, word\nodd = Other\n");
    CChatRoad::Advance(CHAT_FILTER_RELOAD_MS - 1);
    EXPECT_EQ(Filtered(u"bad"), u"bad"); // a missing file is looked for once a second too
    CChatRoad::Advance(1);
    struct Case {
        const char16_t* text;
        const char16_t* filtered;
    } cases[] = {
        {u"bad.", u"---."},       {u"so -bad", u"so ----"}, {u"badge", u"badge"},       {u"(bad)", u"(bad)"},
        {u"bad bad", u"--- bad"}, {u"BAD", u"---"},         {u"uglyness", u"----ness"}, {u"an awful day", u""},
        {u"awfully", u"awfully"}, {u"odd", u"odd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Filtered(c.text), c.filtered) << std::string(c.text, c.text + StrLen(c.text));
}

TEST_F(ChatFilterTest, TheFileIsReadAgainOnlyWhenItGrew) {
    Write("[ChatFilter]\nbad = Censor\n");
    EXPECT_EQ(Filtered(u"bad worse"), u"--- worse");
    Write("[ChatFilter]\nwor = Censor\n"); // same size
    CChatRoad::Advance(CHAT_FILTER_RELOAD_MS);
    EXPECT_EQ(Filtered(u"bad worse"), u"--- worse");
    Write("[ChatFilter]\nworse = Censor\n");
    CChatRoad::Advance(CHAT_FILTER_RELOAD_MS - 1);
    EXPECT_EQ(Filtered(u"bad worse"), u"--- worse"); // not looked at within a second
    CChatRoad::Advance(1);
    EXPECT_EQ(Filtered(u"bad worse"), u"bad -----");
    Write("[ChatFilter]\n");
    CChatRoad::Advance(CHAT_FILTER_RELOAD_MS);
    EXPECT_EQ(Filtered(u"bad worse"), u"bad -----"); // shrunk: kept
}

// Random bytes, UTF-16 with and without its mark, lines without ends: the loader keeps within its input.
TEST_F(ChatFilterTest, FilesOfAnyContentLoad) {
    std::mt19937 random(7);
    for (unsigned round = 0; round < 40; ++round) {
        std::string text = round % 2 ? "\xFF\xFE" : "[ChatFilter]\n";
        for (unsigned i = random() % 600; i--;)
            text += (char)(round % 3 ? random() : " =,[]\nab\r\x00"[random() % 10]);
        Write(text);
        CChatRoad::Advance(CHAT_FILTER_RELOAD_MS);
        ChatFilterFree();
        Filtered(u"a text to filter");
    }
}

// The lists' index finds what each entry's own search finds: random lists over few characters (words inside words,
// dashes that censoring writes, more candidates than the index lists) and over many (characters sharing classes),
// against every entry searching the text in list order.
bool ApplyEachEntry(char16_t* text, const std::u16string& list, bool suppress) {
    auto delimiter = [](char16_t ch) { return !ch || StrChr(u" .,:;<>\"-", ch); };
    for (const char16_t* entry = list.c_str(); *entry; entry += StrLen(entry) + 1) {
        char16_t* found = const_cast<char16_t*>(StrStrI(text, entry + 1));
        unsigned chars = StrLen(entry + 1);
        if (!found || (entry[0] == 'w' && ((found > text && !delimiter(found[-1])) || !delimiter(found[chars]))))
            continue;
        if (suppress) {
            text[0] = 0;
            return true;
        }
        std::fill(found, found + chars, u'-');
    }
    return false;
}

TEST_F(ChatFilterTest, TheIndexFindsWhatEachEntryFinds) {
    const std::u16string few = u"abAB- .",
                         many = u"abcdefghijklmnopqrstuvwxyz0123456789\u00C0\u00C9\u00E9\u0141\u0181\u4E00 -";
    std::mt19937 random(11);
    ChatWordList& lists = ChatFilterGet()->user;
    for (unsigned round = 0; round < 3000; ++round) {
        const std::u16string& alphabet = round % 3 ? few : many;
        auto pick = [&] { return alphabet[random() % alphabet.size()]; };
        std::u16string censor, suppress;
        for (std::u16string* list : {&censor, &suppress}) {
            for (unsigned entries = random() % (list == &censor ? 90 : 4); entries--;) {
                *list += random() % 2 ? u'w' : u'a';
                for (unsigned chars = 1 + random() % (alphabet == few ? 3 : 6); chars--;)
                    *list += pick();
                *list += u'\0';
            }
        }
        lists.censor.SetCount(0);
        lists.suppress.SetCount(0);
        for (char16_t ch : censor)
            lists.censor.Add(ch);
        for (char16_t ch : suppress)
            lists.suppress.Add(ch);
        ChatFilterEndLists(&lists);
        ChatFilterGet()->userLoaded = ChatFilterGet()->userLooked = true;
        ChatFilterGet()->userFileBytes = ~0ull;
        std::u16string text;
        for (unsigned chars = random() % 60; chars--;)
            text += pick();
        std::u16string expected = text;
        if (!ApplyEachEntry(expected.data(), suppress, true)) ApplyEachEntry(expected.data(), censor, false);
        std::u16string filtered = text;
        ChatFilterText(filtered.data(), 0);
        ASSERT_EQ(std::u16string(filtered.c_str()), std::u16string(expected.c_str())) << "round " << round;
    }
}

} // namespace ChatFilterTest
