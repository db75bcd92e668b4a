// Test hooks of the file client.
#pragma once
#include <cstdint>

struct FcSrvIo;
struct FcSrvReport;

#ifdef VANDREL_TEST_HOOKS
using FcArchiveHookForTest = void (*)(unsigned index);
// Null restores the executive's sockets, lookups and timers.
void FcSrvSetIoForTest(const FcSrvIo* io);
// Null restores the request bookkeeping as what the connections report to.
void FcSrvSetReportForTest(const FcSrvReport* report);

// Called before every change the landing makes to the archive (a write, a deletion, a link, a commit) with the
// number of changes before it; it may block, or end the process.
void FcArchiveSetHookForTest(FcArchiveHookForTest hook);
// The priority of the file's work record; FILECLI_NUM_PRIORITY when it has none.
unsigned FcArchiveGetPriorityForTest(uint32_t fileId);
// The lane of the file's work record: 0 the client context's, 1 the background's; 2 when it has none.
unsigned FcArchiveGetLaneForTest(uint32_t fileId);

// The last task id handed out in the calling thread's property context.
void FcApiSetLastTaskIdForTest(uint32_t taskId);
#endif
