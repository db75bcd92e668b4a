// Bit I/O of the compressed stream: 32-bit little-endian words, each filled from its most significant bit down.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "Base/Rtl/ByteOrder.h"

namespace ICmp {

// Words past the capacity are counted but dropped, so an output that would not fit shows in Bytes().
class CBitWriterMsb {
public:
    void Init(uint8_t* output, unsigned capacity) {
        m_output = output;
        m_capacity = capacity & ~3u;
        m_bytes = 0;
        m_rack = 0;
        m_count = 0;
    }

    // value < 2^bits, bits <= 32.
    void Write(uint32_t value, unsigned bits) {
        m_rack |= (uint64_t)value << (32 - bits) << (32 - m_count);
        m_count += bits;
        if (m_count >= 32) {
            EmitWord((uint32_t)(m_rack >> 32));
            m_rack <<= 32;
            m_count -= 32;
        }
    }

    void Flush() {
        if (m_count) EmitWord((uint32_t)(m_rack >> 32));
        m_rack = 0;
        m_count = 0;
    }

    unsigned Bytes() const { return m_bytes; }
    bool Overflowed() const { return m_bytes > m_capacity; }

private:
    void EmitWord(uint32_t word) {
        if (m_bytes < m_capacity) WriteLe32(m_output + m_bytes, word);
        m_bytes += 4;
    }

    uint8_t* m_output;
    unsigned m_capacity;
    unsigned m_bytes;
    uint64_t m_rack; // pending bits at the top
    unsigned m_count;
};

// Past the last whole word the stream reads as zero bits; a trailing partial word is ignored. Every peek loads
// the two words under the bit position, so there is no refill to mispredict.
class CBitReaderMsb {
public:
    void Init(const uint8_t* data, unsigned bytes) {
        m_data = data;
        m_words = bytes / 4;
        m_position = 0;
    }

    // The next 33 or more bits of the stream, first bit on top.
    uint64_t Peek64() const {
        uint64_t word = m_position >> 5;
        uint64_t pair;
        if (word + 1 < m_words) {
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&pair, m_data + 4 * word, 8);
                pair = std::rotl(pair, 32); // the first word on top
            } else {
                pair = (uint64_t)ReadLe32(m_data + 4 * word) << 32 | ReadLe32(m_data + 4 * word + 4);
            }
        } else {
            pair = word < m_words ? (uint64_t)ReadLe32(m_data + 4 * word) << 32 : 0;
        }
        return pair << (m_position & 31);
    }

    uint32_t Peek32() const { return (uint32_t)(Peek64() >> 32); }

    // The top n bits (n <= 32) of a peek shifted left by skip.
    static uint32_t TopBits(uint64_t peek, unsigned skip, unsigned n) {
        return (uint32_t)((peek << skip) >> (63 - n) >> 1);
    }

    // bits <= 32.
    void Consume(unsigned bits) { m_position += bits; }

    const uint8_t* Data() const { return m_data; }
    uint64_t Words() const { return m_words; }
    uint64_t Position() const { return m_position; }
    void Seek(uint64_t position) { m_position = position; }

    // bits <= 32.
    uint32_t Read(unsigned bits) {
        uint32_t value = (uint32_t)((uint64_t)Peek32() >> (32 - bits));
        Consume(bits);
        return value;
    }

private:
    const uint8_t* m_data;
    uint64_t m_words;
    uint64_t m_position; // in bits
};

// The same stream with its next bits held in a register and topped up a word at a time, so that a code's table
// lookup waits for no load of the stream. For the symbol loop; the reader takes the position back after it.
class CBitBuffer {
public:
    explicit CBitBuffer(const CBitReaderMsb& reader) : m_data(reader.Data()), m_words(reader.Words()) {
        m_next = reader.Position() >> 5;
        Refill();
        Skip((unsigned)(reader.Position() & 31));
    }

    // Afterwards at least 33 bits are held.
    void Refill() {
        while (m_avail <= 32) {
            uint64_t word = m_next < m_words ? ReadLe32(m_data + 4 * m_next) : 0;
            m_buffer |= word << (32 - m_avail);
            m_avail += 32;
            ++m_next;
        }
    }

    // The held bits, first bit on top.
    uint64_t Peek() const { return m_buffer; }
    // bits <= the bits held.
    void Skip(unsigned bits) {
        m_buffer <<= bits;
        m_avail -= bits;
    }
    // bits <= 32 and <= the bits held.
    uint32_t Take(unsigned bits) {
        uint32_t value = (uint32_t)(m_buffer >> 1 >> (63 - bits));
        Skip(bits);
        return value;
    }

    uint64_t Position() const { return 32 * m_next - m_avail; }

private:
    const uint8_t* m_data;
    uint64_t m_words;
    uint64_t m_next; // the next word to load
    uint64_t m_buffer = 0;
    unsigned m_avail = 0;
};

} // namespace ICmp
