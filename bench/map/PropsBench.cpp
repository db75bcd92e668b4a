// The props' frame update: 10,000 props over a map of 64 x 64 terrain chunks, the camera moving across it, against
// the 16.7 ms of a frame. The draw lists keep their storage, so frames after the first allocate nothing.
#include <benchmark/benchmark.h>

#include <random>

#include "Bench.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Props/PrLocal.h"

namespace {

struct Scene {
    Props* props;
    float side, x;
};

// Made on first use, once the program's start-up registrations have run.
Scene& TheScene() {
    static Scene s_scene = [] {
        Scene scene;
        scene.side = 64 * 3072.0f;
        const float rect[4] = {0, 0, scene.side, scene.side};
        scene.props = PrCreate(rect);
        scene.x = scene.side / 4;
        MapVisSetAllVisible(); // every block seen: the partition's whole window is walked
        std::mt19937 random(7);
        std::uniform_real_distribution<float> place(0, scene.side);
        unsigned count = BenchSize(10000, 500);
        for (unsigned i = 0; i < count; ++i) {
            PropRecord record = {0, {place(random), place(random), 0}, {0, 0, -1}, {0, 1, 0}, 1.0f, 300, 0, 0};
            PrCreateProp(scene.props, i, i % 2 ? u"rock.mdl" : u"tree.mdl", record);
        }
        return scene;
    }();
    return s_scene;
}

} // namespace

BENCH_REGISTER(Props) {
    BenchLimit(
        "props_update", "frame_budget", 1, "frames",
        [] {
            Scene& scene = TheScene();
            const float side = scene.side;
            scene.x = scene.x < side * 0.75f ? scene.x + 96 : side / 4;
            PrUpdate(scene.props, {scene.x, side / 2, -500}, {scene.x + 100, side / 2 + 100, 0}, 40000, true);
            benchmark::DoNotOptimize(scene.props->visible.Count());
        },
        BenchFrameBudget);
}
