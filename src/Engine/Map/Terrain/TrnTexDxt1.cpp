// DXT1 block kernels of the low-detail textures: blending tile layers by 4-bit weights, choosing which layers to
// blend, and making a coarser mip block from four finer ones. Channels stay unexpanded (5, 6, 5 bits).
#include "Engine/Map/Terrain/TerrainLocal.h"

namespace {

constexpr unsigned KEY_MAX = 439; // 3 * 31 + 5 * 63 + 31

// Index step tables of the encoder: q = ((s_blendRecipInv[r] - lo + k) * s_blendRecip[r]) >> 16. This is not
// round(3 (k - lo) / r): ranges below 6 round down, and ranges 1, 2, 3 and 5 never reach q 3. The tables decide
// the drawn colours, so they stay as they are; the product is an unsigned 16-bit one (0xFFFF is a reciprocal).
constexpr struct BlendTables {
    uint16_t recip[KEY_MAX + 1];
    uint16_t recipInv[KEY_MAX + 1];
    constexpr BlendTables() : recip(), recipInv() {
        recip[0] = 1;
        recipInv[0] = 0x8000;
        for (unsigned r = 1; r <= KEY_MAX; ++r) {
            unsigned v = 0x30000 / r;
            recip[r] = (uint16_t)(v < 0xFFFF ? v : 0xFFFF);
            recipInv[r] = (uint16_t)(0x8000 / recip[r]);
        }
    }
} s_blendTables;

struct Texels {
    uint8_t c[16][3]; // texel 4 * row + column: red, green, blue
};

uint16_t ReadU16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

void Split(uint16_t color, uint8_t out[3]) {
    out[0] = (uint8_t)(color >> 11);
    out[1] = (uint8_t)(color >> 5 & 63);
    out[2] = (uint8_t)(color & 31);
}

void DecodePalette(const uint8_t block[8], uint8_t palette[4][3]) {
    Split(ReadU16(block), palette[0]);
    Split(ReadU16(block + 2), palette[1]);
    for (unsigned ch = 0; ch < 3; ++ch) {
        unsigned c0 = palette[0][ch], c1 = palette[1][ch];
        palette[2][ch] = (uint8_t)((2 * c0 + c1 + 1) / 3);
        palette[3][ch] = (uint8_t)((c0 + 2 * c1 + 1) / 3);
    }
}

uint32_t ReadIndices(const uint8_t block[8]) {
    return (uint32_t)block[4] | (uint32_t)block[5] << 8 | (uint32_t)block[6] << 16 | (uint32_t)block[7] << 24;
}

void Decode(const uint8_t block[8], Texels* out) {
    uint8_t palette[4][3];
    DecodePalette(block, palette);
    uint32_t indices = ReadIndices(block);
    for (unsigned n = 0; n < 16; ++n)
        MemCopy(out->c[n], palette[indices >> (2 * n) & 3], 3);
}

uint16_t Pack(const uint8_t c[3]) {
    return (uint16_t)(c[0] << 11 | c[1] << 5 | c[2]);
}

void Encode(const Texels& texels, uint8_t out[8]) {
    static const uint8_t index[4] = {0, 2, 3, 1};
    unsigned key[16];
    unsigned dark = 0, bright = 0; // texels, compared as (key, 4 * column + row)
    for (unsigned n = 0; n < 16; ++n) {
        const uint8_t* c = texels.c[n];
        key[n] = 3u * c[0] + 5u * c[1] + c[2];
    }
    auto order = [&](unsigned n) { return key[n] << 4 | (n & 3) << 2 | n >> 2; };
    for (unsigned n = 1; n < 16; ++n) {
        if (order(n) < order(dark)) dark = n;
        if (order(n) > order(bright)) bright = n;
    }
    unsigned lo = key[dark], r = key[bright] - lo;
    uint32_t indices = 0;
    for (unsigned n = 0; n < 16; ++n) {
        uint32_t q = (uint32_t)(uint16_t)(s_blendTables.recipInv[r] - lo + key[n]) * s_blendTables.recip[r] >> 16;
        indices |= (uint32_t)index[q < 3 ? q : 3] << (2 * n);
    }
    uint16_t d = Pack(texels.c[dark]), b = Pack(texels.c[bright]);
    if (d < b) {
        uint16_t t = d;
        d = b;
        b = t;
        indices ^= 0x55555555;
    }
    out[0] = (uint8_t)d;
    out[1] = (uint8_t)(d >> 8);
    out[2] = (uint8_t)b;
    out[3] = (uint8_t)(b >> 8);
    for (unsigned i = 0; i < 4; ++i)
        out[4 + i] = (uint8_t)(indices >> (8 * i));
}

} // namespace

void TrnDxtBlendLayers(const TrnBlendLayer* first, const TrnBlendLayer* end, uint8_t out[8]) {
    Texels acc;
    Decode(first->block, &acc);
    for (const TrnBlendLayer* layer = first + 1; layer < end; ++layer) {
        if (!layer->mask) continue;
        uint8_t palette[4][3];
        DecodePalette(layer->block, palette);
        uint32_t indices = ReadIndices(layer->block);
        for (unsigned n = 0; n < 16; ++n) {
            int a = 17 * (int)(layer->mask >> (4 * n) & 15);
            const uint8_t* top = palette[indices >> (2 * n) & 3];
            for (unsigned ch = 0; ch < 3; ++ch)
                acc.c[n][ch] = (uint8_t)(((a * top[ch] + (255 - a) * acc.c[n][ch]) * 258) >> 16);
        }
    }
    Encode(acc, out);
}

void TrnDxtBlendSelect(const TrnBlendLayer layers[3], uint8_t out[8]) {
    auto full = [](const TrnBlendLayer& layer) { return layer.mask == ~(uint64_t)0; };
    if (full(layers[2])) {
        MemCopy(out, layers[2].block, 8);
    } else if (layers[2].mask) {
        const TrnBlendLayer* first = full(layers[1]) ? layers + 1 : layers;
        TrnDxtBlendLayers(first, layers + 3, out);
    } else if (full(layers[1])) {
        MemCopy(out, layers[1].block, 8);
    } else if (layers[1].mask) {
        TrnDxtBlendLayers(layers, layers + 2, out);
    } else {
        MemCopy(out, layers[0].block, 8);
    }
}

void TrnDxtReduceBlocks(const uint8_t* topLeft, unsigned blockStride, uint8_t out[8]) {
    const uint8_t* blocks[4] = {topLeft, topLeft + 8, topLeft + blockStride, topLeft + blockStride + 8};
    Texels square[4], reduced;
    for (unsigned i = 0; i < 4; ++i)
        Decode(blocks[i], &square[i]);
    for (unsigned y = 0; y < 4; ++y) {
        for (unsigned x = 0; x < 4; ++x) {
            const Texels& source = square[(y / 2) * 2 + x / 2];
            unsigned n = (y % 2) * 8 + (x % 2) * 2; // top-left texel of the 2 x 2 in its block
            for (unsigned ch = 0; ch < 3; ++ch) {
                unsigned sum = source.c[n][ch] + source.c[n + 1][ch] + source.c[n + 4][ch] + source.c[n + 5][ch];
                reduced.c[4 * y + x][ch] = (uint8_t)(sum >> 2);
            }
        }
    }
    Encode(reduced, out);
}
