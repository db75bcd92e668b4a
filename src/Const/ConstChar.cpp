/*
 * Answers questions about characters from constant tables, mostly by asserting that an index is
 * below its compile-time limit and then reading one record through ConstRecord. The small helpers
 * at the top hold the shared checks, so getters that read different fields of one record go
 * through the same lookup. Two groups behave differently: the country and state lists accept an
 * index past their end, and the rotations pick their entry from the clock. Nothing is stored
 * between calls; the attribute enumeration keeps its place in a variable of the caller.
 */
#include "Base/Rtl/Time.h"
#include "Const/ConstLocal.h"

namespace {

// CHAR_ATTRIBS doubles as the "no attribute" id and fails this check, so callers have to filter it
// out before asking for a record.
const ConstAttrib& Attrib(unsigned attrib) {
    ASSERT_TEXT(attrib < CHAR_ATTRIBS, "index < arrsize(s_attrib)");
    return ConstRecord(s_attrib, s_attribCount, attrib);
}

// The table holds attribute ids sorted by the profession of their records. The binary search in
// ConstAttribEnumByProfession depends on that order.
unsigned ProfessionAt(unsigned index) {
    return Attrib(s_attribByProfession[index]).profession;
}

// The caller supplies the assertion text, because several getters share this record but each
// reports a table name of its own.
const ConstProfession& Profession(unsigned profession, const char* belowCount) {
    ASSERT_TEXT(profession < CHAR_PROFESSIONS, belowCount);
    return ConstRecord(s_charProfession, s_charProfessionCount, profession);
}

const ConstTextPair& Damage(unsigned damage) {
    ASSERT_TEXT(damage < CHAR_DAMAGE_TYPES, "damage < arrsize(s_charDamage)");
    return ConstRecord(s_charDamage, s_charDamageCount, damage);
}

// The minute clock's week; the rotations change every 10080 minutes from minute 222660.
unsigned Week() {
    // Minutes 222660 to 232739 give week 0, and minute 232740 starts week 1.
    return (TimeGetMinutes() - 222660) / 10080;
}

unsigned Rotation(const uint32_t* table, unsigned count) {
    // The table repeats once its entries are used up: with 5 entries, week 7 reads entry 2. The
    // count test keeps an empty table from dividing by zero.
    return count ? table[Week() % count] : 0;
}

// An index past the list is an ordinary answer here, not an assertion, so callers must be ready
// for null.
const char16_t* Code(const ConstCodeName* table, unsigned count, unsigned index) {
    return index < count ? table[index].code : nullptr;
}

TextStringId Name(const ConstCodeName* table, unsigned count, unsigned index) {
    return index < count ? table[index].name : 0;
}

} // namespace

unsigned ConstAttribGetProfession(unsigned attrib) {
    return Attrib(attrib).profession;
}

TextStringId ConstAttribGetName(unsigned attrib) {
    return Attrib(attrib).name;
}

TextStringId ConstAttribGetDescription(unsigned attrib) {
    return Attrib(attrib).desc;
}

bool ConstAttribIsPrimary(unsigned attrib) {
    return Attrib(attrib).primary;
}

// *position is the index of the next entry in s_attribByProfession once the first one was found.
unsigned ConstAttribEnumByProfession(unsigned profession, unsigned* position) {
    // Position 0 means "not started" and triggers the search. A found entry stores at least 1, so
    // later calls skip the search and simply step forward.
    unsigned index = *position;
    if (!index) {
        // Lower-bound search over the half-open range from index to high. For professions 1, 1, 2,
        // 2, 3 and a search for 2, high drops to 2, index rises to 2, and entry 2 is the first
        // match.
        unsigned high = s_attribByProfessionCount;
        while (index < high) {
            unsigned middle = (index + high) / 2;
            if (ProfessionAt(middle) < profession)
                index = middle + 1;
            else
                high = middle;
        }
    }
    // Covers both a profession without entries and the step past its last one. *position stays
    // unchanged, so asking again gives the same end value.
    if (index >= s_attribByProfessionCount || ProfessionAt(index) != profession) return CHAR_ATTRIBS;
    *position = index + 1;
    return s_attribByProfession[index];
}

const TitleClientData* ConstTitleGetClientData(unsigned title) {
    ASSERT_TEXT(title < CHAR_TITLES, "index < arrsize(s_titleClientData)");
    return &ConstRecord(s_titleClientData, s_titleClientDataCount, title);
}

