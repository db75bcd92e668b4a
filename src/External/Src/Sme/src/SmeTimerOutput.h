// The timer driver of the WASAPI and OpenAL outputs: a periodic timer in place of the mixer thread. Each tick
// mixes every block of the output's ring that the device has played since the last tick, the block at the write
// cursor first. Ticks are serialised by the driver's own lock.
#pragma once
#include <cstdint>

#include "SmeOs.h"
#include "SmeResult.h"

class SmeOutput;

struct SmeTimerOutput {
    float periodMs; // a third of a block, at most 10 ms, at least 1 ms
    SmeOsTimer* timer;
    bool running;
    bool threadTuned; // the timer thread has asked for "Pro Audio" scheduling
    SmeCriticalSection* lock;
    uint32_t writeCursor; // the next ring block to fill
    SmeOutput* output;
};

// No lock: 42; no timer: 60.
SmeResult SmeTimerOutputStart(SmeTimerOutput* driver, SmeOutput* output);
// Returns once no tick runs any more.
SmeResult SmeTimerOutputStop(SmeTimerOutput* driver);
// Asks for the scheduling of audio threads ("Pro Audio") for the calling thread; where the library is missing the
// thread keeps what it has.
void SmeTimerOutputTuneThread();
// One tick, the timer's callback; a failing position, lock or mix ends it.
void SmeTimerOutputTick(void* driver);
