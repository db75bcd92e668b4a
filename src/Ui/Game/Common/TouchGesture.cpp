/*
 * Moves one touch from idle to pending to dragging; movement and hold time are two ways out of
 * pending, and whichever comes first reports the start, so a drag is announced once.
 */
#include "Ui/Game/Common/TouchGesture.h"

namespace {

constexpr float DRAG_DISTANCE_SQ = 9;
constexpr float HOLD_SECONDS = 0.2f;

} // namespace

void TouchGestureBegin(TouchGesture* gesture, unsigned touchId, Vec2 point) {
    *gesture = {touchId, point, point, 0, TOUCH_GESTURE_PENDING};
}

void TouchGestureEnd(TouchGesture* gesture) {
    gesture->state = TOUCH_GESTURE_IDLE;
}

bool TouchGestureMove(TouchGesture* gesture, Vec2 point) {
    gesture->current = point;
    if (gesture->state != TOUCH_GESTURE_PENDING) return false;
    float dx = point.x - gesture->start.x, dy = point.y - gesture->start.y;
    // Squared lengths avoid a root; a shift of (3, 0) gives 9, which is not below the limit, so it
    // drags.
    if (dx * dx + dy * dy < DRAG_DISTANCE_SQ) return false;
    gesture->state = TOUCH_GESTURE_DRAGGING;
    return true;
}

bool TouchGestureTick(TouchGesture* gesture, float seconds) {
    gesture->elapsed += seconds;
    if (gesture->state != TOUCH_GESTURE_PENDING || gesture->elapsed < HOLD_SECONDS) return false;
    gesture->state = TOUCH_GESTURE_DRAGGING;
    return true;
}
