/*
 * Cuts UTF-16 text into tokens and reads hex digits into bytes, each through a cursor that the
 * caller keeps between calls. Both tokenizers share one scan and differ only in the sink that
 * stores the characters: a fixed buffer or a growing array. The hex reader moves its cursor only
 * on success.
 */
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"

namespace {

// Quoting applies only when '"' is among the separators; then "" is a token of its own. sink takes each
// character of the token.
template <typename Sink> bool Tokenize(const char16_t** cursor, const char16_t* separators, Sink sink) {
    const char16_t* p = *cursor;
    // Stops at a quote even when it is a separator; otherwise the opening quote would be skipped
    // and quoting never noticed.
    while (*p && *p != u'"' && StrChr(separators, *p))
        ++p;
    bool quoted = *p == u'"' && StrChr(separators, u'"');
    if (quoted) ++p;
    const char16_t* start = p;
    for (; *p; ++p) {
        if (quoted ? *p == u'"' : StrChr(separators, *p) != nullptr) break;
        sink(*p);
    }
    bool found = p != start || quoted;
    // Steps over the closing quote, which the next call would otherwise take for an opening one.
    if (quoted && *p == u'"') ++p;
    *cursor = p;
    return found;
}

} // namespace

bool StrTokenize(const char16_t** cursor, const char16_t* separators, char16_t* buffer, unsigned chars) {
    unsigned offset = 0;
    bool result = Tokenize(cursor, separators, [&](char16_t ch) {
        if (offset + 1 < chars) buffer[offset++] = ch; // the rest of a long token is consumed, not stored
    });
    // Fails for chars of 0, which leaves no room for the terminator.
    ASSERT(offset < chars);
    buffer[offset] = 0;
    return result;
}

bool StrTokenizeArray(const char16_t** cursor, const char16_t* separators, TArray<char16_t>* destArray) {
    ASSERT(!destArray->Count());
    bool result = Tokenize(cursor, separators, [&](char16_t ch) { destArray->Add(ch); });
    // Added even when no token was found, so the array then holds an empty string.
    destArray->Add(0);
    return result;
}

bool StrHexToBytes(const char** cursor, unsigned bytes, uint8_t* dest, const char* skip) {
    const char* p = *cursor;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    for (unsigned nibble = 0; nibble < bytes * 2; ++nibble) {
        while (skip && *p && StrChrA(skip, *p))
            ++p;
        unsigned value;
        if (*p >= '0' && *p <= '9')
            value = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            value = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            value = *p - 'A' + 10;
        else
            return false;
        ++p;
        // The high nibble assigns, clearing the old byte, and the low one is merged in: "1F" gives
        // 0x10, then 0x1F.
        if (nibble & 1)
            dest[nibble / 2] = (uint8_t)(dest[nibble / 2] | value);
        else
            dest[nibble / 2] = (uint8_t)(value << 4);
    }
    *cursor = p;
    return true;
}
