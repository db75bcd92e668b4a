/*
 * Routes frame messages to the virtual operations of the object in a frame's class slot, and gives
 * placed frames one routine for both layout and measure. Dispatch runs the operation first and
 * FrameDefProc after it with the same data and result, so an operation can fill these but can't
 * keep the message from going on. Layout and measure reach Place through Dispatch too, and differ
 * in whether Place gets a size to fill.
 */
#include "Ui/Controls/UiCtlInstance.h"

CUiCtlFrame* UiCtlInstanceGet(const FrameMsgHdr& hdr) {
    ASSERT(hdr.param);
    void* ptr = *hdr.param;
    ASSERT(ptr);
    return static_cast<CUiCtlFrame*>(ptr);
}

// The operations return nothing: they answer through data or result, and the caller gets
// FrameDefProc's return value. A message without a case here goes straight to FrameDefProc.
unsigned CUiCtlFrame::Dispatch(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_TICK: OnFrameTick(data); break;
    case FRAME_MSG_UPDATE: OnFrameUpdate(data); break;
    case FRAME_MSG_BUILD_CONTENT: OnFrameBuildContent(data); break;
    case FRAME_MSG_CHAR: OnFrameKey(data); break;
    case FRAME_MSG_QUERY_CLOSE: OnFrameQueryClose(result); break;
    case FRAME_MSG_BUILD_LAYERS: OnFrameBuildLayers(data); break;
    case FRAME_MSG_CREATE: OnFrameCreate(data); break;
    case FRAME_MSG_DESTROY: OnFrameDestroy(); break;
    case FRAME_MSG_ENABLE: OnFrameEnable(data); break;
    case FRAME_MSG_GAMEPAD_ACTION: OnFrameGamepadAction(data, result); break;
    case FRAME_MSG_GAMEPAD_LANDING: OnFrameGamepad19(data, result); break;
    case FRAME_MSG_GET_PADDING: OnFrameGetPadding(result); break;
    case FRAME_MSG_KEY_DOWN: OnFrameAction(data); break;
    case FRAME_MSG_KEY_REMAP: OnFrameKeyRemap(); break;
    case FRAME_MSG_LANGUAGE: OnFrameLanguageChanged(data); break;
    case FRAME_MSG_MOUSE_DOWN: OnFrameMouseDown(data); break;
    case FRAME_MSG_MOUSE_OVER: OnFrameMouseHover(data); break;
    case FRAME_MSG_MOUSE_MOVE: OnFrameMouse44(data); break;
    case FRAME_MSG_MOUSE_UP: OnFrameMouse46(data); break;
    case FRAME_MSG_MOUSE_WHEEL: OnFrameMouse47(data); break;
    case FRAME_MSG_MOUSE_HWHEEL: OnFrameMouse48(data); break;
    case FRAME_MSG_POSTED: OnFrameNet(data); break;
    case FRAME_MSG_CHILD_NOTIFY: OnFrameChildNotify(data); break;
    case FRAME_MSG_NOTIFY_SELF: OnFrameMsg50(data, result); break;
    case FRAME_MSG_RECT: OnFrameMsg52(data); break;
    case FRAME_MSG_PREPARE: OnFramePrepare(data); break;
    case FRAME_MSG_RENDER_3D: OnFrameRender3d(data); break;
    case FRAME_MSG_SHOW: OnFrameShow(data); break;
    case FRAME_MSG_LAYOUT: OnFrameLayout(data); break;
    case FRAME_MSG_MEASURE: OnFrameMeasure(data); break;
    case FRAME_MSG_TEXT_DECODED: OnFrameTextDecoded(data); break;
    case FRAME_MSG_TIMER: OnFrameTimer(data); break;
    }
    return FrameDefProc(hdr, data, result);
}

void CUiCtlPlacedFrame::OnFrameLayout(void* data) {
    const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
    MathRect margins = {0, 0, layout.width, layout.height};
    Place(&margins, nullptr);
}

void CUiCtlPlacedFrame::OnFrameMeasure(void* data) {
    const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
    Vec2 occupied = Occupied(measure.width, measure.height);
    // size points at the asker's storage, so the answer gets out although the message is const.
    measure.size[0] = occupied.x;
    measure.size[1] = occupied.y;
}

Vec2 CUiCtlPlacedFrame::Occupied(float width, float height) {
    // Place takes the room by pointer and may use it up, so each call gets a fresh one; occupied
    // starts at zero, so a Place that adds nothing reports 0 by 0.
    MathRect room = {0, 0, width, height};
    Vec2 occupied = {0, 0};
    Place(&room, &occupied);
    return occupied;
}
