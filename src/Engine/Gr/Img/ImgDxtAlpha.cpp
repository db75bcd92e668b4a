#include "Base/Rtl/Types.h"
#include "Engine/Gr/Img/ImgDxtLocal.h"

using namespace IImgDxt;

namespace {

void StoreAlphaBlock(uint8_t block[8], uint32_t a0, uint32_t a1, uint64_t indices) {
    uint64_t bits = a0 | (uint64_t)a1 << 8 | indices << 16;
    for (unsigned byte = 0; byte < HALF_BYTES; ++byte)
        block[byte] = (uint8_t)(bits >> (8 * byte));
}

// Division of numbers below 2^11 by a divisor from 1 to 255, as a multiplication. With m = ceil(2^20 / d),
// a m / 2^20 exceeds a / d by less than a / 2^20 < 1 / 512, while a / d lies at least 1 / d >= 1 / 255 below the
// next whole number: the floors agree.
class CSmallDivisor {
public:
    explicit CSmallDivisor(uint32_t divisor) : m_factor(((1u << 20) + divisor - 1) / divisor) {
        ASSERT(divisor && divisor < 256);
    }
    uint32_t Divide(uint32_t value) const { return value * m_factor >> 20; }

private:
    uint32_t m_factor;
};

} // namespace

void ImgDxtEncodeAlphaInterpolated(uint8_t block[8], const uint32_t texels[16]) {
    // lo and hi leave out the two extremes that six-value mode stores for free.
    uint32_t lo = 255, mn = 255, hi = 0, mx = 0;
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
        uint32_t alpha = texels[p] >> 24;
        if (alpha && alpha < lo) lo = alpha;
        if (alpha < mn) mn = alpha;
        if (alpha < 255 && alpha > hi) hi = alpha;
        if (alpha > mx) mx = alpha;
    }

    uint64_t indices = 0;
    if (lo < hi && 7 * (hi - lo) >= 5 * (mx - mn)) {
        // Steps from mn (0) to mx (7), rounded to nearest.
        static const uint32_t remapTable[] = {1, 7, 6, 5, 4, 3, 2, 0};
        uint32_t range = mx - mn;
        CSmallDivisor divisor(range);
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
            uint32_t alpha = texels[p] >> 24;
            uint32_t index = divisor.Divide((range / 14 + alpha - mn) * 7); // below (18 + 255) x 7
            ASSERT(index < arrsize(remapTable));
            indices |= (uint64_t)remapTable[index] << (3 * p);
        }
        StoreAlphaBlock(block, mx, mn, indices);
        return;
    }

    static const uint32_t remapTable[] = {0, 2, 3, 4, 5, 1};
    uint32_t a0 = lo < 254 ? lo : 254;
    uint32_t a1 = hi > a0 + 1 ? hi : a0 + 1;
    uint32_t range = a1 - a0;
    CSmallDivisor divisor(range);
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
        uint32_t alpha = texels[p] >> 24;
        uint32_t stored;
        if (alpha == 0) {
            stored = 6;
        } else if (alpha == 255) {
            stored = 7;
        } else {
            uint32_t index = divisor.Divide((range / 10 + alpha - a0) * 5); // below (25 + 255) x 5
            ASSERT(index <= 5);
            stored = remapTable[index];
        }
        indices |= (uint64_t)stored << (3 * p);
    }
    StoreAlphaBlock(block, a0, a1, indices);
}

void ImgDxtSetAlpha(uint8_t block[8], unsigned alpha) {
    ASSERT(alpha <= 0xff);
    StoreAlphaBlock(block, alpha, alpha, 0);
}
