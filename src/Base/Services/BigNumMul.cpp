#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/BigNumLocal.h"

using Wide = unsigned __int128;

// Adds a column's carry into the digits above it, which are already final.
static inline void AddCarry(BigNum::Val* digits, unsigned index, Wide carry) {
    for (; carry; ++index) {
        carry += digits[index];
        digits[index] = (BigNum::Val)carry;
        carry >>= BIGNUM_DIGIT_BITS;
    }
}

// Columns are produced from the most significant down: column k reads only digits 0..k of the operands,
// so the result may overwrite the first operand.
void BigNum::Mul(const BigNum& a, const BigNum& b) {
    if (&a == &b) {
        Square(a);
        return;
    }
    if (&b == this) {
        BIGNUM_TEMP(copy, b.m_count);
        copy.Copy(b);
        Mul(a, copy);
        return;
    }
    unsigned countA = a.m_count, countB = b.m_count;
    if (!countA || !countB) {
        m_count = 0;
        return;
    }
    SetCount(countA + countB);
    const Val* digitsA = a.m_data;
    const Val* digitsB = b.m_data;
    Val* result = m_data;
    result[countA + countB - 1] = 0;
    for (unsigned column = countA + countB - 1; column--;) {
        unsigned first = column + 1 > countB ? column + 1 - countB : 0;
        unsigned last = column < countA - 1 ? column : countA - 1;
        Wide sum = 0;
        for (unsigned index = first; index <= last; ++index)
            sum += (uint64_t)digitsA[index] * digitsB[column - index];
        result[column] = (Val)sum;
        AddCarry(result, column + 1, sum >> BIGNUM_DIGIT_BITS);
    }
    Normalize();
}

// Each cross product counts twice, each diagonal product once.
void BigNum::Square(const BigNum& a) {
    unsigned count = a.m_count;
    if (!count) {
        m_count = 0;
        return;
    }
    SetCount(2 * count);
    const Val* digits = a.m_data;
    Val* result = m_data;
    result[2 * count - 1] = 0;
    for (unsigned column = 2 * count - 1; column--;) {
        unsigned first = column + 1 > count ? column + 1 - count : 0;
        Wide sum = 0;
        for (unsigned index = first; 2 * index < column; ++index)
            sum += (uint64_t)digits[index] * digits[column - index];
        sum <<= 1;
        if (!(column & 1)) sum += (uint64_t)digits[column / 2] * digits[column / 2];
        result[column] = (Val)sum;
        AddCarry(result, column + 1, sum >> BIGNUM_DIGIT_BITS);
    }
    Normalize();
}
