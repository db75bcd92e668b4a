// A skill slot: the skill on one hot key of one agent's bar, where it is used, dragged, dropped and replaced. It
// shows the skill through a skill icon that follows the character client's hot key state, and the skill's tooltip.
// The skill bar and the deck builder make them. UI thread only.
#pragma once
#include "AgentView/AgentView.h"
#include "Const/ConstSkill.h"
#include "Engine/Frame/Frame.h"
#include "Ui/Game/Controls/GmCtlSkCard.h"

enum : unsigned {
    SKILL_SLOT_MSG_SET_AGENT = FRAME_MSG_EX,    // agent id
    SKILL_SLOT_MSG_SET_MODE = FRAME_MSG_EX + 1, // SkillSlotMode
};
struct SkillSlotMode {
    unsigned modeEdge, modeType;
};
constexpr unsigned SKILL_SLOT_CHILD_IMAGE = 2, SKILL_SLOT_CHILD_DARKENER = 0;

// Create parameter: the hot key index.
unsigned GmSkSlotProc(const FrameMsgHdr* hdr, void* data, void* result);

// The controlled agent uses the skill on its hot key on the target the skill's kind and the selection pick.
// Also called GmSkUseSlot.
void GmSkUseHotKey(AgentId agentId, unsigned hotkeyIndex);
