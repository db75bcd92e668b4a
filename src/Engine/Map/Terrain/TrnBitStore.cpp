// The terrain's bit reader and writer, most significant bit first.
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

void TrnBitReader::Init(const uint8_t* data, unsigned bytes) {
    ASSERT(!bytes || data);
    m_cursor = data;
    m_end = data + bytes;
    m_window = 0;
    m_windowBits = 0;
    m_consumed = 0;
    m_dataBits = (uint64_t)bytes * 8;
    Refill();
}

// Four bytes at a time while they last, then the rest one by one, then zero bits; never reads past the end.
void TrnBitReader::Refill() {
    if (m_end - m_cursor >= 4) {
        m_window |= (uint64_t)ReadBe32(m_cursor) << (32 - m_windowBits);
        m_cursor += 4;
        m_windowBits += 32;
        return;
    }
    while (m_windowBits <= 32) {
        if (m_cursor < m_end) m_window |= (uint64_t)*m_cursor++ << (56 - m_windowBits);
        m_windowBits += 8;
    }
}

void TrnBitWriter::Init(uint8_t* data, uint8_t* end) {
    m_cursor = data;
    m_end = end;
    m_accum = 0;
    m_free = 32;
}

void TrnBitWriter::Store(unsigned bytes) {
    for (unsigned i = 0; i < bytes && m_cursor < m_end; ++i)
        *m_cursor++ = (uint8_t)(m_accum >> (24 - 8 * i));
}

void TrnBitWriter::Write(unsigned bitCount, uint32_t value) {
    ASSERT_TEXT(bitCount < 8 * sizeof(uint32_t), "bitCount < 8 * sizeof(dword)");
    ASSERT_TEXT(!(value & ~((1u << bitCount) - 1)), "!(value & ~((1 << bitCount) - 1))");
    if (bitCount < m_free) {
        m_free -= bitCount;
        m_accum |= value << m_free;
        return;
    }
    unsigned rest = bitCount - m_free;
    m_accum |= value >> rest;
    Store(4);
    m_accum = rest ? value << (32 - rest) : 0;
    m_free = 32 - rest;
}

void TrnBitWriter::Flush() {
    Store((32 - m_free + 7) / 8);
    m_accum = 0;
    m_free = 32;
}
