// Conversions between UTF-16 and the eight-bit code page, which is UTF-8 on this platform.
#pragma once

// Both write at most destChars - 1 units and a terminator, stop short at a character boundary (never
// inside a UTF-8 sequence or a surrogate pair) and return the units written. Invalid input becomes U+FFFD.
unsigned StrUnicodeToAnsi(char* dest, const char16_t* source, unsigned destBytes);
unsigned StrAnsiToUnicode(char16_t* dest, const char* source, unsigned destChars);

// One character for the formatter's width conversions; each reads at least one unit and at most units.
// Returns the units read; ch receives the code point, U+FFFD for an invalid or cut-off sequence.
unsigned StrAnsiCharDecode(const char* source, unsigned units, char32_t* ch);
unsigned StrUnicodeCharDecode(const char16_t* source, unsigned units, char32_t* ch);
// Writes a code point (not a surrogate) as 1 to 4 bytes or 1 to 2 UTF-16 units; returns the units.
unsigned StrAnsiCharEncode(char32_t ch, char* dest);
unsigned StrUnicodeCharEncode(char32_t ch, char16_t* dest);
