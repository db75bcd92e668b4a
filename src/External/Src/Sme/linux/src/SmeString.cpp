/*
 * Handles NUL-terminated bytes and raw memory with plain loops. Callers must pass valid pointers
 * and enough room in the destination. The string comparisons share one template, and SmeStrDup
 * fills its new block through SmeMemMove.
 */
#include "SmeString.h"
#include "SmeMemory.h"

size_t SmeStrLen(const char* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

char* SmeStrCopy(char* dst, const char* src) {
    char* d = dst;
    while ((*d++ = *src++))
        ;
    return dst;
}

char* SmeStrCopyN(char* dst, const char* src, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[i] = src[i];
        if (!src[i]) break;
    }
    return dst;
}

char* SmeStrCat(char* dst, const char* src) {
    SmeStrCopy(dst + SmeStrLen(dst), src);
    return dst;
}

char* SmeStrCatN(char* dst, const char* src, size_t n) {
    // Returns before measuring dst, which therefore isn't read when n is 0.
    if (n == 0) return dst;
    char* d = dst + SmeStrLen(dst);
    size_t i = 0;
    for (; i < n && src[i]; ++i)
        d[i] = src[i];
    d[i] = 0;
    return dst;
}

char SmeCharLower(char c) {
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

namespace {

template <bool NoCase> int Compare(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Signed bytes put characters from 0x80 up before ASCII: 0xE9 counts as -23 and sorts
        // below 'a'.
        signed char x = (signed char)(NoCase ? SmeCharLower(a[i]) : a[i]);
        signed char y = (signed char)(NoCase ? SmeCharLower(b[i]) : b[i]);
        if (x != y) return x - y;
        // Both strings end here, which is also what stops the calls that pass SIZE_MAX as the
        // limit.
        if (!x) break;
    }
    return 0;
}

} // namespace

int SmeStrCompare(const char* a, const char* b) {
    return Compare<false>(a, b, SIZE_MAX);
}

int SmeStrCompareN(const char* a, const char* b, size_t n) {
    return Compare<false>(a, b, n);
}

int SmeStrCompareNoCase(const char* a, const char* b) {
    return Compare<true>(a, b, SIZE_MAX);
}

int SmeStrCompareNoCaseN(const char* a, const char* b, size_t n) {
    return Compare<true>(a, b, n);
}

const char* SmeStrFind(const char* haystack, const char* needle) {
    if (!*needle) return haystack;
    for (; *haystack; ++haystack) {
        size_t i = 0;
        // A haystack that ends early mismatches at its NUL, so the scan never reads beyond it.
        while (needle[i] && haystack[i] == needle[i])
            ++i;
        if (!needle[i]) return haystack;
    }
    return nullptr;
}

// Unlike the string comparisons, bytes are unsigned here and a zero byte doesn't end the run.
int SmeMemCompareN(const void* a, const void* b, size_t n) {
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] - y[i];
    return 0;
}

void* SmeMemMove(void* dst, const void* src, size_t n) {
    char* d = (char*)dst;
    const char* s = (const char*)src;
    // With dst above src, copying starts at the end so that overlapping source bytes are read
    // before they are overwritten. Going forwards, "abc" moved up by one would become "aaa".
    if (s < d) {
        while (n--)
            d[n] = s[n];
    } else {
        for (size_t i = 0; i < n; ++i)
            d[i] = s[i];
    }
    return dst;
}

char* SmeStrDup(const char* s) {
    // The extra byte carries the terminator along with the text.
    size_t bytes = SmeStrLen(s) + 1;
    char* copy = (char*)SME_MEM_ALLOC(bytes);
    if (copy) SmeMemMove(copy, s, bytes);
    return copy;
}

const char* SmeStrSkipSpace(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n')
        ++s;
    return s;
}
