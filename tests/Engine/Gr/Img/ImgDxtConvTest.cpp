#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "Engine/Gr/Img/ImgDxtLocal.h"
#include "Engine/Gr/Img/ImgDxtTestBlocks.h"

namespace img_dxt_conv_test {

using namespace dxt_test;

namespace {

constexpr GrFormat ARGB8888 = GR_FORMAT_ARGB8888, ARGB4444 = GR_FORMAT_ARGB4444, DXT1 = GR_FORMAT_DXT1,
                   DXT2 = GR_FORMAT_DXT2, DXT3 = GR_FORMAT_DXT3, DXT4 = GR_FORMAT_DXT4, DXT5 = GR_FORMAT_DXT5,
                   DXTA = GR_FORMAT_DXTA, DXTL = GR_FORMAT_DXTL, DXTN = GR_FORMAT_DXTN;
constexpr unsigned BLEND = GR_BLT_BLEND, KEEP_ALPHA = GR_BLT_PRESERVE_DEST_ALPHA, KEEP_RGB = GR_BLT_PRESERVE_DEST_RGB;
constexpr unsigned ONE_BIT = IMG_DXT_ALPHA_ONE_BIT, EXPLICIT = IMG_DXT_ALPHA_EXPLICIT,
                   INTERPOLATED = IMG_DXT_ALPHA_INTERPOLATED, PLAIN = IMG_DXT_COLOR_PLAIN;

const Bytes OPAQUE_EXPLICIT = ExplicitBlock(~0ull), CLEAR_EXPLICIT = ExplicitBlock(0);
const uint64_t ALL_INDICES_7 = 0xffffffffffff;

// One level of size dims through ImgBltLevels; the destination starts as `dest`.
Bytes Convert(GrFormat destFormat, Bytes dest, GrFormat sourceFormat, const Bytes& source, unsigned flags = 0,
              ImgDims dims = {4, 4}) {
    uint8_t* destBits[1] = {dest.data()};
    const uint8_t* sourceBits[1] = {source.data()};
    unsigned passes = 0;
    ImgBltLevels(destBits, nullptr, destFormat, nullptr, sourceBits, nullptr, sourceFormat, nullptr, dims, 1, flags,
                 &passes);
    EXPECT_EQ(passes, 1u); // every conversion here has its own converter
    return dest;
}

Bytes PixelBytes(const Texels& texels) {
    Bytes bytes;
    for (uint32_t texel : texels)
        Put(&bytes, texel, 4);
    return bytes;
}

// Pixels of 1 to 4 bytes read back as words.
std::vector<uint32_t> Words(const Bytes& bytes, unsigned size) {
    std::vector<uint32_t> words(bytes.size() / size);
    for (size_t i = 0; i < words.size(); ++i)
        for (unsigned b = 0; b < size; ++b)
            words[i] |= (uint32_t)bytes[i * size + b] << (8 * b);
    return words;
}

// A 4 x 4 level decoded to ARGB 8888 through its converter.
Texels ToArgb(GrFormat format, const Bytes& block) {
    std::vector<uint32_t> words = Words(Convert(ARGB8888, Bytes(64), format, block), 4);
    Texels texels;
    std::copy(words.begin(), words.end(), texels.begin());
    return texels;
}

Bytes Half(const Bytes& block, unsigned first) {
    return Bytes(block.begin() + first, block.begin() + first + 8);
}

// The largest difference of one colour channel between two texels.
int ColourDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (unsigned shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs((int)(a >> shift & 0xff) - (int)(b >> shift & 0xff)));
    return worst;
}

// The program-wide narrowing and widening rules, written out.
uint32_t N4(uint32_t c) {
    return (c - c / 16 + 8) >> 4;
}
uint32_t N5(uint32_t c) {
    return (c - c / 32 + 4) >> 3;
}
uint32_t N6(uint32_t c) {
    return (c - c / 64 + 2) >> 2;
}
uint32_t Pack565(uint32_t c) {
    return N5(c >> 16 & 0xff) << 11 | N6(c >> 8 & 0xff) << 5 | N5(c & 0xff);
}
uint32_t Pack4444(uint32_t c) {
    return N4(c >> 24) << 12 | N4(c >> 16 & 0xff) << 8 | N4(c >> 8 & 0xff) << 4 | N4(c & 0xff);
}

} // namespace

TEST(ImgDxtConv, EveryRecordIsFound) {
    for (const IImgDxt::CDxtConverter& record : g_imgDxtConverters)
        EXPECT_EQ(ImgBltFindConverter(record.m_destFormat, record.m_sourceFormat, record.m_flags), &record);
    const ImgConverter *one = nullptr, *two = nullptr;
    ImgBltGetPasses(GR_FORMAT_P8, DXT1, 0, false, &one, &two);
    EXPECT_EQ(one, ImgBltFindConverter(ARGB8888, DXT1, 0));
    EXPECT_NE(two, nullptr);
}

