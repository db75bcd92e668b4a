// Over the program's character tables and the synthetic heroes of ConstFixtureData.txt.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Rtl/Time.h"
#include "Const/ConstChar.h"
#include "Support/FakeClock.h"

namespace {

// Collects a profession's attributes in enumeration order. The cursor has to start at 0 and is
// handed back unchanged between calls; CHAR_ATTRIBS is the end marker, not an attribute.
std::vector<unsigned> Attributes(unsigned profession) {
    std::vector<unsigned> attributes;
    unsigned position = 0;
    for (unsigned attribute; (attribute = ConstAttribEnumByProfession(profession, &position)) != CHAR_ATTRIBS;)
        attributes.push_back(attribute);
    return attributes;
}

TEST(ConstChar, AttributesByProfession) {
    EXPECT_EQ(Attributes(1), (std::vector<unsigned>{20, 21, 17, 19, 18}));
    EXPECT_EQ(Attributes(10), (std::vector<unsigned>{44, 41, 43, 42}));
    EXPECT_EQ(Attributes(CHAR_PROFESSIONS), (std::vector<unsigned>{27, 26, 28, 45, 46, 47, 48, 49, 50}));
    EXPECT_TRUE(Attributes(0).empty());
    // Every attribute once, under its own profession; one primary attribute per profession.
    std::vector<unsigned> seen(CHAR_ATTRIBS);
    for (unsigned profession = 1; profession <= CHAR_PROFESSIONS; ++profession) {
        unsigned primaries = 0;
        for (unsigned attribute : Attributes(profession)) {
            ++seen[attribute];
            EXPECT_EQ(ConstAttribGetProfession(attribute), profession) << attribute;
            primaries += ConstAttribIsPrimary(attribute);
        }
        // The last profession is enumerated like the others, with nine attributes, but none of
        // them is primary.
        EXPECT_EQ(primaries, profession < CHAR_PROFESSIONS ? 1u : 0u) << profession;
    }
    // Comparing with a vector of ones catches both faults: an attribute listed nowhere leaves a 0,
    // one listed twice a 2.
    EXPECT_EQ(seen, std::vector<unsigned>(CHAR_ATTRIBS, 1));

    EXPECT_EQ(ConstAttribGetName(7), 2088u);
    EXPECT_EQ(ConstAttribGetDescription(7), 2089u);
    EXPECT_EQ(ConstAttribGetDescription(39), 36914u);
    EXPECT_EQ(ConstAttribGetName(50), 100265u);
    EXPECT_TRUE(ConstAttribIsPrimary(35));
}

TEST(ConstChar, TitlesHeroesAndTexts) {
    // The rows must stand in title order, since the getter is given an index and the row's own
    // title field has to equal it.
    for (unsigned title = 0; title < CHAR_TITLES; ++title)
        EXPECT_EQ(ConstTitleGetClientData(title)->title, title);
    EXPECT_EQ(ConstTitleGetClientData(34)->name, 57731u);
    EXPECT_EQ(ConstTitleGetClientData(47)->name, 88535u);

    const HeroClientData* hero = ConstHeroGetClientData(1);
    EXPECT_EQ(hero->value, 3000u);
    EXPECT_EQ(hero->fileId, 157942u);
    EXPECT_EQ(hero->text2, 56411u);
    EXPECT_EQ(ConstHeroGetClientData(0)->name, 100298u);
    // These are the two ends of the accepted range, 0 to 7; the death test shows that 8 is fatal.
    EXPECT_EQ(ConstCharGetHeroId(0), 28u);
    EXPECT_EQ(ConstCharGetHeroId(7), 35u);

    struct Case {
        const char* what;
        TextStringId (*get)(unsigned);
        unsigned index;
        TextStringId text;
    };
    // The getters share one signature, so a row can hold a function pointer. Rows written as a
    // count minus one pin the last entry of a table and have to be updated when that table grows.
    const Case cases[] = {
        {"profession name", ConstCharGetProfessionName, 10, 31549},
        {"profession abbreviation", ConstCharGetProfessionAbbrev, 8, 2057},
        {"profession text 3", ConstCharGetProfessionText3, 10, 34524},
        {"condition", ConstCharGetConditionName, CHAR_CONDITIONS - 1, 24984},
        {"damage", ConstCharGetDamageName, 11, 2005},
        {"damage text 2", ConstCharGetDamageText2, CHAR_DAMAGE_TYPES - 1, 2022},
        {"faction", ConstCharGetFactionName, CHAR_FACTIONS - 1, 95122},
        {"kind", ConstCharGetKindName, 0, 2039},
        {"kind slaying", ConstCharGetKindSlaying, CHAR_KINDS - 1, 2403},
        {"medal", ConstCharGetMissionMedalName, 2, 33635},
        {"medal", ConstCharGetMissionMedalName, 3, 33634},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.get(c.index), c.text) << c.what << " " << c.index;
    EXPECT_EQ(ConstCharGetProfessionChapter(6), 0u);
    EXPECT_EQ(ConstCharGetProfessionChapter(8), 2u);
    EXPECT_EQ(ConstCharGetProfessionChapter(9), 3u);
}

// The arguments are kind, set, profession and sex, and the result is the number of entries on
// offer. 0 is a normal answer, as for profession 7, which has no hair colours in set 0.
TEST(ConstChar, AppearanceRanges) {
    EXPECT_EQ(ConstCharGetAppearanceRange(CHAR_APPEARANCE_FACE, 0, 1, 1), 16u);
    EXPECT_EQ(ConstCharGetAppearanceRange(CHAR_APPEARANCE_HAIRSTYLE, 2, 9, 1), 13u);
    EXPECT_EQ(ConstCharGetAppearanceRange(CHAR_APPEARANCE_SKIN_COLOR, 2, 10, 0), 8u);
    EXPECT_EQ(ConstCharGetAppearanceRange(CHAR_APPEARANCE_HAIR_COLOR, 0, 7, 0), 0u);
    EXPECT_EQ(ConstCharGetAppearanceRange(5, 1, 1, 0), 0u); // kinds 3 to 6 offer none
}

// Holds both outputs of a split so that one EXPECT_EQ can compare them through the defaulted
// operator.
struct Split {
    unsigned entry;
    unsigned set;
    bool operator==(const Split&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Split;
// without it a failure would print the raw bytes.
void PrintTo(const Split& split, std::ostream* out) {
    *out << "set " << split.set << " entry " << split.entry;
}

// Splits with the set output holding `set` before the call.
Split SplitHairColor(unsigned number, unsigned profession, unsigned set = 9) {
    // The entry starts at 99 so that an output left unwritten shows up. The set starts at the
    // caller's value because some numbers leave it untouched.
    Split split = {99, set};
    ConstCharSplitHairColor(number, profession, &split.entry, &split.set);
    return split;
}

// Numbers run through set 0 first, then through the entries later sets add. For profession 2, 0 to
// 6 are set 0 and 7 to 10 belong to set 1, whose entry 2 reuses number 4 instead of taking a new
// one; 11 opens set 2.
TEST(ConstChar, HairColourNumbers) {
    EXPECT_EQ(SplitHairColor(3, 2), (Split{3, 0}));
    EXPECT_EQ(SplitHairColor(7, 2), (Split{0, 1}));
    EXPECT_EQ(SplitHairColor(10, 2), (Split{7, 1}));
    EXPECT_EQ(SplitHairColor(11, 2), (Split{0, 2}));
    // Unlike 27 below, 32 writes both outputs: the set goes from 9 to 0 and the entry is 0.
    EXPECT_EQ(SplitHairColor(32, 2), (Split{0, 0}));
    EXPECT_EQ(SplitHairColor(27, 2), (Split{27, 9})); // beyond the choices: the set is left as it was
    EXPECT_EQ(ConstCharJoinHairColor(2, 1, 2), 4u);   // equals set 0's entry 4
    EXPECT_EQ(ConstCharJoinHairColor(6, 1, 2), 9u);
    EXPECT_EQ(ConstCharJoinHairColor(0, 2, 2), 11u);
    EXPECT_EQ(ConstCharJoinHairColor(2, 1, 1), 0u); // profession 1's set 1 has no numbers of its own
    EXPECT_EQ(ConstCharJoinHairColor(8, 1, 4), 11u);
    EXPECT_EQ(SplitHairColor(11, 4), (Split{8, 1}));
    // Professions 7 to 10 take every number below 32 as an entry of their only set.
    EXPECT_EQ(SplitHairColor(3, 7), (Split{3, 1}));
    EXPECT_EQ(SplitHairColor(20, 8), (Split{20, 1}));
    // The 0 loaded before the call becomes 2, so here the set is written and not merely kept.
    EXPECT_EQ(SplitHairColor(20, 9, 0), (Split{20, 2}));
}

TEST(ConstChar, SkinColourAndHairstyleNumbers) {
    unsigned entry = 0, set = 0;
    EXPECT_EQ(ConstCharJoinSkinColor(5, 1, 1), 0u);
    EXPECT_EQ(ConstCharJoinSkinColor(6, 1, 1), 13u);
    // One choice can appear in several sets. Set 2's entry 7 gets number 6, which splits below
    // into set 1's entry 0: the earlier set owns the number.
    EXPECT_EQ(ConstCharJoinSkinColor(7, 2, 5), 6u);
    EXPECT_EQ(ConstCharJoinSkinColor(6, 2, 5), 17u);
    ConstCharSplitSkinColor(6, 5, &entry, &set);
    EXPECT_EQ((Split{entry, set}), (Split{0, 1}));
    // 25 is past profession 10's 8 skin colours, yet it passes through as the entry, and the set
    // left at 1 by the previous split becomes 2.
    ConstCharSplitSkinColor(25, 10, &entry, &set);
    EXPECT_EQ((Split{entry, set}), (Split{25, 2}));

    EXPECT_EQ(ConstCharJoinHairstyle(1, 2, 1, 0), 0u);
    EXPECT_EQ(ConstCharJoinHairstyle(2, 2, 1, 0), 19u);
    // Set 1's entry 6 and set 2's entry 3 are the same hairstyle, so both join to 4. Hairstyles
    // also take the sex, because the number of choices differs between the sexes.
    EXPECT_EQ(ConstCharJoinHairstyle(6, 1, 3, 1), 4u);
    EXPECT_EQ(ConstCharJoinHairstyle(3, 2, 3, 1), 4u);
    EXPECT_EQ(ConstCharJoinHairstyle(7, 1, 3, 1), 16u);
    ConstCharSplitHairstyle(19, 3, &entry, &set, 0);
    EXPECT_EQ((Split{entry, set}), (Split{1, 2}));
    // Hairstyles keep the set beyond the choices, also for professions with one set.
    set = 0;
    ConstCharSplitHairstyle(20, 7, &entry, &set, 0);
    // 20 is past profession 7's 8 hairstyles for sex 0. The entry passes through but the set stays
    // 0, where the skin colour split above wrote it.
    EXPECT_EQ((Split{entry, set}), (Split{20, 0}));
}

// Every number splits into an entry that joins back to it, and every entry joins to a number that splits into an
// entry of that number; the numbers of choices are those of the character creation screens.
TEST(ConstChar, NumbersSplitAndJoinBack) {
    // Columns are indexed by profession - 1, and hairstyles by sex first. The loop runs up to
    // CHAR_PROFESSIONS - 1, so a further profession needs a further column in each table.
    const unsigned hairColors[] = {24, 27, 24, 28, 30, 30, 7, 7, 16, 16};
    const unsigned skinColors[] = {22, 21, 20, 20, 18, 22, 6, 7, 8, 8};
    const unsigned hairstyles[2][10] = {{26, 27, 28, 27, 25, 27, 8, 9, 11, 12},
                                        {29, 29, 26, 32, 29, 28, 10, 10, 13, 11}};
    // The colour kinds run for one sex only, because their split and join calls take no sex;
    // hairstyles run for both.
    struct Kind {
        unsigned appearance;
        unsigned sexes;
    };
    for (Kind kind :
         {Kind{CHAR_APPEARANCE_HAIR_COLOR, 1}, {CHAR_APPEARANCE_SKIN_COLOR, 1}, {CHAR_APPEARANCE_HAIRSTYLE, 2}}) {
        for (unsigned profession = 1; profession < CHAR_PROFESSIONS; ++profession) {
            for (unsigned sex = 0; sex < kind.sexes; ++sex) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << kind.appearance << " profession " << profession << " sex " << sex);
                // Gives the three kinds one call shape, so the checks below are written once. The
                // sex is dropped for the colours.
                auto join = [&](unsigned entry, unsigned set) {
                    if (kind.appearance == CHAR_APPEARANCE_HAIR_COLOR)
                        return ConstCharJoinHairColor(entry, set, profession);
                    if (kind.appearance == CHAR_APPEARANCE_SKIN_COLOR)
                        return ConstCharJoinSkinColor(entry, set, profession);
                    return ConstCharJoinHairstyle(entry, set, profession, sex);
                };
                auto split = [&](unsigned number) {
                    // With 99 in both fields, an output the split fails to write cannot pass for a
                    // valid entry or set 0.
                    Split result = {99, 99};
                    if (kind.appearance == CHAR_APPEARANCE_HAIR_COLOR)
                        ConstCharSplitHairColor(number, profession, &result.entry, &result.set);
                    else if (kind.appearance == CHAR_APPEARANCE_SKIN_COLOR)
                        ConstCharSplitSkinColor(number, profession, &result.entry, &result.set);
                    else
                        ConstCharSplitHairstyle(number, profession, &result.entry, &result.set, sex);
                    return result;
                };
                unsigned choices = kind.appearance == CHAR_APPEARANCE_HAIR_COLOR   ? hairColors[profession - 1]
                                   : kind.appearance == CHAR_APPEARANCE_SKIN_COLOR ? skinColors[profession - 1]
                                                                                   : hairstyles[sex][profession - 1];
                unsigned count = kind.appearance == CHAR_APPEARANCE_HAIR_COLOR ? ConstCharGetHairColorCount(profession)
                                 : kind.appearance == CHAR_APPEARANCE_SKIN_COLOR
                                     ? ConstCharGetSkinColorCount(profession)
                                     : ConstCharGetHairstyleCount(profession, sex);
                // The program's count is held against the table first, since the table's value
                // bounds both round trips below.
                EXPECT_EQ(count, choices);
                for (unsigned number = 0; number < choices; ++number) {
                    Split parts = split(number);
                    // Splitting and joining must give back the same number, so no two numbers
                    // below the count may share an entry.
                    EXPECT_EQ(join(parts.entry, parts.set), number) << number;
                }
                // The reverse direction compares numbers, not entries, because a shared entry
                // comes back as its owner. Profession 5's skin entry 7 of set 2 joins to 6, splits
                // to entry 0 of set 1, and joins to 6 again. Sets with a range of 0 are passed
                // over.
                for (unsigned set = 0; set < CHAR_APPEARANCE_SETS; ++set) {
                    for (unsigned entry = 0; entry < ConstCharGetAppearanceRange(kind.appearance, set, profession, sex);
                         ++entry) {
                        unsigned number = join(entry, set);
                        // A number at or past the count has no owner to split into, so the test
                        // stops here instead of going on to the split.
                        ASSERT_LT(number, choices) << "set " << set << " entry " << entry;
                        Split owner = split(number);
                        EXPECT_EQ(join(owner.entry, owner.set), number);
                    }
                }
            }
        }
    }
}

TEST(ConstChar, WeeklyRotations) {
    struct Case {
        unsigned minutes;
        unsigned rotation1, rotation2;
    };
    // A week is 10080 minutes. The change falls at 222660 = 22 * 10080 + 900, so weeks do not
    // start at multiples of 10080: 10079 minutes later the values still hold, and one minute more
    // moves both. Rotation 1 gives 130 in weeks 1 and 10 while rotation 2 goes from 9 to 6, so the
    // two are not tied to each other.
    const Case cases[] = {
        {222660, 12, 28},
        {222660 + 10079, 12, 28},
        {222660 + 10080, 130, 9},
        {222660 + 10 * 10080, 130, 6},
        {222660 + 17 * 10080 + 5, 128, 30},
    };
    for (const Case& c : cases) {
        // File times count units of 100 ns, 600000000 to the minute. The cast comes before the
        // multiplication because the product does not fit in 32 bits.
        FakeClock clock(1000, TIME_EPOCH_FILETIME + (uint64_t)c.minutes * 600000000);
        // Confirms that the fake time arrived as the intended minute, so a rotation mismatch below
        // is not a clock error.
        ASSERT_EQ(TimeGetMinutes(), c.minutes);
        EXPECT_EQ(ConstCharGetRotation1(), c.rotation1) << c.minutes;
        EXPECT_EQ(ConstCharGetRotation2(), c.rotation2) << c.minutes;
    }
}

TEST(ConstChar, CountriesStatesAndCodes) {
    // Copies the text so that contents are compared and not pointers. Null is mapped to a marker
    // because a string must not be built from a null pointer.
    auto code = [](const char16_t* text) { return text ? std::u16string(text) : u"(null)"; };
    EXPECT_EQ(code(ConstCountryGetCode(0)), u"AF");
    EXPECT_EQ(ConstCountryGetName(0), 203u);
    EXPECT_EQ(code(ConstCountryGetCode(129)), u"AN");
    EXPECT_EQ(code(ConstCountryGetCode(195)), u"ZW");
    EXPECT_EQ(ConstCountryGetName(195), 398u);
    // An index past the last country is not fatal, unlike one past the attribute table: the code
    // is null and the name 0. States behave the same way for the code.
    EXPECT_EQ(ConstCountryGetCode(196), nullptr);
    EXPECT_EQ(ConstCountryGetName(196), 0u);
    EXPECT_EQ(code(ConstStateGetCode(60)), u"Ot");
    EXPECT_EQ(ConstStateGetName(60), 40460u);
    EXPECT_EQ(ConstStateGetCode(61), nullptr);

    // The codes differ only in the last byte. 0x63 and 0x6E are accepted but 0x64 between them is
    // not, so the check is neither a range nor a match on the first three bytes.
    EXPECT_TRUE(ConstCharIsNoneCode(0x6E6F6E63));
    EXPECT_TRUE(ConstCharIsNoneCode(0x6E6F6E6E));
    EXPECT_FALSE(ConstCharIsNoneCode(0x6E6F6E64));
    EXPECT_FALSE(ConstCharIsNoneCode(0));
}

// GoogleTest runs suites whose names end in DeathTest before the others. The expected text is a
// regular expression, hence the escaped parentheses.
TEST(ConstCharDeathTest, IndexesPastTheTablesAreFatal) {
    unsigned entry = 0, set = 0;
    EXPECT_DEATH(ConstAttribGetName(CHAR_ATTRIBS), "index < arrsize\\(s_attrib\\)");
    EXPECT_DEATH(ConstCharGetHeroId(8), "id < 8");
    EXPECT_DEATH(ConstCharGetMissionMedalName(CHAR_MISSION_MEDAL_NONE), "missionMedal != CHAR_MISSION_MEDAL_NONE");
    // Profession 0 is fatal here, while enumerating its attributes just yields an empty list.
    EXPECT_DEATH(ConstCharSplitHairColor(0, 0, &entry, &set), "profession");
    EXPECT_DEATH(ConstCharJoinHairstyle(0, 3, 1, 0), "chapter < 3");
}

} // namespace
