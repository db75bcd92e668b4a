// What the skin files share: art helpers, the skinned text colours and the selectable text's skin.
#pragma once
#include "Engine/Frame/Frame.h"

constexpr uint32_t UI_CTL_COLOR_TEXT = 0xFFF0F0F0;
constexpr uint32_t UI_CTL_COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t UI_CTL_COLOR_DISABLED = 0xFFA0A0A0;
// UiCtlBulletProc: the data word says on (image 0) or off (image 1).
constexpr unsigned UI_CTL_BULLET_MSG_SET_ON = FRAME_MSG_EX + 4;

namespace IUiCtlSkin {

// Nine-part art of the file id with margins of a third of the art.
void AddBorder(FrameId frameId, const MathRect& rect, uint32_t art, ImgDims dims, uint32_t texOp, unsigned layer,
               HGrModel* out = nullptr);
// The hover art over the rectangle inset on every side.
void AddHighlight(FrameId frameId, const MathRect& rect, float inset, unsigned layer);
// The selectable text's skin; prefixBits join the prefix's first flag word.
unsigned TextSelectable(const FrameMsgHdr* hdr, void* data, void* result, unsigned prefixBits);

} // namespace IUiCtlSkin
