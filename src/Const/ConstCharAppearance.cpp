/*
 * Converts between the single appearance number a character stores and the pair of chapter set and
 * entry within it. GetNumbering gathers the table row and set sizes for a profession and sex, and
 * Split and Join then walk the three sets in order over that data. The public functions only
 * choose the appearance kind and pass their arguments on. The numbering is rebuilt on each call,
 * so there is no state to keep in step.
 */
#include "Const/ConstLocal.h"

namespace {

// The combined numbers of one appearance kind for one profession and sex: the entries of the three sets one
// after the other, each entry's number in numbers.
struct Numbering {
    // Points at the join record's data instead of holding a copy. The index is a position counted
    // across all sets: with sizes 3 and 2, entry 1 of set 1 is at position 4.
    const uint8_t* numbers;
    unsigned sizes[CHAR_APPEARANCE_SETS];
    // Computed as the highest number plus one, which equals the distinct count as long as the
    // table leaves no gaps.
    unsigned choices;  // the distinct numbers
    bool onlySetTakes; // every number below CONST_APPEARANCE_NUMBERS is an entry of the one set that has any
};

// Profession 0 must be refused because the tables have no row for it, and the profession - 1 used
// as index would wrap around.
void CheckProfession(unsigned profession) {
    ASSERT(profession);
    ASSERT(profession < CHAR_PROFESSIONS);
}

// Checks neither sex nor profession; callers do that first. Kinds without choices give 0.
unsigned Range(unsigned appearance, unsigned set, unsigned profession, unsigned sex) {
    unsigned kind;
    switch (appearance) {
    case CHAR_APPEARANCE_FACE: kind = 0; break;
    case CHAR_APPEARANCE_HAIR_COLOR: kind = 1; break;
    case CHAR_APPEARANCE_HAIRSTYLE: kind = 2; break;
    case CHAR_APPEARANCE_SKIN_COLOR: kind = 3; break;
    default: return 0;
    }
    // The table has rows for four kinds only, three sets each, which is why the skin colour id 7
    // was mapped to 3. Skin colour in set 1 reads row 3 * 3 + 1 = 10.
    const ConstAppearanceRange& range =
        ConstRecord(s_appearanceRange, s_appearanceRangeCount, kind * CHAR_APPEARANCE_SETS + set);
    return range.counts[sex][profession - 1];
}

// Hair and skin colours are alike for both sexes; hairstyles have a numbering per sex.
Numbering GetNumbering(unsigned appearance, unsigned profession, unsigned sex) {
    CheckProfession(profession);
    ASSERT(sex <= 1);
    const ConstAppearanceJoin* join = nullptr;
    switch (appearance) {
    case CHAR_APPEARANCE_HAIR_COLOR:
        join = &ConstRecord(s_hairColorJoin, s_hairColorJoinCount, profession - 1);
        // Cleared before the sizes are read below, so that a colour's set sizes come from the same
        // sex whatever the caller passed.
        sex = 0;
        break;
    case CHAR_APPEARANCE_SKIN_COLOR:
        join = &ConstRecord(s_skinColorJoin, s_skinColorJoinCount, profession - 1);
        sex = 0;
        break;
    case CHAR_APPEARANCE_HAIRSTYLE:
        // Ten professions for sex 0 come first, then ten for sex 1: sex 1 with profession 3 reads
        // row 10 + 3 - 1 = 12.
        join = &ConstRecord(s_hairstyleJoin, s_hairstyleJoinCount, sex * (CHAR_PROFESSIONS - 1) + profession - 1);
        break;
    default: ASSERT_SWITCH(appearance);
    }
    Numbering numbering = {join->numbers, {}, 0, appearance != CHAR_APPEARANCE_HAIRSTYLE};
    unsigned entries = 0;
    unsigned setsWithChoices = 0;
    for (unsigned set = 0; set < CHAR_APPEARANCE_SETS; ++set) {
        numbering.sizes[set] = Range(appearance, set, profession, sex);
        entries += numbering.sizes[set];
        setsWithChoices += numbering.sizes[set] != 0;
    }
    // Must precede the loop, which reads one number for each entry.
    ASSERT(entries <= CONST_APPEARANCE_ENTRIES);
    // Sizes 3 and 2 with numbers 0, 1, 2, 1, 3 have five entries but give 4 choices, since number
    // 1 occurs twice.
    for (unsigned position = 0; position < entries; ++position)
        if (numbering.numbers[position] + 1u > numbering.choices) numbering.choices = numbering.numbers[position] + 1;
    // Starts out true for colours only, so hairstyles go through the search in Split even when a
    // single set has entries.
    numbering.onlySetTakes = numbering.onlySetTakes && setsWithChoices == 1;
    return numbering;
}

void Split(const Numbering& numbering, unsigned number, unsigned* entry, unsigned* set) {
    if (number >= CONST_APPEARANCE_NUMBERS) number = 0;
    // The number is the entry itself here, without a look at numbers or choices, so *set is
    // written even for a number past the last choice.
    if (numbering.onlySetTakes) {
        for (unsigned only = 0; only < CHAR_APPEARANCE_SETS; ++only)
            if (numbering.sizes[only]) *set = only;
        *entry = number;
        return;
    }
    *entry = number;
    // Returns before *set is written, so callers should initialise it.
    if (number >= numbering.choices) return;
    // The first entry with the number owns it; later ones equal to it share it.
    unsigned position = 0;
    // The position runs on across sets while index restarts in each. With sizes 3 and 2 and
    // numbers 0, 1, 2, 1, 3, number 3 gives set 1, entry 1, while number 1 stops early at set 0,
    // entry 1.
    for (unsigned owner = 0; owner < CHAR_APPEARANCE_SETS; ++owner) {
        for (unsigned index = 0; index < numbering.sizes[owner]; ++index, ++position) {
            if (numbering.numbers[position] != number) continue;
            *entry = index;
            *set = owner;
            return;
        }
    }
}

// An entry past its set is numbered as if the set went on without repeats.
unsigned Join(const Numbering& numbering, unsigned entry, unsigned set) {
    ASSERT_TEXT(set < CHAR_APPEARANCE_SETS, "chapter < 3");
    unsigned position = 0;
    unsigned before = 0;
    // Afterwards position is the first entry of the requested set, and before is one past the
    // highest number of the earlier sets.
    for (unsigned earlier = 0; earlier < set; ++earlier) {
        for (unsigned index = 0; index < numbering.sizes[earlier]; ++index, ++position)
            if (numbering.numbers[position] + 1u > before) before = numbering.numbers[position] + 1;
    }
    // With sizes 3 and 2 and numbers 0, 1, 2, 1, 3, entry 0 of set 1 joins to 1, which Split gives
    // back as set 0, entry 1. Entry 2 is past set 1 and becomes 3 + 2 = 5.
    return entry < numbering.sizes[set] ? numbering.numbers[position + entry] : before + entry;
}

} // namespace

