#pragma once
#include <ucontext.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Base/Os/Linux/Exe/ErrDump/EdError.h"
#include "Base/Rtl/Path.h"

namespace IEd {

constexpr unsigned REPORT_TEXT_BYTES = 0x80000;
constexpr unsigned MAX_FRAMES = 100;
constexpr unsigned MAX_THREADS = 64;

// Registers in the order the report and the dump write them.
enum : unsigned {
    REGISTER_RAX,
    REGISTER_RBX,
    REGISTER_RCX,
    REGISTER_RDX,
    REGISTER_RSI,
    REGISTER_RDI,
    REGISTER_RBP,
    REGISTER_RSP,
    REGISTER_R8,
    REGISTER_R9,
    REGISTER_R10,
    REGISTER_R11,
    REGISTER_R12,
    REGISTER_R13,
    REGISTER_R14,
    REGISTER_R15,
    REGISTER_RIP,
    REGISTER_EFL,
    REGISTER_CSGSFS,
    REGISTER_COUNT
};

// What a thread leaves of itself for a report: its registers and the frames of its stack.
struct ThreadState {
    int tid;
    bool hasContext;
    uint64_t regs[REGISTER_COUNT];
    unsigned frameCount;
    uintptr_t framePc[MAX_FRAMES];
    uintptr_t frameCfa[MAX_FRAMES]; // the frame's stack address before its call
};

// Static storage, so a report allocates nothing: the heap may be what failed.
struct Report {
    unsigned used;
    char16_t logPath[MAX_PATH];
    char text[REPORT_TEXT_BYTES + 1]; // and its terminator
};

enum : unsigned {
    DIALOG_CLOSED = 0, // no dialog could be made
    DIALOG_SEND = 1,
    DIALOG_DONT_SEND = 2,
};

// One report at a time: another thread's failure waits, and a failure inside this thread's own report ends
// the process at once with the summary already written.
Report* ReportBegin();
void ReportEnd();

void CaptureContext(ThreadState* state, const ucontext_t* context);
// The calling thread's frames from the one whose instruction is startPc (all of them when none is).
void CaptureFrames(ThreadState* state, uintptr_t startPc);
// False when any byte of the range cannot be read.
bool ReadMemory(void* dst, uintptr_t address, size_t bytes);

// Appends what fits; a line feed without a carriage return before it becomes a space.
void ErrorReportPrintf(Report* report, const char* format, ...);
void ErrorReportSection(Report* report, const char* title);
void ErrorReportSystem(Report* report);
void ErrorDumpThread(Report* report, const char16_t* prefix, const ThreadState* state, bool registerDumps);
void ErrorReportLogs(Report* report);
void ErrorReportExtraText(Report* report);
// The calling thread's report proc, whose sections go into this report.
void ErrorReportThreadText(Report* report);
void ErrorReportWriteLog(Report* report);
// Appends a report to the log; a log that the report would take past the cap is renamed with ".old" first (an
// earlier ".old" goes) and a new one begins. Created readable by its owner only.
constexpr unsigned REPORT_LOG_CAP_BYTES = 4 * REPORT_TEXT_BYTES;
void ReportLogAppend(const char* path, const char* text, unsigned bytes, unsigned capBytes);
// The file-name part of the dump path, for the header.
const char16_t* DumpFileName();
void DumpPath(char16_t* dst, unsigned chars);
void ErrorWriteMinidump(const ErrorException* exception, const ThreadState* threads, unsigned count);
unsigned ErrorDialogShow(const char* title, const char* sourcePath, int line, Report* report);

void FutexWait(std::atomic<int>* word, int value, int timeoutMs);
void FutexWakeAll(std::atomic<int>* word);

// The short summary of a fatal path on standard error.
void PrintError(const char* text);
// The program's file name, for the header, the dialog and the mail.
const char* ProgramName();
// The program's folder with its trailing '/', created if missing; read without the heap.
void ProgramFolder(char16_t* dst, unsigned chars);
[[noreturn]] void Exit(int code);

#ifdef VANDREL_TEST_HOOKS
using ExitProc = void (*)(int code);
// Test hooks: the dialog's answer and notes, a procedure run in place of the process exit (it must not
// return), and folders that can be set again.
void SetDialogAnswerForTest(unsigned answer, const char* notes);
void SetExitProcForTest(ExitProc proc);
void ResetFoldersForTest();
#endif

} // namespace IEd
