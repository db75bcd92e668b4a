/*
 * Computes character rules from constant tables and formulas, keeping no state between calls.
 * Appearance values are packed into and out of one 32-bit word through a shared slot table, while
 * experience is turned into skill points by inverting the requirement formula and then checking
 * against it.
 */
#include "Char/CharData.h"

#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Types.h"

namespace {

struct AppearanceSlot {
    unsigned slot;
    unsigned shift;
    unsigned bits;
};

// The eight fields fill all 32 bits without overlapping; widening one means moving others and
// changes the meaning of existing words.
constexpr AppearanceSlot s_appearanceSlot[CHAR_APPEARANCES] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};

// Entry n is the cost from level n to n + 1: at level 7 the step in cost 7 and the step out costs
// 9.
constexpr int s_attribPoints[CHAR_ATTRIB_LEVEL_MAX + 1] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, -1};

constexpr uint32_t s_skillPrice[] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                                     300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};

// Above this the requirement grows linearly.
constexpr uint32_t QUADRATIC_SKILLS = 21;

const AppearanceSlot& Slot(unsigned slot) {
    ASSERT(slot < arrsize(s_appearanceSlot));
    const AppearanceSlot& data = s_appearanceSlot[slot];
    // Slots are looked up by index, so the rows must stay in slot order.
    ASSERT(data.slot == slot);
    return data;
}

} // namespace

// Bits too wide for the field are dropped; the result holds this field alone, so fields can be
// combined with OR. Slot 3 with value 5 gives 0x500000.
uint32_t CharDataAppearanceEncode(unsigned slot, uint32_t value) {
    const AppearanceSlot& data = Slot(slot);
    return (value & ((1u << data.bits) - 1)) << data.shift;
}

uint32_t CharDataAppearanceDecode(unsigned slot, uint32_t word) {
    const AppearanceSlot& data = Slot(slot);
    return (word >> data.shift) & ((1u << data.bits) - 1);
}

int CharDataGetAttribStepCost(unsigned level) {
    ASSERT(level < arrsize(s_attribPoints));
    return level ? s_attribPoints[level - 1] : 0;
}

int CharDataGetAttribNextStepCost(unsigned level) {
    ASSERT(level < arrsize(s_attribPoints));
    return s_attribPoints[level];
}

uint32_t CharDataExperienceGetSkillRequirement(uint32_t skills) {
    if (skills <= QUADRATIC_SKILLS) return skills * (300 * skills + 1700);
    // Both formulas give 182600 at 22 skills, so the curve has no jump there.
    return 15000 * skills - 147400;
}

uint32_t CharDataExperienceGetSkillProgress(uint32_t experience, uint32_t* current, uint32_t* next) {
    uint32_t skills;
    if (experience >= CharDataExperienceGetSkillRequirement(QUADRATIC_SKILLS + 1)) {
        // Inverts the linear formula; 64 bits keep the sum from overflowing. 182600 gives 330000 /
        // 15000 = 22.
        skills = (uint32_t)(((uint64_t)experience + 147400) / 15000);
    } else {
        // The root of 300n^2 + 1700n = experience, then one step either way for rounding.
        skills = (uint32_t)((-1700.0 + std::sqrt(1700.0 * 1700.0 + 1200.0 * experience)) / 600.0);
        while (CharDataExperienceGetSkillRequirement(skills + 1) <= experience)
            ++skills;
        // The root may round up past an exact requirement; testing skills first keeps the unsigned
        // count from wrapping below 0.
        while (skills && CharDataExperienceGetSkillRequirement(skills) > experience)
            --skills;
    }
    ASSERT(experience >= CharDataExperienceGetSkillRequirement(skills));
    if (current) *current = CharDataExperienceGetSkillRequirement(skills);
    if (next) *next = CharDataExperienceGetSkillRequirement(skills + 1);
    return skills;
}

uint32_t CharSkillPrice(unsigned index) {
    return s_skillPrice[index < arrsize(s_skillPrice) ? index : arrsize(s_skillPrice) - 1];
}
