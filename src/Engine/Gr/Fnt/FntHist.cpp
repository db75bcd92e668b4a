/*
 * Counts coverage values over a sequence of glyph codes and picks a typical value from the counts.
 * The codes must lie back to back and end exactly at the given end.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Fnt/FntLocal.h"

using namespace IFnt;

namespace {

// Above this a count times 100 no longer fits in 32 bits.
constexpr uint32_t PERCENT_EXACT_LIMIT = 42949672;

} // namespace

uint32_t* FontHistBuild(uint32_t hist[256], const uint8_t* begin, const uint8_t* end) {
    MemZero(hist, 256 * sizeof(uint32_t));
    const uint8_t* compressedTerm = end;
    for (const uint8_t* compressed = begin; compressed != compressedTerm;) {
        FontRle reader;
        FontRleOpen(&reader, compressed);
        uint8_t value;
        uint32_t count;
        while (FontRleReadSpan(&reader, &value, &count))
            hist[value] += count;
        compressed = FontRleEnd(&reader);
        ASSERT(compressed <= compressedTerm);
    }
    return hist;
}

uint8_t FontHistMode(const uint32_t hist[256], uint8_t first, uint8_t last) {
    ASSERT(first <= last);
    uint32_t best = first;
    for (uint32_t v = first + 1u; v <= last; ++v) {
        // The strict comparison lets the lowest of equally frequent values win.
        if (hist[v] > hist[best]) best = v;
    }
    return (uint8_t)best;
}

uint8_t FontHistPercentile(const uint32_t hist[256], uint8_t first, uint8_t last, uint32_t percent) {
    ASSERT(first <= last);
    uint32_t total = 0;
    for (uint32_t v = first; v <= last; ++v)
        total += hist[v];
    if (!total) return first;
    // Counts 10, 30, 60 at 50 percent give target 50, then 40, then 10, which is less than 60: the
    // third value. At 100 percent the loop runs out and returns last.
    uint32_t target = total < PERCENT_EXACT_LIMIT ? total * percent / 100 : total / 100 * percent;
    uint32_t v = first;
    while (hist[v] <= target) {
        target -= hist[v];
        if (++v > last) return last;
    }
    return (uint8_t)v;
}
