/*
 * Describes the pixel formats through two tables indexed by format, and answers questions about
 * their flags, sizes, names and channel masks. Masks and single-pixel conversion both rest on
 * GetFields, which turns channel widths into bit positions. Conversion widens each channel to 8
 * bits, adapts between colour and luminance, then narrows to the destination. The size functions
 * round a level up to whole blocks before counting its bytes.
 */
#include "Engine/Gr/Img/ImgLocal.h"

namespace {

// These values index the widths of FormatInfo as well as the field, mask and channel arrays below,
// so their order must match the braces in s_formats.
enum : unsigned { CH_BLUE, CH_GREEN, CH_RED, CH_ALPHA, CHANNELS };

// The alpha bit count is kept apart from the alpha field width: AL 8 reports 8 alpha bits with a
// width of 0, because its one byte serves as both luminance and alpha.
struct FormatInfo {
    const char16_t* name;
    unsigned bitCount;
    unsigned alphaBits;
    uint8_t widths[CHANNELS]; // lowest field first, as blue, green, red, alpha
};

constexpr unsigned PC = IMG_FMT_PACKED_COLOR;
constexpr unsigned PL = IMG_FMT_PACKED_LUMINANCE;
constexpr unsigned CA = IMG_FMT_COLOR | IMG_FMT_ALPHA;
constexpr unsigned AM = IMG_FMT_ALPHA | IMG_FMT_ALPHA_MULTIBIT;
constexpr unsigned DXT = IMG_FMT_COMPRESSED;

// Indexed by format, so the order must match s_formats. The packed colour and packed luminance
// flags decide which formats ImgFmtFindByMasks considers and ImgFmtConvertPixel accepts.
const unsigned s_flags[GR_FORMATS] = {
    PC | CA | IMG_FMT_ALPHA_MULTIBIT,                    // ARGB 8888
    PC | IMG_FMT_COLOR,                                  // XRGB 8888
    PC | CA | IMG_FMT_ALPHA_MULTIBIT,                    // ARGB 4444
    PC | CA | IMG_FMT_ALPHA_1BIT,                        // ARGB 1555
    PC | IMG_FMT_COLOR,                                  // RGB 888
    PC | IMG_FMT_COLOR,                                  // RGB 565
    PC | IMG_FMT_COLOR,                                  // RGB 555
    IMG_FMT_LUMINANCE,                                   // R 32F
    PL | AM | IMG_FMT_LUMINANCE,                         // AL 88
    PL | AM | IMG_FMT_LUMINANCE,                         // AL 44
    PL | AM | IMG_FMT_LUMINANCE,                         // AL 8
    PL | IMG_FMT_LUMINANCE,                              // L 8
    PC | AM,                                             // A 8
    IMG_FMT_PALETTED | CA | IMG_FMT_ALPHA_1BIT,          // P 8
    IMG_FMT_BUMP,                                        // VU 88
    DXT | CA | IMG_FMT_ALPHA_1BIT,                       // DXT1
    DXT | CA | IMG_FMT_ALPHA_MULTIBIT,                   // DXT2
    DXT | CA | IMG_FMT_ALPHA_MULTIBIT,                   // DXT3
    DXT | CA | IMG_FMT_ALPHA_MULTIBIT,                   // DXT4
    DXT | CA | IMG_FMT_ALPHA_MULTIBIT,                   // DXT5
    DXT | AM,                                            // DXTA
    DXT | IMG_FMT_COLOR,                                 // DXTL
    DXT | IMG_FMT_NORMAL_MAP,                            // DXTN
    IMG_FMT_LUMINANCE,                                   // INTZ
    PC | CA | IMG_FMT_ALPHA_MULTIBIT | IMG_FMT_REVERSED, // ABGR 8888
    PC | IMG_FMT_COLOR | IMG_FMT_REVERSED,               // BGR 888
    IMG_FMT_BUMP,                                        // UV 88
};

// Bit counts are per texel, also for block formats: DXT1 at 4 bits makes 16 * 4 / 8 = 8 bytes a
// block. The block formats and P 8 have no channel fields, so their widths are zero and their
// masks come out empty.
const FormatInfo s_formats[GR_FORMATS] = {
    {u"ARGB 8888", 32, 8, {8, 8, 8, 8}}, // 0
    {u"XRGB 8888", 32, 8, {8, 8, 8, 0}}, // 1
    {u"ARGB 4444", 16, 4, {4, 4, 4, 4}}, // 2
    {u"ARGB 1555", 16, 1, {5, 5, 5, 1}}, // 3
    {u"RGB 888", 24, 0, {8, 8, 8, 0}},   // 4
    {u"RGB 565", 16, 0, {5, 6, 5, 0}},   // 5
    {u"RGB 555", 16, 0, {5, 5, 5, 0}},   // 6
    {u"R 32F", 32, 0, {0, 0, 32, 0}},    // 7
    {u"AL 88", 16, 8, {0, 0, 8, 8}},     // 8
    {u"AL 44", 8, 4, {0, 0, 4, 4}},      // 9
    {u"AL 8", 8, 8, {0, 0, 8, 0}},       // 10
    {u"L 8", 8, 0, {0, 0, 8, 0}},        // 11
    {u"A 8", 8, 8, {0, 0, 0, 8}},        // 12
    {u"P 8", 8, 1, {0, 0, 0, 0}},        // 13
    {u"VU 88", 16, 0, {0, 0, 0, 0}},     // 14
    {u"DXT1", 4, 1, {0, 0, 0, 0}},       // 15
    {u"DXT2", 8, 4, {0, 0, 0, 0}},       // 16
    {u"DXT3", 8, 4, {0, 0, 0, 0}},       // 17
    {u"DXT4", 8, 4, {0, 0, 0, 0}},       // 18
    {u"DXT5", 8, 4, {0, 0, 0, 0}},       // 19
    {u"DXTA", 4, 4, {0, 0, 0, 0}},       // 20
    {u"DXTL", 8, 0, {0, 0, 0, 0}},       // 21
    {u"DXTN", 8, 0, {0, 0, 0, 0}},       // 22
    {u"INTZ", 32, 0, {24, 8, 0, 0}},     // 23
    {u"ABGR 8888", 32, 8, {8, 8, 8, 8}}, // 24
    {u"BGR 888", 24, 0, {8, 8, 8, 0}},   // 25
    {u"UV 88", 16, 0, {8, 8, 0, 0}},     // 26
};

struct Field {
    unsigned width, shift;
};

// Fields follow each other from bit 0 without gaps. A reversed format places red lowest, then green, blue and
// alpha: ABGR 8888 is the word 0xAABBGGRR and BGR 888 the bytes R, G, B.
void GetFields(GrFormat format, Field fields[CHANNELS]) {
    static const unsigned s_order[CHANNELS] = {CH_BLUE, CH_GREEN, CH_RED, CH_ALPHA};
    static const unsigned s_reversedOrder[CHANNELS] = {CH_RED, CH_GREEN, CH_BLUE, CH_ALPHA};
    const unsigned* order = (s_flags[format] & IMG_FMT_REVERSED) ? s_reversedOrder : s_order;
    unsigned shift = 0;
    for (unsigned i = 0; i < CHANNELS; ++i) {
        unsigned channel = order[i];
        // For RGB 565 this gives blue at shift 0, green at 5 and red at 11. A channel of width 0
        // still gets a shift but takes no room.
        fields[channel] = {s_formats[format].widths[channel], shift};
        shift += s_formats[format].widths[channel];
    }
}

// Brings a channel of the given width to 8 bits; the value must fit that width, as it is added to
// a table offset. An absent channel reads as 0xff, which makes a format without alpha opaque and
// gives an A 8 pixel white as its colour.
uint32_t Widen(unsigned width, uint32_t value) {
    switch (width) {
    case 0: return 0xff;
    case 1: return value ? 0xff : 0;
    case 4: return g_imgPrecTable[IMG_PREC_UP_8_4 + value];
    case 5: return g_imgPrecTable[IMG_PREC_UP_8_5 + value];
    case 6: return g_imgPrecTable[IMG_PREC_UP_8_6 + value];
    case 8: return value;
    default: ASSERT_SWITCH(width);
    }
}

// The way back from 8 bits, so the value must be at most 255. An absent channel adds nothing to
// the pixel, and a 1-bit channel is set from 128 upwards.
uint32_t Narrow(unsigned width, uint32_t value) {
    switch (width) {
    case 0: return 0;
    case 1: return value >> 7;
    case 4: return g_imgPrecTable[IMG_PREC_DN_4_8 + value];
    case 5: return g_imgPrecTable[IMG_PREC_DN_5_8 + value];
    case 6: return g_imgPrecTable[IMG_PREC_DN_6_8 + value];
    case 8: return value;
    default: ASSERT_SWITCH(width);
    }
}

} // namespace

