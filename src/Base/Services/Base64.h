// Standard Base64 (A-Z, a-z, 0-9, '+', '/', '=' padding, no line breaks) of byte strings.
#pragma once

// Room that always suffices, terminator included.
inline unsigned Base64EncodeSize(unsigned bytes) {
    return bytes * 4 / 3 + 4;
}
inline unsigned Base64DecodeSize(unsigned chars) {
    return chars * 3 / 4 + 3;
}

// Returns the characters written including the terminating zero.
unsigned Base64Encode(const void* srcData, unsigned srcChars, char* dstData, unsigned dstChars);
// Returns the bytes written. Decoding is lenient: a trailing partial group is ignored, '-' reads as '/',
// and a character outside the alphabet in the third or fourth place of a group ends the data like '='.
unsigned Base64Decode(const char* srcData, unsigned srcChars, void* dstData, unsigned dstChars);
