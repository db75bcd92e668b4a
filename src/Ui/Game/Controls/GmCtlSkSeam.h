// What the skill card, the skill progress bar and the skill lists need of the skill description texts and the
// skill tooltip, which lie above them.
#pragma once
#include <cstdint>

#include "AgentView/AgentView.h"
#include "Const/ConstSkill.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

// The skill tooltip's create parameter (20 bytes).
struct TipSkillMsgCreate {
    uint32_t skillId;
    uint32_t flags;
    uint32_t powerType; // 0: at the agent's level, 1: the whole level range
    uint32_t agentId;
    uint32_t level;
};
unsigned GmTipSkillProc(const FrameMsgHdr* hdr, void* data, void* result);

// The level 0..15 that the skill's numbers use for the agent.
unsigned GmSkGetAttributeLevel(SkillId skill, AgentId agent);
// The description at one level, and over the skill's whole level range; both concise when the player asks.
const CodedString* GmSkGetDescriptionAtLevel(SkillId skill, unsigned level);
const CodedString* GmSkGetDescriptionRange(SkillId skill);
// Seconds (at least 0) in quarters.
const CodedString* GmSkFormatQuarters(float value);
float GmSkGetActivationTime(SkillId skill);
bool GmSkIsUsableInMission(SkillId skill);
// The names of the skill's attribute (empty for none) and of its type.
const CodedString* GmSkGetAttributeText(SkillId skill);
const CodedString* GmSkGetTypeText(SkillId skill);
