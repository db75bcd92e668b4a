#include "Base/Rtl/CallLog.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: a frame's text style and its pending decodes are not built yet.

void IFrame::TextConstruct(Frame*, Frame*) {
    CallLogAdd("IFrame::TextConstruct");
}

void IFrame::TextRelease(Frame*) {
    CallLogAdd("IFrame::TextRelease");
}

void IFrame::TextDestroy(Frame*) {
    CallLogAdd("IFrame::TextDestroy");
}

// The built-in font's 14 pixels, what every style has until fonts are registered.
float FrameTextStyleGetHeight(unsigned) {
    return 14 * FrameGetPixelSize();
}