unsigned ConstCharGetAppearanceRange(unsigned appearance, unsigned chapter, unsigned profession, unsigned sex) {
    ASSERT(appearance < CHAR_APPEARANCES);
    ASSERT_TEXT(chapter < CHAR_APPEARANCE_SETS, "chapter < 3");
    CheckProfession(profession);
    ASSERT(sex <= 1);
    // Counts the set's entries including repeats of earlier sets, so the sum over the sets can
    // exceed the count of distinct choices.
    return Range(appearance, chapter, profession, sex);
}

unsigned ConstCharGetHairColorCount(unsigned profession) {
    return GetNumbering(CHAR_APPEARANCE_HAIR_COLOR, profession, 0).choices;
}

unsigned ConstCharGetSkinColorCount(unsigned profession) {
    return GetNumbering(CHAR_APPEARANCE_SKIN_COLOR, profession, 0).choices;
}

unsigned ConstCharGetHairstyleCount(unsigned profession, unsigned sex) {
    return GetNumbering(CHAR_APPEARANCE_HAIRSTYLE, profession, sex).choices;
}

void ConstCharSplitHairColor(unsigned number, unsigned profession, unsigned* entry, unsigned* set) {
    Split(GetNumbering(CHAR_APPEARANCE_HAIR_COLOR, profession, 0), number, entry, set);
}

void ConstCharSplitSkinColor(unsigned number, unsigned profession, unsigned* entry, unsigned* set) {
    Split(GetNumbering(CHAR_APPEARANCE_SKIN_COLOR, profession, 0), number, entry, set);
}

// Here sex comes last, after the outputs, whereas ConstCharJoinHairstyle takes only unsigned
// values, so arguments in the wrong order would compile unnoticed.
void ConstCharSplitHairstyle(unsigned number, unsigned profession, unsigned* entry, unsigned* set, unsigned sex) {
    Split(GetNumbering(CHAR_APPEARANCE_HAIRSTYLE, profession, sex), number, entry, set);
}

unsigned ConstCharJoinHairColor(unsigned entry, unsigned set, unsigned profession) {
    return Join(GetNumbering(CHAR_APPEARANCE_HAIR_COLOR, profession, 0), entry, set);
}

unsigned ConstCharJoinSkinColor(unsigned entry, unsigned set, unsigned profession) {
    return Join(GetNumbering(CHAR_APPEARANCE_SKIN_COLOR, profession, 0), entry, set);
}

unsigned ConstCharJoinHairstyle(unsigned entry, unsigned set, unsigned profession, unsigned sex) {
    return Join(GetNumbering(CHAR_APPEARANCE_HAIRSTYLE, profession, sex), entry, set);
}
