// What the skill list benchmarks share: the floor they are measured beside (the skills stable-sorted with the list's
// own compare under a grouping strategy) and the check that every skill is listed (the copies the list counts).
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "Const/ConstSkill.h"
#include "Engine/Frame/FrameLocal.h"
#include "Ui/Game/Skills/GmCtlSkList.h"

inline void SkillListStableSort(SkillListGroupingStrategy strategy, const std::vector<SkillId>& skills) {
    std::vector<SkillId> sorted(skills.rbegin(), skills.rend());
    std::stable_sort(sorted.begin(), sorted.end(), [&](SkillId a, SkillId b) {
        uint32_t keyA, keyB, codeA, codeB;
        strategy(a, 0, &keyA, &codeA, nullptr, nullptr);
        strategy(b, 0, &keyB, &codeB, nullptr, nullptr);
        if (codeA != codeB) return codeA < codeB;
        if (keyA != keyB) return keyA < keyB;
        return ConstSkillGetData(a)->name < ConstSkillGetData(b)->name;
    });
    benchmark::DoNotOptimize(sorted.data());
}

inline unsigned SkillListCopies(FrameId list, const std::vector<SkillId>& skills) {
    uint32_t copies = 0, total = 0;
    for (SkillId skill : skills) {
        FrameSendMsg(list, SKILL_LIST_MSG_GET_COPY_COUNT, (void*)(uintptr_t)skill, &copies);
        total += copies;
    }
    return total;
}
