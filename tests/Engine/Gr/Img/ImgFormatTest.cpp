/*
 * Pins the image format tables and the arithmetic built on them against values written out by
 * hand. The expected row for each format drives the property test, and the later tests cover the
 * search by masks, single pixel conversion, level counts and sizes. The precision and blend tables
 * are compared with their formulas entry by entry. The death tests then damage copies of those
 * tables, or pass bad arguments, and expect the matching assertion text.
 */
#include <gtest/gtest.h>

#include <string>

#include "Engine/Gr/Img/ImgLocal.h"

namespace {

// Rows are filled by position, so the field order matters. The masks run blue, green, red, alpha,
// as RGB 565 shows with 0x1f, 0x7e0, 0xf800, 0.
struct FormatRow {
    GrFormat format;
    const char16_t* name;
    unsigned flags;
    unsigned bits;
    // Not derivable from the flags or the alpha mask: XRGB 8888 reports 8 with neither, and DXT5
    // reports 4.
    unsigned alphaBits;
    // Block edge in texels, the same in x and y: 4 for the DXT formats, 1 for the rest.
    unsigned block;
    ImgMasks masks;
};

constexpr unsigned PC = IMG_FMT_PACKED_COLOR, PL = IMG_FMT_PACKED_LUMINANCE, C = IMG_FMT_COLOR, A = IMG_FMT_ALPHA,
                   A1 = IMG_FMT_ALPHA_1BIT, AM = IMG_FMT_ALPHA_MULTIBIT, L = IMG_FMT_LUMINANCE, Z = IMG_FMT_COMPRESSED;

// Reversed formats use the layouts ABGR 8888 = 0xAABBGGRR and BGR 888 = bytes R, G, B.
const FormatRow kFormats[] = {
    {GR_FORMAT_ARGB8888, u"ARGB 8888", PC | C | A | AM, 32, 8, 1, {0xff, 0xff00, 0xff0000, 0xff000000}},
    {GR_FORMAT_XRGB8888, u"XRGB 8888", PC | C, 32, 8, 1, {0xff, 0xff00, 0xff0000, 0}},
    {GR_FORMAT_ARGB4444, u"ARGB 4444", PC | C | A | AM, 16, 4, 1, {0xf, 0xf0, 0xf00, 0xf000}},
    {GR_FORMAT_ARGB1555, u"ARGB 1555", PC | C | A | A1, 16, 1, 1, {0x1f, 0x3e0, 0x7c00, 0x8000}},
    {GR_FORMAT_RGB888, u"RGB 888", PC | C, 24, 0, 1, {0xff, 0xff00, 0xff0000, 0}},
    {GR_FORMAT_RGB565, u"RGB 565", PC | C, 16, 0, 1, {0x1f, 0x7e0, 0xf800, 0}},
    {GR_FORMAT_RGB555, u"RGB 555", PC | C, 16, 0, 1, {0x1f, 0x3e0, 0x7c00, 0}},
    {GR_FORMAT_R32F, u"R 32F", L, 32, 0, 1, {0, 0, 0, 0}},
    {GR_FORMAT_AL88, u"AL 88", PL | A | AM | L, 16, 8, 1, {0, 0, 0xff, 0xff00}},
    {GR_FORMAT_AL44, u"AL 44", PL | A | AM | L, 8, 4, 1, {0, 0, 0xf, 0xf0}},
    {GR_FORMAT_AL8, u"AL 8", PL | A | AM | L, 8, 8, 1, {0, 0, 0xff, 0xff}},
    {GR_FORMAT_L8, u"L 8", PL | L, 8, 0, 1, {0, 0, 0xff, 0}},
    {GR_FORMAT_A8, u"A 8", PC | A | AM, 8, 8, 1, {0, 0, 0, 0xff}},
    {GR_FORMAT_P8, u"P 8", IMG_FMT_PALETTED | C | A | A1, 8, 1, 1, {0, 0, 0, 0}},
    {GR_FORMAT_VU88, u"VU 88", IMG_FMT_BUMP, 16, 0, 1, {0, 0xff00, 0xff, 0}},
    {GR_FORMAT_DXT1, u"DXT1", Z | C | A | A1, 4, 1, 4, {0, 0, 0, 0}},
    {GR_FORMAT_DXT2, u"DXT2", Z | C | A | AM, 8, 4, 4, {0, 0, 0, 0}},
    {GR_FORMAT_DXT3, u"DXT3", Z | C | A | AM, 8, 4, 4, {0, 0, 0, 0}},
    {GR_FORMAT_DXT4, u"DXT4", Z | C | A | AM, 8, 4, 4, {0, 0, 0, 0}},
    {GR_FORMAT_DXT5, u"DXT5", Z | C | A | AM, 8, 4, 4, {0, 0, 0, 0}},
    {GR_FORMAT_DXTA, u"DXTA", Z | A | AM, 4, 4, 4, {0, 0, 0, 0}},
    {GR_FORMAT_DXTL, u"DXTL", Z | C, 8, 0, 4, {0, 0, 0, 0}},
    {GR_FORMAT_DXTN, u"DXTN", Z | IMG_FMT_NORMAL_MAP, 8, 0, 4, {0, 0, 0, 0}},
    {GR_FORMAT_INTZ, u"INTZ", L, 32, 0, 1, {0xffffff, 0xff000000, 0, 0}},
    {GR_FORMAT_ABGR8888,
     u"ABGR 8888",
     PC | C | A | AM | IMG_FMT_REVERSED,
     32,
     8,
     1,
     {0xff0000, 0xff00, 0xff, 0xff000000}},
    {GR_FORMAT_BGR888, u"BGR 888", PC | C | IMG_FMT_REVERSED, 24, 0, 1, {0xff0000, 0xff00, 0xff, 0}},
    {GR_FORMAT_UV88, u"UV 88", IMG_FMT_BUMP, 16, 0, 1, {0xff, 0xff00, 0, 0}},
};

// Building a string makes EXPECT_EQ compare the characters with the row's name instead of two
// pointers.
std::u16string Name(GrFormat format) {
    return ImgFmtGetName(format);
}

} // namespace

