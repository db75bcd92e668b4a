// The compass of the heads-up display: the circular mini-map with the command-flag ring, and the pulse effect that
// marks a newly set quest marker (also lent to the score windows). UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// Command flags: 0 the henchmen (party-wide) flag, 1-7 the flags of heroes 1-7, AI_COMMAND_FLAGS none.
constexpr unsigned AI_COMMAND_FLAGS = 8;

// Messages of the compass frame, sent with FrameSendMsg; a flag or a point is passed by its address.
enum : unsigned {
    COMPASS_MSG_PLACE_FLAG_SCREEN = 84, // data: FrameDragMsg of a drag dropped on the world; result: 1 when armed
    COMPASS_MSG_PLACE_FLAG_WORLD = 85,  // data: world point {x, y} as floats
    COMPASS_MSG_IS_ARMED = 86,          // result: whether a flag is armed
    COMPASS_MSG_SHOW_PATH = 87,         // data: {count, points: four words each, the first two the world x and y}
    COMPASS_MSG_SELECT_FLAG = 88,       // data: flag 0-7, or AI_COMMAND_FLAGS to cancel
    COMPASS_MSG_CLEAR_FLAGS = 89,
    COMPASS_MSG_GET_ARMED = 90,      // result: the armed flag
    COMPASS_MSG_IS_FLAG_PLACED = 91, // data: flag 0-7; result: 1 when the flag has a position
};

unsigned CompassProc(const FrameMsgHdr* hdr, void* data, void* result);
// A one-second orange flash of two squares turning opposite ways; the create parameter points to its float size
// (the half extent of the inner square at full swell). The frame destroys itself.
unsigned CompassQuestEffectProc(const FrameMsgHdr* hdr, void* data, void* result);
