// The character views' action and effect work of a frame: 100 character views in a fight, every character
// queueing ten actions a second (five swings of 0.2 s and their hits, each hit carrying six effects on the next
// character: 30 effects a second each), then one view update and one draw pass, at 60 frames a second: against
// the frame budget of a 60 Hz display. The views have no models: the work measured is the queues'. It registers after
// the GL benchmarks of the family (file order), since the agent views' draw pass resets the device's render target,
// and takes over the agent views that the benchmark before it left.
#include <benchmark/benchmark.h>

#include "AgentView/AvChar.h"
#include "AgentView/AvForTest.h"
#include "Bench.h"
#include "BenchGr.h"
#include "BenchViews.h"
#include "Engine/Agent/AgentLocal.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTransform.h"

using namespace IAgentView;

namespace {

constexpr unsigned CHARS = 100;
constexpr AgentId FIRST = 2001; // beyond the agents of the benchmarks before
constexpr float MAP = 6144;
constexpr float FRAME = 1.0f / 60;
constexpr unsigned ATTACKS_PER_SECOND = 5;

uint32_t s_grid[400];

void IgnoreNotify(const AgentNotify*) {}

void Factory(AgentId, unsigned, unsigned, AgentNotifyProc* callback, void** object, float*, unsigned*) {
    *callback = IgnoreNotify;
    *object = nullptr;
}

struct Fight {
    HGrDevice device;
    GrMatrix camera[2]; // projection and view, loaded for the fight's frames only
    CBenchFlatMap map{MAP, s_grid};
    TArray<HGrModel> frame;
    unsigned next = 0; // the next attacker
    float owed = 0;    // attacks due
};

Fight& GetFight() {
    static Fight* s_fight = [] {
        Fight* fight = new Fight;
        BenchViewsContext();
        fight->device = BenchGrDevice(BenchAcceptingEntry, "char_actions");
        CBenchCameraSwap swap;
        GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.2f, 5000, 1.5f, GR_PERSPECTIVE_HORIZONTAL);
        for (uint32_t& word : s_grid)
            word = 0xFFFFFFFF;
        AgentDefSetFactory(1, Factory);
        AgentSetWorldDims(0, 0, MAP, MAP);
        AvSetServicesForTest(&fight->map);
        if (!s_av) AvInit();
        while (CAgentView* view = s_av->manager.charViews.Head())
            ManagerRemoveView(view);
        const Vec3 eye = {MAP / 2, MAP / 2 - 800, -600}, target = {MAP / 2, MAP / 2, 0};
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
        AvSetCamera(eye, target);
        CBenchCameraSwap::Keep(fight->camera);
        for (unsigned i = 0; i < CHARS; ++i) {
            BenchCreateStandingAgent(FIRST + i, 1, MAP / 2 + (float)(i % 10) * 60, MAP / 2 + (float)(i / 10) * 60);
            AvCreateCharView(FIRST + i, 0x20000000);
            AvCharSetAttackTiming(FIRST + i, 0.2f, 1);
            AvCharStatMax(FIRST + i, AV_CHAR_STAT_HEALTH, 1000);
        }
        return fight;
    }();
    return *s_fight;
}

void FightFrame(Fight& fight) {
    // The other benchmarks of the family draw with their own camera.
    CBenchCameraSwap swap(fight.camera);
    fight.owed += CHARS * ATTACKS_PER_SECOND * FRAME;
    for (; fight.owed >= 1; fight.owed -= 1) {
        const AgentId attacker = FIRST + fight.next, target = FIRST + (fight.next + 1) % CHARS;
        fight.next = (fight.next + 1) % CHARS;
        AvCharQueueAction3(attacker, target, 0);
        AvCharQueueAction0(attacker);
        AvCharHealthChange(target, 0, -0.001f, attacker, 0);
        AvCharEnergyChange(target, AV_CHAR_STAT_ENERGY, -0.001f);
        AvCharStatChange(target, 0, AV_CHAR_STAT_HEALTH, 0.001f, attacker, 0);
        AvCharStatSet(target, AV_CHAR_STAT_ENERGY, 1, 0.01f);
        AvCharStatRate(target, AV_CHAR_STAT_HEALTH, 0.01f);
        AvCharEnergyChange(target, AV_CHAR_STAT_ENERGY, 0.001f);
    }
    AvUpdate(FRAME);
    unsigned first = 0, count = 0;
    AvGetModels(FRAME, &fight.frame, &first, &count);
    for (unsigned i = 0; i < fight.frame.Count(); ++i)
        HandleClose(fight.frame[i]);
    fight.frame.Trunc(0);
}

} // namespace

BENCH_REGISTER(CharActions) {
    BenchLimit(
        "char_actions", "frame_budget", 1, "frames", [] { FightFrame(GetFight()); }, BenchFrameBudget);
}
