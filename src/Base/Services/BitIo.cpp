/*
 * Moves bits through a 64-bit rack: the writer adds values above the pending bits and emits whole
 * bytes from the bottom, while the reader refills at the top and takes values from the bottom.
 * Init must precede the first Read or Write, and Flush must follow the last Write, or up to 7 bits
 * never reach the array. Writing 5 in 3 bits and then 3 in 2 bits leaves 5 + 3 * 8 = 0x1D for
 * Flush.
 */
#include "Base/Services/BitIo.h"

#include "Base/Rtl/RtlMath.h"

void CBitReaderLsb::Clear() {
    MemZero(this, sizeof *this);
}

void CBitReaderLsb::Init(const TArray<uint8_t>& data) {
    Init(data.Ptr(), data.Count());
}

void CBitReaderLsb::Init(const void* data, unsigned bytes) {
    m_error = false;
    m_rackBitCount = 0;
    m_rackData = 0;
    m_first = (const uint8_t*)data;
    m_curr = m_first;
    m_term = m_first + bytes;
}

unsigned CBitReaderLsb::Read(unsigned bitCount) {
    ASSERT(bitCount <= 32);
    if (!m_rackBitCount && m_curr == m_term) {
        if (bitCount) m_error = true;
        return 0;
    }
    while (m_rackBitCount < bitCount) {
        if (m_curr == m_term) {
            m_error = true;
            // Counts the missing bits as present: the rack is zero above the real ones, and the
            // subtraction below then leaves it empty.
            m_rackBitCount = bitCount;
            break;
        }
        ASSERT(m_rackBitCount + 8 <= 8 * sizeof(m_rackData));
        m_rackData |= (uint64_t)*m_curr++ << m_rackBitCount;
        m_rackBitCount += 8;
    }
    unsigned value = (unsigned)(m_rackData & MathBitMaskCreate(bitCount));
    m_rackData >>= bitCount;
    m_rackBitCount -= bitCount;
    return value;
}

unsigned CBitReaderLsb::BytesRead() const {
    return (unsigned)(m_curr - m_first);
}

bool CBitReaderLsb::AtEnd() const {
    // Padding counts as unread: after 5 bits of a one-byte stream 3 remain, so this is false.
    return !m_rackBitCount && m_curr == m_term;
}

void CBitWriterLsb::Clear() {
    MemZero(this, sizeof *this);
}

void CBitWriterLsb::Init(TArray<uint8_t>* target) {
    m_rackBitCount = 0;
    m_rackData = 0;
    m_targetArray = target;
}

void CBitWriterLsb::Write(unsigned value, unsigned bitCount) {
    ASSERT(!(value & ~MathBitMaskCreate(bitCount)));
    ASSERT(m_targetArray);
    ASSERT(m_rackBitCount + bitCount <= 8 * sizeof(m_rackData));
    m_rackData |= (uint64_t)value << m_rackBitCount;
    m_rackBitCount += bitCount;
    while (m_rackBitCount >= 8) {
        m_targetArray->Add((uint8_t)m_rackData);
        m_rackData >>= 8;
        m_rackBitCount -= 8;
    }
}

void CBitWriterLsb::Flush() {
    ASSERT(m_targetArray);
    ASSERT(m_rackBitCount < 8);
    if (m_rackBitCount) m_targetArray->Add((uint8_t)m_rackData);
    m_rackData = 0;
    m_rackBitCount = 0;
}
