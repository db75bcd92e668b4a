#include "Base/Rtl/CallLog.h"
#include "Composite/Composite.h"

void CompositeInitialize() {
    CallLogAdd("CompositeInitialize");
}

void CompositeShutdown() {
    CallLogAdd("CompositeShutdown");
}

void CompositeRefreshItem(unsigned itemId) {
    CallLogAdd("CompositeRefreshItem %u", itemId);
}

void CompositeEnumManifestFiles(unsigned compositeId, TArray<uint32_t>*) {
    CallLogAdd("CompositeEnumManifestFiles %u", compositeId);
}
