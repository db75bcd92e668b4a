// The crash-report mail: one SMTP conversation that hands the report to the makers, on a thread of its own
// that the crash dialog polls and may abort.
#pragma once
#include <cstdint>

struct ErrorReportMail;

struct MainBugReportThread;

// The player's address, once known; before that mails come from the no-reply address.
void MainBugReportSetSender(const char16_t* address);
// server is "host[:port]" (port 25 without one). The job record goes at the end of the buffer, whose report
// text in front of it it terminates. Returns the thread, or null when synchronous (the conversation then ran
// on the caller's thread). Every thread handle ends in MainBugReportAbort.
MainBugReportThread* MainBugReportSend(const char* moduleName, const char* server, const char* title,
                                       const char* sourcePath, unsigned line, const char* notes, unsigned bufferSize,
                                       char* buffer, bool synchronous, bool useSender);
// True once the thread ended; exit code 0 when the mail was accepted, 1 when it failed. No thread: 0, true.
bool MainBugReportIsDone(MainBugReportThread* thread, unsigned* exitCode);
// Stops the conversation if it still runs and releases the handle; null does nothing.
void MainBugReportAbort(MainBugReportThread* thread);

// The crash dialog's sender: tries the makers' mail servers in turn, each within its time-out.
bool MainBugReportMail(const ErrorReportMail* mail);
