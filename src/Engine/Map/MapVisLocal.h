// The visibility grid's state: one module-wide record of fixed arrays, so a frame allocates nothing.
#pragma once
#include <cmath>
#include <cstdint>

#include "Engine/Gr/GrCull.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/MapVis.h"

namespace IMapVis {

constexpr unsigned MAP_CX = 400;
constexpr unsigned MAP_CY = 400;
constexpr unsigned MAP_CX_DWORDS = 13;
constexpr unsigned MAP_GRID_STRIDE = 416;
constexpr unsigned MAP_CHUNK_SIZE = 32; // samples
constexpr unsigned BLOCKS_PER_CHUNK_X = 16;
constexpr unsigned BLOCKS_PER_CHUNK_Y = 16;
constexpr unsigned CAMERA_CHUNK_X = MAP_VIS_CAMERA_CHUNK;
constexpr unsigned CAMERA_CHUNK_Y = MAP_VIS_CAMERA_CHUNK;
constexpr unsigned MAP_VIS_CACHE_SIDE = 26;
constexpr float MAP_VIS_SAMPLE = 96;
constexpr float MAP_VIS_BLOCK = 192;
constexpr float MAP_VIS_DEFAULT_MARGIN = 240.0f;
// Words of each level: 5200, 1400, 400, 100 and 25.
constexpr unsigned LevelWordsPerRow(unsigned level) {
    return ((MAP_CX >> level) + 31) / 32;
}
constexpr unsigned LevelWords(unsigned level) {
    return (MAP_CY >> level) * LevelWordsPerRow(level);
}
constexpr unsigned LevelStart(unsigned level) {
    return level ? LevelStart(level - 1) + LevelWords(level - 1) : 0;
}
constexpr unsigned MAP_VIS_LEVEL_WORDS = LevelStart(MAP_VIS_MIP_LEVELS);

struct MapVisChunkCacheEntry {
    MapVisCell cells[BLOCKS_PER_CHUNK_Y * BLOCKS_PER_CHUNK_X];
    float minTop; // before the VisData merge
    bool valid;
    unsigned cx, cy;
};

// Sample rectangle where window and map overlap; every edge a multiple of MAP_CHUNK_SIZE.
struct MapVisIntersection {
    int x0, y0, x1, y1;
};

// The frustum spans of world block rows first up to first + MAP_CY (the graphics core's in the program).
using MapVisSpanProc = void (*)(int firstRow, GrCullSpan spans[MAP_CY]);

struct State {
    bool originSet = false;
    int originX = 0, originY = 0; // sample column and row of the window
    float cornerX = 0, cornerY = 0;
    MapVisIntersection intersection = {};
    unsigned cameraBlockX = 0, cameraBlockY = 0;
    float eyeZ = HUGE_VALF;     // +infinity forces a sweep
    float topLimit = HUGE_VALF; // +infinity forces a refill
    float margin = MAP_VIS_DEFAULT_MARGIN;
    float waterZ = 0;
    bool useData = true;
    MapVisCell grid[MAP_CY][MAP_GRID_STRIDE];
    uint32_t raw[MAP_VIS_TYPES][MAP_CY * MAP_CX_DWORDS];
    uint32_t levels[MAP_VIS_TYPES][MAP_VIS_LEVEL_WORDS];
    GrCullSpan spans[MAP_CY];
    MapVisChunkCacheEntry cache[MAP_VIS_CACHE_SIDE * MAP_VIS_CACHE_SIDE];
    MapVisSpanProc spanProc = nullptr;
};
extern State s_vis;

void MapVisFillHeights();
void MapVisSweep();
void MapVisBuildLevel(unsigned visType);
void MapVisReduce(unsigned visType);

} // namespace IMapVis

#ifdef VANDREL_TEST_HOOKS
// Null: the graphics core's spans again.
void MapVisSetSpansForTest(IMapVis::MapVisSpanProc proc);
#endif
