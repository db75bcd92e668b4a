#include <atomic>

#include "SmeOsTest.h"
#include "SmeRenderClock.h"

namespace {

// Microseconds since the clock's start, 64 bits so that the millisecond clock can wrap on its own.
std::atomic<uint64_t> s_us{0};

uint32_t ClockMs() {
    return (uint32_t)(s_us.load() / 1000);
}

uint32_t ClockUs() {
    return (uint32_t)s_us.load();
}

uint64_t ClockMs64() {
    return s_us.load() / 1000;
}

const SmeOsClocks CLOCKS = {ClockMs, ClockUs, ClockMs64};

} // namespace

SmeRenderClock::SmeRenderClock(uint32_t startMs) {
    s_us = (uint64_t)startMs * 1000;
    SmeOsSetClocksForTest(&CLOCKS);
}

SmeRenderClock::~SmeRenderClock() {
    SmeOsSetClocksForTest(nullptr);
}

void SmeRenderClock::Advance(uint32_t ms) {
    s_us += (uint64_t)ms * 1000;
}

void SmeRenderClock::AdvanceUs(uint32_t us) {
    s_us += us;
}

uint32_t SmeRenderClock::Ms() const {
    return ClockMs();
}

uint32_t SmeRenderClock::Us() const {
    return ClockUs();
}