TEST(ImgFormat, Table) {
    // A format added without a row here stops the test at once, before the loop could pass without
    // covering it.
    ASSERT_EQ(std::size(kFormats), (size_t)GR_FORMATS);
    for (const FormatRow& row : kFormats) {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(Name(row.format), row.name);
        EXPECT_EQ(ImgFmtClassify(row.format), row.flags);
        EXPECT_EQ(ImgFmtGetBitCount(row.format), row.bits);
        EXPECT_EQ(ImgFmtGetAlphaBits(row.format), row.alphaBits);
        EXPECT_EQ(ImgFmtGetBlockSize(row.format).x, row.block);
        EXPECT_EQ(ImgFmtGetBlockSize(row.format).y, row.block);
        ImgMasks masks = ImgFmtGetMasks(row.format);
        EXPECT_EQ(masks.blue, row.masks.blue);
        EXPECT_EQ(masks.green, row.masks.green);
        EXPECT_EQ(masks.red, row.masks.red);
        EXPECT_EQ(masks.alpha, row.masks.alpha);
    }
}

TEST(ImgFormat, FindByMasks) {
    EXPECT_EQ(ImgFmtFindByMasks({0x1f, 0x7e0, 0xf800, 0}, 0), GR_FORMAT_RGB565);
    // The second argument asks for luminance formats, so colour masks find nothing and GR_FORMATS
    // comes back as "none".
    EXPECT_EQ(ImgFmtFindByMasks({0x1f, 0x7e0, 0xf800, 0}, 1), GR_FORMATS);
    EXPECT_EQ(ImgFmtFindByMasks({0, 0, 0xff, 0xff00}, 1), GR_FORMAT_AL88);
    // The unreversed twins come first; the reversed layouts are found by their own masks.
    EXPECT_EQ(ImgFmtFindByMasks({0xff, 0xff00, 0xff0000, 0}, 0), GR_FORMAT_XRGB8888);
    EXPECT_EQ(ImgFmtFindByMasks({0xff, 0xff00, 0xff0000, 0xff000000}, 0), GR_FORMAT_ARGB8888);
    EXPECT_EQ(ImgFmtFindByMasks({0xff0000, 0xff00, 0xff, 0xff000000}, 0), GR_FORMAT_ABGR8888);
    EXPECT_EQ(ImgFmtFindByMasks({0xff0000, 0xff00, 0xff, 0}, 0), GR_FORMAT_BGR888);
    // Every packed format finds itself, except where an earlier one shares its masks.
    for (GrFormat format = 0; format < GR_FORMATS; ++format) {
        unsigned flags = ImgFmtClassify(format);
        // Formats that are not packed cannot be told apart this way; P8 and the DXT formats all
        // have zero masks.
        if (!(flags & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE))) continue;
        GrFormat found = ImgFmtFindByMasks(ImgFmtGetMasks(format), flags & IMG_FMT_PACKED_LUMINANCE);
        // Masks do not carry the pixel size, so RGB 888 and XRGB 8888 look alike and the search
        // returns the latter.
        EXPECT_TRUE(found == format || (format == GR_FORMAT_RGB888 && found == GR_FORMAT_XRGB8888)) << format;
    }
}

