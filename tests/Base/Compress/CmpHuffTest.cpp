/*
 * Checks the Huffman coder from both sides: the codes HuffBuild assigns and the tables
 * HuffReadTable accepts. Round trips write a table and codes into a buffer and decode them again,
 * while the record cases write tables by hand that HuffBuild would not produce. Both ways put
 * known bits behind the part under test, so a reader that takes too many or too few bits is
 * noticed. The writer must be flushed before its byte count is handed to the reader.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Base/Compress/CmpHuff.h"

using namespace ICmp;

namespace {

// A bitCount of 0 means the symbol has no code in the stream, either because it is unused or
// because it is the only one.
struct CodeCase {
    const char* name;
    std::vector<uint32_t> freq;
    std::vector<CHuffCode> code; // expected {value, bitCount} per symbol
};

// Shorter codes get the larger values, and within one length the lower symbol does. For 1 1 2,
// symbol 2 gets the single bit 1, then symbols 0 and 1 get 01 and 00.
const CodeCase kCodeCases[] = {
    {"none", {0, 0, 0}, {{0, 0}, {0, 0}, {0, 0}}},
    {"one symbol takes no bits", {0, 0, 7}, {{0, 0}, {0, 0}, {0, 0}}},
    {"two symbols: the lower gets 1", {3, 9}, {{1, 1}, {0, 1}}},
    {"1 1 2", {1, 1, 2}, {{1, 2}, {0, 2}, {1, 1}}},
    {"equal weights", {4, 4, 4, 4}, {{3, 2}, {2, 2}, {1, 2}, {0, 2}}},
};

// Writes the table and one code per symbol in the list, reads them back, and returns the decoded symbols.
std::vector<int> RoundTrip(const std::vector<uint32_t>& freq, const std::vector<unsigned>& symbols, CHuffCode* code) {
    std::vector<uint8_t> buffer(4096);
    CBitWriterMsb writer;
    writer.Init(buffer.data(), (unsigned)buffer.size());
    // With a writer, HuffBuild also writes the table, so the codes that follow stand right behind
    // it. The code array belongs to the caller, who can examine it afterwards.
    HuffBuild(code, (unsigned)freq.size(), freq.data(), &writer);
    for (unsigned symbol : symbols)
        HuffWriteSymbol(code, symbol, &writer);
    writer.Write(0x5A, 8); // marks where the codes end
    writer.Flush();
    EXPECT_FALSE(writer.Overflowed());

    // Each symbol's entry carries its own number, so the decoded value can be compared with the
    // symbol directly.
    std::vector<uint32_t> entries(freq.size());
    for (unsigned s = 0; s < freq.size(); ++s)
        entries[s] = HuffEntry(HUFF_KIND_SYMBOL, s, 0);
    CHuffTable table;
    CBitReaderMsb reader;
    reader.Init(buffer.data(), writer.Bytes());
    HuffReadTable(&table, entries.data(), (unsigned)freq.size(), &reader);
    std::vector<int> decoded;
    for (size_t i = 0; i < symbols.size(); ++i) {
        uint32_t entry = HuffDecode(&table, &reader);
        // A bad entry becomes -1, which cannot equal a symbol.
        decoded.push_back(HuffEntryKind(entry) == HUFF_KIND_BAD ? -1 : (int)HuffEntryValue(entry));
    }
    EXPECT_EQ(reader.Read(8), 0x5Au);
    return decoded;
}

// The sum of 2^-bitCount is 1 when the code uses up its whole space: lengths 1, 2, 2 give 0.5 +
// 0.25 + 0.25. Symbols without bits are left out, as 2^0 would add a full 1 for each.
double KraftSum(const CHuffCode* code, unsigned symbols) {
    double sum = 0;
    for (unsigned s = 0; s < symbols; ++s) {
        if (code[s].bitCount) sum += 1.0 / (double)(1ull << code[s].bitCount);
    }
    return sum;
}

} // namespace

TEST(CmpHuff, BuildGivesDownwardCanonicalCodes) {
    for (const CodeCase& c : kCodeCases) {
        SCOPED_TRACE(c.name);
        CHuffCode code[8];
        // Without a writer only the codes are worked out.
        HuffBuild(code, (unsigned)c.freq.size(), c.freq.data(), nullptr);
        for (size_t s = 0; s < c.code.size(); ++s) {
            EXPECT_EQ(code[s].bitCount, c.code[s].bitCount) << "symbol " << s;
            EXPECT_EQ(code[s].value, c.code[s].value) << "symbol " << s;
        }
    }
}

// Unused symbols at the end are cut off: in {0, 5, 0, 0} the last used symbol is 1, so the size is
// 2. Unused ones before it still count.
TEST(CmpHuff, TableSizeIsLastUsedSymbolPlusOne) {
    const std::vector<uint32_t> kCases[] = {{0, 0, 0}, {0, 5, 0, 0}, {1, 2, 3, 0, 0}};
    const unsigned kSizes[] = {0, 2, 3};
    for (size_t i = 0; i < 3; ++i) {
        uint8_t buffer[64] = {};
        CBitWriterMsb writer;
        writer.Init(buffer, sizeof buffer);
        CHuffCode code[8];
        HuffBuild(code, (unsigned)kCases[i].size(), kCases[i].data(), &writer);
        writer.Flush();
        CBitReaderMsb reader;
        reader.Init(buffer, writer.Bytes());
        EXPECT_EQ(reader.Read(16), kSizes[i]);
        if (!kSizes[i]) {
            // The size takes 16 bits, and the flush fills them up to 4 bytes.
            EXPECT_EQ(writer.Bytes(), 4u); // n alone
        }
    }
}

TEST(CmpHuff, TablesRoundTrip) {
    // The fixed seed gives the same tables on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (unsigned symbols : {2u, 32u, 124u, 285u, 314u}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(testing::Message() << symbols << " symbols, round " << round);
            std::vector<uint32_t> freq(symbols);
            // Skewed frequencies with gaps give long codes, runs of zeros and runs of equal lengths.
            for (uint32_t& f : freq)
                f = random() % 3 ? 0 : 1u << (random() % 14);
            // About two thirds of the frequencies are 0, so a small alphabet could end up with no
            // used symbol; this makes sure of one.
            freq[random() % symbols] = 1;
            std::vector<unsigned> message;
            for (unsigned s = 0; s < symbols; ++s) {
                if (freq[s]) message.push_back(s);
            }
            CHuffCode code[HUFF_MAX_SYMBOLS];
            std::vector<int> decoded = RoundTrip(freq, message, code);
            for (size_t i = 0; i < message.size(); ++i)
                EXPECT_EQ(decoded[i], (int)message[i]);
            // A lone symbol takes no bits and its sum is 0, so the check needs at least two.
            if (message.size() > 1) {
                EXPECT_DOUBLE_EQ(KraftSum(code, symbols), 1.0);
            }
        }
    }
}

TEST(CmpHuff, LengthsAreLimitedTo31Bits) {
    // Fibonacci weights make a tree 39 levels deep.
    std::vector<uint32_t> freq(40);
    freq[0] = freq[1] = 1;
    // Each weight is the sum of the two before it, so the tree grows by about one level per
    // symbol. The 40 weights add up to 267914295, which still fits 32 bits.
    for (size_t i = 2; i < freq.size(); ++i)
        freq[i] = freq[i - 1] + freq[i - 2];
    std::vector<unsigned> message;
    for (unsigned s = 0; s < 40; ++s)
        message.push_back(s);
    CHuffCode code[40];
    std::vector<int> decoded = RoundTrip(freq, message, code);
    unsigned longest = 0;
    for (const CHuffCode& c : code)
        longest = std::max(longest, c.bitCount);
    EXPECT_EQ(longest, 31u);
    // Cutting lengths down to 31 takes up more code space, so other codes must have been
    // lengthened until the sum is exactly 1 again.
    EXPECT_DOUBLE_EQ(KraftSum(code, 40), 1.0);
    for (unsigned s = 0; s < 40; ++s)
        EXPECT_EQ(decoded[s], (int)s);
}

// Tables written record by record, as a damaged stream may hold them.
struct RecordCase {
    const char* name;
    unsigned size;
    // The count is one less than the symbols covered: (2, 1) gives three symbols a length of 1.
    std::vector<std::pair<unsigned, unsigned>> records; // (count, bitCount), from the top symbol down
    unsigned symbols;                                   // alphabet
    uint32_t bits;                                      // next 32 bits of the stream
    int symbol;                                         // decoded symbol, -1 bad
    unsigned consumed;
};

// An emptied table still decodes, to symbol 0 without taking bits, whereas a table of size 0 gives
// a bad entry. Three codes of length 1 are over-full, as 3 * 1/2 exceeds 1. In the incomplete long
// cases symbol 0 has the code 1 and symbol 1 has 0 followed by 19 ones, so 0x7FFFF matches in 20
// bits and 0x7FFFE does not.
const RecordCase kRecordCases[] = {
    {"run longer than the symbols left empties the table", 2, {{2, 1}}, 4, 0xFFFFFFFF, 0, 0},
    {"over-full code empties the table", 3, {{2, 1}}, 4, 0x80000000, 0, 0},
    {"no symbol with a length: the top one takes no bits", 3, {{2, 0}}, 4, 0x12345678, 2, 0},
    {"lone symbol with a length keeps it", 1, {{0, 3}}, 4, 0xE0000000, 0, 3},
    {"lone symbol's code unmatched", 1, {{0, 3}}, 4, 0xC0000000, -1, 0},
    {"empty table is never matched", 0, {}, 4, 0xFFFFFFFF, -1, 0},
    {"incomplete short code", 2, {{0, 0}, {0, 1}}, 4, 0x7FFFFFFF, -1, 0},
    {"incomplete long code: matched", 2, {{0, 20}, {0, 1}}, 4, 0x7FFFF000, 1, 20},
    {"incomplete long code: unmatched", 2, {{0, 20}, {0, 1}}, 4, 0x7FFFE000, -1, 0},
    {"symbol beyond the alphabet, short", 6, {{0, 1}, {4, 0}}, 4, 0x80000000, -1, 0},
    // Within a length the symbols beyond the alphabet come last, taking the smallest codes.
    {"symbol beyond the alphabet, long", 6, {{0, 12}, {0, 12}, {0, 1}, {2, 0}}, 5, 0x7FE00000, -1, 0},
    {"symbol sharing its length with one beyond", 6, {{0, 12}, {0, 12}, {0, 1}, {2, 0}}, 5, 0x7FF00000, 4, 12},
};

TEST(CmpHuff, ReadTableOfRecords) {
    for (const RecordCase& c : kRecordCases) {
        SCOPED_TRACE(c.name);
        uint8_t buffer[64] = {};
        CBitWriterMsb writer;
        writer.Init(buffer, sizeof buffer);
        writer.Write(c.size, 16);
        for (auto [count, bitCount] : c.records)
            HuffWriteRecord(&writer, count, bitCount);
        writer.Write(c.bits, 32);
        writer.Flush();

        uint32_t entries[8];
        for (unsigned s = 0; s < 8; ++s)
            entries[s] = HuffEntry(HUFF_KIND_SYMBOL, s, 0);
        CHuffTable table;
        CBitReaderMsb reader;
        reader.Init(buffer, writer.Bytes());
        HuffReadTable(&table, entries, c.symbols, &reader);
        // Holds for the damaged tables too: whatever becomes of the table, its records are read to
        // their end and no further. The decoding below relies on this position.
        ASSERT_EQ(reader.Peek32(), c.bits);
        uint32_t entry = HuffDecode(&table, &reader);
        if (c.symbol < 0) {
            EXPECT_EQ(HuffEntryKind(entry), HUFF_KIND_BAD);
        } else {
            EXPECT_EQ(HuffEntryKind(entry), HUFF_KIND_SYMBOL);
            EXPECT_EQ(HuffEntryValue(entry), (unsigned)c.symbol);
            // The shift is done in 64 bits and cut to 32, so the consumed bits drop off the top.
            // Zeros follow the case's bits in the buffer and move in from below.
            EXPECT_EQ(reader.Peek32(), (uint32_t)((uint64_t)c.bits << c.consumed));
        }
    }
}