unsigned ImgFmtClassify(GrFormat format) {
    ASSERT(format < GR_FORMATS);
    return s_flags[format];
}

unsigned ImgFmtGetBitCount(GrFormat format) {
    ASSERT(format < GR_FORMATS);
    return s_formats[format].bitCount;
}

unsigned ImgFmtGetAlphaBits(GrFormat format) {
    ASSERT(format < GR_FORMATS);
    return s_formats[format].alphaBits;
}

ImgDims ImgFmtGetBlockSize(GrFormat format) {
    ASSERT(format < GR_FORMATS);
    if (s_flags[format] & IMG_FMT_COMPRESSED) return {DXT_BLOCK_CX, DXT_BLOCK_CY};
    return {1, 1};
}

// The name is a string literal in the static table, so the caller must not free it.
const char16_t* ImgFmtGetName(GrFormat format) {
    ASSERT(format < GR_FORMATS);
    return s_formats[format].name;
}

ImgMasks ImgFmtGetMasks(GrFormat format) {
    ASSERT(format < GR_FORMATS);
    // Luminance and alpha are the same byte here, an overlap that GetFields cannot express because
    // it lays fields end to end.
    if (format == GR_FORMAT_AL8) return {0, 0, 0xff, 0xff};
    // The table holds zero widths for this format, so its masks are given here: red in the low
    // byte, green in the high one.
    if (format == GR_FORMAT_VU88) return {0, 0xff00, 0xff, 0};
    Field fields[CHANNELS];
    GetFields(format, fields);
    uint32_t masks[CHANNELS];
    for (unsigned channel = 0; channel < CHANNELS; ++channel) {
        // A width of 32 (the float) gives no mask.
        unsigned width = fields[channel].width;
        // RGB 565 gives blue 0x1f, green 0x7e0 and red 0xf800. The upper limit also avoids
        // shifting a 32-bit value by 32, which is undefined.
        masks[channel] = width && width < 32 ? ((1u << width) - 1) << fields[channel].shift : 0;
    }
    return {masks[CH_BLUE], masks[CH_GREEN], masks[CH_RED], masks[CH_ALPHA]};
}

