#include "Base/Rtl/CallLog.h"
#include "Engine/Model/Model.h"

void ModelSuppressImpostors(bool suppress) {
    CallLogAdd("ModelSuppressImpostors %d", suppress);
}

void ModelForceHighDetail(bool force) {
    CallLogAdd("ModelForceHighDetail %d", force);
}

void ModelSetRetainUnused(bool retain) {
    CallLogAdd("ModelSetRetainUnused %d", retain);
}

void ModelShutdown() {
    CallLogAdd("ModelShutdown");
}

bool ModelFileBloat(uint32_t fileId, const void*, unsigned bytes, ModelExpandContext**) {
    CallLogAdd("ModelFileBloat %#x %u", fileId, bytes);
    return true;
}
