// The canonical Huffman code of the height coefficients: its table and a decoder that resolves codes of up to
// 8 bits with one lookup.
#include "Base/Rtl/Error.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

// Reads a code as counts per length followed by its symbols, then builds the tables that turn bits
// back into symbols. Read must succeed before Build; the decoder keeps a pointer to the code,
// which must outlive it.
bool TrnHuffmanCode::Read(TrnBitReader* reader, unsigned countWidthBits) {
    unsigned width = reader->Read(countWidthBits) + 1;
    if (width > 31) return false;
    uint64_t total = 0;
    uint64_t space = 0; // the Kraft sum in units of 2^-18
    counts[0] = 0;
    for (unsigned length = 1; length <= TRN_HUFFMAN_MAX_LENGTH; ++length) {
        counts[length] = reader->Read(width);
        total += counts[length];
        // A code of length 1 takes 2^17 of the 2^18 units, so two of them fill the space.
        space += (uint64_t)counts[length] << (TRN_HUFFMAN_MAX_LENGTH - length);
    }
    if (total > TRN_HUFFMAN_SYMBOLS || space > (1u << TRN_HUFFMAN_MAX_LENGTH)) return false;
    if (!reader->HasData()) return false;
    symbols.SetCount((unsigned)total);
    for (unsigned i = 0; i < total; ++i)
        symbols[i] = (uint16_t)reader->Read(10);
    return true;
}

void TrnHuffmanDecoder::Build(const TrnHuffmanCode* huffman) {
    code = huffman;
    for (uint16_t& entry : prefix)
        entry = 0;
    unsigned next = 0;
    unsigned index = 0;
    for (unsigned length = 1; length <= TRN_HUFFMAN_MAX_LENGTH; ++length) {
        unsigned count = huffman->counts[length];
        firstIndex[length] = index;
        firstCode[length] = next;
        lastCode[length] = next + count - 1;
        for (unsigned i = 0; i < count && length <= 8; ++i) {
            // A 3-bit code fills the 32 entries that begin with it.
            unsigned span = 1u << (8 - length);
            uint16_t entry = (uint16_t)(huffman->symbols[index + i] << 5 | length);
            for (unsigned j = 0; j < span; ++j)
                prefix[(next + i) * span + j] = entry;
        }
        index += count;
        // Canonical numbering: after the single 1-bit code 0, the 2-bit codes start at (0 + 1) *
        // 2, binary 10.
        next = (next + count) * 2;
    }
}

unsigned TrnHuffmanDecoder::Decode(TrnBitReader* reader) const {
    unsigned bits = reader->Peek(TRN_HUFFMAN_MAX_LENGTH);
    // The low five bits hold the length; zero there means no short code matches.
    if (unsigned entry = prefix[bits >> (TRN_HUFFMAN_MAX_LENGTH - 8)]; entry & 31) {
        reader->Skip(entry & 31);
        return entry >> 5;
    }
    // Longer codes: one comparison per length; no match consumes all 18 bits.
    for (unsigned length = 9; length <= TRN_HUFFMAN_MAX_LENGTH; ++length) {
        unsigned value = bits >> (TRN_HUFFMAN_MAX_LENGTH - length);
        // The count is tested because an unused length may have a last code that wrapped below
        // zero.
        if (code->counts[length] && value >= firstCode[length] && value <= lastCode[length]) {
            reader->Skip(length);
            return code->symbols[firstIndex[length] + value - firstCode[length]];
        }
    }
    reader->Skip(TRN_HUFFMAN_MAX_LENGTH);
    return 0;
}
