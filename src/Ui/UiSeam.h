// What the start-up and the root frame call of the shell's later parts, which are not built yet (UiSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"

// The screens the "Game" frame switches between: the pregame and the loading screen (create parameter: the three
// words of the map load's start).
unsigned UiPregameProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned LdFrameProc(const FrameMsgHdr* hdr, void* data, void* result);
