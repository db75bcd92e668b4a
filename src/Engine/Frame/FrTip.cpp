#include "Base/Rtl/CallLog.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: tooltips are not built yet.

void IFrame::TooltipConstruct(Frame*) {
    CallLogAdd("IFrame::TooltipConstruct");
}

void IFrame::TooltipDestroy(Frame*) {
    CallLogAdd("IFrame::TooltipDestroy");
}
