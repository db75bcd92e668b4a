// The camera swipe zone of the mobile HUD: it turns taps, holds and drags of one touch at a time into
// notifications to its parent, a drag's movement scaled for turning the camera.
#pragma once
#include "Engine/Frame/Frame.h"

enum : unsigned {
    GM_CAMERA_SWIPE_ZONE_MSG_SCALE = FRAME_MSG_EX,        // {f32 sx, sy}: plain scaling
    GM_CAMERA_SWIPE_ZONE_MSG_ADAPTIVE = FRAME_MSG_EX + 1, // GmCameraSwipeZoneAdaptive
};

// Scaling by the screen's physical size: a movement becomes inches on the screen, divided by a divisor that runs
// from b0 on screens whose short side is a0 inches or less to b1 at a1 inches or more, then scaled by (sx, sy).
struct GmCameraSwipeZoneAdaptive {
    float sx, sy;
    float a0, b0, a1, b1;
};

// Notifications to the parent, each with GmCameraSwipeZoneTouch.
enum : unsigned {
    GM_CAMERA_SWIPE_ZONE_NOTIFY_BEGIN = FRAME_NOTIFY_EX,          // the touch point
    GM_CAMERA_SWIPE_ZONE_NOTIFY_TAP = FRAME_NOTIFY_EX + 1,        // ended without a drag: the start point
    GM_CAMERA_SWIPE_ZONE_NOTIFY_DRAG_BEGIN = FRAME_NOTIFY_EX + 2, // the point moved to, or the start point when held
    GM_CAMERA_SWIPE_ZONE_NOTIFY_DRAG = FRAME_NOTIFY_EX + 3,       // the scaled movement
    GM_CAMERA_SWIPE_ZONE_NOTIFY_DRAG_END = FRAME_NOTIFY_EX + 4,   // the start point
};

struct GmCameraSwipeZoneTouch {
    unsigned touchId;
    float x, y;
};

unsigned GmCameraSwipeZoneProc(const FrameMsgHdr* hdr, void* data, void* result);
