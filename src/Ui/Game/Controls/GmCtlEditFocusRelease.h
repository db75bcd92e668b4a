// A one-line edit field of the in-game windows that gives up the keyboard focus when the user finishes with it by
// its accept, cancel or next-field key, so that the next keys go to the game again. Class flags 0x1, 0x2 and 0x4
// keep the focus on accept, cancel and next-field respectively. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

enum : unsigned {
    GM_CTL_EDIT_KEEP_FOCUS_ON_ACCEPT = 0x1,
    GM_CTL_EDIT_KEEP_FOCUS_ON_CANCEL = 0x2,
    GM_CTL_EDIT_KEEP_FOCUS_ON_NEXT = 0x4,
};

unsigned GmCtlEditFocusReleaseProc(const FrameMsgHdr* hdr, void* data, void* result);
