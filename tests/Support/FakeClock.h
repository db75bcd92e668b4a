// Replaces the process clocks for one test: the tick, the file time and the counter move only when the
// test moves them. The tick offset is picked anew from the fake tick. Worker threads read them meanwhile.
#pragma once
#include <atomic>
#include <cstdint>

#include "Base/Os/Linux/Exe/ExeTime.h"

struct FakeClock {
    static inline std::atomic<unsigned> ms;
    static inline std::atomic<uint64_t> fileTime;
    static inline std::atomic<uint64_t> counter;

    explicit FakeClock(unsigned startMs = 1000, uint64_t startFileTime = 0x01C07385C89DC000,
                       uint64_t startCounter = 0) {
        ms = startMs;
        fileTime = startFileTime;
        counter = startCounter;
        static const ExeTimeClocks s_clocks = {[] { return ms.load(); }, [] { return fileTime.load(); },
                                               [] { return counter.load(); }};
        ExeTimeSetClocksForTest(&s_clocks);
    }
    ~FakeClock() { ExeTimeSetClocksForTest(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    // Both clocks move together, as real time does.
    static void Advance(unsigned elapsedMs) {
        ms += elapsedMs;
        fileTime += (uint64_t)elapsedMs * 10000;
        counter += (uint64_t)elapsedMs * (EXE_TIME_COUNTER_FREQUENCY / 1000);
    }
};
