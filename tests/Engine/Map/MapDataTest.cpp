// The chunk table's dispatch, the section readers, progress and dependency names.
#include <gtest/gtest.h>

#include <algorithm>

#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/MapForTest.h"
#include "Support/CallLines.h"
#include "Support/CallLog.h"
#include "Support/LogCapture.h"

namespace {

// The chunk operations of the kinds no module of this test registers: the stand-ins', each call logged by the name
// its module gives it.
struct LoggedKindNames {
    unsigned kind;
    // The name that log lines use for the chunk, as in 'Props Bloated Dependencies'. The three
    // below go only into the call log.
    const char16_t* name;
    const char* create;
    const char* destroy;
    const char* load;
};
// Found by kind, so the order of the rows does not matter.
constexpr LoggedKindNames kLoggedKinds[] = {
    {MAP_CHUNK_TERRAIN, u"Terrain", "TrnCreateEmpty", "TrnDestroy", "TrnCreate"},
    {MAP_CHUNK_ZONES, u"Zones", "ZnCreate", "ZnDestroy", "ZnImport"},
    {MAP_CHUNK_PROPS, u"Props", "PrCreate", "PrDestroy", "PrImport"},
    {MAP_CHUNK_WATER, u"Water", "MapWaterCreate", "MapWaterDestroy", "MapWaterImport"},
    {MAP_CHUNK_PATH, u"Path", "PathCreate", "PathFree", "PathImport"},
};
// A kind without a row gets the first row's names, so a new kind registered here needs its own row
// or it will be logged as terrain.
constexpr const LoggedKindNames& Logged(unsigned kind) {
    for (const LoggedKindNames& names : kLoggedKinds)
        if (names.kind == kind) return names;
    return kLoggedKinds[0];
}
template <unsigned kind> void LoggedCreate(const float* size, unsigned type, unsigned stage, MsProgress* p, CMap* map) {
    CallLogAdd("%s", Logged(kind).create);
    MapSeamCreate<kind>(size, type, stage, p, map);
}
// Logged in the same way, which lets a test read the order of the destroys.
template <unsigned kind> void LoggedDestroy(unsigned stage, CMap* map) {
    CallLogAdd("%s", Logged(kind).destroy);
    MapSeamDestroy<kind>(stage, map);
}
// The line holds the byte count, and " names" when a list came along. Two bytes of path data give
// "PathImport 2"; dependencies alone give "PathImport 0 names".
template <unsigned kind>
bool LoggedLoad(unsigned stage, const char16_t* name, unsigned type, unsigned bytes, const void* data,
                const MapNameList* names, MsProgress* p, CMap* map) {
    CallLogAdd("%s %u%s", Logged(kind).load, bytes, names ? " names" : "");
    return MapSeamLoad<kind>(stage, name, type, bytes, data, names, p, map);
}
template <unsigned kind> void RegisterKind(bool logged) {
    // The table takes plain function pointers, so each kind needs its own instance of the
    // templates. Water has no bloat function.
    const MapChunkInfo info = {logged ? LoggedCreate<kind> : MapSeamCreate<kind>,
                               logged ? LoggedDestroy<kind> : MapSeamDestroy<kind>,
                               logged ? LoggedLoad<kind> : MapSeamLoad<kind>,
                               kind == MAP_CHUNK_WATER ? nullptr : MapSeamBloat<kind>, Logged(kind).name};
    MapDataRegisterKind(kind, info, nullptr);
}
// The kind is a template argument and must be a constant, which is why the calls are spelled out
// and not looped over the table.
void RegisterKinds(bool logged) {
    RegisterKind<MAP_CHUNK_TERRAIN>(logged);
    RegisterKind<MAP_CHUNK_ZONES>(logged);
    RegisterKind<MAP_CHUNK_PROPS>(logged);
    RegisterKind<MAP_CHUNK_WATER>(logged);
    RegisterKind<MAP_CHUNK_PATH>(logged);
}

// Registration and the kind chosen to fail are state shared by the whole process. TearDown puts
// back the unlogged functions and clears the failure, or later tests would inherit them.
class MapDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterKinds(true);
        CallLogClear();
    }
    void TearDown() override {
        RegisterKinds(false);
        // MAP_CHUNK_KINDS matches none of the kinds, so nothing fails.
        MapSeamFailKindForTest(MAP_CHUNK_KINDS);
        // The task array is freed by hand after each test.
        progress.m_tasks.Free();
    }
    // Starts progress afresh on each call, so one test can load several files. The file's bytes
    // need to live only for the call, as the callers pass temporaries.
    CMap* Load(const MapBytes& file) {
        MsProgressInit(&progress, nullptr, 0);
        return MapDataLoad(MAP_TYPE_CLIENT, u"test.map", (unsigned)file.size(), file.data(), &progress);
    }
    // Reads a file and writes its bloated form to output; progress starts afresh here too.
    bool Bloat(const MapBytes& file, TArray<uint8_t>* output) {
        MsProgressInit(&progress, nullptr, 0);
        return MapDataBloat(u"test.map", (unsigned)file.size(), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOATED,
                            &progress, output);
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    MsProgress progress;
};

