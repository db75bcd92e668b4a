#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include "Base/Os/Linux/Exe/ErrDump/EdLocal.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// Room for a whole report, sanitiser frames included, below a guard page.
constexpr size_t ALT_STACK_BYTES = 256 * 1024;
constexpr size_t PAGE_BYTES = 4096;
// A fault this close to the stack pointer is the stack running into its guard.
constexpr uintptr_t STACK_OVERFLOW_REACH = 64 * 1024;
// The line that the exception's dialog has always named.
constexpr int EXCEPTION_REPORT_LINE = 1737;

#ifdef VANDREL_TEST_HOOKS
IEd::ExitProc s_exitProc;
#endif
char s_programPath[4096];
// Filled only by the thread that holds the report.
IEd::ThreadState s_failingState;

struct AltStack {
    void* base = nullptr;
    ~AltStack() {
        if (!base) return;
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(base, ALT_STACK_BYTES);
    }
};
thread_local AltStack t_altStack;

struct FrameWalk {
    IEd::ThreadState* state;
    uintptr_t startPc;
    bool started;
};

_Unwind_Reason_Code WalkFrame(_Unwind_Context* context, void* param) {
    FrameWalk* walk = (FrameWalk*)param;
    int beforeInstruction = 0;
    uintptr_t pc = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (!walk->started) {
        if (pc != walk->startPc) return _URC_NO_REASON;
        walk->started = true;
    }
    IEd::ThreadState* state = walk->state;
    if (state->frameCount >= IEd::MAX_FRAMES) return _URC_END_OF_STACK;
    state->framePc[state->frameCount] = pc;
    state->frameCfa[state->frameCount] = _Unwind_GetCFA(context);
    ++state->frameCount;
    return _URC_NO_REASON;
}

// Set while this thread walks its frames: a fault in the walk keeps the frames found so far.
thread_local sigjmp_buf* t_walkEscape;

__attribute__((noinline)) void Walk(FrameWalk* walk) {
    _Unwind_Backtrace(WalkFrame, walk);
    if (!walk->started) {
        walk->started = true;
        _Unwind_Backtrace(WalkFrame, walk);
    }
}

_Unwind_Reason_Code IgnoreFrame(_Unwind_Context*, void*) {
    return _URC_NO_REASON;
}

// getcontext returns twice: kept out of the functions whose locals it would put at risk. It saves only what
// a call preserves; the rest (rax, r10, r11, the flags and segments) reads 0.
__attribute__((noinline)) void GetContext(ucontext_t* context) {
    MemZero(context, sizeof *context);
    getcontext(context);
}

bool InsideCrashNow(uintptr_t pc) {
    uintptr_t start = (uintptr_t)&ErrorCrashNow;
    return pc >= start && pc < start + 64;
}

unsigned FloatingPointCode(int code) {
    switch (code) {
    case FPE_INTDIV: return ERROR_EXCEPTION_INT_DIVIDE_BY_ZERO;
    case FPE_INTOVF: return ERROR_EXCEPTION_INT_OVERFLOW;
    case FPE_FLTDIV: return ERROR_EXCEPTION_FLT_DIVIDE_BY_ZERO;
    case FPE_FLTOVF: return ERROR_EXCEPTION_FLT_OVERFLOW;
    case FPE_FLTUND: return ERROR_EXCEPTION_FLT_UNDERFLOW;
    case FPE_FLTRES: return ERROR_EXCEPTION_FLT_INEXACT_RESULT;
    default: return ERROR_EXCEPTION_FLT_INVALID_OPERATION;
    }
}

// Signals stand for the Windows exceptions; the handler runs on the thread's alternate stack, so a stack
// overflow is reported too.
[[maybe_unused]] void ErrorExceptionFilter(int signal, siginfo_t* info, void* context) {
    if ((signal == SIGSEGV || signal == SIGBUS) && t_walkEscape) siglongjmp(*t_walkEscape, 1);
    ucontext_t* uc = (ucontext_t*)context;
    uintptr_t pc = (uintptr_t)uc->uc_mcontext.gregs[REG_RIP];
    uintptr_t sp = (uintptr_t)uc->uc_mcontext.gregs[REG_RSP];
    ErrorException exception = {};
    exception.context = context;
    exception.address = pc;
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
        exception.address = (uintptr_t)info->si_addr;
        exception.write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0; // page-fault error code: write access
        exception.code = signal == SIGSEGV && exception.address + STACK_OVERFLOW_REACH > sp &&
                                 exception.address < sp + STACK_OVERFLOW_REACH
                             ? ERROR_EXCEPTION_STACK_OVERFLOW
                             : ERROR_EXCEPTION_ACCESS_VIOLATION;
        break;
    case SIGFPE: exception.code = FloatingPointCode(info->si_code); break;
    case SIGILL: exception.code = ERROR_EXCEPTION_ILLEGAL_INSTRUCTION; break;
    case SIGTRAP:
        // The trap reports the address after the breakpoint instruction.
        exception.code = ERROR_EXCEPTION_BREAKPOINT;
        exception.address = pc - 1;
        break;
    default: return;
    }
    if (ErrorExceptionReport(&exception) == ERROR_EXCEPTION_CONTINUE) return;
    // A deadlocked thread sent here by the watchdog: its report is written, the process ends.
    if (InsideCrashNow(pc)) IEd::Exit(1);
    // No handler of the program is active: the signal ends the process once the handler returns.
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigaction(signal, &defaultAction, nullptr);
    raise(signal);
}

