// Terrains for the chunk, level-of-detail and task tests: heights from a function over the whole grid, border
// column and row included, and chunks built without the task runner.
#pragma once
#include <functional>

#include "Engine/Map/Terrain/TerrainLocal.h"

using TrnHeightFn = std::function<float(unsigned x, unsigned y)>;

inline ITerrain::Terrain* TrnTestTerrain(TrnDims dims, const TrnHeightFn& height) {
    const float mapRect[4] = {0, 0, (float)(dims.x * XY_DIST), (float)(dims.y * XY_DIST)};
    ITerrain::Terrain* terrain = TrnCreateEmpty(mapRect, 0);
    for (unsigned y = 0; y <= dims.y; ++y)
        for (unsigned x = 0; x <= dims.x; ++x)
            terrain->mapMgr.heights.At(x, y) = height(x, y);
    return terrain;
}

// Both build phases, with the fields, as the Build task runs them.
inline ITerrain::Chunk* TrnTestBuildChunk(ITerrain::Terrain* terrain, unsigned x, unsigned y) {
    ITerrain::Chunk* chunk = TrnChunkCreate(&terrain->m_chunkMgr, x, y);
    TrnChunkBuild(terrain, chunk);
    TrnChunkInstallPrep(terrain, chunk);
    return chunk;
}

// A camera above the chunk grid, at a world position given in samples.
inline void TrnTestCamera(const ITerrain::Terrain* terrain, float sx, float sy, float z, float camera[3]) {
    camera[0] = terrain->m_rect[0] + sx * XY_DIST;
    camera[1] = terrain->m_rect[3] - sy * XY_DIST;
    camera[2] = z;
}
