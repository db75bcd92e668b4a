// DXT1 block kernels of the low-detail textures: layer blend, re-encoding, layer choice and mip reduction.
#include <gtest/gtest.h>

#include <array>

#include "Engine/Map/Terrain/TerrainLocal.h"

namespace TrnTexDxt1TestFile {

using Block = std::array<uint8_t, 8>;

Block MakeBlock(uint16_t c0, uint16_t c1, uint32_t indices) {
    return {(uint8_t)c0,
            (uint8_t)(c0 >> 8),
            (uint8_t)c1,
            (uint8_t)(c1 >> 8),
            (uint8_t)indices,
            (uint8_t)(indices >> 8),
            (uint8_t)(indices >> 16),
            (uint8_t)(indices >> 24)};
}

TrnBlendLayer Layer(uint64_t mask, const Block& block) {
    TrnBlendLayer layer;
    layer.mask = mask;
    MemCopy(layer.block, block.data(), 8);
    return layer;
}

// Decodes a block to its 16 texels as 5:6:5 words (four-colour palette whatever the endpoint order).
std::array<uint16_t, 16> Texels(const Block& b) {
    uint16_t c[2] = {(uint16_t)(b[0] | b[1] << 8), (uint16_t)(b[2] | b[3] << 8)};
    uint32_t indices = (uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 24;
    auto mix = [&](unsigned w0, unsigned w1) {
        unsigned out = 0;
        const unsigned shifts[3] = {11, 5, 0}, masks[3] = {31, 63, 31};
        for (unsigned ch = 0; ch < 3; ++ch) {
            unsigned v0 = c[0] >> shifts[ch] & masks[ch], v1 = c[1] >> shifts[ch] & masks[ch];
            out |= ((w0 * v0 + w1 * v1 + 1) / 3) << shifts[ch];
        }
        return (uint16_t)out;
    };
    const uint16_t palette[4] = {c[0], c[1], mix(2, 1), mix(1, 2)};
    std::array<uint16_t, 16> out;
    for (unsigned n = 0; n < 16; ++n)
        out[n] = palette[indices >> (2 * n) & 3];
    return out;
}

// Four blocks in a row-of-blocks stride of 16 bytes: top-left, top-right, bottom-left, bottom-right.
std::array<uint8_t, 32> Square(const Block& tl, const Block& tr, const Block& bl, const Block& br) {
    std::array<uint8_t, 32> square;
    const Block* blocks[4] = {&tl, &tr, &bl, &br};
    for (unsigned i = 0; i < 4; ++i)
        MemCopy(square.data() + 8 * i, blocks[i]->data(), 8);
    return square;
}

Block Blend(const std::vector<TrnBlendLayer>& layers) {
    Block out;
    TrnDxtBlendLayers(layers.data(), layers.data() + layers.size(), out.data());
    return out;
}

TEST(TrnTexDxt1Test, FullWeightTakesTheTopLayerAndZeroKeepsTheBase) {
    // Two-colour blocks whose endpoints sit on every channel's ends and middle.
    const Block base = MakeBlock(0x07E0, 0xF81F, 0x00FF00FF), top = MakeBlock(0x8410, 0x0821, 0x5555AAAA);
    EXPECT_EQ(Texels(Blend({Layer(0, base), Layer(~0ull, top)})), Texels(top));
    EXPECT_EQ(Texels(Blend({Layer(0, base), Layer(0, top)})), Texels(base));
    // Weight 15 on the top row only: that row from the top layer (one colour), the rest from the base (another).
    const Block red = MakeBlock(0xF800, 0xF800, 0), blue = MakeBlock(0x001F, 0x001F, 0);
    std::array<uint16_t, 16> texels = Texels(Blend({Layer(0, blue), Layer(0xFFFF, red)}));
    for (unsigned n = 0; n < 16; ++n)
        EXPECT_EQ(texels[n], n < 4 ? 0xF800 : 0x001F) << n;
}

TEST(TrnTexDxt1Test, EncodingKeepsOneColourAndOrdersTwo) {
    // One colour: that colour in both endpoints, every index 0.
    EXPECT_EQ(Blend({Layer(0, MakeBlock(0x1234, 0x9999, 0))}), MakeBlock(0x1234, 0x1234, 0));
    // Black left half, white right half: white is colour 0 (index 0), black colour 1 (index 1).
    Block halves = Blend({Layer(0, MakeBlock(0x0000, 0xFFFF, 0x50505050))});
    EXPECT_EQ(halves, MakeBlock(0xFFFF, 0x0000, 0x05050505));
    // Half weight: 17 * 8 = 136 of white over black gives ((136 * 31) * 258) >> 16 = 16 red and blue, 33 green.
    Block grey = Blend({Layer(0, MakeBlock(0, 0, 0)), Layer(0x8888888888888888ull, MakeBlock(0xFFFF, 0xFFFF, 0))});
    EXPECT_EQ(grey, MakeBlock(16 << 11 | 33 << 5 | 16, 16 << 11 | 33 << 5 | 16, 0));
}

// Keys k = 3R + 5G + B; a texel's index follows q = ((inv[r] - lo + k) * recip[r]) >> 16 mapped {0, 2, 3, 1}.
TEST(TrnTexDxt1Test, IndexStepsFollowTheTables) {
    // Range 1: both keys give q 0, so the block draws black only (the tables round down below 6).
    Block one = Blend({Layer(0, MakeBlock(0x0000, 0x0001, 0x40000000))});
    EXPECT_EQ(one, MakeBlock(0x0001, 0x0000, 0x55555555));
    // Range 6 from a reduction of one-colour blocks (each output quadrant is one block's colour): key 6 reaches
    // q 3, key 3 rounds up to q 2 ((1 + 3) * 0x8000 >> 16), key 2 to q 1.
    const Block c6 = MakeBlock(6, 6, 0), c3 = MakeBlock(3, 3, 0), c2 = MakeBlock(2, 2, 0), c0 = MakeBlock(0, 0, 0);
    std::array<uint8_t, 32> square = Square(c0, c3, c2, c6);
    Block out;
    TrnDxtReduceBlocks(square.data(), 16, out.data());
    // Darkest 0 (colour 1 after the swap), brightest 6 (colour 0); q 0/2/1/3 → indices 0/3/2/1, then XOR 1.
    uint32_t expected = 0;
    for (unsigned n = 0; n < 16; ++n) {
        unsigned x = n % 4, y = n / 4;
        unsigned q = (y < 2 ? (x < 2 ? 0 : 2) : (x < 2 ? 1 : 3));
        const unsigned index[4] = {0, 2, 3, 1};
        expected |= (index[q] ^ 1u) << (2 * n);
    }
    EXPECT_EQ(out, MakeBlock(6, 0, expected));
}

TEST(TrnTexDxt1Test, ReductionAveragesTwoByTwo) {
    // Top-left block: red on the left two columns, black on the right; the others black.
    const Block left = MakeBlock(0xF800, 0x0000, 0x50505050), black = MakeBlock(0, 0, 0);
    std::array<uint8_t, 32> square = Square(left, black, black, black);
    Block out;
    TrnDxtReduceBlocks(square.data(), 16, out.data());
    std::array<uint16_t, 16> texels = Texels(out);
    for (unsigned n = 0; n < 16; ++n)
        EXPECT_EQ(texels[n], n == 0 || n == 4 ? 0xF800 : 0) << n;
}

TEST(TrnTexDxt1Test, SelectionCopiesOrBlends) {
    const Block b0 = MakeBlock(0x001F, 0x001F, 0), b1 = MakeBlock(0x07E0, 0x07E0, 0), b2 = MakeBlock(0xF800, 0xF800, 0);
    const uint64_t full = ~0ull, half = 0xFFFFFFFF, empty = 0;
    struct Case {
        uint64_t m1, m2;
        std::vector<uint16_t> rows; // colour of each texel row, top first
    };
    const Case cases[] = {
        {half, full, {0xF800, 0xF800, 0xF800, 0xF800}},   // layer 2 full: its block
        {full, half, {0xF800, 0xF800, 0x07E0, 0x07E0}},   // layer 1 full under a partial 2
        {half, half, {0xF800, 0xF800, 0x001F, 0x001F}},   // blends from layer 0
        {full, empty, {0x07E0, 0x07E0, 0x07E0, 0x07E0}},  // layer 1 full, 2 empty
        {half, empty, {0x07E0, 0x07E0, 0x001F, 0x001F}},  // layers 0 and 1
        {empty, empty, {0x001F, 0x001F, 0x001F, 0x001F}}, // layer 0 alone
    };
    for (const Case& c : cases) {
        const TrnBlendLayer layers[3] = {Layer(0, b0), Layer(c.m1, b1), Layer(c.m2, b2)};
        Block out;
        TrnDxtBlendSelect(layers, out.data());
        std::array<uint16_t, 16> texels = Texels(out);
        for (unsigned n = 0; n < 16; ++n)
            EXPECT_EQ(texels[n], c.rows[n / 4]) << std::hex << c.m1 << " " << c.m2 << " texel " << n;
    }
    // Partial, full, empty: layer 1's block exactly as it is.
    const Block odd = MakeBlock(0x1234, 0x4321, 0x12345678);
    const TrnBlendLayer layers[3] = {Layer(half, b0), Layer(full, odd), Layer(empty, b2)};
    Block out;
    TrnDxtBlendSelect(layers, out.data());
    EXPECT_EQ(out, odd);
}

} // namespace TrnTexDxt1TestFile
