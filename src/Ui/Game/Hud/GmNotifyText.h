// A notification text: one line that fades in when its frame queue shows it, stays for its reading time (at least
// four seconds) and fades out. Create parameter: a record whose first word is the coded text. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned GmNotifyTextProc(const FrameMsgHdr* hdr, void* data, void* result);
