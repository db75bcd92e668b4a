/*
 * Converts between UTF-16 and UTF-8 in buffers of a given size, one 16-bit unit at a time. Units
 * are not paired, so a surrogate is encoded alone as three bytes and decoded back the same way.
 * The converters end dest with a zero and return the length without it, but write nothing when
 * chars is 0. StrUtf8Bytes gives the room StrToUtf8 needs.
 */
#include "Base/Rtl/Str.h"

namespace {

unsigned Utf8Size(char16_t ch) {
    return ch < 0x80 ? 1 : ch < 0x800 ? 2 : 3;
}

// end is null when only the terminator ends the text.
unsigned FromUtf8(char16_t* dest, unsigned chars, const uint8_t* source, const uint8_t* end) {
    if (!chars) return 0;
    unsigned written = 0;
    // The end is tested before the byte is read, so a counted source needs no terminator.
    auto more = [&] { return source != end && *source; };
    while (written + 1 < chars && more()) {
        uint8_t lead = *source++;
        unsigned follow;
        char16_t ch;
        if (lead < 0x80) {
            follow = 0;
            ch = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            follow = 1;
            ch = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            follow = 2;
            ch = lead & 0x0F;
        } else {
            continue; // a stray continuation byte or a longer lead
        }
        bool cut = false;
        for (unsigned i = 0; i < follow; ++i) {
            if (!more()) {
                cut = true;
                break;
            }
            // Each continuation byte appends six bits: C3 A9 starts as 3 and becomes 3 << 6 | 0x29
            // = 0xE9.
            uint8_t next = *source++;
            // Only continuation bytes contribute; any other byte in the slot is swallowed.
            if ((next & 0xC0) == 0x80) ch = (char16_t)((ch << 6) | (next & 0x3F));
        }
        // A sequence cut off by the end of the text is dropped whole.
        if (cut) break;
        dest[written++] = ch;
    }
    dest[written] = 0;
    return written;
}

} // namespace

unsigned StrToUtf8(char* dest, unsigned chars, const char16_t* source) {
    if (!chars) return 0;
    unsigned written = 0;
    for (; *source; ++source) {
        char16_t ch = *source;
        unsigned size = Utf8Size(ch);
        // Stops before a character that does not fit whole beside the terminator, so the output
        // never ends in a partial sequence.
        if (written + size >= chars) break;
        switch (size) {
        case 1: dest[written] = (char)ch; break;
        case 2:
            dest[written] = (char)(0xC0 | (ch >> 6));
            dest[written + 1] = (char)(0x80 | (ch & 0x3F));
            break;
        default:
            dest[written] = (char)(0xE0 | (ch >> 12));
            dest[written + 1] = (char)(0x80 | ((ch >> 6) & 0x3F));
            dest[written + 2] = (char)(0x80 | (ch & 0x3F));
            break;
        }
        written += size;
    }
    dest[written] = 0;
    return written;
}

unsigned StrUtf8Bytes(const char16_t* source, unsigned chars) {
    // Starts at 1 for the terminator.
    unsigned bytes = 1;
    for (; chars && *source; --chars, ++source)
        bytes += Utf8Size(*source);
    return bytes;
}

unsigned StrFromUtf8(char16_t* dest, unsigned chars, const char* source) {
    return FromUtf8(dest, chars, (const uint8_t*)source, nullptr);
}

unsigned StrFromUtf8Count(char16_t* dest, unsigned chars, const char* source, unsigned sourceBytes) {
    return FromUtf8(dest, chars, (const uint8_t*)source, (const uint8_t*)source + sourceBytes);
}
