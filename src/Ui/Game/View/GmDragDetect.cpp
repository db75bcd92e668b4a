/*
 * Turns a press into at most one drag: Begin arms the detector, Move and Tick each test their own
 * limit, and StartDrag accepts the first that is met, since it succeeds only while armed.
 */
#include "Ui/Game/View/GmDragDetect.h"

namespace {

constexpr float DRAG_DISTANCE_SQ = 9;
constexpr float DRAG_HOLD_SECONDS = 0.2f;

bool StartDrag(GmDragDetect* detector, bool due) {
    if (detector->state != GM_DRAG_ARMED || !due) return false;
    detector->state = GM_DRAG_DRAGGING;
    return true;
}

} // namespace

void GmDragDetectBegin(GmDragDetect* detector, uint32_t value, Vec2 point) {
    *detector = {value, point, point, 0, GM_DRAG_ARMED};
}

bool GmDragDetectMove(GmDragDetect* detector, Vec2 point) {
    detector->current = point;
    const float dx = point.x - detector->start.x, dy = point.y - detector->start.y;
    // Compares squares: a move of (2, 2) gives 8 and is too short.
    return StartDrag(detector, dx * dx + dy * dy >= DRAG_DISTANCE_SQ);
}

bool GmDragDetectTick(GmDragDetect* detector, float seconds) {
    detector->holdSeconds += seconds;
    return StartDrag(detector, detector->holdSeconds >= DRAG_HOLD_SECONDS);
}

void GmDragDetectReset(GmDragDetect* detector) {
    detector->state = GM_DRAG_IDLE;
}
