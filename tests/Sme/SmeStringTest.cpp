/*
 * Checks the string and memory helpers against fixed inputs with exact expected results. The copy
 * and append cases share one buffer and run in order, since each append builds on what the
 * previous calls left there. The comparisons run from a table through both the exact and the
 * case-blind functions.
 */
#include <cstring>
#include <gtest/gtest.h>

#include "SmeMemory.h"
#include "SmeString.h"

TEST(SmeString, CopyAndAppend) {
    char dst[16];
    std::memset(dst, 'x', sizeof dst);
    SmeStrCopyN(dst, "abcdef", 3); // three characters and no NUL
    EXPECT_EQ(std::memcmp(dst, "abcx", 4), 0);
    SmeStrCopyN(dst, "ab", 8); // stops after the NUL, no padding
    EXPECT_EQ(std::memcmp(dst, "ab\0x", 4), 0);

    SmeStrCopy(dst, "ab");
    SmeStrCatN(dst, "cde", 2); // four characters and a NUL
    EXPECT_STREQ(dst, "abcd");
    SmeStrCatN(dst, "zz", 0);
    EXPECT_STREQ(dst, "abcd");
    SmeStrCat(dst, "ef");
    EXPECT_STREQ(dst, "abcdef");
    EXPECT_EQ(SmeStrLen(dst), 6u);
    EXPECT_EQ(SmeStrLen(""), 0u);
}

TEST(SmeString, Compare) {
    struct Case {
        const char *a, *b;
        size_t n;
        int exact, noCase;
    };
    // A result is the difference of the first unequal characters, not just a sign: 'H' - 'h' is 72
    // - 104 = -32, and "ab" against "abc" gives NUL - 'c' = -99.
    const Case cases[] = {
        {"HTTP://", "http://", 7, 'H' - 'h', 0},
        {"abc", "abd", 3, -1, -1},
        {"abc", "abd", 2, 0, 0},
        {"ab", "abc", 8, -'c', -'c'},
        {"\x80", "a", 1, (signed char)0x80 - 'a', (signed char)0x80 - 'a'}, // signed characters
        {"", "", 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
        EXPECT_EQ(SmeStrCompareN(c.a, c.b, c.n), c.exact);
        EXPECT_EQ(SmeStrCompareNoCaseN(c.a, c.b, c.n), c.noCase);
        // The unbounded compares take no limit, so they get only the row whose limit of 8 reaches
        // past both strings.
        if (c.n >= 8) {
            EXPECT_EQ(SmeStrCompare(c.a, c.b), c.exact);
            EXPECT_EQ(SmeStrCompareNoCase(c.a, c.b), c.noCase);
        }
    }
    EXPECT_EQ(SmeStrCompareNoCase("HTTP://host", "http://HOST"), 0);
    EXPECT_EQ(SmeCharLower('Q'), 'q');
    // '[' comes straight after 'Z', so it catches a range one too wide.
    EXPECT_EQ(SmeCharLower('['), '[');
}

TEST(SmeString, FindSkipMemory) {
    const char* text = "icy-name:radio";
    EXPECT_EQ(SmeStrFind(text, ":r"), text + 8);
    EXPECT_EQ(SmeStrFind(text, ""), text);
    EXPECT_EQ(SmeStrFind(text, "radios"), nullptr);
    EXPECT_STREQ(SmeStrSkipSpace(" \t\n x"), "x");
    EXPECT_STREQ(SmeStrSkipSpace("\r x"), "\r x");

    EXPECT_EQ(SmeMemCompareN("abc", "abd", 3), 'c' - 'd');
    EXPECT_EQ(SmeMemCompareN("abc", "abd", 2), 0);

    // Overlapping moves in both directions.
    char buffer[] = "123456";
    // The destination lies above the source here, so a plain forward copy would overwrite '3' and
    // '4' before reading them and leave "121212".
    SmeMemMove(buffer + 2, buffer, 4);
    EXPECT_STREQ(buffer, "121234");
    SmeMemMove(buffer, buffer + 2, 4);
    EXPECT_STREQ(buffer, "123434");

    char* copy = SmeStrDup("stream");
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy, "stream");
    SME_MEM_FREE(copy);
}
