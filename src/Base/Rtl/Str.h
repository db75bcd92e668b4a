// Strings: UTF-16 (char16_t) is the program's text; every function with an A suffix is the same on bytes.
// Writers take the buffer size in characters including the terminator, never write past it, terminate
// whenever the size is not 0 and cut silently. Counts of readers are upper bounds; (unsigned)-1 reads to
// the terminator.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "Base/Os/OsStr.h"

template <typename T> class TArray;

unsigned StrLen(const char16_t* str);
unsigned StrLenA(const char* str);
unsigned StrBytes(const char16_t* str); // (length + 1) * 2
unsigned StrBytesA(const char* str);

void StrCopy(char16_t* dest, const char16_t* source, unsigned chars);
void StrCopyA(char* dest, const char* source, unsigned chars);
unsigned StrCopyCount(char16_t* dest, const char16_t* source, unsigned chars); // characters copied
void StrCat(char16_t* dest, const char16_t* source, unsigned chars);
void StrCatA(char* dest, const char* source, unsigned chars);
char16_t* StrDup(const char16_t* str); // freed with MemFree
char* StrDupA(const char* str);

// The terminator itself is never found.
const char16_t* StrChr(const char16_t* str, char16_t ch, unsigned chars = (unsigned)-1);
const char* StrChrA(const char* str, char ch, unsigned chars = (unsigned)-1);
const char16_t* StrChrR(const char16_t* str, char16_t ch);
const char* StrChrRA(const char* str, char ch);
inline char16_t* StrChr(char16_t* str, char16_t ch, unsigned chars = (unsigned)-1) {
    return const_cast<char16_t*>(StrChr((const char16_t*)str, ch, chars));
}
inline char* StrChrA(char* str, char ch, unsigned chars = (unsigned)-1) {
    return const_cast<char*>(StrChrA((const char*)str, ch, chars));
}
inline char16_t* StrChrR(char16_t* str, char16_t ch) {
    return const_cast<char16_t*>(StrChrR((const char16_t*)str, ch));
}
inline char* StrChrRA(char* str, char ch) {
    return const_cast<char*>(StrChrRA((const char*)str, ch));
}

// -1, 0 or 1. Wide units compare unsigned, narrow bytes signed; the I forms fold only A-Z.
int StrCmp(const char16_t* a, const char16_t* b, unsigned chars = (unsigned)-1);
int StrCmpA(const char* a, const char* b, unsigned chars = (unsigned)-1);
int StrCmpI(const char16_t* a, const char16_t* b, unsigned chars = (unsigned)-1);
int StrCmpIA(const char* a, const char* b, unsigned chars = (unsigned)-1);

// An empty needle matches at the start.
const char16_t* StrStr(const char16_t* haystack, const char16_t* needle);
const char* StrStrA(const char* haystack, const char* needle);
const char16_t* StrStrI(const char16_t* haystack, const char16_t* needle);
const char* StrStrIA(const char* haystack, const char* needle);

void StrLower(char16_t* str, unsigned chars); // A-Z only, in place
void StrLowerCopy(char16_t* dest, const char16_t* source, unsigned chars);
char16_t StrCharLower(char16_t ch);   // also the Latin-1 capitals 0xC0-0xD6 and 0xD9-0xDD
char16_t StrHexDigit(unsigned value); // upper case, of the low 4 bits

unsigned StrHash(const char16_t* str, unsigned chars = (unsigned)-1);
unsigned StrHashA(const char* str, unsigned chars = (unsigned)-1);
unsigned StrHashI(const char16_t* str, unsigned chars = (unsigned)-1); // a-z hash as A-Z

// printf with the Windows conventions: %s and %c take the format's own width, %S and %C the other one,
// %hs/%hc narrow and %ls/%lc wide whatever the format; l is 32-bit, I64 and ll are 64-bit, z is size_t;
// %p prints 16 upper-case hex digits. Crossing widths converts through the eight-bit code page; a string's
// precision bounds the units read from it, its width counts the units written. Numbers use the C locale.
// Returns the characters written; a cut text fills the buffer and returns chars - 1.
unsigned StrPrintf(char16_t* buffer, unsigned chars, const char16_t* format, ...);
unsigned StrPrintfA(char* buffer, unsigned chars, const char* format, ...);
unsigned StrPrintfV(char16_t* buffer, unsigned chars, const char16_t* format, va_list args);
unsigned StrPrintfVA(char* buffer, unsigned chars, const char* format, va_list args);
// Appends to the text in the array; afterwards the array's count includes exactly one terminator.
void StrArrayPrintf(TArray<char16_t>* dest, const char16_t* format, ...);
void StrArrayPrintfA(TArray<char>* dest, const char* format, ...);
void StrArrayPrintfVA(TArray<char>* dest, const char* format, va_list args);

// Runtime-library conversions with a 32-bit long: leading blanks, a sign, base 0 reads the 0x / 0 prefix;
// out of range clamps. end (may be null) receives the first character not used.
int StrToInt(const char16_t* text, const char16_t** end, unsigned base);
int StrToIntA(const char* text, const char** end, unsigned base);
unsigned StrToUnsigned(const char16_t* text, const char16_t** end, unsigned base);
unsigned StrToUnsignedA(const char* text, const char** end, unsigned base);
int64_t StrToInt64A(const char* text, const char** end, unsigned base);
float StrToFloatA(const char* text, const char** end);
unsigned StrUnsignedToDecA(char* buffer, unsigned chars, uint64_t value); // digits written

// Skips separators, then copies one token (cut to chars - 1, the rest consumed) and leaves the cursor on
// the character that ended it. When '"' is a separator, a token opening with it runs to the next '"',
// which is consumed. False when the token is empty and was not quoted.
bool StrTokenize(const char16_t** cursor, const char16_t* separators, char16_t* buffer, unsigned chars);
// The same without a length limit into an empty array, which then holds the token and its terminator.
// Also called StrTokenizeArrayEx.
bool StrTokenizeArray(const char16_t** cursor, const char16_t* separators, TArray<char16_t>* destArray);

// Reads 2 * bytes hex digits (optional 0x prefix, characters in skip ignored) high nibble first; on
// success advances the cursor.
bool StrHexToBytes(const char** cursor, unsigned bytes, uint8_t* dest, const char* skip);

// UTF-8 of each UTF-16 unit on its own (surrogates are not paired); a character that does not fit ends
// the text. StrToUtf8 returns the bytes written without the terminator.
unsigned StrToUtf8(char* dest, unsigned chars, const char16_t* source);
unsigned StrUtf8Bytes(const char16_t* source, unsigned chars = (unsigned)-1); // terminator included
// One, two and three byte sequences only; other bytes of 0x80 and above are skipped. Returns the
// characters written.
unsigned StrFromUtf8(char16_t* dest, unsigned chars, const char* source);
unsigned StrFromUtf8Count(char16_t* dest, unsigned chars, const char* source, unsigned sourceBytes);
