#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Bench.h"
#include "Ui/Game/Controls/GmSkHelpers.h"
#include "UiRoot.h"

// skill-description/build: the range description of each of the 370 synthetic skills of this binary's table (of
// every type with a type line and one without, every attribute and none, some a title's; numbers that scale and
// ones that do not), concise and full, as the skill windows ask for them. Beside it the limit: the same finished
// texts copied into one buffer, the words any builder must write. Units: descriptions.
namespace {

constexpr SkillId FIRST = 3064, LAST = 3433;
const unsigned SKILL_COUNT = BenchSize(LAST - FIRST + 1, 20);

struct Scene {
    Scene() {
        UiBenchGameStage("skill-description/build");
        for (SkillId skill = FIRST; skill < FIRST + SKILL_COUNT; ++skill)
            for (bool concise : {false, true})
                finished.emplace_back(GmSkGetDescription(skill, concise));
    }
    void Build() {
        for (SkillId skill = FIRST; skill < FIRST + SKILL_COUNT; ++skill)
            for (bool concise : {false, true})
                benchmark::DoNotOptimize(GmSkGetDescription(skill, concise));
    }
    void Copy() {
        for (const std::u16string& text : finished) {
            out.assign(text);
            benchmark::DoNotOptimize(out.data());
        }
    }
    // Both sides give each text, word for word.
    void Check() {
        size_t i = 0;
        for (SkillId skill = FIRST; skill < FIRST + SKILL_COUNT; ++skill)
            for (bool concise : {false, true}) {
                out.assign(finished[i++]);
                if (out != GmSkGetDescription(skill, concise)) {
                    std::fprintf(stderr, "skill-description/build: skill %u differs\n", skill);
                    std::exit(1);
                }
            }
    }

    std::vector<std::u16string> finished;
    std::u16string out;
};

Scene& GetScene() {
    static Scene s_scene;
    return s_scene;
}

} // namespace

BENCH_REGISTER(SkillDescription) {
    BenchLimit(
        "skill-description/build", "copy of the finished texts", (int64_t)SKILL_COUNT * 2, "descriptions",
        [] {
            static bool checked = (GetScene().Check(), true);
            (void)checked;
            GetScene().Build();
        },
        [] { GetScene().Copy(); });
}
