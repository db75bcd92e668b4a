/*
 * Implements the basic string operations once, as templates over the character type, and exposes
 * them as wide functions and byte functions with an A suffix. The public functions mostly pick the
 * character type and whether case is folded, then forward to a template. Writers build on
 * CopyCount, which reserves room for the terminator; Cat finds the end of the text and hands the
 * remaining space to it. No state is kept between calls, and only the Dup forms allocate.
 */
#include "Base/Rtl/Str.h"

#include "Base/Rtl/Mem.h"

namespace {

template <typename C> unsigned Len(const C* str) {
    const C* p = str;
    while (*p)
        ++p;
    return (unsigned)(p - str);
}

// Copies at most chars - 1 characters, then terminates: "hello" into 4 characters leaves "hel" and
// returns 3.
template <typename C> unsigned CopyCount(C* dest, const C* source, unsigned chars) {
    if (!chars) return 0;
    unsigned i = 0;
    for (; i + 1 < chars && source[i]; ++i)
        dest[i] = source[i];
    dest[i] = 0;
    return i;
}

template <typename C> void Cat(C* dest, const C* source, unsigned chars) {
    if (!chars) return;
    unsigned len = 0;
    // Stops at chars - 1 even when dest has no terminator in range; CopyCount then gets 1
    // character and writes just the terminator there.
    while (len + 1 < chars && dest[len])
        ++len;
    CopyCount(dest + len, source, chars - len);
}

template <typename C> C* Dup(const C* str) {
    unsigned bytes = (Len(str) + 1) * (unsigned)sizeof(C);
    C* copy = (C*)ALLOC(bytes);
    MemCopy(copy, str, bytes);
    return copy;
}

template <typename C> const C* Chr(const C* str, C ch, unsigned chars) {
    // The count is tested before the character, so a counted text without a terminator is not read
    // past its end.
    for (; chars && *str; ++str, --chars) {
        if (*str == ch) return str;
    }
    return nullptr;
}

template <typename C> const C* ChrR(const C* str, C ch) {
    const C* found = nullptr;
    for (; *str; ++str) {
        if (*str == ch) found = str;
    }
    return found;
}

template <typename C> C FoldAscii(C ch) {
    return (ch >= 'A' && ch <= 'Z') ? (C)(ch + ('a' - 'A')) : ch;
}

// Narrow bytes order as signed values, wide units as unsigned ones.
template <typename C, bool fold> int Cmp(const C* a, const C* b, unsigned chars) {
    for (; chars; --chars, ++a, ++b) {
        C ca = fold ? FoldAscii(*a) : *a;
        C cb = fold ? FoldAscii(*b) : *b;
        // A terminator takes part as value 0, so a wide prefix sorts before the longer text. Among
        // signed bytes 0x80 is -128 and sorts before even the terminator.
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) break;
    }
    return 0;
}

template <typename C, bool fold> const C* Find(const C* haystack, const C* needle) {
    for (;; ++haystack) {
        unsigned i = 0;
        for (;; ++i) {
            // Testing the needle's end first lets an empty needle match, even in an empty
            // haystack. At the haystack's end the zero differs from the needle's character, so the
            // inner loop stops before reading further.
            if (!needle[i]) return haystack;
            C h = fold ? FoldAscii(haystack[i]) : haystack[i];
            C n = fold ? FoldAscii(needle[i]) : needle[i];
            if (h != n) break;
        }
        if (!*haystack) return nullptr;
    }
}

const uint32_t s_hashTable[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

// widen gives a character's 32-bit value: narrow bytes sign-extended, wide units zero-extended.
template <typename C, typename Widen> unsigned Hash(const C* str, unsigned chars, Widen widen) {
    uint32_t h = 0xE2C15C9D, r = 0x325D1EAE, a = 0x2170A28A;
    for (; chars && *str; --chars, ++str) {
        // The shift makes the result depend on character order, and the low four bits of h pick
        // the table entry. Changing a constant or a step changes the hash of existing texts.
        h = (h << 3) ^ widen(*str);
        a += s_hashTable[h & 15];
        r ^= a + h;
    }
    return r;
}

} // namespace

unsigned StrLen(const char16_t* str) {
    return Len(str);
}

unsigned StrLenA(const char* str) {
    return Len(str);
}

