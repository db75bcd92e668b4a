#include "Base/Rtl/CallLog.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: non-client elements are not built yet.

void IFrame::NonclientDestroy(Frame*) {
    CallLogAdd("IFrame::NonclientDestroy");
}

void IFrame::NonclientMouse(Frame* frame, unsigned eventId, unsigned element) {
    CallLogAdd("IFrame::NonclientMouse %u %u %u", frame->msg.frameId, eventId, element);
}

void IFrame::NonclientMouseLeave(Frame* frame) {
    CallLogAdd("IFrame::NonclientMouseLeave %u", frame->msg.frameId);
}

void IFrame::NonclientLanguageChanged() {
    CallLogAdd("IFrame::NonclientLanguageChanged");
}
