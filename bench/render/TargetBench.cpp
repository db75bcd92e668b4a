// The automatic target: 500 character views within scoring range around the focus point, the recompute that runs
// every second frame (two frames of AvSelectUpdate per run), against the limit of a plain scan of the same
// positions for the nearest view in the camera's cone. The units are views. The views live in a views context of
// their own, swapped in around each run: the family's frame benchmark keeps the process's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "AgentView/AvForTest.h"
#include "Bench.h"
#include "BenchViews.h"
#include "Engine/Agent/AgentLocal.h"

using namespace IAgentView;

namespace {

constexpr unsigned VIEWS = 500;
constexpr float MAP = 6144;
constexpr float RANGE = 1250;
constexpr AgentId FIRST_AGENT = 1001; // the agent engine is shared: past the frame benchmark's agents
constexpr uint32_t HOSTILE = 0x8;
const Vec3 kFocus = {MAP / 2, MAP / 2, 0};

uint32_t s_grid[400];

class BenchView : public CAgentView {
public:
    BenchView(AgentId agent, const Vec3& position) : CAgentView(agent, AV_TYPE_CHAR) { m_position = position; }
    bool AppendModels(bool, float, TArray<HGrModel>*) override { return false; }
};

void IgnoreNotify(const AgentNotify*) {}

void Factory(AgentId, unsigned, unsigned, AgentNotifyProc* callback, void** object, float*, unsigned*) {
    *callback = IgnoreNotify;
    *object = nullptr;
}

struct Scene {
    CBenchFlatMap map{MAP, s_grid};
    Context* views = nullptr;
    Vec3 positions[VIEWS];
};

// The scene's views context current for the call.
template <typename F> void InViews(Scene& scene, F f) {
    Context* saved = s_av;
    s_av = scene.views;
    f();
    scene.views = s_av;
    s_av = saved;
}

// The first view stands just ahead; the others anywhere within range, from a fixed seed.
Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        BenchViewsContext();
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525 + 1013904223;
            return (float)(seed >> 8) / (float)(1u << 24);
        };
        scene->positions[0] = {kFocus.x + 50, kFocus.y, 0};
        for (unsigned i = 1; i < VIEWS; ++i) {
            const float angle = next() * 6.2831853f, distance = 100 + next() * (RANGE - 100);
            scene->positions[i] = {kFocus.x + distance * cosf(angle), kFocus.y + distance * sinf(angle), 0};
        }
        AgentDefSetFactory(2, Factory);
        AgentSetWorldDims(0, 0, MAP, MAP);
        AvSetServicesForTest(&scene->map);
        InViews(*scene, [&] {
            AvInit();
            ManagerSetFocusPoint(kFocus);
            AvSetCamera({kFocus.x - 300, kFocus.y, -300}, kFocus);
            for (unsigned i = 0; i < VIEWS; ++i) {
                BenchCreateStandingAgent(FIRST_AGENT + i, 2, scene->positions[i].x, scene->positions[i].y);
                ManagerAddView(new BenchView(FIRST_AGENT + i, scene->positions[i]));
            }
            AvSetSelectFilter(HOSTILE, HOSTILE);
            AvEnableCameraAutoTarget(true);
        });
        AvSetServicesForTest(nullptr);
        std::atexit([] { InViews(*s_scene, [] { AvShutdown(); }); });
        return scene;
    }();
    return *s_scene;
}

void Recompute(Scene& scene) {
    InViews(scene, [] {
        AvSelectUpdate(0.016f);
        AvSelectUpdate(0.016f);
    });
}

// The nearest view within range whose direction is within 60 degrees of the camera's.
unsigned NearestInCone(const Scene& scene) {
    unsigned best = VIEWS;
    float bestSq = RANGE * RANGE;
    for (unsigned i = 0; i < VIEWS; ++i) {
        const float dx = scene.positions[i].x - kFocus.x, dy = scene.positions[i].y - kFocus.y;
        const float dSq = dx * dx + dy * dy;
        if (dSq > bestSq || dx <= 0 || dx * dx <= 0.25f * dSq) continue;
        best = i;
        bestSq = dSq;
    }
    return best;
}

} // namespace

BENCH_REGISTER(AutoTarget) {
    BenchLimit(
        "auto_target", "nearest_in_cone", VIEWS, "views",
        [] {
            Scene& scene = GetScene();
            // Both choose the view just ahead; checked once, before timing.
            static const bool s_checked = [&] {
                AgentId target = 0;
                InViews(scene, [&] { target = AvGetAutoTarget(); });
                if (target != FIRST_AGENT || NearestInCone(scene) != 0) {
                    std::fprintf(stderr, "auto_target: chose %u\n", target);
                    std::exit(1);
                }
                return true;
            }();
            benchmark::DoNotOptimize(s_checked);
            Recompute(scene);
        },
        [] { benchmark::DoNotOptimize(NearestInCone(GetScene())); });
}
