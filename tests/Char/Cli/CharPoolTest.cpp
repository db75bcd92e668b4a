/*
 * Checks a pool whose value moves at a rate per second, with times given in milliseconds. A peek
 * works out the value for a later time and leaves the pool alone, while an update also stores the
 * result's time. Setting the maximum or the rate returns 1 for a change and 0 when it was already
 * so. The cases cover the limits at zero and at the maximum, and the arguments that are fatal.
 */
#include <gtest/gtest.h>

#include "Char/Cli/CharPool.h"

namespace {

// The maximum goes in before the value, because setting a value caps it at the maximum. A new pool
// already has a maximum of 1, so setting 1 reports no change.
CharPool Pool(float value, float max, float rate, uint32_t time) {
    CharPool pool;
    CharPoolInit(&pool);
    EXPECT_EQ(CharPoolSetMax(&pool, time, (unsigned)max, false), max == 1.0f ? 0u : 1u);
    CharPoolSetValue(&pool, time, value);
    CharPoolSetRate(&pool, time, rate);
    return pool;
}

struct AdvanceCase {
    float value, max, rate;
    uint32_t start, elapsed;
    float expected;
};
constexpr AdvanceCase kAdvance[] = {
    {50, 100, 10, 1000, 1000, 60},        {50, 100, 10, 1000, 5500, 100}, // capped, not 105
    {10, 100, -4, 1000, 3000, 0},                                         // not -2
    {-5, 100, -1, 1000, 4000, -5},                                        // a negative pool is not drained further
    {0, 100, -1, 1000, 4000, 0},          {-5, 100, 2, 1000, 1000, -3},
    {50, 100, 10, 0xFFFFFC18u, 2000, 70}, // across the 32-bit millisecond wrap
};

TEST(CharPool, Advance) {
    for (const AdvanceCase& c : kAdvance) {
        SCOPED_TRACE(testing::Message() << c.value << " at " << c.rate << " for " << c.elapsed);
        CharPool pool = Pool(c.value, c.max, c.rate, c.start);
        // The sum may wrap: 0xFFFFFC18 is 1000 below 2^32, so 2000 later is 1000, and the pool
        // still has to gain 20.
        uint32_t now = c.start + c.elapsed;
        EXPECT_FLOAT_EQ(CharPoolPeek(&pool, now), c.expected);
        EXPECT_EQ(pool.time, c.start); // a peek changes nothing
        EXPECT_FLOAT_EQ(CharPoolUpdate(&pool, now), c.expected);
        EXPECT_EQ(pool.time, now);
    }
}

TEST(CharPool, NewMaximum) {
    struct {
        float value;
        unsigned max;
        bool keepDeficit;
        float expected;
    } cases[] = {{90, 120, true, 110}, {100, 120, true, 120}, {90, 80, true, 70}, {90, 120, false, 90}};
    // 90 of 100 is 10 short, and keepDeficit carries those 10 over: 110 of 120, or 70 of 80.
    for (const auto& c : cases) {
        CharPool pool = Pool(c.value, 100, 0, 0);
        EXPECT_EQ(CharPoolSetMax(&pool, 10, c.max, c.keepDeficit), 1u);
        EXPECT_FLOAT_EQ(pool.value, c.expected) << c.value << " to " << c.max;
        EXPECT_EQ(CharPoolSetMax(&pool, 20, c.max, c.keepDeficit), 0u);
    }
    // Without keepDeficit a lowered maximum caps the value at the next advance.
    CharPool pool = Pool(90, 100, 0, 0);
    CharPoolSetMax(&pool, 0, 80, false);
    EXPECT_FLOAT_EQ(CharPoolUpdate(&pool, 1), 80);
}

TEST(CharPool, SettersAndRate) {
    CharPool pool = Pool(50, 100, 0, 0);
    CharPoolSetFraction(&pool, 5, 0.25f);
    EXPECT_FLOAT_EQ(pool.value, 25);
    EXPECT_EQ(pool.time, 5u);
    CharPoolSetValue(&pool, 6, 150);
    EXPECT_FLOAT_EQ(pool.value, 100);
    // The sum is -20, which the last argument lifts to 0; below, -34 stops at its negative base,
    // -4.
    EXPECT_FLOAT_EQ(CharPoolSetSum(&pool, 7, 10, -30, true), 0);  // positive base: 0
    EXPECT_FLOAT_EQ(CharPoolSetSum(&pool, 7, -4, -30, true), -4); // else the base
    EXPECT_FLOAT_EQ(CharPoolSetSum(&pool, 7, 10, -30, false), -20);
    EXPECT_FLOAT_EQ(CharPoolSetSum(&pool, 7, 90, 30, true), 100);

    pool = Pool(50, 100, 10, 0);
    // Setting the same rate does not advance the pool, so its time stays 0.
    EXPECT_EQ(CharPoolSetRate(&pool, 1000, 10), 0u);
    EXPECT_EQ(pool.time, 0u);
    EXPECT_EQ(CharPoolSetRate(&pool, 1000, -10), 1u); // advances on the old rate first
    EXPECT_FLOAT_EQ(pool.value, 60);
    EXPECT_FLOAT_EQ(CharPoolUpdate(&pool, 2000), 50);
}

TEST(CharPoolDeathTest, CallersMistakes) {
    CharPool pool = Pool(50, 100, 0, 0);
    EXPECT_DEATH(CharPoolSetFraction(&pool, 0, 1.5f), "fraction <= 1.0f");
    EXPECT_DEATH(CharPoolSetMax(&pool, 0, 0, false), "range > 0");
}

} // namespace
