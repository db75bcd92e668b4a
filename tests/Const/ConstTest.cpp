/*
 * Pins the shipped constant tables and the key, date and embedded texts built from them. Most
 * tests share a fixture that gives each one a text context and UTC local time. Coded texts are
 * checked in two ways: WordsOf compares their raw words, which needs no string files, while Decode
 * turns them into readable text and first needs UseStrings to write and register the strings
 * involved. Embedded texts follow the LC_ALL environment variable instead, and the last tests
 * check that bad arguments end the process.
 */
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Os/OsInput.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Prop.h"
#include "Const/ConstLocal.h"
#include "Support/StringFile.h"
#include "Support/WaitUntil.h"

namespace {

using Words = std::vector<CodedString>;

// Copies the terminating zero too, since each word is pushed before it is tested. An empty coded
// string therefore gives one word, 0, and a text that is only a prefix of another never compares
// equal to it.
Words WordsOf(const CodedString* codedString) {
    Words words;
    do
        words.push_back(*codedString);
    while (*codedString++);
    return words;
}

// A text context of its own, with string files that hold the texts the tests decode.
class ConstTest : public testing::Test {
protected:
    // Id 100275 used below is 65536 + 34739, beyond the first file's range, which is why the
    // fixture asks for two files.
    static constexpr unsigned STRINGS_PER_FILE = 65536;

