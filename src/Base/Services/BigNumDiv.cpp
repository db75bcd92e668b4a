#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Services/BigNumLocal.h"

// Knuth's Algorithm D. remainder holds the shifted numerator with a spare top digit and ends as the
// shifted remainder; b is the shifted denominator, whose top bit is set.
void BigNum::DivideCore(BigNum* instance, BigNum* remainder, const BigNum& b) {
    ASSERT(MathHighBitPos(b[b.Count() - 1]) == 8 * sizeof(Val) - 1);
    unsigned n = b.m_count;
    unsigned m = remainder->m_count - n - 1;
    instance->SetCount(m + 1);
    Val* u = remainder->m_data;
    const Val* v = b.m_data;
    Val* q = instance->m_data;
    const uint64_t base = (uint64_t)1 << BIGNUM_DIGIT_BITS;
    for (unsigned j = m + 1; j--;) {
        uint64_t top = ((uint64_t)u[j + n] << BIGNUM_DIGIT_BITS) | u[j + n - 1];
        uint64_t qhat = top / v[n - 1];
        uint64_t rhat = top % v[n - 1];
        while (qhat >= base || (n > 1 && qhat * v[n - 2] > ((rhat << BIGNUM_DIGIT_BITS) | u[j + n - 2]))) {
            --qhat;
            rhat += v[n - 1];
            if (rhat >= base) break;
        }
        int64_t borrow = 0;
        for (unsigned i = 0; i < n; ++i) {
            uint64_t product = qhat * v[i];
            int64_t t = (int64_t)u[i + j] - borrow - (int64_t)(product & 0xFFFFFFFF);
            u[i + j] = (Val)t;
            borrow = (int64_t)(product >> BIGNUM_DIGIT_BITS) - (t >> BIGNUM_DIGIT_BITS);
        }
        int64_t t = (int64_t)u[j + n] - borrow;
        u[j + n] = (Val)t;
        if (t < 0) {
            // qhat was one too large: add the denominator back.
            --qhat;
            uint64_t carry = 0;
            for (unsigned i = 0; i < n; ++i) {
                uint64_t sum = (uint64_t)u[i + j] + v[i] + carry;
                u[i + j] = (Val)sum;
                carry = sum >> BIGNUM_DIGIT_BITS;
            }
            u[j + n] = (Val)(u[j + n] + carry);
        }
        q[j] = (Val)qhat;
    }
    instance->Normalize();
    remainder->Normalize();
}

void BigNum::Divide(const BigNum& a, const BigNum& b, BigNum* remainder, BigNum* quotient) {
    ASSERT(b.Count() && b[b.Count() - 1]);
    unsigned n = b.m_count;
    unsigned count = a.m_count;
    BIGNUM_TEMP(workQuotient, count >= n ? count - n + 1 : 1);
    BigNum* instance = quotient ? quotient : &workQuotient;
    ASSERT(instance != remainder);
    if (a.Compare(b) < 0) {
        if (remainder) remainder->Copy(a);
        instance->m_count = 0;
        return;
    }
    unsigned shift = 8 * sizeof(Val) - 1 - MathHighBitPos(b.m_data[n - 1]);

    // The denominator is copied first, so either output may be the denominator itself.
    BIGNUM_TEMP(denominator, n);
    denominator.ShiftLeft(b, shift);
    BIGNUM_TEMP(workRemainder, count + 1);
    BigNum* working = remainder ? remainder : &workRemainder;
    working->ShiftLeft(a, shift);
    unsigned shifted = working->m_count;
    working->SetCount(count + 1);
    for (unsigned index = shifted; index <= count; ++index)
        working->m_data[index] = 0;
    DivideCore(instance, working, denominator);
    working->ShiftRight(*working, shift);
}

void BigNum::Mod(const BigNum& a, const BigNum& modulus) {
    Divide(a, modulus, this, nullptr);
}

// The running value is kept multiplied by 2^s and reduced modulo m << s, where s makes the modulus's top
// bit the digit's top bit; the true value is its top bits.
void BigNum::ModExp(const BigNum& base, const BigNum& exponent, const BigNum& modulus) {
    ASSERT(modulus.Count() && modulus[modulus.Count() - 1]);
    const BigNum* g = &base;
    const BigNum* e = &exponent;
    const BigNum* m = &modulus;
    BIGNUM_TEMP(baseCopy, base.m_count);
    BIGNUM_TEMP(exponentCopy, exponent.m_count);
    BIGNUM_TEMP(modulusCopy, modulus.m_count);
    if (g == this) g = (baseCopy.Copy(base), &baseCopy);
    if (e == this) e = (exponentCopy.Copy(exponent), &exponentCopy);
    if (m == this) m = (modulusCopy.Copy(modulus), &modulusCopy);

    unsigned n = m->m_count;
    unsigned largest = g->m_count > n ? g->m_count : n;
    BIGNUM_TEMP(t2, 2 * largest);
    BIGNUM_TEMP(t3, 2 * largest);
    t2.Square(*g);
    t2.Mod(t2, *m);
    t3.Mul(t2, *g);
    t3.Mod(t3, *m);
    const BigNum* table[4] = {nullptr, g, &t2, &t3};

    unsigned s = 8 * sizeof(Val) - 1 - MathHighBitPos(m->m_data[n - 1]);
    BIGNUM_TEMP(mShifted, n);
    mShifted.ShiftLeft(*m, s);
    BIGNUM_TEMP(product, n + largest + 1);
    SetBits(s, 1);

    bool started = false;
    for (unsigned digit = e->m_count; digit--;) {
        Val bits = e->m_data[digit];
        for (unsigned window = BIGNUM_DIGIT_BITS; window;) {
            window -= 2;
            unsigned w = (bits >> window) & 3;
            if (started) {
                for (unsigned pass = 0; pass < 2; ++pass) {
                    product.Square(*this);
                    product.ShiftRight(product, s);
                    Divide(product, mShifted, this, nullptr);
                }
            }
            if (w) {
                started = true;
                product.Mul(*this, *table[w]);
                Divide(product, mShifted, this, nullptr);
            }
        }
    }
    ShiftRight(*this, s);
}