void Initialize() {
    ErrorThreadAttach();
#ifndef VANDREL_FUZZING
    // A fuzz build leaves the faults to the sanitizer: it prints the stack and the fuzzer saves the input.
    struct sigaction action = {};
    action.sa_sigaction = ErrorExceptionFilter;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP})
        sigaction(signal, &action, nullptr);
#endif
    // What a report needs loaded before a failure: the unwinder's library and the time zone.
    _Unwind_Backtrace(IgnoreFrame, nullptr);
    tzset();
}

[[maybe_unused]] const bool s_initialized = (Initialize(), true);

} // namespace

void IEd::CaptureContext(ThreadState* state, const ucontext_t* context) {
    const greg_t* g = context->uc_mcontext.gregs;
    const int map[REGISTER_COUNT] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI,   REG_RDI, REG_RBP,
                                     REG_RSP, REG_R8,  REG_R9,  REG_R10, REG_R11,   REG_R12, REG_R13,
                                     REG_R14, REG_R15, REG_RIP, REG_EFL, REG_CSGSFS};
    state->tid = gettid();
    state->hasContext = true;
    for (unsigned i = 0; i < REGISTER_COUNT; ++i)
        state->regs[i] = (uint64_t)g[map[i]];
}

void IEd::CaptureFrames(ThreadState* state, uintptr_t startPc) {
    FrameWalk walk = {state, startPc, false};
    state->frameCount = 0;
    // The walk may run inside the fault handler, where faults are blocked; a stack that the crash broke must
    // end the walk, not the report.
    sigset_t faults;
    sigset_t previous;
    sigemptyset(&faults);
    sigaddset(&faults, SIGSEGV);
    sigaddset(&faults, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &faults, &previous);
    sigjmp_buf escape;
    if (!sigsetjmp(escape, 1)) {
        t_walkEscape = &escape;
        Walk(&walk);
    }
    t_walkEscape = nullptr;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void IEd::PrintError(const char* text) {
    for (unsigned length = StrLenA(text); length;) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) break;
        text += written;
        length -= (unsigned)written;
    }
}

const char* IEd::ProgramName() {
    if (!s_programPath[0]) {
        ssize_t length = readlink("/proc/self/exe", s_programPath, sizeof s_programPath - 1);
        s_programPath[length > 0 ? length : 0] = 0;
    }
    const char* slash = StrChrRA(s_programPath, '/');
    return slash ? slash + 1 : s_programPath;
}

void IEd::ProgramFolder(char16_t* dst, unsigned chars) {
    char folder[sizeof s_programPath];
    const char* name = ProgramName();
    unsigned length = (unsigned)(name - s_programPath);
    MemCopy(folder, s_programPath, length);
    folder[length] = 0;
    if (length) mkdir(folder, 0755);
    StrAnsiToUnicode(dst, folder, chars);
}

void IEd::Exit(int code) {
#ifdef VANDREL_TEST_HOOKS
    if (s_exitProc) s_exitProc(code);
#endif
    _exit(code);
}

#ifdef VANDREL_TEST_HOOKS
void IEd::SetExitProcForTest(ExitProc proc) {
    s_exitProc = proc;
}
#endif

