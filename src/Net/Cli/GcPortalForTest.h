// Tests and fuzz targets drive the web portal without the web: requests are dropped, and the test hands in the
// answer of the request on its way.
#pragma once
#ifdef VANDREL_TEST_HOOKS
#include "Net/Cli/Linux/GcWeb.h"

namespace IGcPortal {
// Opens the portal on its default host without the web layer.
void InitOfflineForTest();
// The answer to the request on its way, as the web layer would hand it in.
void AnswerForTest(unsigned failure, const GcWebResponse* response);
// An operation runs, so an answer is awaited.
bool IsBusyForTest();
} // namespace IGcPortal
#endif
