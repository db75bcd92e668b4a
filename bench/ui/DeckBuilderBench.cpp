#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Account/Cli/AccountCliLocal.h"
#include "Bench.h"
#include "Char/Cli/CharCliLocal.h"
#include "Const/ConstSkill.h"
#include "Engine/Frame/FrameLocal.h"
#include "Pref/Pref.h"
#include "SkillListPeer.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Skills/GmDeckBuilder.h"
#include "UiRoot.h"

// deck-builder/fill: the deck builder open for a hero for whom the account has unlocked 1,300 skills (skills 1 to
// 1,300 of the program's table, all of profession 0), its list cleared and filled again with every skill at its
// grouped and sorted place, as when the account's unlocks arrive; beside it the limit, std::stable_sort of the same
// skills with the list's compare (the sort method's group code and key, then the skill's name text id). Units:
// skills per fill.
namespace {

const unsigned SKILLS_UNLOCKED = BenchSize(1300, 60);
constexpr unsigned WINDOW_CODE = 1005; // beside the other benchmarks' frames under the root
constexpr AgentId HERO = 13;
constexpr uint32_t HERO_ID = 1, MSG_SKILL_UNLOCKS = 29;

struct Scene {
    Scene() {
        UiBenchGameStage("deck-builder/fill");
        UiBenchGmContext();
        HeroData data = {};
        data.hero = HERO_ID;
        CharCliOnHeroDataAdd(data, false, false);
        CharCliOnHeroActivate(HERO_ID, HERO, 0, 0);
        // The unlocks as the account's message carries them: the id, the word count, one bit per skill.
        std::vector<uint32_t> record = {MSG_SKILL_UNLOCKS, (SKILLS_UNLOCKED + 1 + 31) / 32};
        record.resize(2 + record[1]);
        for (SkillId skill = 1; skill <= SKILLS_UNLOCKED; ++skill) {
            record[2 + skill / 32] |= 1u << (skill % 32);
            skills.push_back(skill);
        }
        CharMsgAccountSkillUnlocksLoaded(record.data(), nullptr);
        window = FrameCreate(0, 0, WINDOW_CODE, DeckBuilderProc, (uintptr_t)&agent, nullptr);
        FrameSetRect(window, {0, 0}, {500, 600});
        list = FrameGetChild(FrameGetChild(window, DECK_BUILDER_CHILD_SKILLS), DECK_BUILDER_SKILLS_CHILD_LIST);
    }
    void Fill() {
        const uint32_t none[4] = {};
        FrameBroadcastMsg(UI_MSG_SKILL_UNLOCKS_LOADED, none, nullptr);
    }
    void StableSort() {
        SkillListStableSort(GmCtlSkListGetStrategy(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD)), skills);
    }
    unsigned Listed() const { return SkillListCopies(list, skills); }

    AgentId agent = HERO;
    FrameId window = 0, list = 0;
    std::vector<SkillId> skills;
};

Scene& GetScene() {
    return UiBenchScene<Scene, &Scene::window>();
}

} // namespace

BENCH_REGISTER(DeckBuilder) {
    BenchLimit(
        "deck-builder/fill", "std::stable_sort with the list's compare", (int64_t)SKILLS_UNLOCKED, "skills",
        [] {
            GetScene().Fill();
            // The list holds every unlocked skill once.
            static bool checked = GetScene().Listed() == SKILLS_UNLOCKED || (std::abort(), false);
            (void)checked;
        },
        [] { GetScene().StableSort(); });
}
