// Huffman codes of the compressed stream: length-limited canonical codes counted downwards (the first code of the
// shortest length is all ones); a code's lengths travel in the stream as runs under a fixed code.
#pragma once
#include <cstdint>

#include "Base/Compress/CmpIo.h"
#include "Base/Rtl/Error.h"

namespace ICmp {

constexpr unsigned HUFF_MAX_BITS = 31;
constexpr unsigned MAX_POSSIBLE_BITS = 48;          // deepest tree the builder accepts before limiting
constexpr unsigned HUFF_MAX_SYMBOLS = 314;          // largest alphabet
constexpr unsigned HUFF_FAST_BITS = 10;             // codes up to this length decode with one lookup
constexpr unsigned HASH_SIZE = 1 << HUFF_FAST_BITS; // fast-table slots, indexed by the next bits of the stream

struct CHuffCode {
    uint32_t value; // right-aligned
    uint32_t bitCount;
};

// Builds the code of symbols 0 to symbols - 1 from their frequencies; with a writer the table is also written.
void HuffBuild(CHuffCode* code, unsigned symbols, const uint32_t* freq, CBitWriterMsb* writer);

// One table record: count + 1 consecutive symbols (count <= 7) of code length bitCount (<= 31).
void HuffWriteRecord(CBitWriterMsb* writer, unsigned count, unsigned bitCount);

inline void HuffWriteSymbol(const CHuffCode* code, unsigned symbol, CBitWriterMsb* writer) {
    ASSERT(code[symbol].bitCount < 32);
    writer->Write(code[symbol].value, code[symbol].bitCount);
}

// A decode entry: bits 0-7 64 minus the bits of the code and of the extra bits that follow it, and bits 8-12 the
// number of extra bits, so that one shift takes a code and its extra bits off the stream and one bit-field
// extraction (the control word of the processor's own instruction) reads the extra bits from the peek at the code;
// bit 14 a literal; bit 15 no entry here (a code longer than the fast table, or none); bits 16-30 the value
// (literal byte, match length, window distance base, or the plain symbol; 1 for no code); bit 31 a delta match.
enum : uint32_t {
    HUFF_KIND_LITERAL = 0,
    HUFF_KIND_WINDOW = 1, // a window match in the literal/length table
    HUFF_KIND_SYMBOL = 1, // the same kind in the other tables: a plain symbol
    HUFF_KIND_DELTA = 2,
    HUFF_KIND_LONG = 3, // fast slot only: the code is longer than HUFF_FAST_BITS
    HUFF_KIND_BAD = 4,  // no code matches, or a symbol outside the alphabet
};
constexpr uint32_t HUFF_FLAG_LITERAL = 1u << 14;
constexpr uint32_t HUFF_FLAG_NO_ENTRY = 1u << 15;
constexpr uint32_t HUFF_FLAG_DELTA = 1u << 31;

// Without the code's own length, which the table takes off.
constexpr uint32_t HuffEntry(uint32_t kind, uint32_t value, uint32_t extraBits) {
    uint32_t flags = kind == HUFF_KIND_LITERAL ? HUFF_FLAG_LITERAL
                     : kind == HUFF_KIND_DELTA ? HUFF_FLAG_DELTA
                     : kind == HUFF_KIND_LONG  ? HUFF_FLAG_NO_ENTRY
                     : kind == HUFF_KIND_BAD   ? HUFF_FLAG_NO_ENTRY
                                               : 0;
    if (kind == HUFF_KIND_BAD) value = 1;
    return flags | value << 16 | extraBits << 8 | (64 - extraBits);
}
constexpr uint32_t HuffEntryWithCode(uint32_t entry, unsigned codeBits) {
    return entry - codeBits;
}
// The bits of the code and of its extra bits.
constexpr unsigned HuffEntryBits(uint32_t entry) {
    return 64 - (entry & 0xFF);
}
constexpr unsigned HuffEntryExtraBits(uint32_t entry) {
    return (entry >> 8) & 31;
}
constexpr unsigned HuffEntryCodeBits(uint32_t entry) {
    return HuffEntryBits(entry) - HuffEntryExtraBits(entry);
}
// The entry once its code is consumed: its bits are the extra bits alone.
constexpr uint32_t HuffEntryWithoutCode(uint32_t entry) {
    return entry + HuffEntryCodeBits(entry);
}
constexpr unsigned HuffEntryValue(uint32_t entry) {
    return (entry >> 16) & 0x7FFF;
}
constexpr unsigned HuffEntryKind(uint32_t entry) {
    if (entry & HUFF_FLAG_NO_ENTRY) return HuffEntryValue(entry) ? HUFF_KIND_BAD : HUFF_KIND_LONG;
    if (entry & HUFF_FLAG_LITERAL) return HUFF_KIND_LITERAL;
    return entry & HUFF_FLAG_DELTA ? HUFF_KIND_DELTA : HUFF_KIND_WINDOW;
}
// The extra bits, from the stream's bits at the code, first bit on top (at least the entry's bits held). With
// no bits at all the field starts at 64: nothing.
constexpr uint32_t HuffEntryExtra(uint32_t entry, uint64_t peek) {
    uint32_t bits = (uint32_t)(peek >> (entry & 63));
    return (entry & 64) ? 0 : bits & ((1u << HuffEntryExtraBits(entry)) - 1);
}
constexpr uint32_t HuffEntryExtended(uint32_t entry, uint64_t peek) {
    return HuffEntryValue(entry) + HuffEntryExtra(entry, peek);
}

struct CHuffLong {
    uint32_t threshold; // smallest code of the length, shifted to the top of 32 bits
    uint32_t maxCode;
    unsigned bitCount;
    unsigned first; // index of the length's first symbol in longEntries
    unsigned count; // symbols of the alphabet; codes beyond them are symbols outside it
};

struct CHuffTable {
    uint32_t fast[HASH_SIZE];
    CHuffLong longs[HUFF_MAX_BITS - HUFF_FAST_BITS];
    unsigned longCount;
    uint32_t longEntries[HUFF_MAX_SYMBOLS];
};

// entries: the decode entry of each symbol of the alphabet (without its length). A table that breaks the rules
// is not reported: every code of it then reads as symbol 0 in no bits.
void HuffReadTable(CHuffTable* table, const uint32_t* entries, unsigned symbols, CBitReaderMsb* reader);

uint32_t HuffDecodeLong(const CHuffTable* table, uint32_t bits);

// Consumes the code (not its extra bits) unless the entry is HUFF_KIND_BAD.
inline uint32_t HuffDecode(const CHuffTable* table, CBitReaderMsb* reader) {
    uint32_t bits = reader->Peek32();
    uint32_t entry = table->fast[bits >> (32 - HUFF_FAST_BITS)];
    if (HuffEntryKind(entry) == HUFF_KIND_LONG) entry = HuffDecodeLong(table, bits);
    if (HuffEntryKind(entry) != HUFF_KIND_BAD) reader->Consume(HuffEntryCodeBits(entry));
    return entry;
}

} // namespace ICmp
