#include "Base/Rtl/CallLog.h"
#include "Net/Cli/GcLocal.h"

// FIXME: the transaction machine is not built yet: nothing is queued, so there is nothing to run.
void GcTransRun() {}

// What the machine answers, whether or not a transaction waits.
bool GcTransSetResult(unsigned transId, unsigned status) {
    CallLogAdd("GcTransSetResult %u %u", transId, status);
    return status == 0;
}

// FIXME: the authentication session is not built yet: its connection stays without a MsgConn.
bool GcAuthConnOpen(unsigned code, NtSocket*, unsigned bytes, const void*, void**) {
    CallLogAdd("GcAuthConnOpen %u %u", code, bytes);
    return true;
}
