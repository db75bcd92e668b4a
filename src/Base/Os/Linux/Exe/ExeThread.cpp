/*
 * Provides the executive's events, performance counters and named threads, and a watchdog that
 * dumps those threads on request. ExeThreadCreate lists a record that the new thread unlinks and
 * frees itself when its procedure returns; the list under s_threadLock is what a dump walks. The
 * watchdog is created directly, so it is neither listed nor counted and can dump the others.
 * ExeThreadShutdown stops it first, then polls the live counter and dumps whatever is still
 * listed.
 */
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "Base/Os/Linux/Exe/ErrDump/EdError.h"
#include "Base/Os/Linux/Exe/ExeIoLocal.h"
#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Os/OsLock.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

// The dump takes at most this many threads, as the crash reporter stops and reads them all at once.
constexpr unsigned EXE_DUMP_MAX_THREADS = 64;
constexpr unsigned EXE_WATCHDOG_PERIOD_MS = 5000;
constexpr unsigned EXE_SHUTDOWN_STEP_MS = 10;

// Per thread, so marking a worker leaves other threads free to wait.
static thread_local bool s_mayNotWait;
static std::atomic<unsigned> s_perfCounters[NUM_IOPERF_COUNTERS];

static CCritSect s_threadLock;
static TListDeclare<ExeThread, &ExeThread::link> s_threads; // under s_threadLock
static std::atomic<unsigned> s_deadlockMark;
#ifdef VANDREL_TEST_HOOKS
static std::atomic<unsigned> s_shutdownLimitMs{10000};
#else
constexpr unsigned s_shutdownLimitMs = 10000;
#endif

static CCritSect s_watchdogLock;
static unsigned s_deadlockFlags; // under s_watchdogLock
static bool s_watchdogStarted;   // under s_watchdogLock
// Holds a thread to join only while s_watchdogStarted is true.
static pthread_t s_watchdog;
static IExe::CEvent s_watchdogEvent(false);
static std::atomic<bool> s_watchdogStop;
static std::atomic<ExeDeadlockChordProc> s_chordProc;

IExe::CEvent::CEvent(bool manualReset) : m_manualReset(manualReset) {
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Must be the clock Wait reads for its deadline; the default is the realtime clock, which can
    // be set.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&m_cond, &attr);
    pthread_condattr_destroy(&attr);
}

void IExe::CEvent::Set() {
    pthread_mutex_lock(&m_mutex);
    m_set = true;
    // A manual event stays set, so all waiters can go; an automatic one is used up by the first,
    // so waking one is enough.
    if (m_manualReset)
        pthread_cond_broadcast(&m_cond);
    else
        pthread_cond_signal(&m_cond);
    pthread_mutex_unlock(&m_mutex);
}

void IExe::CEvent::Reset() {
    pthread_mutex_lock(&m_mutex);
    m_set = false;
    pthread_mutex_unlock(&m_mutex);
}

bool IExe::CEvent::Wait(unsigned ms) {
    timespec deadline;
    if (ms != EXE_INFINITE) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += ms / 1000;
        deadline.tv_nsec += (long)(ms % 1000) * 1000000;
        // timedwait rejects nanoseconds of a full second or more. With 1500 ms from 700000000 ns
        // the sum is 1200000000, which becomes 200000000 and one more second.
        if (deadline.tv_nsec >= 1000000000) {
            deadline.tv_nsec -= 1000000000;
            ++deadline.tv_sec;
        }
    }
    pthread_mutex_lock(&m_mutex);
    int error = 0;
    // Loops because a condition wait may end without a signal. m_set is tested first, so an event
    // already set succeeds even with ms 0.
    while (!m_set && error != ETIMEDOUT) {
        error = ms == EXE_INFINITE ? pthread_cond_wait(&m_cond, &m_mutex)
                                   : pthread_cond_timedwait(&m_cond, &m_mutex, &deadline);
    }
    // Read under the mutex after the loop, so a set that coincides with the time-out still counts.
    bool set = m_set;
    if (set && !m_manualReset) m_set = false;
    pthread_mutex_unlock(&m_mutex);
    return set;
}

