// The in-game view's calls that the shell makes before the view exists: each does the least the shell needs until
// the part of the view named beside it replaces it.
#include "Ui/UiViewSeam.h"

#include <cmath>

// FIXME: the in-game UI context (its tournaments, guild, help guide, observation and persons sub-contexts).
void GmContextCreate() {}
void GmContextDestroy() {}
void GmContextReset() {}

// FIXME: the in-game view: an empty frame.
unsigned GmViewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

// FIXME: the camera's start view: a look at the start point from behind and above it, at a fixed distance (z points
// down).
void GmCalcStartView(float x, float y, float facing, Vec3* eye, Vec3* target) {
    constexpr float DISTANCE = 400, HEIGHT = 250;
    *target = {x, y, 0};
    *eye = {x - std::cos(facing) * DISTANCE, y - std::sin(facing) * DISTANCE, -HEIGHT};
}
