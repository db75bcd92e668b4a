// A server record as the message layer unpacks it: the id word, a word per scalar field, strings and arrays in
// place at their bound.
#pragma once
#include <bit>
#include <cstdint>

#include "Base/Rtl/ByteOrder.h"

class CRecord {
public:
    explicit CRecord(const void* record) : m_words((const uint8_t*)record) {}
    uint32_t Word(unsigned index) const { return ReadLe32(m_words + 4 * index); }
    float Float(unsigned index) const { return std::bit_cast<float>(Word(index)); }
    // Terminated by the message layer within its bound.
    const char16_t* Text(unsigned index) const { return (const char16_t*)(m_words + 4 * index); }
    const uint8_t* Bytes(unsigned index) const { return m_words + 4 * index; }
    // An array of words: its count at countWord, then its elements; at most max (the message layer refuses more).
    unsigned Words(unsigned countWord, unsigned max, uint32_t* words) const {
        unsigned count = Word(countWord) < max ? Word(countWord) : max;
        for (unsigned i = 0; i < count; ++i)
            words[i] = Word(countWord + 1 + i);
        return count;
    }

private:
    const uint8_t* m_words;
};
