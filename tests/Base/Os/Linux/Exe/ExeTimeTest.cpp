#include <gtest/gtest.h>

#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Support/FakeClock.h"

TEST(ExeTime, FirstTickLiesJustBelowAWrap) {
    // Bit 7 of the OS tick chooses the signed or the unsigned wrap; the low 16 bits are kept.
    for (unsigned raw : {0u, 0x7Fu, 0x80u, 0x12345678u, 0xFFFFu, 0x10000u, 0xFFFFFFFFu, 0x8000FF7Fu}) {
        SCOPED_TRACE(raw);
        FakeClock clock(raw);
        unsigned first = ExeTimeGetMs();
        bool belowSigned = first >= 0x7FFF0000 && first <= 0x80000000;
        bool belowUnsigned = first >= 0xFFFF0000 || first == 0;
        EXPECT_TRUE(belowSigned || belowUnsigned) << std::hex << first;
        EXPECT_EQ(belowSigned, (raw & 0x80) != 0);
        FakeClock::Advance(1234);
        EXPECT_EQ(ExeTimeGetMs() - first, 1234u); // one offset for the whole run
    }
    FakeClock clock(0xFFFF);
    EXPECT_EQ(ExeTimeGetMs(), 0x80000000u); // c + 1 when c - t is even
}

TEST(ExeTime, RealClocksRun) {
    unsigned tick = ExeTimeGetMs();
    // 2020-01-01 as a file time: the real system time is later.
    EXPECT_GT(ExeTimeGetFileTime(), 132223104000000000u);
    uint64_t counter = ExeTimeGetCounter();
    EXPECT_GE(ExeTimeGetCounter(), counter);
    EXPECT_LT(ExeTimeGetMs() - tick, 10000u);
}

TEST(ExeTime, HighResTimerFollowsTheCounter) {
    FakeClock clock(50000, 0, 1000000);
    ExeHighResTimer timer;
    ExeHighResTimerInit(&timer);
    unsigned start = timer.baseTick;

    FakeClock::counter += 25000; // 2.5 ms of counter, the coarse tick has not moved
    EXPECT_EQ(ExeHighResTimerRead(&timer), start + 2);
    for (int i = 0; i < 3000; ++i)
        FakeClock::Advance(1);
    EXPECT_EQ(ExeHighResTimerRead(&timer), start + 3002);
    EXPECT_EQ(timer.baseTick, start + 1000); // the base moved forward by one second
}

TEST(ExeTime, HighResTimerNeverGoesBack) {
    FakeClock clock(50000, 0, 1000000);
    ExeHighResTimer timer;
    ExeHighResTimerInit(&timer);
    unsigned start = timer.baseTick;

    // A counter that jumps far ahead: the coarse tick wins.
    FakeClock::counter += 5000 * (EXE_TIME_COUNTER_FREQUENCY / 1000);
    FakeClock::ms += 10;
    EXPECT_EQ(ExeHighResTimerRead(&timer), start + 10);

    // Now the counter runs 90 ms ahead of the tick, then jumps back 400 ms: the last tick is kept.
    FakeClock::counter += 90 * (EXE_TIME_COUNTER_FREQUENCY / 1000);
    EXPECT_EQ(ExeHighResTimerRead(&timer), start + 100);
    FakeClock::counter -= 400 * (EXE_TIME_COUNTER_FREQUENCY / 1000);
    FakeClock::ms += 5;
    EXPECT_EQ(ExeHighResTimerRead(&timer), start + 100);
    FakeClock::Advance(200);
    EXPECT_EQ(ExeHighResTimerRead(&timer), start + 300);
}
