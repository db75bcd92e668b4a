#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgLocal.h"

namespace {

struct Inverse {
    uint8_t* table;
    explicit Inverse(const uint32_t* palette) : table(ImgPalCreateInverse(palette)) {}
    ~Inverse() { ImgPalFreeInverse(table); }
    uint8_t operator[](unsigned entry) const { return table[entry]; }
};

uint32_t Rgb565(unsigned r, unsigned g, unsigned b) {
    return (g_imgPrecTable[IMG_PREC_DN_5_8 + r] << 11) | (g_imgPrecTable[IMG_PREC_DN_6_8 + g] << 5) |
           g_imgPrecTable[IMG_PREC_DN_5_8 + b];
}

uint32_t Square(int value) {
    return (uint32_t)(value * value);
}

uint32_t Distance(uint32_t colour, unsigned r, unsigned g, unsigned b) {
    return Square((int)((colour >> 16) & 0xff) - (int)r) + Square((int)((colour >> 8) & 0xff) - (int)g) +
           Square((int)(colour & 0xff) - (int)b);
}

// A DXT5 block: alpha endpoints and sixteen 3-bit indices, colour half zero.
std::vector<uint8_t> Dxt5Block(uint8_t a0, uint8_t a1, const unsigned (&indices)[16]) {
    std::vector<uint8_t> block(16);
    block[0] = a0;
    block[1] = a1;
    uint64_t bits = 0;
    for (unsigned texel = 0; texel < 16; ++texel)
        bits |= (uint64_t)indices[texel] << (3 * texel);
    for (unsigned byte = 0; byte < 6; ++byte)
        block[2 + byte] = (uint8_t)(bits >> (8 * byte));
    return block;
}

} // namespace

TEST(ImgPal, HasAlpha) {
    uint32_t palette[256];
    for (uint32_t& entry : palette)
        entry = 0xff123456;
    EXPECT_FALSE(ImgPaletteHasAlpha(palette));
    palette[200] = 0xfe123456;
    EXPECT_TRUE(ImgPaletteHasAlpha(palette));
}

TEST(ImgPal, InverseOfSparsePalette) {
    uint32_t palette[256];
    for (uint32_t& entry : palette)
        entry = 0xff000000;
    palette[5] = palette[9] = 0xffff0000; // equal colours: the lower index wins
    palette[40] = 0x10ffffff;             // too transparent to stand for white
    palette[41] = 0x7fffffff;
    palette[42] = 0x10000000; // as transparent as 40: the first one counts
    Inverse inverse(palette);
    EXPECT_EQ(inverse[0xF800], 5);
    EXPECT_EQ(inverse[0x0000], 0);
    // A cell without candidates takes the one nearest its centre, ties to the higher index: the white corner
    // holds red 9 (nearer than black), the blue corner black 255.
    EXPECT_EQ(inverse[0xFFFF], 9);
    EXPECT_EQ(inverse[0x001F], 255);
    EXPECT_EQ(inverse[IMG_PAL_INVERSE_TRANSPARENT], 40);
}

TEST(ImgPal, InverseFindsNearbyEntries) {
    // A palette of 256 distinct colours spread over the cube; every colour maps to an entry close to it.
    uint32_t palette[256];
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = 0xff000000 | ((i * 37) & 0xff) << 16 | ((i * 101) & 0xff) << 8 | ((i * 173) & 0xff);
    palette[77] = 0x00000000;
    Inverse inverse(palette);
    EXPECT_EQ(inverse[IMG_PAL_INVERSE_TRANSPARENT], 77);
    for (unsigned i = 0; i < 256; ++i) {
        if (i == 77) continue;
        uint32_t c = palette[i];
        unsigned r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
        uint8_t chosen = inverse[Rgb565(r, g, b)];
        EXPECT_NE(chosen, 77); // never a transparent entry for a colour
        // The 5:6:5 rounding moves a colour by at most 4, 2 and 4: the chosen entry is as near as that allows.
        EXPECT_LE(Distance(palette[chosen], r, g, b), 2 * Square(8) + Square(4)) << i;
    }
}

TEST(ImgPal, InverseWithoutCandidates) {
    uint32_t palette[256];
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = (0x40 + (i % 50)) << 24 | i;
    palette[3] = 0x01ffffff;
    Inverse inverse(palette);
    EXPECT_EQ(inverse[IMG_PAL_INVERSE_TRANSPARENT], 3);
    for (unsigned colour = 0; colour < 65536; colour += 97)
        EXPECT_EQ(inverse[colour], 3);
}

