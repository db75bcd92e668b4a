/*
 * Checks the blit between image formats: the converter registry, the choice of one or two passes,
 * whole-level conversion and the walk of a rectangle down the mip levels. To watch that walk, the
 * tests add their own mip filters and converters for R 32F and DXTN, with results that can be
 * computed exactly. Source values encode level and position, so a wrong pixel shows where it came
 * from. A plan for each level says which area is converted directly and which is rebuilt from the
 * level above, and the check derives the expected content from it. The last test covers the
 * assertions on bad arguments.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgLocal.h"

namespace img_blt_test {

namespace {

constexpr unsigned BLOCK_BYTES = 16; // DXTN
constexpr uint8_t MARK = 0xEE;       // what the test filter of DXTN writes
constexpr uint8_t UNTOUCHED = 0x55;
// Source values in these tests are zero or more, so a negative background cannot be mistaken for a
// converted pixel.
constexpr float BACKGROUND = -1.0f;

unsigned Side(unsigned size, unsigned level) {
    return IImg::DimAtLevel(size, level);
}

// Rounds up, so a level of 1 or 2 pixels still has one block.
unsigned BlocksOf(unsigned pixels) {
    return (pixels + 3) / 4;
}

// Copying the bytes avoids reading a float through a byte pointer that may not be aligned for it.
float LoadFloat(const uint8_t* bytes) {
    float value;
    std::memcpy(&value, bytes, 4);
    return value;
}

void StoreFloat(uint8_t* bytes, float value) {
    std::memcpy(bytes, &value, 4);
}

// Mip filters for formats that the product never mip-maps, so the rectangle walk can be watched.
// R 32F: a box average of floats.
class CTestBoxFilter final : public ImgMipFilter {
public:
    CTestBoxFilter() : ImgMipFilter(GR_FORMAT_R32F) {}
    // dims is the size of the result. The three entry points differ only in how many source pixels
    // go into one of them: 2 x 2, 2 x 1 or 1 x 2.
    void ShrinkXY(uint8_t* dst, unsigned dstPitch, ImgDims dims, const uint8_t* src, unsigned srcPitch) const override {
        Shrink(dst, dstPitch, dims, src, srcPitch, 2, 2);
    }
    void ShrinkX(uint8_t* dst, unsigned dstPitch, ImgDims dims, const uint8_t* src, unsigned srcPitch) const override {
        Shrink(dst, dstPitch, dims, src, srcPitch, 2, 1);
    }
    void ShrinkY(uint8_t* dst, unsigned dstPitch, ImgDims dims, const uint8_t* src, unsigned srcPitch) const override {
        Shrink(dst, dstPitch, dims, src, srcPitch, 1, 2);
    }

private:
    static void Shrink(uint8_t* dst, unsigned dstPitch, ImgDims dims, const uint8_t* src, unsigned srcPitch,
                       unsigned stepX, unsigned stepY) {
        // A pitch of 0 stands for packed rows. The source row is derived from the result's width
        // times the horizontal step, since the source size is not passed.
        if (!dstPitch) dstPitch = dims.x * 4;
        if (!srcPitch) srcPitch = dims.x * stepX * 4;
        for (unsigned y = 0; y < dims.y; ++y) {
            for (unsigned x = 0; x < dims.x; ++x) {
                // The source values are small whole numbers and the divisor is 1, 2 or 4, so the
                // average can be compared for equality.
                float sum = 0;
                for (unsigned dy = 0; dy < stepY; ++dy) {
                    for (unsigned dx = 0; dx < stepX; ++dx)
                        sum += LoadFloat(src + (y * stepY + dy) * srcPitch + (x * stepX + dx) * 4);
                }
                StoreFloat(dst + y * dstPitch + x * 4, sum / (float)(stepX * stepY));
            }
        }
    }
};

// DXTN: marks every block it makes and remembers its last call.
class CTestMarkFilter final : public ImgMipFilter {
public:
    CTestMarkFilter() : ImgMipFilter(GR_FORMAT_DXTN) {}
    // Holds the arguments of one call as they arrived, so a test can check pointers, size and
    // pitches after the blit.
    struct Call {
        uint8_t* dst;
        unsigned dstPitch;
        ImgDims dims;
        const uint8_t* src;
        unsigned srcPitch;
    };
    // Mutable because the shrink methods are const. The filter is a single static object, so a
    // test has to read this right after its own blit, before another one overwrites it.
    mutable Call m_last = {};

    void ShrinkXY(uint8_t* dst, unsigned dstPitch, ImgDims dims, const uint8_t* src, unsigned srcPitch) const override {
        Mark(dst, dstPitch, dims, src, srcPitch);
    }
    void ShrinkX(uint8_t* dst, unsigned dstPitch, ImgDims dims, const uint8_t* src, unsigned srcPitch) const override {
        Mark(dst, dstPitch, dims, src, srcPitch);
    }
    void ShrinkY(uint8_t* dst, unsigned dstPitch, ImgDims dims, const uint8_t* src, unsigned srcPitch) const override {
        Mark(dst, dstPitch, dims, src, srcPitch);
    }

private:
    void Mark(uint8_t* dst, unsigned dstPitch, ImgDims dims, const uint8_t* src, unsigned srcPitch) const {
        // Stored before a pitch of 0 is replaced, so the record shows what the caller really
        // passed.
        m_last = {dst, dstPitch, dims, src, srcPitch};
        if (!dstPitch) dstPitch = BlocksOf(dims.x) * BLOCK_BYTES;
        // The source is never read. Filling whole blocks with MARK is enough to tell rebuilt
        // blocks from converted and untouched ones.
        for (unsigned by = 0; by < BlocksOf(dims.y); ++by)
            std::memset(dst + by * dstPitch, MARK, BlocksOf(dims.x) * BLOCK_BYTES);
    }
};

// Nothing else refers to this object by name. Constructing it with its format is what connects it
// to the mip code, so it must not be removed as unused.
CTestBoxFilter s_boxFilter;
CTestMarkFilter s_markFilter;

// Converters on keys the product never registers, with blocks of another width on one side: DXTN blocks whose
// first word is a float. Decoding gives pixel (x, y) of a block the value 16 x float + 4 (y & 3) + (x & 3);
// encoding stores the block's top-left pixel.
void TestDecode(const ImgBltArgs& args) {
    // Positions count from the start of the rectangle, so args.source has to point at the
    // beginning of a block. With a marker of 101, pixel (2, 3) of the block becomes 101 x 16 + 12
    // + 2 = 1630.
    for (unsigned y = 0; y < args.size.y; ++y) {
        for (unsigned x = 0; x < args.size.x; ++x) {
            float marker = LoadFloat(args.source + (y / 4) * args.sourcePitch + (x / 4) * BLOCK_BYTES);
            StoreFloat(args.dest + y * args.destPitch + x * 4, marker * 16 + (float)((y & 3) * 4 + (x & 3)));
        }
    }
}

void TestEncode(const ImgBltArgs& args) {
    // Walks in steps of 4 pixels over the source and writes one block per step. The other 15
    // pixels of a block are ignored, so the stored float shows exactly where the blit placed the
    // start of the source.
    for (unsigned y = 0; y < args.size.y; y += 4) {
        for (unsigned x = 0; x < args.size.x; x += 4) {
            uint8_t* block = args.dest + (y / 4) * args.destPitch + (x / 4) * BLOCK_BYTES;
            // Clears the 12 bytes after the float, so a test can compare the whole block.
            std::memset(block, 0, BLOCK_BYTES);
            std::memcpy(block, args.source + y * args.sourcePitch + x * 4, 4);
        }
    }
}

// The destination format comes first, then the source: this one reads DXTN and writes R 32F, the
// next does the reverse.
ImgBltProcConverter s_testDecode(GR_FORMAT_R32F, GR_FORMAT_DXTN, 0, TestDecode);
ImgBltProcConverter s_testEncode(GR_FORMAT_DXTN, GR_FORMAT_R32F, 0, TestEncode);

// A square image whose levels are separate blocks of memory, so a stray write shows under the sanitizers.
struct Image {
    // Owns the bytes, while bits only points into them. Returning an Image by value keeps the
    // pointers valid because a moved vector takes its buffer along. A copy would still point into
    // the original.
    std::vector<std::vector<uint8_t>> levels;
    std::vector<uint8_t*> bits;

    Image(GrFormat format, unsigned size, unsigned count, uint8_t fill) {
        for (unsigned level = 0; level < count; ++level)
            levels.emplace_back(ImgCalcFormatLevelSize(format, {size, size}, level), fill);
        for (std::vector<uint8_t>& level : levels)
            bits.push_back(level.data());
    }
    const uint8_t* const* Source() const { return bits.data(); }
};

// Fills all levels from a function of level and position. The same function later gives the
// expected values, so source and check cannot drift apart.
Image FloatImage(unsigned size, unsigned count, float (*value)(unsigned level, unsigned x, unsigned y)) {
    Image image(GR_FORMAT_R32F, size, count, 0);
    for (unsigned level = 0; level < count; ++level) {
        unsigned side = Side(size, level);
        for (unsigned y = 0; y < side; ++y) {
            for (unsigned x = 0; x < side; ++x)
                StoreFloat(image.bits[level] + (y * side + x) * 4, value(level, x, y));
        }
    }
    return image;
}

float SourceValue(unsigned level, unsigned x, unsigned y) {
    // Level 2 at (5, 7) gives 20705. Level, row and column stay readable because no side in these
    // tests exceeds 64, and the whole numbers are small enough for a float to hold exactly.
    return (float)(level * 10000 + y * 100 + x);
}

float BlockSourceValue(unsigned level, unsigned x, unsigned y) {
    // Gives what TestDecode makes of the markers level x 1000 + row x 100 + column. On level 0,
    // pixel (9, 6) lies in block (2, 1) with marker 102, so it is 102 x 16 + 2 x 4 + 1 = 1641.
    return (float)((level * 1000 + (y / 4) * 100 + x / 4) * 16 + (y & 3) * 4 + (x & 3));
}

bool Inside(const ImgRect& rect, unsigned x, unsigned y) {
    // The right and bottom edges are outside, so an empty rectangle such as NONE contains no
    // pixel.
    return x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1;
}

// What one level of the destination must hold: the directly converted rectangle (read from the source at
// `from`) and the outer rectangle, whose other pixels come from the level above.
struct LevelPlan {
    // When nothing is converted directly this is NONE and from has no effect. On level 0 it must
    // equal outer, because there is no level above to rebuild from.
    ImgRect direct;
    ImgPos from;
    ImgRect outer;
};

void CheckFloatLevels(const Image& dest, unsigned size, const std::vector<LevelPlan>& plans,
                      float (*source)(unsigned level, unsigned x, unsigned y)) {
    // Carries the expected content of the previous level and not the actual one, so a mistake on
    // one level cannot hide itself in the next.
    std::vector<float> above;
    for (unsigned level = 0; level < plans.size(); ++level) {
        const LevelPlan& plan = plans[level];
        unsigned side = Side(size, level);
        std::vector<float> expected(side * side, BACKGROUND);
        for (unsigned y = 0; y < side; ++y) {
            for (unsigned x = 0; x < side; ++x) {
                // The direct area is tested first because it lies inside the outer one. Only what
                // is left over there is averaged.
                if (Inside(plan.direct, x, y)) {
                    expected[y * side + x] =
                        source(level, x - plan.direct.x0 + plan.from.x, y - plan.direct.y0 + plan.from.y);
                } else if (Inside(plan.outer, x, y)) {
                    unsigned parent = side * 2;
                    // Adds the four pixels in the same order as the box filter, which lets the
                    // floats be compared exactly. Border pixels may take in BACKGROUND from
                    // outside the rectangle, as the filter does.
                    float sum = above[2 * y * parent + 2 * x] + above[2 * y * parent + 2 * x + 1] +
                                above[(2 * y + 1) * parent + 2 * x] + above[(2 * y + 1) * parent + 2 * x + 1];
                    expected[y * side + x] = sum / 4.0f;
                }
            }
        }
        for (unsigned y = 0; y < side; ++y) {
            for (unsigned x = 0; x < side; ++x)
                ASSERT_EQ(LoadFloat(dest.bits[level] + (y * side + x) * 4), expected[y * side + x])
                    << "level " << level << " at " << x << ", " << y;
        }
        above = expected;
    }
}

Image Background(unsigned size, unsigned count) {
    return FloatImage(size, count, [](unsigned, unsigned, unsigned) { return BACKGROUND; });
}

constexpr ImgRect NONE = {0, 0, 0, 0};

} // namespace

TEST(ImgBlt, RegistryHasNoDuplicateKeys) {
    const THashTable<ImgConverter>& registry = IImg::BltRegistry();
    for (const ImgConverter* a = registry.Head(); a; a = registry.Next(a)) {
        // Starting after a compares each pair once. A key is destination, source and flags
        // together, so the same two formats may appear again with other flags.
        for (const ImgConverter* b = registry.Next(a); b; b = registry.Next(b)) {
            EXPECT_FALSE(a->m_destFormat == b->m_destFormat && a->m_sourceFormat == b->m_sourceFormat &&
                         a->m_flags == b->m_flags)
                << a->m_destFormat << " <- " << a->m_sourceFormat << " [" << a->m_flags << "]";
        }
        // The lookup has to return this very object and not just an equal one.
        EXPECT_EQ(ImgBltFindConverter(a->m_destFormat, a->m_sourceFormat, a->m_flags), a);
    }
    // No wildcard and no fallback.
    EXPECT_EQ(ImgBltFindConverter(GR_FORMAT_ARGB8888, GR_FORMAT_UV88, 0), nullptr);
    EXPECT_EQ(ImgBltFindConverter(GR_FORMAT_R32F, GR_FORMAT_ARGB8888, 0), nullptr);
    EXPECT_EQ(ImgBltFindConverter(GR_FORMAT_RGB565, GR_FORMAT_RGB565, GR_BLT_PRESERVE_DEST_RGB), nullptr);
    // GrFormat counts like an integer here, so formats added below GR_FORMATS are covered without
    // a change. INTZ must have no converter in either direction.
    for (GrFormat format = 0; format < GR_FORMATS; ++format) {
        EXPECT_EQ(ImgBltFindConverter(GR_FORMAT_INTZ, format, 0), nullptr);
        EXPECT_EQ(ImgBltFindConverter(format, GR_FORMAT_INTZ, 0), nullptr);
    }
}

TEST(ImgBlt, Passes) {
    struct Row {
        GrFormat dest, source;
        unsigned flags;
        bool samePalette;
        unsigned passes;
    };
    // One pass is used when a converter exists for the exact key, and otherwise the blit goes
    // through ARGB 8888. P8 to P8 is the special case: the converter without flags copies indices,
    // which is right only if both sides share a palette, while the blending one manages two
    // palettes by itself.
    const Row rows[] = {
        {GR_FORMAT_P8, GR_FORMAT_P8, 0, false, 2}, // another palette: expand, then requantise
        {GR_FORMAT_P8, GR_FORMAT_P8, 0, true, 1},  // the byte copy
        {GR_FORMAT_P8, GR_FORMAT_P8, GR_BLT_BLEND, false, 1},
        {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444, 0, true, 1},
        {GR_FORMAT_ABGR8888, GR_FORMAT_ABGR8888, 0, true, 1}, // a texture upload in GL's own order
        {GR_FORMAT_ARGB4444, GR_FORMAT_L8, 0, true, 2},
        {GR_FORMAT_RGB565, GR_FORMAT_ARGB4444, GR_BLT_BLEND, true, 2},
        {GR_FORMAT_RGB565, GR_FORMAT_L8, 0, true, 1},
        {GR_FORMAT_UV88, GR_FORMAT_VU88, 0, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dest << " <- " << row.source << " [" << row.flags << "]");
        const ImgConverter *one = nullptr, *two = nullptr;
        ImgBltGetPasses(row.dest, row.source, row.flags, row.samePalette, &one, &two);
        if (row.passes == 1) {
            EXPECT_EQ(one, ImgBltFindConverter(row.dest, row.source, row.flags));
            EXPECT_EQ(two, nullptr);
        } else {
            // The flags belong to the second pass, the one that writes the destination. The first
            // only widens the source and has none.
            EXPECT_EQ(one, ImgBltFindConverter(GR_FORMAT_ARGB8888, row.source, 0));
            EXPECT_EQ(two, ImgBltFindConverter(row.dest, GR_FORMAT_ARGB8888, row.flags));
        }
    }
}

TEST(ImgBlt, PalettedToPaletted) {
    // The same colours in two orders: a blit between the palettes re-indexes, within one palette it copies.
    uint32_t first[256], second[256];
    for (unsigned i = 0; i < 256; ++i) {
        // i x 251 stays below 65536, so the 256 colours are distinct and finding one in the other
        // palette has a single answer. Colour i sits at 255 - i there, so index 100 becomes 155.
        first[i] = ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, i * 251);
        second[255 - i] = first[i];
    }
    uint8_t source[4] = {0, 1, 100, 255}, dest[4] = {};
    uint8_t* destBits[1] = {dest};
    const uint8_t* sourceBits[1] = {source};
    unsigned passes = 0;
    ImgBltLevels(destBits, second, GR_FORMAT_P8, nullptr, sourceBits, first, GR_FORMAT_P8, nullptr, {4, 1}, 1, 0,
                 &passes);
    EXPECT_EQ(passes, 2u);
    EXPECT_EQ(dest[0], 255);
    EXPECT_EQ(dest[2], 155);
    // The same palette pointer on both sides gives one pass, and the indices must come back as
    // they were.
    ImgBltLevels(destBits, first, GR_FORMAT_P8, nullptr, sourceBits, first, GR_FORMAT_P8, nullptr, {4, 1}, 1, 0,
                 &passes);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(std::memcmp(dest, source, 4), 0);

    // ImgBlt makes the same decision.
    ImgBlt(destBits, second, GR_FORMAT_P8, {0, 0}, {4, 1}, nullptr, sourceBits, first, GR_FORMAT_P8, {0, 0, 4, 1},
           {4, 1}, nullptr, 1, 0, &passes);
    EXPECT_EQ(passes, 2u);
    EXPECT_EQ(dest[3], 0);
}

TEST(ImgBlt, WholeLevels) {
    // Every level of an 8 x 4 image, through two passes, with computed pitches.
    std::vector<std::vector<uint8_t>> sourceLevels = {std::vector<uint8_t>(32), std::vector<uint8_t>(8),
                                                      std::vector<uint8_t>(2), std::vector<uint8_t>(1)};
    std::vector<std::vector<uint8_t>> destLevels = {std::vector<uint8_t>(64), std::vector<uint8_t>(16),
                                                    std::vector<uint8_t>(4), std::vector<uint8_t>(2)};
    const uint8_t* sourceBits[4];
    uint8_t* destBits[4];
    for (unsigned level = 0; level < 4; ++level) {
        // Gives each level its own starting value, so a level read from the wrong source would
        // show. On level 0 pixel 31 is 155, so no value wraps.
        for (size_t i = 0; i < sourceLevels[level].size(); ++i)
            sourceLevels[level][i] = (uint8_t)(level * 50 + i * 5);
        sourceBits[level] = sourceLevels[level].data();
        destBits[level] = destLevels[level].data();
    }
    unsigned passes = 0;
    ImgBltLevels(destBits, nullptr, GR_FORMAT_ARGB4444, nullptr, sourceBits, nullptr, GR_FORMAT_L8, nullptr, {8, 4}, 4,
                 0, &passes);
    EXPECT_EQ(passes, 2u);
    for (unsigned level = 0; level < 4; ++level) {
        for (size_t i = 0; i < sourceLevels[level].size(); ++i) {
            // The expected value comes from converting the single pixel, independent of the two
            // passes used for the image.
            uint32_t grey = ImgFmtConvertPixel(GR_FORMAT_ARGB4444, GR_FORMAT_L8, sourceLevels[level][i]);
            EXPECT_EQ(destLevels[level][2 * i] | destLevels[level][2 * i + 1] << 8, grey) << level << " " << i;
        }
    }

    // A 1 x 1 image with 3 levels converts three 1 x 1 levels; 12 levels are accepted.
    uint8_t pixels[12][2] = {}, wide[12][4];
    const uint8_t* pixelBits[12];
    uint8_t* wideBits[12];
    for (unsigned level = 0; level < 12; ++level) {
        // Only the low byte varies and the high byte stays 0, so the pixel of level 2 is 0x0021
        // and that of level 11 is 0x1F + 11.
        pixels[level][0] = (uint8_t)(0x1F + level);
        pixelBits[level] = pixels[level];
        wideBits[level] = wide[level];
    }
    std::memset(wide, 0, sizeof wide);
    // Exactly three levels may be written, so wide[2] holds a pixel while wide[3] must still be
    // zero.
    ImgBltLevels(wideBits, nullptr, GR_FORMAT_ARGB8888, nullptr, pixelBits, nullptr, GR_FORMAT_RGB565, nullptr, {1, 1},
                 3, 0, nullptr);
    uint32_t word;
    std::memcpy(&word, wide[2], 4);
    EXPECT_EQ(word, ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0x21));
    std::memcpy(&word, wide[3], 4);
    EXPECT_EQ(word, 0u);
    ImgBltLevels(wideBits, nullptr, GR_FORMAT_ARGB8888, nullptr, pixelBits, nullptr, GR_FORMAT_RGB565, nullptr, {1, 1},
                 12, 0, nullptr);
    std::memcpy(&word, wide[11], 4);
    EXPECT_EQ(word, ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0x1F + 11));

    // An empty image writes nothing on any level.
    uint8_t untouched[4] = {1, 2, 3, 4};
    uint8_t* untouchedBits[3] = {untouched, untouched, untouched};
    // A width of 0 must stay empty on the lower levels too, instead of being raised to one pixel.
    // The three levels share one buffer, so a write on any of them would show.
    ImgBltLevels(untouchedBits, nullptr, GR_FORMAT_ARGB8888, nullptr, pixelBits, nullptr, GR_FORMAT_RGB565, nullptr,
                 {0, 4}, 3, 0, nullptr);
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(untouched[3], 4);
}

// An 8 x 8 rectangle to (8, 8) of a 64 x 64 image with 7 levels: levels 0 to 3 are converted, 4 to 6 rebuilt.
TEST(ImgBlt, WholeStartsConvertDirectly) {
    Image dest = Background(64, 7);
    Image source = FloatImage(64, 7, SourceValue);
    unsigned passes = 0;
    ImgBlt(dest.bits.data(), nullptr, GR_FORMAT_R32F, {8, 8}, {64, 64}, nullptr, source.Source(), nullptr,
           GR_FORMAT_R32F, {0, 0, 8, 8}, {64, 64}, nullptr, 7, 0, &passes);
    EXPECT_EQ(passes, 1u);
    // The start 8 halves to 4, 2 and 1 on levels 1 to 3. On level 4 it would be 0.5 and the
    // rectangle half a pixel wide, so from there on the pixel it touches is rebuilt.
    CheckFloatLevels(dest, 64,
                     {{{8, 8, 16, 16}, {0, 0}, {8, 8, 16, 16}},
                      {{4, 4, 8, 8}, {0, 0}, {4, 4, 8, 8}},
                      {{2, 2, 4, 4}, {0, 0}, {2, 2, 4, 4}},
                      {{1, 1, 2, 2}, {0, 0}, {1, 1, 2, 2}},
                      {NONE, {0, 0}, {0, 0, 1, 1}},
                      {NONE, {0, 0}, {0, 0, 1, 1}},
                      {NONE, {0, 0}, {0, 0, 1, 1}}},
                     SourceValue);
}

// A destination start of 4 lies at 0.5 on level 3: with a source start of the same phase (4 or 12) that level
// converts its inner pixels and rebuilds the border strips; with a source start of 0 it is rebuilt whole.
TEST(ImgBlt, FractionalStarts) {
    struct Case {
        unsigned sourceStart;
        std::vector<LevelPlan> plans;
    };
    // Levels 4 to 6 are the same for all cases: on level 4 the rectangle runs from 0.25 to 1.75
    // and touches two pixels, below that only one.
    const std::vector<LevelPlan> tail = {
        {NONE, {0, 0}, {0, 0, 2, 2}}, {NONE, {0, 0}, {0, 0, 1, 1}}, {NONE, {0, 0}, {0, 0, 1, 1}}};
    // On level 3 the destination runs from 0.5 to 3.5, so pixels 1 and 2 are whole and 0 to 3 are
    // touched. A source start of 12 lies at 1.5, so its first whole pixel is 2. A source start of
    // 0 stays at 0, half a pixel out of step with the destination, and no direct copy would line
    // up.
    std::vector<Case> cases = {
        {4,
         {{{4, 4, 28, 28}, {4, 4}, {4, 4, 28, 28}},
          {{2, 2, 14, 14}, {2, 2}, {2, 2, 14, 14}},
          {{1, 1, 7, 7}, {1, 1}, {1, 1, 7, 7}},
          {{1, 1, 3, 3}, {1, 1}, {0, 0, 4, 4}}}},
        {12,
         {{{4, 4, 28, 28}, {12, 12}, {4, 4, 28, 28}},
          {{2, 2, 14, 14}, {6, 6}, {2, 2, 14, 14}},
          {{1, 1, 7, 7}, {3, 3}, {1, 1, 7, 7}},
          {{1, 1, 3, 3}, {2, 2}, {0, 0, 4, 4}}}},
        {0,
         {{{4, 4, 28, 28}, {0, 0}, {4, 4, 28, 28}},
          {{2, 2, 14, 14}, {0, 0}, {2, 2, 14, 14}},
          {{1, 1, 7, 7}, {0, 0}, {1, 1, 7, 7}},
          {NONE, {0, 0}, {0, 0, 4, 4}}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.sourceStart);
        c.plans.insert(c.plans.end(), tail.begin(), tail.end());
        Image dest = Background(64, 7);
        Image source = FloatImage(64, 7, SourceValue);
        unsigned s = c.sourceStart;
        ImgBlt(dest.bits.data(), nullptr, GR_FORMAT_R32F, {4, 4}, {64, 64}, nullptr, source.Source(), nullptr,
               GR_FORMAT_R32F, {s, s, s + 24, s + 24}, {64, 64}, nullptr, 7, 0, nullptr);
        CheckFloatLevels(dest, 64, c.plans, SourceValue);
    }
}

// Source blocks 4 pixels wide into 1-pixel destination blocks: on level 2 the destination's inner start moves to
// where the first whole source block lands.
TEST(ImgBlt, WiderSourceBlocks) {
    Image dest = Background(64, 7);
    Image source(GR_FORMAT_DXTN, 64, 7, 0);
    // Writes one marker per block, which TestDecode spreads into the 16 values that
    // BlockSourceValue predicts.
    for (unsigned level = 0; level < 7; ++level) {
        unsigned blocks = BlocksOf(Side(64, level));
        for (unsigned by = 0; by < blocks; ++by) {
            for (unsigned bx = 0; bx < blocks; ++bx)
                StoreFloat(source.bits[level] + (by * blocks + bx) * BLOCK_BYTES,
                           (float)(level * 1000 + by * 100 + bx));
        }
    }
    ImgBlt(dest.bits.data(), nullptr, GR_FORMAT_R32F, {4, 4}, {64, 64}, nullptr, source.Source(), nullptr,
           GR_FORMAT_DXTN, {8, 8, 24, 24}, {64, 64}, nullptr, 7, 0, nullptr);
    // On level 2 the source starts at pixel 2, inside a block. The next block starts at 4, two
    // pixels further, so the destination moves from 1 to 3 and the strip before it is rebuilt. On
    // level 3 the source covers 1 to 3 and contains no block start, so nothing is converted
    // directly.
    CheckFloatLevels(dest, 64,
                     {{{4, 4, 20, 20}, {8, 8}, {4, 4, 20, 20}},
                      {{2, 2, 10, 10}, {4, 4}, {2, 2, 10, 10}},
                      {{3, 3, 5, 5}, {4, 4}, {1, 1, 5, 5}},
                      {NONE, {0, 0}, {0, 0, 3, 3}},
                      {NONE, {0, 0}, {0, 0, 2, 2}},
                      {NONE, {0, 0}, {0, 0, 1, 1}},
                      {NONE, {0, 0}, {0, 0, 1, 1}}},
                     BlockSourceValue);
}

// 1-pixel source blocks into 4-pixel destination blocks: on level 2 the source's start moves to the pixel under the
// first whole destination block; border blocks come from the mip filter.
TEST(ImgBlt, WiderDestinationBlocks) {
    Image dest(GR_FORMAT_DXTN, 64, 7, UNTOUCHED);
    Image source = FloatImage(64, 7, SourceValue);
    // On level 2 the destination covers pixels 2 to 10. Only the block from 4 to 8 is whole, so
    // block 1 is converted and blocks 0 and 2 are rebuilt. Its start lies two pixels into the
    // rectangle, so the source moves from 3 to 5.
    ImgBlt(dest.bits.data(), nullptr, GR_FORMAT_DXTN, {8, 8}, {64, 64}, nullptr, source.Source(), nullptr,
           GR_FORMAT_R32F, {12, 12, 44, 44}, {64, 64}, nullptr, 7, 0, nullptr);
    // In blocks of each level: the converted blocks, the pixel under the first of them, the rebuilt area.
    const LevelPlan plans[] = {
        {{2, 2, 10, 10}, {12, 12}, {2, 2, 10, 10}},
        {{1, 1, 5, 5}, {6, 6}, {1, 1, 5, 5}},
        {{1, 1, 2, 2}, {5, 5}, {0, 0, 3, 3}},
        {NONE, {0, 0}, {0, 0, 2, 2}},
        {NONE, {0, 0}, {0, 0, 1, 1}},
        {NONE, {0, 0}, {0, 0, 1, 1}},
        {NONE, {0, 0}, {0, 0, 1, 1}},
    };
    for (unsigned level = 0; level < 7; ++level) {
        const LevelPlan& plan = plans[level];
        unsigned blocks = BlocksOf(Side(64, level));
        for (unsigned by = 0; by < blocks; ++by) {
            for (unsigned bx = 0; bx < blocks; ++bx) {
                SCOPED_TRACE(testing::Message() << "level " << level << " block " << bx << ", " << by);
                const uint8_t* block = dest.bits[level] + (by * blocks + bx) * BLOCK_BYTES;
                uint8_t expected[BLOCK_BYTES];
                if (Inside(plan.direct, bx, by)) {
                    std::memset(expected, 0, BLOCK_BYTES);
                    // The plan counts the destination in blocks but the source in pixels, hence
                    // the factor 4.
                    StoreFloat(expected, SourceValue(level, plan.from.x + (bx - plan.direct.x0) * 4,
                                                     plan.from.y + (by - plan.direct.y0) * 4));
                } else {
                    // UNTOUCHED outside the outer area proves that neither the converter nor the
                    // mip filter writes beyond it.
                    std::memset(expected, Inside(plan.outer, bx, by) ? MARK : UNTOUCHED, BLOCK_BYTES);
                }
                ASSERT_EQ(std::memcmp(block, expected, BLOCK_BYTES), 0);
            }
        }
    }
}

// Block copies stop once the rectangle is smaller than a block; the rest comes from the level above.
TEST(ImgBlt, BlockWalkAndRegeneration) {
    Image dest(GR_FORMAT_DXTN, 16, 3, UNTOUCHED);
    Image source(GR_FORMAT_DXTN, 16, 3, 0);
    for (unsigned level = 0; level < 3; ++level) {
        // The 256 bytes of level 0 take each value once, so no two of its blocks are alike and a
        // copy from the wrong place is noticed.
        for (size_t i = 0; i < source.levels[level].size(); ++i)
            source.levels[level][i] = (uint8_t)(level * 64 + i);
    }
    // On level 1 the rectangle is 4 x 4, exactly one block. On level 2 it would be 2 x 2, less
    // than a block, so the copy ends there.
    ImgBlt(dest.bits.data(), nullptr, GR_FORMAT_DXTN, {8, 8}, {16, 16}, nullptr, source.Source(), nullptr,
           GR_FORMAT_DXTN, {0, 0, 8, 8}, {16, 16}, nullptr, 3, 0, nullptr);
    // Level 0: blocks (2, 2) to (3, 3) from source blocks (0, 0) to (1, 1); rows of blocks are 64 bytes.
    for (unsigned by = 0; by < 4; ++by) {
        for (unsigned bx = 0; bx < 4; ++bx) {
            const uint8_t* block = dest.bits[0] + by * 64 + bx * BLOCK_BYTES;
            if (bx >= 2 && by >= 2)
                EXPECT_EQ(std::memcmp(block, source.bits[0] + (by - 2) * 64 + (bx - 2) * BLOCK_BYTES, BLOCK_BYTES), 0);
            else
                EXPECT_EQ(block[0], UNTOUCHED);
        }
    }
    // Level 1: block (1, 1) from source block (0, 0).
    EXPECT_EQ(std::memcmp(dest.bits[1] + 32 + BLOCK_BYTES, source.bits[1], BLOCK_BYTES), 0);
    EXPECT_EQ(dest.bits[1][0], UNTOUCHED);
    // Level 2 (4 x 4, one block) is rebuilt from all of level 1.
    EXPECT_EQ(dest.bits[2][0], MARK);
    // Level 2 is the only one rebuilt by this blit, so the last recorded call belongs to it. The
    // size is that of the result, and both pitches arrive as real values instead of 0.
    const CTestMarkFilter::Call& call = s_markFilter.m_last;
    EXPECT_EQ(call.dst, dest.bits[2]);
    EXPECT_EQ(call.src, dest.bits[1]);
    EXPECT_EQ(call.dims.x, 4u);
    EXPECT_EQ(call.dims.y, 4u);
    EXPECT_EQ(call.srcPitch, 32u);
    EXPECT_EQ(call.dstPitch, 16u);
}

// A source rectangle reaching past the source is read only within it.
TEST(ImgBlt, SourceRectanglePastTheSource) {
    Image dest = Background(16, 1);
    Image source = FloatImage(8, 1, SourceValue);
    ImgBlt(dest.bits.data(), nullptr, GR_FORMAT_R32F, {2, 0}, {16, 16}, nullptr, source.Source(), nullptr,
           GR_FORMAT_R32F, {4, 2, 100, 100}, {8, 8}, nullptr, 1, 0, nullptr);
    // The source is 8 x 8, so the rectangle from (4, 2) is cut to 4 x 6 pixels, and the
    // destination covers (2, 0) to (6, 6) with the rest left as background.
    CheckFloatLevels(dest, 16, {{{2, 0, 6, 6}, {4, 2}, {2, 0, 6, 6}}}, SourceValue);
}

TEST(ImgBltDeathTest, CallerErrors) {
    Image dest = Background(8, 4);
    Image source = FloatImage(8, 4, SourceValue);
    // Fixes the source at 8 x 8 without palettes or pitches, so a line below shows only the
    // arguments that matter to its assertion.
    auto blt = [&](GrFormat destFormat, ImgPos pos, ImgDims destDims, GrFormat sourceFormat, ImgRect rect,
                   unsigned levels, unsigned flags) {
        ImgBlt(dest.bits.data(), nullptr, destFormat, pos, destDims, nullptr, source.Source(), nullptr, sourceFormat,
               rect, {8, 8}, nullptr, levels, flags, nullptr);
    };
    const GrFormat F = GR_FORMAT_R32F;
    EXPECT_DEATH(blt(F, {0, 0}, {8, 8}, F, {0, 0, 8, 8}, 13, 0), "levels < MAX_LEVEL_COUNT");
    // An empty source rectangle converts no level at all, which counts as a caller error here. The
    // line break in the pattern keeps level from also matching the assertion on levels.
    EXPECT_DEATH(blt(F, {0, 0}, {8, 8}, F, {0, 0, 0, 8}, 1, 0), "Assertion: level\n");
    // Position 8 is still accepted by the range check, which allows the edge itself, but it leaves
    // no room to write. Position 9, further down, fails the range check.
    EXPECT_DEATH(blt(F, {8, 0}, {8, 8}, F, {0, 0, 8, 8}, 1, 0), "Assertion: level\n");
    EXPECT_DEATH(blt(F, {0, 0}, {8, 8}, F, {0, 0, 8, 8}, 0, 0), "Assertion: levels\n");
    EXPECT_DEATH(
        blt(GR_FORMAT_RGB565, {0, 0}, {8, 8}, GR_FORMAT_ARGB8888, {0, 0, 8, 8}, 1, GR_BLT_PRESERVE_DEST_ALPHA),
        "!\\(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA\\) \\|\\| \\(ImgFmtClassify\\(destFormat\\) & IMG_FMT_ALPHA\\)");
    EXPECT_DEATH(blt(GR_FORMAT_ARGB8888, {0, 0}, {8, 8}, GR_FORMAT_ARGB8888, {0, 0, 8, 8}, 1,
                     GR_BLT_PRESERVE_DEST_ALPHA | GR_BLT_PRESERVE_DEST_RGB),
                 "!\\(bltFlags & GR_BLT_PRESERVE_DEST_RGB\\) \\|\\| !\\(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA\\)");
    // UV 88 cannot be widened to ARGB 8888, so the first pass is missing. On the next line the
    // source is already ARGB 8888 and the pass into R 32F is the missing one.
    EXPECT_DEATH(blt(F, {0, 0}, {8, 8}, GR_FORMAT_UV88, {0, 0, 8, 8}, 1, 0), "\\*passOne");
    EXPECT_DEATH(blt(F, {0, 0}, {8, 8}, GR_FORMAT_ARGB8888, {0, 0, 8, 8}, 1, 0), "\\*passTwo");
    EXPECT_DEATH(blt(F, {0, 0}, {6, 8}, F, {0, 0, 8, 8}, 1, 0), "MathIsPow2\\(destDims.x\\)");
    EXPECT_DEATH(blt(F, {9, 0}, {8, 8}, F, {0, 0, 8, 8}, 1, 0), "destPos.x <= destDims.x");
    EXPECT_DEATH(blt(F, {0, 0}, {8, 8}, F, {9, 0, 12, 8}, 1, 0), "sourceRect.x0 <= sourceDims.x");
    EXPECT_DEATH(blt(F, {0, 0}, {8, 8}, F, {4, 0, 2, 8}, 1, 0), "sourceRect.x1 >= sourceRect.x0");
    // The start 2 lies inside a 4-pixel block, and on the top level the destination has to begin
    // on a block boundary.
    EXPECT_DEATH(blt(GR_FORMAT_DXTN, {2, 0}, {8, 8}, F, {0, 0, 4, 4}, 1, 0), "!\\(destRect.x0 & destBlockMaskX\\)");
    EXPECT_DEATH(blt(GR_FORMAT_P8, {0, 0}, {8, 8}, GR_FORMAT_ARGB8888, {0, 0, 8, 8}, 1, 0), "destPalette");

    const uint8_t* sourceBits[1] = {source.bits[0]};
    EXPECT_DEATH(
        ImgBltLevels(dest.bits.data(), nullptr, F, nullptr, sourceBits, nullptr, F, nullptr, {1, 1}, 13, 0, nullptr),
        "levels < MAX_LEVEL_COUNT");
    // Nothing to convert, but a missing converter is still fatal.
    EXPECT_DEATH(ImgBltLevels(dest.bits.data(), nullptr, F, nullptr, sourceBits, nullptr, GR_FORMAT_UV88, nullptr,
                              {1, 1}, 0, 0, nullptr),
                 "\\*passOne");
    // VU 88 has no mip filter. The R 32F call two lines below has one, so only its level counts, 3
    // provided against 2 requested, can stop it.
    EXPECT_DEATH(ImgMipGenerate(dest.bits.data(), GR_FORMAT_VU88, {8, 8}, nullptr, 1, 2), "shrink");
    EXPECT_DEATH(ImgMipGenerate(dest.bits.data(), GR_FORMAT_P8, {8, 8}, nullptr, 1, 2), "IMG_FMT_PALETTED");
    EXPECT_DEATH(ImgMipGenerate(dest.bits.data(), F, {8, 8}, nullptr, 3, 2), "levelsProvided <= levelsRequested");
}

} // namespace img_blt_test