TEST(ImgDxtConvDeathTest, MissingSecondPass) {
    const ImgConverter *one = nullptr, *two = nullptr;
    EXPECT_DEATH(ImgBltGetPasses(DXTN, DXTN, BLEND, false, &one, &two), "\\*passTwo");
}

TEST(ImgDxtConv, DecodeDxt1IntoPixels) {
    // Red and blue, four colours: entries FF0000, 0000FF, AA0055, 5500AA. Three colours from equal endpoints:
    // entry 3 is transparent and keeps the colour.
    const Bytes four = ColorBlock(0xF800, 0x001F, (uint32_t)Indices(2, {0, 1, 2, 3}));
    const Bytes three = ColorBlock(0x7BEF, 0x7BEF, (uint32_t)Indices(2, {0, 3})); // grey 123, 125, 123
    struct Row {
        GrFormat dest;
        unsigned size;
        uint32_t four[4];
        uint32_t three[2];
    };
    const Row rows[] = {
        {ARGB8888, 4, {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}, {0xFF7B7D7B, 0x007B7D7B}},
        {GR_FORMAT_ABGR8888, 4, {0xFF0000FF, 0xFFFF0000, 0xFF5500AA, 0xFFAA0055}, {0xFF7B7D7B, 0x007B7D7B}},
        {GR_FORMAT_BGR888, 3, {0x0000FF, 0xFF0000, 0x5500AA, 0xAA0055}, {0x7B7D7B, 0x7B7D7B}},
        {GR_FORMAT_RGB565, 2, {0xF800, 0x001F, 0xA80A, 0x5015}, {0x7BEF, 0x7BEF}},
        {GR_FORMAT_ARGB1555,
         2,
         {0xFC00, 0x801F, 0x8000 | N5(170) << 10 | N5(85), 0x8000 | N5(85) << 10 | N5(170)},
         {0x8000 | 15 << 10 | 15 << 5 | 15, 15 << 10 | 15 << 5 | 15}},
        {GR_FORMAT_L8,
         1,
         {(14443 * 255) >> 16, (4701 * 255) >> 16, (14443 * 170 + 4701 * 85) >> 16, (14443 * 85 + 4701 * 170) >> 16},
         {(14443 * 123 + 46649 * 125 + 4701 * 123) >> 16, (14443 * 123 + 46649 * 125 + 4701 * 123) >> 16}},
        {GR_FORMAT_A8, 1, {255, 255, 255, 255}, {255, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dest);
        std::vector<uint32_t> fours = Words(Convert(row.dest, Bytes(16 * row.size), DXT1, four), row.size);
        std::vector<uint32_t> threes = Words(Convert(row.dest, Bytes(16 * row.size), DXT1, three), row.size);
        for (unsigned index = 0; index < 4; ++index)
            EXPECT_EQ(fours[index], row.four[index]) << index;
        EXPECT_EQ(fours[15], row.four[3]);
        EXPECT_EQ(threes[0], row.three[0]);
        EXPECT_EQ(threes[15], row.three[1]);
    }
}

TEST(ImgDxtConv, DecodeEachFormat) {
    // Every texel uses colour entry 0, red 255 and green 17 of 6 bits (69), and alpha 136.
    const Bytes colour = ColorBlock(0xF800 | 17 << 5, 0, 0);
    const Bytes explicitAlpha = Concat(ExplicitBlock(0x8888888888888888), colour);
    const Bytes interpolated = Concat(InterpolatedBlock(136, 0, 0), colour);
    struct Row {
        const char* what;
        GrFormat source;
        const Bytes& block;
        GrFormat dest;
        uint32_t texel;
    };
    const Row rows[] = {
        {"DXT2 un-premultiplies: (69 x 255 + 68) / 136", DXT2, explicitAlpha, ARGB8888, 0x88FF8100},
        {"DXT3", DXT3, explicitAlpha, ARGB8888, 0x88FF4500},
        {"DXT4", DXT4, interpolated, ARGB8888, 0x88FF8100},
        {"DXT5", DXT5, interpolated, ARGB8888, 0x88FF4500},
        {"DXTA is white", DXTA, InterpolatedBlock(136, 0, 0), ARGB8888, 0x88FFFFFF},
        {"DXTA reads the same reversed", DXTA, InterpolatedBlock(136, 0, 0), GR_FORMAT_ABGR8888, 0x88FFFFFF},
        {"DXTL scales by alpha: (255 x 136 + 128) / 255, (69 x 136 + 128) / 255", DXTL, interpolated, ARGB8888,
         0xFF882500},
        {"DXTN carries x in alpha", DXTN, interpolated, ARGB8888, 0xFF884500},
        {"DXTN reversed decodes as DXT5", DXTN, interpolated, GR_FORMAT_ABGR8888, 0x880045FF},
        {"DXT5 reversed", DXT5, interpolated, GR_FORMAT_ABGR8888, 0x880045FF},
        {"DXT2 reversed", DXT2, explicitAlpha, GR_FORMAT_ABGR8888, 0x880081FF},
        {"DXT2 to BGR 888 drops alpha", DXT2, explicitAlpha, GR_FORMAT_BGR888, 0x0081FF},
        {"DXT2 to 4444", DXT2, explicitAlpha, ARGB4444, Pack4444(0x88FF8100)},
        {"DXT3 to 4444", DXT3, explicitAlpha, ARGB4444, Pack4444(0x88FF4500)},
        {"DXT4 to 4444", DXT4, interpolated, ARGB4444, Pack4444(0x88FF8100)},
        {"DXT5 to 4444", DXT5, interpolated, ARGB4444, Pack4444(0x88FF4500)},
        {"DXTA to 4444", DXTA, InterpolatedBlock(136, 0, 0), ARGB4444, 0x8FFF},
        {"DXTL to 565", DXTL, interpolated, GR_FORMAT_RGB565, Pack565(0xFF882500)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        unsigned size = ImgFmtGetBitCount(row.dest) / 8;
        for (uint32_t word : Words(Convert(row.dest, Bytes(16 * size), row.source, row.block), size))
            EXPECT_EQ(word, row.texel);
    }

    // Interpolated alpha palettes as 4-bit alphas.
    uint64_t allIndices = Indices(3, {0, 1, 2, 3, 4, 5, 6, 7});
    const uint32_t down[] = {15, 0, 13, 11, 9, 6, 4, 2}, up[] = {0, 15, 3, 6, 9, 12, 0, 15};
    std::vector<uint32_t> downs = Words(Convert(ARGB4444, Bytes(32), DXTA, InterpolatedBlock(255, 0, allIndices)), 2);
    std::vector<uint32_t> ups = Words(Convert(ARGB4444, Bytes(32), DXTA, InterpolatedBlock(0, 255, allIndices)), 2);
    for (unsigned index = 0; index < 8; ++index) {
        EXPECT_EQ(downs[index], down[index] << 12 | 0xfff) << index;
        EXPECT_EQ(ups[index], up[index] << 12 | 0xfff) << index;
    }

    // DXTL with alpha 255 is the plain colour; with alpha 0 black.
    Bytes plain = Convert(GR_FORMAT_RGB565, Bytes(32), DXTL, Concat(InterpolatedBlock(255, 0, 0), colour));
    EXPECT_EQ(Words(plain, 2)[0], 0xF800u | 17 << 5);
    Bytes black = Convert(GR_FORMAT_RGB565, Bytes(32), DXTL, Concat(InterpolatedBlock(0, 0, 0), colour));
    EXPECT_EQ(Words(black, 2)[0], 0u);
}

TEST(ImgDxtConv, EdgeTiles) {
    // A 2 x 2 level writes only its four pixels.
    const Bytes block = ColorBlock(0xF800, 0x001F, 0);
    Bytes dest(64, 0x55);
    uint8_t* destBits[1] = {dest.data()};
    const uint8_t* sourceBits[1] = {block.data()};
    unsigned destPitch[1] = {16};
    ImgBltLevels(destBits, nullptr, ARGB8888, destPitch, sourceBits, nullptr, DXT1, nullptr, {2, 2}, 1, 0, nullptr);
    std::vector<uint32_t> pixels = Words(dest, 4);
    for (unsigned p = 0; p < 16; ++p)
        EXPECT_EQ(pixels[p], p % 4 < 2 && p < 8 ? 0xFFFF0000 : 0x55555555) << p;

    // Encoding repeats the last pixel read: a 1 x 1 level is its pixel sixteen times; a 2 x 4 area repeats
    // column 1 of each row; a 4 x 2 area repeats the last pixel of row 1.
    std::vector<uint32_t> source(8);
    for (unsigned i = 0; i < 8; ++i)
        source[i] = 0xFF000000 | i * 0x1F0F07;
    auto encode = [&](ImgDims dims) {
        Bytes bytes;
        for (unsigned i = 0; i < dims.x * dims.y; ++i)
            Put(&bytes, source[i], 4);
        return Convert(DXT5, Bytes(16), ARGB8888, bytes, 0, dims);
    };
    EXPECT_EQ(encode({1, 1}), Encode(Filled(source[0]), INTERPOLATED, PLAIN));
    Texels narrow, flat;
    for (unsigned p = 0; p < 16; ++p) {
        narrow[p] = source[(p / 4) * 2 + std::min(p % 4, 1u)];
        flat[p] = source[std::min(p, 7u)];
    }
    EXPECT_EQ(encode({2, 4}), Encode(narrow, INTERPOLATED, PLAIN));
    EXPECT_EQ(encode({4, 2}), Encode(flat, INTERPOLATED, PLAIN));
}

TEST(ImgDxtConv, EncodeFromPixels) {
    Texels texels;
    for (unsigned p = 0; p < 16; ++p)
        texels[p] = (p * 17) << 24 | (p * 0x0F1113);
    const Bytes pixels = PixelBytes(texels);
    struct Row {
        GrFormat format;
        unsigned alphaEnc, colourMode;
    };
    const Row rows[] = {
        {DXT1, ONE_BIT, PLAIN},
        {DXT2, EXPLICIT, IMG_DXT_COLOR_PREMULTIPLIED},
        {DXT3, EXPLICIT, PLAIN},
        {DXT4, INTERPOLATED, IMG_DXT_COLOR_PREMULTIPLIED},
        {DXT5, INTERPOLATED, PLAIN},
        {DXTA, INTERPOLATED, IMG_DXT_COLOR_NONE},
        {DXTL, INTERPOLATED, IMG_DXT_COLOR_LUMINANCE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        Bytes block = Convert(row.format, Bytes(IImgDxt::FormatBlockBytes(row.format)), ARGB8888, pixels);
        EXPECT_EQ(block, Encode(texels, row.alphaEnc, row.colourMode));
    }
    // A normal keeps x in alpha: 0xFF10C030 is encoded as 0x1080C030.
    EXPECT_EQ(Convert(DXTN, Bytes(16), ARGB8888, PixelBytes(Filled(0xFF10C030))),
              Encode(Filled(0x1080C030), INTERPOLATED, PLAIN));
    // ARGB 4444 is widened first.
    Bytes narrow;
    for (unsigned p = 0; p < 16; ++p)
        Put(&narrow, 0x8F30 + p, 2);
    Texels wide;
    for (unsigned p = 0; p < 16; ++p)
        wide[p] = 0x88FF3300 | (p * 17);
    EXPECT_EQ(Convert(DXT5, Bytes(16), ARGB4444, narrow), Encode(wide, INTERPOLATED, PLAIN));

    // Keeping the colour of DXT3 and DXT5 writes the alpha half only.
    const Bytes under = Concat(Bytes(8, 0x11), ColorBlock(0x1234, 0x0042, 0x89ABCDEF));
    for (GrFormat format : {DXT3, DXT5}) {
        Bytes block = Convert(format, under, ARGB8888, pixels, KEEP_RGB);
        IImgDxt::Encoding encoding = IImgDxt::FormatEncoding(format);
        EXPECT_EQ(Half(block, 0), Half(Encode(texels, encoding.alpha, encoding.colour), 0));
        EXPECT_EQ(Half(block, 8), Half(under, 8));
    }
}

TEST(ImgDxtConv, EncodeDxt1KeepingHalfOfTheDestination) {
    // A three-colour destination, transparent in its right half; the source is opaque green with its left
    // column transparent.
    const Bytes under = ColorBlock(0x001F, 0xF800, 0xF0F0F0F0);
    Texels source;
    for (unsigned p = 0; p < 16; ++p)
        source[p] = p % 4 ? 0xFF00FF00 : 0x0000FF00;

    // The destination's alpha: transparent where it was, green elsewhere.
    Texels keptAlpha = ToArgb(DXT1, Convert(DXT1, under, ARGB8888, PixelBytes(source), KEEP_ALPHA));
    for (unsigned p = 0; p < 16; ++p) {
        if (p % 4 < 2)
            EXPECT_EQ(keptAlpha[p], 0xFF00FF00u) << p;
        else
            EXPECT_EQ(keptAlpha[p] >> 24, 0u) << p;
    }

    // The destination's colour: blue where the source is opaque, transparent in the left column.
    Texels keptRgb = ToArgb(DXT1, Convert(DXT1, under, ARGB8888, PixelBytes(source), KEEP_RGB));
    for (unsigned p = 0; p < 16; ++p) {
        if (p % 4 == 0)
            EXPECT_EQ(keptRgb[p] >> 24, 0u) << p;
        else if (p % 4 == 1)
            EXPECT_LE(ColourDistance(keptRgb[p], 0x0000FF), 8) << p;
        else
            EXPECT_LE(ColourDistance(keptRgb[p], 0x800080), 8) << p; // the midpoint, now opaque
        if (p % 4) {
            EXPECT_EQ(keptRgb[p] >> 24, 0xFFu) << p;
        }
    }
}

TEST(ImgDxtConv, TranscodeDxt1ToAlphaFormats) {
    const Bytes fourColour = ColorBlock(0xF800, 0x001F, 0x1B1B1B1B);
    const Bytes threeColour = ColorBlock(0x001F, 0xF800, (uint32_t)Indices(2, {3, 0, 0, 3, 1}));
    EXPECT_EQ(Convert(DXT3, Bytes(16), DXT1, fourColour), Concat(OPAQUE_EXPLICIT, fourColour));
    EXPECT_EQ(Convert(DXT3, Bytes(16), DXT1, threeColour), Concat(ExplicitBlock(0xFFFFFFFFFFFF0FF0), threeColour));
    EXPECT_EQ(Convert(DXT5, Bytes(16), DXT1, fourColour), Concat(Bytes(8, 0xFF), fourColour));

    Bytes dxt5 = Convert(DXT5, Bytes(16), DXT1, threeColour);
    EXPECT_EQ(Half(dxt5, 8), threeColour);
    Texels alphas = ToArgb(DXT5, dxt5), dxt1 = ToArgb(DXT1, threeColour);
    for (unsigned p = 0; p < 16; ++p)
        EXPECT_EQ(alphas[p] >> 24, dxt1[p] >> 24) << p;
}

TEST(ImgDxtConv, TranscodeToDxt1) {
    const Bytes threeColour = ColorBlock(0x001F, 0xF800, (uint32_t)Indices(2, {3, 0, 2, 1}));

    // DXT3: no alpha at all, one transparent block; full alpha, the colour half, every texel still opaque
    // (index 3 of a three-colour half is the midpoint there, transparent in DXT1).
    EXPECT_EQ(Convert(DXT1, Bytes(8), DXT3, Concat(CLEAR_EXPLICIT, threeColour)),
              ColorBlock(0x001F, 0x001F, 0xFFFFFFFF));
    const Bytes fourColour = ColorBlock(0xF800, 0x001F, 0x1B1B1B1B);
    EXPECT_EQ(Convert(DXT1, Bytes(8), DXT3, Concat(OPAQUE_EXPLICIT, fourColour)), fourColour);
    Bytes opaque = Convert(DXT1, Bytes(8), DXT3, Concat(OPAQUE_EXPLICIT, threeColour));
    EXPECT_EQ(ToArgb(DXT1, opaque), ToArgb(DXT3, Concat(OPAQUE_EXPLICIT, threeColour)));

    // Mixed alpha: nibbles 8 and above (136) stay opaque, 7 and below (119) turn transparent.
    Texels mixed = ToArgb(DXT1, Convert(DXT1, Bytes(8), DXT3, Concat(ExplicitBlock(0x0123456789ABCDEF), fourColour)));
    for (unsigned p = 0; p < 16; ++p)
        EXPECT_EQ(mixed[p] >> 24, 15 - p >= 8 ? 255u : 0u) << p;

    // DXTL: uniform alpha 0 is black; uniform alpha 255 keeps the colour, opaque; otherwise colour x alpha.
    const Bytes blackBlock = ColorBlock(0x0001, 0x0000, 0x55555555);
    EXPECT_EQ(Convert(DXT1, Bytes(8), DXTL, Concat(InterpolatedBlock(0, 77, 0), threeColour)), blackBlock);
    EXPECT_EQ(Convert(DXT1, Bytes(8), DXTL, Concat(InterpolatedBlock(9, 0, Indices(3, {1})), threeColour)), blackBlock);
    Bytes full = Convert(DXT1, Bytes(8), DXTL, Concat(InterpolatedBlock(200, 255, ALL_INDICES_7), threeColour));
    EXPECT_EQ(ToArgb(DXT1, full), ToArgb(DXT3, Concat(OPAQUE_EXPLICIT, threeColour)));
    const Bytes red = ColorBlock(0xF800, 0, 0);
    Texels scaled = ToArgb(DXT1, Convert(DXT1, Bytes(8), DXTL, Concat(InterpolatedBlock(128, 128, 0), red)));
    for (uint32_t texel : scaled) {
        EXPECT_EQ(texel >> 24, 0xFFu);
        EXPECT_LE(ColourDistance(texel, 0x800000), 5); // red 255 x 128 / 255
    }
}

TEST(ImgDxtConv, TranscodeAlpha) {
    // Interpolated to explicit alpha rounds as (a x 15 + 128) / 255, which is not the program-wide narrowing
    // (c - c / 16 + 8) >> 4: 8 gives 0 here and 1 there.
    EXPECT_NE((8 * 15 + 128) / 255, (int)N4(8));
    const Bytes colour = ColorBlock(0x1234, 0x0042, 0x89ABCDEF);
    const Bytes alpha = InterpolatedBlock(255, 128, Indices(3, {0, 1})); // 255, then 128
    const uint64_t nibbles = 0x888888888888888F;
    EXPECT_EQ(Convert(DXT3, Bytes(16), DXT5, Concat(alpha, colour)), Concat(ExplicitBlock(nibbles), colour));
    EXPECT_EQ(Convert(DXT3, Bytes(16), DXT5, Concat(InterpolatedBlock(8, 8, 0), colour)),
              Concat(ExplicitBlock(0), colour));
    EXPECT_EQ(Convert(DXT3, Concat(Bytes(8), colour), DXTA, alpha, KEEP_RGB), Concat(ExplicitBlock(nibbles), colour));

    // DXTA into DXT5: white, or the destination's colour kept.
    EXPECT_EQ(Convert(DXT5, Bytes(16), DXTA, alpha), Concat(alpha, ColorBlock(0xFFFF, 0xFFFE, 0)));
    EXPECT_EQ(Convert(DXT5, Concat(Bytes(8), colour), DXTA, alpha, KEEP_RGB), Concat(alpha, colour));

    // Equal formats keeping the colour take the source's alpha half only.
    const Bytes source = Concat(alpha, ColorBlock(0xFFFF, 0, 0));
    EXPECT_EQ(Convert(DXT5, Concat(Bytes(8, 3), colour), DXT5, source, KEEP_RGB), Concat(alpha, colour));
    EXPECT_EQ(Convert(DXT3, Concat(Bytes(8, 3), colour), DXT3, source, KEEP_RGB), Concat(alpha, colour));
}

TEST(ImgDxtConv, Dxt1KeepingItsColour) {
    const Bytes four = ColorBlock(0xF800, 0x001F, 0x1B1B1B1B);
    const Bytes otherFour = ColorBlock(0x07E0, 0x0010, 0xE4E4E4E4);
    const Bytes allThree = ColorBlock(0x0010, 0x07E0, 0xFFFFFFFF);
    const Bytes someThree = ColorBlock(0x0010, 0x07E0, (uint32_t)Indices(2, {3, 1, 0, 2}));
    // Where the destination is already transparent exactly where the source is, it stays byte for byte.
    EXPECT_EQ(Convert(DXT1, otherFour, DXT1, four, KEEP_RGB), otherFour);
    EXPECT_EQ(Convert(DXT1, allThree, DXT1, allThree, KEEP_RGB), allThree);
    EXPECT_EQ(Convert(DXT1, someThree, DXT1, ColorBlock(0, 0, (uint32_t)Indices(2, {3, 0})), KEEP_RGB), someThree);

    // Otherwise every texel keeps its colour (a transparent one its midpoint) and takes the source's alpha, and
    // the block is encoded again: a four-colour source makes a three-colour destination opaque, a three-colour
    // source cuts holes into a four-colour destination. Rewriting the indices alone would leave one colour.
    struct Row {
        const char* what;
        const Bytes &dest, &source;
    };
    const Row rows[] = {{"opaque over holes", someThree, four}, {"holes over opaque", otherFour, someThree}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Texels colours = ToArgb(DXT3, Concat(OPAQUE_EXPLICIT, row.dest)), alphas = ToArgb(DXT1, row.source), merged;
        for (unsigned p = 0; p < 16; ++p)
            merged[p] = (colours[p] & 0xffffff) | (alphas[p] & 0xff000000);
        Bytes block = Convert(DXT1, row.dest, DXT1, row.source, KEEP_RGB);
        EXPECT_EQ(block, Encode(merged, ONE_BIT, PLAIN));
        Texels after = ToArgb(DXT1, block);
        for (unsigned p = 0; p < 16; ++p)
            EXPECT_EQ(after[p] >> 24, alphas[p] >> 24) << p;
    }
    // Most of that destination is its midpoint, which stays, where the indices alone would give its blue.
    Texels opaque = ToArgb(DXT1, Convert(DXT1, someThree, DXT1, four, KEEP_RGB));
    for (unsigned p = 3; p < 16; ++p)
        EXPECT_LE(ColourDistance(opaque[p], 0x008042), 8) << p;
}

TEST(ImgDxtConv, BlendPixelsOverBlocks) {
    // Opaque red over anything is red; transparent pixels re-encode the destination's own texels.
    const Bytes under = Concat(InterpolatedBlock(0x40, 0x40, 0), ColorBlock(0xF800, 0x001F, 0x1B1B1B1B));
    for (GrFormat format : {DXT1, DXT2, DXT3, DXT4, DXT5}) {
        SCOPED_TRACE(format);
        Bytes dest = format == DXT1 ? Half(under, 8) : format <= DXT3 ? Concat(OPAQUE_EXPLICIT, Half(under, 8)) : under;
        for (uint32_t texel : ToArgb(format, Convert(format, dest, ARGB8888, PixelBytes(Filled(0xFFFF0000)), BLEND)))
            EXPECT_EQ(texel, 0xFFFF0000u);
        IImgDxt::Encoding encoding = IImgDxt::FormatEncoding(format);
        EXPECT_EQ(Convert(format, dest, ARGB8888, PixelBytes(Filled(0x00123456)), BLEND),
                  Encode(Decode(dest, encoding.alpha, encoding.colour), encoding.alpha, encoding.colour));
    }
    // Keeping the destination's alpha.
    for (uint32_t texel :
         ToArgb(DXT5, Convert(DXT5, under, ARGB8888, PixelBytes(Filled(0xFF0000FF)), BLEND | KEEP_ALPHA)))
        EXPECT_EQ(texel, 0x400000FFu);
    // ARGB 4444 is widened: 0xF00F is opaque blue.
    Bytes narrow;
    for (unsigned p = 0; p < 16; ++p)
        Put(&narrow, 0xF00F, 2);
    for (uint32_t texel : ToArgb(DXT5, Convert(DXT5, under, ARGB4444, narrow, BLEND)))
        EXPECT_EQ(texel, 0xFF0000FFu);
    // A 2 x 2 level blends its four texels only.
    Texels small = ToArgb(DXT5, Convert(DXT5, under, ARGB8888, PixelBytes(Filled(0xFFFF0000)), BLEND, {2, 2}));
    Texels before = ToArgb(DXT5, under);
    for (unsigned p = 0; p < 16; ++p) {
        if (p % 4 < 2 && p < 8)
            EXPECT_EQ(small[p] & 0xffffff, 0xFF0000u) << p;
        else
            EXPECT_LE(std::abs((int)(small[p] & 0xff) - (int)(before[p] & 0xff)), 8) << p;
    }
}

TEST(ImgDxtConv, BlendBlocksOverDxt1) {
    const Bytes four = ColorBlock(0xF800, 0x001F, 0x1B1B1B1B);
    const Bytes three = ColorBlock(0x001F, 0xF800, (uint32_t)Indices(2, {3, 0, 2, 1}));
    const Bytes under = ColorBlock(0x07E0, 0x0000, 0xE4E4E4E4);
    const Bytes underThree = ColorBlock(0x0000, 0x07E0, (uint32_t)Indices(2, {3, 3, 0, 1}));
    for (GrFormat source : {DXT2, DXT3}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(Convert(DXT1, under, source, Concat(OPAQUE_EXPLICIT, four), BLEND), four);
        EXPECT_EQ(Convert(DXT1, under, source, Concat(CLEAR_EXPLICIT, four), BLEND), under);
        // An opaque source's three-colour half stays opaque.
        Bytes opaque = Convert(DXT1, under, source, Concat(OPAQUE_EXPLICIT, three), BLEND);
        EXPECT_EQ(ToArgb(DXT1, opaque), ToArgb(DXT3, Concat(OPAQUE_EXPLICIT, three)));
    }
    // Half-transparent white over green: DXT3 weighs the source (row 8 at 255 is 136, row 7 at 252 is 118),
    // DXT2 adds it as premultiplied.
    const Bytes white = ColorBlock(0xFFFF, 0xFFFE, 0);
    const Bytes green = ColorBlock(0x07E0, 0x07C0, 0);
    Texels dxt3 = ToArgb(DXT1, Convert(DXT1, green, DXT3, Concat(ExplicitBlock(0x8888888888888888), white), BLEND));
    EXPECT_LE(ColourDistance(dxt3[0], 0xFF88FF88), 4);
    Texels dxt2 = ToArgb(DXT1, Convert(DXT1, green, DXT2, Concat(ExplicitBlock(0x8888888888888888), white), BLEND));
    EXPECT_EQ(dxt2[0], 0xFFFFFFFFu);

    // DXT5 keeping the destination's alpha: an opaque source copies its colour half over a four-colour block,
    // takes the general path over a three-colour one (its transparent texels stay so); a transparent source
    // changes nothing.
    const Bytes opaqueAlpha = InterpolatedBlock(255, 0, 0);
    EXPECT_EQ(Convert(DXT1, under, DXT5, Concat(opaqueAlpha, four), BLEND | KEEP_ALPHA), four);
    const Bytes twoColours = ColorBlock(0xF800, 0x001F, (uint32_t)Indices(2, {0, 1}));
    Bytes overThree = Convert(DXT1, underThree, DXT5, Concat(opaqueAlpha, twoColours), BLEND | KEEP_ALPHA);
    Texels before = ToArgb(DXT1, underThree), after = ToArgb(DXT1, overThree), red = ToArgb(DXT1, twoColours);
    for (unsigned p = 0; p < 16; ++p) {
        EXPECT_EQ(after[p] >> 24, before[p] >> 24) << p;
        if (before[p] >> 24) {
            EXPECT_EQ(after[p], red[p]) << p;
        }
    }
    Bytes opaqueThree = Convert(DXT1, under, DXT5, Concat(opaqueAlpha, three), BLEND | KEEP_ALPHA);
    EXPECT_EQ(ToArgb(DXT1, opaqueThree), ToArgb(DXT5, Concat(opaqueAlpha, three)));
    EXPECT_EQ(Convert(DXT1, under, DXT5, Concat(InterpolatedBlock(0, 255, 0), four), BLEND | KEEP_ALPHA), under);
}

TEST(ImgDxtConv, BlendEqualFormats) {
    const Bytes colour = ColorBlock(0xF800, 0x001F, 0x1B1B1B1B);
    const Bytes otherColour = ColorBlock(0x07E0, 0x0000, 0xE4E4E4E4);
    const Bytes under = Concat(ExplicitBlock(0x123456789ABCDEF0), otherColour);
    EXPECT_EQ(Convert(DXT3, under, DXT3, Concat(OPAQUE_EXPLICIT, colour), BLEND), Concat(OPAQUE_EXPLICIT, colour));
    EXPECT_EQ(Convert(DXT3, under, DXT3, Concat(CLEAR_EXPLICIT, colour), BLEND), under);
    EXPECT_EQ(Convert(DXT3, under, DXT3, Concat(OPAQUE_EXPLICIT, colour), BLEND | KEEP_ALPHA),
              Concat(Half(under, 0), colour));
    EXPECT_EQ(Convert(DXT3, under, DXT2, Concat(OPAQUE_EXPLICIT, colour), BLEND | KEEP_ALPHA),
              Concat(Half(under, 0), colour));

    // Every alpha 0 through six-value index 6 is no recognised transparent block: the destination is encoded again.
    const Bytes underFive = Concat(InterpolatedBlock(200, 10, 0x123456789ABC), otherColour);
    EXPECT_EQ(Convert(DXT5, underFive, DXT5, Concat(InterpolatedBlock(0, 255, Indices(3, {6})), colour), BLEND),
              Encode(Decode(underFive, INTERPOLATED, PLAIN), INTERPOLATED, PLAIN));
    // Keeping the destination's colour, an opaque source replaces the alpha half only.
    const Bytes opaque = Concat(InterpolatedBlock(255, 0, 0), colour);
    EXPECT_EQ(Convert(DXT5, underFive, DXT5, opaque, BLEND | KEEP_RGB), Concat(Half(opaque, 0), otherColour));
    Texels keptRgb =
        ToArgb(DXT5, Convert(DXT5, underFive, DXT5, Concat(InterpolatedBlock(128, 128, 0), colour), BLEND | KEEP_RGB));
    Texels underTexels = ToArgb(DXT5, underFive);
    for (unsigned p = 0; p < 16; ++p) {
        EXPECT_EQ(keptRgb[p] & 0xffffff, underTexels[p] & 0xffffff) << p;
        EXPECT_GE(keptRgb[p] >> 24, std::max(underTexels[p] >> 24, 128u) - 10) << p;
    }

    // Premultiplied: 140 + row 7 at 255 (119) saturates to white.
    const Bytes grey = ColorBlock(17 << 11 | 34 << 5 | 17, 0, 0); // 140, 138, 140
    Texels white = ToArgb(DXT2, Convert(DXT2, Concat(OPAQUE_EXPLICIT, ColorBlock(0xFFFF, 0xFFFE, 0)), DXT2,
                                        Concat(ExplicitBlock(0x8888888888888888), grey), BLEND));
    for (uint32_t texel : white)
        EXPECT_EQ(texel, 0xFFFFFFFFu);

    // DXT1: a four-colour source is copied, an all-transparent one changes nothing; otherwise the destination
    // shows through the transparent texels.
    EXPECT_EQ(Convert(DXT1, otherColour, DXT1, colour, BLEND), colour);
    const Bytes allThree = ColorBlock(0x0010, 0x07E0, 0xFFFFFFFF);
    EXPECT_EQ(Convert(DXT1, otherColour, DXT1, allThree, BLEND), otherColour);
    EXPECT_EQ(Convert(DXT1, otherColour, DXT1, allThree, BLEND | KEEP_ALPHA), otherColour);
    const Bytes holes = ColorBlock(0x001F, 0xF800, (uint32_t)Indices(2, {3, 0, 3, 1}));
    const Bytes blue = ColorBlock(0x001F, 0x0000, 0);
    Texels shown = ToArgb(DXT1, Convert(DXT1, blue, DXT1, holes, BLEND));
    Texels top = ToArgb(DXT1, holes), bottom = ToArgb(DXT1, blue);
    for (unsigned p = 0; p < 16; ++p)
        EXPECT_EQ(shown[p], top[p] >> 24 ? top[p] : bottom[p]) << p;
    // Keeping alpha over a partly transparent destination.
    const Bytes underHoles = ColorBlock(0x0000, 0x07E0, (uint32_t)Indices(2, {1, 3}));
    Texels kept = ToArgb(DXT1, Convert(DXT1, underHoles, DXT1, colour, BLEND | KEEP_ALPHA));
    EXPECT_EQ(kept[0] >> 24, 0xFFu);
    EXPECT_LE(ColourDistance(kept[0], 0x5500AA), 4); // entry 3 of the source
    for (unsigned p = 1; p < 16; ++p)
        EXPECT_EQ(kept[p] >> 24, 0u) << p;
}

} // namespace img_dxt_conv_test
