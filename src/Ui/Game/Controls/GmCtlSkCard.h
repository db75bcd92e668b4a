// The skill card: one skill at length (icon, name, an optional tag line, a stat row per cost or timing figure and
// the full description) in a form from the forms file. Skill lists show the chosen skill on it; other windows
// place it where a skill is explained. A left press on a card with a skill drags the skill when the parent allows
// it (notification 8, result word 1) at the size the parent gives (notification 7, result {width, height}). Each
// figure row is a skill stat control: a small icon, the value, and a tooltip naming the figure. UI thread only.
#pragma once
#include <cstdint>

#include "AgentView/AgentView.h"
#include "Const/ConstSkill.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

enum : unsigned {
    SKILL_CARD_MSG_SET_AGENT = FRAME_MSG_EX, // agent id, 0: none
    SKILL_CARD_MSG_SET_FLAGS = FRAME_MSG_EX + 1,
    SKILL_CARD_MSG_SET_SKILL = FRAME_MSG_EX + 2, // SkillId below SKILLS, 0: none
};
enum : unsigned {
    SKILL_CARD_FLAG_DESATURATED = 0x1,
    SKILL_CARD_FLAG_TAG_903 = 0x2, // wins over TAG_904
    SKILL_CARD_FLAG_TAG_904 = 0x4,
};
enum : unsigned {
    SKILL_CARD_CHILD_ICON = 0,
    SKILL_CARD_CHILD_COST = 1,
    SKILL_CARD_CHILD_ACTIVATION = 2,
    SKILL_CARD_CHILD_RECHARGE = 3,
    SKILL_CARD_CHILD_UPKEEP = 4,
    SKILL_CARD_CHILD_DESCRIPTION = 5,
    SKILL_CARD_CHILD_TAG = 6,
    SKILL_CARD_CHILD_NAME = 7,
};
// The card's parent is asked these (FrameNotify).
enum : unsigned {
    SKILL_CARD_NOTIFY_DRAG_SIZE = FRAME_NOTIFY_EX,        // result: Vec2, preset 56 x 56
    SKILL_CARD_NOTIFY_DRAG_ALLOWED = FRAME_NOTIFY_EX + 1, // result: u32, preset 0
};
// What a dragged skill carries (MOUSE_OP_DRAG_SKILL), from a card, a list or a skill bar's slot.
constexpr unsigned MOUSE_OP_DRAG_SKILL = 8;
struct SkillDragData {
    SkillId skillId;
    uint32_t agentId;
    uint32_t hotKeyIndex; // CHAR_SKILL_HOTKEYS: from outside a skill bar
};

unsigned GmCtlSkCardProc(const FrameMsgHdr* hdr, void* data, void* result);

// Stat kinds; the stat control's create parameter points to a GmCtlSkStatCreate.
constexpr unsigned SKILL_STAT_ADRENALINE = 1, SKILL_STAT_ENERGY = 3, SKILL_STAT_SACRIFICE = 4,
                   SKILL_STAT_ACTIVATION = 5, SKILL_STAT_RECHARGE = 6, SKILL_STAT_UPKEEP = 7, SKILL_STAT_OTHER_COST = 9,
                   SKILL_STAT_KINDS = 10;
enum : unsigned {
    SKILL_STAT_CHILD_ICON = 0,
    SKILL_STAT_CHILD_VALUE = 1,
};
struct GmCtlSkStatCreate {
    SkillId skill;
    unsigned kind;
};
unsigned GmCtlSkStatProc(const FrameMsgHdr* hdr, void* data, void* result);
// The value a stat row shows.
const CodedString* GmCtlSkStatText(SkillId skill, unsigned kind);
// The stat controls of a skill's figures, in the card's and the list rows' order: cost, activation, recharge, then
// upkeep, sacrifice or other cost. A kind of 0 has no row.
struct GmCtlSkStatKinds {
    unsigned kind[4];
};
GmCtlSkStatKinds GmCtlSkStatKindsOf(SkillId skill);