const HeroClientData* ConstHeroGetClientData(unsigned hero) {
    ASSERT_TEXT(hero < CHAR_HEROES, "index < arrsize(s_heroClientData)");
    return &ConstRecord(s_heroClientData, s_heroClientDataCount, hero);
}

unsigned ConstCharGetHeroId(unsigned index) {
    // The selections map to the consecutive hero ids 28 to 35, which stay below CHAR_HEROES.
    ASSERT_TEXT(index < 8, "id < 8");
    return 28 + index;
}

TextStringId ConstCharGetProfessionName(unsigned profession) {
    return Profession(profession, "profession < arrsize(s_charProfession)").name;
}

TextStringId ConstCharGetProfessionAbbrev(unsigned profession) {
    return Profession(profession, "profession < arrsize(s_charProfessionAbbrev)").abbrev;
}

TextStringId ConstCharGetProfessionText3(unsigned profession) {
    return Profession(profession, "profession < arrsize(s_charProfession)").text3;
}

unsigned ConstCharGetProfessionChapter(unsigned profession) {
    return Profession(profession, "profession < arrsize(s_profChapter)").chapter;
}

TextStringId ConstCharGetConditionName(unsigned condition) {
    ASSERT_TEXT(condition < CHAR_CONDITIONS, "condition < arrsize(s_charCondition)");
    return ConstRecord(s_charCondition, s_charConditionCount, condition);
}

TextStringId ConstCharGetDamageName(unsigned damage) {
    return Damage(damage).name;
}

TextStringId ConstCharGetDamageText2(unsigned damage) {
    return Damage(damage).text2;
}

TextStringId ConstCharGetFactionName(unsigned faction) {
    ASSERT_TEXT(faction < CHAR_FACTIONS, "faction < arrsize(s_charFaction)");
    return ConstRecord(s_charFaction, s_charFactionCount, faction);
}

TextStringId ConstAccountGetFeatureName(unsigned feature) {
    ASSERT(feature < ACCOUNT_FEATURES);
    return ConstRecord(s_accountFeatureName, s_accountFeatureNameCount, feature);
}

TextStringId ConstCharGetKindName(unsigned kind) {
    ASSERT_TEXT(kind < CHAR_KINDS, "kind < arrsize(s_charKind)");
    return ConstRecord(s_charKind, s_charKindCount, kind).name;
}

TextStringId ConstCharGetKindSlaying(unsigned kind) {
    ASSERT_TEXT(kind < CHAR_KINDS, "kind < arrsize(s_charKindSlaying)");
    return ConstRecord(s_charKind, s_charKindCount, kind).text2;
}

TextStringId ConstCharGetMissionMedalName(unsigned missionMedal) {
    // The none medal has no name to return, yet the id still indexes the table directly, without
    // subtracting one.
    ASSERT(missionMedal != CHAR_MISSION_MEDAL_NONE);
    ASSERT_TEXT(missionMedal < CHAR_MISSION_MEDALS, "missionMedal < arrsize(s_charMissionMedal)");
    return ConstRecord(s_charMissionMedal, s_charMissionMedalCount, missionMedal);
}

unsigned ConstCharGetRotation1() {
    // Both rotations use the same week number and so change at the same minute, but each wraps at
    // the length of its own table.
    return Rotation(s_rotation1, s_rotation1Count);
}

unsigned ConstCharGetRotation2() {
    return Rotation(s_rotation2, s_rotation2Count);
}

bool ConstCharIsNoneCode(uint32_t code) {
    // The first character sits in the lowest byte, so 0x63 at the end is the "c". The comparison
    // is exact and upper-case codes do not match.
    return code == 0x6E6F6E63 || code == 0x6E6F6E6E; // "cnon" and "nnon" read as little-endian words
}

const char16_t* ConstCountryGetCode(unsigned country) {
    return Code(s_country, s_countryCount, country);
}

TextStringId ConstCountryGetName(unsigned country) {
    return Name(s_country, s_countryCount, country);
}

const char16_t* ConstStateGetCode(unsigned state) {
    return Code(s_state, s_stateCount, state);
}

TextStringId ConstStateGetName(unsigned state) {
    return Name(s_state, s_stateCount, state);
}
