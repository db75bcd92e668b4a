// FIXME: debug drawing and fonts are not built yet: the calls into them are recorded in the call log.
#include "Base/Rtl/CallLog.h"
#include "Engine/Gr/GrInt.h"

void GrFontEndFrame() {
    CallLogAdd("GrFontEndFrame");
}

HandleObject* GrDebugCreate(unsigned mode) {
    CallLogAdd("GrDebugCreate %u", mode);
    return nullptr;
}
