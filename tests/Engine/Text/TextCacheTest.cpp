#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Support/ArchiveClose.h"
#include "Support/LogCount.h"
#include "TextFixture.h"

using namespace IText;

namespace {

using TextCacheTest = TextTest;

std::u16string Unpack(const StringRecord& record, uint64_t key = 0) {
    return UnpackString(GetContext(), record.data(), key);
}

TEST_F(TextCacheTest, RecordsUnpackToTheirText) {
    const StringRecord ab = StringRecordPlain(u"AB");
    EXPECT_EQ(ab, StringRecord({10, 0, 0, 0, 16, 0, 'A', 0, 'B', 0}));

    struct Case {
        const char* what;
        StringRecord record;
        uint64_t key;
        std::u16string text;
    };
    const Case cases[] = {
        {"plain", ab, 0, u"AB"},
        {"header only", StringRecordHeader(0, 0, 16), 0, u""},
        // Codes 33, 34 and 0 of six bits, least significant bit first.
        {"six-bit codes", {9, 0, 0x41, 0, 6, 0, 0xA1, 0x08, 0x00}, 0, u"BC"},
        {"space and line feed", {8, 0, 0x41, 0, 5, 0, 0xFB, 0x03}, 0, u" \n"},
        {"fixed codes", StringRecordPacked(u"0123456strnum()[]<>%#/:-'\" ,.!\n", 5, u'A'), 0,
         u"0123456strnum()[]<>%#/:-'\" ,.!\n"},
        // Two bits left over form a last code of their own; the text still ends where the longer text before it
        // went on.
        {"left-over bits", {7, 0, 0x41, 0, 3, 0, 0xFF}, 0, u"662"},
        {"one bit", {7, 0, 0, 0, 1, 0, 0x01}, 0, u"0"},
        // 16 bits with an odd payload are packed codes from char base 0.
        {"odd plain payload", {9, 0, 0, 0, 16, 0, 0x41, 0x00, 0x42}, 0, u"!\""},
        {"enciphered plain", StringRecordEncrypt(StringRecordPlain(u"secret"), 77), 77, u"secret"},
        {"enciphered packed", StringRecordEncrypt(StringRecordPacked(u"Zebra", 7, u'A'), 0x8000000000000001),
         0x8000000000000001, u"Zebra"},
        {"enciphered empty", StringRecordEncrypt(StringRecordHeader(0, 0, 16), 5), 5, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Unpack(c.record, c.key), c.text);
    }
}

TEST_F(TextCacheTest, StringsSpreadOverFilesInBlocks) {
    CStringFiles files(8, 2);
    files.Set(7, u"last of the first");
    files.Set(8, u"first of the second");
    files.WriteAll();
    UseFiles(files, 8);
    EXPECT_EQ(DecodeNow(TextEncodeId(7)), u"last of the first");
    EXPECT_EQ(DecodeNow(TextEncodeId(8)), u"first of the second");
    // Reading a file caches its strings that have a text, and only those.
    unsigned entries = 0;
    CTextCache* cache = &GetContext()->cache;
    for (CStringEntry* entry = cache->m_table.Head(); entry; entry = cache->m_table.Next(entry))
        ++entries;
    EXPECT_EQ(entries, 2u);
    EXPECT_EQ(DecodeNow(TextEncodeId(3)), u"");
}

// A damaged file is logged, never fatal; its waiting decodes finish once a later request reads it again intact.
TEST_F(TextCacheTest, DamagedFilesAreLoggedAndReadAgain) {
    struct Case {
        const char* what;
        StringRecord third;
    };
    const Case cases[] = {
        {"size below the header", {5, 0, 0, 0, 16, 0}},
        {"size past the end", {20, 0, 0, 0, 16, 0, 'x', 0}},
        {"no bits", {6, 0, 0, 0, 0, 0}},
        {"seventeen bits", {6, 0, 0, 0, 17, 0}},
        {"cut header", {6, 0, 0}},
        {"missing records", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CStringFiles files(4, 1);
        files.Set(1, u"one");
        files.Set(3, u"three");
        StringRecord bytes = files.Records(0);
        bytes.resize(StringRecordHeader(0, 0, 16).size() + StringRecordPlain(u"one").size());
        bytes.insert(bytes.end(), c.third.begin(), c.third.end());
        files.SetRaw(0, bytes);
        files.WriteAll();

        PropContext* context = PropContextCreate(0);
        PropContextSet(context);
        TextSetDownloadFunc(CountDownload, 4);
        TextSetLanguageFiles(0, 1, files.Names());
        CLogCount lines(LOG_TYPE_ERROR, u"Invalid text string file data at language 0 string 2");
        DecodeResults waiting;
        TextDecode(TextEncodeId(1), DecodeResults::Proc, &waiting);
        EXPECT_TRUE(Pump([&] { return lines.Count() == 1; }));
        for (unsigned step = 0; step < 10; ++step)
            TextCacheUpdate(100);
        EXPECT_TRUE(waiting.texts.empty());
        EXPECT_EQ(lines.Count(), 1u);

        files.SetRaw(0, files.Records(0));
        files.WriteAll();
        EXPECT_EQ(DecodeNow(TextEncodeId(3)), u"three");
        EXPECT_EQ(waiting.texts, std::vector<std::u16string>{u"one"});
        PropContextSet(m_context);
        PropContextDestroy(context);
    }
}

TEST_F(TextCacheTest, StringsUnusedForAMinuteAreDropped) {
    for (unsigned elapsed : {60000u, 60001u}) {
        SCOPED_TRACE(elapsed);
        CStringFiles files(4, 1);
        files.Set(1, u"old");
        files.WriteAll();
        PropContext* context = PropContextCreate(0);
        PropContextSet(context);
        TextSetDownloadFunc(CountDownload, 4);
        TextSetLanguageFiles(0, 1, files.Names());
        EXPECT_EQ(DecodeNow(TextEncodeId(1)), u"old");
        files.Set(1, u"new");
        files.WriteAll();
        TextCacheUpdate(elapsed);
        EXPECT_EQ(DecodeNow(TextEncodeId(1)), elapsed == 60000 ? u"old" : u"new");
        PropContextSet(m_context);
        PropContextDestroy(context);
    }
}

TEST_F(TextCacheTest, AtMost128StringsAreDroppedPerUpdate) {
    CStringFiles files(200, 1);
    auto text = [](const char* age, unsigned id) {
        std::string narrow = age + std::to_string(id);
        return std::u16string(narrow.begin(), narrow.end());
    };
    for (unsigned id = 0; id < 200; ++id)
        files.Set(id, text("old", id));
    files.WriteAll();
    UseFiles(files, 200);
    EXPECT_EQ(DecodeNow(TextEncodeId(0)), u"old0"); // every string of the file, in id order
    for (unsigned id = 0; id < 200; ++id)
        files.Set(id, text("new", id));
    files.WriteAll();
    TextCacheUpdate(60001); // drops 0 to 127
    EXPECT_EQ(DecodeNow(TextConcatId(TextEncodeId(127), 128)), u"new127old128");
}

// A result function may move the cache clock while the entry it came from is still being completed: that entry
// is not dropped under its caller.
TEST_F(TextCacheTest, ResultFunctionsMayUpdateTheCache) {
    CStringFiles files(4, 1);
    files.Set(0, u"zero");
    files.Set(3, u"three");
    UseFiles(files, 4);
    struct Waiter {
        std::u16string text;
        static void Proc(void* param, const char16_t* text) {
            ((Waiter*)param)->text = text;
            TextCacheUpdate(TEXT_CACHE_KEEP_MS + 10000);
        }
    } first, second;
    TextDecode(TextEncodeId(3), Waiter::Proc, &first); // the file is not there yet
    TextDecode(TextEncodeId(3), Waiter::Proc, &second);
    files.WriteAll();
    EXPECT_TRUE(Pump([&] { return !first.text.empty(); }));
    EXPECT_EQ(first.text, u"three");
    EXPECT_EQ(second.text, u"three");
    EXPECT_EQ(DecodeNow(TextEncodeId(3)), u"three");
}

// A delivery that asks for a string later in the same file, one without a text, while that file's strings are being
// handed out: the string waits for the file's next reading instead of being handed out before it arrived.
TEST_F(TextCacheTest, StringsAskedForDuringTheirFilesDeliveryWait) {
    CStringFiles files(4, 1);
    files.Set(1, u"one");
    UseFiles(files, 4);
    DecodeResults results;
    // String 3 is asked for once string 1, its parameter, has arrived; the file is not there yet.
    TextDecode(TextEncode(3, 10, TextEncodeId(1), 0), DecodeResults::Proc, &results);
    files.WriteAll();
    EXPECT_TRUE(Pump([&] { return !results.texts.empty(); }));
    EXPECT_EQ(results.texts, std::vector<std::u16string>{u""});
}

TEST_F(TextCacheTest, PollsEvery32MsThenEvery128Ms) {
    struct Case {
        unsigned old;
        unsigned now;
        bool due;
    };
    const Case cases[] = {
        {0, 0, true},      {0, 16, true},    {1, 31, false},    {31, 32, true},   {32, 63, false},   {250, 256, true},
        {256, 287, false}, {256, 288, true}, {257, 383, false}, {383, 384, true}, {384, 511, false}, {500, 640, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.old << " -> " << c.now);
        EXPECT_EQ(PollDue(c.old, c.now), c.due);
    }
}

// Archive files are asked of the download function once, however long they take; a damaged one is asked again.
TEST_F(TextCacheTest, DownloadIsRequestedOncePerFile) {
    CTempDir dir;
    PropContextSet(nullptr); // the default archive changes only outside a context
    HArchive archive = FileOpenArchiveFile(dir.FileW("content.dat").c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(archive);
    FileSetDefaultArchive(archive);
    PropContextSet(m_context);

    const uint8_t damaged[] = {2, 0, 0};
    HFile file = FileOpenArchive(archive, 1002, 0, FILE_OPEN_WRITE, nullptr);
    FileWrite(file, damaged, sizeof damaged);
    HandleClose(file);

    char16_t names[2][FILE_ID_PATH_CHARS];
    FileIdToPath(1001, names[0]); // never arrives
    FileIdToPath(1002, names[1]);
    const char16_t* namePtrs[] = {names[0], names[1]};
    TextSetDownloadFunc(CountDownload, 4);
    TextSetLanguageFiles(0, 2, namePtrs);

    DecodeResults results;
    TextDecode(TextEncodeId(1), DecodeResults::Proc, &results);
    for (unsigned step = 0; step < 100; ++step)
        TextCacheUpdate(16);
    EXPECT_TRUE(results.texts.empty());
    EXPECT_EQ(s_downloads[1001], 1u);

    CLogCount lines(LOG_TYPE_ERROR, u"Invalid text string file data at language 0 string 4");
    TextDecode(TextEncodeId(5), DecodeResults::Proc, &results);
    EXPECT_TRUE(Pump([&] { return lines.Count() == 1; }));
    EXPECT_EQ(s_downloads[1002], 1u);
    TextDecode(TextEncodeId(6), DecodeResults::Proc, &results);
    EXPECT_TRUE(Pump([&] { return lines.Count() == 2; }));
    EXPECT_EQ(s_downloads[1002], 2u);
    EXPECT_EQ(s_downloads[1001], 1u);
    TextDecodeCancel(DecodeResults::Proc, &results);
    PropContextSet(nullptr);
    CloseArchiveIdle(archive);
    PropContextSet(m_context);
}

} // namespace
