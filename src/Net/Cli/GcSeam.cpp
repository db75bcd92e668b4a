/*
 * Portal and web entry points that only log their call; init reports success whatever the host.
 */
#include "Base/Rtl/CallLog.h"
#include "Net/Cli/GcLocal.h"

bool GcPortalWebInit(const char16_t* hostText) {
    CallLogAdd("GcPortalWebInit %S", hostText);
    return true;
}

void GcPortalCancel() {
    CallLogAdd("GcPortalCancel");
}

void GcPortalFree() {
    CallLogAdd("GcPortalFree");
}

void GcWebClose() {
    CallLogAdd("GcWebClose");
}
