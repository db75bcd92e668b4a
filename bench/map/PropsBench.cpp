// The props' frame update: 10,000 props over a map of 64 x 64 terrain chunks, the camera moving across it, against
// the 16.7 ms of a frame. The draw lists keep their storage, so frames after the first allocate nothing.
#include <benchmark/benchmark.h>

#include <random>

#include "Bench.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Props/PrLocal.h"

namespace {

void BM_PropsUpdate(benchmark::State& state) {
    const float side = 64 * 3072.0f;
    const float rect[4] = {0, 0, side, side};
    Props* props = PrCreate(rect);
    MapVisSetAllVisible(); // every block seen: the partition's whole window is walked
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(0, side);
    unsigned count = BenchSize(10000, 500);
    for (unsigned i = 0; i < count; ++i) {
        PropRecord record = {0, {place(random), place(random), 0}, {0, 0, -1}, {0, 1, 0}, 1.0f, 300, 0, 0};
        PrCreateProp(props, i, i % 2 ? u"rock.mdl" : u"tree.mdl", record);
    }
    float x = side / 4, visible = 0;
    for (auto _ : state) {
        x = x < side * 0.75f ? x + 96 : side / 4;
        PrUpdate(props, {x, side / 2, -500}, {x + 100, side / 2 + 100, 0}, 40000, true);
        visible += (float)props->visible.Count();
        benchmark::ClobberMemory();
    }
    state.counters["visible"] = benchmark::Counter(visible, benchmark::Counter::kAvgIterations);
    PrDestroy(props);
}
BENCHMARK(BM_PropsUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
