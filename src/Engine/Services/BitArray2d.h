// A growable matrix of 2-bit values in bands of 16 rows: value (r, c) is the field at bit 2 x (r mod 16) of word c
// of band r / 16, so a new column costs one word per band. The matrix itself is its first band.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

class BitArray2d {
public:
    BitArray2d();
    ~BitArray2d();
    BitArray2d(const BitArray2d&) = delete;
    BitArray2d& operator=(const BitArray2d&) = delete;

    TArray<uint32_t>* GetBand(unsigned band);
    // A null cursor starts at the first band; null after the last.
    TArray<uint32_t>* NextBand(BitArray2d** cursor);
    void EnsureBands(unsigned band);
    void EnsureColumns(unsigned column);

private:
    TArray<uint32_t> m_words;
    BitArray2d* m_next = nullptr;
};
