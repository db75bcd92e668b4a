#include "Base/Rtl/CallLog.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: touch contacts are not built yet.

void IFrame::TouchConstruct(Frame*) {
    CallLogAdd("IFrame::TouchConstruct");
}

void IFrame::TouchPreDestroy(Frame*) {
    CallLogAdd("IFrame::TouchPreDestroy");
}

void IFrame::TouchDestroy(Frame*) {
    CallLogAdd("IFrame::TouchDestroy");
}

// Until the touch part keeps its own: no frame takes touches.
unsigned IFrame::TouchFlags(const Frame*) {
    return 0;
}

void IFrame::TouchOnEvent(const EventHdr* hdr, const void*) {
    CallLogAdd("IFrame::TouchOnEvent %u", hdr->id);
}
