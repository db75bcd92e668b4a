// Character constants: attributes, titles, heroes, professions and other texts of characters, the appearance
// choices of character creation, the weekly rotations and the country and state lists of the account forms.
#pragma once
#include <cstdint>

#include "Engine/Text/Text.h"

constexpr unsigned CHAR_PROFESSIONS = 11; // 0: none
constexpr unsigned CHAR_ATTRIBS = 51;     // also the "no attribute" id
constexpr unsigned CHAR_TITLES = 48;
constexpr unsigned CHAR_HEROES = 38;
constexpr unsigned CHAR_CONDITIONS = 9;
constexpr unsigned CHAR_DAMAGE_TYPES = 14;
constexpr unsigned CHAR_FACTIONS = 4;
constexpr unsigned ACCOUNT_FEATURES = 132;
constexpr unsigned CHAR_KINDS = 12; // creature kinds
constexpr unsigned CHAR_MISSION_MEDAL_NONE = 0;
constexpr unsigned CHAR_MISSION_MEDALS = 4; // the none medal included

constexpr unsigned CHAR_APPEARANCES = 8;
constexpr unsigned CHAR_APPEARANCE_SETS = 3; // the chapter sets of choices
enum : unsigned {
    CHAR_APPEARANCE_FACE = 0,
    CHAR_APPEARANCE_HAIR_COLOR = 1,
    CHAR_APPEARANCE_HAIRSTYLE = 2,
    CHAR_APPEARANCE_SKIN_COLOR = 7, // kinds 3 to 6 offer no choices
};

struct TitleClientData {
    uint32_t title;
    TextStringId name;
};

struct HeroClientData {
    uint32_t hero;
    uint32_t value;
    uint32_t fileId;
    TextStringId name;
    TextStringId text1;
    TextStringId text2;
};

unsigned ConstAttribGetProfession(unsigned attrib); // CHAR_PROFESSIONS: none
TextStringId ConstAttribGetName(unsigned attrib);
TextStringId ConstAttribGetDescription(unsigned attrib);
bool ConstAttribIsPrimary(unsigned attrib);
// The profession's attributes one per call, starting from *position 0; CHAR_ATTRIBS after the last.
unsigned ConstAttribEnumByProfession(unsigned profession, unsigned* position);

const TitleClientData* ConstTitleGetClientData(unsigned title);
const HeroClientData* ConstHeroGetClientData(unsigned hero);
// The hero of one of the eight hero selections.
unsigned ConstCharGetHeroId(unsigned index);

TextStringId ConstCharGetProfessionName(unsigned profession);
TextStringId ConstCharGetProfessionAbbrev(unsigned profession);
TextStringId ConstCharGetProfessionText3(unsigned profession);
unsigned ConstCharGetProfessionChapter(unsigned profession); // the chapter that introduced it
TextStringId ConstCharGetConditionName(unsigned condition);
TextStringId ConstCharGetDamageName(unsigned damage);
// Also called ConstCharGetDamageText.
TextStringId ConstCharGetDamageText2(unsigned damage);
TextStringId ConstCharGetFactionName(unsigned faction);
// The name of an account feature (below ACCOUNT_FEATURES).
TextStringId ConstAccountGetFeatureName(unsigned feature);
TextStringId ConstCharGetKindName(unsigned kind);
// Also called ConstCharGetKindSlayingName.
TextStringId ConstCharGetKindSlaying(unsigned kind);
TextStringId ConstCharGetMissionMedalName(unsigned missionMedal); // medals 1 to 3

// The number of choices of an appearance kind that a chapter set adds for a profession (1 to 10) and sex.
unsigned ConstCharGetAppearanceRange(unsigned appearance, unsigned chapter, unsigned profession, unsigned sex);
// A character stores one number per appearance kind, counting the choices of the three sets together; choices
// of a later set that equal an earlier one share its number. Splitting gives the set and the entry in it, and
// joining the number back. A number of 32 or more splits as 0; one beyond the profession's choices splits as
// that entry with *set left as it was.
unsigned ConstCharGetHairColorCount(unsigned profession);
unsigned ConstCharGetSkinColorCount(unsigned profession);
unsigned ConstCharGetHairstyleCount(unsigned profession, unsigned sex);
void ConstCharSplitHairColor(unsigned number, unsigned profession, unsigned* entry, unsigned* set);
void ConstCharSplitSkinColor(unsigned number, unsigned profession, unsigned* entry, unsigned* set);
void ConstCharSplitHairstyle(unsigned number, unsigned profession, unsigned* entry, unsigned* set, unsigned sex);
unsigned ConstCharJoinHairColor(unsigned entry, unsigned set, unsigned profession);
unsigned ConstCharJoinSkinColor(unsigned entry, unsigned set, unsigned profession);
unsigned ConstCharJoinHairstyle(unsigned entry, unsigned set, unsigned profession, unsigned sex);

// This week's values of the two weekly rotations, by the minute clock.
// Also called ConstCharWeeklyBonusA.
unsigned ConstCharGetRotation1();
// Also called ConstCharWeeklyBonusB.
unsigned ConstCharGetRotation2();

// Whether a four-character code is one of the "no choice" codes "cnon" and "nnon".
bool ConstCharIsNoneCode(uint32_t code);

// Two-letter codes and name texts; null and 0 past the lists.
const char16_t* ConstCountryGetCode(unsigned country);
TextStringId ConstCountryGetName(unsigned country);
const char16_t* ConstStateGetCode(unsigned state);
TextStringId ConstStateGetName(unsigned state);
