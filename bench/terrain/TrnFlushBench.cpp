// A cold flush of the terrain's tasks: the camera jumps to unvisited ground and every chunk of the 17 x 17 active
// rectangle is built, its boxes chosen, triangulated, modelled and installed. The limit reads the terrain's default
// budget, 3,000,000 work units, as one 60 Hz frame, so below 1 the terrain would do that budget in a frame. It does
// not, and is not meant to: a unit costs about 0.1 us (printed as ns_per_unit), as stated where the budgets are set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Bench.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

namespace {

constexpr double FRAME_UNITS = 3000000;
constexpr double FRAME_US = 16667;

// Rolling hills with seeded noise over 64 x 64 chunks, and two far apart camera spots to jump between.
struct Flight {
    ITerrain::Terrain* terrain;
    unsigned spot = 0;
    int64_t units = 0; // of one cold flush
};

Flight& TheFlight() {
    static Flight flight = [] {
        Flight f;
        const unsigned side = BenchSize(64, 40) * CHUNK_SIZE;
        const float mapRect[4] = {0, 0, (float)(side * XY_DIST), (float)(side * XY_DIST)};
        f.terrain = TrnCreateEmpty(mapRect, 0);
        for (unsigned y = 0; y <= side; ++y)
            for (unsigned x = 0; x <= side; ++x) {
                uint32_t h = (x * 2654435761u) ^ (y * 40503u + 0x9E3779B9u);
                h ^= h >> 15;
                f.terrain->mapMgr.heights.At(x, y) =
                    900 * std::sin(x * 0.02f) * std::cos(y * 0.015f) + (float)(h % 120);
            }
        TrnSetBudget(f.terrain, 0);
        return f;
    }();
    return flight;
}

int64_t ColdFlush() {
    Flight& f = TheFlight();
    // Chunks (12, 12) and (27, 27): their rectangles do not overlap.
    const float spots[2] = {12.5f * CHUNK_DIMS, 27.5f * CHUNK_DIMS};
    const float offset = spots[f.spot ^= 1];
    const float camera[3] = {f.terrain->m_rect[0] + offset, f.terrain->m_rect[3] - offset, -900};
    TrnUpdate(f.terrain, camera, nullptr, false);
    int64_t units = 0;
    while (f.terrain->m_taskMgr.total)
        units += TrnRunTasks(f.terrain, 5000);
    return units;
}

// The frames after a jump as the map runs them: one update a frame with the default budget. Returns the units of
// the worst frame and counts the frames until no task is left.
int64_t JumpFrames(unsigned* frames) {
    Flight& f = TheFlight();
    const float spots[2] = {12.5f * CHUNK_DIMS, 27.5f * CHUNK_DIMS};
    const float offset = spots[f.spot ^= 1];
    const float camera[3] = {f.terrain->m_rect[0] + offset, f.terrain->m_rect[3] - offset, -900};
    int64_t worst = 0;
    *frames = 0;
    do {
        TrnUpdate(f.terrain, camera, nullptr, false);
        worst = std::max(worst, TrnRunTasks(f.terrain, 0));
        ++*frames;
    } while (f.terrain->m_taskMgr.total);
    return worst;
}

} // namespace

BENCH_REGISTER(TerrainJump) {
    // The worst frame after a jump (the first: the jump's boost lets it run the whole cold flush) against a frame.
    BenchLimit(
        "terrain_jump_frame", "frame_budget",
        [] {
            static const int64_t s_units = [] {
                TheFlight();
                unsigned frames;
                JumpFrames(&frames);
                int64_t worst = JumpFrames(&frames);
                BenchNote("terrain_jump_frame", "worst_frame_units", (double)worst);
                BenchNote("terrain_jump_frame", "frames_to_finish", frames);
                return worst;
            }();
            return s_units;
        },
        "units",
        [] {
            unsigned frames;
            benchmark::DoNotOptimize(JumpFrames(&frames));
        },
        BenchFrameBudget);
}

BENCH_REGISTER(TerrainFlush) {
    BenchLimit(
        "terrain_flush_17x17", "frame_budget",
        [] {
            // Counted once, on first use.
            static const int64_t s_units = [] {
                Flight& f = TheFlight();
                ColdFlush();
                f.units = ColdFlush();
                if (f.terrain->m_update.m_activeRect.x1 - f.terrain->m_update.m_activeRect.x0 != 17) {
                    std::fprintf(stderr, "terrain: the active rectangle is not 17 chunks wide\n");
                    std::exit(1);
                }
                BenchNote("terrain_flush_17x17", "units_per_chunk", (double)f.units / (17 * 17));
                double best = 1e300;
                for (int i = 0; i < 3; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    ColdFlush();
                    const std::chrono::duration<double, std::nano> ns = std::chrono::steady_clock::now() - start;
                    best = std::min(best, ns.count());
                }
                BenchNote("terrain_flush_17x17", "ns_per_unit", best / (double)f.units);
                return f.units;
            }();
            return s_units;
        },
        "units", [] { benchmark::DoNotOptimize(ColdFlush()); },
        [] {
            // The frame budget's time for the same number of units.
            const auto end = std::chrono::steady_clock::now() +
                             std::chrono::microseconds((int64_t)(TheFlight().units / FRAME_UNITS * FRAME_US));
            while (std::chrono::steady_clock::now() < end)
                benchmark::ClobberMemory();
        });
}
