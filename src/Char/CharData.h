// Fixed character rules shared by the character client, the account templates and the windows: the packed
// appearance word, attribute costs, experience per skill point and trainer prices. All pure.
#pragma once
#include <cstdint>

#include "Const/ConstChar.h"

constexpr unsigned CHAR_APPEARANCE_GENDER = 6;     // slot of the gender bit
constexpr unsigned CHAR_APPEARANCE_PROFESSION = 3; // slot of the primary profession
constexpr unsigned CHAR_APPEARANCE_RACE = 4;       // slot of the chapter index
constexpr unsigned CHAR_APPEARANCE_HEIGHT = 5;     // slot of the body scale, -8 to 7 in four bits
constexpr unsigned CHAR_ATTRIB_LEVEL_MAX = 12;
// Player ids of the server index the client's tables: a larger one (or one with class bits) is refused.
constexpr uint32_t CHAR_PLAYER_ID_LIMIT = 1u << 16;

uint32_t CharDataAppearanceEncode(unsigned slot, uint32_t value);
uint32_t CharDataAppearanceDecode(unsigned slot, uint32_t word);
// Points of the step into level (0 for level 0) and of the step out of it (-1 at the top).
int CharDataGetAttribStepCost(unsigned level);
int CharDataGetAttribNextStepCost(unsigned level);
// Experience needed before a character has skills skill points.
uint32_t CharDataExperienceGetSkillRequirement(uint32_t skills);
// The skill points that experience gives, with the requirements of that many points and of one more.
uint32_t CharDataExperienceGetSkillProgress(uint32_t experience, uint32_t* current, uint32_t* next);
// Gold a trainer asks; indices past the table give its last price.
uint32_t CharSkillPrice(unsigned index);
