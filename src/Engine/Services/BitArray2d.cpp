/*
 * Keeps the bands as a linked list whose word arrays are filled with zeros as they grow. The
 * getters add nothing, so callers extend the matrix with EnsureBands and EnsureColumns first.
 */
#include "Engine/Services/BitArray2d.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"

BitArray2d::BitArray2d() {
    m_words.SetGrowthStep(64);
}

BitArray2d::~BitArray2d() {
    // Iteratively, so a long chain does not recurse once per band.
    for (BitArray2d* band = m_next; band;) {
        BitArray2d* next = band->m_next;
        // Without this cut, the band's own destructor would delete the rest of the chain, which
        // this loop still walks.
        band->m_next = nullptr;
        delete band;
        band = next;
    }
}

TArray<uint32_t>* BitArray2d::GetBand(unsigned band) {
    BitArray2d* array = this;
    for (; band && array; --band)
        array = array->m_next;
    ASSERT(array);
    return &array->m_words;
}

TArray<uint32_t>* BitArray2d::NextBand(BitArray2d** cursor) {
    *cursor = *cursor ? (*cursor)->m_next : this;
    return *cursor ? &(*cursor)->m_words : nullptr;
}

static void GrowZeroed(TArray<uint32_t>* words, unsigned count) {
    unsigned old = words->Count();
    if (count <= old) return;
    words->SetCount(count);
    // Clears the added words only, so values already set survive.
    MemZero(words->Ptr() + old, (size_t)(count - old) * sizeof(uint32_t));
}

void BitArray2d::EnsureBands(unsigned band) {
    BitArray2d* last = this;
    for (; band; --band) {
        if (!last->m_next) {
            BitArray2d* added = new BitArray2d();
            // As wide as the first band, so columns ensured earlier exist here too.
            GrowZeroed(&added->m_words, m_words.Count());
            last->m_next = added;
        }
        last = last->m_next;
    }
}

void BitArray2d::EnsureColumns(unsigned column) {
    for (BitArray2d* band = this; band; band = band->m_next)
        GrowZeroed(&band->m_words, column + 1);
}
