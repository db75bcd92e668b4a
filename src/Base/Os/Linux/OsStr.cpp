#include "Base/Os/OsStr.h"

#include <cstddef>
#include <cstdint>

#include "Base/Rtl/Error.h"

namespace {

constexpr char32_t REPLACEMENT_CHAR = 0xFFFD;

// Units of a NUL-terminated text before the terminator, looking no further than max.
template <typename C> unsigned Available(const C* source, unsigned max) {
    unsigned n = 0;
    while (n < max && source[n])
        ++n;
    return n;
}

// Text from one encoding to the other, decoding at most SOURCE_UNITS units per character. A character that does
// not fit in full ends the text, so a cut key or name stays well-formed.
template <unsigned SOURCE_UNITS, typename D, typename S>
unsigned Transcode(D* dest, const S* source, unsigned destChars, unsigned (*decode)(const S*, unsigned, char32_t*),
                   unsigned (*encode)(char32_t, D*)) {
    ASSERT(destChars != (unsigned)-1);
    ASSERT(dest != NULL);
    if (!destChars) return 0;
    unsigned written = 0;
    while (*source) {
        char32_t ch;
        source += decode(source, Available(source, SOURCE_UNITS), &ch);
        D units[4]; // the longest encoding: four UTF-8 bytes
        unsigned size = encode(ch, units);
        if (written + size >= destChars) break;
        for (unsigned i = 0; i < size; ++i)
            dest[written++] = units[i];
    }
    dest[written] = 0;
    return written;
}

} // namespace

unsigned StrAnsiCharDecode(const char* source, unsigned units, char32_t* ch) {
    const uint8_t* s = (const uint8_t*)source;
    uint8_t lead = s[0];
    if (lead < 0x80) {
        *ch = lead;
        return 1;
    }
    // Well-formed sequences only: no overlong forms, no encoded surrogates, nothing above U+10FFFF. The
    // second byte's range depends on the lead; a bad sequence yields one U+FFFD for its longest valid prefix.
    unsigned follow;
    char32_t value;
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        follow = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        follow = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        follow = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        *ch = REPLACEMENT_CHAR;
        return 1;
    }
    unsigned used = 1;
    for (unsigned i = 0; i < follow; ++i) {
        if (used >= units || s[used] < low || s[used] > high) {
            *ch = REPLACEMENT_CHAR;
            return used;
        }
        value = (value << 6) | (s[used++] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    *ch = value;
    return used;
}

unsigned StrUnicodeCharDecode(const char16_t* source, unsigned units, char32_t* ch) {
    char16_t first = source[0];
    if (first < 0xD800 || first > 0xDFFF) {
        *ch = first;
        return 1;
    }
    if (first <= 0xDBFF && units >= 2 && source[1] >= 0xDC00 && source[1] <= 0xDFFF) {
        *ch = 0x10000 + (((char32_t)first - 0xD800) << 10) + ((char32_t)source[1] - 0xDC00);
        return 2;
    }
    *ch = REPLACEMENT_CHAR;
    return 1;
}

unsigned StrAnsiCharEncode(char32_t ch, char* dest) {
    if (ch < 0x80) {
        dest[0] = (char)ch;
        return 1;
    }
    if (ch < 0x800) {
        dest[0] = (char)(0xC0 | (ch >> 6));
        dest[1] = (char)(0x80 | (ch & 0x3F));
        return 2;
    }
    if (ch < 0x10000) {
        dest[0] = (char)(0xE0 | (ch >> 12));
        dest[1] = (char)(0x80 | ((ch >> 6) & 0x3F));
        dest[2] = (char)(0x80 | (ch & 0x3F));
        return 3;
    }
    dest[0] = (char)(0xF0 | (ch >> 18));
    dest[1] = (char)(0x80 | ((ch >> 12) & 0x3F));
    dest[2] = (char)(0x80 | ((ch >> 6) & 0x3F));
    dest[3] = (char)(0x80 | (ch & 0x3F));
    return 4;
}

unsigned StrUnicodeCharEncode(char32_t ch, char16_t* dest) {
    if (ch < 0x10000) {
        dest[0] = (char16_t)ch;
        return 1;
    }
    dest[0] = (char16_t)(0xD800 + ((ch - 0x10000) >> 10));
    dest[1] = (char16_t)(0xDC00 + ((ch - 0x10000) & 0x3FF));
    return 2;
}

unsigned StrUnicodeToAnsi(char* dest, const char16_t* source, unsigned destChars) {
    return Transcode<2>(dest, source, destChars, StrUnicodeCharDecode, StrAnsiCharEncode);
}

unsigned StrAnsiToUnicode(char16_t* dest, const char* source, unsigned destChars) {
    return Transcode<4>(dest, source, destChars, StrAnsiCharDecode, StrUnicodeCharEncode);
}
