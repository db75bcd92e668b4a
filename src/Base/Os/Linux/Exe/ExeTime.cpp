#include "Base/Os/Linux/Exe/ExeTime.h"

#include <time.h>

#include <atomic>

#include "Base/Rtl/Error.h"

// Unix time 0 as a file time.
constexpr uint64_t EXE_TIME_UNIX_EPOCH = 116444736000000000;

// 0 until fixed; a fixed offset is odd, so never 0.
static std::atomic<unsigned> s_tickOffset;
#ifdef VANDREL_TEST_HOOKS
// Set by tests while worker threads read the clocks.
static std::atomic<const ExeTimeClocks*> s_clocks;
#endif

static uint64_t ReadClock(clockid_t clock) {
    timespec now;
    bool result = clock_gettime(clock, &now) == 0;
    ASSERT(result);
    return (uint64_t)now.tv_sec * EXE_TIME_COUNTER_FREQUENCY + (uint64_t)now.tv_nsec / 100;
}

// Milliseconds since boot, as the Windows multimedia tick counts them.
static unsigned ReadOsMs() {
    return (unsigned)(ReadClock(CLOCK_MONOTONIC) / 10000);
}

static unsigned FixOffset(unsigned t) {
    unsigned c = 0x7FFF0000 | (t & 0xFFFF) | ((t & 0x80) ? 0 : 0x80000000);
    unsigned expected = 0;
    unsigned offset = (c - t) | 1;
    // Another thread may have fixed it first; every caller then uses that one.
    if (!s_tickOffset.compare_exchange_strong(expected, offset)) offset = expected;
    return offset;
}

[[maybe_unused]] static const unsigned s_fixedAtStartup = ExeTimeGetMs();

unsigned ExeTimeGetMs() {
    unsigned t = ReadOsMs();
#ifdef VANDREL_TEST_HOOKS
    const ExeTimeClocks* clocks = s_clocks.load(std::memory_order_acquire);
    if (clocks && clocks->ms) t = clocks->ms();
#endif
    unsigned offset = s_tickOffset.load(std::memory_order_relaxed);
    if (!offset) offset = FixOffset(t);
    return t + offset;
}

uint64_t ExeTimeGetFileTime() {
#ifdef VANDREL_TEST_HOOKS
    const ExeTimeClocks* clocks = s_clocks.load(std::memory_order_acquire);
    if (clocks && clocks->fileTime) return clocks->fileTime();
#endif
    return ReadClock(CLOCK_REALTIME) + EXE_TIME_UNIX_EPOCH;
}

uint64_t ExeTimeGetCounter() {
#ifdef VANDREL_TEST_HOOKS
    const ExeTimeClocks* clocks = s_clocks.load(std::memory_order_acquire);
    if (clocks && clocks->counter) return clocks->counter();
#endif
    return ReadClock(CLOCK_MONOTONIC);
}

void ExeHighResTimerInit(ExeHighResTimer* timer) {
    timer->frequency = EXE_TIME_COUNTER_FREQUENCY;
    timer->baseCounter = ExeTimeGetCounter();
    timer->baseTick = timer->lastTick = ExeTimeGetMs();
}

unsigned ExeHighResTimerRead(ExeHighResTimer* timer) {
    uint64_t counter = ExeTimeGetCounter();
    unsigned t = ExeTimeGetMs();
    unsigned elapsed = (unsigned)((counter - timer->baseCounter) * 1000 / timer->frequency);
    unsigned value = timer->baseTick + elapsed;
    if (value - t <= 100 || t - value <= 100) {
        timer->lastTick = value;
        // Moving the base keeps the multiplication above far from overflowing.
        if (elapsed > 1000 && t - timer->baseTick > 1000) {
            timer->baseTick += 1000;
            timer->baseCounter += timer->frequency;
        }
        return value;
    }

    // The counter and the tick disagree (suspend, a counter jump): restart from the tick, never going back.
    unsigned result = timer->lastTick - t < 0x7FFFFFFF ? timer->lastTick : t;
    timer->baseCounter = counter;
    timer->baseTick = timer->lastTick = result;
    return result;
}

#ifdef VANDREL_TEST_HOOKS
void ExeTimeSetClocksForTest(const ExeTimeClocks* clocks) {
    s_clocks.store(clocks, std::memory_order_release);
    s_tickOffset = 0;
}
#endif
