#include "Base/Rtl/CallLog.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: the form control a frame is bound to is not built yet.

void IFrame::FormConstruct(Frame*) {
    CallLogAdd("IFrame::FormConstruct");
}
