/*
 * Checks the lookup tables and small formulas behind character data: appearance values packed into
 * one 32-bit word, attribute costs, the experience needed for skill points, and skill prices.
 * Conversions that have an inverse are run both ways, so the two directions must agree.
 */
#include <gtest/gtest.h>

#include "Char/CharData.h"

TEST(CharData, AppearanceSlotsPackIntoOneWord) {
    // 40 & 31 is 8, and 8 << 15 is 0x40000.
    EXPECT_EQ(CharDataAppearanceEncode(0, 40), 0x40000u); // 40 masked to 5 bits, at bit 15
    // The largest value of each slot. Their widths of 5, 5, 6, 4, 2, 4, 1 and 5 bits add up to 32,
    // so filling the whole word leaves no room for an overlap.
    const uint32_t full[CHAR_APPEARANCES] = {31, 31, 63, 15, 3, 15, 1, 31};
    uint32_t word = 0;
    for (unsigned slot = 0; slot < CHAR_APPEARANCES; ++slot) {
        EXPECT_EQ(CharDataAppearanceDecode(slot, 0xFFFFFFFF), full[slot]) << slot;
        word |= CharDataAppearanceEncode(slot, full[slot]);
    }
    EXPECT_EQ(word, 0xFFFFFFFFu); // the slots cover the word without overlap
    EXPECT_DEATH(CharDataAppearanceDecode(8, 0), "slot < arrsize\\(s_appearanceSlot\\)");
}

TEST(CharData, AttributeLevelsCostRisingPoints) {
    EXPECT_EQ(CharDataGetAttribStepCost(0), 0);
    EXPECT_EQ(CharDataGetAttribNextStepCost(0), 1);
    EXPECT_EQ(CharDataGetAttribStepCost(12), 20);
    // 12 is the highest level, and -1 stands for the missing next step.
    EXPECT_EQ(CharDataGetAttribNextStepCost(12), -1);
    int total = 0;
    for (unsigned level = 1; level <= 12; ++level)
        total += CharDataGetAttribStepCost(level);
    EXPECT_EQ(total, 97);
    EXPECT_DEATH(CharDataGetAttribStepCost(13), "level < arrsize\\(s_attribPoints\\)");
}

TEST(CharData, SkillPointsFollowExperience) {
    EXPECT_EQ(CharDataExperienceGetSkillRequirement(1), 2000u);
    EXPECT_EQ(CharDataExperienceGetSkillRequirement(21), 168000u);
    EXPECT_EQ(CharDataExperienceGetSkillRequirement(22), 182600u);
    // current and next are the experience bounds around the skill count: 182599 still lies in the
    // step from 168000 to 182600.
    struct Case {
        uint32_t experience, skills, current, next;
    } cases[] = {
        {0, 0, 0, 2000},
        {1999, 0, 0, 2000},
        {2000, 1, 2000, 4600},
        {182599, 21, 168000, 182600},
        {182600, 22, 182600, 197600},
    };
    for (const Case& c : cases) {
        uint32_t current = 0, next = 0;
        uint32_t skills = CharDataExperienceGetSkillProgress(c.experience, &current, &next);
        EXPECT_EQ(skills, c.skills) << c.experience;
        EXPECT_EQ(current, c.current) << c.experience;
        EXPECT_EQ(next, c.next) << c.experience;
    }
    for (uint32_t n = 0; n < 40; ++n) { // every requirement and the experience just below it
        uint32_t at = CharDataExperienceGetSkillRequirement(n);
        EXPECT_EQ(CharDataExperienceGetSkillProgress(at, nullptr, nullptr), n);
        // Zero skills have no count below them, and n - 1 would wrap around.
        if (n) {
            EXPECT_EQ(CharDataExperienceGetSkillProgress(at - 1, nullptr, nullptr), n - 1);
        }
    }
}

// Indexes past the price table keep its last price of 1000 instead of asserting as the attribute
// costs do.
TEST(CharData, SkillPricesStopAtTheLastEntry) {
    EXPECT_EQ(CharSkillPrice(0), 50u);
    EXPECT_EQ(CharSkillPrice(20), 1000u);
    EXPECT_EQ(CharSkillPrice(25), 1000u);
}
