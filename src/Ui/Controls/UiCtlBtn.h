// The game's skin over the engine button: it names CtlBtnProc as its base and answers the background, check box,
// padding, label colour and layout metrics with the game's art. Class flags: bit 0 small art, bit 1 at least 100
// wide, bit 2 at least 120 wide. UI thread only.
#pragma once
#include "Engine/Controls/CtlBtn.h"

enum : unsigned {
    UI_CTL_BTN_SMALL = 0x1,
    UI_CTL_BTN_WIDTH_100 = 0x2,
    UI_CTL_BTN_WIDTH_120 = 0x4,
};

unsigned UiCtlBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
