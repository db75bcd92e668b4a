// The process clocks under the program's time functions: a wrapping millisecond tick, the system time as a
// file time (100-ns units since 1601-01-01 UTC) and a high-resolution counter.
#pragma once
#include <cstdint>

constexpr uint64_t EXE_TIME_COUNTER_FREQUENCY = 10000000; // counter units per second

// The OS tick plus an offset fixed once per process, chosen so that the tick passes its signed or its
// unsigned wrap within about a minute of start-up: code that compares ticks unsigned fails early.
unsigned ExeTimeGetMs();
uint64_t ExeTimeGetFileTime();
uint64_t ExeTimeGetCounter();

// Frame timing at counter precision that never runs backwards against the coarse tick.
struct ExeHighResTimer {
    uint64_t frequency;
    uint64_t baseCounter;
    unsigned baseTick;
    unsigned lastTick;
};
void ExeHighResTimerInit(ExeHighResTimer* timer);
unsigned ExeHighResTimerRead(ExeHighResTimer* timer);

// Tests replace the OS readings; each procedure may be null for the OS one, and a null record restores
// all three. Either call also forgets the tick offset, so the next tick picks it from the new clock. The record
// is read where it lies, by any thread, until the next call replaces it.
#ifdef VANDREL_TEST_HOOKS
struct ExeTimeClocks {
    unsigned (*ms)();       // the OS millisecond tick, before the offset
    uint64_t (*fileTime)(); // system time as a file time
    uint64_t (*counter)();  // EXE_TIME_COUNTER_FREQUENCY units per second
};
void ExeTimeSetClocksForTest(const ExeTimeClocks* clocks);
#endif
