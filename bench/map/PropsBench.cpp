// The props' frame update: 10,000 props over a map of 64 x 64 terrain chunks, the camera moving across it, against
// the 16.7 ms of a frame. The draw lists keep their storage, so frames after the first allocate nothing.
#include <benchmark/benchmark.h>

#include <random>

#include "Bench.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Props/PrLocal.h"

namespace {

constexpr float SIDE = 64 * 3072.0f;

// Made on first use, once the program's start-up registrations have run.
Props* TheProps() {
    static Props* s_props = [] {
        const float rect[4] = {0, 0, SIDE, SIDE};
        Props* props = PrCreate(rect);
        MapVisSetAllVisible(); // every block seen: the partition's whole window is walked
        std::mt19937 random(7);
        std::uniform_real_distribution<float> place(0, SIDE);
        for (unsigned i = 0, count = BenchSize(10000, 500); i < count; ++i) {
            PropRecord record = {0, {place(random), place(random), 0}, {0, 0, -1}, {0, 1, 0}, 1.0f, 300, 0, 0};
            PrCreateProp(props, i, i % 2 ? u"rock.mdl" : u"tree.mdl", record);
        }
        return props;
    }();
    return s_props;
}

} // namespace

BENCH_REGISTER(Props) {
    BenchLimit(
        "props_update", "frame_budget", 1, "frames",
        [] {
            // A tile further each frame, from a quarter of the way across to three quarters, then again.
            static float s_x = SIDE / 4;
            s_x = s_x < SIDE * 0.75f ? s_x + 96 : SIDE / 4;
            PrUpdate(TheProps(), {s_x, SIDE / 2, -500}, {s_x + 100, SIDE / 2 + 100, 0}, 40000, true);
            benchmark::DoNotOptimize(TheProps()->visible.Count());
        },
        BenchFrameBudget);
}
