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
