#include "Base/Os/Linux/Exe/ExeTimer.h"

#include <new>

#include "Base/Os/Linux/Exe/ExeIoLocal.h"
#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Os/OsLock.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/PriQ.h"

// What a negative delay other than -1 stands for.
constexpr int EXE_TIMER_NEGATIVE_DELAY_MS = 120000;

struct ExeTimer {
    TPriQLink<int> priority; // key: due time in ms, compared by wrap-around difference
    ExeTimerProc proc;
    void* param;
    PropContext* context;
    TLink<ExeTimer> deleteLink;
    bool warned; // the negative-delay warning was given
};

namespace {
class CTimerQueue : public TPriQDeclare<ExeTimer, &ExeTimer::priority> {
public:
    ExeTimer* Root() const { return Head(); }
};
} // namespace

// One lock over the queue, the delete list, the running record and the thread's start; never held while a
// procedure runs.
static CCritSect s_timerLock;
static CTimerQueue s_timerProcs;
static TListDeclare<ExeTimer, &ExeTimer::deleteLink> s_deleteList;
static std::atomic<ExeTimerProc> s_running;
static pthread_t s_timerThread;
static bool s_timerThreadStarted;
static std::atomic<bool> s_timerRun;
static IExe::CEvent s_timerEvent(false);
#ifdef VANDREL_TEST_HOOKS
static std::atomic<ExeTimerClockProc> s_clock;
#endif

static CCritSect s_idleLock;
// A fixed room: a worker's first turn at the idle procedures allocates nothing (a program measuring its heap sees
// no difference in which worker runs them).
constexpr unsigned IDLE_PROCS_MAX = 8;
static ExeIdleProc s_idleProcs[IDLE_PROCS_MAX]; // under s_idleLock
static unsigned s_idleCount;

static unsigned Now() {
#ifdef VANDREL_TEST_HOOKS
    if (ExeTimerClockProc clock = s_clock) return clock();
#endif
    return ExeTimeGetMs();
}

// Under s_timerLock.
static int CheckDelay(ExeTimer* timer, int delay) {
    if (delay >= 0) return delay;
    if (!timer->warned) {
        timer->warned = true;
        LogMsgA(LOG_TYPE_ERROR, "ExeTimer: negative sleep from %p", (void*)timer->proc);
    }
    return EXE_TIMER_NEGATIVE_DELAY_MS;
}

static unsigned ExeTimerThreadProc(ExeThread*) {
    while (s_timerRun) {
        unsigned wait = EXE_INFINITE;
        s_timerLock.Enter();
        unsigned now = Now();
        for (;;) {
            while (ExeTimer* timer = s_deleteList.Head()) {
                s_deleteList.Unlink(timer);
                if (timer->priority.IsLinked()) s_timerProcs.Remove(timer->priority.m_index);
                timer->~ExeTimer();
                MemFree(timer);
            }
            // A procedure that keeps asking to run at once must not hold the thread past a shutdown.
            if (!s_timerRun) break;
            ExeTimer* timer = s_timerProcs.Root();
            if (!timer) break;
            int due = (int)((unsigned)timer->priority.m_priority - now);
            if (due > 0) {
                wait = (unsigned)due;
                break;
            }

            s_timerProcs.Remove(timer->priority.m_index);
            s_running = timer->proc;
            s_timerLock.Leave();
            PropContextSet(timer->context);
            int result = timer->proc(timer->param);
            PropContextSet(nullptr);
            ExeWake();
            s_timerLock.Enter();
            s_running = nullptr;
            now = Now();
            if (result != -1) {
                int next = (int)(now + (unsigned)CheckDelay(timer, result));
                if (!timer->priority.IsLinked()) {
                    timer->priority.m_priority = next;
                    s_timerProcs.Add(timer);
                } else if (CPriQOrderWrap::Before(next, timer->priority.m_priority)) {
                    // ExeTimerSet gave it a due time meanwhile: the earlier one wins.
                    s_timerProcs.SetPriority(timer, next);
                }
            }
        }
        s_timerLock.Leave();
        s_timerEvent.Wait(wait);
    }
    return 0;
}

