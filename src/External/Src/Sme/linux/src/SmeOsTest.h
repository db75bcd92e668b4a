// Test hooks of the OS layer: clocks that move only when a test moves them. Not called by the engine.
#pragma once
#include <cstdint>

struct SmeOsClocks {
    uint32_t (*ms)();
    uint32_t (*us)();
};

// null restores the real clocks.
void SmeOsSetClocksForTest(const SmeOsClocks* clocks);
