// The hint box: one UI_MSG_HINT shown by the view's hint queue. It picks the text and picture for the input device
// in use, or the icon of the skill in the skill-bar slot the hint names, fades in when the queue shows it, asks the
// skill bar to highlight that slot, stays for its display time (from the text's length when the hint gives none)
// and fades out. Create parameter: the UiMsgHint. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned GmHintProc(const FrameMsgHdr* hdr, void* data, void* result);
