#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Bench.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstSkill.h"
#include "Engine/Frame/FrameLocal.h"
#include "Ui/Game/Hud/GmEffect.h"
#include "UiRoot.h"

// effect-list/refill: the controlled agent's effect list refilled with 64 timed buffs of 64 skills of every skill
// type (the binary's skill table, bench/ui/peers.cmake) and laid out: the list is emptied and set to the agent again,
// which makes an effect frame with its icon and arrival animation for each buff and orders them by sort group. Beside
// it the limit: std::stable_sort of the same buffs by sort group and start time. Units: buffs.
namespace {

constexpr AgentId AGENT = 12;
constexpr SkillId FIRST_SKILL = 3000;
constexpr unsigned BUFFS = 64;
constexpr unsigned LIST_CODE = 1004; // beside the other benchmarks' frames under the root
constexpr Vec2 SIZE = {52 * 16, 52 * 4};

// The sort group of a skill type: the listed types in display order, then every other type from 1 to 29.
unsigned GroupOf(SkillId skill) {
    static const unsigned kOrdered[] = {8, 4, 22, 5, 10, 3, 19, 12, 6};
    unsigned type = ConstSkillGetData(skill)->type;
    const unsigned* found = std::find(std::begin(kOrdered), std::end(kOrdered), type);
    return found == std::end(kOrdered) ? 13 : 4 + (unsigned)(found - kOrdered);
}

struct Scene {
    Scene() {
        UiBenchGameStage("effect-list/refill");
        for (unsigned i = 0; i < BUFFS; ++i)
            CharCliOnBuffTargetAddTimed(AGENT, FIRST_SKILL + (i * 37) % BUFFS, 0, i + 1, 60);
        unsigned iterator = 0;
        while (const BuffTarget* buff = CharCliEnumBuffTargets(AGENT, &iterator))
            buffs.push_back(*buff);
        list = FrameCreate(0, 0, LIST_CODE, GmEffectListProc, 0, nullptr);
        FrameSetRect(list, {0, 0}, SIZE);
        Refill();
        // The list's order is the sort's.
        std::vector<BuffTarget> sorted = buffs;
        Sort(&sorted);
        TArray<FrameId> children;
        FrameGetChildren(list, &children);
        bool same = children.Count() == BUFFS && sorted.size() == BUFFS;
        for (unsigned i = 0; same && i < BUFFS; ++i)
            same = FrameGetChildCode(children[i]) == CTL_EFFECT_SKILL_FIRST + sorted[i].skill;
        if (!same) {
            std::fprintf(stderr, "effect-list/refill: %u effects in another order than the sort's %zu\n",
                         children.Count(), sorted.size());
            std::exit(1);
        }
    }
    void Refill() {
        FrameSendMsg(list, GM_EFFECT_MSG_SET_AGENT, nullptr, nullptr);
        FrameSendMsg(list, GM_EFFECT_MSG_SET_AGENT, (void*)(uintptr_t)AGENT, nullptr);
        FrameMsgLayout layout = {SIZE.x, SIZE.y, 0, 0, SIZE.x, SIZE.y};
        IFrame::SendTop(IFrame::Lookup(list), FRAME_MSG_LAYOUT, &layout, nullptr);
    }
    static void Sort(std::vector<BuffTarget>* sorted) {
        std::stable_sort(sorted->begin(), sorted->end(), [](const BuffTarget& a, const BuffTarget& b) {
            unsigned groupA = GroupOf(a.skill), groupB = GroupOf(b.skill);
            return groupA != groupB ? groupA < groupB : a.startTime < b.startTime;
        });
    }
    void SortCopy() {
        std::vector<BuffTarget> sorted = buffs;
        Sort(&sorted);
        benchmark::DoNotOptimize(sorted.data());
    }

    FrameId list = 0;
    std::vector<BuffTarget> buffs;
};

Scene& GetScene() {
    return UiBenchScene<Scene, &Scene::list>();
}

} // namespace

BENCH_REGISTER(EffectList) {
    BenchLimit(
        "effect-list/refill", "stable_sort", BUFFS, "buffs", [] { GetScene().Refill(); },
        [] { GetScene().SortCopy(); });
}
