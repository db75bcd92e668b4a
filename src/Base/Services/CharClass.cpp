/*
 * Classifies single UTF-16 units against sorted range tables and a table with one byte per
 * ideograph. UnicodeRangeIndex bisects its rows, CharIsNameLetter walks a shorter list, and
 * CjkCharClass indexes by offset. Both range tables must stay in ascending order without overlaps.
 */
#include "Base/Services/CharClass.h"

#include "Base/Rtl/Types.h"
#include "Base/Services/CharClassLocal.h"

struct UnicodeRange {
    char16_t first;
    char16_t last;
};

// Sorted; the row index is the range's number, which the chat rules' masks use bit by bit.
static const UnicodeRange s_ranges[] = {
    {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5}, {0x2100, 0x266A},
    {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129}, {0x3131, 0x318E}, {0x4E00, 0x9FA5},
    {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64}, {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6},
};

static const UnicodeRange s_nameLetters[] = {
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00C0, 0x017F}, {0x0391, 0x045F}, {0x3041, 0x3094},
    {0x30A1, 0x30FE}, {0x3105, 0x3129}, {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
    {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

int UnicodeRangeIndex(char16_t ch) {
    unsigned low = 0, high = arrsize(s_ranges);
    while (low < high) {
        unsigned mid = (low + high) / 2;
        // Narrows to the first row whose last is not below ch, which may still lie in the gap
        // before that row: U+007F stops at row 2, which starts at U+00A1, and gives -1.
        if (s_ranges[mid].last < ch)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == arrsize(s_ranges) || ch < s_ranges[low].first) return -1;
    return (int)low;
}

unsigned CharIsNameLetter(char16_t ch) {
    for (const UnicodeRange& range : s_nameLetters) {
        // Rows ascend, so a unit below this start lies in a gap and no later row can hold it.
        if (ch < range.first) return 0;
        if (ch <= range.last) return 1;
    }
    return 0;
}

char16_t CharToLowerAscii(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? (char16_t)(ch + 32) : ch;
}

char16_t CharToUpperAscii(char16_t ch) {
    return ch >= u'a' && ch <= u'z' ? (char16_t)(ch - 32) : ch;
}

uint8_t CjkCharClass(char16_t ch) {
    if (ch < CHAR_CJK_FIRST || ch > CHAR_CJK_LAST) return 0;
    return ICharClass::s_cjkClass[ch - CHAR_CJK_FIRST];
}
