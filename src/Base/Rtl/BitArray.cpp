/*
 * Searches and edits bits held in 32-bit words. Writers grow the array only for set bits and trim
 * zero words from the end, so equal bit sets have equal word counts, and testing a bit past the
 * end reads it as clear.
 */
#include "Base/Rtl/BitArray.h"

#include "Base/Rtl/Error.h"

int TBitArray::FindSet(unsigned wordIndex, uint32_t mask) const {
    // The mask limits only the first word; later words are searched whole. To start at bit 37,
    // pass word 1 and ~0u << 5.
    for (unsigned i = wordIndex; i < Count(); ++i, mask = ~0u) {
        uint32_t word = (*this)[i] & mask;
        if (word) return (int)(i * 32 + (unsigned)__builtin_ctz(word));
    }
    return -1;
}

int TBitArray::FindClear(unsigned wordIndex, uint32_t mask) const {
    for (unsigned i = wordIndex; i < Count(); ++i, mask = ~0u) {
        uint32_t word = ~(*this)[i] & mask;
        if (word) return (int)(i * 32 + (unsigned)__builtin_ctz(word));
    }
    return -1;
}

void TBitArray::GrowZero(unsigned words) {
    unsigned oldCount = Count();
    if (words <= oldCount) return;
    SetCount(words);
    MemZero(Ptr() + oldCount, (size_t)(words - oldCount) * sizeof(uint32_t));
}

void TBitArray::SetBits(unsigned firstBit, unsigned count, unsigned value) {
    ASSERT(count <= 8 * sizeof(unsigned));
    // The full width is tested first because shifting a 32-bit value by 32 is undefined.
    ASSERT((count == 8 * sizeof(value)) || !(value >> count));
    if (!count) return;
    unsigned firstWord = firstBit / 32;
    unsigned shift = firstBit % 32;
    // 64 bits let a value straddle two words. Writing 11 in 4 bits at bit 30 puts 3 into the top
    // two bits of the first word and 2 into the second.
    uint64_t mask = (((uint64_t)1 << count) - 1) << shift;
    uint64_t bits = (uint64_t)value << shift;
    unsigned words = shift + count > 32 ? 2 : 1;
    // Only set bits need room; zeros beyond the array are there already.
    if (bits) GrowZero(firstWord + ((bits >> 32) ? 2 : 1));
    for (unsigned i = 0; i < words && firstWord + i < Count(); ++i) {
        uint32_t& word = (*this)[firstWord + i];
        word = (word & ~(uint32_t)(mask >> (32 * i))) | (uint32_t)(bits >> (32 * i));
    }
    // Only a write that reaches the last word can leave it zero.
    if ((uint64_t)firstWord + words >= Count()) DropTrailingZeroWords();
}

void TBitArray::SetBytes(const void* data, unsigned bytes) {
    const uint8_t* source = (const uint8_t*)data;
    // Rounded up in 64 bits so that a count near the 32-bit limit does not wrap; 5 bytes take 2
    // words.
    unsigned words = (unsigned)(((uint64_t)bytes + 3) / 4);
    SetCount(words);
    ASSERT(Bytes() >= bytes);
    MemZero(Ptr(), (size_t)words * sizeof(uint32_t));
    for (unsigned i = 0; i < bytes; ++i)
        Ptr()[i / 4] |= (uint32_t)source[i] << (8 * (i % 4));
    DropTrailingZeroWords();
}

void TBitArray::Or(const TBitArray& other) {
    // No trimming is needed afterwards: OR clears no bits, so the last word stays non-zero.
    GrowZero(other.Count());
    for (unsigned i = 0; i < other.Count(); ++i)
        (*this)[i] |= other[i];
}

void TBitArray::DropTrailingZeroWords() {
    unsigned count = Count();
    while (count && !(*this)[count - 1])
        --count;
    Trunc(count);
}

void BitArraySetBit(TBitArray* array, unsigned bit) {
    array->SetBits(bit, 1, 1);
}

void BitArrayClearBit(TBitArray* array, unsigned bit) {
    unsigned index = bit / 32;
    if (index >= array->Count()) return;
    (*array)[index] &= ~((uint32_t)1 << (bit % 32));
    // Clearing a bit in an earlier word cannot break the rule about the last one.
    if (index == array->Count() - 1) array->DropTrailingZeroWords();
}

bool BitArrayTestBit(const TBitArray* array, unsigned bit) {
    unsigned index = bit / 32;
    return index < array->Count() && (((*array)[index] >> (bit % 32)) & 1);
}
