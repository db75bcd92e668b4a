// The observer options on the HUD while observing: the observer camera, which the game server follows too, and
// the interface hider.
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Observe/Observe.h"

namespace {

constexpr unsigned CAMERA_STYLE = 0x10300 | CTL_BTN_STYLE_CHECKBOX, PLACE = 276;
constexpr TextStringId TEXT_CAMERA = 828;
constexpr float WIDTH = 130;

// The camera box starts checked only when the director mode is on in the camera and the stored
// preference is set too; the hider box follows its preference alone. Only the boxes are set here,
// while the mode itself changes in ChildNotify.
void Create(FrameId frame) {
    FrameId camera = FrameCreate(frame, CAMERA_STYLE, OB_OPTIONS_CHILD_CAMERA, UiCtlBtnProc,
                                 (uintptr_t)TextEncodeId(TEXT_CAMERA), nullptr);
    CtlSendValue85(camera, GmCamGetModeFlag(GM_CAM_MODE_DIRECTOR) && PrefGetFlag(PREF_FLAG_OBSERVE_CAMERA));
    FrameId hider = FrameCreate(frame, 0, OB_OPTIONS_CHILD_HIDE_UI, UiCtlHideUiProc, 0, nullptr);
    CtlSendValue85(hider, PrefGetFlag(PREF_FLAG_OBSERVE_HIDE_UI) != 0);
}

// Both boxes report through the same pair of notifications, so the state is read from the
// notification id and the option from the child code. Other notifications are dropped first, as
// they would otherwise count as unchecked.
void ChildNotify(const FrameMsgNotify& notify) {
    if (notify.notifyId != CTL_BTN_NOTIFY_CHECKED && notify.notifyId != CTL_BTN_NOTIFY_UNCHECKED) return;
    uint32_t on = notify.notifyId == CTL_BTN_NOTIFY_CHECKED;
    if (notify.childCode == OB_OPTIONS_CHILD_CAMERA) {
        CharCliSendCommand32(on);
        GmCamSetModeFlag(GM_CAM_MODE_DIRECTOR, on);
        PrefSetFlag(PREF_FLAG_OBSERVE_CAMERA, on);
    } else if (notify.childCode == OB_OPTIONS_CHILD_HIDE_UI) {
        PrefSetFlag(PREF_FLAG_OBSERVE_HIDE_UI, on);
    }
}

// Layout and measuring share this walk, so the boxes are placed in the order in which they were
// measured.
template <typename Place> void Stack(FrameId frame, Place place) {
    place(FrameGetChild(frame, OB_OPTIONS_CHILD_CAMERA));
    place(FrameGetChild(frame, OB_OPTIONS_CHILD_HIDE_UI));
}

} // namespace

unsigned ObOptionsProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: Create(hdr.frameId); break;
    case FRAME_MSG_CHILD_NOTIFY: ChildNotify(*(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        Stack(hdr.frameId, [&](FrameId child) { FrameSetMargins(child, PLACE, &rect, nullptr); });
        return 1;
    }
    // The width is fixed at 130 whatever is offered; the height is what the two boxes occupy at
    // that width.
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        MathRect rect = {0, 0, WIDTH, measure.height};
        Vec2 size = {};
        Stack(hdr.frameId, [&](FrameId child) { FrameMarginsOccupy(child, PLACE, &rect, &size, nullptr); });
        measure.size[0] = WIDTH;
        measure.size[1] = size.y;
        return 1;
    }
    }
    return FrameDefProc(header, data, result);
}
