// One character statistic of the controlled character as a named value with a tooltip, following its changes.
// UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// Create parameter: the statistic (below 15); 9 the level and 13 the unspent skill points have names.
unsigned GmCharStatProc(const FrameMsgHdr* hdr, void* data, void* result);
