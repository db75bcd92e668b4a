// An environment chunk with two skies, a sun and a cloud layer, for the tests that draw the sky.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Map/Env/EnvChunkWriter.h"

// The global record and one local record at (1000, 1000) of radius 200 each name their own ramp (names 0 and 2)
// and clear clouds (1 and 3) and share the sun (4); the global record also draws the cloud layer (5) at 1600. The
// haze lies beyond the sky.
inline std::vector<uint8_t> EnvSkyChunk() {
    EnvChunk chunk;
    std::vector<uint8_t> cloud = {255, 0}, haze = {0, 0, 0};
    EnvChunk::U32(&cloud, 1600);
    cloud.insert(cloud.end(), {0, 0, 5, 0});
    EnvChunk::U32(&haze, 1000000);
    EnvChunk::U32(&haze, 2000000);
    haze.resize(19, 0);
    chunk.tables[0] = {cloud};
    chunk.tables[2] = {haze};
    chunk.tables[5] = {{0, 0, 0, 1, 0, 0xFF, 0xFF, 4, 0, 0, 0, 0x80, 0, 0x80, 128, 0},
                       {0, 2, 0, 3, 0, 0xFF, 0xFF, 4, 0, 0, 0, 0x80, 0, 0x80, 128, 0}};
    chunk.Local(1000, 1000, 0, 200, {0, 0, 0, 0, 0, 1, 0, 0});
    return chunk.Body();
}
