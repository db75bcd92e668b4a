#include "Base/Rtl/CallLog.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: cursors are not built yet: the standard arts, a frame's own cursor, the show counter, the hardware
// cursor and the software model.

void IFrame::CursorConstruct(Frame*) {
    CallLogAdd("IFrame::CursorConstruct");
}

void IFrame::CursorDestroy(Frame*) {
    CallLogAdd("IFrame::CursorDestroy");
}

int FrameShowCursor(int show) {
    CallLogAdd("FrameShowCursor %d", show);
    return 1;
}

void IFrame::CursorUpload() {
    CallLogAdd("IFrame::CursorUpload");
}

void IFrame::CursorDraw() {
    CallLogAdd("IFrame::CursorDraw");
}

void IFrame::CursorScreenChanged() {
    CallLogAdd("IFrame::CursorScreenChanged");
}

void IFrame::CursorOwnerChanged(Frame* frame) {
    CallLogAdd("IFrame::CursorOwnerChanged %u", frame ? frame->msg.frameId : 0);
}