void ErrorThreadAttach() {
    if (t_altStack.base) return;
    void* base = mmap(nullptr, ALT_STACK_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;
    mprotect(base, PAGE_BYTES, PROT_NONE);
    stack_t stack = {};
    stack.ss_sp = base;
    stack.ss_size = ALT_STACK_BYTES;
    if (sigaltstack(&stack, nullptr)) {
        munmap(base, ALT_STACK_BYTES);
        return;
    }
    t_altStack.base = base;
}

void ErrorSetFailing() {
    MemDisableLeakReport();
}

void ErrorCrashNow() {
    // Plain instructions, out of every sanitiser's sight: the store must fault.
    for (;;)
        asm volatile("movl $0, 0" ::: "memory");
}

void ErrorAssert(const char* expression, const char* sourcePath, int line) {
    const char* file = sourcePath ? sourcePath : __FILE__;
    char summary[1024];
    StrPrintfA(summary, sizeof summary, "Assertion: %s\n%s(%d)\n", expression, file, line);
    IEd::PrintError(summary);
#ifdef VANDREL_FUZZING
    // The fuzzer saves the input that broke the check and prints the stack.
    abort();
#endif

    ucontext_t context;
    GetContext(&context);
    IEd::Report* report = IEd::ReportBegin();
    // The thread section starts at the failing check, not in here.
    IEd::ThreadState* state = &s_failingState;
    IEd::CaptureContext(state, &context);
    uintptr_t* frame = (uintptr_t*)__builtin_frame_address(0);
    state->regs[IEd::REGISTER_RIP] = (uintptr_t)__builtin_return_address(0);
    state->regs[IEd::REGISTER_RSP] = (uintptr_t)(frame + 2);
    state->regs[IEd::REGISTER_RBP] = frame[0];
    IEd::CaptureFrames(state, state->regs[IEd::REGISTER_RIP]);

    IEd::ErrorReportSection(report, "Crash");
    IEd::ErrorReportPrintf(report, "%s: %s\r\n%s(%d)\r\n", "Assertion", expression, file, line);
    IEd::ErrorReportSystem(report);
    IEd::ErrorDumpThread(report, u"", state, true);
    IEd::ErrorReportLogs(report);
    IEd::ErrorReportThreadText(report);
    IEd::ErrorReportExtraText(report);
    IEd::ErrorWriteMinidump(nullptr, state, 1);
    IEd::ErrorReportWriteLog(report);
    ExeHideTopmostWindow();
    IEd::ErrorDialogShow("Assertion", file, line, report);
    // The report stays taken: another thread's failure waits for the end of the process.
    ErrorSetFailing();
    IEd::Exit(1);
}

int ErrorExceptionReport(ErrorException* exception) {
    if (exception->code == ERROR_EXCEPTION_BREAKPOINT) {
        // A breakpoint followed by a return or another breakpoint is what a crash left; a lone one is a
        // developer's stop, and the thread goes on after it.
        uint8_t bytes[2];
        bool crash = IEd::ReadMemory(bytes, exception->address, sizeof bytes) && bytes[0] == 0xCC &&
                     (bytes[1] == 0xC3 || bytes[1] == 0xCC);
        if (!crash) return ERROR_EXCEPTION_CONTINUE;
    }
    bool accessViolation = exception->code == ERROR_EXCEPTION_ACCESS_VIOLATION;
    const char* access = exception->write ? "written" : "read";
    char summary[256];
    StrPrintfA(summary, sizeof summary, "Exception: %08x\n", exception->code);
    IEd::PrintError(summary);
    if (accessViolation) {
        StrPrintfA(summary, sizeof summary, "Memory at address %08llx could not be %s\n",
                   (unsigned long long)exception->address, access);
        IEd::PrintError(summary);
    }

    IEd::Report* report = IEd::ReportBegin();
    const ucontext_t* context = (const ucontext_t*)exception->context;
    IEd::ThreadState* state = &s_failingState;
    IEd::CaptureContext(state, context);
    IEd::CaptureFrames(state, (uintptr_t)context->uc_mcontext.gregs[REG_RIP]);

    IEd::ErrorReportSection(report, "Crash");
    IEd::ErrorReportPrintf(report, "%s: %08x %s\r\n", "Exception", exception->code, "");
    if (accessViolation)
        IEd::ErrorReportPrintf(report, "Memory at address %08llx could not be %s\r\n",
                               (unsigned long long)exception->address, access);
    IEd::ErrorReportSystem(report);
    // Memory around the registers of an overflowed stack is what overflowed it: left out.
    IEd::ErrorDumpThread(report, u"", state, exception->code != ERROR_EXCEPTION_STACK_OVERFLOW);
    IEd::ErrorReportLogs(report);
    IEd::ErrorReportThreadText(report);
    IEd::ErrorReportExtraText(report);
    IEd::ErrorWriteMinidump(exception, state, 1);
    IEd::ErrorReportWriteLog(report);
    ExeHideTopmostWindow();
    IEd::ErrorDialogShow("Exception", __FILE__, EXCEPTION_REPORT_LINE, report);
    ErrorSetFailing();
    IEd::ReportEnd();
    return ERROR_EXCEPTION_HANDLE;
}
