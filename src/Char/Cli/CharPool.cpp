/*
 * Computes a value that runs at a steady rate between updates without being ticked. The pool holds
 * the value as it was at the stored time, and a reader projects it to now, either without a change
 * or by storing the result. A new maximum or rate first settles the pool under the old one, so the
 * time already passed is not counted by the new terms.
 */
#include "Char/Cli/CharPool.h"

#include <algorithm>

#include "Base/Rtl/Error.h"

void CharPoolInit(CharPool* pool) {
    *pool = {1.0f, 1.0f, 0.0f, 0};
}

float CharPoolPeek(const CharPool* pool, uint32_t now) {
    // The unsigned difference keeps counting forward across the 32-bit millisecond wrap.
    uint32_t elapsed = now - pool->time;
    float old = pool->value;
    // From 10 at a rate of 3, 2000 ms give 16.
    float value = old + pool->rate * (float)((double)elapsed * 0.001);
    if (value > pool->max) return pool->max;
    // An empty or negative pool is not drained further by the rate.
    if (old > 0.0f) return std::max(value, 0.0f);
    // At or below zero only a rise counts: -5 at a rate of -1 stays -5.
    return std::max(value, old);
}

float CharPoolUpdate(CharPool* pool, uint32_t now) {
    pool->value = CharPoolPeek(pool, now);
    pool->time = now;
    return pool->value;
}

void CharPoolSetFraction(CharPool* pool, uint32_t now, float fraction) {
    ASSERT(fraction <= 1.0f);
    pool->time = now;
    pool->value = fraction * pool->max;
}

void CharPoolSetValue(CharPool* pool, uint32_t now, float value) {
    pool->value = std::min(value, pool->max);
    pool->time = now;
}

float CharPoolSetSum(CharPool* pool, uint32_t now, float base, float delta, bool clampLow) {
    pool->time = now;
    float value = std::min(base + delta, pool->max);
    // The change may not take the value below 0, or below a base already negative: 5 - 8 gives 0,
    // and -3 - 2 stays -3.
    if (clampLow && value < std::min(base, 0.0f)) value = base > 0.0f ? 0.0f : base;
    pool->value = value;
    return value;
}

unsigned CharPoolSetMax(CharPool* pool, uint32_t now, unsigned range, bool keepDeficit) {
    ASSERT(range > 0);
    float max = (float)range;
    if (pool->max == max) return 0;
    CharPoolUpdate(pool, now);
    float oldMax = pool->max;
    pool->max = max;
    if (keepDeficit) {
        // Keeps the missing amount: 70 of 100 becomes 90 of 120, or 50 of 80.
        float d = max - oldMax;
        pool->value = d > 0.0f ? std::min(pool->value + d, max) : pool->value + d;
    }
    return 1;
}

unsigned CharPoolSetRate(CharPool* pool, uint32_t now, float rate) {
    if (pool->rate == rate) return 0;
    CharPoolUpdate(pool, now);
    pool->rate = rate;
    return 1;
}
