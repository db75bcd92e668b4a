#include "Base/Rtl/CallLog.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: a frame's own cursor is not built yet.

void IFrame::CursorConstruct(Frame*) {
    CallLogAdd("IFrame::CursorConstruct");
}

void IFrame::CursorDestroy(Frame*) {
    CallLogAdd("IFrame::CursorDestroy");
}