void IExe::SetMayNotWait(bool mayNotWait) {
    s_mayNotWait = mayNotWait;
}

void IExe::AssertCanWait() {
    if (s_mayNotWait) FATAL("AssertCanWait");
}

void IExe::PerfAdd(unsigned id, int delta) {
    ASSERT(id < NUM_IOPERF_COUNTERS);
    // A negative delta works by unsigned wrap-around: adding 0xFFFFFFFF to 3 leaves 2.
    s_perfCounters[id] += (unsigned)delta;
}

unsigned ExeGetPerfCounter(unsigned id) {
    ASSERT(id < NUM_IOPERF_COUNTERS);
    return s_perfCounters[id];
}

static void* ExeThreadStart(void* arg) {
    ErrorThreadAttach();
    ExeThread* thread = (ExeThread*)arg;
    char name[16];
    StrUnicodeToAnsi(name, thread->name, sizeof name);
    pthread_setname_np(pthread_self(), name);
    IExe::PerfAdd(EXE_PERF_THREADS_STARTED, 1);
    IExe::PerfAdd(EXE_PERF_THREADS_LIVE, 1);

    unsigned result = thread->proc(thread);

    // Unlinking comes before freeing, so a dump holding the lock never meets a dead record. The
    // live count falls last, so ExeThreadShutdown still counts a thread that is cleaning up.
    s_threadLock.Enter();
    s_threads.Unlink(thread);
    s_threadLock.Leave();
    thread->~ExeThread();
    MemFree(thread);
    IExe::PerfAdd(EXE_PERF_THREADS_LIVE, -1);
    return (void*)(uintptr_t)result;
}

pthread_t ExeThreadCreate(ExeThreadProc proc, void* param, const char16_t* name) {
    ExeThread* thread = new (MemAlloc(sizeof(ExeThread), MEM_ZERO, __FILE__, __LINE__)) ExeThread;
    thread->proc = proc;
    thread->param = param;
    thread->lastWakeTime = EXE_INFINITE;
    StrCopy(thread->name, name, arrsize(thread->name));

    // Holding the list lock keeps the new thread from unlinking itself before it is listed.
    s_threadLock.Enter();
    pthread_t handle;
    int error = pthread_create(&handle, nullptr, ExeThreadStart, thread);
    if (error) {
        LogMsgA(LOG_TYPE_ERROR, "%s (%u)", __FILE__, (unsigned)error);
        FATAL("_beginthreadex");
    }
    thread->handle = handle;
    s_threads.Link(thread, LIST_LINK_BEFORE, nullptr);
    s_threadLock.Leave();
    // Returns the local copy, because once the lock is released the thread may have ended and
    // freed its record.
    return handle;
}

bool IExe::ThreadJoin(pthread_t thread, unsigned ms) {
    if (ms == EXE_INFINITE) return !pthread_join(thread, nullptr);
    timespec deadline;
    // pthread_timedjoin_np measures its deadline on the realtime clock, unlike CEvent. After a
    // time-out the thread is still joinable, and the caller must join or detach it.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += (long)(ms % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_nsec -= 1000000000;
        ++deadline.tv_sec;
    }
    return !pthread_timedjoin_np(thread, nullptr, &deadline);
}

void ExeThreadJoin(pthread_t thread) {
    IExe::ThreadJoin(thread, EXE_INFINITE);
}

void ExeThreadClose(pthread_t thread) {
    pthread_detach(thread);
}

// A thread's nice value is its own on Linux; lowering it needs a privilege that users seldom have.
void ExeThreadRaisePriority() {
    id_t self = (id_t)gettid();
    // -1 is also a valid nice value, so only errno tells a failed getpriority apart.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, self);
    if (errno || setpriority(PRIO_PROCESS, self, nice - 1))
        LogMsgA(LOG_TYPE_DEBUG, "ExeThreadRaisePriority: refused (%d)", errno);
}

