#include "Base/Rtl/CallLog.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: tooltips are not built yet.

void IFrame::TooltipConstruct(Frame*) {
    CallLogAdd("IFrame::TooltipConstruct");
}

void IFrame::TooltipDestroy(Frame*) {
    CallLogAdd("IFrame::TooltipDestroy");
}

void IFrame::TooltipMouseOver(Frame* frame) {
    CallLogAdd("IFrame::TooltipMouseOver %u", frame ? frame->msg.frameId : 0);
}
