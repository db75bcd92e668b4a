// The skill monitor of the HUD: for the targeted agent, an icon for every skill it uses; instant uses pop up beside
// the last one, warm-ups show their progress until executed or interrupted, and each fades out a few seconds later.
// Every agent seen using a skill keeps a frame of its own, invisible unless it is the target. Fed by the agent
// views' UI messages only. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned GmSkMonitorProc(const FrameMsgHdr* hdr, void* data, void* result);
