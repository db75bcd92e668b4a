/*
 * Checks the BMP probe, reader and two writers on files held in memory. Some files are assembled
 * by MakeBmp from a BmpSpec, which allows headers and pixel data that the writers would not
 * produce; others come from the writers and may then be altered. Each goes through CBmp, and the
 * tests compare the probed flag, format, palette and level 0 with expected values. Stored rows run
 * bottom-up while loaded rows run top-down, so the row order flips between the two.
 */
#include <gtest/gtest.h>

#include "Engine/Gr/Img/ImgFileTest.h"
#include "Support/LogCount.h"

using namespace img_test;

namespace {

struct CBmp : CLoaded {
    explicit CBmp(const Bytes& file) : CLoaded(ImgBmpProbe, ImgBmpRead, file) {}
};

// A BMP put together field by field; bit-field masks lie after a 40-byte header or inside a longer one.
struct BmpSpec {
    unsigned infoSize = 40;
    unsigned width = 0, height = 0, bitCount = 8, compression = 0, colorsUsed = 0;
    // Written back to back from offset 54, so the order counts. A 40-byte header has room for
    // three, a 56-byte one for four.
    std::vector<uint32_t> masks; // red, green, blue[, alpha]
    Bytes palette;               // B, G, R, 0 entries
    // Appended as given: the caller supplies bottom-up rows and any padding to four bytes.
    Bytes pixels;
};

Bytes MakeBmp(const BmpSpec& spec) {
    // The 14-byte file header comes first. Masks after a 40-byte header need 12 more bytes, giving
    // 66; a 56-byte header gives 70 and already covers them.
    Bytes file(14 + spec.infoSize + (spec.infoSize == 40 && !spec.masks.empty() ? 12 : 0), 0);
    file[0] = 'B';
    file[1] = 'M';
    SetLe32(&file, 14, spec.infoSize);
    SetLe32(&file, 18, spec.width);
    SetLe32(&file, 22, spec.height);
    file[26] = 1;
    file[28] = (uint8_t)spec.bitCount;
    if (spec.infoSize >= 40) {
        SetLe32(&file, 30, spec.compression);
        SetLe32(&file, 46, spec.colorsUsed);
    }
    for (size_t i = 0; i < spec.masks.size(); ++i)
        SetLe32(&file, 54 + 4 * i, spec.masks[i]);
    file.insert(file.end(), spec.palette.begin(), spec.palette.end());
    // The pixel offset is the size at this point, so it must be taken after the palette and before
    // the pixels go in.
    SetLe32(&file, 10, (uint32_t)file.size());
    file.insert(file.end(), spec.pixels.begin(), spec.pixels.end());
    SetLe32(&file, 2, (uint32_t)file.size());
    return file;
}

} // namespace

TEST(ImgBmp, ProbeNeedsTheExactSize) {
    CTestImage image(GR_FORMAT_RGB888, {3, 2}, 1, 9);
    Bytes file = Write(ImgBmpWrite, image);
    EXPECT_EQ(file.size(), 54u + 2 + 2 * 12); // header padded to 56, rows to 12 bytes
    EXPECT_TRUE(CBmp(file).read);
    for (int delta : {-1, 1}) {
        Bytes bad(file);
        // The sum is unsigned, so a delta of -1 wraps round to one less: 80 becomes 79.
        SetLe32(&bad, 2, (uint32_t)file.size() + delta);
        EXPECT_FALSE(CBmp(bad).probed) << delta;
    }
    // Pixel data that is shorter than its rows: the size field may be 0, the data decides.
    Bytes shorter(file.begin(), file.end() - 4);
    // The size field is made to agree with the 76 bytes left, so that the missing pixel data is
    // the only thing wrong.
    SetLe32(&shorter, 2, (uint32_t)shorter.size());
    SetLe32(&shorter, 34, 0);
    EXPECT_FALSE(CBmp(shorter).probed);
    // Calling the reader directly bypasses the probe, so the reader must find the shortage itself
    // and log it exactly once.
    CLogCount errors(LOG_TYPE_ERROR);
    EXPECT_FALSE(
        ImgBmpRead(shorter.data(), (unsigned)shorter.size(), GR_FORMAT_RGB888, {3, 2}, 1, image.bits, nullptr));
    EXPECT_EQ(errors.Count(), 1u);
}

