/*
 * Bounds and extent of the class table that CjkCharClass indexes from U+4E00.
 */
#pragma once
#include <cstdint>

constexpr char16_t CHAR_CJK_FIRST = 0x4E00;
constexpr char16_t CHAR_CJK_LAST = 0x9FA5;
constexpr unsigned CHAR_CJK_COUNT = CHAR_CJK_LAST - CHAR_CJK_FIRST + 1;

namespace ICharClass {
extern const uint8_t s_cjkClass[CHAR_CJK_COUNT];
}
