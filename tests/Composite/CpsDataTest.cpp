/*
 * Checks the parser of the composite data file and the lookups over its result. The tests build
 * the file with CompositeDataBytes and either pass the bytes to CpsDataParse or write them to the
 * fixture's archive for CompositeInit to load. Both ways replace one shared catalogue, so each
 * test loads its own content before it asks for records, lists or files.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Composite/Composite.h"
#include "Composite/CompositeFixture.h"
#include "Const/ConstChar.h"

namespace {

// Every log message from now on, narrowed.
struct LogLines {
    LogQueue* queue = LogQueueCreate(0);
    ~LogLines() { LogQueueDestroy(queue); }
    std::vector<std::string> Take() {
        std::vector<std::string> lines;
        unsigned type;
        // LogQueueGet gives null once the queue is empty, so Take drains it and a later Take
        // returns newer lines only.
        while (const char16_t* text = LogQueueGet(queue, &type)) {
            char narrow[512];
            StrToUtf8(narrow, sizeof narrow, text);
            lines.emplace_back(narrow);
        }
        return lines;
    }
};

std::vector<uint32_t> Files(const TArray<uint32_t>& files) {
    return std::vector<uint32_t>(files.Ptr(), files.Term());
}

// Record 0 is never a composite; record 1 the item of type 14, profession 3, with files in slots 0 to 4.
const std::vector<CompositeFileRecord> kRecords = {
    {0, 0, {}},
    {14, 3, {11, 12, 13, 14, 15}},
    {3, 3, {}},
};

TEST(CpsData, ItemRecordAndAccessors) {
    CompositeFixture fixture;
    fixture.WriteData(CompositeDataBytes(3, {}, kRecords));
    CompositeInit();
    unsigned count = 0;
    CpsDataGetItems(&count);
    ASSERT_EQ(count, 3u);
    const CpsDataItem* item = CpsDataGetItem(1);
    // Type 14 from bit 22 (0x03800000), profession 3 from bit 18 (0x000C0000), and 0x1F, one bit
    // for each of the file slots 0 to 4.
    EXPECT_EQ(item->header, 0x038C001Fu);
    EXPECT_EQ(std::vector<uint32_t>(item->file, item->file + CPS_FILE_SLOTS),
              (std::vector<uint32_t>{11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0}));
    // A header without file bits still makes a record, all slots 0.
    EXPECT_EQ(CpsDataGetItem(2)->header, 3u << CPS_TYPE_SHIFT | 3u << CPS_PROFESSION_SHIFT);
    EXPECT_EQ(CpsDataGetItem(2)->file[0], 0u);
    EXPECT_EQ(CompositeDataGetType(1), 14u);
    // Record 0 and id 3, one past the end, both answer 20, a type that CpsDataGetList refuses.
    EXPECT_EQ(CompositeDataGetType(0), 20u);
    EXPECT_EQ(CompositeDataGetType(3), 20u);
    EXPECT_TRUE(CompositeDataIsItem(1));
    EXPECT_FALSE(CompositeDataIsItem(2));
    EXPECT_FALSE(CompositeDataIsItem(3));
    EXPECT_TRUE(CompositeDataMatches(1, 3, 14));
    EXPECT_FALSE(CompositeDataMatches(1, 2, 14));
    // Record 0 holds type 0 and profession 0, yet must not match them.
    EXPECT_FALSE(CompositeDataMatches(0, 0, 0));
    EXPECT_TRUE(CpsDataIsTextureFile(1) && CpsDataIsTextureFile(9));
    EXPECT_FALSE(CpsDataIsTextureFile(0) || CpsDataIsTextureFile(5) || CpsDataIsTextureFile(10));
    // CpsDataGetItem asserts on the ids that the CompositeData accessors above answer quietly.
    EXPECT_DEATH(CpsDataGetItem(0), "id != 0");
    EXPECT_DEATH(CpsDataGetItem(3), "id < s_data.items.Count");
}

TEST(CpsData, TruncationAndTrailingBytes) {
    std::vector<uint8_t> whole = CompositeDataBytes(1, {{0, 2, 5, {1, 2}}}, kRecords);
    // One byte for the row count, a two-byte length for each type of each profession in the single
    // row, and four bytes for the two ids of the one list that is not empty.
    unsigned listSection = 1 + 2 * CPS_PROFESSIONS * CPS_LIST_TYPES + 4;
    unsigned recordStart = listSection; // record 0 (one header word) starts here
    struct Case {
        const char* what;
        unsigned size;
        bool ok;
        unsigned records;
    };
    // The cut inside the entries falls after the lengths of professions 0 and 1 and of types 0 to
    // 4 of profession 2, then the list's own length and half an id. Fewer than four bytes where a
    // header would start end the records without an error, but a cut inside a record's ids fails
    // the parse and drops the records before it too.
    const Case cases[] = {
        {"empty", 0, false, 0},
        {"rows only", 1, false, 0},
        {"inside a list length", 2, false, 0},
        {"inside a list's entries", 1 + 2 * (2 * CPS_LIST_TYPES + 5) + 3, false, 0},
        {"lists only", listSection, true, 0},
        {"three bytes of a header", recordStart + 3, true, 0},
        {"inside a record's ids", recordStart + 4 + 4 + 6, false, 0},
        {"whole", (unsigned)whole.size(), true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CpsDataParse(whole.data(), c.size), c.ok);
        unsigned count = 99;
        CpsDataGetItems(&count);
        EXPECT_EQ(count, c.records);
    }
    for (unsigned extra = 1; extra <= 3; ++extra) {
        std::vector<uint8_t> longer = whole;
        longer.resize(whole.size() + extra, 0xee);
        EXPECT_TRUE(CpsDataParse(longer.data(), (unsigned)longer.size())) << extra;
    }
    // A lone zero byte is a valid file without rows or records; asking it for row 0 gives null and
    // sets the count to 0.
    uint8_t none = 0;
    EXPECT_TRUE(CpsDataParse(&none, 1));
    unsigned count = 99;
    EXPECT_EQ(CpsDataGetList(1, 0, 0, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(CpsData, EmptyListsFallBackToTheChaptersRow) {
    // The cases below rest on these two table values: chapter 0 falls back to row 0, chapter 2 to
    // row 1.
    ASSERT_EQ(ConstCharGetProfessionChapter(6), 0u);
    ASSERT_EQ(ConstCharGetProfessionChapter(8), 2u);
    std::vector<uint8_t> bytes = CompositeDataBytes(3,
                                                    {
                                                        {1, 8, 11, {5, 6}},
                                                        {2, 8, 11, {9}},
                                                        {0, 6, 3, {7}},
                                                        {1, 6, 3, {}},
                                                    },
                                                    kRecords);
    ASSERT_TRUE(CpsDataParse(bytes.data(), (unsigned)bytes.size()));
    struct Case {
        unsigned type, row, profession;
        std::vector<uint16_t> ids;
    };
    // Type 11 of profession 8 is empty in row 0, so row 1 supplies {5, 6}, while row 2 has its own
    // {9}. Row 3 is past the three rows and gets no fallback, although row 1 could supply one.
    const Case cases[] = {
        {11, 2, 8, {9}},                   // its own row
        {11, 0, 8, {5, 6}},                // chapter 2: row 1
        {3, 2, 6, {7}},                    // chapter 0: row 0
        {3, 1, 6, {7}},     {4, 0, 6, {}}, // empty in the fallback row too
        {11, 3, 8, {}},                    // no such row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.row << " " << c.profession);
        unsigned count = 99;
        const uint16_t* ids = CompositeDataGetList(c.type, c.row, c.profession, &count);
        EXPECT_EQ(std::vector<uint16_t>(ids, ids + count), c.ids);
        EXPECT_EQ(ids == nullptr, c.ids.empty());
    }
    unsigned count;
    // A type or profession out of range asserts, unlike a missing row, which is just an empty
    // list.
    EXPECT_DEATH(CpsDataGetList(20, 0, 0, &count), "type < CPS_LIST_TYPES");
    EXPECT_DEATH(CpsDataGetList(0, 0, 11, &count), "profession < CPS_PROFESSIONS");
}

TEST(CpsData, FileEnumerations) {
    std::vector<CompositeFileRecord> records = {
        {0, 0, {900}},                               // record 0 is no composite
        {14, 1, {700, 500}},                         // geometry, then a texture and its companion
        {15, 1, {701}, CPS_FLAG_DEV},                // never in a live build
        {3, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 720}}, // a base part: stand-alone geometry, no companion
        {14, 1, {0, 0xffffffff}},                    // names no archive file: its companion would wrap to 0
    };
    std::vector<uint8_t> bytes = CompositeDataBytes(0, {}, records);
    ASSERT_TRUE(CpsDataParse(bytes.data(), (unsigned)bytes.size()));
    EXPECT_EQ(CpsDataGetItem(4)->file[1], 0u);
    TArray<uint32_t> all;
    CompositeEnumAllFiles(&all);
    EXPECT_EQ(Files(all), (std::vector<uint32_t>{700, 500, 501, 720}));

    LogLines log;
    TArray<uint32_t> manifest;
    const uint32_t ids[] = {1, 2, 99, 3, 1};
    CompositeEnumManifestFiles(arrsize(ids), ids, &manifest);
    // Unlike the full enumeration, the manifest leaves out the companion 501 and keeps duplicates,
    // so id 1 adds its files twice. The development record 2 is skipped without a log line; record
    // 3 is logged but still adds 720.
    EXPECT_EQ(Files(manifest), (std::vector<uint32_t>{700, 500, 720, 700, 500}));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Composite 99 requested for manifest is not in the catalogue",
                                                    "Non-item composite 3 requested for manifest"}));
    // The call appends to the array and does not clear it, so the five files stay.
    CompositeEnumManifestFiles(0, nullptr, &manifest);
    EXPECT_EQ(manifest.Count(), 5u);
}

TEST(CpsData, MissingOrDamagedFileLeavesAnEmptyCatalogue) {
    CompositeFixture fixture;
    std::vector<uint8_t> bytes = CompositeDataBytes(3, {{0, 1, 1, {1}}}, kRecords);
    // Fills the catalogue first, so that the zero count below shows CompositeInit emptied it.
    ASSERT_TRUE(CpsDataParse(bytes.data(), (unsigned)bytes.size()));
    LogLines log;
    CompositeInit(); // not in the archive
    unsigned count = 99;
    CpsDataGetItems(&count);
    EXPECT_EQ(count, 0u);
    // Five bytes take the last record's four-byte header and one byte of the id before it, so the
    // data ends inside record 1's ids. Cutting one to four bytes would still parse.
    fixture.WriteData(std::vector<uint8_t>(bytes.begin(), bytes.end() - 5));
    CompositeInit();
    CpsDataGetItems(&count);
    EXPECT_EQ(count, 0u);
    // The list section was intact, but a failed parse drops the lists along with the records.
    EXPECT_EQ(CompositeDataGetList(1, 0, 1, &count), nullptr);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Failed to open composite data file",
                                                    "Failed to parse composite data file (corrupt)"}));
    // The archive's content is the user's: the damaged file stays.
    EXPECT_TRUE(FileExistsId(fixture.models.Archive(), CPS_DATA_FILE_ID, 0));
    // An earlier failure does not stick: CompositeInit can run again and loads the repaired file.
    fixture.WriteData(bytes);
    CompositeInit();
    CpsDataGetItems(&count);
    EXPECT_EQ(count, 3u);
}

} // namespace
