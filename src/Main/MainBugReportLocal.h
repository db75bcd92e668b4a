#pragma once
#include <atomic>
#include <cstdint>

#include "Main/MainBugReport.h"

namespace IMainBugReport {

constexpr unsigned SMTP_PORT = 25;
constexpr unsigned REPLY_BYTES = 1460;

// Lies at the end of the caller's report buffer, aligned to 8.
struct Job {
    const char* report; // UTF-8, in the same buffer, in front of the record
    uint32_t port;
    char host[128];
    char from[128];
    char subject[512];
    char notes[1554];
    const std::atomic<bool>* stop; // set by MainBugReportAbort; null when synchronous
};

#ifdef VANDREL_TEST_HOOKS
// Tests aim the mail at their own recipients; null restores the makers' list.
void SetRecipientsForTest(const char* recipients);
#endif
const char* NoReplyAddress();
const char* GreetingHost();

} // namespace IMainBugReport

// 0 when the mail was accepted, 1 on any failure.
unsigned MainBugReportThreadProc(IMainBugReport::Job* job);
// Sends each string of the null-terminated list without its terminator; the result of the last send.
bool MainBugReportSendStrings(int sock, const char* first, ...);
