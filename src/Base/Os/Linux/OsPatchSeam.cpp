/*
 * Records install and media center restart requests in the call log, performs neither and returns
 * fixed results.
 */
#include "Base/Os/OsPatch.h"
#include "Base/Rtl/CallLog.h"

unsigned OsPatchInstall(const void*, unsigned bytes, const char16_t* target, bool image) {
    CallLogAdd("OsPatchInstall %u %S %d", bytes, target ? target : u"", image);
    return 1;
}

int OsMediaCenterRestart() {
    CallLogAdd("OsMediaCenterRestart");
    return -1;
}
