// The selection highlight: a small frame that draws the shared highlight art around its rectangle while it is
// highlighted (under the pointer) or selected. Entries of lists and menus lay one over themselves.
#pragma once
#include "Engine/Frame/Frame.h"

// Words: nonzero sets the state, 0 clears it.
enum : unsigned {
    GM_CTL_SELECTION_MSG_HIGHLIGHT = FRAME_MSG_EX,
    GM_CTL_SELECTION_MSG_SELECT = FRAME_MSG_EX + 1,
};
unsigned GmCtlSelectionProc(const FrameMsgHdr* hdr, void* data, void* result);
