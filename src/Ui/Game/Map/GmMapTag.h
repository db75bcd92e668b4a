// The location tags of the world map screen: an icon built from stacked images of shared image lists, picked by
// the map's tag kind, world, the character's completion and the holding faction, and for areas the map's name
// under it. Clicks on the icon reach the screen as notifications. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// Class messages of the tag and of its icon.
enum : unsigned {
    MAP_TAG_MSG_GET_MISSION = FRAME_MSG_EX,  // result: u32 mission
    MAP_TAG_MSG_SET_MODE = FRAME_MSG_EX + 1, // data: 0 normal, 1 compact
};
// Notifications from the tag to its parent.
enum : unsigned {
    MAP_TAG_NOTIFY_CLICK = FRAME_NOTIFY_EX,
    MAP_TAG_NOTIFY_DOUBLE_CLICK = FRAME_NOTIFY_EX + 1,
};
enum : unsigned {
    MAP_TAG_CHILD_ICON = 0,
    MAP_TAG_CHILD_LABEL = 1,
};

// Create parameter: the mission id, below MISSIONS.
unsigned GmMapLocationTagProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmMapLocationIconProc(const FrameMsgHdr* hdr, void* data, void* result);

#ifdef VANDREL_TEST_HOOKS
enum : uint32_t {
    MAP_IMAGE_FILL_BACKGROUND = 0,
    MAP_IMAGE_FILL_EMBLEM = 1,
    MAP_IMAGE_PLACEHOLDER = 2,
    MAP_IMAGE_LIST = 3,
};
struct GmMapImageToken {
    uint32_t type, list, index, overlay;
    bool operator==(const GmMapImageToken&) const = default;
};
// The icon's current image tokens, in their order; how many token frames were applied at its last update.
void GmMapIconGetForTest(FrameId icon, TArray<GmMapImageToken>* tokens, unsigned* applied);
// How many tinted faction fills the class made so far.
unsigned GmMapTagFillCountForTest();
#endif
