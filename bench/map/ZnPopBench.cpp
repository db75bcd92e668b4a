// Ground-cover population of a full level-0 window beside the random draws and noise look-ups of the same
// candidates alone.
#include <benchmark/benchmark.h>

#include "Base/Rtl/Random.h"
#include "Bench.h"
#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Map/Zones/ZonesLocal.h"

namespace zn_pop_bench {

// Twice 3072 on a side, so the map is 2 by 2 terrain chunks.
const float kRect[4] = {0, 0, 6144, 6144};
constexpr int32_t kWindow = 48; // the level-0 window at detail scale 1

struct Fixture {
    ITerrain::Terrain* terrain;
    CZones* zones;
    Fixture() {
        terrain = TrnCreateEmpty(kRect, 0);
        MapZonesChunk chunk;
        chunk.defs = {{1, u"grass", {{1, 5, 5, 1, 0.5f, 1, {{1, 0}}}}}};
        chunk.models = {{0, 4}};
        // The square keeps 48 units clear of each map edge: 48 to 6096 of 6144.
        chunk.zones = {{1, 7, {{48, 6096}, {6096, 6096}, {6096, 48}, {48, 48}}, 40000}};
        MapBytes stripped = MapZonesStripped(chunk);
        TArray<uint8_t> buffer;
        ZnBloat(kRect, 0, (unsigned)stripped.size(), stripped.data(), &buffer);
        // The zero after the name ends it and the second zero ends the list, so both are appended
        // by hand.
        std::u16string names = std::u16string(u"grass.mdl") + u'\0' + u'\0';
        zones = ZnImport(kRect, 0, buffer.Count(), buffer.Ptr(), names.c_str());
        ZnSetTerrain(zones, terrain);
    }
    ~Fixture() {
        // Reverse order of making: the zones were handed the terrain, so it outlives them.
        ZnDestroy(zones);
        TrnDestroy(terrain);
    }
};

Fixture* Get() {
    static Fixture s_fixture;
    return &s_fixture;
}

BENCH_REGISTER(ZnPop) {
    BenchLimit(
        "zones-populate-level0-window", "draws-and-noise", [] { return (int64_t)kWindow * kWindow * SLOTS_PER_CHUNK; },
        "candidates",
        [] {
            Fixture* f = Get();
            IZones::Prop props[SLOTS_PER_CHUNK];
            unsigned total = 0, slots;
            // Cells 8 to 55 on both axes, 2,304 calls; each call reuses props, and only the summed
            // return values are kept.
            for (int32_t cy = 8; cy < 8 + kWindow; ++cy)
                for (int32_t cx = 8; cx < 8 + kWindow; ++cx)
                    total += ZnPopulateCell(f->zones, 0, cx, cy, props, &slots);
            benchmark::DoNotOptimize(total);
        },
        [] {
            CRandom random;
            float sum = 0;
            for (int32_t cy = 8; cy < 8 + kWindow; ++cy) {
                for (int32_t cx = 8; cx < 8 + kWindow; ++cx) {
                    // The shift binds before the xor, and cy stays below 4096, so no two cells
                    // share a seed: cell (8, 9) gives 32768 ^ 9 = 32777.
                    random.Seed((uint32_t)cx << 12 ^ (uint32_t)cy);
                    for (unsigned o = 0; o < SLOTS_PER_CHUNK; ++o) {
                        // Flipping the low three bits stays within a block of eight (8 becomes 15,
                        // 15 becomes 8), so the look-ups cover the same 8 to 55.
                        sum += ZnNoise(cx ^ 7, cy ^ 7, 0.5f) + ZnNoise(cx ^ 7, cy ^ 7, 0.125f);
                        for (unsigned d = 0; d < 5; ++d)
                            sum += random.GetFloat();
                    }
                }
            }
            // Using the sum keeps the compiler from dropping the draws and look-ups.
            benchmark::DoNotOptimize(sum);
        });
}

} // namespace zn_pop_bench
