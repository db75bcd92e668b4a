// The world map screen: the current world's map over the in-game view, zooming between the whole world and one map
// pixel a screen pixel, with a tag for every map the character may see, the travel destination dialog and the
// local map inset for maps that lie off the world picture. A travel is broadcast for the game screen to request.
// UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// Class message: 1 takes input (once faded in), 0 gives it up (while fading out).
constexpr unsigned WORLD_MAP_MSG_INPUT = FRAME_MSG_EX;
// Notification to the in-game view: close the screen.
constexpr unsigned WORLD_MAP_NOTIFY_CLOSE = FRAME_NOTIFY_EX;

enum : unsigned {
    WORLD_MAP_CHILD_CLOSE = 0,
    WORLD_MAP_CHILD_RETURN = 1,
    WORLD_MAP_CHILD_LOCAL_MAP_BUTTON = 2,
    WORLD_MAP_CHILD_DISTRICT = 3,
    WORLD_MAP_CHILD_POSITION = 4,
    WORLD_MAP_CHILD_INFO = 5,
    WORLD_MAP_CHILD_INPUT_GUIDE = 6,
    WORLD_MAP_CHILD_LOCAL_MAP = 7,
    WORLD_MAP_CHILD_TITLE = 8,
    WORLD_MAP_TAG_CHILD_BASE = 9, // + mission
};

// Create parameter: the world of the player's own map.
unsigned WorldMapProc(const FrameMsgHdr* hdr, void* data, void* result);
