// The crash reporter's entries for the executive and the event system: exceptions (signals standing for the
// Windows exceptions), thread dumps of the watchdog, and the mail sender behind the crash dialog.
#pragma once
#include <pthread.h>

#include <cstdint>

enum : unsigned {
    ERROR_EXCEPTION_ACCESS_VIOLATION = 0xC0000005, // SIGSEGV, SIGBUS
    ERROR_EXCEPTION_STACK_OVERFLOW = 0xC00000FD,   // SIGSEGV on the guard page
    ERROR_EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D,
    ERROR_EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094,
    ERROR_EXCEPTION_INT_OVERFLOW = 0xC0000095,
    ERROR_EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E,
    ERROR_EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F,
    ERROR_EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090,
    ERROR_EXCEPTION_FLT_OVERFLOW = 0xC0000091,
    ERROR_EXCEPTION_FLT_UNDERFLOW = 0xC0000093,
    ERROR_EXCEPTION_BREAKPOINT = 0x80000003, // SIGTRAP
};

enum : int {
    ERROR_EXCEPTION_CONTINUE = -1, // go on where the thread stopped
    ERROR_EXCEPTION_HANDLE = 1,    // reported: the handler (or the end of the process) follows
};

struct ErrorException {
    unsigned code; // ERROR_EXCEPTION_
    bool write;    // an access violation by a write
    // The inaccessible address of an access violation; else the faulting instruction (a breakpoint's 0xCC).
    uintptr_t address;
    void* context; // the thread's ucontext_t at the fault
};

// Reports the exception and answers ERROR_EXCEPTION_HANDLE, or ERROR_EXCEPTION_CONTINUE for a breakpoint that
// is no crash (a lone 0xCC: the thread goes on after it). Runs on the faulting thread, in its signal handler.
int ErrorExceptionReport(ErrorException* exception);

// What a failure on the calling thread adds to its report: proc runs on that thread while the report is made, and
// its ErrorReportAddText sections go into that report alone, without allocating. Null removes it.
using ErrorThreadReportProc = void (*)();
void ErrorSetThreadReportProc(ErrorThreadReportProc proc);

struct ErrorThread {
    pthread_t thread;
    const char16_t* name; // the section prefix
};
// Appends a thread report of the listed threads to the report log; the listed threads are stopped while
// they are read. Without a deadlocked thread ("Check Deadlock") the program goes on. With one ("Deadlock",
// which must be one of the list) the crash dialog follows, the deadlocked thread is sent into ErrorCrashNow
// and the process ends. Never called on a listed thread.
void ErrorDumpThreads(const ErrorThread* threads, unsigned count, const ErrorThread* deadlocked);

// What the crash dialog's send button hands to the crash-report mail.
struct ErrorReportMail {
    const char* moduleName;
    const char* title;
    const char* sourcePath;
    int line;
    const char* notes; // UTF-8
    const char* report;
    bool includeSender;
};
// True when the mail was accepted. Without a sender the send fails.
using ErrorReportSendProc = bool (*)(const ErrorReportMail* mail);
void ErrorSetReportSender(ErrorReportSendProc proc);

// What the crash dialog shows and sends.
struct ErrorDialogArgs {
    const char* moduleName;
    const char* title;
    const char* sourcePath;
    int line;
    const char* report;
    ErrorReportSendProc sender; // null: a send fails
};
// The crash dialog drawn on a display: true once the report was sent. Without a display, or before the start-up
// sets one, the dialog answers "Don't send".
using ErrorDialogProc = bool (*)(const ErrorDialogArgs* args);
void ErrorSetDialog(ErrorDialogProc proc);
