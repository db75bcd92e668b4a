#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Bench.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameLocal.h"
#include "Pref/Pref.h"
#include "SkillListPeer.h"
#include "Ui/Game/Skills/GmCtlSkListLocal.h"
#include "UiRoot.h"

// skill-list/regroup: a skill list of 1,000 entries (skills 1 to 1,000 of the program's table) regrouped under each
// of the eight sort methods in turn, each regroup collecting the entries, clearing the groups and adding them again
// at their sorted places; beside it the limit, std::stable_sort of the same entries with the same compare (the
// method's group key, then the skill's name text id) for each method. Units: entries per method.
namespace {

const unsigned ENTRIES = BenchSize(1000, 50);
constexpr unsigned LIST_CODE = 1004; // beside the other benchmarks' frames under the root

struct Scene {
    Scene() {
        UiBenchGameStage("skill-list/regroup");
        list = FrameCreate(0, GM_CTL_SKILL_LIST_STYLE_NO_CARD, LIST_CODE, GmCtlSkListProc, 0, nullptr);
        FrameSetRect(list, {0, 0}, {400, 600});
        for (SkillId skill = 1; skill <= ENTRIES; ++skill) {
            const SkillListEntry entry = {skill, 0};
            FrameSendMsg(list, SKILL_LIST_MSG_ADD, (void*)&entry, nullptr);
            entries.push_back(skill);
        }
    }
    void RegroupAll() {
        for (unsigned method = 0; method < SKILL_LIST_SORT_METHODS; ++method)
            PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, (method + 1) % SKILL_LIST_SORT_METHODS);
    }
    void StableSortAll() {
        for (unsigned method = 0; method < SKILL_LIST_SORT_METHODS; ++method)
            SkillListStableSort(GmCtlSkListGetStrategy(method), entries);
    }
    unsigned Count() const { return SkillListCopies(list, entries); }

    FrameId list = 0;
    std::vector<SkillId> entries;
};

Scene& GetScene() {
    return UiBenchScene<Scene, &Scene::list>();
}

} // namespace

BENCH_REGISTER(SkillList) {
    BenchLimit(
        "skill-list/regroup", "std::stable_sort with the same compare", (int64_t)ENTRIES * SKILL_LIST_SORT_METHODS,
        "entries",
        [] {
            // Both sides hold every entry once.
            static bool checked = GetScene().Count() == ENTRIES || (std::abort(), false);
            (void)checked;
            GetScene().RegroupAll();
        },
        [] { GetScene().StableSortAll(); });
}
