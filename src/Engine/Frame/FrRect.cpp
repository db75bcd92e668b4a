#include "Base/Rtl/CallLog.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: rectangles, placement and the layout queue are not built yet.

void IFrame::RectConstruct(Frame*) {
    CallLogAdd("IFrame::RectConstruct");
}

void IFrame::RectOnCreate(Frame*) {
    CallLogAdd("IFrame::RectOnCreate");
}

void IFrame::RectDestroy(Frame*) {
    CallLogAdd("IFrame::RectDestroy");
}
