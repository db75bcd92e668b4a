// The mobile HUD's touch surfaces: the joystick steers the character, the swipe zone turns the camera, the menu
// button opens and closes the mobile menu, the action cluster acts on the target and runs its buttons' key actions.
#include "AgentView/AgentView.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameMsg.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Camera/GmCameraSwipeZone.h"
#include "Ui/Game/Common/GmWalk.h"
#include "Ui/Game/Hud/GmCtlVirtualJoystick.h"
#include "Ui/Game/Hud/GmMobileActionCluster.h"
#include "Ui/Game/View/GmViewLocal.h"

using namespace IGmView;

namespace {

constexpr unsigned CODE_JOYSTICK = 84, CODE_SWIPE_ZONE = 12, CODE_ACTION_CLUSTER = 93;
// The mobile menu button toggles the menu on its page of the start menu.
constexpr unsigned CODE_MOBILE_MENU_BUTTON = 95, CODE_MOBILE_MENU = 92, MOBILE_MENU_PAGE = 5;

void JoystickNotify(FrameId view, const FrameMsgNotify& notify) {
    switch (notify.notifyId) {
    case GM_CTL_VIRTUAL_JOYSTICK_NOTIFY_DEFLECTION: {
        const GmCtlVirtualJoystickDeflection& stick = *(const GmCtlVirtualJoystickDeflection*)notify.data;
        GmViewCloseInteractionWindows(view);
        GmWalkSetSteer({stick.outX, stick.outY});
        break;
    }
    case GM_CTL_VIRTUAL_JOYSTICK_NOTIFY_KNOB:
        if (!*(const uint32_t*)notify.data) GmWalkSetSteer({0, 0});
        break;
    }
}

void SwipeNotify(FrameId view, const FrameMsgNotify& notify) {
    const GmCameraSwipeZoneTouch& touch = *(const GmCameraSwipeZoneTouch*)notify.data;
    bool held = s_view.swipeHeld && s_view.swipeTouch == touch.touchId;
    switch (notify.notifyId) {
    case GM_CAMERA_SWIPE_ZONE_NOTIFY_BEGIN:
        if (s_view.swipeHeld) break;
        s_view.swipeHeld = true;
        s_view.swipeTouch = touch.touchId;
        break;
    // A tap is a left click on the world at its point, the button let go at once; the view's clicks come
    // client-normalized, as the frame system gives its mouse points.
    case GM_CAMERA_SWIPE_ZONE_NOTIFY_TAP: {
        if (!held) break;
        const Vec2 point = FrameLocalToNormalized(view, FrameMapPoint(notify.childId, {touch.x, touch.y}, view));
        const FrameMouseMsg mouse = {FRAME_BUTTON_LEFT, 0, point.x, point.y, 1, GM_WALK_BUTTON_LEFT, 0};
        GmViewClickWorld(view, mouse);
        if (!s_view.observer) {
            GmWalkLeftButtonUp();
            GmWalkMouseButtons(GM_WALK_BUTTON_LEFT, false);
        }
        s_view.swipeHeld = false;
        break;
    }
    case GM_CAMERA_SWIPE_ZONE_NOTIFY_DRAG_BEGIN: GmCamSetModeFlag(GM_CAM_MODE_MOUSE_DRAG, 1); break;
    case GM_CAMERA_SWIPE_ZONE_NOTIFY_DRAG:
        if (held) {
            const float delta[2] = {touch.x, touch.y};
            GmCamRotate(GM_CAM_INPUT_DRAG, delta);
        }
        break;
    // The drag mode goes with the drag, as it does when a dragging button is let go.
    case GM_CAMERA_SWIPE_ZONE_NOTIFY_DRAG_END:
        GmCamSetModeFlag(GM_CAM_MODE_MOUSE_DRAG, 0);
        if (held) s_view.swipeHeld = false;
        break;
    }
}

} // namespace

bool IGmView::TouchNotify(FrameId view, const FrameMsgNotify& notify) {
    if (notify.notifyId < FRAME_NOTIFY_EX) return false;
    if (notify.childCode == CODE_MOBILE_MENU_BUTTON) {
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK)
            GmViewShowMobileMenu(view, !FrameGetChild(view, CODE_MOBILE_MENU), MOBILE_MENU_PAGE);
        return true;
    }
    if (notify.childCode == CODE_ACTION_CLUSTER) {
        if (notify.notifyId == GM_MOBILE_CLUSTER_NOTIFY_WEAPON) {
            GmViewActOnAgent(AvGetTarget(), false, 0);
        } else if (notify.notifyId == GM_MOBILE_CLUSTER_NOTIFY_ACTION) {
            // The button stands for its key: the action runs as the key's press would run it.
            const FrameMsgKey key = {(unsigned)(uintptr_t)notify.data, 0, 0};
            KeyDown(view, key);
        }
        return true;
    }
    if (notify.childCode == CODE_JOYSTICK) {
        JoystickNotify(view, notify);
        return true;
    }
    if (notify.childCode != CODE_SWIPE_ZONE) return false;
    SwipeNotify(view, notify);
    return true;
}
