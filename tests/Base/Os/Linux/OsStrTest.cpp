/*
 * Checks the conversions between UTF-16 and UTF-8 in both directions: valid text, malformed input,
 * buffers that are too short, and misuse. Most tests walk a table of cases, and the expected
 * return value is the number of units written without the terminator. Malformed input does not
 * fail a conversion but turns into U+FFFD. Sizes count the terminator, and a character that does
 * not fit whole is left out.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Types.h"

TEST(OsStr, ConvertsUtf8BothWays) {
    struct Case {
        const char16_t* wide;
        const char* bytes;
    };
    // The code points sit at the edges of the sequence lengths: U+07FF is the last of two bytes,
    // U+FFFF the last of three and U+10FFFF the last of four.
    const Case cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        {u"\u00e9\u07ff", "\xC3\xA9\xDF\xBF"},
        {u"\u20ac\uffff", "\xE2\x82\xAC\xEF\xBF\xBF"},
        {u"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"}, // pairs become one four-byte sequence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        char bytes[32];
        EXPECT_EQ(StrUnicodeToAnsi(bytes, c.wide, sizeof bytes), std::char_traits<char>::length(c.bytes));
        EXPECT_STREQ(bytes, c.bytes);
        char16_t wide[16];
        EXPECT_EQ(StrAnsiToUnicode(wide, c.bytes, arrsize(wide)), std::char_traits<char16_t>::length(c.wide));
        EXPECT_EQ(std::u16string(wide), c.wide);
    }
}

TEST(OsStr, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        const char* bytes;
        const char16_t* wide;
    };
    // A byte that cannot start or continue a sequence gives one U+FFFD of its own, while a valid
    // but unfinished start gives one in all. After E0 the byte 80 is not allowed, so E0 80 AF
    // gives three; E2 82 is a good start, so E2 82 5A gives one and then Z.
    const Case cases[] = {
        {"\xFFz", u"\ufffdz"},
        {"\x80\xBF", u"\ufffd\ufffd"},
        {"\xC0\xAF", u"\ufffd\ufffd"},                     // overlong
        {"\xE0\x80\xAF", u"\ufffd\ufffd\ufffd"},           // overlong
        {"\xED\xA0\x80", u"\ufffd\ufffd\ufffd"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"}, // above U+10FFFF
        {"\xE2\x82Z", u"\ufffdZ"},                         // one replacement for the valid start of a sequence
        {"a\xF0\x9F\x98", u"a\ufffd"},                     // cut off by the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.wide)));
        char16_t wide[16];
        EXPECT_EQ(StrAnsiToUnicode(wide, c.bytes, arrsize(wide)), std::char_traits<char16_t>::length(c.wide));
        EXPECT_EQ(std::u16string(wide), c.wide);
    }
}

TEST(OsStr, LoneSurrogatesBecomeReplacementCharacters) {
    // No high surrogate here is directly followed by a low one: 'q' parts the first two, and
    // 0xD800 is followed by another high one. Five replacements of 3 bytes and two letters make
    // 17.
    const char16_t lone[] = {u'a', 0xD800, u'q', 0xDC00, 0xDC00, 0xD800, 0xD83D, 0};
    char bytes[32];
    EXPECT_EQ(StrUnicodeToAnsi(bytes, lone, sizeof bytes), 17u);
    EXPECT_STREQ(bytes, "a\xEF\xBF\xBDq\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(OsStr, ShortBuffersStopAtACharacterBoundary) {
    // 1 + 2 + 3 + 4 bytes; the sizes fall inside each sequence, on its end and past it.
    const char16_t* wide = u"a\u00e9\u20ac\U0001F600";
    struct ToAnsiCase {
        unsigned size;
        const char* expected; // null: nothing written
    };
    // One byte always goes to the terminator. With size 3, 'a' leaves room for one more byte, so
    // the two-byte character is dropped; it first fits at size 4.
    const ToAnsiCase toAnsi[] = {
        {0, nullptr},
        {1, ""},
        {2, "a"},
        {3, "a"},
        {4, "a\xC3\xA9"},
        {6, "a\xC3\xA9"},
        {7, "a\xC3\xA9\xE2\x82\xAC"},
        {10, "a\xC3\xA9\xE2\x82\xAC"},
        {11, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    };
    for (const ToAnsiCase& c : toAnsi) {
        SCOPED_TRACE(c.size);
        char bytes[16];
        // The filler shows writes past the given size; with size 0 the whole buffer must stay
        // untouched.
        std::fill(std::begin(bytes), std::end(bytes), '#');
        unsigned written = StrUnicodeToAnsi(bytes, wide, c.size);
        // A null and an empty expectation both return 0. They differ in the terminator, which is
        // written for size 1 but not for size 0.
        EXPECT_EQ(written, c.expected ? std::char_traits<char>::length(c.expected) : 0u);
        if (c.expected) {
            EXPECT_STREQ(bytes, c.expected);
        }
        for (unsigned i = c.size; i < sizeof bytes; ++i)
            EXPECT_EQ(bytes[i], '#') << i;
    }

    // 1 + 1 + 2 units: a surrogate pair is never split.
    struct ToUnicodeCase {
        unsigned size;
        const char16_t* expected;
    };
    const ToUnicodeCase toUnicode[] = {
        {0, nullptr}, {1, u""}, {2, u"a"}, {3, u"a\u00e9"}, {4, u"a\u00e9"}, {5, u"a\u00e9\U0001F600"},
    };
    for (const ToUnicodeCase& c : toUnicode) {
        SCOPED_TRACE(c.size);
        char16_t units[8];
        std::fill(std::begin(units), std::end(units), u'#');
        unsigned written = StrAnsiToUnicode(units, "a\xC3\xA9\xF0\x9F\x98\x80", c.size);
        EXPECT_EQ(written, c.expected ? std::char_traits<char16_t>::length(c.expected) : 0u);
        if (c.expected) {
            EXPECT_EQ(std::u16string(units), c.expected);
        }
        for (unsigned i = c.size; i < arrsize(units); ++i)
            EXPECT_EQ(units[i], u'#') << i;
    }
}

// The patterns are matched against the text of the failed assertion, so renaming a parameter in
// the conversions changes what must be written here. Parentheses are escaped because the patterns
// are regular expressions.
TEST(OsStrDeathTest, MisuseIsFatal) {
    char bytes[4];
    char16_t units[4];
    EXPECT_DEATH(StrUnicodeToAnsi(bytes, u"a", (unsigned)-1), "destChars != \\(unsigned\\)-1");
    EXPECT_DEATH(StrAnsiToUnicode(units, "a", (unsigned)-1), "destChars != \\(unsigned\\)-1");
    EXPECT_DEATH(StrUnicodeToAnsi(nullptr, u"a", 4), "dest != NULL");
    EXPECT_DEATH(StrAnsiToUnicode(nullptr, "a", 4), "dest != NULL");
}
