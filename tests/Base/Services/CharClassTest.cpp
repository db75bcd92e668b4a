/*
 * Checks the character classification at the limits of its ranges, the case mapping and the CJK
 * table. A character between ranges gives the index -1, and one outside the CJK block has class 0.
 */
#include <gtest/gtest.h>

#include <utility>

#include "Base/Services/CharClass.h"

TEST(CharClass, Ranges) {
    // 0xFF64 and 0xFF65 are neighbours in different ranges, and 0xFFE6 is the last character of
    // range 16.
    const std::pair<char16_t, int> ranges[] = {{0x41, 1},    {0x7F, -1},   {0xA0, -1},  {0x4E00, 11},
                                               {0xFFE6, 16}, {0xFFE7, -1}, {0x0000, 0}, {0xFF64, 14},
                                               {0xFF65, 15}, {0x3040, -1}, {0x3030, -1}};
    for (const auto& [ch, index] : ranges)
        EXPECT_EQ(UnicodeRangeIndex(ch), index) << std::hex << (unsigned)ch;

    // The code decides here, not Unicode: 0xD7 is the multiplication sign, yet it counts as a name
    // letter.
    const std::pair<char16_t, unsigned> letters[] = {{0xD7, 1},   {0xBF, 0},   {0x30FF, 0}, {0xFF21, 1},
                                                     {u'z', 1},   {u'0', 0},   {0xFF3B, 0}, {0x9FA5, 1},
                                                     {0xAC00, 1}, {0xFA6B, 0}, {0x0390, 0}};
    for (const auto& [ch, letter] : letters)
        EXPECT_EQ(CharIsNameLetter(ch), letter) << std::hex << (unsigned)ch;

    // Characters beyond ASCII come back unchanged, even those with a case partner.
    EXPECT_EQ(CharToLowerAscii(0xC4), 0xC4);
    EXPECT_EQ(CharToLowerAscii(u'Q'), u'q');
    EXPECT_EQ(CharToUpperAscii(u'q'), u'Q');
    EXPECT_EQ(CharToUpperAscii(0xE4), 0xE4);
}

TEST(CharClass, CjkTable) {
    const uint8_t first[] = {0x55, 0x55, 0x80, 0x55, 0x80, 0x80, 0x80, 0x55,
                             0x55, 0x55, 0x55, 0x55, 0x40, 0x55, 0x54, 0x80};
    for (unsigned i = 0; i < sizeof first; ++i)
        EXPECT_EQ(CjkCharClass((char16_t)(0x4E00 + i)), first[i]) << i;
    EXPECT_EQ(CjkCharClass(0x9FA6), 0);
    EXPECT_EQ(CjkCharClass(0x4DFF), 0);
    for (char16_t ch = 0x4E00; ch <= 0x9FA5; ++ch) {
        uint8_t value = CjkCharClass(ch);
        // Exactly one of the two top bits is set for every character in the block. ASSERT stops at
        // the first failure instead of reporting up to 20902 of them.
        ASSERT_TRUE((value & 0xC0) == 0x40 || (value & 0xC0) == 0x80) << std::hex << (unsigned)ch;
        ASSERT_FALSE(value & 0x20);
    }
}
