// The engine's own 8-bit string routines, used in place of the C library's: no locale, ASCII case only.
#pragma once
#include <cstddef>

size_t SmeStrLen(const char* s);
char* SmeStrCopy(char* dst, const char* src);
// At most n characters, stopping after a copied NUL; no padding and no NUL when n is reached first.
char* SmeStrCopyN(char* dst, const char* src, size_t n);
char* SmeStrCat(char* dst, const char* src);
// At most n characters and then a NUL; n = 0 does nothing.
char* SmeStrCatN(char* dst, const char* src, size_t n);
char SmeCharLower(char c);
// Byte difference (signed characters) at the first mismatch, 0 when equal.
int SmeStrCompare(const char* a, const char* b);
int SmeStrCompareN(const char* a, const char* b, size_t n);
int SmeStrCompareNoCase(const char* a, const char* b);
int SmeStrCompareNoCaseN(const char* a, const char* b, size_t n);
// An empty needle finds the haystack itself; null when absent.
const char* SmeStrFind(const char* haystack, const char* needle);
int SmeMemCompareN(const void* a, const void* b, size_t n);
void* SmeMemMove(void* dst, const void* src, size_t n);
// A copy on the engine heap; null when memory is exhausted.
char* SmeStrDup(const char* s);
// Skips tab, line feed and space; a carriage return stops it.
const char* SmeStrSkipSpace(const char* s);
