/*
 * Converts text to numbers and unsigned numbers to decimal text. The integer functions go through
 * ParseInteger, which returns magnitude, sign and overflow separately; ToInt, ToUnsigned and
 * StrToInt64A supply the limits and then clamp or negate. Floats are left to the C library under a
 * fixed locale, and StrUnsignedToDecA works alone.
 */
#include <clocale>
#include <cstdlib>

#include "Base/Rtl/Str.h"

namespace {

struct Parsed {
    uint64_t magnitude;
    bool negative;
    bool overflow;
};

template <typename C> unsigned DigitValue(C ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 10;
    // No base exceeds 36, so this value ends the digit loop for any other character.
    return 36;
}

// The runtime library's rules: blanks, a sign, a base prefix, then digits; the magnitude saturates at the
// limit for its sign. With no digits the end is the text itself.
template <typename C>
Parsed ParseInteger(const C* text, const C** end, unsigned base, uint64_t maxPositive, uint64_t maxNegative) {
    Parsed result = {0, false, false};
    const C* p = text;
    if (base == 1 || base > 36) {
        if (end) *end = text;
        return result;
    }
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    if (*p == '-' || *p == '+') result.negative = *p++ == '-';
    // The prefix counts only with a hex digit behind it: "0xg" reads as 0 and the end stays on the
    // x.
    bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16;
    if ((base == 0 || base == 16) && hexPrefix) {
        base = 16;
        p += 2;
    } else if (base == 0) {
        base = *p == '0' ? 8 : 10;
    }
    uint64_t limit = result.negative ? maxNegative : maxPositive;
    const C* digits = p;
    for (unsigned digit; (digit = DigitValue(*p)) < base; ++p) {
        // Tests before multiplying, so nothing wraps. With limit 2147483647 and magnitude
        // 214748364, digit 7 passes (2147483640 / 10) but digit 8 does not. The loop runs on after
        // an overflow, so the end still lands behind the last digit.
        if (result.magnitude > (limit - digit) / base)
            result.overflow = true;
        else
            result.magnitude = result.magnitude * base + digit;
    }
    if (end) *end = p == digits ? text : p;
    if (p == digits) result.negative = false;
    return result;
}

template <typename C> int ToInt(const C* text, const C** end, unsigned base) {
    // The negative limit is one larger, so "-2147483648" converts without counting as overflow.
    Parsed parsed = ParseInteger(text, end, base, INT32_MAX, (uint64_t)INT32_MAX + 1);
    if (parsed.overflow) return parsed.negative ? INT32_MIN : INT32_MAX;
    return (int)(parsed.negative ? -(int64_t)parsed.magnitude : (int64_t)parsed.magnitude);
}

// A minus sign negates in unsigned arithmetic, as the runtime library does ("-1" is 0xFFFFFFFF).
template <typename C> unsigned ToUnsigned(const C* text, const C** end, unsigned base) {
    Parsed parsed = ParseInteger(text, end, base, UINT32_MAX, UINT32_MAX);
    if (parsed.overflow) return UINT32_MAX;
    unsigned value = (unsigned)parsed.magnitude;
    return parsed.negative ? 0u - value : value;
}

} // namespace

int StrToInt(const char16_t* text, const char16_t** end, unsigned base) {
    return ToInt(text, end, base);
}

int StrToIntA(const char* text, const char** end, unsigned base) {
    return ToInt(text, end, base);
}

unsigned StrToUnsigned(const char16_t* text, const char16_t** end, unsigned base) {
    return ToUnsigned(text, end, base);
}

unsigned StrToUnsignedA(const char* text, const char** end, unsigned base) {
    return ToUnsigned(text, end, base);
}

int64_t StrToInt64A(const char* text, const char** end, unsigned base) {
    Parsed parsed = ParseInteger(text, end, base, INT64_MAX, (uint64_t)INT64_MAX + 1);
    if (parsed.overflow) return parsed.negative ? INT64_MIN : INT64_MAX;
    // Negating as unsigned also handles magnitude 2^63, which int64_t cannot hold as a positive
    // value.
    return parsed.negative ? (int64_t)(0 - parsed.magnitude) : (int64_t)parsed.magnitude;
}

// Texts and settings write numbers with a '.', whatever the user's locale says.
float StrToFloatA(const char* text, const char** end) {
    static const locale_t s_cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    char* stop;
    double value = strtod_l(text, &stop, s_cLocale);
    if (end) *end = stop;
    return (float)value;
}

unsigned StrUnsignedToDecA(char* buffer, unsigned chars, uint64_t value) {
    if (!chars) return 0;
    // The largest 64-bit value, 18446744073709551615, has 20 digits. They are produced last digit
    // first.
    char digits[20];
    unsigned count = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    unsigned written = 0;
    // A short buffer keeps the leading digits: 1234 into 3 characters gives "12" and returns 2.
    for (; written + 1 < chars && written < count; ++written)
        buffer[written] = digits[count - 1 - written];
    buffer[written] = 0;
    return written;
}
