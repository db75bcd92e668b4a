// What every window that shows or uses a skill shares: the coded texts of a skill's description, type line and
// attribute line, the level a skill's numbers scale with for an agent, quantities in quarters, whether a skill may
// be used on the current map. Stateless; UI thread.
#pragma once
#include "AgentView/AgentView.h"
#include "Const/ConstSkill.h"

// Type-line text ids: no type line, and a type with no wording known.
constexpr TextStringId GM_SK_TEXT_NO_TYPE_LINE = 1, GM_SK_TEXT_NO_TYPE_TEXT = 3;
constexpr unsigned GM_SK_LEVEL_MAX = 15;

// strip: leave out the touch, elite and half-range variants.
TextStringId GmSkGetTypeTextId(SkillId skillId, bool strip);
TextStringId GmSkGetTypeTextIdByType(unsigned type, uint32_t skillFlags, SkillId skillId);
TextStringId GmSkGetAttackTypeTextId(uint32_t attackCompat, unsigned comboState, uint32_t skillFlags, SkillId skillId);
// Also called GmSkGetTypeName.
const CodedString* GmSkGetTypeText(SkillId skillId);
// Also called GmSkGetAttributeName.
const CodedString* GmSkGetAttributeText(SkillId skillId);

// The description with its numbers at levels lo to hi (one number where they agree), type and attribute lines.
// Also called GmSkDescriptionText.
const CodedString* GmSkBuildDescription(SkillId skillId, unsigned levelLo, unsigned levelHi, bool concise);
// Also called GmSkDescriptionAtRank.
const CodedString* GmSkGetDescriptionAtLevel(SkillId skillId, unsigned level);
const CodedString* GmSkGetDescriptionRange(SkillId skillId);
// The range description in the given form, whatever the preference.
// Also called GmSkillGetDescription and GmSkDescription.
const CodedString* GmSkGetDescription(SkillId skillId, bool concise);
// Also called GmSkGetAttributeRank.
unsigned GmSkGetAttributeLevel(SkillId skillId, AgentId agentId);
float GmSkGetActivationTime(SkillId skillId);
// value >= 0, in whole numbers and a quarter character; 0 gives the empty text.
// Also called GmSkFormatSeconds.
const CodedString* GmSkFormatQuarters(float value);
bool GmSkIsUsableInMission(SkillId skillId);
