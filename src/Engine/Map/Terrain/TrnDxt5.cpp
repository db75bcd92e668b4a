// An 8-bit map as DXT5 blocks whose alpha carries 255 - value, with the next mip level made on the way.
#include "Engine/Map/Terrain/TerrainLocal.h"

// 0x70000 / r, so a value's step between lo and hi is one multiply and a shift.
static constexpr struct Recip {
    unsigned value[256];
    constexpr Recip() : value() {
        for (unsigned r = 1; r < 256; ++r)
            value[r] = 0x70000 / r;
    }
} s_dxtAlphaRecip;

static const uint8_t s_dxtAlphaIndex[8] = {0, 2, 3, 4, 5, 6, 7, 1};

void TrnDxt5AlphaEncodeBlock(const uint8_t* source, unsigned stride, uint32_t colorWord, uint8_t block[16],
                             uint8_t* next) {
    unsigned lo = 255, hi = 0;
    for (unsigned y = 0; y < 4; ++y) {
        for (unsigned x = 0; x < 4; ++x) {
            unsigned p = source[y * stride + x];
            lo = p < lo ? p : lo;
            hi = p > hi ? p : hi;
        }
    }
    unsigned k = s_dxtAlphaRecip.value[hi - lo];
    uint64_t indices = 0;
    for (unsigned i = 0; i < 16; ++i) {
        unsigned q = ((source[(i / 4) * stride + i % 4] - lo) * k + 0x8000) >> 16;
        indices |= (uint64_t)s_dxtAlphaIndex[q] << (3 * i);
    }
    // The averages go last: the first block's next level overlaps its own source.
    for (unsigned y = 0; y < 2; ++y) {
        for (unsigned x = 0; x < 2; ++x) {
            const uint8_t* p = source + 2 * y * stride + 2 * x;
            next[y * stride + x] = (uint8_t)((p[0] + p[1] + p[stride] + p[stride + 1]) >> 2);
        }
    }
    block[0] = (uint8_t)(255 - lo);
    block[1] = (uint8_t)(255 - hi);
    for (unsigned i = 0; i < 6; ++i)
        block[2 + i] = (uint8_t)(indices >> (8 * i));
    for (unsigned i = 0; i < 4; ++i)
        block[8 + i] = (uint8_t)(colorWord >> (8 * i));
    for (unsigned i = 0; i < 4; ++i)
        block[12 + i] = 0;
}
