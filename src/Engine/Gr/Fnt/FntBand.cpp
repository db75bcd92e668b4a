/*
 * Works out which texels of a scaled text bitmap fall inside a screen clip, and cuts that
 * rectangle into bands stacked on pages. FontBandInit sets the rectangle and has FontBandLayout
 * derive the band size and allocate the levels; the band and page queries compute their answers
 * from those fields, so it must run first. Raising i until FontBandGetInfo returns 0 walks the
 * bands, and FontPageLayout reaches the same number by formula, so both must keep a stride of one
 * column less than the band width.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Fnt/FntLocal.h"

using namespace IFnt;

namespace {

constexpr uint32_t MIN_BAND_SIDE = 4;

uint32_t RoundUpPow2(uint32_t value) {
    uint32_t pow2 = 1;
    while (pow2 < value)
        pow2 <<= 1;
    return pow2;
}

uint32_t AtLeast(uint32_t value, uint32_t low) {
    return value > low ? value : low;
}

uint32_t LevelSide(uint32_t side, uint32_t level) {
    return AtLeast(side >> level, 1);
}

// A texel count from a screen distance, clamped to the bitmap so that an offset far outside it stays exact.
uint32_t Floor(float value, uint32_t limit) {
    // NaN fails the comparison and gives limit; callers must keep negative values out, as the
    // result is unsigned.
    return value < (float)limit ? MathFloorUnsigned(value) : limit;
}

uint32_t Ceil(float value, uint32_t limit) {
    return value < (float)limit ? MathCeilUnsigned(value) : limit;
}

} // namespace

void FontBandInit(FontBand* band, float height, const float pos[3], const float clip[4], const uint32_t size[2]) {
    band->levels = nullptr;
    band->levelCount = 0;
    band->x0 = band->y0 = band->x1 = band->y1 = 0;
    band->m_bandDims.x = band->m_bandDims.y = MIN_BAND_SIDE;

    uint32_t w = size[0], h = size[1];
    // Width of the whole bitmap on screen: 300 x 30 texels shown 15 high are 150 wide, so 10
    // pixels cut off at the left make x0 = 20.
    float d = w && h ? (float)w * height / (float)h : 0.0f;
    // A text of no height, a negative one or NaN shows nothing, rather than reaching a negative texel count.
    if (d > 0.0f && height > 0.0f) {
        uint32_t x0 = 0, y0 = 0, x1 = w, y1 = h;
        if (pos[0] < clip[0]) x0 = Floor((clip[0] - pos[0]) * (float)w / d, w);
        if (pos[0] + d > clip[2]) {
            float visible = clip[2] - pos[0];
            // Rounding up here, and down for x0, keeps texels partly inside the clip. A clip
            // wholly left of the text gives x1 = 0 and so an empty rectangle.
            x1 = Ceil((float)w * (visible > 0.0f ? visible : 0.0f) / d, w);
        }
        // Rows count down from the top of the text: a clip above its bottom hides the last rows.
        if (pos[1] < clip[1]) y1 = h - Floor((float)h * (clip[1] - pos[1]) / height, h);
        if (pos[1] + height > clip[3]) y0 = Floor((pos[1] + height - clip[3]) * (float)h / height, h);
        if (x0 < x1 && y0 < y1) {
            band->x0 = x0;
            band->y0 = y0;
            band->x1 = x1;
            band->y1 = y1;
        }
    }
    FontBandLayout(band, 1);
}

void IFnt::FontBandLayout(FontBand* band, int mipmapped) {
    // One column more on each side of the visible ones, one row more below.
    uint32_t x = band->x1 - band->x0 + 2;
    uint32_t y = band->y1 - band->y0 + 1;
    if (mipmapped) {
        x = AtLeast(x > FONT_MAX_CY ? FONT_MAX_CY : RoundUpPow2(x), MIN_BAND_SIDE);
        y = AtLeast(y > FONT_MAX_CY ? FONT_MAX_CY : RoundUpPow2(y), MIN_BAND_SIDE);
        band->levelCount = AtLeast(MathHighBitPos(x), MathHighBitPos(y)) + 1;
    } else {
        x = AtLeast(x, MIN_BAND_SIDE);
        y = AtLeast(y, MIN_BAND_SIDE);
        band->levelCount = 1;
    }
    band->m_bandDims.x = x;
    band->m_bandDims.y = y;

    size_t tableBytes = band->levelCount * sizeof(uint8_t*);
    size_t total = tableBytes;
    for (uint32_t i = 0; i < band->levelCount; ++i)
        total += (size_t)LevelSide(x, i) * LevelSide(y, i);
    // The pointer table leads the block, so one MemFree of levels releases everything. Level sides
    // halve but stop at 1: 256 x 32 takes nine levels, the last of them 1 x 1.
    band->levels = (uint8_t**)MemRealloc(band->levels, (unsigned)total, 0, __FILE__, __LINE__);
    uint8_t* level = (uint8_t*)band->levels + tableBytes;
    for (uint32_t i = 0; i < band->levelCount; ++i) {
        band->levels[i] = level;
        level += (size_t)LevelSide(x, i) * LevelSide(y, i);
    }
}

void FontBandFree(FontBand* band) {
    MemFree(band->levels);
    band->levels = nullptr;
    band->levelCount = 0;
}

int FontBandGetInfo(const FontBand* band, uint32_t i, uint32_t bandDims[2], uint32_t bandClip[4],
                    uint32_t* nextClipLeft) {
    ASSERT(bandDims || bandClip || nextClipLeft);
    // With x0 = 0, x1 = 600 and width 256 the bands start at -1, 254 and 509. The -1 wraps to the
    // largest unsigned value, hence the signed differences in the tests below.
    uint32_t left = band->x0 + i * (band->m_bandDims.x - 1) - 1;
    if ((int32_t)(left - band->x1) >= 0) return 0;
    uint32_t right = left + band->m_bandDims.x;
    uint32_t width = band->m_bandDims.x;
    if ((int32_t)(right - (band->x1 + 1)) > 0) {
        // A band reaching too far ends one column past the visible ones and shrinks to a power of
        // two: in that example 601 - 509 = 92 columns, width 128. An empty rectangle still yields
        // band 0, with no rows.
        right = band->x1 + 1;
        width = AtLeast(RoundUpPow2(right - left), MIN_BAND_SIDE);
    }
    if (bandDims) {
        bandDims[0] = width;
        bandDims[1] = band->m_bandDims.y;
    }
    if (bandClip) {
        bandClip[0] = left;
        bandClip[1] = band->y0;
        bandClip[2] = right;
        bandClip[3] = band->y1;
    }
    if (nextClipLeft) *nextClipLeft = right - 1;
    return 1;
}

void FontBandGetLayout(const FontBand* band, uint32_t i, uint32_t* page, uint32_t pos[2]) {
    // A band laid out without mipmaps may be taller than 256 rows; counting one per page avoids a
    // division by zero.
    uint32_t bandsPerPage = AtLeast(FONT_MAX_CY / band->m_bandDims.y, 1);
    *page = i / bandsPerPage;
    pos[0] = 0;
    pos[1] = (i % bandsPerPage) * band->m_bandDims.y;
}

uint8_t** FontBandGetLevels(const FontBand* band) {
    return band->levels;
}

uint32_t FontPageLayout(const FontBand* band, uint32_t* pageCount, uint32_t fullDims[2], uint32_t lastDims[2],
                        uint32_t* fullLevels, uint32_t* lastLevels) {
    const FontDims& m_bandDims = band->m_bandDims;
    uint32_t W = band->x1 - band->x0 + 2;
    // The first band covers 256 columns and each later one adds 255: W = 256 gives 1 band, 257
    // gives 2.
    uint32_t bands = (W + 253) / 255;
    uint32_t bandsPerPage = FONT_MAX_CY / m_bandDims.y;
    ASSERT(bandsPerPage * m_bandDims.y == FONT_MAX_CY);

    *pageCount = (bands - 1 + bandsPerPage) / bandsPerPage;
    // Runs from 1 to bandsPerPage, so a full last page does not come out as 0: 8 bands at 4 per
    // page leave 4.
    uint32_t lastBands = (bands - 1) % bandsPerPage + 1;
    uint32_t lastWidth = W <= FONT_MAX_CY ? W : W - 255 * (bands - 1);
    if (lastBands == 1) {
        lastDims[0] = AtLeast(AtLeast(m_bandDims.y, RoundUpPow2(lastWidth)), MIN_BAND_SIDE);
        lastDims[1] = m_bandDims.y;
    } else {
        lastDims[0] = FONT_MAX_CY;
        lastDims[1] = AtLeast(RoundUpPow2(m_bandDims.y * lastBands), MIN_BAND_SIDE);
    }
    // A page is never more than 8 times wider than high.
    while ((int)MathHighBitPos(lastDims[0]) - (int)MathHighBitPos(lastDims[1]) > 3)
        lastDims[1] *= 2;

    if (*pageCount > 1) {
        fullDims[0] = fullDims[1] = FONT_MAX_CY;
    } else {
        fullDims[0] = lastDims[0];
        fullDims[1] = lastDims[1];
    }
    uint32_t levels = AtLeast(MathHighBitPos(lastDims[0]), MathHighBitPos(lastDims[1])) + 1;
    if (levels > band->levelCount) levels = band->levelCount;
    if (fullLevels) *fullLevels = *pageCount > 1 ? band->levelCount : levels;
    if (lastLevels) *lastLevels = levels;
    return levels;
}

uint8_t* FontBandClear(FontBand* band, const uint32_t dims[2]) {
    ASSERT(dims[0] <= band->m_bandDims.x && dims[1] <= band->m_bandDims.y);
    // Rows are packed dims[0] bytes apart, not m_bandDims.x, which suits a narrower last band.
    // Lower levels keep their old contents.
    MemZero(band->levels[0], (size_t)dims[0] * dims[1]);
    return band->levels[0];
}