TEST(ImgBmp, PixelFormats) {
    // 32-bit pixels without bit fields are RGB 888 with the fourth byte dropped; rows are stored bottom-up.
    BmpSpec wide;
    wide.width = 2;
    wide.height = 2;
    wide.bitCount = 32;
    wide.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    CBmp loaded(MakeBmp(wide));
    ASSERT_TRUE(loaded.read);
    EXPECT_EQ(loaded.format, GR_FORMAT_RGB888);
    EXPECT_EQ(loaded.Level(0), (Bytes{9, 10, 11, 13, 14, 15, 1, 2, 3, 5, 6, 7}));

    struct Case {
        const char* what;
        unsigned infoSize, bitCount;
        std::vector<uint32_t> masks;
        // GR_FORMATS stands for a file that the probe must turn down.
        GrFormat format;
    };
    const Case cases[] = {
        {"565 after the header", 40, 16, {0xF800, 0x7E0, 0x1F}, GR_FORMAT_RGB565},
        {"565 inside a 56-byte header", 56, 16, {0xF800, 0x7E0, 0x1F, 0}, GR_FORMAT_RGB565},
        {"1555 with its alpha mask", 56, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}, GR_FORMAT_ARGB1555},
        {"8888 without alpha", 40, 32, {0xFF0000, 0xFF00, 0xFF}, GR_FORMAT_XRGB8888},
        {"8888 masks on 24 bits", 40, 24, {0xFF0000, 0xFF00, 0xFF}, GR_FORMAT_RGB888},
        {"reversed 888", 40, 24, {0xFF, 0xFF00, 0xFF0000}, GR_FORMAT_BGR888},
        {"8888 masks on 16 bits", 40, 16, {0xFF0000, 0xFF00, 0xFF}, GR_FORMATS},
        {"no format has these masks", 40, 16, {0xF00, 0xF0, 0xF}, GR_FORMATS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpSpec spec;
        spec.infoSize = c.infoSize;
        spec.width = 4;
        spec.height = 1;
        spec.bitCount = c.bitCount;
        // Compression 3 means bit fields, which makes the masks count.
        spec.compression = 3;
        spec.masks = c.masks;
        // Four pixels take 8, 12 or 16 bytes, so the row needs no padding at any of these depths.
        spec.pixels.assign(4 * c.bitCount / 8, 0x5A);
        CBmp bmp(MakeBmp(spec));
        EXPECT_EQ(bmp.probed ? bmp.format : GR_FORMATS, c.format);
    }
}

TEST(ImgBmp, Rle8) {
    // Width 10: five pixels of 7, a delta of (3, 1) skipping 13 pixels, two of 9 ending row 1, then end of bitmap.
    BmpSpec spec;
    spec.width = 10;
    spec.height = 3;
    spec.compression = 1;
    spec.palette.assign(4 * 256, 0);
    // The run ends at x 5 in row 0, the delta moves to x 8 in row 1, and the two 9s fill x 8 and
    // 9.
    spec.pixels = {5, 7, 0, 2, 3, 1, 2, 9, 0, 0, 0, 1};
    CBmp loaded(MakeBmp(spec));
    ASSERT_TRUE(loaded.read);
    ASSERT_EQ(loaded.format, GR_FORMAT_P8);
    Bytes pixels = loaded.Level(0);
    Bytes fileOrder; // bottom row first, as stored
    for (unsigned y = 3; y--;)
        fileOrder.insert(fileOrder.end(), pixels.begin() + 10 * y, pixels.begin() + 10 * y + 10);
    // Pixels skipped by the delta become 0, while those left over at the end of the bitmap become
    // 255: 5 + 13 + 2 + 10 = 30.
    Bytes expected = {7, 7, 7, 7, 7};
    expected.insert(expected.end(), 13, 0);
    expected.insert(expected.end(), {9, 9});
    expected.insert(expected.end(), 10, 255);
    EXPECT_EQ(fileOrder, expected);

    struct Case {
        const char* what;
        Bytes pairs;
        // In stored order, so row0 is the bottom row and comes last in the loaded level.
        Bytes row0, row1;
    };
    // In the third case the run fills row 0, so the first end of line only closes that row. The
    // second fills row 1 with 255, and the final run has no row left to land in.
    const Case cases[] = {
        {"a short row is ended with 255", {2, 4, 0, 0, 3, 5, 0, 1}, {4, 4, 255, 255}, {5, 5, 5, 255}},
        {"pixels past the row are dropped", {6, 4, 0, 0, 4, 5, 0, 1}, {4, 4, 4, 4}, {5, 5, 5, 5}},
        {"an end of line on a new row waits for a second",
         {4, 4, 0, 0, 0, 0, 2, 6},
         {4, 4, 4, 4},
         {255, 255, 255, 255}},
        {"literals with their pad byte", {0, 3, 1, 2, 3, 0, 1, 8, 0, 1}, {1, 2, 3, 8}, {255, 255, 255, 255}},
        {"data that ends reads as ends of line", {1, 6}, {6, 255, 255, 255}, {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpSpec rows;
        rows.width = 4;
        rows.height = 2;
        rows.compression = 1;
        rows.palette.assign(16, 0);
        rows.pixels = c.pairs;
        CBmp bmp(MakeBmp(rows));
        ASSERT_TRUE(bmp.read);
        Bytes pixels = bmp.Level(0);
        EXPECT_EQ(Bytes(pixels.begin() + 4, pixels.end()), c.row0);
        EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 4), c.row1);
    }
}

