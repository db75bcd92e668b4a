/*
 * Runs timers kept in a heap by target time, with a separate queue and clock for each world.
 * Setting a timer links it or moves it within its heap; advancing the clock steps from target to
 * target and calls each due timer. Times are unsigned milliseconds compared by signed difference,
 * so order survives wraparound.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/List.h"
#include "Engine/Agent/AgentLocal.h"

using namespace IAgent;

AgTimer::~AgTimer() {
    if (IsLinked()) GetQueue()->Remove(GetHeapIndex());
}

AgTimerQueue::AgTimerQueue(AgContext* context) : AgTimerHeap(LinkOffsetOf(&AgTimer::m_link)), m_context(context) {}

void AgTimerQueue::Insert(AgTimer* timer) {
    ASSERT((int)(timer->GetTargetMs() - m_time) >= 0);
    ASSERT(!m_errorRepsAtTime || ((int)(timer->GetTargetMs() - m_time) > 0));
    Add(timer);
}

void AgTimerQueue::SetTime(unsigned time) {
    // Unsigned wraparound lets the clock go back too: from 500 to 200, a target of 600 becomes
    // 300, still 100 ms away.
    unsigned shift = time - m_time;
    for (unsigned index = 0; index < Count(); ++index) {
        At(index)->m_link.m_priority.targetMs += shift;
        At(index)->OnClockShift(shift);
    }
    Rekey();
    m_time = time;
}

// Counts the firings of one timer at the current millisecond. Only a timer that keeps itself due is a fault: any
// number of distinct timers may fall due together.
static unsigned CountFiring(AgTimer* timer, unsigned time) {
    if (timer->m_fireMs != time) {
        timer->m_fireMs = time;
        timer->m_fireCount = 0;
    }
    return ++timer->m_fireCount;
}

// With the clock at 100, elapsedMs 50 and targets 120 and 170, it fires the first at 120, stops at
// 150 and returns 20. An empty queue gives -1.
int AgTimerQueue::Advance(unsigned elapsedMs) {
    ASSERT((int)elapsedMs >= 0);
    ASSERT(!m_advancing);
    m_advancing = true;
    AgTimer* next = nullptr;
    for (;;) {
        // Delivered before the head is read, so timers changed by callbacks count.
        NotifyDeliver(m_context);
        AgTimer* top = Head();
        if (!top) break;
        ASSERT(top->IsLinked());
        unsigned delay = top->GetTargetMs() - m_time;
        if (!delay) {
            unsigned repsAtTime = CountFiring(top, m_time);
            m_errorRepsAtTime = repsAtTime >= TIMER_REPS_INSERT_LIMIT;
            ASSERT(repsAtTime < 0x1000); // firings of one timer at one millisecond
            // The timer is still linked here; unless OnTimer moves or unlinks it, it fires again
            // at this millisecond.
            top->OnTimer();
            continue;
        }
        ASSERT((int)delay >= 0);
        if (delay > elapsedMs) {
            next = top;
            break;
        }
        m_time += delay;
        elapsedMs -= delay;
        m_errorRepsAtTime = false;
        CountFiring(top, m_time);
        top->OnTimer();
    }
    if (elapsedMs) {
        m_time += elapsedMs;
        m_errorRepsAtTime = false;
    }
    m_advancing = false;
    if (!next) return -1;
    int delay = (int)(next->GetTargetMs() - m_time);
    ASSERT(delay);
    return delay;
}

static void TimerSet(AgTimer* timer, unsigned targetMs, unsigned world) {
    // A linked timer stays in its present queue, so world matters only for an unlinked one.
    if (timer->IsLinked()) {
        timer->m_link.m_priority.targetMs = targetMs;
        timer->GetQueue()->Resift(timer->GetHeapIndex());
        return;
    }
    timer->m_link.m_priority.targetMs = targetMs;
    GetContext()->world[world].timerQueue.Insert(timer);
}

void AgTimerSet(AgTimer* timer, unsigned targetMs) {
    TimerSet(timer, targetMs, WORLD_SYNC);
}

void AgTimerSetDisplayed(AgTimer* timer, unsigned targetMs) {
    TimerSet(timer, targetMs, WORLD_DISPLAYED);
}

unsigned AgentGetSyncTime() {
    return GetContext()->world[WORLD_SYNC].timerQueue.GetTime();
}
