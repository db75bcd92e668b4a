/*
 * Fills a number with bits drawn from the digits of a seed number, which Random advances and
 * rotates in place so that a later call continues the sequence.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/BigNumLocal.h"

// Any well-mixed choice serves: the result is a private exponent that no other party reproduces.
static constexpr uint32_t RANDOM_MASK = 0x9E3779B9;
static constexpr uint32_t RANDOM_MULTIPLIER = 0x41C64E6D;
static constexpr uint32_t RANDOM_DIVISOR = 0x0001F31D;

static uint32_t RandomStep(uint32_t x) {
    return (x * RANDOM_MULTIPLIER + x / RANDOM_DIVISOR) & 0x7FFFFFFF;
}

void BigNum::Random(unsigned bits, BigNum* seed) {
    ASSERT(seed != this);
    if (!seed->m_count) {
        seed->SetCount(1);
        seed->m_data[0] = 0;
    }
    unsigned seedCount = seed->m_count;
    SetCount((bits + BIGNUM_DIGIT_BITS - 1) / BIGNUM_DIGIT_BITS);
    unsigned i = 0;
    for (unsigned j = 0; j < m_count; ++j) {
        // The mask enters only on the first pass over the seed, while i equals j; without it a
        // zero digit would stay zero, as RandomStep maps 0 to 0.
        uint32_t x = seed->m_data[i] ^ (i == j ? RANDOM_MASK : 0);
        x = RandomStep(x);
        Val digit = x & 0xFFFF;
        x = RandomStep(x);
        digit |= (x & 0xFFFF) << 16;
        m_data[j] = digit;
        seed->m_data[i] = x;
        if (++i == seedCount) i = 0;
    }
    // Cuts the top digit to the leftover bits: with 32-bit digits, 40 bits take two digits and the
    // upper one keeps 8 (mask 0xFF).
    if (bits % BIGNUM_DIGIT_BITS) m_data[m_count - 1] &= ((Val)1 << (bits % BIGNUM_DIGIT_BITS)) - 1;
    Normalize();
    // The next call continues with the seed digit this one stopped at.
    if (i) {
        BIGNUM_TEMP(rotated, seedCount);
        for (unsigned index = 0; index < seedCount; ++index)
            rotated.m_data[index] = seed->m_data[(i + index) % seedCount];
        MemCopy(seed->m_data, rotated.m_data, seedCount * sizeof(Val));
    }
}
