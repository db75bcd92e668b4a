#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgLocal.h"
#include "Engine/Gr/Img/ImgTestImage.h"

namespace img_mip_test {

namespace {

using Words = std::vector<uint32_t>;

struct Image : img_test::CTestImage {
    using CTestImage::CTestImage;
    void Generate(unsigned provided = 1) { ImgMipGenerate(bits, format, dims, nullptr, provided, levels); }

    // A level in ARGB 8888, one word per texel of the level.
    Words Argb(unsigned level) const {
        ImgDims size = Dims(level);
        Words words(size.x * size.y);
        uint8_t* dest[1] = {(uint8_t*)words.data()};
        const uint8_t* source[1] = {bits[level]};
        ImgBltLevels(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr, format, nullptr, size, 1, 0, nullptr);
        return words;
    }
    void SetArgb(unsigned level, const Words& words) {
        uint8_t* dest[1] = {bits[level]};
        const uint8_t* source[1] = {(const uint8_t*)words.data()};
        ImgBltLevels(dest, nullptr, format, nullptr, source, nullptr, GR_FORMAT_ARGB8888, nullptr, Dims(level), 1, 0,
                     nullptr);
    }
};

// Four (or two) texels of a 2 x 2 (2 x 1, 1 x 2) level 0 become one texel of level 1.
struct PixelCase {
    const char* name;
    GrFormat format;
    ImgDims dims;
    uint32_t samples[4];
    uint32_t expected;
};
constexpr PixelCase kPixelCases[] = {
    {"box when alphas agree", GR_FORMAT_ARGB8888, {2, 2}, {0x80000001, 0x80000102, 0x80000102, 0x80000102}, 0x80000102},
    {"transparent colours count nothing",
     GR_FORMAT_ARGB8888,
     {2, 2},
     {0xff102030, 0xff305070, 0x00ffffff, 0x00ffffff},
     0x7f203850},
    {"x byte weighs like alpha", GR_FORMAT_XRGB8888, {2, 1}, {0x40000000, 0xc00000ff}, 0x800000bf},
    {"reversed order alike", GR_FORMAT_ABGR8888, {1, 2}, {0xff000010, 0xff000021}, 0xff000019},
    {"4444 weighted", GR_FORMAT_ARGB4444, {2, 2}, {0xf00f, 0xf00f, 0x5f00, 0x5f00}, 0xa30b},
    {"1555 one opaque of four", GR_FORMAT_ARGB1555, {2, 2}, {0x0000, 0x7fff, 0x8421, 0x0000}, 0x0421},
    {"1555 two opaque of four", GR_FORMAT_ARGB1555, {2, 2}, {0x8001, 0x7fff, 0x8002, 0x0000}, 0x8001},
    {"1555 three opaque of four", GR_FORMAT_ARGB1555, {2, 2}, {0x8003, 0x8003, 0x8006, 0x7fff}, 0x8004},
    {"1555 one opaque of two", GR_FORMAT_ARGB1555, {2, 1}, {0x1234, 0x8421}, 0x8421},
    {"1555 all transparent", GR_FORMAT_ARGB1555, {2, 2}, {0x0001, 0x0002, 0x0002, 0x0002}, 0x0002},
    {"888 per byte", GR_FORMAT_RGB888, {2, 2}, {0x0000ff, 0x00ff00, 0xff0000, 0x010101}, 0x404040},
    {"bgr alike", GR_FORMAT_BGR888, {2, 1}, {0x000001, 0x000002}, 0x000002},
    {"565 per field", GR_FORMAT_RGB565, {2, 2}, {0xf800, 0x07e0, 0x001f, 0x0000}, 0x4208},
    {"555 top bit cleared", GR_FORMAT_RGB555, {2, 2}, {0xffff, 0xffff, 0xffff, 0xffff}, 0x7fff},
    {"al88 weighted", GR_FORMAT_AL88, {2, 2}, {0xff10, 0x0090, 0x0090, 0x0090}, 0x3f10},
    {"al44 weighted", GR_FORMAT_AL44, {1, 2}, {0xf2, 0x3a}, 0x93},
    {"8 bit box", GR_FORMAT_L8, {2, 2}, {0, 0, 1, 1}, 1},
    {"8 bit box rounds half up", GR_FORMAT_A8, {2, 1}, {0x10, 0x11}, 0x11},
    {"al8 alike", GR_FORMAT_AL8, {2, 2}, {0xff, 0xff, 0x00, 0x00}, 0x80},
};

} // namespace

TEST(ImgMip, PixelRules) {
    for (const PixelCase& c : kPixelCases) {
        SCOPED_TRACE(c.name);
        Image image(c.format, c.dims, 2);
        unsigned bytes = ImgFmtGetBitCount(c.format) / 8;
        for (unsigned i = 0; i < c.dims.x * c.dims.y; ++i) {
            uint32_t sample = c.samples[i];
            std::memcpy(image.bits[0] + i * bytes, &sample, bytes);
        }
        image.Generate();
        uint32_t result = 0;
        std::memcpy(&result, image.bits[1], bytes);
        EXPECT_EQ(result, c.expected) << std::hex << result;
    }
}

// Rows of 8: 4 x 1, 2 x 1 and 1 x 1 from pairs side by side; a column of 4: pairs one above the other.
TEST(ImgMip, SingleRowsAndColumns) {
    Image row(GR_FORMAT_L8, {8, 1}, 4);
    const uint8_t values[8] = {0, 2, 4, 6, 8, 10, 12, 20};
    std::memcpy(row.bits[0], values, 8);
    row.Generate();
    EXPECT_EQ(std::vector<uint8_t>(row.bits[1], row.bits[1] + 4), (std::vector<uint8_t>{1, 5, 9, 16}));
    EXPECT_EQ(std::vector<uint8_t>(row.bits[2], row.bits[2] + 2), (std::vector<uint8_t>{3, 13}));
    EXPECT_EQ(row.bits[3][0], 8);

    Image column(GR_FORMAT_L8, {1, 4}, 3);
    std::memcpy(column.bits[0], values, 4);
    column.Generate();
    EXPECT_EQ(column.bits[1][0], 1);
    EXPECT_EQ(column.bits[1][1], 5);
    EXPECT_EQ(column.bits[2][0], 3);
}

// Rows wide enough for the vector path and a remainder: every texel of level 1 by the alpha-weighted rule written
// out, over blocks of equal alphas (zero among them), of mixed ones and of some transparent texels.
TEST(ImgMip, WideArgbRowsFollowTheRule) {
    Image image(GR_FORMAT_ARGB8888, {84, 6}, 2);
    std::mt19937 random(3);
    uint32_t* texels = (uint32_t*)image.bits[0];
    for (unsigned y = 0; y < 6; y += 2) {
        for (unsigned x = 0; x < 84; x += 2) {
            const unsigned kind = random() % 3, shared = random() % 4 ? random() & 0xff : 0;
            for (unsigned i = 0; i < 4; ++i) {
                const uint32_t alpha = kind == 0 ? shared : kind == 1 ? random() & 0xff : (random() % 2) * 0xff;
                texels[(y + i / 2) * 84 + x + i % 2] = alpha << 24 | ((uint32_t)random() & 0xffffff);
            }
        }
    }
    image.Generate();
    const uint32_t* level = (const uint32_t*)image.bits[1];
    for (unsigned y = 0; y < 3; ++y) {
        for (unsigned x = 0; x < 42; ++x) {
            const uint32_t s[4] = {texels[2 * y * 84 + 2 * x], texels[2 * y * 84 + 2 * x + 1],
                                   texels[(2 * y + 1) * 84 + 2 * x], texels[(2 * y + 1) * 84 + 2 * x + 1]};
            uint32_t a[4], sum = 0;
            for (unsigned i = 0; i < 4; ++i)
                sum += a[i] = s[i] >> 24;
            const bool equal = a[0] == a[1] && a[0] == a[2] && a[0] == a[3];
            uint32_t expected = sum / 4 << 24;
            for (unsigned shift = 0; shift < 24; shift += 8) {
                uint32_t total = 0;
                for (unsigned i = 0; i < 4; ++i)
                    total += ((s[i] >> shift) & 0xff) * (equal ? 1 : a[i]);
                expected |= (equal ? (total + 2) / 4 : total / sum) << shift;
            }
            ASSERT_EQ(level[y * 42 + x], expected) << x << ", " << y;
        }
    }
}

// Row k of the new level comes from rows 2k and 2k + 1 at the given pitches; padding stays untouched.
TEST(ImgMip, GivenPitches) {
    uint8_t source[4 * 16], dest[2 * 8];
    std::memset(source, 0xee, sizeof source);
    std::memset(dest, 0xee, sizeof dest);
    for (unsigned y = 0; y < 4; ++y) {
        for (unsigned x = 0; x < 4; ++x)
            source[y * 16 + x] = (uint8_t)(10 * y + 2 * x);
    }
    uint8_t* levels[2] = {source, dest};
    const unsigned pitches[2] = {16, 8};
    ImgMipGenerate(levels, GR_FORMAT_L8, {4, 4}, pitches, 1, 2);
    const uint8_t expected[16] = {6,  10, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee,
                                  26, 30, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
    EXPECT_EQ(std::memcmp(dest, expected, sizeof expected), 0);
}

// A level already provided is kept; levels from levelsProvided on are made from it.
TEST(ImgMip, FromALaterLevel) {
    Image image(GR_FORMAT_L8, {4, 4}, 3);
    std::memset(image.bits[0], 0x11, 16);
    std::memset(image.bits[1], 0x40, 4);
    image.Generate(2);
    EXPECT_EQ(image.bits[0][0], 0x11);
    EXPECT_EQ(image.bits[2][0], 0x40);
    image.Generate(3); // nothing to make
    EXPECT_EQ(image.bits[2][0], 0x40);
}

// Each quadrant of the 16 x 16 level 0 is one colour, and the four lie on one line in colour space, so every
// block of every level encodes closely and the mip chain of the blocks follows the chain made from the decoded
// level 0 in ARGB 8888.
TEST(ImgMip, BlockFormatsFollowTheDecodedChain) {
    struct Row {
        GrFormat format;
        uint32_t quadrants[4];
        int tolerance;
    };
    const Row rows[] = {
        {GR_FORMAT_DXT1, {0xffff0000, 0xffaa0055, 0xff5500aa, 0xff0000ff}, 10},
        // Premultiplied colours at changing alphas leave the line, and each level quantises them again.
        {GR_FORMAT_DXT2, {0xffff0000, 0xf0aa0055, 0xe05500aa, 0xd00000ff}, 24},
        {GR_FORMAT_DXT3, {0xffff0000, 0x80aa0055, 0x405500aa, 0x000000ff}, 10},
        {GR_FORMAT_DXT4, {0xffff0000, 0xf0aa0055, 0xe05500aa, 0xd00000ff}, 24},
        {GR_FORMAT_DXT5, {0xffff0000, 0xc0aa0055, 0x805500aa, 0x400000ff}, 16},
        {GR_FORMAT_DXTA, {0xff000000, 0x80000000, 0x40000000, 0x00000000}, 10},
        // The intensity stays 255, so stored colour and intensity average like their product.
        {GR_FORMAT_DXTL, {0xffffff00, 0xffaaff55, 0xff55ffaa, 0xff00ffff}, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        Image image(row.format, {16, 16}, 5);
        Words level0(256);
        for (unsigned p = 0; p < 256; ++p)
            level0[p] = row.quadrants[(p / 128) * 2 + (p % 16) / 8];
        image.SetArgb(0, level0);

        Image expected(GR_FORMAT_ARGB8888, {16, 16}, 5);
        Words decoded = image.Argb(0);
        std::memcpy(expected.bits[0], decoded.data(), 1024);
        expected.Generate();
        image.Generate();
        for (unsigned level = 1; level < 5; ++level) {
            Words actual = image.Argb(level);
            const uint32_t* wanted = (const uint32_t*)expected.bits[level];
            for (size_t p = 0; p < actual.size(); ++p) {
                // The colour of a transparent texel is not kept.
                for (unsigned shift = wanted[p] >> 24 ? 0 : 24; shift < 32; shift += 8) {
                    int a = (actual[p] >> shift) & 0xff, e = (wanted[p] >> shift) & 0xff;
                    ASSERT_LE(std::abs(a - e), row.tolerance)
                        << "level " << level << " texel " << p << std::hex << " " << actual[p] << " " << wanted[p];
                }
            }
        }
    }
}

// A 4 x 4 DXT1 level shrunk to 2 x 2 reads its one source block and fills the top-left of the destination block,
// by the one-bit-alpha rule: two opaque texels of four give their average, opaque.
TEST(ImgMip, Dxt1SmallLevels) {
    Image image(GR_FORMAT_DXT1, {4, 4}, 3);
    // Three-colour block with blue and red ends, the rest blue. Top-left 2 x 2: red, blue / transparent twice.
    const uint8_t block[8] = {0x1f, 0x00, 0x00, 0xf8, 0x01, 0x0f, 0x00, 0x00};
    std::memcpy(image.bits[0], block, 8);
    image.Generate();
    Words level1 = image.Argb(1);
    EXPECT_EQ(level1[0] >> 24, 0xffu);
    EXPECT_NEAR((int)(level1[0] >> 16 & 0xff), 127, 6);
    EXPECT_EQ(level1[0] >> 8 & 0xff, 0u);
    EXPECT_NEAR((int)(level1[0] & 0xff), 127, 6);
    EXPECT_EQ(level1[1], 0xff0000ffu);
    EXPECT_EQ(level1[2], 0xff0000ffu);
    Words level2 = image.Argb(2);
    EXPECT_EQ(level2[0] >> 24, 0xffu);
}

// DXT2 and DXT4 average plain colour: premultiplied and un-premultiplied again, a colour at low alpha comes
// back close to itself.
TEST(ImgMip, PremultipliedBlocks) {
    for (GrFormat format : {GR_FORMAT_DXT2, GR_FORMAT_DXT4}) {
        SCOPED_TRACE(format);
        Image image(format, {8, 8}, 2);
        image.SetArgb(0, Words(64, 0x40800000));
        image.Generate();
        for (uint32_t word : image.Argb(1)) {
            EXPECT_NEAR((int)(word >> 24), 0x44, 4);
            EXPECT_NEAR((int)((word >> 16) & 0xff), 0x80, 12);
        }
    }
}

// An 8 x 8 blit to (8, 8) of a 64 x 64 image with 7 levels converts levels 0 to 3 (8, 4, 2 and 1 pixels) and
// rebuilds levels 4 to 6 from the level above with the format's own filter.
TEST(ImgMip, BlitRegeneratesTheLevelsBelow) {
    constexpr uint32_t BACKGROUND = 0xff204060;
    Image dest(GR_FORMAT_ARGB8888, {64, 64}, 7);
    for (unsigned level = 0; level < 7; ++level) {
        uint32_t* words = (uint32_t*)dest.bits[level];
        for (size_t p = 0; p < dest.Bytes(level) / 4; ++p)
            words[p] = BACKGROUND;
    }
    Image source(GR_FORMAT_ARGB8888, {8, 8}, 4);
    std::mt19937 random(7);
    for (unsigned level = 0; level < 4; ++level) {
        uint32_t* words = (uint32_t*)source.bits[level];
        for (size_t p = 0; p < source.Bytes(level) / 4; ++p)
            words[p] = (uint32_t)random() | 0x80000000;
    }
    unsigned passes = 0;
    ImgBlt(dest.bits, nullptr, GR_FORMAT_ARGB8888, {8, 8}, {64, 64}, nullptr, source.bits, nullptr, GR_FORMAT_ARGB8888,
           {0, 0, 8, 8}, {8, 8}, nullptr, 7, 0, &passes);
    EXPECT_EQ(passes, 1u);

    for (unsigned level = 0; level < 4; ++level) {
        unsigned side = 64 >> level, at = 8 >> level, size = 8 >> level;
        const uint32_t* words = (const uint32_t*)dest.bits[level];
        const uint32_t* from = (const uint32_t*)source.bits[level];
        for (unsigned y = 0; y < side; ++y) {
            for (unsigned x = 0; x < side; ++x) {
                bool inside = x >= at && x < at + size && y >= at && y < at + size;
                uint32_t expected = inside ? from[(y - at) * size + x - at] : BACKGROUND;
                ASSERT_EQ(words[y * side + x], expected) << "level " << level << " at " << x << ", " << y;
            }
        }
    }

    // The background is its own mip chain, so regenerating the whole of levels 4 to 6 gives the same pixels.
    Image rebuilt(GR_FORMAT_ARGB8888, {64, 64}, 7);
    for (unsigned level = 0; level < 4; ++level)
        std::memcpy(rebuilt.bits[level], dest.bits[level], dest.Bytes(level));
    rebuilt.Generate(4);
    for (unsigned level = 4; level < 7; ++level)
        EXPECT_EQ(std::memcmp(rebuilt.bits[level], dest.bits[level], dest.Bytes(level)), 0) << "level " << level;
    EXPECT_NE(((const uint32_t*)dest.bits[4])[0], BACKGROUND);
}

TEST(ImgMipDeathTest, CallerErrors) {
    Image image(GR_FORMAT_ARGB8888, {8, 8}, 4);
    EXPECT_DEATH(ImgMipGenerate(image.bits, GR_FORMAT_ARGB8888, {8, 8}, nullptr, 0, 2), "levelsProvided");
    EXPECT_DEATH(ImgMipGenerate(image.bits, GR_FORMAT_UV88, {8, 8}, nullptr, 1, 2), "shrink");
    EXPECT_DEATH(ImgMipGenerate(image.bits, GR_FORMAT_ARGB8888, {3, 8}, nullptr, 1, 2),
                 "\\(prevDims.x == 1\\) \\|\\| !\\(prevDims.x & 1\\)");
    EXPECT_DEATH(ImgMipGenerate(image.bits, GR_FORMAT_ARGB8888, {8, 3}, nullptr, 1, 2),
                 "\\(prevDims.y == 1\\) \\|\\| !\\(prevDims.y & 1\\)");
    EXPECT_DEATH(ImgMipGenerate(image.bits, GR_FORMAT_ARGB8888, {1, 1}, nullptr, 1, 2), "prevDims.y > nextDims.y");
}

} // namespace img_mip_test
