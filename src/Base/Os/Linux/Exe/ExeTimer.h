// Timers of the executive: procedures called after a delay on the one "ExeTimer" thread, in the property
// context their owner chose. Not the event system's timers, which run inside an event context.
#pragma once
#include "Base/Rtl/Prop.h"

struct ExeTimer;

// The result is the next delay in ms: -1 leaves the timer unscheduled until ExeTimerSet, 0 calls it again at
// once, any other negative value stands for 120 s and is logged once per timer.
using ExeTimerProc = int (*)(void* param);

enum : unsigned {
    EXE_TIMER_EARLIER_ONLY = 1, // ExeTimerSet: only move the due time earlier; -1 then changes nothing
};
enum : unsigned {
    EXE_TIMER_WAIT = 1, // ExeTimerDelete: wait until no call of this procedure runs (not on a worker)
};

// delay -1: created unscheduled. *timer is written before the thread can call the procedure. The context
// is made current while the procedure runs; PROP_CONTEXT_NONE for a procedure that reads none.
void ExeTimerCreate(ExeTimer** timer, ExeTimerProc proc, int delay, void* param, PropContext* context);
// Any thread, also from inside a timer procedure.
void ExeTimerSet(ExeTimer* timer, int delay, unsigned flags);
// The procedure is not started again; the timer thread frees the timer. A procedure must not delete its own
// timer with EXE_TIMER_WAIT.
void ExeTimerDelete(ExeTimer* timer, unsigned flags);
// At process exit: ends the timer thread (waiting up to ms) and frees deleted timers.
void ExeTimerShutdown(unsigned ms);

// Tests run the timers on a clock of their own (null: ExeTimeGetMs); the thread is woken to read it.
#ifdef VANDREL_TEST_HOOKS
using ExeTimerClockProc = unsigned (*)();
void ExeTimerSetClockForTest(ExeTimerClockProc clock);
void ExeTimerWakeForTest();
#endif
