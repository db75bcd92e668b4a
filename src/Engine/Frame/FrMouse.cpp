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
