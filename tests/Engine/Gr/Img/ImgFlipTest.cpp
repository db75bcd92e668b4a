/*
 * Checks that ImgFlip mirrors every level of an image in place, for plain pixels and for
 * compressed blocks. Each test copies the level bytes first, flips, and compares the result with a
 * mirror worked out separately. Plain pixels are compared as bytes. Block levels go through Decode
 * to 32-bit texels and through Mirror, and through Encode as well where the flip itself has to
 * recompress. The last test pins the size limits of the single-block flip.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgFlipLocal.h"
#include "Engine/Gr/Img/ImgTestImage.h"

namespace img_flip_test {

namespace {

using Words = std::vector<uint32_t>;

struct Image : img_test::CTestImage {
    using CTestImage::CTestImage;
    // Overwrites the image's own level buffers, so a test must copy Level() before calling this.
    void Flip(bool horizontal, bool vertical) { ImgFlip(bits, format, dims.x, dims.y, levels, horizontal, vertical); }
};

// Level bytes decoded to ARGB 8888; rounded up to whole blocks when `blocks` is set, so texels outside a small
// level show too.
Words Decode(GrFormat format, const std::vector<uint8_t>& level, ImgDims dims, bool blocks) {
    // Rounding up to a multiple of 4 turns 5 into 8 and 2 into 4, so a 2 x 2 level yields all 16
    // texels of its block.
    if (blocks) dims = {(dims.x + 3) & ~3u, (dims.y + 3) & ~3u};
    Words words(dims.x * dims.y);
    uint8_t* dest[1] = {(uint8_t*)words.data()};
    const uint8_t* source[1] = {level.data()};
    ImgBltLevels(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr, format, nullptr, dims, 1, 0, nullptr);
    return words;
}

// The reverse of Decode through the same ImgBltLevels call. The words must be packed dims.x to a
// row, so a result of Decode with `blocks` set fits only when the level is whole blocks.
std::vector<uint8_t> Encode(GrFormat format, const Words& words, ImgDims dims) {
    std::vector<uint8_t> level(ImgCalcFormatLevelSize(format, dims, 0));
    uint8_t* dest[1] = {level.data()};
    const uint8_t* source[1] = {(const uint8_t*)words.data()};
    ImgBltLevels(dest, nullptr, format, nullptr, source, nullptr, GR_FORMAT_ARGB8888, nullptr, dims, 1, 0, nullptr);
    return level;
}

// Texel (x, y) of a w x h level, stored with the given row length, mirrored.
Words Mirror(const Words& words, unsigned stride, ImgDims dims, bool horizontal, bool vertical) {
    // Starting from a copy keeps the texels outside `dims` as they were. With a stride of 4 and a
    // 2 x 2 level, a horizontal mirror swaps texels 0 and 1 of the first two rows and leaves 2 and
    // 3 alone.
    Words mirrored = words;
    for (unsigned y = 0; y < dims.y; ++y) {
        for (unsigned x = 0; x < dims.x; ++x) {
            unsigned fromX = horizontal ? dims.x - 1 - x : x, fromY = vertical ? dims.y - 1 - y : y;
            mirrored[y * stride + x] = words[fromY * stride + fromX];
        }
    }
    return mirrored;
}

struct Flags {
    bool horizontal, vertical;
};
constexpr Flags kFlags[] = {{true, false}, {false, true}, {true, true}};

} // namespace

// Pixels of 1 to 4 bytes in odd and even sizes, several levels: each level comes out mirrored.
TEST(ImgFlip, Uncompressed) {
    const GrFormat formats[] = {GR_FORMAT_L8, GR_FORMAT_RGB565, GR_FORMAT_RGB888, GR_FORMAT_ARGB8888};
    const ImgDims sizes[] = {{1, 1}, {4, 1}, {1, 4}, {5, 3}, {8, 4}};
    for (GrFormat format : formats) {
        unsigned bytes = ImgFmtGetBitCount(format) / 8;
        for (ImgDims size : sizes) {
            for (Flags flags : kFlags) {
                SCOPED_TRACE(testing::Message() << format << " " << size.x << " x " << size.y << " " << flags.horizontal
                                                << flags.vertical);
                // Small sizes have fewer than three levels; 1 x 1 has just one.
                unsigned levels = std::min(3u, ImgCalcLevelCount(size));
                Image image(format, size, levels, 11);
                std::vector<std::vector<uint8_t>> before;
                for (unsigned level = 0; level < levels; ++level)
                    before.push_back(image.Level(level));
                image.Flip(flags.horizontal, flags.vertical);
                for (unsigned level = 0; level < levels; ++level) {
                    ImgDims dims = image.Dims(level);
                    for (unsigned y = 0; y < dims.y; ++y) {
                        for (unsigned x = 0; x < dims.x; ++x) {
                            unsigned fromX = flags.horizontal ? dims.x - 1 - x : x;
                            unsigned fromY = flags.vertical ? dims.y - 1 - y : y;
                            // The offsets take rows as tightly packed, with no padding even for
                            // 3-byte pixels of odd width.
                            ASSERT_EQ(std::memcmp(image.bits[level] + (y * dims.x + x) * bytes,
                                                  before[level].data() + (fromY * dims.x + fromX) * bytes, bytes),
                                      0)
                                << "level " << level << " at " << x << ", " << y;
                        }
                    }
                }
            }
        }
    }
}

TEST(ImgFlip, NeitherFlagChangesNothing) {
    Image image(GR_FORMAT_DXT5, {8, 8}, 4, 3);
    std::vector<uint8_t> before = image.Level(0);
    image.Flip(false, false);
    EXPECT_EQ(image.Level(0), before);
}

// Random block bytes are valid blocks. Levels flipped in place (I) or inside their one block (S) decode to the
// mirror of what they held, texels outside a small level unchanged; buffered levels (B) hold the mirror decoded
// and encoded again.
TEST(ImgFlip, BlockFormats) {
    struct Row {
        GrFormat format;
        ImgDims dims;
        Flags flags;
        const char* passes; // one letter per level
    };
    // The letters follow from the level sizes. DXT1 at 16 x 16 has levels 16, 8 and 4 texels wide,
    // made of whole blocks (I), then 2 x 2 and 1 x 1 inside one block (S). In these rows, once a
    // level is buffered all smaller ones are too: DXT3 at 16 x 8 reaches 4 x 2, so 2 x 1 and 1 x 1
    // are also B although they would fit in one block.
    const Row rows[] = {
        {GR_FORMAT_DXT1, {16, 16}, {false, true}, "IIISS"},
        {GR_FORMAT_DXT5, {4, 16}, {false, true}, "IBBBB"}, // 2 x 8 is neither whole blocks wide nor small
        {GR_FORMAT_DXT3, {16, 8}, {false, true}, "IIBBB"}, // 4 x 2 is 4 wide
        {GR_FORMAT_DXT1, {8, 2}, {true, false}, "IISS"},   // a horizontal flip ignores the height
        {GR_FORMAT_DXT4, {8, 4}, {true, false}, "IISS"},
        {GR_FORMAT_DXTA, {8, 8}, {true, true}, "IISS"},
        {GR_FORMAT_DXT2, {16, 4}, {true, true}, "IBBBB"},
        {GR_FORMAT_DXTL, {4, 4}, {true, false}, "ISS"},
        {GR_FORMAT_DXTN, {8, 8}, {false, true}, "IISS"},
        {GR_FORMAT_DXT5, {2, 2}, {true, true}, "SS"},
    };
    for (const Row& row : rows) {
        // The string's length sets the level count, so a row needs one letter for each level it
        // wants tested.
        unsigned levels = (unsigned)std::string(row.passes).size();
        SCOPED_TRACE(testing::Message() << row.format << " " << row.dims.x << " x " << row.dims.y << " "
                                        << row.flags.horizontal << row.flags.vertical);
        Image image(row.format, row.dims, levels, 5);
        std::vector<std::vector<uint8_t>> before;
        for (unsigned level = 0; level < levels; ++level)
            before.push_back(image.Level(level));
        image.Flip(row.flags.horizontal, row.flags.vertical);
        for (unsigned level = 0; level < levels; ++level) {
            SCOPED_TRACE(testing::Message() << "level " << level << " pass " << row.passes[level]);
            ImgDims dims = image.Dims(level);
            if (row.passes[level] == 'B') {
                // Encoding loses precision, so the decoded texels need not equal the mirror. The
                // expected bytes are therefore made by the same decode, mirror and encode steps
                // and compared as bytes. Decoding without rounding makes the row length dims.x.
                Words mirrored = Mirror(Decode(row.format, before[level], dims, false), dims.x, dims,
                                        row.flags.horizontal, row.flags.vertical);
                EXPECT_EQ(image.Level(level), Encode(row.format, mirrored, dims));
                continue;
            }
            // Must match the rounding in Decode, which sets the row length of both word arrays.
            unsigned stride = (dims.x + 3) & ~3u;
            // Mirror gets the true size with the rounded stride, so the expected texels move only
            // inside the level.
            Words expected = Mirror(Decode(row.format, before[level], dims, true), stride, dims, row.flags.horizontal,
                                    row.flags.vertical);
            Words actual = Decode(row.format, image.Level(level), dims, true);
            bool whole = row.passes[level] == 'I';
            for (size_t p = 0; p < actual.size(); ++p) {
                unsigned x = (unsigned)(p % stride), y = (unsigned)(p / stride);
                // An 8 x 2 level is stored in blocks 4 rows high. A horizontal flip of whole
                // blocks can mirror rows 2 and 3 as well, while Mirror leaves them in place, so
                // they are not compared. For S levels they are, as those must keep their outside
                // texels.
                if (whole && y >= dims.y) continue; // rows below a short level are not significant
                ASSERT_EQ(actual[p], expected[p]) << "texel " << x << ", " << y;
            }
        }
    }
}

// Each size breaks one rule: 4 is a full block wide or high, which is no longer small, and 0
// passes the upper limit and so needs a check of its own.
TEST(ImgFlipDeathTest, SmallBlockLimits) {
    uint8_t block[16] = {};
    EXPECT_DEATH(ImgFlipSmallBlock(IMG_FLIP_KIND_COLOR, block, {4, 1}, true, false), "dims.x < DXT_BLOCK_CX");
    EXPECT_DEATH(ImgFlipSmallBlock(IMG_FLIP_KIND_COLOR, block, {1, 4}, true, false), "dims.y < DXT_BLOCK_CY");
    EXPECT_DEATH(ImgFlipSmallBlock(IMG_FLIP_KIND_COLOR, block, {0, 1}, true, false), "dims.x");
}

} // namespace img_flip_test
