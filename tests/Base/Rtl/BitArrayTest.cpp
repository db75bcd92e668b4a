/*
 * Runs the bit array through tables of word lists before and after a call, one row for each edge
 * case of growth, search or trimming. Outside the search test, a row starts from a fresh array
 * that SetWords fills, applies one operation and compares the stored words through Words. The
 * comparison covers the word count too, so a zero word left at the end fails a row just as a wrong
 * bit does. Bit n lies in word n / 32 at position n % 32.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/BitArray.h"

namespace {

std::vector<uint32_t> Words(const TBitArray& bits) {
    return std::vector<uint32_t>(bits.Ptr(), bits.Ptr() + bits.Count());
}

// SetCount comes first because the loop assigns to words that must already exist; it does not
// append.
void SetWords(TBitArray* bits, const std::vector<uint32_t>& words) {
    bits->SetCount((unsigned)words.size());
    for (size_t i = 0; i < words.size(); ++i)
        (*bits)[(unsigned)i] = words[i];
}

} // namespace

TEST(BitArray, SetBitsGrowsAndDropsTrailingZeroWords) {
    struct SetBitsCase {
        std::vector<uint32_t> before;
        unsigned first;
        unsigned count;
        unsigned value;
        std::vector<uint32_t> after;
    };
    // Row 28, 8, 0x5A: the low half, 0xA, fills bits 28 to 31 of word 0 and makes 0xA0000001; the
    // high half, 5, replaces the low four bits of word 1 and makes 0x105.
    const SetBitsCase kCases[] = {
        {{}, 0, 1, 1, {1}},
        {{}, 31, 2, 3, {0x80000000, 1}}, // spans two words
        {{}, 36, 4, 0xF, {0, 0xF0}},
        {{}, 32, 32, 0xFFFFFFFF, {0, 0xFFFFFFFF}},
        {{}, 40, 8, 0, {}},                 // zeros beyond the array: nothing grows
        {{}, 60, 8, 0x01, {0, 0x10000000}}, // the high part is zero: no extra word
        {{1, 0x100}, 40, 1, 0, {1}},        // cleared the last word: it goes
        {{1, 0x100}, 0, 1, 0, {0, 0x100}},  // a zero word in front stays
        {{1, 0x100}, 28, 8, 0x5A, {0xA0000001, 0x105}},
        {{1}, 5, 0, 0, {1}},
    };
    for (const SetBitsCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.count << " " << c.value);
        TBitArray bits;
        SetWords(&bits, c.before);
        bits.SetBits(c.first, c.count, c.value);
        EXPECT_EQ(Words(bits), c.after);
    }
}

TEST(BitArray, FindSetAndClear) {
    TBitArray bits;
    SetWords(&bits, {0x0, 0x80000010, 0xFFFFFFFF});
    // The mask picks the bits considered in the starting word, and results count from bit 0 of the
    // array, -1 meaning none. From word 1 with ~0u << 5, bit 4 is skipped, so the next set bit is
    // 32 + 31 = 63.
    struct FindCase {
        unsigned word;
        uint32_t mask;
        int set;
        int clear;
    };
    const FindCase kCases[] = {
        {0, ~0u, 36, 0},  {1, ~0u << 5, 63, 37}, {1, ~0u << 31, 63, -1}, // no clear bit inside the words from there
        {2, ~0u, 64, -1}, {2, 0, -1, -1},        {3, ~0u, -1, -1},       // beyond the array
    };
    for (const FindCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.word << " " << c.mask);
        EXPECT_EQ(bits.FindSet(c.word, c.mask), c.set);
        EXPECT_EQ(bits.FindClear(c.word, c.mask), c.clear);
    }
}

TEST(BitArray, SetBytesOrAndSingleBits) {
    struct BytesCase {
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> words;
    };
    const BytesCase kCases[] = {
        {{1, 2, 3, 4, 5}, {0x04030201, 0x05}},
        {{1, 0, 0, 0, 0, 0}, {1}},
        {{0, 0, 0}, {}},
        {{}, {}},
    };
    for (const BytesCase& c : kCases) {
        TBitArray bits;
        // Old nonzero words show that SetBytes replaces the contents: a leftover 7 would fail the
        // comparison.
        SetWords(&bits, {7, 7, 7, 7});
        bits.SetBytes(c.bytes.data(), (unsigned)c.bytes.size());
        EXPECT_EQ(Words(bits), c.words);
    }

    TBitArray a;
    TBitArray b;
    SetWords(&a, {1});
    SetWords(&b, {0x10, 2});
    // The argument is the longer one, so the target has to grow to take the second word.
    a.Or(b);
    EXPECT_EQ(Words(a), (std::vector<uint32_t>{0x11, 2}));

    TBitArray bits;
    // 70 is 2 * 32 + 6, hence 0x40 in the third word.
    BitArraySetBit(&bits, 70);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0, 0, 0x40}));
    EXPECT_TRUE(BitArrayTestBit(&bits, 70));
    EXPECT_FALSE(BitArrayTestBit(&bits, 69));
    EXPECT_FALSE(BitArrayTestBit(&bits, 1000));
}

TEST(BitArray, ClearBitDropsTheEmptiedTail) {
    struct ClearCase {
        std::vector<uint32_t> before;
        unsigned bit;
        std::vector<uint32_t> after;
    };
    const ClearCase kCases[] = {
        {{1, 0, 0x10}, 68, {1}}, // the zero words before the emptied last word go too
        {{0, 0, 0x10}, 68, {}},     {{1}, 0, {}}, {{1, 0x10}, 0, {0, 0x10}}, {{1}, 500, {1}}, // beyond the array
        {{1, 0x11}, 36, {1, 0x01}},
    };
    for (const ClearCase& c : kCases) {
        SCOPED_TRACE(c.bit);
        TBitArray bits;
        SetWords(&bits, c.before);
        BitArrayClearBit(&bits, c.bit);
        EXPECT_EQ(Words(bits), c.after);
    }
}

TEST(BitArrayDeathTest, ValueMustFit) {
    TBitArray bits;
    // 0x10 needs five bits. The count test in the condition comes first because shifting a 32-bit
    // value by 32 is undefined.
    EXPECT_DEATH(bits.SetBits(0, 4, 0x10), "\\(count == 8 \\* sizeof\\(value\\)\\) \\|\\| !\\(value >> count\\)");
    EXPECT_DEATH(bits.SetBits(0, 33, 0), "count <= 8 \\* sizeof\\(unsigned\\)");
}
