// FIXME: debug drawing is not built yet: the calls into it are recorded in the call log.
#include "Base/Rtl/CallLog.h"
#include "Engine/Gr/GrInt.h"

HandleObject* GrDebugCreate(unsigned mode) {
    CallLogAdd("GrDebugCreate %u", mode);
    return nullptr;
}
