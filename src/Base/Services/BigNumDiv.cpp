#include <openssl/bn.h>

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
// The exponentiation is libcrypto's: Montgomery multiplication on 64-bit limbs with a sliding window.
void BigNum::ModExp(const BigNum& base, const BigNum& exponent, const BigNum& modulus) {
    ASSERT(modulus.Count() && modulus[modulus.Count() - 1]);
    if (!exponent.m_count) {
        SetCount(1);
        m_data[0] = 1;
        return;
    }
    // Read before this object, which may be an operand, is written.
    static const Val zero = 0;
    auto toBn = [](const BigNum& value) {
        return BN_lebin2bn(value.m_count ? (const uint8_t*)value.m_data : (const uint8_t*)&zero,
                           (int)(value.m_count * sizeof(Val)), nullptr);
    };
    BIGNUM *g = toBn(base), *e = toBn(exponent), *m = toBn(modulus), *result = BN_new();
    BN_CTX* context = BN_CTX_new();
    bool ok = g && e && m && result && context && BN_mod_exp(result, g, e, m, context);
    ASSERT(ok);
    SetCount(((unsigned)BN_num_bytes(result) + sizeof(Val) - 1) / sizeof(Val));
    BN_bn2lebinpad(result, (uint8_t*)m_data, (int)(m_count * sizeof(Val)));
    Normalize();
    BN_CTX_free(context);
    BN_free(g), BN_free(e), BN_free(m), BN_free(result);
}
