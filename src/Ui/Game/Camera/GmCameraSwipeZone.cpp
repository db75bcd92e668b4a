/*
 * Follows a single touch from press to release and reports it to the parent. OnTouchDown claims
 * the zone by setting m_touch, and other touches are ignored until OnTouchEnd gives it back. In
 * between, m_gesture holds whether the touch is pending or dragging; either OnTouchMove or
 * OnUpdate can start the drag, and whichever does sets m_last, the point later movements are
 * measured from. The two scale messages write straight into the instance, and the rest goes
 * through CtlInstanceProc.
 */
#include "Ui/Game/Camera/GmCameraSwipeZone.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Event/Event.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/Common/TouchGesture.h"

namespace {

constexpr Vec2 DEFAULT_SCALE = {8, 4};
constexpr int NO_TOUCH = -1;

struct SwipeZone : CtlInstance {
    int m_touch = NO_TOUCH;
    TouchGesture m_gesture = {};
    Vec2 m_last = {};
    // sx and sy serve both kinds of scaling. The a and b fields are read only while m_adaptive is
    // true, so the zeros here never become a divisor.
    GmCameraSwipeZoneAdaptive m_scale = {DEFAULT_SCALE.x, DEFAULT_SCALE.y, 0, 0, 0, 0};
    bool m_adaptive = false;

