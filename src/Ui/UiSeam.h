// What the start-up and the root frame call of the shell's later parts, which are not built yet (UiSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"

// The "Game" frame's account edit screen (child 2) and concise skill text offer (child 7).
unsigned ActEditProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, void* data, void* result);
// The re-authentication dialog ("ActDlgAuth"): notifies 7 once logged in again, 8 when cancelled.
unsigned ActDlgAuthProc(const FrameMsgHdr* hdr, void* data, void* result);
