// Over the synthetic skills of ConstFixtureData.txt.
#include <gtest/gtest.h>

#include "Const/ConstSkill.h"

namespace {

// Checks the scaling of skill values by rank, the skill records, the conflicts on a skill bar and
// the types that keep tracking. The first and third tests run a table of cases in a loop, with a
// trace that tells which case failed. The records and bars use skills from the fixture, and an id
// without a record answers a shared none record. Ids from SKILLS on are fatal, both as an argument
// and inside a bar.
TEST(ConstSkill, ScaleValue) {
    struct Case {
        int rank, low, high, value;
    };
    // All results fit low + round((high - low) * rank / 15), with negatives raised to 0. For rank
    // 1 from 20 to 10 the step is -10 / 15 = -0.67, which rounds to -1 and gives 19; cutting it
    // off toward zero would give 20. Rank 20 from 0 to 15 gives 20, past high.
    const Case cases[] = {
        {4, 0, 100, 27},                     // 26.67 rounds up
        {1, 20, 10, 19},                     // -0.67 rounds away from zero
        {7, 10, 20, 15},                     // 4.67
        {0, 82, 172, 82},                    // rank 0 gives low
        {15, 82, 172, 172}, {20, 0, 15, 20}, // extrapolated
        {0, -5, 10, 0},                      // a negative result becomes 0
        {15, 4, -20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rank << " " << c.low << " " << c.high);
        EXPECT_EQ(ConstSkillScaleValue(c.rank, c.low, c.high), c.value);
    }
}

TEST(ConstSkill, RecordsAndTheNoneRecord) {
    const SkillData* skill = ConstSkillGetData(1);
    EXPECT_EQ(skill->skillId, 1u);
    EXPECT_EQ(skill->type, 7u);
    EXPECT_EQ(skill->flags, 0x80u);
    EXPECT_EQ(skill->attribute, 21);
    // SKILLS, one past the last id, means there is no counterpart. Passing it on to
    // ConstSkillGetData would be fatal.
    EXPECT_EQ(skill->counterpart, SKILLS);
    EXPECT_FLOAT_EQ(skill->activation, 2.0f);
    EXPECT_FLOAT_EQ(skill->aftercast, 0.75f);
    EXPECT_EQ(skill->value1High, 172u);
    EXPECT_EQ(skill->effect[0], 807u);
    EXPECT_EQ(skill->effect[5], 2077u);
    EXPECT_EQ(skill->desc, 30005u);

    skill = ConstSkillGetData(5);
    EXPECT_EQ(skill->targetKind, 5);
    // The record holds a code, not the cost itself; ConstSkillGetEnergy translates it.
    EXPECT_EQ(ConstSkillGetEnergy(skill->energyCode), 15);
    EXPECT_FLOAT_EQ(skill->activation, 0.25f);
    EXPECT_EQ(skill->effect[1], 11u);

    EXPECT_EQ(ConstSkillGetEnergy(0), 0);
    // The last code answers -1, so the result has to stay signed.
    EXPECT_EQ(ConstSkillGetEnergy(CONST_SKILL_ENERGY_CODES - 1), -1);

    // Ids the data give no record for answer the program's none record.
    skill = ConstSkillGetData(SKILLS - 1);
    // The none record gives SKILLS as its id, not the id asked for, so comparing the two tells a
    // caller that there is no data.
    EXPECT_EQ(skill->skillId, SKILLS);
    // 51 is one past the last attribute, as attributes run from 0 to 50. The same holds for effect
    // 2077 below, which skill 1 also carries in its unused last slot.
    EXPECT_EQ(skill->attribute, 51);
    EXPECT_EQ(skill->title, 48);
    EXPECT_EQ(skill->counterpart, SKILLS);
    EXPECT_EQ(skill->extraCost, 99);
    for (uint32_t effect : skill->effect)
        EXPECT_EQ(effect, 2077u);
    EXPECT_EQ(skill->name, 100298u);
}

TEST(ConstSkill, BarConflicts) {
    // Fixture skills: 2 and 5 elite; 3, 4, 6 and 23 bar-limited, 7 bar-limited and elite; 8 title 5, 9 title 6;
    // 10 may stand in several slots; 1 has no flag that conflicts.
    struct Case {
        const char* what;
        SkillId skill;
        unsigned hotkey;
        SkillId bar[CHAR_SKILL_HOTKEYS];
        uint32_t mask;
    };
    // Skill 5 in slot 3 gives 1 << 3 = 0x08. Three bar-limited skills may share a bar: with 3, 4
    // and 6 already there, 23 would be the fourth, so the lowest slot, 1, is marked as 0x02. For
    // the elite and bar-limited rules the slot being filled does not count, as its skill is about
    // to go; for title pairs and repeated skills it does.
    const Case cases[] = {
        {"another elite", 2, 5, {0, 0, 0, 5, 0, 0, 0, 0}, 0x08},
        {"the elite being replaced", 2, 3, {0, 0, 0, 5, 0, 0, 0, 0}, 0},
        {"an elite that is also bar-limited", 5, 0, {0, 0, 7, 0, 0, 0, 0, 0}, 0x04},
        {"three bar-limited: the lowest is marked", 23, 7, {0, 3, 0, 0, 4, 0, 6, 0}, 0x02},
        {"two bar-limited", 23, 7, {0, 3, 0, 0, 4, 0, 0, 0}, 0},
        {"one of three being replaced", 23, 4, {0, 3, 0, 0, 4, 0, 6, 0}, 0},
        {"title 5 beside title 6", 8, 0, {0, 0, 9, 0, 0, 0, 0, 0}, 0x04},
        {"title 6 beside title 5", 9, 0, {0, 0, 8, 0, 0, 0, 0, 0}, 0x04},
        {"a title pair counts in the slot being filled", 8, 2, {0, 0, 9, 0, 0, 0, 0, 0}, 0x04},
        {"the same skill elsewhere", 1, 0, {0, 0, 0, 0, 0, 0, 1, 0}, 0x40},
        {"the same skill in the slot being filled", 1, 0, {1, 0, 0, 0, 0, 0, 0, 0}, 0x01},
        {"a skill that may stand in several slots", 10, 0, {0, 0, 0, 0, 0, 0, 10, 0}, 0},
        {"an empty bar", 1, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        // Empty slots hold skill 0, so placing skill 0 itself marks them all; no data bars skill 0.
        {"skill 0 on an empty bar", 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConstSkillGetBarConflicts(c.skill, c.hotkey, c.bar), c.mask);
    }
}

TEST(ConstSkill, TypesThatKeepTracking) {
    // Going through all types below 30 also catches a type that tracks when it should not.
    for (unsigned type = 0; type < 30; ++type)
        EXPECT_EQ(ConstSkillTypeKeepsTracking(type), type == 3 || type == 15 || type == 16 || type == 20) << type;
}

TEST(ConstSkillDeathTest, NoRecordPastTheTable) {
    // The bad id sits in slot 5 behind valid zeros, so the check has to reach every entry of the
    // bar up to it, not just the skill being placed.
    const SkillId bar[CHAR_SKILL_HOTKEYS] = {0, 0, 0, 0, 0, SKILLS, 0, 0};
    EXPECT_DEATH(ConstSkillGetData(SKILLS), "index < arrsize\\(s_skill\\)");
    EXPECT_DEATH(ConstSkillGetBarConflicts(1, 0, bar), "hotkeySkills\\[hotkey\\] < arrsize\\(s_skill\\)");
}

} // namespace
