// The announcement window: a coded mark-up text (the create parameter) in a scrolling view. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned AnnouncementProc(const FrameMsgHdr* hdr, void* data, void* result);