    ConstTest() : m_context(PropContextCreate(0)), m_files(STRINGS_PER_FILE, 2) {
        PropContextSet(m_context);
        // Clock texts are also requested in local time and compared with the same UTC strings.
        // tzset makes the C library take up the changed TZ.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~ConstTest() override {
        // Detached before it is destroyed, so the current context is never one that no longer
        // exists.
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    void UseStrings(std::initializer_list<std::pair<TextStringId, const char16_t*>> strings) {
        for (const auto& [id, text] : strings)
            m_files.Set(id, text);
        // The files must be on disk before their names are registered: the download function given
        // here does nothing, so nothing else would supply them.
        m_files.WriteAll();
        TextSetDownloadFunc([](uint32_t) {}, STRINGS_PER_FILE);
        TextSetLanguageFiles(0, m_files.FileCount(), m_files.Names());
    }

    // Waits for an asynchronous decode. The callback overwrites the "(pending)" marker, and each
    // poll runs TextCacheUpdate to move the work along. On a timeout the expectation fails and the
    // marker itself is returned, so a text that really reads "(pending)" cannot be tested this
    // way.
    static std::u16string Decode(const CodedString* codedString) {
        std::u16string text = u"(pending)";
        auto store = [](void* param, const char16_t* decoded) { *(std::u16string*)param = decoded; };
        TextDecode(codedString, store, &text);
        EXPECT_TRUE(WaitUntil([&] {
            TextCacheUpdate(0);
            return text != u"(pending)";
        }));
        // The callback holds a pointer to the local text, so after a timeout the request must not
        // outlive this call. The same function and pointer pair identifies it.
        TextDecodeCancel(store, &text);
        return text;
    }

    // 2024-03-20, a Wednesday, at the given time of day (UTC).
    static uint64_t FileTime(int hour, int minute) {
        OsTimeDesc desc = {2024, 3, 20, 3, hour, minute, 0};
        return OsTimeDescToFileTime(&desc);
    }

    PropContext* m_context;
    CStringFiles m_files;
};

// Checks the ends of each table: a row lost or added in the middle shifts the last entry even when
// the first still matches.
TEST_F(ConstTest, TablesFromFirstToLastEntry) {
    EXPECT_EQ(ConstTextGetFileIds(0)[0], 1001u);
    EXPECT_EQ(ConstTextGetFileIds(0)[CONST_TEXT_LANGUAGE_FILES - 1], 1099u);
    EXPECT_EQ(ConstTextGetFileIds(CONST_TEXT_INDEXES - 1)[0], 1801u);
    EXPECT_EQ(ConstTextGetFileIds(CONST_TEXT_INDEXES - 1)[CONST_TEXT_LANGUAGE_FILES - 1], 1899u);

    EXPECT_EQ(ConstGetStartupData()[0], 11u);
    EXPECT_EQ(ConstGetStartupData()[CONST_STARTUP_WORDS - 1], 286u);

    const ConstFontData* first = ConstFontGetData(0);
    EXPECT_EQ(first->words[3], 4u);
    EXPECT_EQ(first->glyphHeight, 12u);
    EXPECT_EQ(first->size, 24u);
    EXPECT_EQ(first->fileIds[CONST_FONT_FILES - 1], 100u);
    const ConstFontData* last = ConstFontGetData(CONST_FONTS - 1);
    EXPECT_EQ(last->glyphHeight, 14u);
    EXPECT_EQ(last->fileIds[0], 0u);
    EXPECT_EQ(last->fileIds[CONST_FONT_FILES - 1], 213u);

    const ConstCharRange* ranges = ConstFontGetCharRanges();
    EXPECT_EQ(ranges[0].first, 0x21);
    EXPECT_EQ(ranges[0].last, 0x7F);
    EXPECT_EQ(ranges[CONST_FONT_CHAR_RANGES - 1].first, 0xF900);
    EXPECT_EQ(ranges[CONST_FONT_CHAR_RANGES - 1].last, 0xFA6B);

    const ConstTextStyle* body = ConstTxtStyleGetData(0);
    EXPECT_EQ(std::u16string(body->name), u"Body");
    EXPECT_EQ(body->red, 240);
    const ConstTextStyle* header = ConstTxtStyleGetData(7);
    EXPECT_EQ(std::u16string(header->name), u"Header1");
    EXPECT_EQ(header->font, 3u);
    EXPECT_EQ(header->flags, 64u);
    const ConstTextStyle* lastStyle = ConstTxtStyleGetData(CONST_TEXT_STYLES - 1);
    EXPECT_EQ(lastStyle->style, 14u);
    EXPECT_EQ(lastStyle->font, 4u);
    EXPECT_EQ(lastStyle->blue, 71);
    // Compared as a pointer because this style has no name; building a std::u16string from null,
    // as is done for the named styles, would be undefined.
    EXPECT_EQ(lastStyle->name, nullptr);

    EXPECT_EQ(ConstKeyGetDefaultBindings()[0], 137u);
    EXPECT_EQ(ConstKeyGetDefaultBindings()[CONST_KEY_BINDINGS - 1], CONST_KEY_UNBOUND);
}

// The program's own data: the full tables hold every record, and a look-up past a table answers its zeroed none
// record.
TEST_F(ConstTest, ProgramTablesAreComplete) {
    EXPECT_EQ(s_textEmbCount, TEXTEMBS);
    EXPECT_EQ(s_textStyleCount, CONST_TEXT_STYLES);
    EXPECT_EQ(s_fontCharRangesCount, CONST_FONT_CHAR_RANGES);
    EXPECT_EQ(s_defaultBindingsCount, 1u);
    EXPECT_EQ(ConstRecord(s_font, s_fontCount, CONST_FONTS).glyphHeight, 0u);
}

TEST_F(ConstTest, KeyLabelsAndNames) {
    struct Case {
        unsigned key;
        Words label; // empty below 128
        Words name;
    };
    // TextEncode takes a string id, then pairs of a tag and a value, then 0. Function keys count
    // up from key 32, so 43 is 32 + 11 and carries the number 12. Where a key from 128 up has a
    // string of its own, the label's id is 3000 + key and the name's 2000 + key: 230 gives 3230
    // and 2230.
    const Case cases[] = {
        {0, {}, WordsOf(TextEncodeId(1521))},
        {'A', {}, WordsOf(TextEncode(8, 7, u"A", 0))}, // a character key is named by its character
        {32, {}, WordsOf(TextEncode(1553, 1, 1, 0))},  // F1 to F12 are numbered
        {43, {}, WordsOf(TextEncode(1564, 1, 12, 0))},
        {95, {}, WordsOf(TextEncode(1616, 1, 0, 0))}, // the pad's digits from 0
        {107, {}, WordsOf(TextEncode(1628, 1, 1, 0))},
        {127, {}, WordsOf(TextEncodeId(1648))},
        {128, WordsOf(TextEncodeId(3128)), WordsOf(TextEncodeId(2128))},
        {129, WordsOf(TextEncode(0, 1, 1, 0)), WordsOf(TextEncode(0, 1, 1, 0))},
        {201, WordsOf(TextEncode(0, 1, 12, 0)), WordsOf(TextEncode(0, 1, 12, 0))},
        {230, WordsOf(TextEncode(3230, 1, 2, 2, 1, 0)), WordsOf(TextEncode(2230, 1, 2, 2, 1, 0))},
        {293, WordsOf(TextEncode(0, 1, 8, 2, 7, 0)), WordsOf(TextEncode(0, 1, 8, 2, 7, 0))},
        {297, WordsOf(TextEncodeId(3297)), WordsOf(TextEncodeId(2297))},
    };
    // The expected name for 'A' rests on this mapping, so the test stops here if it does not hold.
    ASSERT_EQ(OsInputKeyToChar('A'), u'A');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // ConstKeyGetLabel is fatal below CONST_KEY_FIRST, so an empty label marks a key that must
        // not be asked for one.
        if (!c.label.empty()) {
            EXPECT_EQ(WordsOf(ConstKeyGetLabel(c.key)), c.label);
        }
        EXPECT_EQ(WordsOf(ConstKeyGetName(c.key)), c.name);
    }
    // String 8 only passes its argument through, so the decoded name is the character itself.
    UseStrings({{8, u"%str1%"}});
    EXPECT_EQ(Decode(ConstKeyGetName('A')), u"A");
}

TEST_F(ConstTest, DateAndTimeTexts) {
    // These stand-alone templates leave the date's numbers out, so the decoded date shows just the
    // weekday and month; the raw words are compared for the rest.
    UseStrings({{1595, u"Wednesday"},
                {1608, u"March"},
                {1620, u"Mar"},
                {1617, u"December"},
                {1631, u"%str1%, %str3%"},
                {1632, u"AM"},
                {1633, u"PM"},
                {1634, u"%str1%:%str2% %str3%"},
                {100275, u"%str1%:%str2%"},
                {31895, u"%str1%:%str2%:%str3%"},
                {31896, u"%str2%:%str3%"}});
    EXPECT_EQ(Decode(ConstTimeGetMonthName(3, false)), u"March");
    EXPECT_EQ(Decode(ConstTimeGetMonthName(3, true)), u"Mar");
    EXPECT_EQ(Decode(ConstTimeGetMonthName(12, false)), u"December");
    EXPECT_EQ(Decode(ConstTimeGetDateText(FileTime(9, 5))), u"Wednesday, March");
    // The numbers are the day and the year.
    EXPECT_EQ(WordsOf(ConstTimeGetDateText(FileTime(9, 5))),
              WordsOf(TextEncode(1631, 10, TextEncodeId(1595), 2, 20, 12, TextEncodeId(1608), 4, 2024, 0)));
    EXPECT_EQ(WordsOf(ConstTimeGetShortDateText(FileTime(9, 5), true)),
              WordsOf(TextEncode(1630, 2, 20, 3, 3, 4, 2024, 0)));
    EXPECT_EQ(WordsOf(ConstTimeGetShortDateText(FileTime(9, 5), false)),
              WordsOf(TextEncode(61774, 2, 20, 3, 3, 4, 2024, 0)));

    struct Duration {
        unsigned seconds;
        const char16_t* shown;
    };
    // The hour part appears from 3600 seconds on and does not wrap at a day: 366000 is 101 * 3600
    // + 2400, which is 101 hours and 40 minutes.
    for (const Duration& c : {Duration{0, u"00:00"}, Duration{3599, u"59:59"}, Duration{3600, u"01:00:00"},
                              Duration{366000, u"101:40:00"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Decode(ConstTimeGetDurationText(c.seconds)), c.shown);
    }

    struct Clock {
        int hour;
        unsigned flags;
        const char16_t* shown;
    };
    // Without the 24-hour flag hours run from 12 through 11, so both 0 and 12 show as 12 and only
    // the marker tells them apart. With no flags, 21 becomes a bare 9:05. The two-digit flag pads
    // the hour; minutes have two digits either way.
    const Clock clocks[] = {
        {9, OS_TIME_CLOCK_MARKER, u"9:05 AM"},
        {9, OS_TIME_CLOCK_MARKER | OS_TIME_CLOCK_TWO_DIGITS, u"09:05 AM"},
        {0, OS_TIME_CLOCK_MARKER, u"12:05 AM"},
        {12, OS_TIME_CLOCK_MARKER, u"12:05 PM"},
        {21, OS_TIME_CLOCK_24_HOUR, u"21:05"},
        {21, 0, u"9:05"},
        {0, OS_TIME_CLOCK_24_HOUR | OS_TIME_CLOCK_TWO_DIGITS, u"00:05"},
    };
    for (const Clock& c : clocks) {
        SCOPED_TRACE(testing::Message() << c.hour << " " << c.flags);
        EXPECT_EQ(Decode(ConstTimeGetClockText(FileTime(c.hour, 5), c.flags | CONST_TIME_UTC)), c.shown);
        EXPECT_EQ(Decode(ConstTimeGetClockText(FileTime(c.hour, 5), c.flags)), c.shown); // local time is UTC here
    }

    // 7200 seconds come out as 2 of the unit named by string 1638, the hour. The pair {6, 3} below
    // gives unit and count directly, and 3720 seconds split into 1 hour and 2 minutes.
    EXPECT_EQ(WordsOf(ConstTimeGetElapsedTextOf(7200)), WordsOf(TextEncode(1635, 1, 2, 10, TextEncodeId(1638), 0)));
    EXPECT_EQ(WordsOf(ConstTimeGetElapsedText({6, 3})), WordsOf(TextEncode(1635, 1, 3, 10, TextEncodeId(1642), 0)));
    EXPECT_EQ(WordsOf(ConstTimeGetHoursMinutesText(3720)),
              WordsOf(TextEncode(59835, 1, 1, 10, TextEncodeId(1638), 2, 2, 11, TextEncodeId(1637), 0)));
}

// Each language group of the system's code page shows its own languages' variants; others see the default.
TEST_F(ConstTest, EmbeddedTextsInTheUsersLanguage) {
    struct Case {
        const char* locale;
        const char* text;
    };
    // Dutch has no variant, and "zh" without a region does not say which Chinese is meant, so both
    // get the default text.
    const Case cases[] = {
        {"C", "Do you want to continue?"},
        {"en_US.UTF-8", "Do you want to continue?"},
        {"ko_KR.UTF-8", "계속하시겠습니까?"},
        {"fr_FR.UTF-8", "Voulez-vous continuer ?"},
        {"de_DE.UTF-8", "Möchten Sie fortfahren?"},
        {"it_IT.UTF-8", "Vuoi continuare?"},
        {"es_ES.UTF-8", "¿Desea continuar?"},
        {"zh_TW.UTF-8", "是否要繼續？"},
        {"zh_CN.UTF-8", "是否继续？"},
        {"ja_JP.UTF-8", "続行しますか？"},
        {"pl_PL.UTF-8", "Czy chcesz kontynuować?"},
        {"ru_RU.UTF-8", "Продолжить?"},
        {"nl_NL.UTF-8", "Do you want to continue?"},
        {"zh.UTF-8", "Do you want to continue?"},
    };
    const char* saved = getenv("LC_ALL");
    // Copied because later setenv calls may invalidate the pointer from getenv. The pointer is
    // then used only to tell an unset variable from an empty one when restoring.
    std::string savedValue = saved ? saved : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        setenv("LC_ALL", c.locale, 1);
        // The locale changes between calls in one process, so the language must be looked up on
        // each call; caching the first answer would fail here.
        EXPECT_STREQ(ConstTxtEmbGet(56), c.text);
    }
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_STREQ(ConstTxtEmbGet(TEXTEMB_INSTALL_FIRST), "Vandrel"); // a name has no variants
    if (saved)
        setenv("LC_ALL", savedValue.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// Every variant is there, and keeps the default's format directives in order: the texts are formatted with the
// default's arguments.
TEST_F(ConstTest, EmbeddedTextVariantsKeepTheirFormats) {
    // Collects the character after each percent sign and steps past it, so "%s 5%%" gives "s%" and
    // the second percent sign does not start another directive. A lone one at the end is ignored.
    auto directives = [](const char* text) {
        std::string all;
        for (; *text; ++text) {
            if (*text == '%' && text[1]) all += *++text;
        }
        return all;
    };
    const unsigned names[] = {27, 35, 38, 39, 52}; // the game's name, a folder and two addresses: no variants
    for (unsigned index = 0; index < TEXTEMBS; ++index) {
        SCOPED_TRACE(index);
        const ConstTextEmb& texts = s_textEmb[index];
        // Record numbers start at 1 while indexes start at 0.
        EXPECT_EQ(texts.number, index + 1);
        // Fatal rather than an expectation, because directives would read through a null pointer
        // below.
        ASSERT_TRUE(texts.texts[0]);
        bool named = std::find(std::begin(names), std::end(names), index) != std::end(names);
        for (unsigned variant = 1; variant < arrsize(texts.texts); ++variant) {
            if (named) {
                EXPECT_EQ(texts.texts[variant], nullptr);
                continue;
            }
            ASSERT_TRUE(texts.texts[variant]) << variant;
            EXPECT_EQ(directives(texts.texts[variant]), directives(texts.texts[0])) << variant;
        }
    }
}

using ConstDeathTest = ConstTest;

// EXPECT_DEATH runs each call in a child process and matches its error output against a regular
// expression. The patterns quote the asserted conditions, so renaming a table or parameter there
// means changing them here. Most calls use the first index past the end, where an off-by-one check
// would show.
TEST_F(ConstDeathTest, IndexesPastTheTablesAreFatal) {
    EXPECT_DEATH(ConstTextGetFileIds(CONST_TEXT_INDEXES), "index < arrsize\\(s_fileId\\)");
    EXPECT_DEATH(ConstTxtEmbGet(TEXTEMBS), "textEmb < TEXTEMBS");
    EXPECT_DEATH(ConstFontGetData(CONST_FONTS), "index < arrsize\\(s_font\\)");
    EXPECT_DEATH(ConstTxtStyleGetData(CONST_TEXT_STYLES), "index < arrsize\\(s_textStyle\\)");
    EXPECT_DEATH(ConstKeyGetLabel(CONST_KEY_FIRST - 1), "key >= CONST_KEY_FIRST");
    EXPECT_DEATH(ConstKeyGetLabel(CONST_KEY_TERM), "key < CONST_KEY_TERM");
    EXPECT_DEATH(ConstKeyGetName(CONST_KEY_TERM), "key - CONST_KEY_FIRST < arrsize\\(s_keyInfo\\)");
    // Months count from 1, so both 0 and 13 are out of range.
    EXPECT_DEATH(ConstTimeGetMonthName(0, false), "month");
    EXPECT_DEATH(ConstTimeGetMonthName(13, true), "month < arrsize\\(s_monthStr\\)");
    EXPECT_DEATH(ConstTimeGetElapsedText({7, 1}), "simpleElapsedDesc.timeUnit < arrsize\\(s_unitStrs\\)");
    // A 24-hour clock with an AM/PM marker is a contradiction and is refused whatever the time.
    EXPECT_DEATH(ConstTimeGetClockText(0, OS_TIME_CLOCK_24_HOUR | OS_TIME_CLOCK_MARKER), "!showAmPm \\|\\| !use24");
}

} // namespace