    void OnCreate(uintptr_t) {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        FrameSetTouchFlags(m_frameId, FRAME_TOUCH_ENABLE, 0);
        FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
    }
    void Notify(unsigned notifyId, Vec2 point) {
        GmCameraSwipeZoneTouch touch = {m_gesture.touchId, point.x, point.y};
        FrameNotify(m_frameId, notifyId, &touch, nullptr);
    }
    bool Tracks(const FrameTouchMsg& touch) const { return m_touch == (int)touch.index; }
    // Adaptive example: a 1200 by 600 window at 200 DPI is 6 by 3 inches. With a0 2, a1 4, b0 1
    // and b1 2, the short side gives t = 0.5 and a divisor of 1.5. Moving 120 across a view 1200
    // wide is 0.6 inches, then 0.4, and with sx 8 the result is 3.2.
    Vec2 Scale(Vec2 movement) const {
        if (!m_adaptive) return {movement.x * m_scale.sx, movement.y * m_scale.sy};
        unsigned window[2], dpi[2];
        EventGetWindowSize(window);
        EventGetDpi(dpi);
        Vec2 view = GmViewGetSize();
        // Until the window has told its size and DPI the screen's size is unknown: plain scaling stands in.
        if (!window[0] || !window[1] || !dpi[0] || !dpi[1] || view.x <= 0 || view.y <= 0)
            return {movement.x * m_scale.sx, movement.y * m_scale.sy};
        float inchesX = (float)window[0] / dpi[0], inchesY = (float)window[1] / dpi[1];
        // The movement as a share of the view, so that the window's size in inches times it is inches.
        float shareX = movement.x / view.x, shareY = movement.y / view.y;
        // Equal a0 and a1 would divide by zero; t is then 1, which makes b1 the divisor.
        float t = m_scale.a1 != m_scale.a0 ? (std::min(inchesX, inchesY) - m_scale.a0) / (m_scale.a1 - m_scale.a0) : 1;
        t = std::clamp(t, 0.0f, 1.0f);
        float divisor = m_scale.b0 + (m_scale.b1 - m_scale.b0) * t;
        // Written as a negation so that a NaN divisor is caught along with zero and negative ones.
        if (!(divisor > 0)) return {0, 0};
        return {inchesX * shareX / divisor * m_scale.sx, inchesY * shareY / divisor * m_scale.sy};
    }
    void OnTouchDown(void* data, void*) {
        const FrameTouchMsg& touch = *(const FrameTouchMsg*)data;
        if (m_touch != NO_TOUCH || !Finite(touch)) return;
        m_touch = (int)touch.index;
        // The gesture has to begin before the first Notify, which takes the touch id from it.
        TouchGestureBegin(&m_gesture, touch.index, {touch.x, touch.y});
        Notify(GM_CAMERA_SWIPE_ZONE_NOTIFY_BEGIN, {touch.x, touch.y});
    }
    void OnTouchMove(void* data, void*) {
        const FrameTouchMsg& touch = *(const FrameTouchMsg*)data;
        if (!Tracks(touch) || !Finite(touch)) return;
        const Vec2 point = {touch.x, touch.y};
        if (m_gesture.state == TOUCH_GESTURE_PENDING) {
            if (!TouchGestureMove(&m_gesture, point)) return;
            Notify(GM_CAMERA_SWIPE_ZONE_NOTIFY_DRAG_BEGIN, point);
            // Measuring starts at the point that began the drag, so the movement spent on getting
            // there is not sent.
            m_last = point;
        } else if (m_gesture.state == TOUCH_GESTURE_DRAGGING) {
            TouchGestureMove(&m_gesture, point);
            Notify(GM_CAMERA_SWIPE_ZONE_NOTIFY_DRAG, Scale({point.x - m_last.x, point.y - m_last.y}));
            m_last = point;
        }
    }
    void OnUpdate(void* data, void*) {
        if (m_gesture.state != TOUCH_GESTURE_PENDING) return;
        if (!TouchGestureTick(&m_gesture, *(const float*)data)) return;
        Notify(GM_CAMERA_SWIPE_ZONE_NOTIFY_DRAG_BEGIN, m_gesture.start);
        // A drag begun by holding measures from the start point instead, so a small shift made
        // during the hold is part of the first movement.
        m_last = m_gesture.start;
    }
    // The point is not checked here: an end without a finite point must still free the zone, and
    // the notifications use the stored start point.
    void OnTouchEnd(const FrameTouchMsg& touch) {
        if (!Tracks(touch)) return;
        if (m_gesture.state == TOUCH_GESTURE_PENDING) Notify(GM_CAMERA_SWIPE_ZONE_NOTIFY_TAP, m_gesture.start);
        if (m_gesture.state == TOUCH_GESTURE_DRAGGING) Notify(GM_CAMERA_SWIPE_ZONE_NOTIFY_DRAG_END, m_gesture.start);
        TouchGestureEnd(&m_gesture);
        m_touch = NO_TOUCH;
    }
    void OnTouchUp(void* data, void*) { OnTouchEnd(*(const FrameTouchMsg*)data); }
    void OnTouchCancel(void* data, void*) { OnTouchEnd(*(const FrameTouchMsg*)data); }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = measure.height;
    }
    // A point that is not a number would turn the camera by nothing sensible.
    static bool Finite(const FrameTouchMsg& touch) {
        if (std::isfinite(touch.x) && std::isfinite(touch.y)) return true;
        LogMsgA(LOG_TYPE_ERROR, "GmCameraSwipeZone: touch %u without a finite point dropped", touch.index);
        return false;
    }
};

} // namespace

// The scale messages are answered here and do not reach CtlInstanceProc. Plain scaling replaces
// only sx and sy, while the adaptive message replaces all six values.
unsigned GmCameraSwipeZoneProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case GM_CAMERA_SWIPE_ZONE_MSG_SCALE: {
        SwipeZone& zone = *static_cast<SwipeZone*>(CtlInstanceGet(*hdr));
        const float* scale = (const float*)data;
        zone.m_scale.sx = scale[0];
        zone.m_scale.sy = scale[1];
        zone.m_adaptive = false;
        return 0;
    }
    case GM_CAMERA_SWIPE_ZONE_MSG_ADAPTIVE: {
        SwipeZone& zone = *static_cast<SwipeZone*>(CtlInstanceGet(*hdr));
        zone.m_scale = *(const GmCameraSwipeZoneAdaptive*)data;
        zone.m_adaptive = true;
        return 0;
    }
    }
    return CtlInstanceProc<SwipeZone>(hdr, data, result);
}