// The lowest-numbered match wins, so masks shared by XRGB 8888 and RGB 888 give XRGB 8888. Empty
// masks find nothing, since each packed format has at least one field.
GrFormat ImgFmtFindByMasks(const ImgMasks& masks, unsigned luminance) {
    unsigned kind = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    for (GrFormat format = 0; format < GR_FORMATS; ++format) {
        if (!(s_flags[format] & kind)) continue;
        ImgMasks own = ImgFmtGetMasks(format);
        if (own.blue == masks.blue && own.green == masks.green && own.red == masks.red && own.alpha == masks.alpha)
            return format;
    }
    return GR_FORMATS;
}

// Converts one pixel held in the low bits of a word; both formats must be packed colour or packed
// luminance. For example, ARGB 8888 0x80ff0000 becomes 0x800000ff in ABGR 8888.
uint32_t ImgFmtConvertPixel(GrFormat destFormat, GrFormat sourceFormat, uint32_t pixel) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(sourceFormat < GR_FORMATS);
    ASSERT(s_flags[destFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE));
    ASSERT(s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE));

    Field fields[CHANNELS];
    GetFields(sourceFormat, fields);
    uint32_t channels[CHANNELS];
    for (unsigned channel = 0; channel < CHANNELS; ++channel) {
        const Field& field = fields[channel];
        // Bits outside the fields are dropped, so the top byte of an XRGB 8888 pixel has no
        // effect: 0x00123456 becomes 0xff123456 in ARGB 8888.
        uint32_t value = field.width ? (pixel >> field.shift) & ((1u << field.width) - 1) : 0;
        channels[channel] = Widen(field.width, value);
    }
    // The table gives AL 8 no alpha field, so Widen has just returned 0xff for it; the real alpha
    // is the luminance byte.
    if (sourceFormat == GR_FORMAT_AL8) channels[CH_ALPHA] = channels[CH_RED];

    bool sourceLuminance = (s_flags[sourceFormat] & IMG_FMT_PACKED_LUMINANCE) != 0;
    bool destLuminance = (s_flags[destFormat] & IMG_FMT_PACKED_LUMINANCE) != 0;
    // Luminance travels in the red channel. Green and blue are absent from such a source and were
    // widened to 0xff, so they must be overwritten or the pixel would be tinted.
    if (sourceLuminance && !destLuminance) {
        channels[CH_GREEN] = channels[CH_BLUE] = channels[CH_RED];
    } else if (!sourceLuminance && destLuminance) {
        // An unweighted average, rounded down: pure red gives 255 / 3 = 85.
        uint32_t grey = (channels[CH_RED] + channels[CH_GREEN] + channels[CH_BLUE]) / 3;
        channels[CH_RED] = channels[CH_GREEN] = channels[CH_BLUE] = grey;
    }

    // The source layout is no longer needed, so the array is reused for the destination.
    GetFields(destFormat, fields);
    uint32_t result = 0;
    for (unsigned channel = 0; channel < CHANNELS; ++channel)
        result |= Narrow(fields[channel].width, channels[channel]) << fields[channel].shift;
    return result;
}

