// The warm-up bar of the HUD: a progress bar for the controlled character's own warm-ups of 1.5 seconds and more,
// fading out once executed or interrupted. Fed by the agent views' UI messages only. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned GmSkWarmupProc(const FrameMsgHdr* hdr, void* data, void* result);
