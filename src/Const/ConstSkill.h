// The skill table: one read-only record per skill, the energy costs, the attribute scaling of a skill's numbers
// and the skill-bar conflict rule.
#pragma once
#include <cstdint>

#include "Engine/Text/Text.h"

using SkillId = uint32_t;

constexpr unsigned SKILLS = 3434; // also the "no skill" id
constexpr unsigned CHAR_SKILL_HOTKEYS = 8;
constexpr unsigned CONST_SKILL_ENERGY_CODES = 19;

enum : uint32_t {
    SKILLFLAG_TOUCH = 0x2,
    SKILLFLAG_ELITE = 0x4,
    SKILLFLAG_HALF_RANGE = 0x8,
    SKILLFLAG_MULTI_SLOT = 0x10,   // may stand in more than one slot of a bar
    SKILLFLAG_BAR_LIMIT = 0x80000, // at most three of these on a bar
};

struct SkillData {
    uint32_t skillId; // the record's own index
    uint32_t skillRef;
    uint32_t chapter;
    uint32_t type;
    uint32_t flags; // SKILLFLAG_*
    uint32_t combo;
    uint32_t maskA;
    uint32_t maskB;
    uint32_t maskC;
    uint32_t weaponReq;
    uint8_t profession;   // 0: none
    uint8_t attribute;    // CHAR_ATTRIBS: none
    uint8_t title;        // 48: none
    uint32_t counterpart; // the other half of a split skill; SKILLS: none
    uint8_t attackKind;
    uint8_t targetKind;
    uint8_t animGroup;
    uint8_t templateClass;
    uint8_t extraCost; // 99: none
    uint8_t energyCode;
    uint8_t sacrifice;
    uint16_t adrenaline;
    float activation; // seconds
    float aftercast;
    uint32_t value3Low;
    uint32_t value3High;
    uint32_t recharge; // seconds; 0x7FFFFFFF: never
    uint32_t anim1;
    uint32_t anim2;
    uint32_t kindD;
    uint32_t value1Low; // the scaled numbers at attribute ranks 0 and 15
    uint32_t value1High;
    uint32_t value2Low;
    uint32_t value2High;
    float range1;
    float range2;
    uint32_t effect[6]; // effect ids, 2077: none; the first is played on the caster
    uint32_t icon;      // file ids
    uint32_t iconLarge;
    uint32_t iconAlt;
    TextStringId name;
    TextStringId descConcise;
    TextStringId desc;
    uint8_t storeListed; // 1: the store's skill lists name it
};

// Fatal ("index < arrsize(s_skill)") for SKILLS and above: the none id has no record.
const SkillData* ConstSkillGetData(SkillId skillId);
int ConstSkillGetEnergy(unsigned index);
// A number at an attribute rank: low at rank 0, high at rank 15, extrapolated above; never negative.
int ConstSkillScaleValue(int rank, int low, int high);
// The mask of the bar slots (bit i: slot i) whose skills conflict with placing skillId on slot hotkey.
// An empty slot holds 0, which is also skill 0: no skill data puts skill 0 on a bar, so placing it would mark
// every empty slot.
uint32_t ConstSkillGetBarConflicts(SkillId skillId, unsigned hotkey, const SkillId hotkeySkills[CHAR_SKILL_HOTKEYS]);
// Whether using a skill of this type leaves the controlled agent's tracking of its target in place.
bool ConstSkillTypeKeepsTracking(unsigned type);
