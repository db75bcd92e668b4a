#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Bench.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstSkill.h"
#include "Engine/Frame/FrameLocal.h"
#include "Ui/Game/GmEffect.h"
#include "UiRoot.h"

// effect-list/refill: an effect list refilled with the 64 buffs of its agent (timed buffs of 64 skills of the
// program's table whose types sort) and laid out, per refill; beside it the limit, std::stable_sort of the same
// buffs by skill type and start time. Units: buffs per refill.
namespace {

constexpr unsigned BUFFS = 64;
constexpr unsigned LIST_CODE = 1005; // beside the other benchmarks' frames under the root
constexpr AgentId AGENT = 77;

struct Buff {
    uint32_t type;
    uint32_t startTime;
    uint32_t buffId;
};

struct Scene {
    Scene() {
        UiBenchGameStage("effect-list/refill");
        list = FrameCreate(0, 0, LIST_CODE, GmEffectListProc, 0, nullptr);
        FrameSetRect(list, {0, 0}, {8 * 52, 8 * 52});
        uint32_t buffId = 1;
        for (SkillId skill = 1; skill < SKILLS && buffs.size() < BUFFS; ++skill) {
            uint32_t type = ConstSkillGetData(skill)->type;
            if (!type || type >= 30) continue;
            CharCliOnBuffTargetAddTimed(AGENT, skill, 1, buffId, 10.0f + (float)buffId);
            buffs.push_back({type, buffId, buffId});
            ++buffId;
        }
        // Arrival order is not the display order.
        std::reverse(buffs.begin(), buffs.end());
    }
    void Refill() {
        FrameSendMsg(list, GM_EFFECT_MSG_SET_AGENT, nullptr, nullptr);
        FrameSendMsg(list, GM_EFFECT_MSG_SET_AGENT, (void*)(uintptr_t)AGENT, nullptr);
        FrameLayoutPass();
    }
    void StableSort() {
        std::vector<Buff> sorted = buffs;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Buff& a, const Buff& b) {
            return a.type != b.type ? a.type < b.type : a.startTime < b.startTime;
        });
        benchmark::DoNotOptimize(sorted.data());
    }
    unsigned Count() {
        TArray<FrameId> children;
        FrameGetChildren(list, &children);
        return children.Count();
    }

    FrameId list = 0;
    std::vector<Buff> buffs;
};

// Made on first use; its frames go at exit, before the stage.
Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        std::atexit([] { FrameDestroy(s_scene->list); });
        return scene;
    }();
    return *s_scene;
}

} // namespace

BENCH_REGISTER(EffectList) {
    BenchLimit(
        "effect-list/refill", "std::stable_sort by type and start time", BUFFS, "buffs",
        [] {
            static bool checked = [] {
                GetScene().Refill();
                return GetScene().Count() == BUFFS && GetScene().buffs.size() == BUFFS;
            }() || (std::abort(), false);
            (void)checked;
            GetScene().Refill();
        },
        [] { GetScene().StableSort(); });
}
