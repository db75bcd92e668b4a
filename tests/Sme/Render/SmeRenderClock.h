// The engine's millisecond and microsecond clocks under a test's hand: they stand still until Advance moves them
// together. One at a time; the real clocks come back when it goes out of scope.
#pragma once
#include <cstdint>

class SmeRenderClock {
public:
    explicit SmeRenderClock(uint32_t startMs = 1000);
    ~SmeRenderClock();
    SmeRenderClock(const SmeRenderClock&) = delete;
    SmeRenderClock& operator=(const SmeRenderClock&) = delete;

    void Advance(uint32_t ms);
    void AdvanceUs(uint32_t us);
    uint32_t Ms() const;
    uint32_t Us() const;
};
