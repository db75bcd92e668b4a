/*
 * Records each run request in the call log and runs no test.
 */
#include "Base/Rtl/CallLog.h"
#include "Net/DiagLib/Diag.h"

void DiagRun(const char16_t* logFilePath) {
    CallLogAdd("DiagRun %S", logFilePath);
}

const char16_t* DiagGetLogFileName() {
    return u"NetworkDiag.log";
}
