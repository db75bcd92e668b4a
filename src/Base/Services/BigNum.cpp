/*
 * Holds the storage and the simple operations of the big integers: loading, copying, comparing,
 * shifting and setting bits. Writers first size the number with SetCount, fill the digits, then
 * call Normalize where the top ones may be zero. Compare relies on that form. Digits live in an
 * own allocation or in a caller's buffer, which is given up for an allocation when it grows too
 * small.
 */
#include "Base/Services/BigNum.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/BigNumLocal.h"

BigNum::BigNum(Val value) {
    // Zero is kept as no digits, so there is nothing to store.
    if (!value) return;
    SetCount(1);
    m_data[0] = value;
}

BigNum::BigNum(unsigned bytes, const void* data) {
    SetBytes(bytes, data);
}

BigNum::BigNum(Val* buffer, unsigned capacity) : m_data(buffer), m_alloc(capacity), m_borrowed(true) {}

BigNum::~BigNum() {
    if (!m_borrowed) MemFree(m_data);
}

BigNum::Val BigNum::operator[](unsigned index) const {
    ASSERT(index < m_count);
    return m_data[index];
}

// Digits gained by growing are not cleared, so the caller has to write them. Shrinking keeps the
// memory for later use.
void BigNum::SetCount(unsigned count) {
    if (count > m_alloc) {
        unsigned alloc = (count + BIGNUM_GROWTH_STEP - 1) / BIGNUM_GROWTH_STEP * BIGNUM_GROWTH_STEP;
        ASSERT(alloc < MAX_ALLOC / sizeof(Val));
        Val* data = (Val*)MemAlloc(alloc * (unsigned)sizeof(Val), 0, __FILE__, __LINE__);
        MemCopy(data, m_data, m_count * sizeof(Val));
        // A borrowed buffer stays with its owner; from here on the number owns its digits.
        if (!m_borrowed) MemFree(m_data);
        m_data = data;
        m_alloc = alloc;
        m_borrowed = false;
    }
    m_count = count;
}

void BigNum::Normalize() {
    while (m_count && !m_data[m_count - 1])
        --m_count;
}

void BigNum::SetBytes(unsigned bytes, const void* data) {
    ASSERT(data || !bytes);
    // Rounded up to whole digits: the five bytes 01 02 03 04 05 become 0x04030201 and 0x00000005.
    SetCount((bytes + 3) / 4);
    const uint8_t* source = (const uint8_t*)data;
    for (unsigned index = 0; index < m_count; ++index) {
        Val digit = 0;
        for (unsigned byte = 0; byte < 4 && 4 * index + byte < bytes; ++byte)
            digit |= (Val)source[4 * index + byte] << (8 * byte);
        m_data[index] = digit;
    }
    Normalize();
}

// The digits' memory is the little-endian byte string on this (little-endian) machine.
const void* BigNum::GetBytes(unsigned* bytes) const {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "digits are the byte form");
    *bytes = m_count * (unsigned)sizeof(Val);
    // Points into the number itself, so it is valid only until the digits are reallocated or the
    // number is destroyed.
    return m_data;
}

void BigNum::Copy(const BigNum& source) {
    if (&source == this) return;
    SetCount(source.m_count);
    MemCopy(m_data, source.m_data, m_count * sizeof(Val));
}

int BigNum::Compare(const BigNum& a) const {
    unsigned thisCount = m_count;
    unsigned compCount = a.m_count;
    ASSERT(!thisCount || (*this)[thisCount - 1]);
    ASSERT(!compCount || a[compCount - 1]);
    // With no zero digits on top, the longer number is the larger one.
    if (thisCount != compCount) return thisCount > compCount ? 1 : -1;
    for (unsigned index = thisCount; index--;) {
        if (m_data[index] != a.m_data[index]) return m_data[index] > a.m_data[index] ? 1 : -1;
    }
    return 0;
}

// Top-down, so the result may be the operand itself.
void BigNum::ShiftLeft(const BigNum& a, unsigned b) {
    ASSERT(b < 8 * sizeof(Val));
    unsigned count = a.m_count;
    if (!count) {
        m_count = 0;
        return;
    }
    SetCount(count + 1);
    // Read after SetCount, which may have moved the digits when a is this object.
    const Val* source = a.m_data;
    // Handled apart because shifting a 32-bit digit right by 32 - 0 is undefined.
    if (!b) {
        MemCopy(m_data, source, count * sizeof(Val));
        m_data[count] = 0;
    } else {
        // The bits pushed out of the top digit: 0x80000001 shifted by 1 gives the digits 2 and 1.
        m_data[count] = source[count - 1] >> (BIGNUM_DIGIT_BITS - b);
        for (unsigned index = count - 1; index; --index)
            m_data[index] = (source[index] << b) | (source[index - 1] >> (BIGNUM_DIGIT_BITS - b));
        m_data[0] = source[0] << b;
    }
    Normalize();
}

// Bottom-up, so the result may be the operand itself.
void BigNum::ShiftRight(const BigNum& a, unsigned b) {
    ASSERT(b < 8 * sizeof(Val));
    unsigned count = a.m_count;
    SetCount(count);
    const Val* source = a.m_data;
    for (unsigned index = 0; index < count; ++index) {
        Val digit = source[index] >> b;
        // Takes the low bits of the next digit, which is still unshifted; digits 2 and 1 shifted
        // by 1 give 0x80000001.
        if (b && index + 1 < count) digit |= source[index + 1] << (BIGNUM_DIGIT_BITS - b);
        m_data[index] = digit;
    }
    Normalize();
}

void BigNum::SetBits(unsigned first, unsigned count) {
    if (!count) {
        m_count = 0;
        return;
    }
    unsigned end = first + count;
    // The top digit holds bit end - 1, so no Normalize is needed. First 30 and count 4 give
    // 0xC0000000 and 3.
    SetCount((end + BIGNUM_DIGIT_BITS - 1) / BIGNUM_DIGIT_BITS);
    MemZero(m_data, m_count * sizeof(Val));
    for (unsigned bit = first; bit < end; ++bit)
        m_data[bit / BIGNUM_DIGIT_BITS] |= (Val)1 << (bit % BIGNUM_DIGIT_BITS);
}

void BigNum::Trim(unsigned count) {
    ASSERT(count <= Count());
    m_count = count;
    // The new top digit may be zero: 5, 0, 7 trimmed to two digits leaves just 5.
    Normalize();
}
