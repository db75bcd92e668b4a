// Map parameters, mission data and collision, and hostile map files as a table.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Model/ModelMaterial.h"
#include "Support/CallLog.h"
#include "Support/LogCapture.h"

namespace {

// The name is part of the input, not just a label for messages: it feeds the guid, and an empty
// one is a checked misuse.
bool Import(MapParams* params, const MapBytes& bytes, const char16_t* name = u"maps/a.map") {
    return MapParamsImport(params, name, (unsigned)bytes.size(), bytes.data());
}

TEST(MapParamsTest, LevelsFlagsAndGuids) {
    MapParams params{};
    // Starts from 1 so that the 0 read after the import must have been set by it.
    ModelSetMaterialMode(1);
    ASSERT_TRUE(Import(&params, MapParamsBytes(-3072, -3072, 3072, 3072, 0, 0x4)));
    // The fifth argument ends up in the top byte, where 0 comes out as 1 and 3 stays 3, while the
    // 0x4 passed as flags stays in the low bits.
    EXPECT_EQ(params.flags, 0x01000004u);
    EXPECT_EQ(ModelGetMaterialMode(), 0u);
    ASSERT_TRUE(Import(&params, MapParamsBytes(-3072, -3072, 3072, 3072, 3)));
    EXPECT_EQ(params.flags, 0x03000020u);
    MapBytes longer = MapParamsBytes(0, 0, 3072, 3072);
    // A surplus byte at the end is tolerated, while one byte too few is refused.
    longer.push_back(9);
    EXPECT_TRUE(Import(&params, longer));
    EXPECT_FALSE(Import(&params, MapBytes(16)));
    MapBytes cut = MapParamsBytes(0, 0, 3072, 3072);
    cut.pop_back();
    EXPECT_FALSE(Import(&params, cut));
    MapParams other{};
    ASSERT_TRUE(Import(&params, MapParamsBytes(0, 0, 3072, 3072), u"one.map"));
    ASSERT_TRUE(Import(&other, MapParamsBytes(0, 0, 3072, 3072), u"two.map"));
    EXPECT_NE(params.guid[0], other.guid[0]);
    // The two imports differ in name alone. Equal XOR differences in words 0 and 3 mean the name
    // changes both words by the same bits.
    EXPECT_EQ(params.guid[0] ^ other.guid[0], params.guid[3] ^ other.guid[3]);
}

TEST(MapParamsTest, RectanglesTheMapAndTheAgentsCanHold) {
    const float nan = std::nanf("");
    // A chunk is 3072 units wide. The rows for the outer edges span 85 to 87 chunks, well under
    // the limit of 127, so they test the edge position and not the chunk count. For the count,
    // (196608 + 193536) / 3072 = 127 passes and (196608 + 196608) / 3072 = 128 does not.
    struct Case {
        float left, top, right, bottom;
        bool accepted;
    } cases[] = {
        {-3072, -3072, 258048, 3072, true},  // right edge below 259,072
        {-3072, -3072, 261120, 3072, false}, // right edge past it
        {-3072, -3072, 3072, 261120, false}, // bottom edge past it
        {-261120, -3072, 3072, 3072, true},  // left edge at -261,120
        {-264192, -3072, 3072, 3072, false}, // left edge below it
        {-3072, -264192, 3072, 3072, false}, // top edge below it
        {-193536, 0, 196608, 3072, true},    // 127 chunks
        {-196608, 0, 196608, 3072, false},   // 128 chunks
        {0, 0, 0, 3072, false},              // no chunk
        {0, 0, 4000, 3072, false},           // part of a chunk
        {nan, 0, 3072, 3072, false},
        {0, 0, INFINITY, 3072, false},
    };
    for (const Case& c : cases) {
        // A new capture per case keeps the line count to this import: one line for a refusal, none
        // for a success.
        CLogCapture log;
        MapParams params{};
        EXPECT_EQ(Import(&params, MapParamsBytes(c.left, c.top, c.right, c.bottom)), c.accepted)
            << c.left << " " << c.top << " " << c.right << " " << c.bottom;
        EXPECT_EQ(log.Lines().size(), c.accepted ? 0u : 1u);
    }
}

// The size is split in whole chunks around the origin. A width of 9216 is 3 chunks, 1 to the left
// and 2 to the right, so the rectangle runs from -3072 to 6144; a height of 6144 is 2 chunks,
// split evenly.
TEST(MapParamsTest, CreatedRectanglesPutTheOddChunkRightAndBottom) {
    MapParams params;
    const float size[2] = {9216, 6144};
    MapParamsCreate(&params, size);
    EXPECT_EQ(params.left, -3072);
    EXPECT_EQ(params.top, -3072);
    EXPECT_EQ(params.right, 6144);
    EXPECT_EQ(params.bottom, 3072);
    EXPECT_EQ(params.flags, 0x03000020u);
}

TEST(MapMissionTest, StartListsAndCamera) {
    MapMission mission;
    MapBytes file = MapMissionBytes({{10, -20, -127, 7}}, {{1, 2, 127, 8}, {3, 4, 0, 9}}, {{5.5f, 6.5f}});
    ASSERT_TRUE(MapMissionImport(&mission, (unsigned)file.size(), file.data()));
    ASSERT_EQ(MapMissionGetStartCount(&mission, 0), 1u);
    const MapMissionStart* start = MapMissionGetStart(&mission, 0, 0);
    EXPECT_EQ(start->x, 10);
    EXPECT_EQ(start->y, -20);
    // The stored direction is a signed byte-sized step where 127 is half a turn, so -127 becomes
    // minus pi.
    EXPECT_FLOAT_EQ(start->direction, -3.1415927f);
    EXPECT_EQ(start->value, 7u);
    EXPECT_EQ(MapMissionGetStartCount(&mission, 1), 2u);
    // The list holds two starts, so index 2 is one past its end and gives null instead of a
    // pointer.
    EXPECT_FALSE(MapMissionGetStart(&mission, 1, 2));
    ASSERT_EQ(MapMissionGetStartCount(&mission, 2), 1u);
    EXPECT_EQ(MapMissionGetStart(&mission, 2, 0)->y, 6.5f);
    float position[3], direction[3];
    MapMissionGetCamera(&mission, position, direction);
    EXPECT_EQ(position[2], -3.0f);
    EXPECT_EQ(direction[2], 1.0f);
    MapMissionFree(&mission);

    MapMission bare;
    // 29 bytes are the smallest accepted mission: a header with no lists behind it, which loads
    // with zero starts of each type. At 28 bytes the import fails.
    MapBytes header(file.begin(), file.begin() + 29);
    ASSERT_TRUE(MapMissionImport(&bare, 29, header.data()));
    for (unsigned type = 0; type < MAP_MISSION_START_TYPES; ++type)
        EXPECT_EQ(MapMissionGetStartCount(&bare, type), 0u);
    EXPECT_FALSE(MapMissionImport(&bare, 28, header.data()));
    // A list that does not fit ends the lists.
    MapBytes cut(file.begin(), file.end() - 20);
    MapMission partial;
    ASSERT_TRUE(MapMissionImport(&partial, (unsigned)cut.size(), cut.data()));
    EXPECT_EQ(MapMissionGetStartCount(&partial, 0), 1u);
    // The second list counts 0, not a shortened number, and the third after it is not picked up
    // either. The import still succeeds and keeps the first list.
    EXPECT_EQ(MapMissionGetStartCount(&partial, 1), 0u);
    EXPECT_EQ(MapMissionGetStartCount(&partial, 2), 0u);
    MapMissionFree(&partial);
}

TEST(MapCollisionTest, OnlyABloatParses) {
    MapBytes file = MapCollisionBytes({{{0, 0, 1}, {10, 0, 0}, {10, 10, 2}}, {{20, 20, 0}}});
    // With 0 as the last argument the bytes are not parsed, so even these three give an object,
    // one without shapes. The cases below pass 1.
    CollObject* loaded = CollImport(3, "abc", 0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->shapes.Count(), 0u);
    CollDestroy(loaded);
    // Two rows carry counts that disagree with their contents: six points under a total of 5, and
    // one shape under a shape count of 2. Dropping a single byte from the file that parses is
    // enough for a refusal.
    struct Case {
        const char* what;
        MapBytes bytes;
        bool parsed;
    } cases[] = {
        {"two shapes", file, true},
        {"no shapes", MapCollisionBytes({}), true},
        {"total too small",
         MapCollisionBytes({{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}, 2, 5), false},
        {"cut short", MapBytes(file.begin(), file.end() - 1), false},
        {"shape count past the data", MapCollisionBytes({{{0, 0, 0}}}, 2, 1), false},
        {"version 1",
         [] {
             MapBytes b = MapCollisionBytes({});
             // The bytes are otherwise those of the "no shapes" row, which parses, so the version
             // alone causes the refusal.
             b[4] = 1;
             return b;
         }(),
         false},
    };
    for (const Case& c : cases) {
        CollObject* object = CollImport((unsigned)c.bytes.size(), c.bytes.data(), 1);
        EXPECT_EQ(object != nullptr, c.parsed) << c.what;
        if (object) CollDestroy(object);
    }
}

// Each point gives one record, but a segment needs a point with a bit set and a point after it. A,
// B and D start segments, C has no bit, and E has nothing behind it, so five records come with
// three segments, or six end points.
TEST(MapCollisionTest, EdgesPairAcrossShapesAndDropTheLastStart) {
    // Shape 1: A (bit 0), B (bit 1), C; shape 2: D (both bits), E (bit 0, last of all).
    MapBytes file = MapCollisionBytes({{{0, 0, 1}, {10, 0, 2}, {10, 10, 0}}, {{20, 20, 3}, {30, 30, 1}}});
    CollObject* object = CollImport((unsigned)file.size(), file.data(), 1);
    ASSERT_TRUE(object);
    TArray<CollEdgeRecord> records;
    TArray<CollPoint> segments;
    CollAppendEdges(object, &records, &segments);
    // A null object appends nothing, so the counts below stay those of the first call.
    CollAppendEdges(nullptr, &records, &segments);
    ASSERT_EQ(records.Count(), 5u);
    // Bit 0 gives 8, bit 1 gives 0x10, and 4 is added when either is set: 0xC, 0x14 and 0x1C. The
    // value 2 marks the last point of a shape, here C and E.
    const uint32_t flags[] = {0xC, 0x14, 2, 0x1C, 0xC | 2};
    // Ids are 0x8000 plus a running number that continues from shape to shape. C, without a bit,
    // gets 0 and uses up no number, so D follows B with 0x8002.
    const uint16_t ids[] = {0x8000, 0x8001, 0, 0x8002, 0x8003};
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(records[i].flags, flags[i]) << i;
        EXPECT_EQ(records[i].edgeId, ids[i]) << i;
    }
    const float points[][2] = {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {20, 20}, {30, 30}};
    ASSERT_EQ(segments.Count(), 6u);
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(segments[i].x, points[i][0]) << i;
        EXPECT_EQ(segments[i].y, points[i][1]) << i;
    }
    CollDestroy(object);
}

