/*
 * Checks the image format converters by sending small rows of pixels through ImgBltLevels and
 * comparing the results with plain arithmetic. Pixels travel as 32-bit words: ToBytes lays them
 * out in the source format, Convert runs the blit over destination bytes that may already hold
 * pixels, and FromBytes turns the result back into words. The W, N and Lum functions restate the
 * widening, narrowing and luminance rules for the expected values. Palette and blend tests use the
 * same path with palettes and flags added, while the copy tests call the blit directly to control
 * pitches and block sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgLocal.h"

namespace {

// The helpers below need formats whose pixels fill whole bytes: a bit count under 8 would give 0
// here, and FromBytes divides by this value.
unsigned PixelBytes(GrFormat format) {
    return ImgFmtGetBitCount(format) / 8;
}

// Stores each pixel low byte first, so 0x112233 in a 3-byte format becomes 33 22 11. Bits above
// the pixel size are dropped, so a test that compares a result with its own input has to mask that
// input first.
std::vector<uint8_t> ToBytes(GrFormat format, const std::vector<uint32_t>& pixels) {
    unsigned bytes = PixelBytes(format);
    std::vector<uint8_t> out(pixels.size() * bytes);
    for (size_t i = 0; i < pixels.size(); ++i) {
        for (unsigned b = 0; b < bytes; ++b)
            out[i * bytes + b] = (uint8_t)(pixels[i] >> (8 * b));
    }
    return out;
}

// Inverse of ToBytes. The output vector starts zeroed, which lets the bytes be ORed in; bits above
// the pixel size therefore read back as 0.
std::vector<uint32_t> FromBytes(GrFormat format, const std::vector<uint8_t>& bytes) {
    unsigned size = PixelBytes(format);
    std::vector<uint32_t> out(bytes.size() / size);
    for (size_t i = 0; i < out.size(); ++i) {
        for (unsigned b = 0; b < size; ++b)
            out[i] |= (uint32_t)bytes[i * size + b] << (8 * b);
    }
    return out;
}

// One row of pixels through ImgBltLevels; the destination starts as destPixels (or zeros).
std::vector<uint32_t> Convert(GrFormat dest, GrFormat source, const std::vector<uint32_t>& pixels,
                              std::vector<uint32_t> destPixels = {}, unsigned flags = 0,
                              const uint32_t* destPalette = nullptr, const uint32_t* sourcePalette = nullptr,
                              unsigned* passes = nullptr) {
    std::vector<uint8_t> sourceBytes = ToBytes(source, pixels);
    // A destination that is given must hold at least as many pixels as the source, because the
    // width handed to the blit comes from the source alone.
    if (destPixels.empty()) destPixels.assign(pixels.size(), 0);
    std::vector<uint8_t> destBytes = ToBytes(dest, destPixels);
    uint8_t* destBits[1] = {destBytes.data()};
    const uint8_t* sourceBits[1] = {sourceBytes.data()};
    ImgBltLevels(destBits, destPalette, dest, nullptr, sourceBits, sourcePalette, source, nullptr,
                 {(unsigned)pixels.size(), 1}, 1, flags, passes);
    return FromBytes(dest, destBytes);
}

// Single-pixel form of Convert, for table rows and blends where one source pixel meets one
// destination pixel.
uint32_t Convert1(GrFormat dest, GrFormat source, uint32_t pixel, uint32_t destPixel = 0, unsigned flags = 0,
                  const uint32_t* destPalette = nullptr, const uint32_t* sourcePalette = nullptr) {
    return Convert(dest, source, {pixel}, {destPixel}, flags, destPalette, sourcePalette)[0];
}

// Element i holds the value i, so a converted row can be indexed by the pixel value that produced
// it.
std::vector<uint32_t> AllValues(unsigned count) {
    std::vector<uint32_t> values(count);
    for (unsigned i = 0; i < count; ++i)
        values[i] = i;
    return values;
}

// The generator restarts from the same seed on each call, so runs repeat exactly, and two calls
// differ only in length and mask.
std::vector<uint32_t> RandomWords(size_t count, uint32_t mask = 0xffffffff) {
    std::mt19937 random(1234);
    std::vector<uint32_t> words(count);
    for (uint32_t& word : words)
        word = (uint32_t)random() & mask;
    return words;
}

// The precision rules, written out.
uint32_t W4(uint32_t v) {
    // Multiplying by 17 repeats the 4 bits in both halves of the byte: 0x8 becomes 0x88 and 15
    // becomes 255.
    return v * 17;
}
// The top bits of the value refill the low bits, so the full range is reached: 16 gives 128 + 4 =
// 132 and 31 gives 248 + 7 = 255.
uint32_t W5(uint32_t v) {
    return v * 8 + v / 4;
}
// Same idea for 6 bits: 32 gives 128 + 2 = 130 and 63 gives 252 + 3 = 255.
uint32_t W6(uint32_t v) {
    return v * 4 + v / 16;
}
// Rounds to 4 bits. Subtracting c / 16 first keeps the top in range: 255 gives 248 >> 4 = 15,
// where 255 + 8 alone would give 16 and spill into the next channel. It also undoes W4 exactly,
// since 17v - v + 8 shifted right by 4 is v.
uint32_t N4(uint32_t c) {
    return (c - c / 16 + 8) >> 4;
}
// 127 gives (127 - 3 + 4) >> 3 = 16, and 255 gives 252 >> 3 = 31 rather than 32.
uint32_t N5(uint32_t c) {
    return (c - c / 32 + 4) >> 3;
}
// 255 gives (255 - 3 + 2) >> 2 = 63; without the subtraction it would reach 64 and no longer fit 6
// bits.
uint32_t N6(uint32_t c) {
    return (c - c / 64 + 2) >> 2;
}
// The parts are not masked, so each must already be at most 255 or it would disturb its neighbour.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
uint32_t Ch(uint32_t argb, unsigned shift) {
    return (argb >> shift) & 0xff;
}
// The weights sum to 65793, so a grey l gives 65536 x l + 257 x l. The second term stays below
// 65536 for l up to 255, and the shift returns l exactly; that is what lets the luminance formats
// round-trip. Pure green gives 46649 x 255 >> 16 = 181.
uint32_t Lum(uint32_t argb) {
    return (14443 * Ch(argb, 16) + 46649 * Ch(argb, 8) + 4701 * Ch(argb, 0)) >> 16;
}
uint32_t Grey(uint32_t a, uint32_t l) {
    return Argb(a, l, l, l);
}

// One small format, how many distinct pixel values it has, counted from 0, and the ARGB 8888 word
// each should widen to.
struct RoundTrip {
    GrFormat format;
    unsigned values;
    uint32_t (*expand)(uint32_t);
};

// Only formats whose widened values pack back without loss belong here. RGB 555 lists 32768 values
// because its top bit is not stored on the way back. Formats without alpha expect 255 there, and A
// 8 expects white. VU 88 holds signed bytes, u in the low one, which adding 128 turns into
// unsigned channels: 0x80 (-128) becomes 0 and 0 becomes 128.
const RoundTrip kRoundTrips[] = {
    {GR_FORMAT_ARGB4444, 65536,
     [](uint32_t v) { return Argb(W4(v >> 12), W4((v >> 8) & 15), W4((v >> 4) & 15), W4(v & 15)); }},
    {GR_FORMAT_ARGB1555, 65536,
     [](uint32_t v) { return Argb(v & 0x8000 ? 255 : 0, W5((v >> 10) & 31), W5((v >> 5) & 31), W5(v & 31)); }},
    {GR_FORMAT_RGB565, 65536, [](uint32_t v) { return Argb(255, W5(v >> 11), W6((v >> 5) & 63), W5(v & 31)); }},
    {GR_FORMAT_RGB555, 32768, [](uint32_t v) { return Argb(255, W5((v >> 10) & 31), W5((v >> 5) & 31), W5(v & 31)); }},
    {GR_FORMAT_AL88, 65536, [](uint32_t v) { return Grey(v >> 8, v & 0xff); }},
    {GR_FORMAT_AL44, 256, [](uint32_t v) { return Grey(W4(v >> 4), W4(v & 15)); }},
    {GR_FORMAT_AL8, 256, [](uint32_t v) { return Grey(v, v); }},
    {GR_FORMAT_L8, 256, [](uint32_t v) { return Grey(255, v); }},
    {GR_FORMAT_A8, 256, [](uint32_t v) { return Argb(v, 255, 255, 255); }},
    {GR_FORMAT_VU88, 65536,
     [](uint32_t v) { return Argb(255, ((v & 0xff) + 128) & 0xff, ((v >> 8) + 128) & 0xff, 255); }},
};

} // namespace

// Every value of the small formats expands by the precision rules and packs back to itself.
TEST(ImgConv, RoundTripsThroughArgb8888) {
    for (const RoundTrip& trip : kRoundTrips) {
        SCOPED_TRACE(trip.format);
        std::vector<uint32_t> values = AllValues(trip.values);
        std::vector<uint32_t> expanded = Convert(GR_FORMAT_ARGB8888, trip.format, values);
        for (uint32_t v : values) {
            // Indexing by v works because AllValues puts v at position v. ASSERT ends the test at
            // the first mismatch instead of reporting up to 65536 of them.
            ASSERT_EQ(expanded[v], trip.expand(v)) << std::hex << v;
            if (trip.format != GR_FORMAT_VU88) {
                ASSERT_EQ(ImgFmtConvertPixel(GR_FORMAT_ARGB8888, trip.format, v), expanded[v]);
            }
        }
        // The widened words are the input here, so this direction proves that narrowing undoes
        // widening for every value, not merely that the results are close.
        EXPECT_EQ(Convert(trip.format, GR_FORMAT_ARGB8888, expanded), values);
    }
    // RGB 555 ignores its top bit.
    std::vector<uint32_t> high = AllValues(32768);
    for (uint32_t& v : high)
        v |= 0x8000;
    EXPECT_EQ(Convert(GR_FORMAT_ARGB8888, GR_FORMAT_RGB555, high),
              Convert(GR_FORMAT_ARGB8888, GR_FORMAT_RGB555, AllValues(32768)));

    std::vector<uint32_t> words = RandomWords(100003); // not a whole number of any row kernel's steps
    // The top byte is cleared because three bytes per pixel cannot carry it, and the comparison
    // with rgb after packing again would fail otherwise.
    std::vector<uint32_t> rgb(words);
    for (uint32_t& v : rgb)
        v &= 0xffffff;
    std::vector<uint32_t> expanded = Convert(GR_FORMAT_ARGB8888, GR_FORMAT_RGB888, rgb);
    for (size_t i = 0; i < rgb.size(); ++i)
        ASSERT_EQ(expanded[i], rgb[i] | 0xff000000);
    EXPECT_EQ(Convert(GR_FORMAT_RGB888, GR_FORMAT_ARGB8888, expanded), rgb);
    // Swapping red and blue twice restores the word, and the two calls exercise both directions,
    // alpha included.
    EXPECT_EQ(Convert(GR_FORMAT_ARGB8888, GR_FORMAT_ABGR8888, Convert(GR_FORMAT_ABGR8888, GR_FORMAT_ARGB8888, words)),
              words);
    std::vector<uint32_t> opaque = Convert(GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, words);
    for (size_t i = 0; i < words.size(); ++i)
        ASSERT_EQ(opaque[i], words[i] | 0xff000000);
    // The reverse direction is not symmetrical: reading XRGB 8888 forces the top byte to 255,
    // while writing it keeps whatever alpha the source had.
    EXPECT_EQ(Convert(GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, words), words); // the word unchanged
}

// Packing from ARGB 8888 narrows each channel by the rules; where no luminance is involved it agrees with the
// pixel conversion of the format table.
TEST(ImgConv, PackingRules) {
    std::vector<uint32_t> words = RandomWords(100003); // not a whole number of any row kernel's steps
    struct Pack {
        GrFormat format;
        uint32_t (*rule)(uint32_t);
    };
    // ARGB 1555 takes the top bit of alpha, a threshold at 128 with no rounding. The luminance
    // formats weigh the full 8-bit channels and narrow afterwards, so AL 44 is N4 of Lum. VU 88
    // subtracts 128 and masks, the reverse of its widening: 255 becomes 0x7F and 0 becomes 0x80.
    const Pack packs[] = {
        {GR_FORMAT_ARGB4444,
         [](uint32_t s) { return N4(s >> 24) << 12 | N4(Ch(s, 16)) << 8 | N4(Ch(s, 8)) << 4 | N4(Ch(s, 0)); }},
        {GR_FORMAT_ARGB1555,
         [](uint32_t s) { return (s >> 31) << 15 | N5(Ch(s, 16)) << 10 | N5(Ch(s, 8)) << 5 | N5(Ch(s, 0)); }},
        {GR_FORMAT_RGB565, [](uint32_t s) { return N5(Ch(s, 16)) << 11 | N6(Ch(s, 8)) << 5 | N5(Ch(s, 0)); }},
        {GR_FORMAT_RGB555, [](uint32_t s) { return N5(Ch(s, 16)) << 10 | N5(Ch(s, 8)) << 5 | N5(Ch(s, 0)); }},
        {GR_FORMAT_RGB888, [](uint32_t s) { return s & 0xffffff; }},
        {GR_FORMAT_A8, [](uint32_t s) { return s >> 24; }},
        {GR_FORMAT_AL88, [](uint32_t s) { return (s >> 24) << 8 | Lum(s); }},
        {GR_FORMAT_AL44, [](uint32_t s) { return N4(s >> 24) << 4 | N4(Lum(s)); }},
        {GR_FORMAT_AL8, Lum},
        {GR_FORMAT_L8, Lum},
        {GR_FORMAT_VU88, [](uint32_t s) { return ((Ch(s, 16) - 128) & 0xff) | ((Ch(s, 8) - 128) & 0xff) << 8; }},
        {GR_FORMAT_BGR888, [](uint32_t s) { return Ch(s, 16) | Ch(s, 8) << 8 | Ch(s, 0) << 16; }},
        {GR_FORMAT_ABGR8888, [](uint32_t s) { return (s & 0xff00ff00) | Ch(s, 16) | Ch(s, 0) << 16; }},
    };
    for (const Pack& pack : packs) {
        SCOPED_TRACE(pack.format);
        std::vector<uint32_t> packed = Convert(pack.format, GR_FORMAT_ARGB8888, words);
        bool luminance = ImgFmtClassify(pack.format) & IMG_FMT_PACKED_LUMINANCE;
        for (size_t i = 0; i < words.size(); ++i) {
            ASSERT_EQ(packed[i], pack.rule(words[i])) << std::hex << words[i];
            // The cross-check with ImgFmtConvertPixel leaves out the luminance formats and VU 88;
            // for those only the written rule decides.
            if (!luminance && pack.format != GR_FORMAT_VU88) {
                ASSERT_EQ(packed[i], ImgFmtConvertPixel(pack.format, GR_FORMAT_ARGB8888, words[i]));
            }
        }
    }
}

// Fixed words worked out by hand, so an error shared by the rule functions and the converters
// would still show up.
TEST(ImgConv, PixelCases) {
    struct Row {
        GrFormat dest, source;
        uint32_t pixel, expected;
    };
    // Two rows traced: grey 128 narrows to 16, 32 and 16, and 16 << 11 | 32 << 5 | 16 is 0x8410.
    // ARGB 4444 0x1234 widens to alpha 11, red 22, green 33 and blue 44, which ABGR order stores
    // as 0x11443322.
    const Row rows[] = {
        {GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0xF81F, 0xFFFF00FF},
        {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0xFFFF00FF, 0xF81F},
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x80FFFFFF, 0xFFFF},
        {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, 0x80FFFFFF, 0x8FFF}, // 128 narrows to 8
        {GR_FORMAT_RGB555, GR_FORMAT_ARGB8888, 0xFF7F7F7F, 0x4210},   // 0x7F narrows to 16
        {GR_FORMAT_ARGB8888, GR_FORMAT_RGB555, 0x4210, 0xFF848484},   // 16 widens to 132
        {GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0x40FFFFFF, 0x40FF},
        {GR_FORMAT_ARGB8888, GR_FORMAT_VU88, 0x8000, 0xFF8000FF},
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0xFFFFFFFF, 255},
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0xFF00FF00, 181},
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0xFFFF0000, 56},
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0xFF0000FF, 18},
        {GR_FORMAT_VU88, GR_FORMAT_ARGB8888, 0xFF00FF00, 0x7F80}, // u = -128, v = 127
        {GR_FORMAT_ARGB8888, GR_FORMAT_VU88, 0x7F80, 0xFF00FFFF},
        {GR_FORMAT_RGB565, GR_FORMAT_L8, 128, 0x8410},
        {GR_FORMAT_ARGB4444, GR_FORMAT_A8, 0x80, 0x8FFF},
        {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, 0x00123456, 0xFF123456},
        {GR_FORMAT_ABGR8888, GR_FORMAT_ARGB4444, 0x1234, 0x11443322},
        {GR_FORMAT_BGR888, GR_FORMAT_RGB888, 0x112233, 0x332211},
        {GR_FORMAT_UV88, GR_FORMAT_VU88, 0x1234, 0x3412},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dest << " <- " << row.source << " " << std::hex << row.pixel);
        EXPECT_EQ(Convert1(row.dest, row.source, row.pixel), row.expected);
    }
    // Every L 8 value straight to RGB 565 equals the way through ARGB 8888.
    std::vector<uint32_t> greys = AllValues(256);
    EXPECT_EQ(Convert(GR_FORMAT_RGB565, GR_FORMAT_L8, greys),
              Convert(GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, Convert(GR_FORMAT_ARGB8888, GR_FORMAT_L8, greys)));
    std::vector<uint32_t> alphas = AllValues(256);
    // A 8 widens to white, so the colour nibbles are all 15 and only the narrowing of alpha can
    // differ between the two ways.
    EXPECT_EQ(Convert(GR_FORMAT_ARGB4444, GR_FORMAT_A8, alphas),
              Convert(GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, Convert(GR_FORMAT_ARGB8888, GR_FORMAT_A8, alphas)));
}

// R 32F keeps the low 8 bits of floor(v x 255): it wraps instead of clamping.
TEST(ImgConv, R32fWraps) {
    struct Row {
        float value;
        uint32_t grey;
    };
    // 1.5 x 255 = 382.5, floored to 382, leaves 126 after taking off 256. Negative values floor
    // downwards first: -127.5 becomes -128, whose low 8 bits are 128, and -255 gives 1. The
    // product for 1e10 is far outside 32-bit integers, so its row takes the remainder in floating
    // point. Infinity and NaN have no remainder and must give 0.
    const Row rows[] = {{0.5f, 127},
                        {1.0f, 255},
                        {0.0f, 0},
                        {1.5f, 126},
                        {2.0f, 254},
                        {-0.5f, 128},
                        {-1.0f, 1},
                        {1e10f, (uint32_t)std::fmod(std::floor(1e10f * 255.0f), 256.0f)},
                        {std::numeric_limits<float>::infinity(), 0},
                        {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // The helpers carry pixels as words, so the float goes in as its bit pattern.
        EXPECT_EQ(Convert1(GR_FORMAT_ARGB8888, GR_FORMAT_R32F, std::bit_cast<uint32_t>(row.value)),
                  Grey(255, row.grey));
    }
    // Equal formats must copy the bits and not pass through an 8-bit grey, which would lose the
    // value.
    uint32_t bits = std::bit_cast<uint32_t>(0.25f);
    EXPECT_EQ(Convert1(GR_FORMAT_R32F, GR_FORMAT_R32F, bits), bits);
}

TEST(ImgConv, Palettes) {
    // Distinct colours that 5:6:5 holds exactly, so the inverse palette finds each entry again.
    uint32_t palette[256];
    // The largest product is 255 x 251 = 64005, which still fits 16 bits, so the 256 values of RGB
    // 565 are all different.
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, i * 251);
    // With alpha 0x20 this becomes the only entry below 128, and so the one that transparent
    // pixels map to.
    palette[17] = 0x20ABCDEF;
    std::vector<uint32_t> indices = AllValues(256);
    std::vector<uint32_t> colours = Convert(GR_FORMAT_ARGB8888, GR_FORMAT_P8, indices, {}, 0, nullptr, palette);
    for (unsigned i = 0; i < 256; ++i)
        ASSERT_EQ(colours[i], palette[i]);
    // Index 17 comes back through its low alpha and not through its colour, which 5:6:5 does not
    // hold exactly.
    EXPECT_EQ(Convert(GR_FORMAT_P8, GR_FORMAT_ARGB8888, colours, {}, 0, palette), indices);

    // Palette entries are ARGB 8888 words whatever the destination, so the other layouts must
    // reorder or drop channels per entry.
    std::vector<uint32_t> swapped = Convert(GR_FORMAT_ABGR8888, GR_FORMAT_P8, indices, {}, 0, nullptr, palette);
    std::vector<uint32_t> rgb = Convert(GR_FORMAT_RGB888, GR_FORMAT_P8, indices, {}, 0, nullptr, palette);
    for (unsigned i = 0; i < 256; ++i) {
        ASSERT_EQ(swapped[i], ImgFmtConvertPixel(GR_FORMAT_ABGR8888, GR_FORMAT_ARGB8888, palette[i]));
        ASSERT_EQ(rgb[i], palette[i] & 0xffffff);
    }

    // Alpha 127 takes the transparent entry whatever the colour; 128 takes the colour's entry.
    uint32_t red = palette[200] & 0xffffff;
    EXPECT_EQ(Convert1(GR_FORMAT_P8, GR_FORMAT_ARGB8888, 0x7F000000 | red, 0, 0, palette), 17u);
    EXPECT_EQ(Convert1(GR_FORMAT_P8, GR_FORMAT_ARGB8888, 0x80000000 | red, 0, 0, palette), 200u);
}

// Blends draw by the weight (alpha x 15 + 128) / 255 through the one 16-row table; the alpha is the larger one.
TEST(ImgConv, BlendPixelRule) {
    // The weight f runs from 0 to 15: alpha 8 gives 248 / 255 = 0, alpha 9 gives 263 / 255 = 1 and
    // alpha 255 gives 15. Each channel adds a lookup in row f for the source to one in row 15 - f
    // for the destination.
    auto rule = [](uint32_t s, uint32_t d) {
        unsigned f = ((s >> 24) * 15 + 128) / 255;
        uint32_t a = (s >> 24) > (d >> 24) ? s >> 24 : d >> 24;
        uint32_t out = a << 24;
        for (unsigned shift : {0u, 8u, 16u})
            out |= (uint32_t)(g_alphaBlendTable[f][Ch(s, shift)] + g_alphaBlendTable[15 - f][Ch(d, shift)]) << shift;
        return out;
    };
    // The same two colours for every source alpha over a fixed destination alpha of 0x40, so the
    // loop crosses each weight step and also the point where the source alpha becomes the larger.
    std::vector<uint32_t> sources(256), dests(256);
    for (unsigned a = 0; a < 256; ++a) {
        sources[a] = a << 24 | 0xC86432;
        dests[a] = 0x40 << 24 | 0x1E5AF0;
    }
    std::vector<uint32_t> blended = Convert(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, sources, dests, GR_BLT_BLEND);
    for (unsigned a = 0; a < 256; ++a)
        ASSERT_EQ(blended[a], rule(sources[a], dests[a])) << a;
    EXPECT_EQ(blended[255], 0xFFC86432u); // weight 15: the source colour exactly
    EXPECT_EQ(blended[8], 0x401E5AF0u);   // weight 0: the destination colour, the larger alpha
    EXPECT_EQ(blended[9] & 0xff0000, (uint32_t)(g_alphaBlendTable[1][0xC8] + g_alphaBlendTable[14][0x1E]) << 16);
    // XRGB 8888 blends whole words, top bytes as alpha.
    EXPECT_EQ(Convert(GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, sources, dests, GR_BLT_BLEND), blended);
    // The top byte of an XRGB source counts as alpha when blending, although a plain conversion to
    // ARGB 8888 would replace it with 255.
    EXPECT_EQ(Convert(GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888, sources, dests, GR_BLT_BLEND), blended);

    // Into the other formats: widen the destination, the same rule, pack the result.
    std::vector<uint32_t> words = RandomWords(20000);
    // The mask keeps the bits the format really uses, for example 15 of them for RGB 555.
    struct Into {
        GrFormat format;
        uint32_t mask;
    };
    for (Into into : {Into{GR_FORMAT_ARGB4444, 0xffff}, Into{GR_FORMAT_ARGB1555, 0xffff},
                      Into{GR_FORMAT_RGB565, 0xffff}, Into{GR_FORMAT_RGB555, 0x7fff}, Into{GR_FORMAT_AL88, 0xffff},
                      Into{GR_FORMAT_AL44, 0xff}, Into{GR_FORMAT_AL8, 0xff}, Into{GR_FORMAT_L8, 0xff},
                      Into{GR_FORMAT_A8, 0xff}, Into{GR_FORMAT_RGB888, 0xffffff}}) {
        SCOPED_TRACE(into.format);
        std::vector<uint32_t> under = RandomWords(words.size(), into.mask);
        std::vector<uint32_t> wide = Convert(GR_FORMAT_ARGB8888, into.format, under);
        std::vector<uint32_t> expected(words.size());
        for (size_t i = 0; i < words.size(); ++i)
            expected[i] = rule(words[i], wide[i]);
        // Both sides are compared after packing, so the rounding into the destination format is
        // the same for each and only the blend itself can differ.
        EXPECT_EQ(Convert(into.format, GR_FORMAT_ARGB8888, words, under, GR_BLT_BLEND),
                  Convert(into.format, GR_FORMAT_ARGB8888, expected));
    }
}

// A blend between equal formats depends on what alpha the format has: one bit selects source or
// destination, wider alpha gives a weight, and a format without alpha simply copies the source.
TEST(ImgConv, BlendsBetweenEqualFormats) {
    struct Row {
        GrFormat format;
        uint32_t source, dest, expected;
    };
    // In the AL 88 row of weight 0, alpha 8 leaves luminance 0x80 in place and the larger alpha,
    // 0x20, is also the destination's. A 8 has no colour to mix, so only the larger alpha remains:
    // 0x40 over 0x80 stays 0x80.
    const Row rows[] = {
        {GR_FORMAT_ARGB1555, 0x7FFF, 0x1234, 0x1234}, // bit 15 clear: the destination stays
        {GR_FORMAT_ARGB1555, 0x8001, 0x7FFF, 0x8001},
        {GR_FORMAT_AL8, 0x00, 0x9A, 0x9A},
        {GR_FORMAT_AL8, 0xFF, 0x9A, 0xFF},
        {GR_FORMAT_A8, 0x40, 0x80, 0x80},
        {GR_FORMAT_AL88, 0xFF10, 0x2080, 0xFF10},
        {GR_FORMAT_AL88, 0x0810, 0x2080, 0x2080}, // weight 0, the larger alpha
        {GR_FORMAT_AL44, 0xF1, 0x28, 0xF1},
        {GR_FORMAT_ARGB4444, 0xF123, 0x8456, 0xF123},
        {GR_FORMAT_ARGB4444, 0x0123, 0x8456, 0x8456},
        {GR_FORMAT_RGB565, 0x1234, 0xFFFF, 0x1234}, // no alpha: the blend key copies
        {GR_FORMAT_RGB555, 0x1234, 0xFFFF, 0x1234},
        {GR_FORMAT_L8, 0x12, 0xFF, 0x12},
        {GR_FORMAT_VU88, 0x1234, 0xFFFF, 0x1234},
        {GR_FORMAT_RGB888, 0x123456, 0xFFFFFF, 0x123456},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.format << " " << std::hex << row.source << " over " << row.dest);
        EXPECT_EQ(Convert1(row.format, row.format, row.source, row.dest, GR_BLT_BLEND), row.expected);
    }
    // AL 88 and AL 44 mix luminance by the source alpha's weight.
    uint32_t al88 = Convert1(GR_FORMAT_AL88, GR_FORMAT_AL88, 0x80C8, 0x4014, GR_BLT_BLEND);
    EXPECT_EQ(al88, 0x8000u | (g_alphaBlendTable[8][0xC8] + g_alphaBlendTable[7][0x14]));
    // The nibbles are widened before blending and narrowed after: alpha 8 becomes 0x88 with weight
    // 2168 / 255 = 8, and luminances C and 2 become 0xCC and 0x22.
    uint32_t al44 = Convert1(GR_FORMAT_AL44, GR_FORMAT_AL44, 0x8C, 0x42, GR_BLT_BLEND);
    EXPECT_EQ(al44, 0x80u | N4(g_alphaBlendTable[(0x88 * 15 + 128) / 255][0xCC] +
                               g_alphaBlendTable[15 - (0x88 * 15 + 128) / 255][0x22]));
}

// Blending into a palette ends with a search for the matching entry, so duplicate and transparent
// entries decide which index is written.
TEST(ImgConv, PaletteBlends) {
    uint32_t palette[256];
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, i * 251);
    palette[7] = palette[3]; // equal colours: the inverse picks 3
    // Entry 9 has the colour of entry 3 but alpha 127, so as a source it counts as transparent.
    // Entry 0 is transparent as well, and it is the index expected for a transparent result.
    palette[9] = palette[3] & 0x7fffffff;
    palette[0] = 0x00000000;
    // A source entry below alpha 128 rewrites the destination pixel as the inverse of its own colour.
    EXPECT_EQ(Convert1(GR_FORMAT_P8, GR_FORMAT_P8, 9, 7, GR_BLT_BLEND, palette, palette), 3u);
    // Entry 40 is opaque and its colour occurs once, so the inverse returns the same index.
    EXPECT_EQ(Convert1(GR_FORMAT_P8, GR_FORMAT_P8, 40, 7, GR_BLT_BLEND, palette, palette), 40u);
    EXPECT_EQ(Convert1(GR_FORMAT_P8, GR_FORMAT_P8, 9, 0, GR_BLT_BLEND, palette, palette), 0u); // stays transparent
    // From ARGB 8888: the blend of the destination's colour, requantised.
    EXPECT_EQ(Convert1(GR_FORMAT_P8, GR_FORMAT_ARGB8888, 0xFF000000 | palette[50], 7, GR_BLT_BLEND, palette), 50u);
    // Alpha 8 has weight 0, so the colour of entry 7 is unchanged, yet the pixel is still
    // rewritten and lands on its twin, entry 3.
    EXPECT_EQ(Convert1(GR_FORMAT_P8, GR_FORMAT_ARGB8888, 0x08FFFFFF, 7, GR_BLT_BLEND, palette), 3u);
}

// Equal formats are copied row by row or block row by block row, and filler bytes of 0xEE show any
// write outside the pixels.
TEST(ImgConv, Copies) {
    // With a pitch larger than the row only the pixels of each row are written.
    std::vector<uint8_t> source(3 * 2 * 4);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = (uint8_t)(i + 1);
    std::vector<uint8_t> dest(2 * 16, 0xEE);
    uint8_t* destBits[1] = {dest.data()};
    const uint8_t* sourceBits[1] = {source.data()};
    // Three pixels of 4 bytes fill 12 bytes, so each destination row has 4 bytes of padding that
    // must survive.
    unsigned destPitch[1] = {16}, sourcePitch[1] = {12};
    ImgBltLevels(destBits, nullptr, GR_FORMAT_ARGB8888, destPitch, sourceBits, nullptr, GR_FORMAT_ARGB8888, sourcePitch,
                 {3, 2}, 1, 0, nullptr);
    for (unsigned row = 0; row < 2; ++row) {
        for (unsigned byte = 0; byte < 16; ++byte)
            EXPECT_EQ(dest[row * 16 + byte], byte < 12 ? source[row * 12 + byte] : 0xEE) << row << " " << byte;
    }

    // A DXT1 level of 6 x 6 is 2 x 2 blocks of 8 bytes: one copy of 32 bytes with pitches of 16, else by rows.
    std::vector<uint8_t> blocks(48);
    // The values end at 47 x 3 + 1 = 142, below the filler 0xEE, so a copied byte cannot be
    // mistaken for an untouched one.
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = (uint8_t)(i * 3 + 1);
    std::vector<uint8_t> packed(48, 0xEE);
    uint8_t* packedBits[1] = {packed.data()};
    const uint8_t* blockBits[1] = {blocks.data()};
    ImgBltLevels(packedBits, nullptr, GR_FORMAT_DXT1, nullptr, blockBits, nullptr, GR_FORMAT_DXT1, nullptr, {6, 6}, 1,
                 0, nullptr);
    for (size_t i = 0; i < 48; ++i)
        EXPECT_EQ(packed[i], i < 32 ? blocks[i] : 0xEE) << i;
    std::vector<uint8_t> spaced(48, 0xEE);
    uint8_t* spacedBits[1] = {spaced.data()};
    // For block formats the pitch counts bytes per row of blocks, not per row of pixels. Two
    // blocks take 16 bytes, so a pitch of 24 leaves a gap of 8.
    unsigned spacedPitch[1] = {24}, blockPitch[1] = {16};
    ImgBltLevels(spacedBits, nullptr, GR_FORMAT_DXT1, spacedPitch, blockBits, nullptr, GR_FORMAT_DXT1, blockPitch,
                 {6, 6}, 1, 0, nullptr);
    for (size_t i = 0; i < 48; ++i) {
        // The second block row starts at byte 24 in the destination but at 16 in the source, hence
        // the shift of 8; bytes 16 to 23 and 40 to 47 stay filler.
        bool copied = i < 16 || (i >= 24 && i < 40);
        EXPECT_EQ(spaced[i], copied ? blocks[i < 24 ? i : i - 8] : 0xEE) << i;
    }

    // DXTA and DXTL blocks are copied under the blend key too.
    std::vector<uint8_t> under(16, 0x11);
    uint8_t* underBits[1] = {under.data()};
    ImgBltLevels(underBits, nullptr, GR_FORMAT_DXTL, nullptr, blockBits, nullptr, GR_FORMAT_DXTL, nullptr, {4, 4}, 1,
                 GR_BLT_BLEND, nullptr);
    // One 4 x 4 block is 16 bytes, and each must equal the source with nothing of the 0x11 filler
    // mixed in.
    EXPECT_TRUE(std::equal(under.begin(), under.end(), blocks.begin()));
}
