// The network diagnostic.
// FIXME: the diagnostic is not built yet; a run is recorded in the call log and writes nothing.
#pragma once

void DiagRun(const char16_t* logFilePath); // runs to its end on the calling thread
const char16_t* DiagGetLogFileName();      // "NetworkDiag.log"