TEST_F(MapDataTest, MissingKindsAreCreatedAndDependenciesAloneAreLoaded) {
    // The path has a dependency chunk but no data chunk.
    CMap* map = Load(MapFileWriter::Client().Deps(MAP_CHUNK_PATH, {u"path.dat"}).Save());
    ASSERT_TRUE(map);
    std::vector<std::string> lines = CallLines();
    // The file has no occluder chunk, so its reader must not run; the checks below show that an
    // empty set is made all the same.
    EXPECT_FALSE(Has(lines, "OccReadChunk"));
    EXPECT_TRUE(Has(lines, "PathImport 0 names"));
    ASSERT_TRUE(map->occluders && map->collision);
    EXPECT_EQ(map->occluders->occluders.Count(), 0u);
    EXPECT_EQ(map->params.right, 3072);
    // An exact comparison: progress must end on 1 and not merely close to it.
    EXPECT_EQ(progress.current, 1.0f);
    MapDataDestroy(map);
}

TEST_F(MapDataTest, RefusedFilesNameTheirChunk) {
    struct Case {
        const char* what;
        MapFileWriter file;
        // The whole log line, with its severity prefix.
        const char16_t* line;
    } cases[] = {
        {"no header", MapFileWriter::Client().Drop(MAP_CHUNK_HEADER),
         u"2:Map 'test.map' missing chunk 'Header Bloated Data'"},
        {"no parameters", MapFileWriter::Client().Drop(MAP_CHUNK_PARAMS),
         u"2:Map 'test.map' missing chunk 'Map Parameters Bloated Data'"},
        {"header version 2", MapFileWriter::Client().Chunk(MAP_CHUNK_HEADER, MapHeaderBytes(2)),
         u"2:Map incorrect header version (found 2, expected 3)"},
        {"bad dependencies", MapFileWriter::Client().Chunk(MAP_CHUNK_PROPS, {1, 2, 3}, MAP_CHUNK_TYPE_DEPS),
         u"2:Map 'test.map' corrupt chunk 'Props Bloated Dependencies'"},
        {"short parameters", MapFileWriter::Client().Chunk(MAP_CHUNK_PARAMS, MapBytes(16)),
         u"2:Map 'test.map' corrupt chunk 'Map Parameters Bloated Data'"},
        {"wrong container", MapFileWriter(MAP_STAGE_BLOATED, 2).Chunk(MAP_CHUNK_HEADER, MapHeaderBytes()),
         u"2:Map 'test.map' is not a valid riff type"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, so that a line from an earlier one cannot satisfy the
        // search.
        CLogCapture log;
        EXPECT_FALSE(Load(c.file.Save()));
        std::vector<std::u16string> lines = log.Lines();
        // Searches all lines, because a refusal may log others besides the one that names the
        // cause.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
    }
}

// Destroys run backwards over the kinds already built; the failed kind's own member only when its load stored it.
TEST_F(MapDataTest, AFailedLoadDestroysWhatWasBuilt) {
    for (bool keep : {false, true}) {
        CallLogClear();
        // With keep set, the failing load stores its member in the map before it reports failure.
        MapSeamFailKindForTest(MAP_CHUNK_PATH, keep);
        EXPECT_FALSE(Load(MapFileWriter::Client().Chunk(MAP_CHUNK_PATH, {1, 2}).Save()));
        std::vector<std::string> lines = CallLines();
        // The failing call is found by its byte count, the two bytes of the chunk above.
        auto at = std::find(lines.begin(), lines.end(), "PathImport 2");
        ASSERT_NE(at, lines.end());
        // Only what follows the failing call matters; the creates and loads before it are left
        // out.
        std::vector<std::string> after(at + 1, lines.end());
        std::vector<std::string> expected = {"MapWaterDestroy", "TrnDestroy", "ZnDestroy", "PrDestroy"};
        // PathFree comes after the other four. The whole list is compared, so a missing, extra or
        // repeated destroy fails too.
        if (keep) expected.push_back("PathFree");
        EXPECT_EQ(after, expected);
    }
}

TEST_F(MapDataTest, BloatCopiesWhatNoKindExpands) {
    // Header and parameters as the client file is expected to hold them, built again here to
    // compare with the output.
    MapBytes header = MapHeaderBytes();
    MapBytes params = MapParamsBytes(-3072, -3072, 3072, 3072);
    // The input is in the strip stage, while all the chunks read back below are looked up under
    // bloated ids.
    MapBytes file = MapFileWriter::Client(MAP_STAGE_STRIP)
                        .Chunk(MAP_CHUNK_COLLISION, MapCollisionBytes({{{0, 0, 1}, {5, 0, 0}}}))
                        .Deps(MAP_CHUNK_TERRAIN, {u"a.dat", u"b.dat"})
                        .Save();
    TArray<uint8_t> output;
    ASSERT_TRUE(Bloat(file, &output));
    HRiff riff = RiffOpen(0, output.Count(), output.Ptr());
    ASSERT_TRUE(riff);
    EXPECT_EQ(RiffGetType(output.Count(), output.Ptr()), 3u);
    unsigned bytes;
    const uint8_t* data = (const uint8_t*)RiffLockChunk(riff, 0x20000000, &bytes);
    ASSERT_TRUE(data);
    // Compared byte for byte, since no kind rewrites the header.
    EXPECT_EQ(MapBytes(data, data + bytes), header);
    // Each successful lock is released before the handle is closed.
    RiffUnlockChunk(riff, 0x20000000);
    EXPECT_TRUE(RiffLockChunk(riff, MapChunkId(MAP_CHUNK_PARAMS, 0, MAP_STAGE_BLOATED), &bytes));
    EXPECT_EQ(bytes, params.size());
    RiffUnlockChunk(riff, MapChunkId(MAP_CHUNK_PARAMS, 0, MAP_STAGE_BLOATED));
    // The 1 selects the dependencies instead of the data. Both names must arrive in the form
    // MapDepsBytes writes.
    data = (const uint8_t*)RiffLockChunk(riff, MapChunkId(MAP_CHUNK_TERRAIN, 1, MAP_STAGE_BLOATED), &bytes);
    ASSERT_TRUE(data);
    EXPECT_EQ(MapBytes(data, data + bytes), MapDepsBytes({u"a.dat", u"b.dat"}));
    RiffUnlockChunk(riff, MapChunkId(MAP_CHUNK_TERRAIN, 1, MAP_STAGE_BLOATED));
    // Unlike a load, which creates the missing kinds, bloating adds no chunk for a kind the file
    // lacks.
    EXPECT_FALSE(RiffLockChunk(riff, MapChunkId(MAP_CHUNK_OCCLUDERS, 0, MAP_STAGE_BLOATED), &bytes));
    HandleClose(riff);
    EXPECT_EQ(progress.current, 1.0f);
}

TEST_F(MapDataTest, AFailedBloatWritesNothing) {
    struct Case {
        const char* what;
        MapFileWriter file;
        unsigned failKind;
    } cases[] = {
        {"path bloat", MapFileWriter::Client(MAP_STAGE_STRIP), MAP_CHUNK_PATH},
        {"no header", MapFileWriter::Client(MAP_STAGE_STRIP).Drop(MAP_CHUNK_HEADER), MAP_CHUNK_KINDS},
        {"collision", MapFileWriter::Client(MAP_STAGE_STRIP).Chunk(MAP_CHUNK_COLLISION, MapCollisionBytes({}, 1)),
         MAP_CHUNK_KINDS},
        {"odd dependency bytes",
         MapFileWriter::Client(MAP_STAGE_STRIP)
             .Chunk(MAP_CHUNK_PATH, {0x30, 0x98, 0x93, 0x29, 1, 'a'}, MAP_CHUNK_TYPE_DEPS),
         MAP_CHUNK_KINDS},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapSeamFailKindForTest(c.failKind);
        // The added path data gives the path's bloat function something to work on; the first case
        // depends on it.
        MapBytes file = c.file.Chunk(MAP_CHUNK_PATH, {7, 7, 7}).Save();
        TArray<uint8_t> output;
        EXPECT_FALSE(Bloat(file, &output));
        // The output stays empty even when the failure comes after other chunks could have been
        // handled.
        EXPECT_EQ(output.Count(), 0u);
    }
}

TEST(MapSectionTest, ReadersKeepToTheChunk) {
    struct Case {
        unsigned stage;
        MapBytes bytes;
        bool result;
        // How far the cursor moves, checked on failure as well as on success.
        size_t consumed;
    } cases[] = {
        {MAP_STAGE_STRIP, {9}, false, 1},                     // another tag
        {MAP_STAGE_STRIP, {5}, true, 1},                      // the tag
        {MAP_STAGE_STRIP, {}, false, 0},                      // nothing left
        {MAP_STAGE_BLOATED, {5, 3, 0, 0, 0, 1, 2}, false, 5}, // one byte past the end
        {MAP_STAGE_BLOATED, {5, 2, 0, 0, 0, 1, 2}, true, 5},  // exactly to the end
        {MAP_STAGE_RAW, {5, 0, 0, 0}, false, 0},              // a header cut short
    };
    for (const Case& c : cases) {
        // A stripped section is one tag byte. In the other stages a four-byte length follows the
        // tag, so {5, 3, 0, 0, 0, 1, 2} promises 3 bytes with 2 left: the read fails, but the
        // cursor has already passed the 5 header bytes.
        const uint8_t* cursor = c.bytes.data();
        unsigned length = 0;
        bool result = MsChunkReadTag(c.stage, &cursor, c.bytes.data() + c.bytes.size(), 5,
                                     c.stage == MAP_STAGE_STRIP ? nullptr : &length);
        EXPECT_EQ(result, c.result) << c.bytes.size();
        // A wrong tag is consumed as well, while a header cut short leaves the cursor where it
        // was. A caller that wants to try again after a failure must keep its own copy of the
        // cursor.
        EXPECT_EQ((size_t)(cursor - c.bytes.data()), c.consumed) << c.bytes.size();
    }
    // Section 1 has one byte of content, the 9. Section 2 also claims one byte, but the data ends
    // after its length.
    MapBytes two = {1, 1, 0, 0, 0, 9, 2, 1, 0, 0, 0};
    const uint8_t* cursor = two.data();
    // Skips 5 header bytes and 1 of content, which puts the cursor on the second tag.
    EXPECT_TRUE(MsChunkSkipSection(MAP_STAGE_BLOATED, &cursor, two.data() + two.size()));
    unsigned tag = 0, length = 0;
    // The read fails on the length, yet the tag has been stored by then, so a caller can still
    // name the bad section.
    EXPECT_FALSE(MsChunkReadAnyTag(MAP_STAGE_BLOATED, &cursor, two.data() + two.size(), &tag, &length));
    EXPECT_EQ(tag, 2u);
}

TEST(MapSectionTest, WrittenSectionsCarryTheirLength) {
    TArray<uint8_t> buffer;
    unsigned pos = 0;
    // The final length is not known yet. pos keeps the place that MsChunkEndSection needs in order
    // to fill it in.
    MsChunkWriteTag(MAP_STAGE_BLOATED, 7, 0, &pos, &buffer);
    for (unsigned i = 0; i < 5; ++i)
        MsChunkWriteU16(&buffer, (uint16_t)i);
    MsChunkEndSection(MAP_STAGE_BLOATED, pos, &buffer);
    MapBytes expected = {7};
    // Five 16-bit values make 10 bytes; the length leaves out the 5-byte section header.
    MapPutU32(&expected, 10);
    for (uint16_t i = 0; i < 5; ++i)
        MapPutU16(&expected, i);
    EXPECT_EQ(MapBytes(buffer.Ptr(), buffer.Term()), expected);
    TArray<uint8_t> stripped;
    // A stripped section has no length to fill in later, so no position is needed and a single
    // byte is written.
    MsChunkWriteTag(MAP_STAGE_STRIP, 7, 0, nullptr, &stripped);
    EXPECT_EQ(stripped.Count(), 1u);
}

// At file scope because the progress callback has no captures and needs somewhere to put its
// values.
std::vector<float> s_reported;

TEST(MapProgressTest, RunsEndOnTheirParentsEnd) {
    // The vector outlives the test, so a repeated run would otherwise find the old values.
    s_reported.clear();
    MsProgress progress;
    MsProgressInit(
        &progress,
        [](void*, unsigned user, float value) {
            // The 7 given to MsProgressInit must come back as user, or nothing is recorded and the
            // count below fails.
            if (user == 7) s_reported.push_back(value);
        },
        7);
    // 1/19 has no exact float, so adding it 19 times could end just beside 1. The last step must
    // still land exactly on the parent's end.
    for (unsigned i = 0; i < 19; ++i) {
        MsProgressPush(&progress, 1.0f / 19);
        MsProgressPop(&progress);
    }
    EXPECT_EQ(progress.current, 1.0f);
    // One report for each pair of push and pop.
    ASSERT_EQ(s_reported.size(), 19u);
    EXPECT_NEAR(s_reported[0], 1.0f / 19, 1e-6);
    EXPECT_EQ(s_reported.back(), 1.0f);
    MsProgressInit(&progress, nullptr, 0);
    // This task covers the first half of the whole, and shares pushed inside it are parts of that
    // half.
    MsProgressPush(&progress, 0.5f);
    for (unsigned i = 0; i < 2; ++i) {
        MsProgressPush(&progress, 0.52f); // the terrain's shares sum past the whole
        MsProgressPop(&progress);
    }
    // Two shares of 0.52 would reach 0.52 of the whole, 1.04 times a half; the parent's end holds
    // them at 0.5.
    EXPECT_EQ(progress.current, 0.5f);
    // An update is relative to the current task, so 0.5 of the half gives 0.25. It may move
    // progress backwards.
    MsProgressUpdate(&progress, 0.5f);
    EXPECT_EQ(progress.current, 0.25f);
    // A pop moves to the end of the task, wherever the last update left it.
    MsProgressPop(&progress);
    EXPECT_EQ(progress.current, 0.5f);
    progress.m_tasks.Free();
}

TEST(MapPathTest, DependencyNames) {
    // The longest name accepted; with its NUL it fills 260 characters.
    std::u16string long259(259, u'x');
    struct Case {
        const char* what;
        MapBytes bytes;
        bool result;
        std::u16string names; // each with its NUL
    } cases[] = {
        {"five bytes", MapDepsBytes({}), true, u""},
        {"two names", MapDepsBytes({u"a", u"bc"}), true, std::u16string(u"a\0bc\0", 5)},
        {"old signature", MapDepsBytes({u"a"}, MAP_PATH_SIGNATURE_OLD), true, std::u16string(u"a\0", 2)},
        {"259 characters", MapDepsBytes({long259}), true, long259 + u'\0'},
        {"260 characters", MapDepsBytes({long259 + u'x'}), false, u""},
        {"empty name", MapDepsBytes({u"a", u""}), false, u""},
        {"four bytes", {0x30, 0x98, 0x93, 0x29}, false, u""},
        {"bad signature", MapDepsBytes({u"a"}, 0x12345678), false, u""},
        {"version 2",
         [] {
             MapBytes b = MapDepsBytes({u"a"});
             // The version is the byte right after the four-byte signature.
             b[4] = 2;
             return b;
         }(),
         false, u""},
        {"name without NUL",
         [] {
             MapBytes b = MapDepsBytes({u"a"});
             // Takes off the last two bytes, which are the NUL of the only name.
             b.resize(b.size() - 2);
             return b;
         }(),
         false, u""},
        {"odd byte",
         [] {
             MapBytes b = MapDepsBytes({u"a"});
             // Half a UTF-16 character after an otherwise valid list.
             b.push_back('b');
             return b;
         }(),
         false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapNameList names;
        // Also on failure: in the "empty name" case the valid "a" comes before the bad name, and
        // it must not be left in the list.
        names.Add(u'k'); // a list that already holds something keeps it
        names.Add(0);
        EXPECT_EQ(MapPathRead((unsigned)c.bytes.size(), c.bytes.data(), &names), c.result);
        // Built from pointer and count, because the NULs inside would end an ordinary string
        // early.
        EXPECT_EQ(std::u16string(names.Ptr(), names.Count()), std::u16string(u"k\0", 2) + c.names);
    }
    MapNameList names;
    MapBytes two = MapDepsBytes({u"a", u"bc"}, MAP_PATH_SIGNATURE_OLD);
    ASSERT_TRUE(MapPathRead((unsigned)two.size(), two.data(), &names));
    // The reader does not add the empty name that closes a list, so it is added here before
    // writing.
    names.Add(0);
    TArray<uint8_t> written;
    MapPathWrite(&names, &written);
    // The names were read under the old signature and are written under the current one, so a
    // rewrite upgrades the chunk.
    EXPECT_EQ(MapBytes(written.Ptr(), written.Term()), MapDepsBytes({u"a", u"bc"}));
}

} // namespace
