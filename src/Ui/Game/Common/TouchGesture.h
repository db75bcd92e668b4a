// The gesture of one touch: a press that stays near its start point is pending until it moves 3 units or is held
// 0.2 s, then it drags.
#pragma once
#include "Engine/Gr/GrMatrix.h"

enum : unsigned {
    TOUCH_GESTURE_IDLE = 0,
    TOUCH_GESTURE_PENDING = 1,
    TOUCH_GESTURE_DRAGGING = 2,
};

struct TouchGesture {
    unsigned touchId;
    Vec2 start, current;
    float elapsed; // seconds since the press
    unsigned state;
};

void TouchGestureBegin(TouchGesture* gesture, unsigned touchId, Vec2 point);
void TouchGestureEnd(TouchGesture* gesture);
// Whether the gesture started dragging now.
bool TouchGestureMove(TouchGesture* gesture, Vec2 point);
bool TouchGestureTick(TouchGesture* gesture, float seconds);