void ExeTimerCreate(ExeTimer** timer, ExeTimerProc proc, int delay, void* param, PropContext* context) {
    ExeTimer* created = new (MemAlloc(sizeof(ExeTimer), MEM_ZERO, __FILE__, __LINE__)) ExeTimer;
    created->proc = proc;
    created->param = param;
    created->context = context;
    *timer = created;

    s_timerLock.Enter();
    if (!s_timerThreadStarted) {
        s_timerThreadStarted = true;
        s_timerRun = true;
        s_timerThread = ExeThreadCreate(ExeTimerThreadProc, nullptr, u"ExeTimer");
    }
    s_timerLock.Leave();
    // Also where the executive never started: the thread must end before the statics it uses are destroyed.
    IExe::RegisterShutdown();
    if (delay != -1) ExeTimerSet(created, delay, 0);
}

void ExeTimerSet(ExeTimer* timer, int delay, unsigned flags) {
    bool wake;
    {
        CCritSectScope scope(s_timerLock);
        if (delay == -1) {
            if (!(flags & EXE_TIMER_EARLIER_ONLY) && timer->priority.IsLinked())
                s_timerProcs.Remove(timer->priority.m_index);
            return;
        }
        int due = (int)(Now() + (unsigned)CheckDelay(timer, delay));
        if (!timer->priority.IsLinked()) {
            timer->priority.m_priority = due;
            s_timerProcs.Add(timer);
        } else if (!(flags & EXE_TIMER_EARLIER_ONLY) || CPriQOrderWrap::Before(due, timer->priority.m_priority)) {
            s_timerProcs.SetPriority(timer, due);
        }
        wake = s_timerProcs.Root() == timer;
    }
    if (wake) s_timerEvent.Set();
}

void ExeTimerDelete(ExeTimer* timer, unsigned flags) {
    s_timerLock.Enter();
    ASSERT(!timer->deleteLink.IsLinked());
    ExeTimerProc proc = timer->proc;
    s_deleteList.Link(timer, LIST_LINK_BEFORE, nullptr);
    s_timerLock.Leave();
    s_timerEvent.Set();
    if (flags & EXE_TIMER_WAIT) {
        IExe::AssertCanWait();
        // The running record holds a procedure, not a timer: a timer sharing the procedure is waited for too.
        while (s_running == proc)
            ExeSleep(1);
    }
}

void ExeTimerShutdown(unsigned ms) {
    s_timerLock.Enter();
    bool started = s_timerThreadStarted;
    s_timerThreadStarted = false;
    s_timerRun = false;
    s_timerLock.Leave();
    if (started) {
        s_timerEvent.Set();
        if (!IExe::ThreadJoin(s_timerThread, ms)) ExeThreadClose(s_timerThread);
    }
    s_timerLock.Enter();
    while (ExeTimer* timer = s_deleteList.Head()) {
        s_deleteList.Unlink(timer);
        if (timer->priority.IsLinked()) s_timerProcs.Remove(timer->priority.m_index);
        timer->~ExeTimer();
        MemFree(timer);
    }
    ASSERT(!s_timerProcs.Root());
    s_timerLock.Leave();
    ASSERT(!s_idleCount);
}

#ifdef VANDREL_TEST_HOOKS
void ExeTimerSetClockForTest(ExeTimerClockProc clock) {
    s_clock = clock;
    s_timerEvent.Set();
}

void ExeTimerWakeForTest() {
    s_timerEvent.Set();
}
#endif

void ExeIdleProcAdd(ExeIdleProc proc) {
    ExeIoEnsureInit();
    s_idleLock.Enter();
    ASSERT(s_idleCount < IDLE_PROCS_MAX);
    s_idleProcs[s_idleCount++] = proc;
    s_idleLock.Leave();
}

void ExeIdleProcRemove(ExeIdleProc proc) {
    s_idleLock.Enter();
    for (unsigned i = 0; i < s_idleCount; ++i) {
        if (s_idleProcs[i] == proc) {
            s_idleProcs[i] = s_idleProcs[--s_idleCount];
            break;
        }
    }
    s_idleLock.Leave();
}

unsigned IExe::IdleProcsRun(unsigned time, unsigned workerNumber) {
    PropContextSet(nullptr);
    // Run from a copy: a procedure may add or remove procedures.
    ExeIdleProc copy[IDLE_PROCS_MAX];
    s_idleLock.Enter();
    unsigned count = s_idleCount;
    for (unsigned i = 0; i < count; ++i)
        copy[i] = s_idleProcs[i];
    s_idleLock.Leave();

    SetMayNotWait(false);
    unsigned wish = EXE_INFINITE;
    for (unsigned i = 0; i < count; ++i) {
        unsigned result = copy[i](time, workerNumber);
        if (result < wish) wish = result;
    }
    SetMayNotWait(true);
    PropContextSet(nullptr);
    return wish;
}
