/*
 * Encodes bytes as Base64 text and decodes such text, taking three bytes to four characters
 * through a 24-bit group. Both directions rest on one alphabet, from which the decode table is
 * built by inversion. The caller provides the output buffer, sized with the helpers in the header,
 * and gets back the count written.
 */
#include "Base/Services/Base64.h"

#include <cstdint>

#include "Base/Rtl/Error.h"

static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet read as 127, which no group accepts in its last two places.
static const struct DecodeTable {
    uint8_t value[256];
    constexpr DecodeTable() : value() {
        for (unsigned i = 0; i < 256; ++i)
            value[i] = 127;
        for (unsigned i = 0; i < 64; ++i)
            value[(uint8_t)kAlphabet[i]] = (uint8_t)i;
        // Shares 63 with '/', so both decode alike while the encoder writes only '/'.
        value[(uint8_t)'-'] = 63;
    }
} kDecode;

unsigned Base64Encode(const void* srcData, unsigned srcChars, char* dstData, unsigned dstChars) {
    ASSERT(srcData);
    ASSERT(dstData);
    ASSERT(dstChars >= Base64EncodeSize(srcChars));
    const uint8_t* source = (const uint8_t*)srcData;
    char* dest = dstData;
    for (; srcChars >= 3; source += 3, srcChars -= 3) {
        uint32_t group = ((uint32_t)source[0] << 16) | ((uint32_t)source[1] << 8) | source[2];
        *dest++ = kAlphabet[group >> 18];
        *dest++ = kAlphabet[(group >> 12) & 63];
        *dest++ = kAlphabet[(group >> 6) & 63];
        *dest++ = kAlphabet[group & 63];
    }
    // One or two bytes are left over, and the unused low bits stay zero: the single byte "M"
    // (0x4D) gives 19 and 16, so "TQ==".
    if (srcChars) {
        uint32_t group = (uint32_t)source[0] << 16;
        if (srcChars == 2) group |= (uint32_t)source[1] << 8;
        *dest++ = kAlphabet[group >> 18];
        *dest++ = kAlphabet[(group >> 12) & 63];
        *dest++ = srcChars == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        *dest++ = '=';
    }
    *dest++ = 0;
    return (unsigned)(dest - dstData);
}

unsigned Base64Decode(const char* srcData, unsigned srcChars, void* dstData, unsigned dstChars) {
    ASSERT(srcData);
    ASSERT(dstData);
    ASSERT(dstChars >= Base64DecodeSize(srcChars));
    uint8_t* dest = (uint8_t*)dstData;
    for (; srcChars >= 4; srcData += 4, srcChars -= 4) {
        unsigned v0 = kDecode.value[(uint8_t)srcData[0]];
        unsigned v1 = kDecode.value[(uint8_t)srcData[1]];
        unsigned v2 = kDecode.value[(uint8_t)srcData[2]];
        unsigned v3 = kDecode.value[(uint8_t)srcData[3]];
        *dest++ = (uint8_t)((v0 << 2) | (v1 >> 4));
        // '=' reads as 127 and ends the data here, after one byte of the group.
        if (v2 >= 64) break;
        *dest++ = (uint8_t)((v1 << 4) | (v2 >> 2));
        // Two bytes of the group are kept: "TWE=" decodes to "Ma".
        if (v3 >= 64) break;
        *dest++ = (uint8_t)((v2 << 6) | v3);
    }
    return (unsigned)(dest - (uint8_t*)dstData);
}
