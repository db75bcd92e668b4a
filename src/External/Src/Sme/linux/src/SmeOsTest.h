// Test hooks of the OS layer: clocks that move only when a test moves them, and another platform version. Not
// called by the engine.
#pragma once
#include <cstdint>

#ifdef VANDREL_TEST_HOOKS
struct SmeOsTimer;

struct SmeOsClocks {
    uint32_t (*ms)();
    uint32_t (*us)();
    uint64_t (*ms64)(); // the millisecond clock before it is cut to 32 bits
};

// null restores the real clocks.
void SmeOsSetClocksForTest(const SmeOsClocks* clocks);

// Another platform version for the version tests; 0 restores 10.0.
void SmeOsSetVersionForTest(uint32_t major, uint32_t minor);

// With manual set, timers made from then on start no thread: the test runs each tick with SmeOsTimerTickForTest
// on its own thread.
void SmeOsSetManualTimersForTest(bool manual);
void SmeOsTimerTickForTest(SmeOsTimer* timer);

// Seeds the calling thread's generator of SmeOsRand.
void SmeOsSeedRandomForTest(uint32_t seed);
#endif
