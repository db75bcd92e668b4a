// The level progress bar of the heads-up display: the experience from the start of the character's current skill
// point to the next, labelled with the level, and after a level-up a notice button beside it that stays (through
// PREF_FLAG_LEVEL_NOTICE, also across restarts) until it is clicked or every attribute point is spent. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

enum : unsigned {
    GM_LEVEL_PROGRESS_CHILD_NOTICE = 0,
    GM_LEVEL_PROGRESS_CHILD_BAR = 1,
};

unsigned GmLevelProgressProc(const FrameMsgHdr* hdr, void* data, void* result);