TEST(ImgFormat, ConvertPixel) {
    struct Row {
        GrFormat dest, source;
        uint32_t pixel, expected;
    };
    // Each channel is narrowed or widened on its own. In the first row 0x80 becomes 16 in 5 bits
    // and 32 in 6, and 16 << 11 | 32 << 5 | 16 is 0x8410. In the second, alpha 0x80 rounds to 1
    // and gives the top bit of 0xFC00. A8 has no colour, which reads as full: 0x8FFF. Widening 4
    // bits repeats the digit, so 0x1234 becomes 0x11223344.
    const Row rows[] = {
        {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0xFF808080, 0x8410},
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x80FF0000, 0xFC00},
        {GR_FORMAT_ARGB8888, GR_FORMAT_L8, 0x40, 0xFF404040},     // a missing alpha reads as full
        {GR_FORMAT_ARGB8888, GR_FORMAT_AL8, 0x40, 0x40404040},    // one byte is luminance and alpha
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0x00FF0000, 0x55},     // (R + G + B) / 3
        {GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0x40FF0000, 0x4055}, // alpha kept
        {GR_FORMAT_ARGB4444, GR_FORMAT_A8, 0x80, 0x8FFF},
        {GR_FORMAT_ABGR8888, GR_FORMAT_ARGB8888, 0x11223344, 0x11443322},
        {GR_FORMAT_BGR888, GR_FORMAT_RGB565, 0xF800, 0x0000FF},
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB4444, 0x1234, 0x11223344},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dest << " <- " << row.source << " " << std::hex << row.pixel);
        EXPECT_EQ(ImgFmtConvertPixel(row.dest, row.source, row.pixel), row.expected);
    }
}

TEST(ImgFormat, LevelCountAndSize) {
    struct Count {
        ImgDims dims;
        unsigned levels;
    };
    // The counts fit the larger side rounded to a power of two, going up from one and a half times
    // the lower one: 192 counts as 256 and has 9 levels, 191 counts as 128 and has 8. So 3 x 3 has
    // 3 levels, as 4 x 4 would.
    const Count counts[] = {{{256, 1}, 9}, {{3, 3}, 3},   {{6, 2}, 4}, {{1, 1}, 1},       {{255, 1}, 9},
                            {{192, 4}, 9}, {{191, 4}, 8}, {{5, 1}, 3}, {{4096, 4096}, 13}};
    for (const Count& c : counts)
        EXPECT_EQ(ImgCalcLevelCount(c.dims), c.levels) << c.dims.x << "x" << c.dims.y;

    EXPECT_EQ(ImgCalcLevelSize(4, {4, 4}, {16, 16}, 4), 8u); // a 1 x 1 DXT1 level is one block
    // Rows are not padded: 3 * 5 texels of 3 bytes are 45.
    EXPECT_EQ(ImgCalcFormatLevelSize(GR_FORMAT_RGB888, {3, 5}, 0), 45u);
    EXPECT_EQ(ImgCalcFormatLevelSize(GR_FORMAT_DXT5, {2, 2}, 0), 16u);
    // Level 2 would be 2 x 0; the height is held at 1, which leaves two texels of 4 bytes.
    EXPECT_EQ(ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, {8, 2}, 2), 8u); // 2 x 1
    // Computed in 64 bits, the low 32 bits kept.
    EXPECT_EQ(ImgCalcLevelSize(32, {1, 1}, {32768, 16384}, 0), 0x80000000u);
}

TEST(ImgFormat, PrecisionTable) {
    // One flat table holds all conversions, each starting at its own offset. Widening repeats the
    // top bits in the low ones, so that full maps to full: 31 in 5 bits gives 31 * 8 + 7 = 255.
    for (unsigned v = 0; v < 16; ++v)
        EXPECT_EQ(g_imgPrecTable[IMG_PREC_UP_8_4 + v], v * 17);
    for (unsigned v = 0; v < 32; ++v)
        EXPECT_EQ(g_imgPrecTable[IMG_PREC_UP_8_5 + v], v * 8 + v / 4);
    for (unsigned v = 0; v < 64; ++v)
        EXPECT_EQ(g_imgPrecTable[IMG_PREC_UP_8_6 + v], v * 4 + v / 16);
    // Narrowing rounds, and the subtracted term keeps the top in range: 255 to 5 bits is (255 - 7
    // + 4) >> 3 = 31, where 259 >> 3 would be 32 and need a sixth bit.
    for (unsigned c = 0; c < 256; ++c) {
        EXPECT_EQ(g_imgPrecTable[IMG_PREC_DN_4_8 + c], (c - c / 16 + 8) >> 4);
        EXPECT_EQ(g_imgPrecTable[IMG_PREC_DN_5_8 + c], (c - c / 32 + 4) >> 3);
        EXPECT_EQ(g_imgPrecTable[IMG_PREC_DN_6_8 + c], (c - c / 64 + 2) >> 2);
    }
    EXPECT_EQ(g_imgPrecTable[IMG_PREC_UP_8_5 + 31], 255u);
    EXPECT_EQ(g_imgPrecTable[IMG_PREC_DN_5_8 + 255], 31u);
    EXPECT_EQ(g_imgPrecTable[IMG_PREC_DN_6_8 + 128], 32u);
    EXPECT_EQ(g_imgPrecTable[IMG_PREC_DN_5_8 + 0x7f], 16u);
    EXPECT_EQ(g_imgPrecTable[IMG_PREC_UP_8_5 + 16], 132u);
    // Narrowing a widened value gives it back, for every width.
    for (unsigned v = 0; v < 16; ++v)
        EXPECT_EQ(g_imgPrecTable[IMG_PREC_DN_4_8 + v * 17], v);
    for (unsigned v = 0; v < 32; ++v)
        EXPECT_EQ(g_imgPrecTable[IMG_PREC_DN_5_8 + g_imgPrecTable[IMG_PREC_UP_8_5 + v]], v);
    for (unsigned v = 0; v < 64; ++v)
        EXPECT_EQ(g_imgPrecTable[IMG_PREC_DN_6_8 + g_imgPrecTable[IMG_PREC_UP_8_6 + v]], v);
    // The intact table must pass the check that the death test below expects to fail on damaged
    // copies.
    IImg::CheckPrecTable(g_imgPrecTable);
}

