/*
 * Turns a text colour into tables of packed pixels indexed by coverage and caches them by their
 * whole key. FontColorRamp returns a cached record or has FontColorBuild fill a new one through
 * the callback, which must be set before the first miss; records built earlier keep the packing
 * they got. A request resets a ramp's age and FontColorRampPurge raises it, so merely holding the
 * pointer does not keep a ramp alive.
 */
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Fnt/FntLocal.h"

using namespace IFnt;

namespace {

constexpr uint32_t MAX_AGE = 6000;
constexpr unsigned CACHE_SLOTS = 64;

FontColorCallback s_callback;
THashTableDeclare<CFontColor, &CFontColor::cacheLink> s_cache;

uint32_t KeyHash(uint32_t format, const uint8_t colour[4], const uint8_t alphaRange[2], const uint8_t colourRange[2]) {
    // A plain sum, so colours with the same bytes in another order collide; FontColorRamp
    // therefore compares every key field.
    uint32_t hash = format;
    for (unsigned i = 0; i < 4; ++i)
        hash += colour[i];
    return hash + alphaRange[0] + alphaRange[1] + colourRange[0] + colourRange[1];
}

uint32_t Min(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

uint32_t Max(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}

uint32_t Pack(uint32_t alpha, const uint32_t col[3]) {
    return alpha << 24 | col[2] << 16 | col[1] << 8 | col[0];
}

void FreeRecord(CFontColor* record) {
    s_cache.Remove(record);
    // The record was built by placement new in MemAlloc memory, so its destructor is called by
    // hand.
    record->~CFontColor();
    MemFree(record);
}

} // namespace

void IFnt::FontColorBuild(CFontColor* record, FontColorCallback callback) {
    const uint8_t* c = record->colour;
    uint32_t pLow = record->alphaRange[0], pHigh = record->alphaRange[1];
    uint32_t qLow = record->colourRange[0], qHigh = record->colourRange[1];

    uint32_t dark[3], bright[3];
    // The dark colour lies on a straight line from black at 0 to the full colour at qLow: pHigh
    // 64, qLow 128 and a channel of 200 give 100. Neither dark[k] above c[k] nor bright[k] below
    // it can occur, which keeps the unsigned differences further down from wrapping.
    uint32_t m = Min(pHigh, qLow);
    for (unsigned k = 0; k < 3; ++k) {
        dark[k] = m * c[k] / qLow;
        bright[k] = Min(255, (5 * c[k] + Max(c[(k + 1) % 3], c[(k + 2) % 3])) / 3);
    }

    uint32_t alpha[256];
    uint32_t colours[256][3];
    for (uint32_t v = 0; v < 256; ++v) {
        if (v <= pLow)
            alpha[v] = 0;
        else if (v >= pHigh)
            alpha[v] = c[3];
        else
            alpha[v] = c[3] * (v - pLow) / (pHigh - pLow);

        for (unsigned k = 0; k < 3; ++k) {
            uint32_t& col = colours[v][k];
            // This order of tests keeps the divisors positive even for equal or reversed ranges,
            // and v = qLow gives exactly c[k].
            if (v > qLow && v >= qHigh)
                col = bright[k];
            else if (v > qLow)
                col = c[k] + (bright[k] - c[k]) * (v - qLow) / (qHigh - qLow);
            else if (v > pHigh)
                col = dark[k] + (c[k] - dark[k]) * (v - pHigh) / (qLow - pHigh);
            else
                col = dark[k];
        }
        record->m_ramp[FONT_RAMP_NORMAL + v] = callback(record->format, Pack(alpha[v], colours[v]));
    }

    uint32_t* m_ramp = record->m_ramp;
    for (uint32_t blackIndex = 0; blackIndex < 256; blackIndex += 16) {
        uint32_t rampBase = (blackIndex / 16) * 256;
        for (uint32_t index = 0; index < 256; ++index) {
            // Alpha of the text over black: 128 over 128 gives 255 - 127 x 127 / 255 = 192. Black
            // adds no colour, so a channel of 200 becomes 200 x 128 / 192 = 133. The blended alpha
            // is never below alpha[index], so the channel still fits its byte.
            uint32_t blended = 255 - (255 - alpha[blackIndex]) * (255 - alpha[index]) / 255;
            uint32_t col[3];
            for (unsigned k = 0; k < 3; ++k)
                col[k] = blended ? colours[index][k] * alpha[index] / blended : colours[index][k];
            m_ramp[rampBase + index + FONT_RAMP_BLENDED_BLACK] = callback(record->format, Pack(blended, col));
            // Black of coverage 0 has alpha 0, so ramp 1 repeats ramp 0 unless the callback is not deterministic.
            ASSERT(blackIndex || (m_ramp[index + FONT_RAMP_BLENDED_BLACK] == m_ramp[index + FONT_RAMP_NORMAL]));
        }
    }
}

void FontSetCallback(FontColorCallback callback) {
    s_callback = callback;
}

const uint32_t* FontColorRamp(uint32_t format, const uint8_t colour[4], const uint8_t alphaRange[2],
                              const uint8_t colourRange[2]) {
    uint32_t hash = KeyHash(format, colour, alphaRange, colourRange);
    CFontColor* record = s_cache.FindIf(hash, [&](const CFontColor* node) {
        return node->format == format && !MemCmp(node->colour, colour, 4) && !MemCmp(node->alphaRange, alphaRange, 2) &&
               !MemCmp(node->colourRange, colourRange, 2);
    });
    if (!record) {
        ASSERT(s_callback);
        ASSERT(colourRange[0]); // a divisor of the dark colour
        record = new (MemAlloc(sizeof(CFontColor), 0, __FILE__, __LINE__)) CFontColor;
        record->format = format;
        MemCopy(record->colour, colour, 4);
        MemCopy(record->alphaRange, alphaRange, 2);
        MemCopy(record->colourRange, colourRange, 2);
        FontColorBuild(record, s_callback);
        if (!s_cache.SlotCount()) s_cache.SetSlotCount(CACHE_SLOTS);
        s_cache.Add(record, hash);
    }
    record->age = 0;
    return record->m_ramp;
}

void FontColorRampPurge(int all) {
    CFontColor* next;
    for (CFontColor* record = s_cache.Head(); record; record = next) {
        // Fetched first because the record, and the link in it, may be freed on the next line.
        next = s_cache.Next(record);
        if (all || ++record->age > MAX_AGE) FreeRecord(record);
    }
}
