#include "Base/Rtl/CallLog.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: mouse flags, hover, capture and drag and drop are not built yet.

Frame* IFrame::s_dragFrame;

void IFrame::MouseConstruct(Frame*) {
    CallLogAdd("IFrame::MouseConstruct");
}

void IFrame::MouseOnCreate(Frame*) {
    CallLogAdd("IFrame::MouseOnCreate");
}

void IFrame::MouseStateChanged(Frame*, unsigned state, unsigned changed) {
    CallLogAdd("IFrame::MouseStateChanged %#x %#x", state, changed);
}

void IFrame::MousePreDestroy(Frame*) {
    CallLogAdd("IFrame::MousePreDestroy");
}

void IFrame::MouseDestroy(Frame*) {
    CallLogAdd("IFrame::MouseDestroy");
}

// Until the mouse part keeps its own: what every frame starts with, left button and hover.
unsigned IFrame::MouseFlags(const Frame*) {
    return 0x11;
}

namespace {

constexpr unsigned MOUSE_HOVER_REFRESH = 0x1;
unsigned s_mouseState;

} // namespace

void IFrame::MouseRequestHoverRefresh() {
    s_mouseState |= MOUSE_HOVER_REFRESH;
}

// FIXME: the motion processing with the last mouse event is not built yet.
void IFrame::MouseHoverRefresh() {
    if (!(s_mouseState & MOUSE_HOVER_REFRESH)) return;
    s_mouseState &= ~MOUSE_HOVER_REFRESH;
    CallLogAdd("IFrame::MouseHoverRefresh");
}

void IFrame::MouseOnEvent(const EventHdr* hdr, const void*) {
    CallLogAdd("IFrame::MouseOnEvent %u", hdr->id);
}

bool IFrame::MouseTakesEscape() {
    return false;
}
