#include <thread>

#include "Base/Rtl/Log.h"
#include "Support/LogCapture.h"
#include "Support/LogCount.h"
#include "TextFixture.h"

using namespace IText;

namespace {

constexpr unsigned STRINGS_PER_FILE = 8;

class TextDecodeTest : public TextTest {
protected:
    TextDecodeTest() : m_files(STRINGS_PER_FILE, 2) {
        m_files.Set(1, u"outer(%str1%)");
        m_files.Set(2, u"inner %str1%");
        m_files.Set(3, u"plain");
        m_files.Set(4, u"ab");
        m_files.Set(5, u"n=%num1%");
        m_files.Set(12, u"late %str2%");
        m_files.WriteAll();
        UseFiles(m_files, STRINGS_PER_FILE);
    }

    // Whether the cache has an entry for the string, that is, whether it was ever requested or read.
    static bool Requested(TextStringId id) {
        CTextCache* cache = &GetContext()->cache;
        for (CStringEntry* entry = cache->m_table.Head(); entry; entry = cache->m_table.Next(entry))
            if (entry->m_index == id) return true;
        return false;
    }

    CStringFiles m_files;
};

TEST_F(TextDecodeTest, CachedStringsDecodeBeforeTextDecodeReturns) {
    EXPECT_EQ(DecodeNow(TextEncodeId(3)), u"plain");
    DecodeResults results;
    TextDecode(TextEncodeId(4), DecodeResults::Proc, &results); // the same file: read with string 3
    EXPECT_EQ(results.texts, std::vector<std::u16string>{u"ab"});
    TextDecode(TextConcatId(TextEncodeId(3), 4), DecodeResults::Proc, &results);
    EXPECT_EQ(results.texts.back(), u"plainab");
}

TEST_F(TextDecodeTest, PlaceholdersAndNumbers) {
    struct Case {
        const char16_t* text;
        uint32_t number;
        const char16_t* shown;
    };
    const Case cases[] = {
        {u"100%% sure", 1, u"100% sure"},
        {u"a%num7%b", 1, u"ab"},
        {u"x%foo%y", 1, u"xy"},
        {u"cut%here", 1, u"cut"},
        {u"[%NUM1%]", 5, u"[5]"},    // placeholder names ignore case; the unclosed tag is text
        {u"%num2%|%str1%", 5, u"|"}, // no such parameters
        {u"%num1%", 1, u"1"},
        {u"%num1%", 0, u"0"},
        {u"%num1%", 999, u"999"},
        {u"%num1%", 1000, u"1,000"},
        {u"%num1%", 1234567, u"1,234,567"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        CStringFiles files(1, 1);
        files.Set(0, c.text);
        files.WriteAll();
        PropContext* context = PropContextCreate(0);
        PropContextSet(context);
        TextSetDownloadFunc(CountDownload, 1);
        TextSetLanguageFiles(0, 1, files.Names());
        EXPECT_EQ(DecodeNow(TextEncode(0, 1, c.number, 13, 2, 0)), c.shown);
        PropContextSet(m_context);
        PropContextDestroy(context);
    }
}

// A reference is requested only once the references in its coded parameters have become text, and each level
// can finish inside the cache update that brings its string.
TEST_F(TextDecodeTest, NestedStringsResolveFromTheInsideOut) {
    EXPECT_EQ(DecodeNow(TextEncode(1, 10, TextEncode(2, 7, u"x", 0), 0)), u"outer(inner x)");

    // String 12 lives in a file that is not there yet; string 3 waits for it.
    std::remove(std::string(m_files.Names()[1], m_files.Names()[1] + StrLen(m_files.Names()[1])).c_str());
    DecodeResults results;
    TextDecode(TextEncode(3, 11, TextEncode(12, 8, u"y", 0), 0), DecodeResults::Proc, &results);
    for (unsigned step = 0; step < 20; ++step)
        TextCacheUpdate(16);
    EXPECT_TRUE(results.texts.empty());
    EXPECT_TRUE(Requested(12));
    m_files.WriteAll();
    EXPECT_TRUE(WaitUntil([&] {
        TextCacheUpdate(128);
        return !results.texts.empty();
    }));
    EXPECT_EQ(results.texts, std::vector<std::u16string>{u"plain"});
}

TEST_F(TextDecodeTest, OuterStringIsRequestedAfterItsParameter) {
    std::remove(std::string(m_files.Names()[1], m_files.Names()[1] + StrLen(m_files.Names()[1])).c_str());
    DecodeResults results;
    // String 4 lies in the file that is there; its parameter, string 12, does not.
    TextDecode(TextEncode(4, 10, TextEncodeId(12), 0), DecodeResults::Proc, &results);
    EXPECT_TRUE(Requested(12));
    EXPECT_FALSE(Requested(4));
    TextDecodeCancel(DecodeResults::Proc, &results);
}

TEST_F(TextDecodeTest, CancelledDecodesNeverCallBack) {
    std::remove(std::string(m_files.Names()[1], m_files.Names()[1] + StrLen(m_files.Names()[1])).c_str());
    DecodeResults results;
    HTextDecode first = TextDecode(TextEncodeId(12), DecodeResults::Proc, &results);
    TextDecode(TextEncodeId(12), DecodeResults::Proc, &results);
    TextDecodeCancel(DecodeResults::Proc, &results); // both
    m_files.WriteAll();
    CTextDecoder* decoder = &GetContext()->decoder;
    EXPECT_TRUE(WaitUntil([&] {
        TextCacheUpdate(128);
        return !decoder->m_activeList.Head();
    }));
    EXPECT_TRUE(results.texts.empty());
    // The requests went back to the free list and serve the next decodes.
    DecodeResults later;
    HTextDecode reused = TextDecode(TextEncodeId(12), DecodeResults::Proc, &later);
    EXPECT_EQ(reused, first);
    EXPECT_EQ(later.texts, std::vector<std::u16string>{u"late "});
}

// The same id twice is requested twice: the first arrival replaces both references, the second changes nothing.
TEST_F(TextDecodeTest, SameStringTwice) {
    EXPECT_EQ(DecodeNow(TextConcatId(TextEncodeId(4), 4)), u"abab");
    EXPECT_EQ(DecodeNow(TextEncode(5, 1, 2, 0)), u"n=2");
}

// Control characters in a string's text are content faults: the text shows empty, and the log shows its words.
TEST_F(TextDecodeTest, ControlCharactersGiveTheEmptyText) {
    const struct {
        const char16_t* text;
        const char16_t* words; // the string's own words, not the stand-in the fix-ups saw
    } cases[] = {{u"a\tb", u"2:0061 0009 0062 "}, {u"a\x03", u"2:0061 0003 "}};
    for (const auto& c : cases) {
        CStringFiles files(1, 1);
        files.Set(0, c.text);
        files.WriteAll();
        PropContext* context = PropContextCreate(0);
        PropContextSet(context);
        TextSetDownloadFunc(CountDownload, 1);
        TextSetLanguageFiles(0, 1, files.Names());
        CLogCapture log;
        EXPECT_EQ(DecodeNow(TextEncodeId(0)), u"");
        EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:Invalid string:", c.words}));
        PropContextSet(m_context);
        PropContextDestroy(context);
    }
}

// Server texts may name ids past the language's files: those strings show empty, the rest of the text decodes.
TEST_F(TextDecodeTest, IdsBeyondTheFilesDecodeEmpty) {
    CLogCount lines(LOG_TYPE_ERROR, u"Text: String 9999 lies beyond the string files of language 0");
    const CodedString* server = TextConcatId(TextEncode(3, 0), 9999);
    ASSERT_TRUE(TextValidateCoded(server));
    EXPECT_EQ(DecodeNow(server), u"plain");
    // String 1 is in memory now: its parameter's empty text and then string 1 arrive inside TextDecode.
    DecodeResults results;
    TextDecode(TextEncode(1, 10, TextEncodeId(20), 0), DecodeResults::Proc, &results);
    EXPECT_EQ(results.texts, std::vector<std::u16string>{u"outer()"});
    EXPECT_EQ(lines.Count(), 1u);
    // A language without files of its own has nothing to decode.
    TextSetLanguage(12);
    EXPECT_EQ(DecodeNow(TextEncodeId(3)), u"");
}

// The key of an encrypted string comes with the coded string.
TEST_F(TextDecodeTest, KeyedStringsAreDeciphered) {
    const uint64_t key = 0x0123456789ABCDEF;
    CStringFiles files(STRINGS_PER_FILE, 1);
    files.Set(1, StringRecordEncrypt(StringRecordPlain(u"secret"), key));
    files.Set(2, StringRecordEncrypt(StringRecordPacked(u"Hidden words", 7, u'A'), key));
    files.WriteAll();
    TextSetLanguageFiles(2, 1, files.Names());
    TextSetLanguage(2);
    // Key words: 0x0123456789ABCDEF in base 0x7F00.
    Words keyWords;
    for (uint64_t rest = key; rest; rest /= WORD_VALUE_RADIX)
        keyWords.insert(keyWords.begin(), (CodedString)((rest % WORD_VALUE_RADIX + WORD_VALUE_BASE) | WORD_BIT_MORE));
    keyWords.back() &= ~WORD_BIT_MORE;
    for (TextStringId id : {1u, 2u}) {
        Words words{(CodedString)(WORD_VALUE_BASE + id)};
        words.insert(words.end(), keyWords.begin(), keyWords.end());
        words.push_back(TERM_FINAL);
        ASSERT_TRUE(TextValidateCoded(words.data()));
        EXPECT_EQ(DecodeNow(words.data()), id == 1 ? u"secret" : u"Hidden words");
    }
}

// Each language reads its own files; a decode keeps the language it started with.
TEST_F(TextDecodeTest, EachLanguageReadsItsOwnFiles) {
    CStringFiles french(STRINGS_PER_FILE, 1);
    french.Set(3, u"simple");
    french.WriteAll();
    TextSetLanguageFiles(2, 1, french.Names());
    TextSetLanguage(2);
    EXPECT_EQ(TextGetLanguage(), 2u);
    DecodeResults results;
    TextDecode(TextEncodeId(3), DecodeResults::Proc, &results);
    TextSetLanguage(0);
    EXPECT_TRUE(Pump([&] { return !results.texts.empty(); }));
    EXPECT_EQ(results.texts, std::vector<std::u16string>{u"simple"});
    EXPECT_EQ(DecodeNow(TextEncodeId(3)), u"plain");
}

// Text state is per thread: a worker and this thread encode and decode at once, each in its own context.
TEST_F(TextDecodeTest, EachThreadHasItsOwnContext) {
    auto work = [](unsigned seed, std::u16string* failure) {
        CStringFiles files(4, 1);
        files.Set(1, u"number %num1%");
        files.WriteAll();
        PropContext* context = PropContextCreate(0);
        PropContextSet(context);
        TextSetDownloadFunc([](uint32_t) {}, 4);
        TextSetLanguageFiles(0, 1, files.Names());
        for (unsigned round = 0; round < 300 && failure->empty(); ++round) {
            unsigned number = seed + round;
            const CodedString* coded = TextEncode(1, 1, number, 0);
            DecodeResults results;
            TextDecode(coded, DecodeResults::Proc, &results);
            WaitUntil([&] {
                TextCacheUpdate(0);
                return !results.texts.empty();
            });
            std::u16string expected = u"number ";
            for (char c : std::to_string(number))
                expected += (char16_t)c;
            if (results.texts.size() != 1 || results.texts[0] != expected) *failure = u"wrong text";
            if (WordsOf(coded) != WordsOf(TextEncode(1, 1, number, 0))) *failure = u"scratch string changed";
            TextBuffersTrim();
        }
        PropContextSet(nullptr);
        PropContextDestroy(context);
    };
    std::u16string workerFailure;
    std::u16string failure;
    std::thread worker(work, 500, &workerFailure);
    work(100, &failure);
    worker.join();
    EXPECT_EQ(failure, u"");
    EXPECT_EQ(workerFailure, u"");
}

using TextDecodeDeathTest = TextDecodeTest;

TEST_F(TextDecodeDeathTest, ProgramFaultsAreFatal) {
    static const CodedString earlyEnd[] = {0x0100, TERM_INTERMEDIATE, 0x0000};
    EXPECT_DEATH(TextDecode(earlyEnd, DecodeResults::Proc, nullptr), "codedStringTerm");
    EXPECT_DEATH(TextDecode(u"\x0003", DecodeResults::Proc, nullptr), "WORD_VALUE_BASE");
    EXPECT_DEATH(
        {
            TextSetLanguage(LANGUAGES);
            TextDecode(TextEncodeId(3), DecodeResults::Proc, nullptr);
        },
        "language < arrsize\\(m_fileArray\\)");
    EXPECT_DEATH(
        {
            std::remove(std::string(m_files.Names()[1], m_files.Names()[1] + StrLen(m_files.Names()[1])).c_str());
            TextDecode(TextEncodeId(12), DecodeResults::Proc, nullptr);
            PropContextSet(nullptr);
            PropContextDestroy(m_context);
        },
        "!m_table.Head\\(\\)");
    EXPECT_DEATH(TextSetLanguageFiles(0, 1, m_files.Names()), "!m_fileArray\\[language\\].Count\\(\\)");
}

} // namespace
