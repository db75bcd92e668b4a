// Ground overlays: 200 circles of radius 30 to 120 over the full-detail terrain of a map, every one re-queried
// after each camera move, against the 16.7 ms of a frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "Bench.h"
#include "BenchGr.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/MapOverlay.h"

namespace {

constexpr unsigned OVERLAYS = 200;

struct Scene {
    TArray<HGrModel> models;
};

// One camera move and the frame's overlay models.
void Frame(Scene* scene) {
    MapGetCurrent()->overlays.cameraMoved = 1;
    scene->models.Trunc(0);
    MapOverlayGetModels(&MapGetCurrent()->overlays, 1 / 60.0f, &scene->models);
}

bool Setup(Scene* s) {
    BenchGrDevice(BenchAcceptingEntry, "overlay_camera_move");
    if (!MapCreate(u"(null)", nullptr, 0)) {
        std::fprintf(stderr, "overlay_camera_move: no map\n");
        std::exit(1);
    }
    const uint32_t white = 0xffffffff;
    HGrTexture texture = GrTextureCreateSolid(&white);
    float rect[4];
    MapGetRect(rect);
    std::mt19937 random(113);
    // The camera over the middle makes the ground there live; the overlays lie around it.
    const float cx = (rect[0] + rect[2]) / 2, cy = (rect[1] + rect[3]) / 2;
    MapModulesGet().terrain->TrnUpdate({cx, cy, -500}, {cx, cy, 0}, true);
    std::uniform_real_distribution<float> x(cx - 1000, cx + 1000), y(cy - 1000, cy + 1000), radius(30, 120);
    const float direction[2] = {0, 1};
    for (unsigned i = 0; i < OVERLAYS; ++i) {
        const uint32_t flags = MAP_OVERLAY_LAYER_ALT_OP;
        HMapOverlay overlay = MapOverlayCreateCircle(radius(random), 1, &texture, &flags);
        MapOverlaySetRect(overlay, {x(random), y(random), 0, 0}, direction);
    }
    // Held for the process: the map and its overlays go with it.
    Frame(s);
    if (s->models.Count() != OVERLAYS) {
        std::fprintf(stderr, "overlay_camera_move: %u models of %u\n", s->models.Count(), OVERLAYS);
        std::exit(1);
    }
    return true;
}

Scene& TheScene() {
    static Scene scene;
    [[maybe_unused]] static const bool ready = Setup(&scene);
    return scene;
}

} // namespace

BENCH_REGISTER(Overlay) {
    BenchLimit(
        "overlay_camera_move", "frame_budget", 1, "frames", [] { Frame(&TheScene()); }, BenchFrameBudget);
}
