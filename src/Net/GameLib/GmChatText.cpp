/*
 * Copies a chat line while writing '#' for characters the territory does not allow, and reports
 * the reasons as flags. GmChatTextValidate gets each character's range index from RangeIndex and
 * tests it against the territory's masks. RangeIndex keeps a one-entry cache shared by all
 * threads, so a repeated character skips the lookup.
 */
#include "Net/GameLib/GmChatText.h"

#include <atomic>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Types.h"
#include "Base/Services/CharClass.h"
#include "Net/GameLib/GmName.h"

namespace {

constexpr int RANGE_CONTROL = 0;
constexpr int RANGE_IDEOGRAPH = 11;

struct TerritoryMasks {
    uint32_t ranges;    // bit n allows range n
    uint8_t ideographs; // tested against the ideograph's class
};

const TerritoryMasks s_masks[] = {
    {30, 0}, {97398, 3}, {30, 0}, {92790, 16}, {0x1E9FE, 12}, {92246, 192}, {92246, 192}, {0xFFFFFFFF, 0xFF},
};
constexpr TerritoryMasks UNRESTRICTED = {0xFFFFFFFF, 0xFF};

// The last character asked and its range index, packed so that both change together.
std::atomic<uint32_t> s_lastRange{0};

int RangeIndex(char16_t ch) {
    uint32_t last = s_lastRange.load(std::memory_order_relaxed);
    // The cast to int16_t restores a negative index from the low half. The initial 0 reads as
    // character 0, which the validator never asks for.
    if ((char16_t)(last >> 16) == ch) return (int16_t)(last & 0xFFFF);
    int index = UnicodeRangeIndex(ch);
    s_lastRange.store((uint32_t)ch << 16 | (uint16_t)index, std::memory_order_relaxed);
    return index;
}

} // namespace

unsigned GmChatTextValidate(char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned territory,
                            bool unrestricted, unsigned* failureFlags) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(maxDstChars);
    ASSERT(failureFlags);
    const TerritoryMasks& masks = unrestricted ? UNRESTRICTED : s_masks[territory < arrsize(s_masks) ? territory : 0];
    unsigned failed = 0;
    unsigned i = 0;
    for (; i < maxDstChars; ++i) {
        char16_t ch = src[i];
        if (!ch) break;
        int range = RangeIndex(ch);
        unsigned refused = 0;
        // Tested before the masks, so control characters are refused in unrestricted lines too and
        // the shift below never gets a negative count.
        if (range < 0 || range == RANGE_CONTROL)
            refused = CHAT_FAILURE_CONTROL;
        else if (range == RANGE_IDEOGRAPH ? !(CjkCharClass(ch) & masks.ideographs) : !(masks.ranges >> range & 1))
            refused = CHAT_FAILURE_TERRITORY;
        dst[i] = refused ? u'#' : ch;
        failed |= refused;
    }
    // With maxDstChars 4, "abc" fits but "abcd" becomes "abc". Flags raised by the dropped
    // character stay set.
    if (i == maxDstChars) {
        --i;
        failed |= CHAT_FAILURE_TOO_LONG;
    }
    dst[i] = 0;
    *failureFlags = failed;
    return failed ? GM_ERROR_TEXT_REFUSED : 0;
}