// Under s_threadLock. The calling thread must not be listed.
static void DumpThreads() {
    ErrorThread threads[EXE_DUMP_MAX_THREADS];
    unsigned count = 0;
    for (ExeThread* thread = s_threads.Head(); thread && count < EXE_DUMP_MAX_THREADS; thread = s_threads.Next(thread))
        threads[count++] = {thread->handle, thread->name};
    // The entries point at names inside the records, so the caller's lock must last until this
    // returns.
    ErrorDumpThreads(threads, count, nullptr);
}

static void* WatchdogThreadProc(void*) {
    ErrorThreadAttach();
    pthread_setname_np(pthread_self(), "ExeWatchdog");
    for (;;) {
        // A time-out and a Set both lead on to the stop check. The chord is sampled once per wait,
        // so it must be held when the 5 s period ends.
        s_watchdogEvent.Wait(EXE_WATCHDOG_PERIOD_MS);
        if (s_watchdogStop) break;
        s_watchdogLock.Enter();
        bool keyDump = (s_deadlockFlags & EXE_DEADLOCK_KEY_DUMP) != 0;
        s_watchdogLock.Leave();
        // Called after s_watchdogLock is released, so the procedure does not run under it.
        ExeDeadlockChordProc chord = s_chordProc;
        if (keyDump && chord && chord()) {
            s_threadLock.Enter();
            DumpThreads();
            s_threadLock.Leave();
        }
    }
    return nullptr;
}

unsigned ExeDeadlockCheckStart(unsigned setFlags, unsigned clearFlags) {
    s_watchdogLock.Enter();
    // Clearing wins over setting: a bit given in both ends up 0. Clearing every flag leaves the
    // watchdog running, merely idle.
    s_deadlockFlags = (s_deadlockFlags | setFlags) & ~clearFlags;
    unsigned flags = s_deadlockFlags;
    if (setFlags && !s_watchdogStarted) {
        s_watchdogStarted = true;
        int error = pthread_create(&s_watchdog, nullptr, WatchdogThreadProc, nullptr);
        if (error) ExeFatal("_beginthreadex %#x", (unsigned)error);
        // The highest priority needs privileges the program usually lacks; it runs at normal priority then.
        sched_param param = {sched_get_priority_max(SCHED_RR)};
        if (pthread_setschedparam(s_watchdog, SCHED_RR, &param))
            LogMsgA(LOG_TYPE_DEBUG, "ExeDeadlockCheckStart: no high priority for the watchdog");
    }
    s_watchdogLock.Leave();
    return flags;
}

void ExeDeadlockSetChordProc(ExeDeadlockChordProc proc) {
    s_chordProc = proc;
}

void ExeDeadlockMark() {
    s_deadlockMark = ExeTimeGetMs();
}

unsigned ExeDeadlockGetMark() {
    return s_deadlockMark;
}

#ifdef VANDREL_TEST_HOOKS
void IExe::SetShutdownLimitForTest(unsigned ms) {
    s_shutdownLimitMs = ms;
}
#endif

void ExeThreadShutdown(unsigned ms) {
    s_watchdogLock.Enter();
    bool started = s_watchdogStarted;
    // Taken and cleared under the lock, so a second call does not join the same thread again.
    s_watchdogStarted = false;
    s_watchdogLock.Leave();
    if (started) {
        // The flag goes before the event, so the woken watchdog sees it and leaves its loop.
        s_watchdogStop = true;
        s_watchdogEvent.Set();
        if (!IExe::ThreadJoin(s_watchdog, ms)) pthread_detach(s_watchdog);
    }

    unsigned counted = 0;
    while (ExeGetPerfCounter(EXE_PERF_THREADS_LIVE)) {
        ExeSleep(EXE_SHUTDOWN_STEP_MS);
        // Counts nominal sleep time: 10000 ms is 1000 steps of 10, and the real wait is somewhat
        // longer.
        counted += EXE_SHUTDOWN_STEP_MS;
        if (counted >= s_shutdownLimitMs) break;
    }

    s_threadLock.Enter();
    // Asks the list, not the counter, since a new thread is listed by its creator but counted only
    // once it runs.
    if (s_threads.Head()) {
        LogMsgA(LOG_TYPE_ERROR, "Deadlock on shutdown");
        DumpThreads();
    }
    s_threadLock.Leave();
}
