#include "Base/Rtl/CallLog.h"
#include "Composite/Composite.h"

void CompositeInitialize() {
    CallLogAdd("CompositeInitialize");
}

void CompositeShutdown() {
    CallLogAdd("CompositeShutdown");
}