// Damaged files found by fuzzing and by hand: refused, never the end of the program.
TEST(MapHostileTest, DamagedFilesAreRefused) {
    MapBytes whole = MapFileWriter::Client().Chunk(MAP_CHUNK_MISSION, MapMissionBytes({{1, 2, 3, 4}}, {}, {})).Save();
    // Cuts at two lengths, a zones chunk with a short payload, a rectangle 128 chunks wide, a NaN
    // edge, and a collision chunk that claims three shapes but holds one.
    std::vector<MapBytes> files = {
        MapBytes(whole.begin(), whole.begin() + 5),
        MapBytes(whole.begin(), whole.begin() + 15),
        MapFileWriter::Client().Chunk(MAP_CHUNK_ZONES, {0x30, 0x98, 0x93, 0x29, 1, 0x41}, MAP_CHUNK_TYPE_DEPS).Save(),
        MapFileWriter::Client().Chunk(MAP_CHUNK_PARAMS, MapParamsBytes(-196608, 0, 196608, 3072)).Save(),
        MapFileWriter::Client().Chunk(MAP_CHUNK_PARAMS, MapParamsBytes(std::nanf(""), 0, 3072, 3072)).Save(),
        MapFileWriter(MAP_STAGE_STRIP).Chunk(MAP_CHUNK_COLLISION, MapCollisionBytes({{{0, 0, 1}}}, 3)).Save(),
    };
    for (const MapBytes& file : files) {
        MsProgress progress;
        MsProgressInit(&progress, nullptr, 0);
        CMap* map = MapDataLoad(MAP_TYPE_CLIENT, u"x", (unsigned)file.size(), file.data(), &progress);
        EXPECT_FALSE(map) << file.size();
        TArray<uint8_t> output;
        // The same bytes go through the bloat path as well, since both entry points have to refuse
        // them.
        EXPECT_FALSE(MapDataBloat(u"x", (unsigned)file.size(), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOATED,
                                  &progress, &output));
        progress.m_tasks.Free();
    }
}

