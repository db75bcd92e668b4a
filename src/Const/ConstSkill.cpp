/*
 * Answers questions about skills straight from the constant tables and keeps no state. Ids and
 * codes are checked against fixed limits before a record is read. The bar check compares a skill
 * with each slot and gathers the conflicts in a bit mask.
 */
#include <cmath>

#include "Const/ConstLocal.h"

const SkillData* ConstSkillGetData(SkillId skillId) {
    ASSERT_TEXT(skillId < SKILLS, "index < arrsize(s_skill)");
    return &ConstRecord(s_skill, s_skillCount, skillId);
}

int ConstSkillGetEnergy(unsigned index) {
    ASSERT_TEXT(index < CONST_SKILL_ENERGY_CODES, "index < arrsize(s_energyTable)");
    return ConstRecord(s_energyTable, s_energyTableCount, index);
}

int ConstSkillScaleValue(int rank, int low, int high) {
    // A 32-bit product, then single precision, as the numbers the skill descriptions show were computed.
    int product = (int)(((unsigned)high - (unsigned)low) * (unsigned)rank);
    // With low 10 and high 40, rank 12 gives 30 * 12 / 15 = 24, so 34. With low 20 and high 5,
    // rank 21 gives -1, which is returned as 0.
    float step = (float)product / 15.0f;
    int value = low + (int)std::round(step);
    return value < 0 ? 0 : value;
}

uint32_t ConstSkillGetBarConflicts(SkillId skillId, unsigned hotkey, const SkillId hotkeySkills[CHAR_SKILL_HOTKEYS]) {
    ASSERT_TEXT(skillId < SKILLS, "skill < arrsize(s_skill)");
    const SkillData& skill = ConstRecord(s_skill, s_skillCount, skillId);
    uint32_t conflicts = 0;
    unsigned barLimited = 0;
    // Runs from the last slot down, which decides the slot marked for the bar limit: with three
    // limited skills in slots 1, 4 and 6, the third one met is slot 1.
    for (unsigned slot = CHAR_SKILL_HOTKEYS; slot--;) {
        ASSERT_TEXT(hotkeySkills[slot] < SKILLS, "hotkeySkills[hotkey] < arrsize(s_skill)");
        const SkillData& other = ConstRecord(s_skill, s_skillCount, hotkeySkills[slot]);
        // Tested before the slot being replaced is excused, so the same skill is marked there too.
        if (hotkeySkills[slot] == skillId && !(skill.flags & SKILLFLAG_MULTI_SLOT)) {
            conflicts |= 1u << slot;
            continue;
        }
        if (slot == hotkey) {
            // The slot's skill is being replaced; only a title pair still counts.
        } else if (skill.flags & other.flags & SKILLFLAG_ELITE) {
            conflicts |= 1u << slot;
            continue;
        } else if ((skill.flags & other.flags & SKILLFLAG_BAR_LIMIT) && ++barLimited == 3) {
            conflicts |= 1u << slot;
            continue;
        }
        if ((skill.title == 5 && other.title == 6) || (skill.title == 6 && other.title == 5)) conflicts |= 1u << slot;
    }
    return conflicts;
}

bool ConstSkillTypeKeepsTracking(unsigned type) {
    return type == 3 || type == 15 || type == 16 || type == 20;
}
