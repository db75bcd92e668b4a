/*
 * Tests the PSD reader and writer, then the raw and JPEG writers, on small images whose bytes can
 * be worked out by hand. MakePsd assembles a file in memory, CPsd runs the probe and the reader
 * over it, and the tests compare the resulting format, palette and level 0. Files damaged behind
 * the header must pass the probe, fail in the reader and log one error. Writer output is read back
 * through CPsd for PSD and through stb_image for JPEG, while raw output is compared byte for byte.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/Img/ImgFileTest.h"
#include "Support/LogCount.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

using namespace img_test;

namespace {

struct CPsd : CLoaded {
    explicit CPsd(const Bytes& file) : CLoaded(ImgPsdProbe, ImgPsdRead, file) {}
};

// PSD numbers are big-endian: 0x0102 is stored as 01 02. The casts drop whatever lies above the
// low 16 bits.
void PutBe16(Bytes* file, unsigned value) {
    file->push_back((uint8_t)(value >> 8));
    file->push_back((uint8_t)value);
}
void PutBe32(Bytes* file, uint32_t value) {
    PutBe16(file, value >> 16);
    PutBe16(file, value & 0xFFFF);
}

// A PSD file with the given sections and image data (planes, or the RLE table and rows).
Bytes MakePsd(unsigned channels, unsigned width, unsigned height, unsigned mode, const Bytes& colorMode,
              unsigned compression, const Bytes& image) {
    // Without colour data the fixed part takes 40 bytes: 26 of header, three section lengths of 4
    // and 2 for the compression. Tests that cut or patch a file by offset rely on this layout.
    Bytes file = {'8', 'B', 'P', 'S'};
    PutBe16(&file, 1);
    file.insert(file.end(), 6, 0);
    PutBe16(&file, channels);
    // Height precedes width in the file, the reverse of the parameter order.
    PutBe32(&file, height);
    PutBe32(&file, width);
    PutBe16(&file, 8);
    PutBe16(&file, mode);
    PutBe32(&file, (uint32_t)colorMode.size());
    file.insert(file.end(), colorMode.begin(), colorMode.end());
    // Image resources and layer data are left empty, so each is just a zero length.
    PutBe32(&file, 0);
    PutBe32(&file, 0);
    PutBe16(&file, compression);
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

} // namespace

TEST(ImgPsd, Channels) {
    // Four planes of a 2 x 1 image: red, green, blue, alpha; a fifth is ignored.
    Bytes planes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Planes are stored whole, so pixel 0 has R 1, G 3, B 5 and A 7, which lie in memory as B, G,
    // R, A.
    CPsd four(MakePsd(4, 2, 1, 3, {}, 0, Bytes(planes.begin(), planes.begin() + 8)));
    ASSERT_TRUE(four.read);
    EXPECT_EQ(four.format, GR_FORMAT_ARGB8888);
    EXPECT_EQ(four.Level(0), (Bytes{5, 3, 1, 7, 6, 4, 2, 8}));
    CPsd five(MakePsd(5, 2, 1, 3, {}, 0, planes));
    ASSERT_TRUE(five.read);
    EXPECT_EQ(five.Level(0), four.Level(0));
    // A grey file of three channels keeps one byte a pixel.
    CPsd grey(MakePsd(3, 2, 1, 1, {}, 0, Bytes(planes.begin(), planes.begin() + 6)));
    ASSERT_TRUE(grey.read);
    EXPECT_EQ(grey.format, GR_FORMAT_L8);
    EXPECT_EQ(grey.Level(0), (Bytes{1, 2}));
    EXPECT_FALSE(CPsd(MakePsd(2, 2, 1, 3, {}, 0, planes)).probed);
    // The probe covers the colour-mode length that the reader starts with.
    Bytes header = MakePsd(1, 2, 1, 1, {}, 0, {});
    // 26 bytes of header and the 4-byte length make 30, so 29 is one short.
    EXPECT_FALSE(CPsd(Bytes(header.begin(), header.begin() + 29)).probed);
}

TEST(ImgPsd, RunLengthRows) {
    // 129 bytes of 0x11 from the header 0x80; a literal row of three; a repeat row of 129 again.
    Bytes image;
    // The byte counts of all rows come before the data of the first. Header 0x80 repeats the next
    // byte 257 - 128 = 129 times, so each row packs into 2 bytes.
    PutBe16(&image, 2);
    PutBe16(&image, 2);
    image.insert(image.end(), {0x80, 0x11, 0x80, 0x22});
    CPsd row(MakePsd(1, 129, 2, 1, {}, 1, image));
    ASSERT_TRUE(row.read);
    Bytes pixels = row.Level(0);
    EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 129), Bytes(129, 0x11));
    EXPECT_EQ(Bytes(pixels.begin() + 129, pixels.end()), Bytes(129, 0x22));

    // Rows that do not end at their counts, or that leave their width, are refused and logged.
    struct Case {
        const char* what;
        Bytes rows; // counts, then data, for a 3 x 1 grey image
    };
    // Header 2 announces three literals, so a sound row takes 4 bytes: a count of 3 cuts it and 5
    // leaves one over. 0xFE repeats 257 - 254 = 3 times, 0xFC 5 times, past the width of 3.
    const Case cases[] = {
        {"literal past the count", {0, 3, 2, 1, 2}}, {"bytes left after the row", {0, 5, 2, 1, 2, 3, 9}},
        {"repeat without its byte", {0, 1, 0xFE}},   {"repeat past the width", {0, 2, 0xFC, 7}},
        {"count past the data", {0, 9, 2, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must be constructed before the file is read, or the reader's error would not be counted.
        CLogCount errors(LOG_TYPE_ERROR);
        CPsd bad(MakePsd(1, 3, 1, 1, {}, 1, c.rows));
        EXPECT_TRUE(bad.probed);
        EXPECT_FALSE(bad.read);
        EXPECT_EQ(errors.Count(), 1u);
    }
    CPsd good(MakePsd(1, 3, 1, 1, {}, 1, {0, 4, 2, 1, 2, 3}));
    EXPECT_EQ(good.Level(0), (Bytes{1, 2, 3}));
}

TEST(ImgPsd, DamagedSectionsAreRefused) {
    Bytes palette(768);
    // The colour data is three planes of 256, so entry 4 takes bytes 4, 260 and 516, each 4 after
    // the cast. Read as interleaved triples it would be 12, 13, 14.
    for (unsigned i = 0; i < 768; ++i)
        palette[i] = (uint8_t)i;
    CPsd indexed(MakePsd(1, 2, 1, 2, palette, 0, {4, 5}));
    ASSERT_TRUE(indexed.read);
    EXPECT_EQ(indexed.format, GR_FORMAT_P8);
    EXPECT_EQ(indexed.palette[4], 0xFF040404u);
    EXPECT_EQ(indexed.palette[255], 0xFFFFFFFFu);
    EXPECT_EQ(indexed.Level(0), (Bytes{4, 5}));

    struct Case {
        const char* what;
        Bytes file;
    };
    Bytes hugeResources = MakePsd(1, 2, 1, 1, {}, 0, {4, 5});
    hugeResources[30] = 0x7F; // image resources of about 2 GB
    // The last two cases are one byte short: the raw planes need 3 x 2 x 2 = 12 bytes, and six
    // rows need 12 bytes of counts.
    const Case cases[] = {
        {"indexed with 512 bytes of colour data", MakePsd(1, 2, 1, 2, Bytes(512, 0), 0, {4, 5})},
        {"a section past the data", hugeResources},
        {"compression 2", MakePsd(1, 2, 1, 1, {}, 2, {4, 5})},
        {"raw planes cut short", MakePsd(3, 2, 2, 3, {}, 0, Bytes(11, 0))},
        {"row counts cut short", MakePsd(3, 2, 2, 3, {}, 1, Bytes(11, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCount errors(LOG_TYPE_ERROR);
        CPsd bad(c.file);
        EXPECT_TRUE(bad.probed);
        EXPECT_FALSE(bad.read);
        EXPECT_EQ(errors.Count(), 1u);
    }
}

TEST(ImgPsd, WrittenFilesReadBack) {
    CTestImage small(GR_FORMAT_RGB888, {2, 2}, 1, 1);
    // 40 fixed bytes and 2 x 2 x 3 bytes of pixels.
    EXPECT_EQ(Write(ImgPsdWrite, small).size(), 52u);
    std::vector<uint32_t> palette = TestPalette();
    for (GrFormat format : {GR_FORMAT_ARGB8888, GR_FORMAT_RGB888, GR_FORMAT_L8, GR_FORMAT_P8}) {
        SCOPED_TRACE(format);
        CTestImage image(format, {5, 3}, 1, format);
        Bytes file = Write(ImgPsdWrite, image, palette.data());
        EXPECT_EQ(file.size(), 40 + image.Bytes(0) + (format == GR_FORMAT_P8 ? 768 : 0));
        CPsd loaded(file);
        ASSERT_TRUE(loaded.read);
        EXPECT_EQ(loaded.format, format);
        EXPECT_EQ(loaded.Level(0), image.Level(0));
    }
    CTestImage refused(GR_FORMAT_XRGB8888, {2, 2}, 1);
    // Starts as true, so the check below passes only if the refusal is reported.
    bool ok = true;
    Write(ImgPsdWrite, refused, nullptr, &ok);
    EXPECT_FALSE(ok);
}

TEST(ImgRaw, LevelZeroAsItLies) {
    CTestImage image(GR_FORMAT_RGB565, {3, 3}, 1, 4);
    EXPECT_EQ(Write(ImgRawWrite, image), image.Level(0));
    for (GrFormat refused : {GR_FORMAT_P8, GR_FORMAT_ARGB8888}) {
        CTestImage other(refused, {4, 4}, refused == GR_FORMAT_P8 ? 1 : 2);
        bool ok = true;
        Write(ImgRawWrite, other, nullptr, &ok);
        EXPECT_FALSE(ok) << refused;
    }
}

TEST(ImgJpeg, WritesXrgbOnly) {
    // A smooth 64 x 64 picture, decoded again within 30 dB PSNR.
    CTestImage image(GR_FORMAT_XRGB8888, {64, 64}, 1);
    // No channel exceeds 252, so none spills into its neighbour: x = 1, y = 2 gives 0x00040806.
    for (unsigned y = 0; y < 64; ++y)
        for (unsigned x = 0; x < 64; ++x)
            WriteLe32(image.bits[0] + 4 * (y * 64 + x), (x * 4) << 16 | (y * 4) << 8 | (x + y) * 2);
    bool ok = false;
    Bytes file = Write(ImgJpegWrite, image, nullptr, &ok);
    ASSERT_TRUE(ok);
    ASSERT_GT(file.size(), 4u);
    // A JPEG stream opens with the marker FF D8 and closes with FF D9.
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file[file.size() - 1], 0xD9);

    int width = 0, height = 0, components = 0;
    uint8_t* rgb = stbi_load_from_memory(file.data(), (int)file.size(), &width, &height, &components, 3);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 64);
    double squares = 0;
    for (unsigned p = 0; p < 64 * 64; ++p) {
        const uint8_t* source = image.bits[0] + 4 * p;
        for (unsigned c = 0; c < 3; ++c) {
            // The decoder returns R, G, B, but the little-endian source word lies as B, G, R, X,
            // hence 2 - c.
            double d = (double)rgb[3 * p + c] - source[2 - c];
            squares += d * d;
        }
    }
    stbi_image_free(rgb);
    // 30 dB allows a mean squared error of about 65. An exact match divides by zero, and the
    // resulting infinity passes.
    double psnr = 10 * std::log10(255.0 * 255.0 / (squares / (64 * 64 * 3)));
    EXPECT_GT(psnr, 30.0);

    for (GrFormat refused : {GR_FORMAT_ARGB8888, GR_FORMAT_RGB888}) {
        CTestImage other(refused, {8, 8}, 1);
        ok = true;
        Write(ImgJpegWrite, other, nullptr, &ok);
        EXPECT_FALSE(ok);
    }
}
