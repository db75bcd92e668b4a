/*
 * Answers look-ups of maps, chapters, credits and worlds, and finds the files of world-map tiles.
 * The per-world map lists are not stored data: they are built from the map table on the first
 * request and kept. Tile files of one kind share a single table for all worlds, so a tile's place
 * follows from the grid sizes of the worlds before it.
 */
#include <algorithm>

#include "Const/ConstLocal.h"

namespace {

// The ids of the maps of worlds 0 to 5, world after world in id order: world w's are ids[first[w]] up to
// ids[first[w + 1]].
struct WorldMissions {
    // A map names one world and so is listed at most once, which makes MISSIONS entries enough.
    MissionId ids[MISSIONS];
    unsigned first[CONST_WORLD_MISSION_LISTS + 1];
};

WorldMissions ListWorldMissions() {
    WorldMissions lists = {};
    // Stops at the real records, so the none record is not listed as a map.
    unsigned maps = s_missionClientDataCount < MISSIONS ? s_missionClientDataCount : MISSIONS;
    unsigned count = 0;
    // One pass over the maps per world keeps each list in id order. If maps 0 to 3 have worlds 1,
    // 0, 1, 0, ids becomes 1, 3, 0, 2 and first begins 0, 2, 4. Maps of worlds past the last list
    // are left out.
    for (unsigned world = 0; world < CONST_WORLD_MISSION_LISTS; ++world) {
        lists.first[world] = count;
        for (MissionId missionId = 0; missionId < maps; ++missionId)
            if (s_missionClientData[missionId].world == world) lists.ids[count++] = missionId;
    }
    // The closing entry gives the last world's list its end.
    lists.first[CONST_WORLD_MISSION_LISTS] = count;
    return lists;
}

const ConstChapterText& ChapterText(unsigned chapter) {
    ASSERT(chapter < CHAPTERS);
    return ConstRecord(s_chapterText, s_chapterTextCount, chapter);
}

// The file of a tile of one kind: the world's grid of that kind (cx by cy, with the texts asserted on them) and
// the table of all worlds' tiles of that kind.
const char16_t* WorldMapFile(unsigned world, WorldMapTile chunk, int32_t WorldData::*cx, int32_t WorldData::*cy,
                             const char* xBelowCX, const char* yBelowCY, const ConstFileRef* files, unsigned count) {
    ASSERT(world < WORLDS);
    // Such a world is valid but has no tiles, so it answers null before its grid is checked.
    if (world >= CONST_WORLD_MAPS) return nullptr;
    const WorldData& worldData = *ConstWorldGetData(world);
    ASSERT_TEXT(chunk.x < (unsigned)(worldData.*cx), xBelowCX);
    ASSERT_TEXT(chunk.y < (unsigned)(worldData.*cy), yBelowCY);
    // Tiles run row by row: in a grid 4 wide, x 2 and y 1 give 4 * 1 + 2 = 6.
    unsigned offset = (unsigned)(worldData.*cx) * chunk.y + chunk.x;
    ASSERT_TEXT(offset < (unsigned)(worldData.*cx * worldData.*cy), "offset < files.count");
    unsigned start = 0;
    // Skips the full grids of the earlier worlds: after grids of 4 by 3 and 2 by 2, world 2 starts
    // at 16. Changing one world's grid size therefore shifts the tiles of all later worlds, and
    // the table must change with it.
    for (unsigned before = 0; before < world; ++before) {
        const WorldData& earlier = *ConstWorldGetData(before);
        start += (unsigned)(earlier.*cx * earlier.*cy);
    }
    return ConstRecord(files, count, start + offset);
}

} // namespace

const MissionClientData* ConstMissionGetClientData(MissionId missionId) {
    ASSERT_TEXT(missionId < MISSIONS, "index < arrsize(s_missionClientData)");
    return &ConstRecord(s_missionClientData, s_missionClientDataCount, missionId);
}

const MissionChapterData* ConstMissionGetChapterData(unsigned chapter) {
    ASSERT_TEXT(chapter < CHAPTERS, "index < arrsize(s_missionChapterData)");
    return &ConstRecord(s_missionChapterData, s_missionChapterDataCount, chapter);
}

const MissionId* ConstMissionGetWorldMissions(unsigned world, unsigned* count) {
    ASSERT_TEXT(world < CONST_WORLD_MISSION_LISTS, "index < arrsize(s_worldMissions)");
    static const WorldMissions s_worldMissions = ListWorldMissions();
    *count = s_worldMissions.first[world + 1] - s_worldMissions.first[world];
    // The list stays valid for the rest of the run. For a world without maps the count is 0 and
    // the pointer must not be read.
    return s_worldMissions.ids + s_worldMissions.first[world];
}

TextStringId ConstChapterGetTitle(unsigned chapter) {
    return ChapterText(chapter).title;
}

TextStringId ConstChapterGetShortName(unsigned chapter) {
    return ChapterText(chapter).shortName;
}

TextStringId ConstChapterGetName(unsigned chapter) {
    return ChapterText(chapter).name;
}

const ConstCreditsRow* ConstCreditsGetNext(unsigned chapter, unsigned* cursor) {
    // A cursor of 0 starts the search, which needs the rows sorted by chapter. After that the
    // cursor is the table index of the next row, so set it back to 0 before asking for another
    // chapter.
    if (!*cursor) {
        const ConstCreditsRow* end = s_credits + s_creditsCount;
        *cursor = (unsigned)(std::lower_bound(
                                 s_credits, end, chapter,
                                 [](const ConstCreditsRow& row, unsigned value) { return row.chapter < value; }) -
                             s_credits);
    }
    // At the chapter's end the cursor stays put and further calls keep giving null. For rows of
    // chapters 1, 1, 2, asking for 2 returns row 2, then null. A chapter without rows lands on a
    // later chapter's row or the end, and also gives null.
    if (*cursor >= s_creditsCount || s_credits[*cursor].chapter != chapter) return nullptr;
    return &s_credits[(*cursor)++];
}

const WorldData* ConstWorldGetData(unsigned world) {
    ASSERT_TEXT(world < WORLDS, "index < arrsize(s_worldData)");
    return &ConstRecord(s_worldData, s_worldDataCount, world);
}

const char16_t* ConstWorldMapGetChunkFile(unsigned world, WorldMapTile chunk) {
    return WorldMapFile(world, chunk, &WorldData::chunkCX, &WorldData::chunkCY, "chunk.x < worldData.chunkCX",
                        "chunk.y < worldData.chunkCY", s_worldMapChunk, s_worldMapChunkCount);
}

const char16_t* ConstWorldMapGetParchmentFile(unsigned world, WorldMapTile chunk) {
    return WorldMapFile(world, chunk, &WorldData::parchmentCX, &WorldData::parchmentCY,
                        "chunk.x < worldData.parchmentCX", "chunk.y < worldData.parchmentCY", s_worldMapParchment,
                        s_worldMapParchmentCount);
}

const char16_t* ConstWorldMapGetSatelliteFile(unsigned world, WorldMapTile chunk) {
    // The member pointers, the table and its count must all be of the same tile kind, since the
    // offset is worked out from those sizes alone.
    return WorldMapFile(world, chunk, &WorldData::satelliteCX, &WorldData::satelliteCY,
                        "chunk.x < worldData.satelliteCX", "chunk.y < worldData.satelliteCY", s_worldMapSatellite,
                        s_worldMapSatelliteCount);
}
