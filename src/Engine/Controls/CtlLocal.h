// The controls' own state, on the UI thread.
#pragma once
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/Frame.h"

// Material flags of the flat colours the engine controls draw without a skin.
constexpr uint32_t CTL_SOLID_MATERIAL_FLAGS = 0x20003E0;

namespace ICtl {

struct State {
    CBlockAlloc layoutNodes;           // the nodes of every layout (CtlLayout.cpp); zero-initialised, its empty state
    HFrameImageList btnCheckImageList; // the skinned check boxes, from the skin's first use to its last
    FrameId editImeFocus;              // the edit box the input method serves (CtlEdit*.cpp)
    bool editOskEnabled;               // edit boxes may ask for the on-screen keyboard
    unsigned listDecodeCode;           // the multi-column lists' text requests, never reset
    unsigned dropListDecodeCode;       // the drop-down lists' text requests, never reset
};
extern State s_ctl;

// A flat colour over a rectangle of a content layer (the controls' art without a skin); the model, when asked
// for, goes to *model too.
void AddSolid(FrameId frameId, const MathRect& rect, uint32_t color, unsigned layer, HGrModel* model = nullptr);

#ifdef VANDREL_TEST_HOOKS
// CtlLabelForTest for each kind: false for a frame of another kind, and for a button given no label.
bool BtnLabelForTest(FrameId frameId, const char16_t** shown, const char16_t** coded);
bool TextLabelForTest(FrameId frameId, const char16_t** shown, const char16_t** coded);
bool TextBtnLabelForTest(FrameId frameId, const char16_t** shown, const char16_t** coded);
bool TextSelectableLabelForTest(FrameId frameId, const char16_t** shown, const char16_t** coded);
bool TextMlLabelForTest(FrameId frameId, const char16_t** shown, const char16_t** coded);
#endif

} // namespace ICtl
