/*
 * Checks a validator that copies chat text into a bounded buffer, puts '#' in place of refused
 * characters and reports the reasons as flag bits. The table tests pass text and a territory to
 * Check, which allocates buffers of exact size, makes the call and hands back result, flags and
 * output together. Ideographs are looked up by class at run time, while the other ranges are
 * probed at their edges. The sweep over all code units and the fatal-argument test call the
 * validator directly, because they need raw arrays or bad arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Services/CharClass.h"
#include "Net/GameLib/GmChatText.h"

namespace {

struct Checked {
    unsigned result;
    unsigned flags;
    std::u16string out;
};

// Exact-size buffers; the source carries a terminator unless terminate is false.
Checked Check(const std::u16string& text, unsigned territory, bool unrestricted = false, unsigned maxDst = 64,
              bool terminate = true) {
    std::vector<char16_t> src(text.begin(), text.end());
    if (terminate) src.push_back(0);
    std::vector<char16_t> dst(maxDst, u'?');
    // The flags start with all bits set, so a call that leaves them unwritten can't match an
    // expected value.
    Checked checked = {0, ~0u, {}};
    checked.result = GmChatTextValidate(dst.data(), src.data(), maxDst, territory, unrestricted, &checked.flags);
    checked.out = dst.data();
    return checked;
}

// One bit of want is enough for a match, but a single bit of refuse rules a character out.
// Ideograph(0xFF, 0x0C) thus finds one that has some class yet neither 0x04 nor 0x08.
char16_t Ideograph(uint8_t want, uint8_t refuse) {
    for (char16_t ch = 0x4E00; ch <= 0x9FA5; ++ch)
        if ((CjkCharClass(ch) & want) && !(CjkCharClass(ch) & refuse)) return ch;
    return 0;
}

TEST(GmChatText, ScriptsOfTheTerritory) {
    const char16_t level1 = Ideograph(0x04, 0x08);
    const char16_t level2 = Ideograph(0x08, 0x04);
    const char16_t notJapanese = Ideograph(0xFF, 0x0C);
    struct Case {
        std::u16string text;
        unsigned territory;
        bool unrestricted;
        unsigned flags;
        std::u16string out; // empty: the text itself
    };
    // Bit 0x02 marks range 0 and bit 0x08 a range or ideograph the territory lacks; unrestricted
    // lifts only the latter. The last row collects both: 0x08 for U+3042 and 0x02 for U+0001 make
    // 0x0A.
    const Case kCases[] = {
        {u"Hello, caf\u00E9!", 0, false, 0, {}},
        {u"a\u3042b", 0, false, 0x08, u"a#b"},
        {u"\u3042\uFF71", 4, false, 0, {}}, // hiragana, half-width katakana
        {std::u16string{level1, level2}, 4, false, 0, {}},
        {std::u16string{notJapanese}, 4, false, 0x08, u"#"},
        {u"\uAC00", 1, false, 0, {}},
        {u"\uAC00", 0, false, 0x08, u"#"},
        {u"\uAC00", 0, true, 0, {}},
        {u"\uAC00", 8, false, 0x08, u"#"}, // read as territory 0
        {u"a\u0001b\uFFFF", 7, false, 0x02, u"a#b#"},
        {u"\u0009", 0, true, 0x02, u"#"}, // range 0 is never allowed
        {u"\u00A0", 7, false, 0x02, u"#"},
        {u"\u3042\u0001", 0, false, 0x0A, u"##"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(&c - kCases);
        Checked checked = Check(c.text, c.territory, c.unrestricted);
        EXPECT_EQ(checked.flags, c.flags);
        EXPECT_EQ(checked.result, c.flags ? 138u : 0u);
        EXPECT_TRUE(checked.out == (c.out.empty() ? c.text : c.out));
    }
}

// Each territory allows exactly the ranges of its row.
TEST(GmChatText, RangesFollowTheTerritoryMask) {
    // The index is the range number. Entry 0 is a filler, since the loop starts at 1.
    const char16_t kFirst[17] = {0,      0x0020, 0x00A1, 0x0391, 0x2010, 0x2100, 0x3000, 0x3041, 0x30A1,
                                 0x3105, 0x3131, 0x4E00, 0xAC00, 0xF900, 0xFF01, 0xFF65, 0xFFE0};
    const std::vector<unsigned> kAllowed[8] = {
        {1, 2, 3, 4},
        {1, 2, 4, 5, 6, 10, 12, 13, 14, 16},
        {1, 2, 3, 4},
        {1, 2, 4, 5, 6, 9, 13, 14, 16},
        {1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16},
        {1, 2, 4, 6, 13, 14, 16},
        {1, 2, 4, 6, 13, 14, 16},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16},
    };
    for (unsigned territory = 0; territory < 8; ++territory) {
        for (unsigned range = 1; range < 17; ++range) {
            if (range == 11) continue; // ideographs go by their class
            bool allowed = false;
            for (unsigned r : kAllowed[territory])
                allowed |= r == range;
            // Both ends of the range.
            for (char16_t ch : {kFirst[range], (char16_t)(range < 16 ? kFirst[range + 1] - 1 : 0xFFE6)}) {
                // The next range's start minus one may fall in a gap: for range 1 it is 0x00A0,
                // refused above with 0x02. The range's first character is then tested again
                // instead.
                if (UnicodeRangeIndex(ch) != (int)range) ch = kFirst[range];
                EXPECT_EQ(Check(std::u16string{ch}, territory).flags, allowed ? 0u : 0x08u)
                    << territory << " " << std::hex << (unsigned)ch;
            }
        }
    }
}

TEST(GmChatText, TextThatDoesNotFit) {
    // Exactly maxDstChars without a terminator: the last character gives way to one, and nothing past the
    // source is read.
    Checked checked = Check(u"abcd", 0, false, 4, false);
    EXPECT_EQ(checked.flags, 0x01u);
    EXPECT_EQ(checked.result, 138u);
    EXPECT_TRUE(checked.out == u"abc");
    // Three characters and their terminator fill the four places exactly, so nothing is cut.
    checked = Check(u"abc", 0, false, 4);
    EXPECT_EQ(checked.flags, 0u);
    EXPECT_TRUE(checked.out == u"abc");
}

TEST(GmChatText, EveryCodeUnit) {
    // The low four bits of ch choose the arguments, so 16 neighbouring code units go through the
    // eight territories with and without unrestricted. The counter is wider than char16_t, which
    // would wrap at 0xFFFF and never end the loop.
    for (unsigned ch = 1; ch <= 0xFFFF; ++ch) {
        const char16_t src[] = {(char16_t)ch, (char16_t)ch};
        char16_t dst[2];
        unsigned flags;
        GmChatTextValidate(dst, src, 2, ch & 7, ch & 8, &flags);
        ASSERT_TRUE(dst[0] == ch || dst[0] == u'#');
        ASSERT_EQ(dst[1], 0);
        ASSERT_TRUE(flags & 0x01);
    }
}

// The pattern is matched against what the dying process prints, so the failure message has to name
// the argument.
TEST(GmChatTextDeathTest, MissingArgumentsAreFatal) {
    char16_t dst[4];
    EXPECT_DEATH(GmChatTextValidate(dst, u"a", 4, 0, false, nullptr), "failureFlags");
    unsigned flags;
    EXPECT_DEATH(GmChatTextValidate(dst, u"a", 0, 0, false, &flags), "maxDstChars");
}

} // namespace
