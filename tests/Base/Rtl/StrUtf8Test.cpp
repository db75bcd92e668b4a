/*
 * Checks the conversions between 16-bit text and UTF-8 in both directions. The encoder works unit
 * by unit and never writes part of a character; the decoder drops what it can't read and carries
 * on with the rest. Target sizes include the terminator, while the returned counts leave it out.
 * Marker characters beyond the given size reveal any write past it.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

TEST(StrUtf8, ToUtf8EncodesEachUnit) {
    struct Case {
        const char16_t* text;
        const char* utf8;
    };
    // U+07FF is the last code point that takes two bytes and U+0800 the first that takes three.
    // Each surrogate half is encoded as its own three-byte sequence, six bytes in all, where
    // standard UTF-8 has one sequence of four.
    const Case cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u00e9", "\xC3\xA9"},
        {u"\u07ff\u0800", "\xDF\xBF\xE0\xA0\x80"},
        {u"\u20ac", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"}, // surrogates are not paired
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        char out[16];
        EXPECT_EQ(StrToUtf8(out, sizeof out, c.text), StrLenA(c.utf8));
        EXPECT_STREQ(out, c.utf8);
        // StrUtf8Bytes counts the terminator, so its result can be used directly as a buffer size.
        EXPECT_EQ(StrUtf8Bytes(c.text), StrLenA(c.utf8) + 1);
        char16_t back[8];
        // Decoding gives back the same units, surrogate halves included, because they were encoded
        // separately.
        EXPECT_EQ(StrFromUtf8(back, arrsize(back), c.utf8), StrLen(c.text));
        EXPECT_EQ(std::u16string(back), c.text);
    }
    // The count limits the units read: 1 byte for a, 2 for U+00E9, and the terminator make 4.
    EXPECT_EQ(StrUtf8Bytes(u"a\u00e9\u20ac", 2), 4u);
}

TEST(StrUtf8, ToUtf8StopsBeforeACharacterThatDoesNotFit) {
    // "a", U+00E9 and U+20AC take 1, 2 and 3 bytes.
    struct Case {
        unsigned chars;
        const char* expected; // null: nothing written
    };
    // At size 3 the a and the terminator leave one byte free, too little for U+00E9, so it stays
    // unused. Size 7 is the exact fit: 1 + 2 + 3 + 1.
    const Case cases[] = {
        {0, nullptr}, {1, ""}, {2, "a"}, {3, "a"}, {4, "a\xC3\xA9"}, {6, "a\xC3\xA9"}, {7, "a\xC3\xA9\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chars);
        char out[10];
        std::fill(std::begin(out), std::end(out), '#');
        unsigned written = StrToUtf8(out, c.chars, u"a\u00e9\u20ac");
        EXPECT_EQ(written, c.expected ? StrLenA(c.expected) : 0u);
        if (c.expected) {
            EXPECT_STREQ(out, c.expected);
        }
        for (unsigned i = c.chars; i < sizeof out; ++i)
            EXPECT_EQ(out[i], '#') << i;
    }
}

TEST(StrUtf8, FromUtf8SkipsWhatItCannotRead) {
    struct Case {
        const char* utf8;
        const char16_t* text;
    };
    const Case cases[] = {
        {"\xC3\xA9", u"\u00e9"},
        {"\x80", u""}, // a stray continuation byte
        {"a\x80\xBFz", u"az"},
        {"\xF0\x9F\x98\x80!", u"!"}, // four-byte sequences are dropped with their continuations
        {"\xC3Z", u"\u0003"},        // the byte in a continuation slot is swallowed
        {"a\xE2\x82", u"a"},         // cut off by the end of the text
        {"\xE2\x82\xAC\xC3", u"\u20ac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)));
        char16_t out[8];
        EXPECT_EQ(StrFromUtf8(out, arrsize(out), c.utf8), StrLen(c.text));
        EXPECT_EQ(std::u16string(out), c.text);
    }
}

TEST(StrUtf8, FromUtf8BufferSizes) {
    struct Case {
        unsigned chars;
        const char16_t* expected;
    };
    // The size counts 16-bit units, not UTF-8 bytes: the two bytes of U+00E9 take one slot, so
    // size 3 holds it, the x and the terminator.
    const Case cases[] = {{0, nullptr}, {1, u""}, {3, u"\u00e9x"}, {4, u"\u00e9xy"}, {8, u"\u00e9xy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chars);
        char16_t out[8];
        std::fill(std::begin(out), std::end(out), u'#');
        unsigned written = StrFromUtf8(out, c.chars, "\xC3\xA9xy");
        EXPECT_EQ(written, c.expected ? StrLen(c.expected) : 0u);
        if (c.expected) {
            EXPECT_EQ(std::u16string(out), c.expected);
        }
        for (unsigned i = c.chars; i < arrsize(out); ++i)
            EXPECT_EQ(out[i], u'#') << i;
    }
}

TEST(StrUtf8, FromUtf8CountReadsNoFurther) {
    char16_t out[8];
    const char bytes[] = {'a', 'b', '\xC3', '\xA9', 'z'}; // no terminator
    // The z right behind the count would show up in the result if a fifth byte were read.
    EXPECT_EQ(StrFromUtf8Count(out, arrsize(out), bytes, 4), 3u);
    EXPECT_EQ(std::u16string(out), u"ab\u00e9");
    EXPECT_EQ(StrFromUtf8Count(out, arrsize(out), bytes, 3), 2u); // the cut sequence ends the text
    EXPECT_EQ(std::u16string(out), u"ab");
    // A terminator inside the counted bytes still ends the text, so the count is only an upper
    // limit.
    EXPECT_EQ(StrFromUtf8Count(out, arrsize(out), "a\0b", 3), 1u);
    EXPECT_EQ(StrFromUtf8Count(out, arrsize(out), bytes, 0), 0u);
    // A count of 0 still terminates the target, which clears the earlier "ab".
    EXPECT_EQ(out[0], 0);
}
