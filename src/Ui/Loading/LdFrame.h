// The loading screen: the "Game" frame's child while a map loads. A still of the map being left, or the art of the
// loading mission's region, under the mission's name, the download progress and the game server's address; the
// game frame's FRAME_MSG_EX fades it out, and the fade's end destroys it.
#pragma once
#include "Engine/Frame/Frame.h"

// Create parameter: a pointer to the map load's three words {mission, capture flag, tracking flag}.
unsigned LdFrameProc(const FrameMsgHdr* hdr, void* data, void* result);
