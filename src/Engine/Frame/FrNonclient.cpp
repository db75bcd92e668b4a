#include "Base/Rtl/CallLog.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: non-client elements are not built yet.

void IFrame::NonclientDestroy(Frame*) {
    CallLogAdd("IFrame::NonclientDestroy");
}

void IFrame::NonclientLanguageChanged() {
    CallLogAdd("IFrame::NonclientLanguageChanged");
}
