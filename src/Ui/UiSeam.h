// What the start-up and the root frame call of the shell's later parts, which are not built yet (UiSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"

// The pregame, the screen the "Game" frame starts with.
unsigned UiPregameProc(const FrameMsgHdr* hdr, void* data, void* result);