TEST(ImgPal, SampleDxt5) {
    unsigned indices[16] = {2, 1, 0, 7, 6, 5, 4, 3, 2, 2, 2, 2, 2, 2, 2, 2};
    std::vector<uint8_t> block = Dxt5Block(200, 100, indices);
    EXPECT_EQ(ImgSample(block.data(), GR_FORMAT_DXT5, {4, 4}, {0, 0}), (6 * 200 + 100 + 3) / 7u); // 186
    EXPECT_EQ(ImgSample(block.data(), GR_FORMAT_DXT5, {4, 4}, {0.34f, 0}), 100u);
    EXPECT_EQ(ImgSample(block.data(), GR_FORMAT_DXT5, {4, 4}, {0.67f, 0}), 200u);

    // Six-value mode rounds with 3: index 2 of (100, 200) gives (400 + 200 + 3) / 5 = 120.
    std::vector<uint8_t> six = Dxt5Block(100, 200, indices);
    EXPECT_EQ(ImgSample(six.data(), GR_FORMAT_DXT5, {4, 4}, {0, 0}), 120u);
    EXPECT_EQ(ImgSample(six.data(), GR_FORMAT_DXT5, {4, 4}, {1, 0}), 255u);   // index 7
    EXPECT_EQ(ImgSample(six.data(), GR_FORMAT_DXT5, {4, 4}, {0, 0.34f}), 0u); // index 6

    // uv (1, 1) of an 8 x 8 image is texel (7, 7): the last texel of the last block.
    std::vector<uint8_t> image(4 * 16);
    unsigned last[16] = {};
    last[13] = last[15] = 1;
    std::vector<uint8_t> lastBlock = Dxt5Block(10, 20, last);
    std::copy(lastBlock.begin(), lastBlock.end(), image.begin() + 48);
    EXPECT_EQ(ImgSample(image.data(), GR_FORMAT_DXT5, {8, 8}, {1, 1}), 20u);

    // A width that is not a multiple of 4 still finds the right block: 6 x 8 has two blocks per row.
    std::vector<uint8_t> narrow(4 * 16);
    std::copy(lastBlock.begin(), lastBlock.end(), narrow.begin() + 48);
    EXPECT_EQ(ImgSample(narrow.data(), GR_FORMAT_DXT5, {6, 8}, {1, 1}), 20u);
}

TEST(ImgPal, UnpackAlpha) {
    uint8_t** image = ImgMemAlloc(GR_FORMAT_ARGB8888, {2, 1}, 0, nullptr);
    const uint32_t pixels[3] = {0x40123456, 0xC0ABCDEF, 0x7FFFFFFF};
    struct Row {
        unsigned half;
        uint32_t expected[3];
    };
    for (Row row : {Row{1, {0x80123456, 0xFFABCDEF, 0xFEFFFFFF}}, Row{0, {0x00123456, 0x80ABCDEF, 0x00FFFFFF}}}) {
        std::memcpy(image[0], pixels, 8);
        std::memcpy(image[1], pixels + 2, 4);
        ImgUnpackAlpha(image, GR_FORMAT_ARGB8888, {2, 1}, 2, row.half);
        uint32_t result[3];
        std::memcpy(result, image[0], 8);
        std::memcpy(result + 2, image[1], 4);
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(result[i], row.expected[i]) << row.half << " " << i;
    }
    MemFree(image);
}

TEST(ImgPalDeathTest, CallerErrors) {
    EXPECT_DEATH(ImgPalFreeInverse(nullptr), "inverse");
    uint8_t block[16] = {};
    EXPECT_DEATH(ImgSample(block, GR_FORMAT_DXT1, {4, 4}, {0, 0}), "format == GR_FORMAT_DXT5");
    EXPECT_DEATH(ImgSample(nullptr, GR_FORMAT_DXT5, {4, 4}, {0, 0}), "bits");
    EXPECT_DEATH(ImgSample(block, GR_FORMAT_DXT5, {4, 4}, {1.5f, 0}), "uv.x >= 0 && uv.x <= 1");
    uint8_t* levels[1] = {block};
    EXPECT_DEATH(ImgUnpackAlpha(levels, GR_FORMAT_ARGB4444, {2, 2}, 1, 1), "unpack");
}
