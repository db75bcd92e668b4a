#include "Base/Rtl/CallLog.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: layout items are not built yet.

void IFrame::LayoutConstruct(Frame*) {
    CallLogAdd("IFrame::LayoutConstruct");
}

void IFrame::LayoutDestroy(Frame*) {
    CallLogAdd("IFrame::LayoutDestroy");
}
