// The screen flash: a quad of one colour over the whole frame. Create parameter: a pointer to the ARGB colour.
// UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned GmOverlayProc(const FrameMsgHdr* hdr, void* data, void* result);