TEST(ImgBmp, WrittenFilesReadBack) {
    std::vector<uint32_t> palette = TestPalette();
    for (GrFormat format :
         {GR_FORMAT_XRGB8888, GR_FORMAT_RGB888, GR_FORMAT_RGB565, GR_FORMAT_RGB555, GR_FORMAT_BGR888, GR_FORMAT_P8}) {
        SCOPED_TRACE(format);
        // A width of 5 makes the 8, 16 and 24-bit rows need padding: 5, 10 and 15 bytes become 8,
        // 12 and 16.
        CTestImage image(format, {5, 3}, 1, format);
        Bytes file = Write(ImgBmpWrite, image, palette.data());
        CBmp loaded(file);
        ASSERT_TRUE(loaded.read);
        // XRGB8888 has to be marked as such in the file, since 32-bit pixels without bit fields
        // load as RGB888.
        EXPECT_EQ(loaded.format, format);
        EXPECT_EQ(loaded.Level(0), image.Level(0));
        if (loaded.palette) {
            EXPECT_EQ(std::vector<uint32_t>(loaded.palette, loaded.palette + 256), palette);
        }
    }
    for (GrFormat refused : {GR_FORMAT_ARGB8888, GR_FORMAT_L8, GR_FORMAT_DXT1}) {
        CTestImage image(refused, {4, 4}, 1);
        // Starts as true so that only a reported failure can make the check pass.
        bool ok = true;
        Write(ImgBmpWrite, image, nullptr, &ok);
        EXPECT_FALSE(ok) << refused;
    }
}

TEST(ImgBmp, RunLengthWriting) {
    std::vector<uint32_t> palette = TestPalette();
    CTestImage runs(GR_FORMAT_P8, {40, 6}, 1);
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 40; ++x)
            runs.bits[0][y * 40 + x] = (uint8_t)(x < 30 ? y : x); // a run, then ten literals
    Bytes file = Write(ImgBmpWriteRle, runs, palette.data());
    EXPECT_EQ(Le32(file, 30), 1u);
    EXPECT_EQ(Le32(file, 10), 54u + 1024);
    // Pixels start at 1078, after 54 header bytes and 256 palette entries of 4. Row 5 is a run of
    // 30 fives, then a literal block of 10.
    EXPECT_EQ(Bytes(file.begin() + 1078, file.begin() + 1082), (Bytes{30, 5, 0, 10})); // the last row first
    CBmp loaded(file);
    ASSERT_TRUE(loaded.read);
    EXPECT_EQ(loaded.Level(0), runs.Level(0));

    // Noise does not shrink: written plain.
    CTestImage noise(GR_FORMAT_P8, {40, 6}, 1, 4);
    Bytes plain = Write(ImgBmpWriteRle, noise, palette.data());
    // Compression 0 shows that the run-length writer fell back to plain rows.
    EXPECT_EQ(Le32(plain, 30), 0u);
    EXPECT_EQ(CBmp(plain).Level(0), noise.Level(0));
}
