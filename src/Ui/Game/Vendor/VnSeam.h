// What the vendor windows ask of the in-game view's controls that have not been built yet.
#pragma once
#include "Engine/Frame/Frame.h"

// The hover and selection highlight: message 84 the mouse-over word, 85 1 or 0 selected.
enum : unsigned {
    GM_CTL_SELECTION_MSG_HOVER = FRAME_MSG_EX,
    GM_CTL_SELECTION_MSG_SELECT = FRAME_MSG_EX + 1,
};
unsigned GmCtlSelectionProc(const FrameMsgHdr* hdr, void* data, void* result);
// FIXME: the in-game view's selection highlight and item tooltip replace these. Until then the highlight only
// keeps its two states and the tooltip shows nothing.
