// The damage monitor of the HUD: one entry per skill that recently hurt an agent, with the summed damage, the hit
// count and an icon that pops on every hit; entries fade some seconds after their last hit and are reused.
// UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned GmDmgMonitorProc(const FrameMsgHdr* hdr, void* data, void* result);
