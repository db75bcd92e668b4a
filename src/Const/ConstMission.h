// The map table (one read-only record per town, outpost, explorable area, mission, battle map and guild hall),
// the chapters with their texts, the worlds and their world-map tile files.
#pragma once
#include <cstdint>

#include "Engine/Text/Text.h"

using MissionId = uint32_t;

constexpr unsigned MISSIONS = 877; // also the "no mission" id
constexpr unsigned CHAPTERS = 6;
constexpr unsigned WORLDS = 9;
constexpr unsigned CONST_WORLD_MISSION_LISTS = 6; // worlds 0 to 5 hold maps
constexpr unsigned CONST_WORLD_MAPS = 7;          // worlds 7 and 8 have no world map
// The world of a map that lies in none. The world accessors refuse it, so callers that turn a map's world into
// a world or world-map look-up test for it first and treat the map as having no world map.
constexpr unsigned MISSION_WORLD_NONE = 9;

struct MissionClientData {
    uint32_t chapter;
    uint32_t world; // MISSION_WORLD_NONE: none
    uint32_t region;
    uint32_t type;
    uint32_t flags;
    uint32_t mapFile; // file id, 0: none
    uint32_t partyMin;
    uint32_t partyMax;
    uint32_t partyMin2;
    uint32_t partyMax2;
    uint32_t specialIndex;
    uint32_t mapKindB;
    uint32_t levelMin;
    uint32_t levelMax;
    uint32_t mapValue;
    uint32_t linkedMission; // MISSIONS: none
    int32_t mapX;           // the map's marker on the world map
    int32_t mapY;
    int32_t rect1[4]; // world-map rectangles {left, top, right, bottom}, all 0: none
    int32_t rect2[4];
    uint32_t thumbFile;
    uint32_t mapGroup;
    uint32_t observeIndex;
    TextStringId name;
    TextStringId desc;
};

struct MissionChapterData {
    MissionId missions[3]; // MISSIONS: none
    uint32_t worldCount;
    uint32_t worlds[3];
};

struct WorldData {
    int32_t value0;
    int32_t chunkCX;
    int32_t chunkCY;
    int32_t parchmentCX;
    int32_t parchmentCY;
    int32_t tileSize; // pixels
    int32_t satelliteCX;
    int32_t satelliteCY;
    int32_t originX;
    int32_t originY;
    int32_t extentX;
    int32_t extentY;
};

// A credits category of a chapter; text ids 100298 where it has none. The rows are sorted by chapter.
struct ConstCreditsRow {
    uint32_t chapter;
    TextStringId titleTextId;
    TextStringId subtitleTextId;
    TextStringId names1TextId;
    TextStringId names2TextId;
};

struct WorldMapTile {
    unsigned x;
    unsigned y;
};

const MissionClientData* ConstMissionGetClientData(MissionId missionId);
const MissionChapterData* ConstMissionGetChapterData(unsigned chapter);
// Every map that lies in the world, in id order; world below CONST_WORLD_MISSION_LISTS.
const MissionId* ConstMissionGetWorldMissions(unsigned world, unsigned* count);
TextStringId ConstChapterGetTitle(unsigned chapter);
TextStringId ConstChapterGetShortName(unsigned chapter);
TextStringId ConstChapterGetName(unsigned chapter);
// The chapter's credits row at *cursor, which then moves to the next row; null after its last. A cursor of 0 starts
// at the chapter's first row.
const ConstCreditsRow* ConstCreditsGetNext(unsigned chapter, unsigned* cursor);
const WorldData* ConstWorldGetData(unsigned world);
// The file of a world-map tile as a file-id path, null where the world has no tile (open sea) and for worlds
// without a world map.
const char16_t* ConstWorldMapGetChunkFile(unsigned world, WorldMapTile chunk);
const char16_t* ConstWorldMapGetParchmentFile(unsigned world, WorldMapTile chunk);
const char16_t* ConstWorldMapGetSatelliteFile(unsigned world, WorldMapTile chunk);
