/*
 * Checks colour-matrix adjustment of images in place, with ARGB 8888 as the yardstick for the
 * other formats. A level is widened by the blit, adjusted as ARGB words and narrowed back, and the
 * result is compared with adjusting the same level in its own format. Block formats are judged
 * through their decoded texels, and the matrix builders through pixels worked out by hand.
 * Builders compose onto the matrix they are given, so the tests start them from Identity();
 * ImgAdjApply overwrites its input, so the old level is copied first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgLocal.h"
#include "Engine/Gr/Img/ImgTestImage.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;

// The first two tests walk this list, so a format added here needs an adjuster as well as
// converters to and from ARGB 8888.
constexpr GrFormat kUncompressed[] = {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB1555,
                                      GR_FORMAT_RGB888,   GR_FORMAT_RGB565,   GR_FORMAT_RGB555,   GR_FORMAT_AL88,
                                      GR_FORMAT_AL44,     GR_FORMAT_AL8,      GR_FORMAT_L8};

struct Image : img_test::CTestImage {
    using CTestImage::CTestImage;
    void Apply(const ImgColorMatrix& matrix) { ImgAdjApply(bits, format, dims, levels, &matrix); }
};

ImgColorMatrix Identity() {
    ImgColorMatrix matrix;
    ImgAdjIdentity(&matrix);
    return matrix;
}

// The pixel is a by-value copy wrapped as a 1 x 1 image of one level, so the caller's word stays
// as it was and the adjusted copy is returned.
uint32_t AdjustArgb(uint32_t pixel, const ImgColorMatrix& matrix) {
    uint8_t* bits[1] = {(uint8_t*)&pixel};
    ImgAdjApply(bits, GR_FORMAT_ARGB8888, {1, 1}, 1, &matrix);
    return pixel;
}

// Null pitches leave the row sizes to the blit, so level has to be tightly packed. Callers with
// block formats pass dims that are multiples of 4, which makes the decoded texels fill words
// exactly.
Words ToArgb(GrFormat format, const Bytes& level, ImgDims dims) {
    Words words(dims.x * dims.y);
    uint8_t* dest[1] = {(uint8_t*)words.data()};
    const uint8_t* source[1] = {level.data()};
    ImgBltLevels(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr, format, nullptr, dims, 1, 0, nullptr);
    return words;
}

Bytes FromArgb(GrFormat format, const Words& words, ImgDims dims) {
    // The size comes from the format rather than from 4 bytes a pixel, so the same helper also
    // serves the block format DXTL.
    Bytes level(ImgCalcFormatLevelSize(format, dims, 0));
    uint8_t* dest[1] = {level.data()};
    const uint8_t* source[1] = {(const uint8_t*)words.data()};
    ImgBltLevels(dest, nullptr, format, nullptr, source, nullptr, GR_FORMAT_ARGB8888, nullptr, dims, 1, 0, nullptr);
    return level;
}

} // namespace

// Narrowing a widened 4-, 5- or 6-bit value gives it back, and grey through the identity stays grey.
TEST(ImgAdjust, IdentityKeepsEveryUncompressedFormat) {
    for (GrFormat format : kUncompressed) {
        SCOPED_TRACE(format);
        // 8 x 4 with four levels is a full chain: 8 x 4, 4 x 2, 2 x 1 and 1 x 1, so the adjuster
        // also meets rows of a single pixel.
        Image image(format, {8, 4}, 4, 1);
        std::vector<Bytes> before;
        for (unsigned level = 0; level < 4; ++level) {
            if (format == GR_FORMAT_RGB555) { // the unused top bit comes out clear
                // Pixels are little-endian 16-bit words, so the odd bytes hold bit 15. It has to
                // be cleared before the snapshot, or the comparison after Apply would fail on that
                // bit alone.
                for (size_t i = 1; i < image.Bytes(level); i += 2)
                    image.bits[level][i] &= 0x7f;
            }
            before.push_back(image.Level(level));
        }
        image.Apply(Identity());
        for (unsigned level = 0; level < 4; ++level)
            EXPECT_EQ(image.Level(level), before[level]) << level;
    }
}

// Every uncompressed adjuster agrees with widening to ARGB 8888, adjusting there and narrowing back with the
// blit's rules: 4-, 5- and 6-bit fields, luminance by the same weights, alpha and the X byte kept.
TEST(ImgAdjust, FormatsAgreeWithArgb8888) {
    // A hue rotation makes an output channel depend on more than one input channel, so a format
    // that mixed up its fields would not match the reference.
    ImgColorMatrix matrix = Identity();
    ImgAdjHueSaturation(0.7f, 1.3f, 0.9f, &matrix);
    ImgAdjBrightnessContrast(0.1f, 1.2f, &matrix);
    for (GrFormat format : kUncompressed) {
        if (format == GR_FORMAT_XRGB8888) continue; // widening makes it opaque
        SCOPED_TRACE(format);
        Image image(format, {16, 16}, 1, 2);
        Bytes before = image.Level(0);
        image.Apply(matrix);
        Words argb = ToArgb(format, before, {16, 16});
        for (uint32_t& word : argb)
            word = AdjustArgb(word, matrix);
        EXPECT_EQ(image.Level(0), FromArgb(format, argb, {16, 16}));
    }
    // The X byte 0x5a has to survive. The expected colour comes from an opaque ARGB pixel with the
    // same low 24 bits, and 0x5a is then put back on top.
    uint32_t xrgb = 0x5a102030;
    uint8_t* bits[1] = {(uint8_t*)&xrgb};
    ImgAdjApply(bits, GR_FORMAT_XRGB8888, {1, 1}, 1, &matrix);
    EXPECT_EQ(xrgb, (AdjustArgb(0xff102030, matrix) & 0xffffff) | 0x5a000000);
}

// Each row runs one builder on a fresh identity and one pixel through the result. The alpha byte
// is the same in pixel and expected in all rows, since the matrix works on colour only.
TEST(ImgAdjust, Builders) {
    struct Row {
        const char* name;
        void (*build)(ImgColorMatrix*);
        uint32_t pixel, expected;
    };
    // An offset of 0.25 adds 64: 0x10, 0x20 and 0x30 become 0x50, 0x60 and 0x70. ImgAdjLevels
    // takes its offsets in the order blue, green, red: with 0.125, 0 and -0.125 the pixel 0x404040
    // becomes 0x204060. Doubling 0xf0 and 0x80 passes 255 and clamps to 0xff, while 0x10 gives
    // 0x20.
    const Row rows[] = {
        {"brightness 0, contrast 1", [](ImgColorMatrix* m) { ImgAdjBrightnessContrast(0, 1, m); }, 0x80123456,
         0x80123456},
        {"contrast 0: all 128", [](ImgColorMatrix* m) { ImgAdjBrightnessContrast(0, 0, m); }, 0x80123456, 0x80808080},
        {"brightness lifts all", [](ImgColorMatrix* m) { ImgAdjBrightnessContrast(0.25f, 1, m); }, 0xff102030,
         0xff506070},
        {"levels per channel", [](ImgColorMatrix* m) { ImgAdjLevels(0.125f, 0, -0.125f, 1, m); }, 0xff404040,
         0xff204060},
        {"scale clamps high", [](ImgColorMatrix* m) { ImgAdjScale(2, 2, 2, m); }, 0x00f08010, 0x00ffff20},
        {"offsets clamp low", [](ImgColorMatrix* m) { ImgAdjBrightnessContrast(-1, 1, m); }, 0x12f08010, 0x12000000},
        // A streak class's negative saturation and value factors, passed as they are.
        {"negative factors clamp low", [](ImgColorMatrix* m) { ImgAdjHueSaturation(0, -0.2f, -0.2f, m); }, 0x34808080,
         0x34000000},
        // Scale first, then the offset: 0x40 x 0.5 + 32 (not (0x40 + 32) x 0.5).
        {"steps apply in order",
         [](ImgColorMatrix* m) {
             // 0x40 is 64, and 64 x 0.5 + 32 is 64 again. The other order would give (64 + 32) x
             // 0.5 = 48, or 0x30, so the row tells the two apart.
             ImgAdjScale(0.5f, 0.5f, 0.5f, m);
             ImgAdjLevels(0.125f, 0.125f, 0.125f, 1, m);
         },
         0xff404040, 0xff404040},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImgColorMatrix matrix = Identity();
        row.build(&matrix);
        EXPECT_EQ(AdjustArgb(row.pixel, matrix), row.expected);
    }
}

TEST(ImgAdjust, HueAndSaturation) {
    // A fixed seed gives the same 200 pixels on each run, so a failure can be repeated.
    std::mt19937 random(4);
    ImgColorMatrix same = Identity(), grey = Identity();
    ImgAdjHueSaturation(0, 1, 1, &same);
    ImgAdjHueSaturation(0, 0, 1, &grey);
    for (int i = 0; i < 200; ++i) {
        uint32_t pixel = (uint32_t)random();
        uint32_t b = pixel & 0xff, g = (pixel >> 8) & 0xff, r = (pixel >> 16) & 0xff;
        uint32_t kept = AdjustArgb(pixel, same), greyed = AdjustArgb(pixel, grey);
        EXPECT_EQ(kept >> 24, pixel >> 24);
        // Saturation 0 pulls the channels to their plain mean, without luminance weights. The
        // integer division drops up to 2/3, which the tolerance of 1 absorbs: channels 1, 1 and 0
        // have mean 0 here but may round to 1 in the adjuster.
        int mean = (int)(b + g + r) / 3;
        for (unsigned shift = 0; shift < 24; shift += 8) {
            EXPECT_NEAR((int)((kept >> shift) & 0xff), (int)((pixel >> shift) & 0xff), 1) << std::hex << pixel;
            EXPECT_NEAR((int)((greyed >> shift) & 0xff), mean, 1) << std::hex << pixel;
        }
    }
}

// Endpoint-only adjusters: texels on index 0 or 1 take the adjusted endpoint colours, the block mode and the
// transparent texels of DXT1 stay, and the alpha half of the other formats is untouched.
TEST(ImgAdjust, BlockEndpoints) {
    ImgColorMatrix matrix = Identity();
    ImgAdjHueSaturation(2.0f, 0.8f, 1.1f, &matrix);
    for (GrFormat format : {GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_FORMAT_DXT5}) {
        SCOPED_TRACE(format);
        Image image(format, {16, 16}, 1, 9);
        Bytes before = image.Level(0);
        image.Apply(matrix);
        Bytes after = image.Level(0);
        Words oldTexels = ToArgb(format, before, {16, 16}), newTexels = ToArgb(format, after, {16, 16});
        // The colour half is the last 8 bytes of a block. DXT1 has nothing before it, so colourAt
        // is 0 and the comparison of the alpha half below covers no bytes.
        unsigned blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16, colourAt = blockBytes - 8;
        for (unsigned block = 0; block < 16; ++block) {
            const uint8_t* oldColour = before.data() + block * blockBytes + colourAt;
            const uint8_t* newColour = after.data() + block * blockBytes + colourAt;
            uint32_t c0 = oldColour[0] | oldColour[1] << 8, c1 = oldColour[2] | oldColour[3] << 8;
            uint32_t n0 = newColour[0] | newColour[1] << 8, n1 = newColour[2] | newColour[3] << 8;
            EXPECT_EQ(std::memcmp(before.data() + block * blockBytes, after.data() + block * blockBytes, colourAt), 0);
            // In DXT1 the order of the endpoints selects the mode: c0 > c1 means four colours,
            // otherwise three and transparency. Equal new endpoints have no order that could be
            // compared with the old one.
            if (format == GR_FORMAT_DXT1 && n0 != n1) {
                EXPECT_EQ(c0 > c1, n0 > n1) << "mode of block " << block;
            }
            // The cast on the top byte keeps the shift by 24 out of the sign bit of int.
            uint32_t indices = oldColour[4] | oldColour[5] << 8 | oldColour[6] << 16 | (uint32_t)oldColour[7] << 24;
            for (unsigned p = 0; p < 16; ++p) {
                // Index and endpoint are taken from the old block but the colour from the decoded
                // new one, so the adjuster may swap endpoints and rewrite indices as long as the
                // texels come out right.
                unsigned index = indices >> (2 * p) & 3;
                // Turns block and texel number into a position in the 16-wide image. Block 5,
                // texel 6 is row 4 + 1 and column 4 + 2, so 5 x 16 + 6 = 86.
                size_t texel = (block / 4 * 4 + p / 4) * 16 + block % 4 * 4 + p % 4;
                uint32_t was = oldTexels[texel], now = newTexels[texel];
                if (format == GR_FORMAT_DXT1 && was >> 24 == 0) {
                    EXPECT_EQ(now >> 24, 0u) << "transparent texel " << texel;
                    continue;
                }
                EXPECT_EQ(now >> 24, was >> 24);
                // Indices 2 and 3 are blended from the adjusted endpoints, which need not equal
                // the adjusted blend, so no exact value is demanded of them.
                if (index >= 2) continue;
                // The endpoint went through the matrix and back to 5:6:5.
                uint32_t endpoint = index ? c1 : c0;
                // The endpoint is adjusted as a 1 x 1 RGB 565 image, which makes the uncompressed
                // adjuster the reference for the block one.
                uint16_t narrowed = (uint16_t)endpoint;
                uint8_t* bits[1] = {(uint8_t*)&narrowed};
                ImgAdjApply(bits, GR_FORMAT_RGB565, {1, 1}, 1, &matrix);
                Words expected = ToArgb(GR_FORMAT_RGB565, {(uint8_t)narrowed, (uint8_t)(narrowed >> 8)}, {1, 1});
                EXPECT_EQ(now & 0xffffff, expected[0] & 0xffffff) << "texel " << texel;
            }
        }
    }
}

// DXTL blocks are decoded, adjusted and encoded again: the decoded colours follow the ARGB 8888 result closely.
TEST(ImgAdjust, DxtlThroughTexels) {
    ImgColorMatrix matrix = Identity();
    ImgAdjScale(0.5f, 0.75f, 1.0f, &matrix);
    Words solid(64, 0xff8060c0);
    Image image(GR_FORMAT_DXTL, {8, 8}, 1, 0);
    Bytes encoded = FromArgb(GR_FORMAT_DXTL, solid, {8, 8});
    std::memcpy(image.bits[0], encoded.data(), encoded.size());
    // Encoding already loses precision, so the reference starts from the decoded texels and not
    // from the solid colour.
    Words before = ToArgb(GR_FORMAT_DXTL, image.Level(0), {8, 8});
    image.Apply(matrix);
    Words after = ToArgb(GR_FORMAT_DXTL, image.Level(0), {8, 8});
    for (size_t p = 0; p < after.size(); ++p) {
        uint32_t expected = AdjustArgb(before[p], matrix);
        // Only the three colour bytes are compared. The margin of 8 leaves room for the loss of
        // encoding a second time.
        for (unsigned shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR((int)((after[p] >> shift) & 0xff), (int)((expected >> shift) & 0xff), 8) << p;
    }
}

// EXPECT_DEATH runs the call in a child process, so image and matrix stay usable for the next
// line. The patterns match the text of the failed assertions, so rewording an asserted expression
// means changing its pattern here.
TEST(ImgAdjustDeathTest, CallerErrors) {
    Image image(GR_FORMAT_ARGB8888, {4, 4}, 1, 0);
    ImgColorMatrix matrix = Identity();
    EXPECT_DEATH(ImgAdjApply(image.bits, GR_FORMAT_A8, {4, 4}, 1, &matrix),
                 "ImgFmtClassify\\(format\\) & \\(IMG_FMT_COLOR \\| IMG_FMT_LUMINANCE\\)");
    EXPECT_DEATH(ImgAdjApply(image.bits, GR_FORMAT_P8, {4, 4}, 1, &matrix),
                 "!\\(ImgFmtClassify\\(format\\) & IMG_FMT_PALETTED\\)");
    EXPECT_DEATH(ImgAdjApply(image.bits, GR_FORMAT_ARGB8888, {4, 4}, 0, &matrix), "levels");
    EXPECT_DEATH(ImgAdjApply(image.bits, GR_FORMAT_ARGB8888, {4, 4}, 1, nullptr), "matrix");
    // ABGR 8888 is a colour format and not paletted, so it is expected to stop at the later check
    // named by this pattern.
    EXPECT_DEATH(ImgAdjApply(image.bits, GR_FORMAT_ABGR8888, {4, 4}, 1, &matrix), "adj");
}
