#include "Base/Rtl/CallLog.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: content layers, opacity and fades are not built yet.

void IFrame::ContentConstruct(Frame*) {
    CallLogAdd("IFrame::ContentConstruct");
}

void IFrame::ContentOnCreate(Frame*) {
    CallLogAdd("IFrame::ContentOnCreate");
}

void IFrame::ContentStateChanged(Frame*, unsigned state, unsigned changed) {
    CallLogAdd("IFrame::ContentStateChanged %#x %#x", state, changed);
}

void IFrame::ContentDestroy(Frame*) {
    CallLogAdd("IFrame::ContentDestroy");
}

void IFrame::ContentRectChanged(Frame*, unsigned code) {
    CallLogAdd("IFrame::ContentRectChanged %u", code);
}
