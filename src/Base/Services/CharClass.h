// Character tests behind the name and chat-text rules; each works on one UTF-16 unit (no surrogate pairs).
#pragma once
#include <cstdint>

// Index of the script range (0 to 16) holding the unit, -1 when none does.
int UnicodeRangeIndex(char16_t ch);
// 1 for the letters a character name may use (Latin, Greek, Cyrillic, kana, Bopomofo, Hangul, ideographs).
unsigned CharIsNameLetter(char16_t ch);
char16_t CharToLowerAscii(char16_t ch);
char16_t CharToUpperAscii(char16_t ch);
// Class byte of a CJK unified ideograph U+4E00..U+9FA5 (0 for anything else): 0x40 simplified Chinese,
// else 0x80; 0x10 traditional Chinese; 0x04 and 0x08 Japanese levels 1 and 2; 0x01 Korean.
uint8_t CjkCharClass(char16_t ch);
