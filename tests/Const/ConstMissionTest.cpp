// Over the synthetic maps and world-map tiles of ConstFixtureData.txt and the program's chapters and worlds.
#include <vector>

#include <gtest/gtest.h>

#include "Base/Rtl/File.h"
#include "Const/ConstLocal.h"

namespace {

// Checks the map records, the list of maps in each world, the chapters and the world-map tiles.
// The tile functions answer a path, which FileOf turns back into the file id given in the data; a
// null path becomes 0, so a missing tile fails against any expected id. Null is the normal answer
// for a tile without a file, while a tile outside its world's grid is fatal.
uint32_t FileOf(const char16_t* path) {
    return path ? FileIdFromPath(path) : 0;
}

TEST(ConstMission, RecordsAndTheNoneRecord) {
    const MissionClientData* map = ConstMissionGetClientData(10);
    EXPECT_EQ(map->chapter, 1u);
    EXPECT_EQ(map->world, 0u);
    // 131328 is 0x20100, so bits 8 and 17 are set.
    EXPECT_EQ(map->flags, 131328u);
    EXPECT_EQ(map->mapFile, 85301u);
    EXPECT_EQ(map->partyMax, 6u);
    EXPECT_EQ(map->linkedMission, 142u);
    // The literals without a u go with the signed coordinates; mixing signs in a comparison draws
    // compiler warnings.
    EXPECT_EQ(map->mapY, 4696);
    EXPECT_EQ(map->rect1[3], 4768);
    EXPECT_EQ(map->rect2[0], 256);
    EXPECT_EQ(map->mapGroup, 11u);
    EXPECT_EQ(map->desc, 10499u);

    // The last valid id has no record of its own. Its linked mission is MISSIONS, one past the
    // last id, which stands for no map and must not be used as an index.
    map = ConstMissionGetClientData(MISSIONS - 1);
    EXPECT_EQ(map->world, MISSION_WORLD_NONE);
    EXPECT_EQ(map->linkedMission, MISSIONS);
    EXPECT_EQ(map->name, 100298u);
}

TEST(ConstMission, EachWorldListsItsMaps) {
    // Each list is in rising order, and map 10 stands under world 0 just as its record says. If
    // CONST_WORLD_MISSION_LISTS grew, the added worlds would be expected to be empty.
    const std::vector<MissionId> expected[CONST_WORLD_MISSION_LISTS] = {
        {1, 2, 10, 31, 33, 248},
        {4, 55},
        {3, 5, 20, 21, 22, 23, 24, 25, 26, 27, 28, 32, 34, 35, 36},
        {0, 11, 194},
        {8, 449},
        {9, 857}};
    for (unsigned world = 0; world < CONST_WORLD_MISSION_LISTS; ++world) {
        unsigned count = 0;
        const MissionId* ids = ConstMissionGetWorldMissions(world, &count);
        // Copying pointer and count into a vector compares length, order and contents at once, so
        // a map listed twice or under a wrong world fails.
        EXPECT_EQ(std::vector<MissionId>(ids, ids + count), expected[world]) << world;
    }
    // Maps 6 and 7 lie in no world.
    EXPECT_EQ(ConstMissionGetClientData(6)->world, MISSION_WORLD_NONE);
}

TEST(ConstMission, ChaptersAndWorlds) {
    EXPECT_EQ(ConstChapterGetTitle(5), 72577u);
    EXPECT_EQ(ConstChapterGetShortName(1), 2155u);
    EXPECT_EQ(ConstChapterGetName(1), 40923u);
    const MissionChapterData* chapter = ConstMissionGetChapterData(0);
    EXPECT_EQ(chapter->missions[1], 315u);
    // An ASSERT, because the next two lines read entries that exist only when the count is 2.
    ASSERT_EQ(chapter->worldCount, 2u);
    EXPECT_EQ(chapter->worlds[0], 3u);
    EXPECT_EQ(chapter->worlds[1], 0u);
    // An unused mission slot holds MISSIONS, not 0, because 0 is a real map.
    EXPECT_EQ(ConstMissionGetChapterData(5)->missions[2], MISSIONS);

    const WorldData* world = ConstWorldGetData(1);
    EXPECT_EQ(world->chunkCX, 4);
    EXPECT_EQ(world->chunkCY, 8);
    EXPECT_EQ(world->originX, 286);
    EXPECT_EQ(world->extentY, 1440);
    EXPECT_EQ(ConstWorldGetData(8)->originY, 256);

    // The tile tables hold every tile of worlds 0 to 6.
    unsigned chunks = 0, parchments = 0;
    // World 1 is 4 by 8 and adds 32 chunks. If a grid is resized without adding or removing its
    // tiles, the sum no longer equals the count of the table.
    for (unsigned index = 0; index < CONST_WORLD_MAPS; ++index) {
        chunks += ConstWorldGetData(index)->chunkCX * ConstWorldGetData(index)->chunkCY;
        parchments += ConstWorldGetData(index)->parchmentCX * ConstWorldGetData(index)->parchmentCY;
    }
    EXPECT_EQ(chunks, s_worldMapChunkCount);
    EXPECT_EQ(parchments, s_worldMapParchmentCount);
}

TEST(ConstMission, WorldMapTiles) {
    EXPECT_EQ(FileOf(ConstWorldMapGetChunkFile(0, {0, 0})), 4000u);
    EXPECT_EQ(FileOf(ConstWorldMapGetChunkFile(1, {1, 3})), 5013u); // entry 4 x 3 + 1
    // The last tile of the 4 by 8 grid is entry 4 x 7 + 3 = 31. World 1's chunk files are numbered
    // from 5000 by entry, hence 5031.
    EXPECT_EQ(FileOf(ConstWorldMapGetChunkFile(1, {3, 7})), 5031u);
    EXPECT_EQ(ConstWorldMapGetChunkFile(1, {1, 1}), nullptr); // open sea inside the grid
    // World 2 does have tiles, as the file 7200 at {2, 2} below shows; this one is merely empty.
    EXPECT_EQ(ConstWorldMapGetChunkFile(2, {0, 0}), nullptr);
    EXPECT_EQ(FileOf(ConstWorldMapGetParchmentFile(1, {0, 1})), 6001u);
    // Worlds without a world map answer null before any tile is checked.
    EXPECT_EQ(ConstWorldMapGetChunkFile(7, {99, 99}), nullptr);
    EXPECT_EQ(ConstWorldMapGetSatelliteFile(8, {99, 99}), nullptr);
    // World 0's satellite tiles are the program's placeholder, none records; world 2's are the fixture's.
    EXPECT_EQ(ConstWorldMapGetSatelliteFile(0, {1, 3}), nullptr);
    EXPECT_EQ(FileOf(ConstWorldMapGetSatelliteFile(2, {1, 1})), 7103u);
    EXPECT_EQ(FileOf(ConstWorldMapGetChunkFile(2, {2, 2})), 7200u);
}

// The expected texts are regular expressions, so dots and brackets are escaped to match the
// printed condition literally. In each tile case the other coordinate is 0, which leaves one
// condition to fail.
TEST(ConstMissionDeathTest, IndexesPastTheTablesAreFatal) {
    EXPECT_DEATH(ConstWorldMapGetChunkFile(0, {16, 0}), "chunk\\.x < worldData\\.chunkCX");
    EXPECT_DEATH(ConstWorldMapGetSatelliteFile(1, {0, 2}), "chunk\\.y < worldData\\.satelliteCY");
    // MISSION_WORLD_NONE is a value that map records really hold, so a caller has to test for it
    // before asking for tiles.
    EXPECT_DEATH(ConstWorldMapGetParchmentFile(MISSION_WORLD_NONE, {0, 0}), "world < WORLDS");
    unsigned count = 0;
    EXPECT_DEATH(ConstMissionGetWorldMissions(CONST_WORLD_MISSION_LISTS, &count),
                 "index < arrsize\\(s_worldMissions\\)");
}

} // namespace
