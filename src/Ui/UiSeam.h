// What the start-up and the root frame call of the shell's later parts, which are not built yet (UiSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"

// The pregame's screens: login (create parameter: the login's), character selection and the PvP/PvE choice.
unsigned ActFrLoginProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiChSelectProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiPvpChoiceProc(const FrameMsgHdr* hdr, void* data, void* result);

// The re-authentication dialog ("ActDlgAuth"): notifies 7 once logged in again, 8 when cancelled.
unsigned ActDlgAuthProc(const FrameMsgHdr* hdr, void* data, void* result);
