#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Bench.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrameLocal.h"
#include "Ui/Game/Quest/Quest.h"
#include "UiRoot.h"

// quest/fill: a quest list of 200 quests in 40 areas (every fifth a guide quest) filled into its groups, each kept
// sorted, and destroyed again; beside it the limit, std::stable_sort of the same entries of every group with the
// list's compare. Units: quests.
// quest/steps: the steps of a 100,000-character steps text of 10,000 steps, beside a plain scan of the same text for
// "{" (the limit). Units: characters.
namespace {

const unsigned QUESTS = BenchSize(200, 40), AREAS = BenchSize(40, 8);
const unsigned STEPS = BenchSize(10000, 100);
constexpr unsigned LIST_CODE = 1003; // beside the other benchmarks' frames under the root
constexpr TextStringId TEXT_LITERAL = 8;

struct Scene {
    Scene() {
        UiBenchGameStage("quest/fill");
        for (unsigned i = 0; i < QUESTS; ++i) {
            std::u16string area = u"Area " + std::u16string(1, (char16_t)(u'A' + i % AREAS));
            std::u16string name = u"Quest " + std::u16string(1, (char16_t)(u'z' - i % 26));
            std::u16string codedArea = TextEncode(TEXT_LITERAL, 7, area.c_str(), 0);
            std::u16string codedName = TextEncode(TEXT_LITERAL, 7, name.c_str(), 0);
            CharCliOnQuestAdd(i + 1, i % 5 ? 0 : 0x4, codedArea.c_str(), codedName.c_str(), u"", 877);
        }
        kept = Fill();
        for (unsigned i = 0; i < STEPS; ++i)
            steps += u"{s}abcdefg";
    }
    FrameId Fill() {
        FrameId list = FrameCreate(0, 0, LIST_CODE, QuestListProc, 0, nullptr);
        for (unsigned i = 0; i < QUESTS; ++i) {
            QuestTag tag = {QUEST_TYPE_CHALLENGE, i + 1};
            FrameSendMsg(list, QUEST_LIST_MSG_ADD, &tag, nullptr);
        }
        return list;
    }
    void FillAndDestroy() { FrameDestroy(Fill()); }
    // Each group's entries, sorted again from their order reversed.
    void StableSort() {
        FrameId groups = FrameGetChild(kept, QUEST_LIST_CHILD_GROUPS);
        for (FrameId group = FrameGetRelative(groups, FRAME_REL_CHILD_FIRST, 0); group;
             group = FrameGetRelative(groups, FRAME_REL_CHILD_NEXT, group)) {
            std::vector<FrameId> entries;
            FrameId list = FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES);
            for (FrameId entry = FrameGetRelative(list, FRAME_REL_CHILD_LAST, 0); entry;
                 entry = FrameGetRelative(list, FRAME_REL_CHILD_PREV, entry))
                entries.push_back(entry);
            std::stable_sort(entries.begin(), entries.end(),
                             [](FrameId a, FrameId b) { return QuestEntryCompare(b, a) != 0; });
            benchmark::DoNotOptimize(entries.data());
        }
    }
    unsigned ParseSteps() const {
        const char16_t* cursor = steps.c_str();
        TArray<char16_t> step;
        bool done;
        unsigned count = 0;
        while (QuestStepsParseNext(&cursor, &step, &done))
            ++count;
        return count;
    }
    unsigned ScanBraces() const {
        unsigned count = 0;
        for (char16_t c : steps)
            count += c == u'{';
        return count;
    }

    FrameId kept = 0;
    std::u16string steps;
};

Scene& GetScene() {
    return UiBenchScene<Scene, &Scene::kept>();
}

} // namespace

BENCH_REGISTER(Quest) {
    BenchLimit(
        "quest/fill", "std::stable_sort with the list's compare", QUESTS, "quests", [] { GetScene().FillAndDestroy(); },
        [] { GetScene().StableSort(); });
    BenchLimit(
        "quest/steps", "scan for {", (int64_t)STEPS * 10, "characters",
        [] {
            // Both sides find every step once.
            static bool checked = GetScene().ParseSteps() == GetScene().ScanBraces() || (std::abort(), false);
            (void)checked;
            benchmark::DoNotOptimize(GetScene().ParseSteps());
        },
        [] { benchmark::DoNotOptimize(GetScene().ScanBraces()); });
}