unsigned ImgCalcLevelCount(ImgDims dims) {
    ASSERT(dims.x);
    ASSERT(dims.y);
    unsigned largest = dims.x > dims.y ? dims.x : dims.y;
    // A side of 5 rounds down to 4 and gives 3 levels, while 6 rounds up to 8 and gives 4. Testing
    // the high bit position first keeps a size of 1 from shifting by a negative amount.
    unsigned high = MathHighBitPos(largest);
    // The larger side rounds to the nearest power of two, 1.5 x 2^high rounding up.
    if (high && !MathIsPow2(largest) && ((largest >> (high - 1)) & 1)) return high + 2;
    return high + 1;
}

unsigned ImgCalcLevelSize(unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned level) {
    // Small levels still take a whole block: a 2x2 DXT1 level counts as 4x4 and needs 8 bytes. The
    // product is formed in 64 bits and narrowed only on return.
    uint64_t width = IImg::RoundUp(IImg::DimAtLevel(dims.x, level), blockSize.x);
    uint64_t height = IImg::RoundUp(IImg::DimAtLevel(dims.y, level), blockSize.y);
    return (unsigned)(width * height * bitCount / 8);
}

unsigned ImgCalcFormatLevelSize(GrFormat format, ImgDims dims, unsigned level) {
    return ImgCalcLevelSize(ImgFmtGetBitCount(format), ImgFmtGetBlockSize(format), dims, level);
}

uint64_t IImg::RoundUp(uint64_t value, unsigned multiple) {
    ASSERT(multiple);
    ASSERT(MathIsPow2(multiple));
    // Adding multiple - 1 and clearing the low bits works only for powers of two: with 4, a value
    // of 5 becomes 8 and 8 stays 8. The mask is widened before it is inverted, as a 32-bit one
    // would clear the upper half of the value.
    return (value + multiple - 1) & ~(uint64_t)(multiple - 1);
}
