// An environment chunk with two skies, a sun and a cloud layer, for the tests that draw the sky.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Map/Env/EnvLocal.h"

// The global record and one local record at (1000, 1000) of radius 200 each name their own ramp (names 0 and 2)
// and clear clouds (1 and 3) and share the sun (4); the global record also draws the cloud layer (5) at 1600. The
// haze lies beyond the sky.
inline std::vector<uint8_t> EnvSkyChunk() {
    std::vector<uint8_t> out;
    auto u16 = [&out](unsigned v) { out.insert(out.end(), {(uint8_t)v, (uint8_t)(v >> 8)}); };
    auto u32 = [&out](uint32_t v) {
        for (unsigned i = 0; i < 4; ++i)
            out.push_back((uint8_t)(v >> 8 * i));
    };
    auto le32 = [](uint32_t v) {
        return std::vector<uint8_t>{(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    };
    std::vector<uint8_t> haze(19, 0), cloud = {255, 0, 0, 0, 0, 0, 0, 0, 5, 0};
    std::vector<uint8_t> near = le32(1000000), far = le32(2000000), altitude = le32(1600);
    std::copy(near.begin(), near.end(), haze.begin() + 3);
    std::copy(far.begin(), far.end(), haze.begin() + 7);
    std::copy(altitude.begin(), altitude.end(), cloud.begin() + 2);
    std::vector<uint8_t> water(57, 0);
    water[53] = water[54] = water[55] = water[56] = 0xFF;
    const std::vector<std::vector<uint8_t>> tables[ENV_GROUPS] = {
        {cloud},
        {std::vector<uint8_t>(6, 0)},
        {haze},
        {std::vector<uint8_t>(8, 0)},
        {{0xFF, 0xFF}},
        {{0, 0, 0, 1, 0, 0xFF, 0xFF, 4, 0, 0, 0, 0x80, 0, 0x80, 128, 0},
         {0, 2, 0, 3, 0, 0xFF, 0xFF, 4, 0, 0, 0, 0x80, 0, 0x80, 128, 0}},
        {water},
        {std::vector<uint8_t>(4, 0)},
    };
    u32(ENV_SIGNATURE), u32(0x00010010);
    for (unsigned g = 0; g < ENV_GROUPS; ++g) {
        out.push_back((uint8_t)g);
        u16((unsigned)tables[g].size());
        for (const auto& entry : tables[g])
            out.insert(out.end(), entry.begin(), entry.end());
    }
    out.push_back(8);
    out.insert(out.end(), 17, 0);
    out.push_back(9), u16(1);
    for (unsigned index : {0, 0, 0, 0, 0, 1, 0, 0})
        u16(index);
    u32(1000), u32(1000), u32(0), u32(200);
    out.push_back(11), u16(0);
    out.push_back(255);
    return out;
}