// Misuse by the program's own code reports the checked rule as the map code states it, not the expression that
// tests it here.
TEST(MapParamsDeathTest, MisuseReportsItsRule) {
    // 6145 is two chunks and one unit, and 100 is less than one chunk, so neither equals a whole
    // number of chunks. The first array breaks the rule in x and the second in y alone, so each
    // meets its own check.
    const float uneven[2] = {3072 * 2 + 1, 3072};
    const float unevenY[2] = {3072, 100};
    MapParams params{};
    EXPECT_DEATH(MapParamsCreate(&params, uneven), "chunkDims.x \\* CHUNK_DIMS == dims.x");
    EXPECT_DEATH(MapParamsCreate(&params, unevenY), "chunkDims.y \\* CHUNK_DIMS == dims.y");
    EXPECT_DEATH(Import(&params, MapParamsBytes(0, 0, 3072, 3072), u""), "filename\\[0\\]");
    const uint8_t section[5] = {1, 0, 0, 0, 0};
    const uint8_t* cursor = section;
    unsigned length;
    EXPECT_DEATH(MsChunkReadTag(MAP_STAGE_STRIP, &cursor, section + 5, 1, &length), "bytes == NULL");
    // Zeroed but not initialized, so its task list is empty and a push has no task to work under.
    MsProgress progress{};
    EXPECT_DEATH(MsProgressPush(&progress, 0.5f), "m_tasks.Count\\(\\)");
    MsProgressInit(&progress, nullptr, 0);
    // Init leaves one task in the list, and that one may not be popped; a pop needs a push before
    // it.
    EXPECT_DEATH(MsProgressPop(&progress), "m_tasks.Count\\(\\) > 1");
    progress.m_tasks.Free();
    MapNameList names;
    // One argument is wrong per call, the length here and the name list in the next, so the
    // reported rule is known.
    EXPECT_DEATH(MapPathRead(0, section, &names), "dataLength");
    EXPECT_DEATH(MapPathRead(5, section, nullptr), "filenames");
}

} // namespace
