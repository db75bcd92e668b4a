// The agent views' effects of a frame in a battle: 50 projectiles in flight, each with its trail streak (a new
// one launched as one lands), and 32 characters' silhouette shadows (shadow mode 4) rendered from the sun into
// their textures, at 60 frames a second: against the frame budget of a 60 Hz display. It registers after the
// character views' benchmark of the family (file order) and takes over the agent views that it left.
#include <benchmark/benchmark.h>

#include "AgentView/AgentViewLocal.h"
#include "AgentView/AvForTest.h"
#include "Bench.h"
#include "BenchGr.h"
#include "BenchViews.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "model/ModelBench.h"

using namespace IAgentView;

namespace {

constexpr unsigned PROJECTILES = 50;
constexpr unsigned SILHOUETTES = 32;
constexpr float MAP = 6144;
constexpr float FRAME = 1.0f / 60;
constexpr uint32_t STREAK_CLASS = 3;
constexpr uint32_t GLES_CAPS = 0x07F7C1F1; // render targets on, as the OpenGL ES back end reports them
constexpr char FILE_NAME[] = "/tmp/vandrel_bench_effect.mdl";

uint32_t s_grid[400];

// An arrow: a fan with the streak's two action points on its one bone.
FixtureModel MakeFile() {
    FixtureModel m = BenchFanModel();
    m.skeleton.actionPoints = 2;
    m.skeleton.actionPointIds = {0x5D820664, 0x5D820664};
    m.skeleton.bones[0].flags = 2 << 8;
    return m;
}

struct Battle {
    HGrDevice device;
    GrMatrix camera[2];
    CBenchFlatMap map{MAP, s_grid};
    std::u16string name;
    HModel body = nullptr; // every shadow's caster
    HShadow shadows[SILHOUETTES] = {};
    Vec3 positions[SILHOUETTES] = {};
    TArray<HGrModel> frame;
    unsigned launched = 0;
    unsigned silhouettes = 0; // rendered in the last frame
};

unsigned Flying() {
    unsigned count = 0;
    for (AvProj* proj = s_av->projs.active.Head(); proj; proj = s_av->projs.active.Next(proj))
        ++count;
    return count;
}

Battle* s_battle = nullptr;

Battle& GetBattle() {
    if (s_battle) return *s_battle;
    s_battle = [] {
        Battle* battle = new Battle;
        BenchViewsContext();
        battle->device = BenchGrDevice(BenchAcceptingEntry, "effects_frame");
        GrDeviceSetMode(battle->device, GR_MODE_WINDOWED);
        GrDeviceSetModeMetric(battle->device, GR_MODE_WINDOWED, GR_METRIC_CAPS, GLES_CAPS);
        battle->name = BenchModelFile("effects_frame", FILE_NAME, FixtureExpandedMain(MakeFile()));
        CBenchCameraSwap swap;
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.2f, 5000, 1.5f, GR_PERSPECTIVE_HORIZONTAL);
        for (uint32_t& word : s_grid)
            word = 0xFFFFFFFF;
        AvSetServicesForTest(&battle->map);
        if (!MapIsCreated()) MapCreate(u"(null)", nullptr, 0); // the shadows' overlays lie on it
        if (!s_av) AvInit();
        AvShadowSetMode(4);
        const Vec3 eye = {MAP / 2, MAP / 2 - 800, -600}, target = {MAP / 2, MAP / 2, 0};
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
        AvSetCamera(eye, target);
        CBenchCameraSwap::Keep(battle->camera);
        battle->body = ModelCreate(battle->name.c_str(), {0, 0, 0}, MODEL_FLAG_SHOWN, nullptr);
        for (unsigned i = 0; i < SILHOUETTES; ++i) {
            battle->positions[i] = {MAP / 2 + (float)(i % 8) * 60, MAP / 2 + (float)(i / 8) * 60, 0};
            battle->shadows[i] = AvShadowCreate(battle->body, battle->positions[i], i == 0);
        }
        // The textures go to the nearest at the first pass: one transition, then steady silhouettes.
        AvShadowProximityUpdate(0);
        for (int frame = 0; frame < 30; ++frame) {
            for (unsigned i = 0; i < SILHOUETTES; ++i) {
                bool rendered;
                AvShadowUpdate(battle->shadows[i], battle->body, battle->positions[i], 0, FRAME, 1, 500, &rendered);
            }
            AvShadowTransitionUpdate();
        }
        // The shadows' overlays go before the map, and both before the views' context.
        std::atexit([] {
            for (HShadow& shadow : s_battle->shadows)
                HandleClose(shadow);
            HandleClose(s_battle->body);
            if (s_av) AvShutdown();
            if (MapIsCreated()) MapDestroy();
        });
        return battle;
    }();
    return *s_battle;
}

void BattleFrame(Battle& battle) {
    CBenchCameraSwap swap(battle.camera);
    for (unsigned flying = Flying(); flying < PROJECTILES; ++flying, ++battle.launched) {
        const float x = MAP / 2 + (float)(battle.launched % 20) * 40;
        AvProj* proj = AvProjCreate(battle.name.c_str(), {x, MAP / 2, -50}, {x + 300, MAP / 2 + 600, 0}, 1, 0);
        if (proj) AvProjSetStreak(proj, STREAK_CLASS);
    }
    AvProjUpdateAll(FRAME, &battle.frame);
    AvStreakUpdateAll(FRAME, &battle.frame);
    battle.silhouettes = 0;
    for (unsigned i = 0; i < SILHOUETTES; ++i) {
        bool rendered = false;
        AvShadowUpdate(battle.shadows[i], battle.body, battle.positions[i], 0, FRAME, 1, 500, &rendered);
        battle.silhouettes += rendered;
    }
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    for (unsigned i = 0; i < battle.frame.Count(); ++i)
        HandleClose(battle.frame[i]);
    battle.frame.Trunc(0);
}

// What a frame holds, noted once, so that a fast frame is not one that drew nothing.
void NoteBattle(const Battle& battle) {
    static bool s_noted = false;
    if (s_noted) return;
    s_noted = true;
    unsigned streaks = 0;
    for (AvStreak* s = s_av->streaks.list.Head(); s; s = s_av->streaks.list.Next(s))
        ++streaks;
    BenchNote("effects_frame", "projectiles", Flying());
    BenchNote("effects_frame", "streaks", streaks);
    BenchNote("effects_frame", "silhouettes", battle.silhouettes);
}

} // namespace

BENCH_REGISTER(EffectsFrame) {
    BenchLimit(
        "effects_frame", "frame_budget", 1, "frames",
        [] {
            BattleFrame(GetBattle());
            NoteBattle(GetBattle());
        },
        BenchFrameBudget);
}
