// Test hooks of the OS layer: clocks that move only when a test moves them, and another platform version. Not
// called by the engine.
#pragma once
#include <cstdint>

struct SmeOsClocks {
    uint32_t (*ms)();
    uint32_t (*us)();
};

// null restores the real clocks.
void SmeOsSetClocksForTest(const SmeOsClocks* clocks);

// Another platform version for the version tests; 0 restores 10.0.
void SmeOsSetVersionForTest(uint32_t major, uint32_t minor);

// Seeds the calling thread's generator of SmeOsRand.
void SmeOsSeedRandomForTest(uint32_t seed);
