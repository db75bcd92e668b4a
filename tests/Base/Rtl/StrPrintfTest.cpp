/*
 * Checks the printf-style formatters in their narrow and wide forms: into a fixed buffer, from a
 * va_list, and appended to a TArray. ExpectBoth sends one ASCII format through both widths and
 * expects equal text, which suits directives whose arguments mean the same in both. Strings and
 * characters go through FormatA and FormatW instead, because %s and %S swap their argument width
 * between the two formatters. The later tests turn to the limits: what a short buffer keeps, what
 * is returned, and how an array's terminator moves as text is appended.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

namespace {

// Each char becomes one unit by plain conversion, without decoding UTF-8, so the text has to be
// ASCII.
std::u16string Widen(const char* ascii) {
    return std::u16string(ascii, ascii + StrLenA(ascii));
}

// Formats with the narrow and the wide formatter (the same ASCII format) and expects the same text.
template <typename... Args> void ExpectBoth(const char* expected, const char* format, Args... args) {
    SCOPED_TRACE(format);
    char narrow[128];
    EXPECT_EQ(StrPrintfA(narrow, sizeof narrow, format, args...), StrLenA(expected));
    EXPECT_STREQ(narrow, expected);
    char16_t wide[128];
    // The size is counted in units, not bytes, hence arrsize here where the narrow call can use
    // sizeof.
    EXPECT_EQ(StrPrintf(wide, arrsize(wide), Widen(format).c_str(), args...), StrLenA(expected));
    EXPECT_EQ(std::u16string(wide), Widen(expected));
}

// A cut text would pass the length check too, since the result counts what was stored; only the
// caller's comparison shows the cut. Keep expected texts below 128 characters.
template <typename... Args> std::string FormatA(const char* format, Args... args) {
    char out[128];
    unsigned length = StrPrintfA(out, sizeof out, format, args...);
    EXPECT_EQ(length, StrLenA(out));
    return out;
}

template <typename... Args> std::u16string FormatW(const char16_t* format, Args... args) {
    char16_t out[128];
    unsigned length = StrPrintf(out, arrsize(out), format, args...);
    EXPECT_EQ(length, StrLen(out));
    return out;
}

} // namespace

TEST(StrPrintf, Integers) {
    ExpectBoth("-42 7 4294967295", "%d %i %u", -42, 7, 4294967295u);
    ExpectBoth("-2147483648", "%d", INT_MIN);
    ExpectBoth("abc ABC 10", "%x %X %o", 0xabc, 0xABC, 8);
    ExpectBoth("00000abc", "%08x", 0xabc);
    // The # prefix for hex is left out when the value is 0, and octal 0 does not get a second
    // zero.
    ExpectBoth("0xff 0XFF 0 010 0", "%#x %#X %#x %#o %#o", 255, 255, 0, 8, 0);
    // The width includes the prefix: 0x plus six digits make the eight.
    ExpectBoth("0x0000ff", "%#08x", 255);
    // The minus flag beats the zero flag, so %-05d pads with spaces on the right.
    ExpectBoth("[42   ][   42][42   ]", "[%-5d][%5d][%-05d]", 42, 42, 42);
    ExpectBoth("-0042", "%05d", -42);
    // With both flags given, plus beats space: %+ 3d yields " +5".
    ExpectBoth("+5  5  +5", "%+d % d %+ 3d", 5, 5, 5);
    // A precision sets the least number of digits and turns the zero flag off, so %05.3d pads with
    // spaces. Precision 0 with value 0 prints nothing at all.
    ExpectBoth("007||  007|  007", "%.3d|%.0d|%5.3d|%05.3d", 7, 0, 7, 7);
    // A negative width from the argument list means left-aligned in its absolute value; a negative
    // precision counts as none given.
    ExpectBoth("   7|7   |7", "%*d|%*d|%.*d", 4, 7, -4, 7, -1, 7);
    // The h modifier keeps the low 16 bits: 65535 reads as -1 when signed, and 65541 - 65536
    // leaves 5.
    ExpectBoth("-1 5", "%hd %hu", 65535, 65541);
    // The l modifier is paired with 32-bit arguments here, whatever width the platform gives long.
    ExpectBoth("4000000000 ee6b2800", "%lu %lx", 4000000000u, 4000000000u);
    ExpectBoth("18446744073709551615", "%I64u", 18446744073709551615ull);
    ExpectBoth("-9223372036854775808 -1", "%I64d %lld", LLONG_MIN, -1LL);
    ExpectBoth("123456789abc", "%llx", 0x123456789abcull);
    // 12345678901 needs more than 32 bits, so a formatter that read z as 32 bits would print
    // another number.
    ExpectBoth("12345678901 -3", "%zu %zd", (size_t)12345678901ull, (ptrdiff_t)-3);
}

TEST(StrPrintf, PointersAndOddDirectives) {
    // Pointers print as sixteen upper-case digits without a prefix; null is no special case, and a
    // width of 20 adds four spaces.
    ExpectBoth("0000000000001234", "%p", (void*)0x1234);
    ExpectBoth("00007FFFDEADBEEF", "%p", (void*)0x7FFFDEADBEEFull);
    ExpectBoth("    0000000000000000", "%20p", (void*)nullptr);
    ExpectBoth("100% sure", "%d%% sure", 100);
    ExpectBoth("%n %y", "%n %y"); // unsupported directives are shown, not run
    ExpectBoth("trailing %", "trailing %");
    ExpectBoth("A|  B|C  ", "%c|%3c|%-3c", 'A', 'B', 'C');
}

TEST(StrPrintf, FloatsUseTheCLocale) {
    ExpectBoth("3.142 1.500000", "%.3f %f", 3.14159, 1.5);
    ExpectBoth("   -1.50|-1.50   |", "%8.2f|%-8.2f|", -1.5, -1.5);
    ExpectBoth("1.234568e+04 1.234568E+04", "%e %E", 12345.678, 12345.678);
    // %g stays in fixed notation down to exponent -4 and switches to the exponent form at -5, or
    // once the exponent reaches the precision, 6 by default.
    ExpectBoth("0.0001 1e-05 1E+20", "%g %g %G", 0.0001, 0.00001, 1e20);
    // Zero padding goes between sign and digits, # keeps the point even without decimals, and the
    // tie 2.5 rounds to the even 2.
    ExpectBoth("+2.0 -00003.500 3. 2", "%+.1f %010.3f %#.0f %.0f", 2.0, -3.5, 3.0, 2.5);
    ExpectBoth("0.25|0.250000", "%.*f|%0.6f", 2, 0.25, 0.25);
    ExpectBoth("inf -inf", "%f %f", HUGE_VAL, -HUGE_VAL);
    char digits[400];
    EXPECT_EQ(StrPrintfA(digits, sizeof digits, "%.1f", 1e300), 303u); // more digits than the first try holds
    EXPECT_EQ(digits[0], '1');
    // 1e300 has 301 digits before the point, so the fraction starts at index 301 and the whole
    // text is 303 long.
    EXPECT_STREQ(digits + 301, ".0");
}

TEST(StrPrintf, NarrowFormatStrings) {
    EXPECT_EQ(FormatA("[%s|%hs|%S|%ls]", "n", "h", u"w\u00e9", u"l"), "[n|h|w\xC3\xA9|l]");
    EXPECT_EQ(FormatA("%.*s|%.*S", 2, "abcdef", 3, u"abcdef"), "ab|abc");
    EXPECT_EQ(FormatA("%.*S", 2, u"ab\u00e9"), "ab");                          // the precision bounds what is read
    EXPECT_EQ(FormatA("[%5S][%-4s]", u"\u00e9", "ab"), "[   \xC3\xA9][ab  ]"); // the width counts bytes
    // A surrogate pair becomes one four-byte sequence, and a lone half becomes U+FFFD. StrToUtf8
    // differs: it encodes each half by itself.
    EXPECT_EQ(FormatA("%S|%S", u"\U0001F600", u"\xD800!"), "\xF0\x9F\x98\x80|\xEF\xBF\xBD!");
    EXPECT_EQ(FormatA("%c%C%hc%lc", 'a', u'\u00e9', 'q', u'\u20ac'), "a\xC3\xA9q\xE2\x82\xAC");
    EXPECT_EQ(FormatA("%s %S", (const char*)nullptr, (const char16_t*)nullptr), "(null) (null)");
}

TEST(StrPrintf, WideFormatStrings) {
    EXPECT_EQ(FormatW(u"[%s|%ls|%S|%hs]", u"w", u"l", "n\xC3\xA9", "h"), u"[w|l|n\u00e9|h]");
    EXPECT_EQ(FormatW(u"%.*s|%.*S", 2, u"abcdef", 3, "abcdef"), u"ab|abc");
    // The precision counts source bytes, not resulting units: two bytes give the single U+00E9 and
    // leave the z out.
    EXPECT_EQ(FormatW(u"%.*S", 2, "\xC3\xA9z"), u"\u00e9");
    EXPECT_EQ(FormatW(u"%S|%S", "\xF0\x9F\x98\x80", "\xFFz"), u"\U0001F600|\ufffdz");
    EXPECT_EQ(FormatW(u"%s", u"\xD800x"), u"\xD800x"); // same-width text is copied as it stands
    // One narrow char is decoded as a complete UTF-8 text, so 0xE9, a lead byte without
    // continuations, turns into U+FFFD.
    EXPECT_EQ(FormatW(u"%c%C%hc%lc%C", u'\u00e9', 'a', 'b', u'c', '\xE9'), u"\u00e9abc\ufffd");
    EXPECT_EQ(FormatW(u"[%4S][%-3ls]", "\xC3\xA9", u"x"), u"[   \u00e9][x  ]");
    EXPECT_EQ(FormatW(u"%s %S", (const char16_t*)nullptr, (const char*)nullptr), u"(null) (null)");
    EXPECT_EQ(FormatW(u"\u00e9%d\u20ac", 1), u"\u00e91\u20ac");
}

TEST(StrPrintf, CutsToTheBuffer) {
    // A ten-character text into sizes 0, 1, 8, one short, exact and spare.
    struct Case {
        unsigned chars;
        unsigned result;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {8, 7}, {10, 9}, {11, 10}, {16, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chars);
        char narrow[16];
        std::fill(std::begin(narrow), std::end(narrow), '#');
        // The result is the number of characters stored, unlike C's snprintf, which reports the
        // full length: size 8 returns 7, not 10.
        EXPECT_EQ(StrPrintfA(narrow, c.chars, "%s%d", "abcdefghi", 9), c.result);
        // With size 0 nothing is written, not even a terminator, so the buffer can't be read as a
        // string.
        if (c.chars) {
            EXPECT_EQ(std::string(narrow), std::string("abcdefghi9").substr(0, c.result));
        }
        for (unsigned i = c.chars; i < sizeof narrow; ++i)
            EXPECT_EQ(narrow[i], '#') << i;

        char16_t wide[16];
        std::fill(std::begin(wide), std::end(wide), u'#');
        EXPECT_EQ(StrPrintf(wide, c.chars, u"%s%d", u"abcdefghi", 9), c.result);
        if (c.chars) {
            EXPECT_EQ(std::u16string(wide), std::u16string(u"abcdefghi9").substr(0, c.result));
        }
        for (unsigned i = c.chars; i < arrsize(wide); ++i)
            EXPECT_EQ(wide[i], u'#') << i;
    }
}

TEST(StrPrintf, ArgumentListForms) {
    // Variadic lambdas are the way to obtain a real va_list for the V forms.
    auto narrow = [](char* out, unsigned chars, const char* format, ...) {
        va_list args;
        va_start(args, format);
        unsigned length = StrPrintfVA(out, chars, format, args);
        va_end(args);
        return length;
    };
    auto wide = [](char16_t* out, unsigned chars, const char16_t* format, ...) {
        va_list args;
        va_start(args, format);
        unsigned length = StrPrintfV(out, chars, format, args);
        va_end(args);
        return length;
    };
    char a[8];
    EXPECT_EQ(narrow(a, sizeof a, "%s=%u", "id", 12345678u), 7u);
    // The cut may fall inside a number: seven characters of "id=12345678" fit beside the
    // terminator.
    EXPECT_STREQ(a, "id=1234");
    char16_t w[16];
    EXPECT_EQ(wide(w, arrsize(w), u"%s=%u", u"id", 12u), 5u);
    EXPECT_EQ(std::u16string(w), u"id=12");
}

TEST(StrPrintf, ArrayKeepsOneTerminator) {
    TArray<char16_t> wide;
    StrArrayPrintf(&wide, u"%s=%d", u"a", 1);
    EXPECT_EQ(wide.Count(), 4u);
    StrArrayPrintf(&wide, u";%S", "b\xC3\xA9");
    EXPECT_EQ(wide.Count(), 7u);
    EXPECT_EQ(std::u16string(wide.Ptr(), wide.Count()), std::u16string(u"a=1;b\u00e9", 7));
    StrArrayPrintf(&wide, u"");
    EXPECT_EQ(wide.Count(), 7u);

    // Text already in the array without a terminator stays in front.
    TArray<char> narrow;
    narrow.AddBytes("xy", 2);
    StrArrayPrintfA(&narrow, "%c", 'z');
    EXPECT_EQ(narrow.Count(), 4u);
    EXPECT_STREQ(narrow.Ptr(), "xyz");
}

TEST(StrPrintf, ArrayGrowsPastTheFirstWindows) {
    std::string longText(1000, 'q');
    // The two brackets and the terminator come on top, so these lengths put the total just around
    // 128 and 256, and far beyond both.
    for (unsigned length : {126u, 127u, 128u, 255u, 256u, 1000u}) {
        SCOPED_TRACE(length);
        TArray<char> narrow;
        StrArrayPrintfA(&narrow, "<%.*s>", (int)length, longText.c_str());
        EXPECT_EQ(narrow.Count(), length + 3);
        EXPECT_EQ(std::string(narrow.Ptr()), "<" + longText.substr(0, length) + ">");

        auto appendV = [](TArray<char>* dest, const char* format, ...) {
            va_list args;
            va_start(args, format);
            StrArrayPrintfVA(dest, format, args);
            va_end(args);
        };
        appendV(&narrow, "%s|%d", longText.c_str(), 7);
        // For length 126 this is 128 for the bracketed text, 1000 letters, 2 for "|7" and 1
        // terminator: 1131.
        EXPECT_EQ(narrow.Count(), length + 2 + 1000 + 2 + 1);
        EXPECT_EQ(narrow.Top(), 0);
        EXPECT_STREQ(narrow.Ptr() + length + 2 + 1000, "|7");
    }
}
