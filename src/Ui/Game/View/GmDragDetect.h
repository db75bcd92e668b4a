// Tells a click from the start of a drag: a detector armed when a button goes down reports once that the press has
// become a drag, because the pointer moved 3 units or the button was held 0.2 seconds. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrMatrix.h"

enum : int32_t {
    GM_DRAG_IDLE = 0,
    GM_DRAG_ARMED = 1, // button down, no drag yet
    GM_DRAG_DRAGGING = 2,
};

struct GmDragDetect {
    uint32_t value; // the caller's word
    Vec2 start, current;
    float holdSeconds;
    int32_t state;
};

void GmDragDetectBegin(GmDragDetect* detector, uint32_t value, Vec2 point);
// Each returns true once, when the press becomes a drag.
bool GmDragDetectMove(GmDragDetect* detector, Vec2 point);
bool GmDragDetectTick(GmDragDetect* detector, float seconds);
void GmDragDetectReset(GmDragDetect* detector);
