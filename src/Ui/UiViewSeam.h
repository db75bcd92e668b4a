// What the shell calls of the in-game view, which is not built yet (UiViewSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"

// The in-game view, the "Game" frame's child while a map is played (create parameter: the map's connect flags).
unsigned GmViewProc(const FrameMsgHdr* hdr, void* data, void* result);
