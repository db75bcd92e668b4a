// What the start-up and the root frame call of the shell's later parts, which are not built yet (UiSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"

// The "Game" frame's account edit screen (child 2).
unsigned ActEditProc(const FrameMsgHdr* hdr, void* data, void* result);
