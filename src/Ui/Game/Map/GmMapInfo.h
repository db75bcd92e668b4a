// The travel destination dialog of the world map screen: the destination's picture, name and description, who
// holds it, the district to travel to or, for a map reached by sea, the port to sail from. Travel is reported to
// the screen, which reads the choice. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// Create parameter: a pointer to the clicked mission and the callout's anchor in the parent's coordinates.
struct GmMapInfoCreate {
    uint32_t mission;
    float anchorX, anchorY;
};
// Class message: the choice {language, district, mission, territory} into a four-word result.
constexpr unsigned MAP_INFO_MSG_GET_DESTINATION = FRAME_MSG_EX;
// Notification to the parent: travel to the choice.
constexpr unsigned MAP_INFO_NOTIFY_TRAVEL = FRAME_NOTIFY_EX;

enum : unsigned {
    MAP_INFO_CHILD_BORDER = 0,
    MAP_INFO_CHILD_CANCEL = 1,
    MAP_INFO_CHILD_TRAVEL = 2,
    MAP_INFO_CHILD_DISTRICT = 3,
    MAP_INFO_CHILD_GAP_PORTS = 4,
    MAP_INFO_CHILD_PORTS = 5,
    MAP_INFO_CHILD_THUMB = 6,
    MAP_INFO_CHILD_TABARD = 7,
    MAP_INFO_CHILD_DESC = 8,
    MAP_INFO_CHILD_PORTS_TEXT = 9,
    MAP_INFO_CHILD_TITLE = 10,
};

unsigned GmMapInfoProc(const FrameMsgHdr* hdr, void* data, void* result);
// The frame around the holder's cape.
unsigned GmMapInfoBorderProc(const FrameMsgHdr* hdr, void* data, void* result);
