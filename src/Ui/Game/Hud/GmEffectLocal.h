// What the effect list's files share: the effect frames' procs and the floater's end of an arrival animation.
#pragma once
#include "Ui/Game/Hud/GmEffect.h"

unsigned GmEffectSkillProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmEffectUpkeepProc(const FrameMsgHdr* hdr, void* data, void* result);

namespace IGmEffect {

// The create parameters of the effect frames.
struct SkillParam {
    uint32_t agentId;
    uint32_t skillId;
};
struct UpkeepParam {
    uint32_t sourceAgentId;
    const struct BuffSource* buff;
};

// The buff broadcasts' payload: {agent, the buff's entry}.
template <class T> struct BuffMsg {
    uint32_t agentId;
    const T* entry;
};

// The style bit of an effect child of a compact list.
constexpr unsigned CHILD_STYLE_COMPACT_BIT = 0x1000;

// An arrival floater of the image model as the child, in place of the hidden frames; the model is the caller's.
void PlayFloater(FrameId parentId, unsigned childCode, int layer, bool compact, HGrModel model, const MathRect& rect);

} // namespace IGmEffect
