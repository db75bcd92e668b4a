/*
 * Pins down the string routines for narrow and wide text: copying, searching, comparing, folding,
 * hashing, number conversion, tokenizing and hex decoding. Many tests walk a table of cases and
 * run each row through the function, often in both widths, with SCOPED_TRACE naming the row that
 * failed. Buffer tests first fill the target with a marker character, so a write past the given
 * size shows up as a changed slot. Parsing tests also check where the cursor or end pointer stops,
 * because callers continue reading from there.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr char16_t FILL = u'#';

// Sizes around a 5-character text: nothing, only the terminator, one short, an exact fit, and room to spare.
struct SizeCase {
    // Sizes count the whole buffer, with the terminator's slot included: size 5 holds four
    // characters.
    unsigned chars;
    const char16_t* expected; // null: the buffer stays untouched
};
constexpr SizeCase kCopySizes[] = {
    {0, nullptr}, {1, u""}, {5, u"abcd"}, {6, u"abcde"}, {9, u"abcde"},
};

// Every slot from the size on keeps the fill character.
void ExpectUntouchedFrom(const char16_t* buffer, unsigned from, unsigned total) {
    for (unsigned i = from; i < total; ++i)
        EXPECT_EQ(buffer[i], FILL) << "slot " << i;
}

} // namespace

TEST(Str, LengthAndBytes) {
    EXPECT_EQ(StrLen(u""), 0u);
    EXPECT_EQ(StrLen(u"h\u00e9llo"), 5u);
    EXPECT_EQ(StrLenA("hello"), 5u);
    EXPECT_EQ(StrBytes(u"abc"), 8u);
    EXPECT_EQ(StrBytes(u""), 2u);
    EXPECT_EQ(StrBytesA("abc"), 4u);
}

TEST(Str, CopyAlwaysTerminatesWithinSize) {
    for (const SizeCase& c : kCopySizes) {
        SCOPED_TRACE(c.chars);
        char16_t wide[12];
        std::fill(std::begin(wide), std::end(wide), FILL);
        // The count returned leaves out the terminator, so size 1 and size 0 both return 0; only
        // the buffer tells them apart.
        EXPECT_EQ(StrCopyCount(wide, u"abcde", c.chars), c.expected ? StrLen(c.expected) : 0u);
        if (c.expected) {
            EXPECT_EQ(std::u16string(wide), c.expected);
        }
        ExpectUntouchedFrom(wide, c.chars, arrsize(wide));

        // Filling again keeps the text left by StrCopyCount from satisfying the checks on StrCopy.
        std::fill(std::begin(wide), std::end(wide), FILL);
        StrCopy(wide, u"abcde", c.chars);
        if (c.expected) {
            EXPECT_EQ(std::u16string(wide), c.expected);
        }
        ExpectUntouchedFrom(wide, c.chars, arrsize(wide));

        char narrow[12];
        std::fill(std::begin(narrow), std::end(narrow), '#');
        StrCopyA(narrow, "abcde", c.chars);
        if (c.expected) {
            // The expected text is wide, so the narrow copy is compared by length alone.
            EXPECT_EQ(std::string(narrow).size(), StrLen(c.expected));
        }
        for (unsigned i = c.chars; i < arrsize(narrow); ++i)
            EXPECT_EQ(narrow[i], '#');
    }
}

TEST(Str, CatAppendsWithinSize) {
    // "ab" + "cde" into sizes 0, 1, one short of the whole, exact, spare.
    const SizeCase cases[] = {{0, nullptr}, {1, u""}, {3, u"ab"}, {5, u"abcd"}, {6, u"abcde"}, {9, u"abcde"}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.chars);
        char16_t wide[12];
        std::fill(std::begin(wide), std::end(wide), FILL);
        wide[0] = u'a';
        wide[1] = u'b';
        wide[2] = 0;
        // The size is that of the whole buffer, not the room left: at 5, two of the three
        // characters are added to "ab". At 1, even the text already there is cut, to the empty
        // string.
        StrCat(wide, u"cde", c.chars);
        if (c.expected) {
            EXPECT_EQ(std::u16string(wide), c.expected);
        }
        // The test itself wrote slots 0 to 2, so the marker can be expected from slot 3 at the
        // earliest.
        ExpectUntouchedFrom(wide, c.chars > 3 ? c.chars : 3, arrsize(wide));

        char narrow[12] = "ab";
        StrCatA(narrow, "cde", c.chars);
        // Up to size 3 there is no room to append to "ab"; the remaining sizes all have an
        // expected text, so the null of size 0 is not read here.
        if (c.chars > 3) {
            EXPECT_EQ(std::string(narrow).size(), StrLen(c.expected));
        }
    }
}

TEST(Str, CatTerminatesAnUnterminatedBuffer) {
    char16_t wide[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
    // No terminator is found within the four slots, so nothing can be appended; the last of the
    // four becomes the terminator and slot 4 stays as it was.
    StrCat(wide, u"abc", 4);
    EXPECT_EQ(std::u16string(wide), u"xxx");
    EXPECT_EQ(wide[4], u'x');
}

TEST(Str, DupIsAHeapCopy) {
    char16_t* wide = StrDup(u"h\u00e9");
    EXPECT_EQ(std::u16string(wide), u"h\u00e9");
    // The copy belongs to the caller and goes back through MemFree. An empty text also yields a
    // real allocation, holding just the terminator.
    MemFree(wide);
    char* narrow = StrDupA("");
    EXPECT_EQ(narrow[0], 0);
    MemFree(narrow);
}

TEST(Str, ChrFindsWithinCountButNeverTheTerminator) {
    const char16_t* text = u"abcabc";
    EXPECT_EQ(StrChr(text, u'c'), text + 2);
    // The count is a number of characters, not a last index: the c at index 2 is out of reach with
    // 2 and found with 3.
    EXPECT_EQ(StrChr(text, u'c', 2), nullptr);
    EXPECT_EQ(StrChr(text, u'c', 3), text + 2);
    EXPECT_EQ(StrChr(text, u'\0'), nullptr);
    EXPECT_EQ(StrChrR(text, u'a'), text + 3);
    EXPECT_EQ(StrChrR(u"", u'a'), nullptr);
    // 0xE9 is negative where char is signed; the search has to match it all the same, from either
    // end.
    const char* narrow = "a\xE9z\xE9";
    EXPECT_EQ(StrChrA(narrow, '\xE9'), narrow + 1);
    EXPECT_EQ(StrChrRA(narrow, '\xE9'), narrow + 3);
    EXPECT_EQ(StrChrA(narrow, 'q'), nullptr);
}

TEST(Str, Compare) {
    struct CmpCase {
        const char16_t* a;
        const char16_t* b;
        // The most characters to compare; (unsigned)-1 is in effect no limit, and 0 makes any two
        // texts equal.
        unsigned chars;
        // Exact values -1, 0 and 1 are expected, not just a sign.
        int exact, folded;
    };
    // Folding goes to lower case, which decides the '_' row: 0x5F is above 'A' (0x41) but below
    // 'a' (0x61), so the order flips between the two columns.
    const CmpCase cases[] = {
        {u"abc", u"abd", (unsigned)-1, -1, -1},
        {u"abc", u"abd", 2, 0, 0},
        {u"abc", u"abc", (unsigned)-1, 0, 0},
        {u"ab", u"abc", (unsigned)-1, -1, -1},
        {u"abc", u"ab", (unsigned)-1, 1, 1},
        {u"", u"", (unsigned)-1, 0, 0},
        {u"A", u"a", (unsigned)-1, -1, 0},
        {u"\u00c4", u"\u00e4", (unsigned)-1, -1, -1}, // only A-Z fold
        {u"\uffff", u"a", (unsigned)-1, 1, 1},        // units compare unsigned
        {u"_", u"A", (unsigned)-1, 1, -1},            // '_' lies between the upper and lower case letters
        {u"abc", u"xyz", 0, 0, 0},
    };
    for (const CmpCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.a)) + " " + testing::PrintToString(std::u16string(c.b)));
        EXPECT_EQ(StrCmp(c.a, c.b, c.chars), c.exact);
        EXPECT_EQ(StrCmpI(c.a, c.b, c.chars), c.folded);
    }
    // Narrow bytes compare signed: 0xE9 sorts before 'a'.
    EXPECT_EQ(StrCmpA("\xE9", "a"), -1);
    EXPECT_EQ(StrCmpA("abc", "abd", 2), 0);
    EXPECT_EQ(StrCmpIA("HeLLo", "hello"), 0);
    // The two bytes are not folded together, and as signed values -60 sorts before -28.
    EXPECT_EQ(StrCmpIA("\xC4", "\xE4"), -1);
}

TEST(Str, Search) {
    const char16_t* text = u"Hello World";
    EXPECT_EQ(StrStr(text, u"World"), text + 6);
    EXPECT_EQ(StrStr(text, u"world"), nullptr);
    // An empty search text matches at the start, even when the searched text is empty too.
    EXPECT_EQ(StrStr(text, u""), text);
    const char16_t* empty = u"";
    EXPECT_EQ(StrStr(empty, u""), empty);
    EXPECT_EQ(StrStr(empty, u"a"), nullptr);
    EXPECT_EQ(StrStr(text, u"Worlds"), nullptr);
    EXPECT_EQ(StrStrI(text, u"wORLD"), text + 6);
    const char16_t* overlapping = u"aaab";
    // At index 0 "aa" matches and then fails against the b. The search must resume at index 1, not
    // behind the partial match, or it would miss the hit.
    EXPECT_EQ(StrStr(overlapping, u"aab"), overlapping + 1);
    const char* narrow = "aaab";
    EXPECT_EQ(StrStrA(narrow, "aab"), narrow + 1);
    EXPECT_EQ(StrStrIA(narrow, "AAB"), narrow + 1);
    EXPECT_EQ(StrStrIA(narrow, "b!"), nullptr);
}

TEST(Str, LowerFoldsAsciiOnly) {
    char16_t text[] = u"AbC\u00c4XYZ";
    // The Y in the sixth slot survives: the size bounds the work, but no terminator is written
    // into text that goes on.
    StrLower(text, 6); // at most 5 characters
    EXPECT_EQ(std::u16string(text), u"abc\u00c4xYZ");
    char16_t copy[5];
    // Unlike the in-place form, the copy is terminated, which leaves four characters in five
    // slots.
    StrLowerCopy(copy, u"HELLO", arrsize(copy));
    EXPECT_EQ(std::u16string(copy), u"hell");
}

// This function folds more than StrLower does: U+00C4 changes here and stays as it is there.
TEST(Str, CharLowerIncludesLatin1Capitals) {
    EXPECT_EQ(StrCharLower(u'A'), u'a');
    EXPECT_EQ(StrCharLower(u'z'), u'z');
    EXPECT_EQ(StrCharLower(u'\u00c4'), u'\u00e4');
    EXPECT_EQ(StrCharLower(u'\u00c0'), u'\u00e0');
    EXPECT_EQ(StrCharLower(u'\u00dd'), u'\u00fd');
    // These map to themselves: the neighbours of A-Z, some code points at and around the end of
    // the Latin-1 capitals, and one beyond Latin-1.
    for (char16_t same : {u'\u00d7', u'\u00d8', u'\u00de', u'\u00df', u'@', u'[', u'\u0100'})
        EXPECT_EQ(StrCharLower(same), same) << (unsigned)same;
}

TEST(Str, HexDigit) {
    EXPECT_EQ(StrHexDigit(0), u'0');
    EXPECT_EQ(StrHexDigit(10), u'A');
    // Only the low four bits count, so callers may pass a value without masking it first.
    EXPECT_EQ(StrHexDigit(0x1F), u'F');
}

TEST(Str, Hash) {
    // The constants fix the hash values themselves, so a changed algorithm shows even if all the
    // variants still agree with each other. ASCII text hashes the same in both widths.
    EXPECT_EQ(StrHashA("abc"), 0x34EA71C8u);
    EXPECT_EQ(StrHashA(""), 0x325D1EAEu);
    EXPECT_EQ(StrHash(u"abc"), 0x34EA71C8u);
    EXPECT_EQ(StrHash(u""), 0x325D1EAEu);
    EXPECT_EQ(StrHash(u"abcdef", 3), 0x34EA71C8u);
    // The folding is to upper case: the result equals the plain hash of "ABC", not that of "abc".
    EXPECT_EQ(StrHashI(u"ABC"), StrHashA("ABC"));
    EXPECT_EQ(StrHashI(u"abc"), StrHashI(u"AbC"));
    EXPECT_NE(StrHash(u"abc"), StrHash(u"ABC"));
    // Narrow bytes are sign-extended, wide units are not.
    EXPECT_NE(StrHashA("\xE9"), StrHash(u"\u00e9"));
    EXPECT_EQ(StrHashI(u"\u00e9"), StrHash(u"\u00e9"));
}

TEST(Str, ToIntegerFollowsTheRuntimeRules) {
    struct IntCase {
        const char* text;
        unsigned base;
        int asInt;
        unsigned asUnsigned;
        // Characters consumed up to the end pointer, with leading spaces, sign and prefix
        // included; 0 means no number was read.
        unsigned used;
    };
    // Base 0 takes the base from the prefix. The signed form clamps to its range, while the
    // unsigned form clamps the magnitude and then applies the minus: -2147483649 gives 2^32 -
    // 2147483649 = 0x7FFFFFFF. Base 36 uses all letters, so "zz" is 35 * 36 + 35 = 1295; base 37
    // is refused and nothing is consumed.
    const IntCase cases[] = {
        {"123", 10, 123, 123, 3},
        {"  -42x", 10, -42, 0u - 42, 5},
        {"+7", 10, 7, 7, 2},
        {"0x1F", 0, 31, 31, 4},
        {"0x1F", 16, 31, 31, 4},
        {"1f", 16, 31, 31, 2},
        {"017", 0, 15, 15, 3},
        {"09", 0, 0, 0, 1},  // octal stops at 9
        {"0xg", 0, 0, 0, 1}, // the 0 alone
        {"", 10, 0, 0, 0},
        {"  x", 10, 0, 0, 0}, // no digits: the end is the text
        {"-", 10, 0, 0, 0},
        {"2147483647", 10, 2147483647, 2147483647u, 10},
        {"2147483648", 10, 2147483647, 2147483648u, 10},
        {"-2147483648", 10, (int)0x80000000, 0x80000000u, 11},
        {"-2147483649", 10, (int)0x80000000, 0x7FFFFFFFu, 11},
        {"4294967295", 10, 2147483647, 4294967295u, 10},
        {"4294967296", 10, 2147483647, 4294967295u, 10},
        {"-1", 10, -1, 0xFFFFFFFFu, 2},
        {"zz", 36, 1295, 1295, 2},
        {"12", 37, 0, 0, 0},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        const char* end;
        EXPECT_EQ(StrToIntA(c.text, &end, c.base), c.asInt);
        EXPECT_EQ((unsigned)(end - c.text), c.used);
        EXPECT_EQ(StrToUnsignedA(c.text, &end, c.base), c.asUnsigned);
        EXPECT_EQ((unsigned)(end - c.text), c.used);

        std::u16string wide(c.text, c.text + StrLenA(c.text));
        const char16_t* wideEnd;
        EXPECT_EQ(StrToInt(wide.c_str(), &wideEnd, c.base), c.asInt);
        EXPECT_EQ(StrToUnsigned(wide.c_str(), &wideEnd, c.base), c.asUnsigned);
        EXPECT_EQ((unsigned)(wideEnd - wide.c_str()), c.used);
    }
    // The end pointer is optional. 7 * 8 + 7 = 63.
    EXPECT_EQ(StrToUnsigned(u"77", nullptr, 8), 63u);
}

TEST(Str, ToInt64AndFloat) {
    const char* end;
    EXPECT_EQ(StrToInt64A("9223372036854775807", &end, 10), INT64_MAX);
    // One past either limit clamps to that limit instead of wrapping.
    EXPECT_EQ(StrToInt64A("9223372036854775808", &end, 10), INT64_MAX);
    EXPECT_EQ(StrToInt64A("-9223372036854775808", &end, 10), INT64_MIN);
    EXPECT_EQ(StrToInt64A("-9223372036854775809", &end, 10), INT64_MIN);
    EXPECT_EQ(StrToInt64A("12345678901;", &end, 10), 12345678901);
    EXPECT_EQ(*end, ';');
    EXPECT_EQ(StrToFloatA("  2.5e1z", &end), 25.0f);
    EXPECT_EQ(*end, 'z');
    EXPECT_EQ(StrToFloatA("-0.125", nullptr), -0.125f);
    const char* text = "abc";
    EXPECT_EQ(StrToFloatA(text, &end), 0.0f);
    // An end pointer still at the start is what tells "no number" from a real 0.
    EXPECT_EQ(end, text);
}

TEST(Str, UnsignedToDec) {
    // UINT64_MAX has 20 digits, so 21 characters are the most ever needed.
    char buffer[24];
    EXPECT_EQ(StrUnsignedToDecA(buffer, arrsize(buffer), 0), 1u);
    EXPECT_STREQ(buffer, "0");
    EXPECT_EQ(StrUnsignedToDecA(buffer, arrsize(buffer), UINT64_MAX), 20u);
    EXPECT_STREQ(buffer, "18446744073709551615");
    // A short buffer keeps the leading digits, so the text is then a different number; the result
    // 3 counts what was stored.
    EXPECT_EQ(StrUnsignedToDecA(buffer, 4, 123456), 3u);
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(StrUnsignedToDecA(buffer, 1, 9), 0u);
    EXPECT_STREQ(buffer, "");
    // With size 0 the buffer is left alone, so the marker must survive.
    buffer[0] = 'x';
    EXPECT_EQ(StrUnsignedToDecA(buffer, 0, 9), 0u);
    EXPECT_EQ(buffer[0], 'x');
}

TEST(Str, TokenizeQuotedAndPlain) {
    const char16_t* cursor = u"   a \"b c\" d  ";
    char16_t token[16];
    std::u16string tokens;
    // Each call moves the cursor on, so the same call repeated yields the next token until it
    // returns false.
    while (StrTokenize(&cursor, u" \"", token, arrsize(token)))
        tokens += std::u16string(token) + u"|";
    EXPECT_EQ(tokens, u"a|b c|d|");
    EXPECT_EQ(*cursor, 0);
    // The failing last call also empties the token, so no earlier text is left in it.
    EXPECT_EQ(token[0], 0);
}

TEST(Str, TokenizeEdgeCases) {
    char16_t token[4];
    // An empty quoted token is a token; an unclosed quote runs to the end.
    const char16_t* cursor = u"\"\" \"ab";
    // The quote among the separators is what turns quoting on. The empty token still returns true,
    // so the return value, not the token's length, ends a loop.
    EXPECT_TRUE(StrTokenize(&cursor, u" \"", token, arrsize(token)));
    EXPECT_EQ(std::u16string(token), u"");
    EXPECT_TRUE(StrTokenize(&cursor, u" \"", token, arrsize(token)));
    EXPECT_EQ(std::u16string(token), u"ab");
    EXPECT_FALSE(StrTokenize(&cursor, u" \"", token, arrsize(token)));

    // Without '"' among the separators quotes are ordinary characters.
    cursor = u"\"a b\"";
    EXPECT_TRUE(StrTokenize(&cursor, u" ", token, arrsize(token)));
    EXPECT_EQ(std::u16string(token), u"\"a");

    // A long token is cut but consumed; the cursor stays on the separator that ended it.
    cursor = u"abcdefg;hi";
    EXPECT_TRUE(StrTokenize(&cursor, u";", token, arrsize(token)));
    EXPECT_EQ(std::u16string(token), u"abc");
    EXPECT_EQ(std::u16string(cursor), u";hi");
    // The next call skips the separator that the cursor was left on.
    EXPECT_TRUE(StrTokenize(&cursor, u";", token, arrsize(token)));
    EXPECT_EQ(std::u16string(token), u"hi");
}

TEST(StrDeathTest, TokenizeIntoNothingIsFatal) {
    const char16_t* cursor = u"a";
    char16_t token[1];
    // Size 0 has no room even for the terminator, which trips the check. EXPECT_DEATH runs the
    // call in a child process and searches its error output for this text.
    EXPECT_DEATH(StrTokenize(&cursor, u" ", token, 0), "offset < chars");
}

TEST(Str, TokenizeArrayHasNoLengthLimit) {
    std::u16string longWord(300, u'w');
    std::u16string text = u"  \"a b\" " + longWord + u" ";
    const char16_t* cursor = text.c_str();
    TArray<char16_t> token;
    ASSERT_TRUE(StrTokenizeArray(&cursor, u" \"", &token));
    EXPECT_EQ(std::u16string(token.Ptr()), u"a b");
    // Three characters and the terminator.
    EXPECT_EQ(token.Count(), 4u);
    // StrTokenizeArray accepts only an empty array, so it has to be emptied before each further
    // call.
    token.Trunc(0);
    ASSERT_TRUE(StrTokenizeArray(&cursor, u" \"", &token));
    EXPECT_EQ(std::u16string(token.Ptr()), longWord);
    token.Trunc(0);
    EXPECT_FALSE(StrTokenizeArray(&cursor, u" \"", &token));
    EXPECT_EQ(token.Ptr()[0], 0);
}

TEST(StrDeathTest, TokenizeIntoAFilledArrayIsFatal) {
    const char16_t* cursor = u"a";
    TArray<char16_t> token;
    token.Add(u'x');
    // The pattern is a regular expression, hence the escaped parentheses of the failed condition.
    EXPECT_DEATH(StrTokenizeArray(&cursor, u" ", &token), "!destArray->Count\\(\\)");
}

TEST(Str, HexToBytes) {
    struct HexCase {
        const char* text;
        unsigned bytes;
        // Characters that may stand between the digits; null allows none.
        const char* skip;
        bool ok;
        uint8_t expected[4];
        // Characters the cursor moves over on success, 0x prefix and skipped characters included;
        // it stays at the start on failure.
        unsigned used;
    };
    // Decoding stops once the wanted bytes are filled: the second row uses 2 characters of prefix
    // and 4 digits, leaving "ff" unread. Asking for 0 bytes succeeds on an empty text.
    const HexCase cases[] = {
        {"0a1B", 2, nullptr, true, {0x0A, 0x1B}, 4},
        {"0X0a1Bff", 2, nullptr, true, {0x0A, 0x1B}, 6},
        {"de-ad-be-ef", 4, "-", true, {0xDE, 0xAD, 0xBE, 0xEF}, 11},
        {"de-ad", 2, nullptr, false, {}, 0},
        {"abc", 2, nullptr, false, {}, 0}, // the end of the text
        {"0g", 1, nullptr, false, {}, 0},
        {"", 0, nullptr, true, {}, 0},
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        uint8_t out[4] = {};
        EXPECT_EQ(StrHexToBytes(&cursor, c.bytes, out, c.skip), c.ok);
        // In "de-ad" the first byte is readable, yet the cursor must not move, so a caller can try
        // the same text another way.
        EXPECT_EQ((unsigned)(cursor - c.text), c.used);
        for (unsigned i = 0; c.ok && i < c.bytes; ++i)
            EXPECT_EQ(out[i], c.expected[i]) << i;
    }
}
