#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

#include "Base/Os/Linux/Exe/ErrDump/EdLocal.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"

namespace {

// A thread is stopped by a signal: its handler records the thread's own registers and frames and waits
// until the dump lets it go.
enum : int {
    CAPTURE_IDLE,
    CAPTURE_REQUESTED,
    CAPTURE_RECORDING,
    CAPTURE_PARKED, // recorded, waiting in the handler
    CAPTURE_RESUME,
};

constexpr int CAPTURE_ANSWER_MS = 2000;
constexpr unsigned DEADLOCK_EXIT_WAIT_MS = 60000;
constexpr int DEADLOCK_REPORT_LINE = 2050; // the line that the deadlock's dialog has always named

std::atomic<int> s_captureState[IEd::MAX_THREADS];
bool s_redirect[IEd::MAX_THREADS]; // written before CAPTURE_RESUME, read after it
IEd::ThreadState s_threads[IEd::MAX_THREADS];
const IEd::ThreadState s_unread = {};

int SuspendSignal() {
    return SIGRTMIN + 3;
}

unsigned NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (unsigned)((uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000);
}

// As if called from where the thread stood, so the trace of its crash leads back there. The store lands in
// the red zone of a thread that is about to crash, out of the sanitiser's books.
__attribute__((no_sanitize("address"))) void EnterCrashNow(ucontext_t* uc) {
    greg_t* g = uc->uc_mcontext.gregs;
    g[REG_RSP] -= (greg_t)sizeof(greg_t);
    *(greg_t*)g[REG_RSP] = g[REG_RIP];
    g[REG_RIP] = (greg_t)(uintptr_t)&ErrorCrashNow;
}

void SuspendHandler(int, siginfo_t* info, void* context) {
    int index = info->si_value.sival_int;
    if (index < 0 || index >= (int)IEd::MAX_THREADS) return;
    // A request the dump gave up on is stale.
    int requested = CAPTURE_REQUESTED;
    if (!s_captureState[index].compare_exchange_strong(requested, CAPTURE_RECORDING)) return;
    ucontext_t* uc = (ucontext_t*)context;
    IEd::CaptureContext(&s_threads[index], uc);
    IEd::CaptureFrames(&s_threads[index], (uintptr_t)uc->uc_mcontext.gregs[REG_RIP]);
    s_captureState[index] = CAPTURE_PARKED;
    IEd::FutexWakeAll(&s_captureState[index]);
    while (s_captureState[index].load() == CAPTURE_PARKED)
        IEd::FutexWait(&s_captureState[index], CAPTURE_PARKED, 1000);
    // The deadlocked thread crashes on its own stack as soon as it runs on.
    if (s_redirect[index]) EnterCrashNow(uc);
    s_captureState[index] = CAPTURE_IDLE;
    IEd::FutexWakeAll(&s_captureState[index]);
}

void Initialize() {
    struct sigaction action = {};
    action.sa_sigaction = SuspendHandler;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SuspendSignal(), &action, nullptr);
}

[[maybe_unused]] const bool s_initialized = (Initialize(), true);

void WaitWhile(unsigned index, int state, unsigned deadline) {
    while (s_captureState[index].load() == state) {
        int left = (int)(deadline - NowMs());
        if (left <= 0) return;
        IEd::FutexWait(&s_captureState[index], state, left);
    }
}

void Resume(unsigned index) {
    s_captureState[index] = CAPTURE_RESUME;
    IEd::FutexWakeAll(&s_captureState[index]);
}

} // namespace

void ErrorDumpThreads(const ErrorThread* threads, unsigned count, const ErrorThread* deadlocked) {
    if (deadlocked) IEd::PrintError("Deadlock\n");
    IEd::Report* report = IEd::ReportBegin();
    IEd::ErrorReportSection(report, "Crash");
    IEd::ErrorReportPrintf(report, "%s\r\n", deadlocked ? "Deadlock" : "Check Deadlock");
    IEd::ErrorReportSystem(report);

    unsigned captured = count < IEd::MAX_THREADS ? count : IEd::MAX_THREADS;
    for (unsigned i = 0; i < captured; ++i) {
        s_threads[i] = s_unread;
        s_redirect[i] = false;
        s_captureState[i] = CAPTURE_REQUESTED;
        sigval value;
        value.sival_int = (int)i;
        if (pthread_sigqueue(threads[i].thread, SuspendSignal(), value)) s_captureState[i] = CAPTURE_IDLE;
    }
    unsigned deadline = NowMs() + CAPTURE_ANSWER_MS;
    unsigned deadlockedIndex = IEd::MAX_THREADS;
    for (unsigned i = 0; i < captured; ++i) {
        WaitWhile(i, CAPTURE_REQUESTED, deadline);
        // A thread that did not answer in time (its signal blocked) is listed without its context.
        int requested = CAPTURE_REQUESTED;
        s_captureState[i].compare_exchange_strong(requested, CAPTURE_IDLE);
        WaitWhile(i, CAPTURE_RECORDING, NowMs() + CAPTURE_ANSWER_MS);
        if (s_captureState[i].load() != CAPTURE_PARKED) s_threads[i] = s_unread;
        if (deadlocked && pthread_equal(threads[i].thread, deadlocked->thread)) deadlockedIndex = i;
    }

    for (unsigned i = 0; i < count; ++i) {
        if (deadlocked && pthread_equal(threads[i].thread, deadlocked->thread))
            IEd::ErrorReportSection(report, "THIS ONE IS DEADLOCKED");
        IEd::ErrorDumpThread(report, threads[i].name ? threads[i].name : u"", i < captured ? &s_threads[i] : &s_unread,
                             true);
    }
    IEd::ErrorWriteMinidump(nullptr, s_threads, captured);

    deadline = NowMs() + CAPTURE_ANSWER_MS;
    for (unsigned i = 0; i < captured; ++i)
        if (i != deadlockedIndex && s_captureState[i].load() == CAPTURE_PARKED) Resume(i);
    for (unsigned i = 0; i < captured; ++i)
        if (i != deadlockedIndex) WaitWhile(i, CAPTURE_RESUME, deadline);

    IEd::ErrorReportWriteLog(report);
    if (!deadlocked) {
        IEd::ReportEnd();
        return;
    }
    ExeHideTopmostWindow();
    IEd::ErrorDialogShow("Deadlock", __FILE__, DEADLOCK_REPORT_LINE, report);
    if (deadlockedIndex < captured && s_captureState[deadlockedIndex].load() == CAPTURE_PARKED) {
        s_redirect[deadlockedIndex] = true;
        Resume(deadlockedIndex);
    }
    ErrorSetFailing();
    IEd::ReportEnd();
    // In case the thread never runs again.
    timespec wait = {DEADLOCK_EXIT_WAIT_MS / 1000, 0};
    while (nanosleep(&wait, &wait)) {
    }
    IEd::Exit(1);
}
