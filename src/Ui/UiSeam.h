// What the start-up and the root frame call of the shell's later parts, which are not built yet (UiSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"

// The pregame's screens: character selection and the PvP/PvE choice.
unsigned UiChSelectProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiPvpChoiceProc(const FrameMsgHdr* hdr, void* data, void* result);
