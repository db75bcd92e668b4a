/*
 * Spaces glyphs along a line with a pen position and a right edge for each quarter of the height,
 * so that neighbouring shapes can nest. FontPenPlace finds where a glyph may start, and
 * FontPenCommit then moves the edges past it; calling them in that order keeps the edges up to
 * date.
 */
#include "Engine/Gr/Fnt/FntLocal.h"

namespace {

constexpr uint32_t QUARTERS = 4;

uint32_t Max(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}

} // namespace

void FontPenInit(FontPen* pen, uint32_t x) {
    pen->pen = x;
    for (uint32_t q = 0; q < QUARTERS; ++q)
        pen->edge[q] = x;
}

void FontPenClear(FontPen* pen) {
    FontPenInit(pen, 0);
}

uint32_t FontPenSkip(FontPen* pen, uint32_t gap) {
    uint32_t m = pen->pen;
    for (uint32_t q = 0; q < QUARTERS; ++q)
        m = Max(m, pen->edge[q]);
    FontPenInit(pen, m + gap);
    return m;
}

uint32_t FontPenPlace(FontPen* pen, const FontGlyphProfile* profile, uint32_t gap, int force) {
    if (!profile->valid && !force) {
        pen->pen = gap + Max(pen->pen, pen->edge[0]);
        return pen->pen;
    }
    uint32_t right = 0;
    for (uint32_t q = 0; q < QUARTERS; ++q) {
        if (!profile->width[q]) continue;
        uint32_t edge = pen->edge[q];
        // An edge at 20 and ink starting at 3 allow a start at 17. Ink starting beyond the edge
        // uses the edge itself, as the unsigned difference would wrap.
        uint32_t c = profile->left[q] > edge ? edge : edge - profile->left[q];
        pen->pen = Max(pen->pen, c);
        right = Max(right, profile->left[q] + profile->width[q]);
    }
    pen->pen += gap;
    // A glyph may tuck under the edge before it by at most a third of its width.
    uint32_t t = right / 3;
    for (uint32_t q = 0; q < QUARTERS; ++q) {
        if (pen->edge[q] >= t) pen->pen = Max(pen->pen, pen->edge[q] - t);
    }
    return pen->pen;
}

uint32_t FontPenCommit(FontPen* pen, const FontGlyphProfile* profile, uint32_t gap) {
    pen->pen += gap;
    if (profile->valid) {
        uint32_t result = pen->pen;
        for (uint32_t q = 0; q < QUARTERS; ++q) {
            // Quarters without ink still move up to the pen, so a later glyph cannot slide back
            // underneath.
            uint32_t e = profile->width[q] ? profile->left[q] + profile->width[q] : 0;
            pen->edge[q] = Max(pen->edge[q] + gap, pen->pen + e);
            result = Max(result, pen->edge[q]);
        }
        return result;
    }
    pen->edge[0] = Max(pen->edge[0] + gap, pen->pen + profile->width[0]);
    for (uint32_t q = 1; q < QUARTERS; ++q)
        pen->edge[q] = pen->edge[0];
    return pen->edge[0];
}
