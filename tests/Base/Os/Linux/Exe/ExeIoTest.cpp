/*
 * Exercises the executive's worker pool, sleeping and waking, timers, thread names and shutdown.
 * Callbacks, timer procedures and idle procedures run on other threads and report through atomics
 * that the tests read. Cases that quit, shut down or abort the executive run in a child process,
 * whose exit code and stderr carry the result, so the state they leave behind cannot reach other
 * tests.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "Base/Os/Linux/Exe/ExeIoLocal.h"
#include "Base/Os/Linux/Exe/ExeTimer.h"
#include "Base/Os/Linux/Exe/Nt/NtLocal.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Support/TempDir.h"

namespace {

struct WorkerCase {
    unsigned processors;
    unsigned workers;
};
// Two workers per processor up to the cap: 16 gives exactly 32, while 17 would give 34 and is cut
// to 32.
constexpr WorkerCase kWorkerCases[] = {
    {1, 2}, // one idle runner at most
    {4, 8},
    {16, 32},
    {17, 32}, // never more than 32
};

TEST(ExeIo, WorkerCountIsTwicePerProcessorUpTo32) {
    for (const WorkerCase& c : kWorkerCases) {
        SCOPED_TRACE(c.processors);
        EXPECT_EQ(INt::WorkerCount(c.processors), c.workers);
    }
}

std::atomic<int> s_running;
std::atomic<int> s_maxRunning;
std::atomic<int> s_idleCalls;
std::atomic<bool> s_callbackRan;
std::atomic<bool> s_badWorker;

void MarkCallback(void*) {
    s_callbackRan = true;
}

unsigned SpinningIdleProc(unsigned, unsigned workerNumber) {
    // Worker numbers start at 1 and run up to and including the worker count.
    if (workerNumber < 1 || workerNumber > INt::WorkerCount(sysconf(_SC_NPROCESSORS_ONLN))) s_badWorker = true;
    char name[16];
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (std::string(name) != "NtWorker") s_badWorker = true;
    int running = ++s_running;
    // Raises the recorded maximum without a lock. A failed exchange reloads seen, so if another
    // worker has meanwhile stored 3 and this one counted 2, the loop ends and the 3 stays.
    for (int seen = s_maxRunning; running > seen && !s_maxRunning.compare_exchange_weak(seen, running);) {
    }
    // Idle procedures are the one place a worker may wait.
    ExeSleep(1);
    --s_running;
    int calls = ++s_idleCalls;
    // The atomic increment gives each call its own number, so exactly one call posts the callback.
    if (calls == 1) ExePostCallback(MarkCallback, nullptr);
    // Running on to 200 calls gives several workers the chance to overlap, so that s_maxRunning
    // means something.
    if (calls >= 200 && s_callbackRan) ExeQuit();
    return 0;
}

std::atomic<bool> s_timerRan;

int MarkTimer(void*) {
    s_timerRan = true;
    return -1;
}

// A sleep until woken ends once a worker has run a posted callback or the timer thread a procedure, long before
// its limit; a wake that came first ends the next sleep at once.
TEST(ExeIo, SleepUntilWokenEndsOnceTheExecutiveRanSomething) {
    constexpr unsigned LIMIT_MS = 60000;
    ExeIoEnsureInit();
    auto start = std::chrono::steady_clock::now();
    // Cleared before posting, because a worker may run the callback before ExePostCallback has
    // returned.
    s_callbackRan = false;
    ExePostCallback(MarkCallback, nullptr);
    while (!s_callbackRan)
        ExeSleepUntilWoken(LIMIT_MS);
    ExeTimer* timer;
    ExeTimerCreate(&timer, MarkTimer, 0, nullptr, PROP_CONTEXT_NONE);
    while (!s_timerRan)
        ExeSleepUntilWoken(LIMIT_MS);
    ExeTimerDelete(timer, EXE_TIMER_WAIT);
    ExeWake();
    ExeSleepUntilWoken(LIMIT_MS);
    // A single sleep that ran to its 60000 ms limit would already break the 30000 ms bound, so
    // passing means each one was ended by a wake.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(LIMIT_MS / 2));
}

// Once anything quits the executive (the last event context ending does), its quit event stays set for the
// rest of the process and ExeRun returns at once; so ExeRun runs in a process of its own.
TEST(ExeIo, RunServesCompletionsBesideAtMostHalfTheWorkersIdling) {
    // The child exits with 0 only if the peak number of idling workers lies between 1 and half the
    // pool; with 4 processors that is 8 workers and a limit of 4. The counts go to stderr so that
    // a failure shows them.
    EXPECT_EXIT(
        {
            ExeIdleProcAdd(SpinningIdleProc);
            ExeRun();
            ExeIdleProcRemove(SpinningIdleProc);
            ExeIdleProcRemove(SpinningIdleProc); // absent: nothing happens
            int limit = (int)INt::WorkerCount(sysconf(_SC_NPROCESSORS_ONLN)) / 2;
            int most = s_maxRunning;
            fprintf(stderr, "callback %d, bad worker %d, at most %d idling (limit %d)\n", (int)s_callbackRan,
                    (int)s_badWorker, most, limit);
            _exit(s_callbackRan && !s_badWorker && most >= 1 && most <= limit ? 0 : 1);
        },
        testing::ExitedWithCode(0), "callback 1, bad worker 0");
}

TEST(ExeIoDeathTest, RunBeforeInitialisationReturnsAtOnce) {
    EXPECT_EXIT(
        {
            ExeRun();
            fprintf(stderr, "returned\n");
            _exit(0);
        },
        testing::ExitedWithCode(0), "returned");
}

void SleepingCallback(void*) {
    ExeSleep(1);
}

TEST(ExeIoDeathTest, SleepOnAWorkerOutsideIdleProcsIsFatal) {
    // The same ExeSleep call is allowed inside an idle procedure. The main thread pauses forever
    // so that the child can end only through the worker's failed assertion.
    EXPECT_DEATH(
        {
            ExeIoEnsureInit();
            ExePostCallback(SleepingCallback, nullptr);
            for (;;)
                pause();
        },
        "AssertCanWait");
}

TEST(ExeIoDeathTest, PerfCounterIdIsChecked) {
    EXPECT_EQ(ExeGetPerfCounter(0), 0u);
    // Valid ids stop one below NUM_IOPERF_COUNTERS, so the constant itself is the first id
    // refused.
    EXPECT_DEATH(ExeGetPerfCounter(NUM_IOPERF_COUNTERS), "id < NUM_IOPERF_COUNTERS");
}

struct NameSeen {
    char osName[32];
    char16_t name[16];
    void* param;
};

unsigned RecordName(ExeThread* thread) {
    NameSeen* seen = (NameSeen*)thread->param;
    pthread_getname_np(pthread_self(), seen->osName, sizeof seen->osName);
    // Copies 16 units, 15 characters and the terminator, because the test later reads the array as
    // a null-terminated string.
    for (unsigned i = 0; i < 16; ++i)
        seen->name[i] = thread->name[i];
    seen->param = thread->param;
    return 7;
}

// Linux limits a thread name to 15 bytes plus the terminator and rejects longer ones outright, so
// the 20 letters must be cut to A through O before the system sees them.
TEST(ExeIo, ThreadNamesKeepFifteenCharacters) {
    NameSeen seen = {};
    unsigned started = ExeGetPerfCounter(EXE_PERF_THREADS_STARTED);
    pthread_t thread = ExeThreadCreate(RecordName, &seen, u"ABCDEFGHIJKLMNOPQRST");
    // The thread writes into seen on this stack frame, so it has to finish before the fields are
    // read.
    ExeThreadJoin(thread);
    EXPECT_STREQ(seen.osName, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(std::u16string(seen.name), u"ABCDEFGHIJKLMNO");
    EXPECT_EQ(seen.param, &seen);
    EXPECT_GE(ExeGetPerfCounter(EXE_PERF_THREADS_STARTED), started + 1);
}

unsigned NeverEnds(ExeThread*) {
    for (;;)
        pause();
}

// The log queue is created before the shutdown so that it catches the message. The wait is
// nominally infinite, but the lowered limit ends it although the thread never returns. The pattern
// allows other log lines between the deadlock message, logged with type 2, and the final text.
TEST(ExeIoDeathTest, StuckThreadGivesDeadlockOnShutdownAndExitGoesOn) {
    EXPECT_EXIT(
        {
            LogQueue* queue = LogQueueCreate(0);
            ExeThreadCreate(NeverEnds, nullptr, u"Stuck");
            IExe::SetShutdownLimitForTest(50);
            ExeThreadShutdown(EXE_INFINITE);
            unsigned type;
            while (const char16_t* text = LogQueueGet(queue, &type)) {
                char line[1024];
                StrUnicodeToAnsi(line, text, sizeof line);
                fprintf(stderr, "%u:%s\n", type, line);
            }
            fprintf(stderr, "exit goes on\n");
            _exit(0);
        },
        testing::ExitedWithCode(0), "2:Deadlock on shutdown(.|\n)*exit goes on");
}

} // namespace
