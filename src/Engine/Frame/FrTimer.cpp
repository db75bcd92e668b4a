#include "Base/Rtl/CallLog.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: frame timers are not built yet.

void IFrame::TimersConstruct(Frame*) {
    CallLogAdd("IFrame::TimersConstruct");
}

void IFrame::TimersDestroy(Frame*) {
    CallLogAdd("IFrame::TimersDestroy");
}
