// The skill tooltip: a skill's name, its cost and timing icons and its description at the level that suits the
// frame it is shown over, with an optional hint about a hero's use of the skill. Any frame shows it with
// FrameSetTooltip, GmTipSkillProc and a TipSkillMsgCreate. UI thread only.
#pragma once
#include <cstdint>

#include "Const/ConstSkill.h"
#include "Engine/Frame/Frame.h"

struct TipSkillMsgCreate {
    enum : uint32_t {
        FLAG_SHOW_DISABLE_AI_HINT = 0x1, // the hero uses the skill: the hint tells how to stop it
        FLAG_SHOW_ENABLE_AI_HINT = 0x2,
    };
    enum : uint32_t {
        POWER_AGENT = 0, // at the agent's own level
        POWER_RANGE = 1, // the whole range of levels
        POWER_LEVEL = 2, // at the level given
    };
    SkillId skillId; // nonzero
    uint32_t tipSkillFlags;
    uint32_t powerType;
    uint32_t agentId; // POWER_AGENT
    uint32_t level;   // POWER_LEVEL
};

unsigned GmTipSkillProc(const FrameMsgHdr* hdr, void* data, void* result);
