// Growable bit array in 32-bit words: bit i is bit i % 32 of word i / 32; the last word is never zero.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

class TBitArray : public TArray<uint32_t> {
public:
    unsigned Bytes() const { return Count() * sizeof(uint32_t); }

    // First set (clear) bit at or after a position given as its word index and a mask for that word
    // (~0 shifted left by the bit within the word); -1 when none. FindClear looks only inside the present words.
    int FindSet(unsigned wordIndex, uint32_t mask) const;
    int FindClear(unsigned wordIndex, uint32_t mask) const;
    // Writes a value of count bits (at most 32) at a bit position, growing the array with zero words.
    void SetBits(unsigned firstBit, unsigned count, unsigned value);
    // The array then holds exactly these bytes, bit 0 of byte 0 first.
    void SetBytes(const void* data, unsigned bytes);
    void Or(const TBitArray& other);
    void DropTrailingZeroWords();

private:
    void GrowZero(unsigned words);
};

void BitArraySetBit(TBitArray* array, unsigned bit);
// A bit beyond the array is already clear.
void BitArrayClearBit(TBitArray* array, unsigned bit);
bool BitArrayTestBit(const TBitArray* array, unsigned bit);
