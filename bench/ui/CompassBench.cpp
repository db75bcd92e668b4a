#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Bench.h"
#include "Ui/Game/Compass/CompassLocal.h"
#include "UiRoot.h"

// compass/ribbon: the compass's stroke ribbon refilled for one frame with 2,000 visible knots (50 received strokes
// of 40 knots, random walks over the face), beside one frame's time of a 60 Hz display. Units: knots.
// compass/strip: a 128 x 32-texel strip of the ground's block ring refilled from a 128 x 128 fill image (the strip a
// step of the window brings in), beside memcpy of the same 256 blocks (the limit). Units: blocks.
namespace {

using namespace ICompass;

constexpr unsigned STROKES = 50, STROKE_KNOTS = 40, SIDE = 128, STRIP_ROWS = 32;
constexpr size_t STRIP_BYTES = SIDE / 4 * STRIP_ROWS / 4 * 8;

struct RibbonScene {
    RibbonScene() {
        UiBenchGameStage("compass/ribbon");
        canvas = CanvasCreate(0, {0, 25.6f, 256, 281.6f});
        srand(7);
        for (uint32_t s = 0; s < STROKES; ++s) {
            std::vector<int32_t> knots;
            int32_t x = rand() % 30 - 15, y = rand() % 30 - 15;
            for (unsigned i = 0; i < STROKE_KNOTS; ++i) {
                x += rand() % 3 - 1;
                y += rand() % 3 - 1;
                knots.insert(knots.end(), {x, y});
            }
            CanvasReceiveKnots(canvas, 2 + s, s, STROKE_KNOTS, knots.data());
        }
    }
    void Refill() {
        // Knots age by the clock between updates: held still, every knot stays visible however long the run.
        canvas->lastUpdate = TimeGetMs();
        CanvasUpdate(canvas, {0, 0}, {0, 1});
    }
    Canvas* canvas = nullptr;
};

// Made on first use; the canvas goes at exit, before the stage.
RibbonScene& GetRibbon() {
    static RibbonScene* s_scene = [] {
        RibbonScene* scene = new RibbonScene;
        std::atexit([] { CanvasFree(s_scene->canvas); });
        return scene;
    }();
    return *s_scene;
}

struct StripScene {
    StripScene() : fill(SIDE * SIDE / 2), copy(STRIP_BYTES) {
        for (size_t i = 0; i < fill.size(); ++i)
            fill[i] = (uint8_t)(i * 131 + i / 8);
        ground.started = true;
        ground.side = SIDE;
        ground.buffer.assign(SIDE * SIDE / 2, 0);
        ground.fill = {nullptr, fill.data(), {SIDE, SIDE}};
    }
    Ground ground;
    std::vector<uint8_t> fill, copy;
};

StripScene& GetStrip() {
    static StripScene s_scene;
    return s_scene;
}

} // namespace

BENCH_REGISTER(Compass) {
    BenchLimit(
        "compass/ribbon", "frame_budget", STROKES * STROKE_KNOTS, "knots",
        [] {
            RibbonScene& scene = GetRibbon();
            static bool checked =
                (scene.Refill(), scene.canvas->ribbon.points.size() == STROKES * STROKE_KNOTS) || (std::abort(), false);
            (void)checked;
            scene.Refill();
        },
        BenchFrameBudget);
    BenchLimit(
        "compass/strip", "memcpy", (int64_t)(STRIP_BYTES / 8), "blocks",
        [] {
            StripScene& scene = GetStrip();
            // Both sides give the same bytes: the strip's blocks in the fill's own order.
            static bool checked = (GroundFill(&scene.ground, {0, 0, SIDE, STRIP_ROWS}),
                                   memcmp(scene.ground.buffer.data(), scene.fill.data(), STRIP_BYTES) == 0) ||
                                  (std::abort(), false);
            (void)checked;
            GroundFill(&scene.ground, {0, 0, SIDE, STRIP_ROWS});
            benchmark::DoNotOptimize(scene.ground.buffer.data());
        },
        [] {
            StripScene& scene = GetStrip();
            memcpy(scene.copy.data(), scene.fill.data(), STRIP_BYTES);
            benchmark::DoNotOptimize(scene.copy.data());
        });
}