TEST(ImgFormat, AlphaBlendTable) {
    for (unsigned weight = 0; weight < 16; ++weight) {
        for (unsigned value = 0; value < 256; ++value) {
            // Opposite weights must add up to the value exactly, so blending a colour with itself
            // leaves it unchanged.
            EXPECT_EQ(g_alphaBlendTable[weight][value] + g_alphaBlendTable[15 - weight][value], value);
            // Only the lower half is rounded directly; the upper half is the remainder. For value
            // 8, weight 1 gives 16 / 15 = 1 and weight 14 gives 7. Rounding weight 14 by the
            // formula would give 8, and the pair would sum to 9.
            if (weight < 8) {
                EXPECT_EQ(g_alphaBlendTable[weight][value], (value * weight + 8) / 15);
            }
        }
    }
    EXPECT_EQ(g_alphaBlendTable[15][200], 200);
    EXPECT_EQ(g_alphaBlendTable[0][200], 0);
}

TEST(ImgFormatDeathTest, CorruptedTablesAreFatal) {
    // The damage goes into copies, so the global tables stay intact for the other tests.
    std::array<uint32_t, IMG_PREC_ENTRIES> table = g_imgPrecTable;
    table[IMG_PREC_DN_5_8 + 7] ^= 1;
    EXPECT_DEATH(IImg::CheckPrecTable(table), "g_imgPrecTable\\[offset\\] == EQ_DN\\(5, 8, a\\)");
    // Restores the first entry, so that the next failure can come only from the widening entry.
    table = g_imgPrecTable;
    table[IMG_PREC_UP_5_4 + 3] = 0;
    EXPECT_DEATH(IImg::CheckPrecTable(table), "g_imgPrecTable\\[offset\\] == EQ_UP\\(5, 4, a\\)");

    std::array<std::array<uint8_t, 256>, 16> blend = g_alphaBlendTable;
    // Weight 12 is checked through its partner 3: 40 splits into 8 and 32, and 33 no longer
    // matches 40 - 8.
    blend[12][40] += 1;
    EXPECT_DEATH(IImg::CheckAlphaTables(blend),
                 "g_alphaBlendTable\\[0xf - alpha\\]\\[value\\] == value - g_alphaBlendTable\\[alpha\\]\\[value\\]");
}

TEST(ImgFormatDeathTest, CallerErrors) {
    EXPECT_DEATH(ImgFmtClassify(GR_FORMATS), "format < GR_FORMATS");
    // The table has 27 formats, numbered from 0, so 27 is the first invalid value.
    EXPECT_DEATH(ImgFmtGetName(27), "format < GR_FORMATS");
    EXPECT_DEATH(ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMATS, 0), "sourceFormat < GR_FORMATS");
    // DXT1 and P8 are valid formats but not packed ones; the source and the destination are each
    // checked.
    EXPECT_DEATH(ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_DXT1, 0),
                 "s_flags\\[sourceFormat\\] & \\(IMG_FMT_PACKED_COLOR \\| IMG_FMT_PACKED_LUMINANCE\\)");
    EXPECT_DEATH(ImgFmtConvertPixel(GR_FORMAT_P8, GR_FORMAT_ARGB8888, 0), "s_flags\\[destFormat\\]");
    EXPECT_DEATH(ImgCalcLevelCount({0, 4}), "dims.x");
    // The block size must be a power of two, which 3 is not.
    EXPECT_DEATH(ImgCalcLevelSize(8, {3, 1}, {4, 4}, 0), "MathIsPow2\\(multiple\\)");
}
