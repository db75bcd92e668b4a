// The boxes every screen reports through. The network wait dialog stays invisible for its first 3 seconds, so a
// quick reply never shows it; its button tells the parent the skinned message box's notification 8 (cancel), and
// the parent cancels the request and destroys it. Callers create it with FrameCreate (parent, 0, child code,
// DlgNetCancelProc, 0). UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned DlgNetCancelProc(const FrameMsgHdr* hdr, void* data, void* result);