unsigned StrBytes(const char16_t* str) {
    return (Len(str) + 1) * 2;
}

unsigned StrBytesA(const char* str) {
    return Len(str) + 1;
}

void StrCopy(char16_t* dest, const char16_t* source, unsigned chars) {
    CopyCount(dest, source, chars);
}

void StrCopyA(char* dest, const char* source, unsigned chars) {
    CopyCount(dest, source, chars);
}

unsigned StrCopyCount(char16_t* dest, const char16_t* source, unsigned chars) {
    return CopyCount(dest, source, chars);
}

void StrCat(char16_t* dest, const char16_t* source, unsigned chars) {
    Cat(dest, source, chars);
}

void StrCatA(char* dest, const char* source, unsigned chars) {
    Cat(dest, source, chars);
}

char16_t* StrDup(const char16_t* str) {
    return Dup(str);
}

char* StrDupA(const char* str) {
    return Dup(str);
}

const char16_t* StrChr(const char16_t* str, char16_t ch, unsigned chars) {
    return Chr(str, ch, chars);
}

const char* StrChrA(const char* str, char ch, unsigned chars) {
    return Chr(str, ch, chars);
}

const char16_t* StrChrR(const char16_t* str, char16_t ch) {
    return ChrR(str, ch);
}

const char* StrChrRA(const char* str, char ch) {
    return ChrR(str, ch);
}

int StrCmp(const char16_t* a, const char16_t* b, unsigned chars) {
    return Cmp<char16_t, false>(a, b, chars);
}

int StrCmpA(const char* a, const char* b, unsigned chars) {
    // The cast fixes the byte order whether or not the platform's plain char is signed.
    return Cmp<signed char, false>((const signed char*)a, (const signed char*)b, chars);
}

int StrCmpI(const char16_t* a, const char16_t* b, unsigned chars) {
    return Cmp<char16_t, true>(a, b, chars);
}

int StrCmpIA(const char* a, const char* b, unsigned chars) {
    return Cmp<signed char, true>((const signed char*)a, (const signed char*)b, chars);
}

const char16_t* StrStr(const char16_t* haystack, const char16_t* needle) {
    return Find<char16_t, false>(haystack, needle);
}

const char* StrStrA(const char* haystack, const char* needle) {
    return Find<char, false>(haystack, needle);
}

const char16_t* StrStrI(const char16_t* haystack, const char16_t* needle) {
    return Find<char16_t, true>(haystack, needle);
}

const char* StrStrIA(const char* haystack, const char* needle) {
    return Find<char, true>(haystack, needle);
}

void StrLower(char16_t* str, unsigned chars) {
    // Folds at most chars - 1 characters, as the size counts the terminator's place.
    for (; chars > 1 && *str; --chars, ++str)
        *str = FoldAscii(*str);
}

void StrLowerCopy(char16_t* dest, const char16_t* source, unsigned chars) {
    if (!chars) return;
    for (; chars > 1 && *source; --chars)
        *dest++ = FoldAscii(*source++);
    *dest = 0;
}

char16_t StrCharLower(char16_t ch) {
    // Latin-1 capitals; 0xD7 is the multiplication sign, and 0xD8 and 0xDE keep their case here.
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 0xC0 && ch <= 0xD6) || (ch >= 0xD9 && ch <= 0xDD)) return ch + 32;
    return ch;
}

char16_t StrHexDigit(unsigned value) {
    return (char16_t)"0123456789ABCDEF"[value & 15];
}

unsigned StrHash(const char16_t* str, unsigned chars) {
    return Hash(str, chars, [](char16_t c) { return (uint32_t)c; });
}

unsigned StrHashA(const char* str, unsigned chars) {
    // ASCII text hashes the same here as in StrHash, but byte 0xE9 enters as 0xFFFFFFE9 and the
    // wide unit 0xE9 does not.
    return Hash(str, chars, [](char c) { return (uint32_t)(int32_t)(signed char)c; });
}

unsigned StrHashI(const char16_t* str, unsigned chars) {
    // Folds a-z up where StrCmpI folds A-Z down; the two still agree, so texts equal under StrCmpI
    // get equal hashes.
    return Hash(str, chars, [](char16_t c) { return (uint32_t)((c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c); });
}
