#include <gtest/gtest.h>

#include <cctype>

#include "Engine/Gr/Img/ImgFileTest.h"

using namespace img_test;

namespace {

struct CTga : CLoaded {
    explicit CTga(const Bytes& file) : CLoaded(ImgTgaProbe, ImgTgaRead, file) {}
};

// An 18-byte header, then the colour map and the pixels as given.
Bytes MakeTga(unsigned type, unsigned depth, unsigned descriptor, unsigned width, unsigned height, const Bytes& map,
              unsigned mapLength, unsigned mapEntryBits, const Bytes& pixels) {
    Bytes file(18, 0);
    file[1] = mapLength ? 1 : 0;
    file[2] = (uint8_t)type;
    file[5] = (uint8_t)mapLength;
    file[6] = (uint8_t)(mapLength >> 8);
    file[7] = (uint8_t)mapEntryBits;
    file[12] = (uint8_t)width;
    file[14] = (uint8_t)height;
    file[16] = (uint8_t)depth;
    file[17] = (uint8_t)descriptor;
    file.insert(file.end(), map.begin(), map.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

} // namespace

TEST(ImgTga, WriterHeaderAndRuns) {
    // Random ARGB 8888 does not shrink: type 2, depth 32, descriptor 8 (alpha bits, bottom-left origin).
    CTestImage argb(GR_FORMAT_ARGB8888, {8, 4}, 1, 3);
    Bytes file = Write(ImgTgaWrite, argb);
    EXPECT_EQ(file[2], 2);
    EXPECT_EQ(file[16], 32);
    EXPECT_EQ(file[17], 8);
    EXPECT_EQ(file.size(), 18u + 8 * 4 * 4 + 26);
    EXPECT_EQ(std::string((const char*)file.data() + file.size() - 18), "TRUEVISION-XFILE.");

    // 200 equal pixels: a run of 128 and a run of 72.
    CTestImage flat(GR_FORMAT_L8, {200, 1}, 1);
    std::memset(flat.bits[0], 0x42, 200);
    Bytes runs = Write(ImgTgaWrite, flat);
    EXPECT_EQ(runs[2], 3 | 8);
    EXPECT_EQ(Bytes(runs.begin() + 18, runs.end() - 26), (Bytes{0xFF, 0x42, 0xC7, 0x42}));
    CTga loaded(runs);
    ASSERT_TRUE(loaded.read);
    EXPECT_EQ(loaded.Level(0), flat.Level(0));
}

TEST(ImgTga, WrittenFilesReadBack) {
    std::vector<uint32_t> palette = TestPalette();
    palette[7] = 0x80102030; // one translucent entry: 32-bit map entries
    for (GrFormat format : {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB1555, GR_FORMAT_RGB888, GR_FORMAT_RGB555, GR_FORMAT_L8,
                            GR_FORMAT_A8, GR_FORMAT_P8}) {
        SCOPED_TRACE(format);
        // Half runs, half noise, so both packet kinds and the row ends between them are crossed.
        CTestImage image(format, {9, 5}, 1, format);
        std::memset(image.bits[0], 0x33, image.Bytes(0) / 2);
        Bytes file = Write(ImgTgaWrite, image, palette.data());
        CTga loaded(file);
        ASSERT_TRUE(loaded.read);
        EXPECT_EQ(loaded.format, format);
        EXPECT_EQ(loaded.Level(0), image.Level(0));
        if (format == GR_FORMAT_P8) {
            EXPECT_EQ(file[7], 32);
            EXPECT_EQ(std::vector<uint32_t>(loaded.palette, loaded.palette + 256), palette);
        }
    }
    CTestImage refused(GR_FORMAT_XRGB8888, {4, 4}, 1);
    bool ok = true;
    Write(ImgTgaWrite, refused, nullptr, &ok);
    EXPECT_FALSE(ok);
}

TEST(ImgTga, Footer) {
    CTestImage image(GR_FORMAT_RGB888, {4, 4}, 1, 5);
    Bytes file = Write(ImgTgaWrite, image);
    Bytes lower(file);
    for (size_t i = lower.size() - 18; i < lower.size(); ++i)
        lower[i] = (uint8_t)std::tolower(lower[i]);
    EXPECT_TRUE(CTga(lower).read);
    // A recognised footer is checked: an extension offset inside the pixels refuses the file.
    SetLe32(&lower, lower.size() - 26, 20);
    EXPECT_FALSE(CTga(lower).probed);
    // Not recognised, the same bytes are only trailing data.
    Bytes other(lower);
    other[other.size() - 2] = 'X';
    EXPECT_TRUE(CTga(other).read);
}

TEST(ImgTga, LayoutsOnRead) {
    // Type 2 with a colour map present: the pixels come after the map.
    Bytes map(3 * 4, 0xEE);
    Bytes mapped = MakeTga(2, 8, 0, 2, 1, map, 4, 24, {10, 20});
    CTga skipped(mapped);
    ASSERT_TRUE(skipped.read);
    EXPECT_EQ(skipped.format, GR_FORMAT_L8);
    EXPECT_EQ(skipped.Level(0), (Bytes{10, 20}));

    // A colour map of three 16-bit entries from entry 2: below and after it the entries are opaque black.
    Bytes entries = {0x1F, 0x80, 0xE0, 0x03, 0x00, 0x7C};
    Bytes indexed = MakeTga(1, 8, 0, 1, 1, entries, 3, 16, {3});
    indexed[3] = 2; // first map entry
    CTga paletted(indexed);
    ASSERT_TRUE(paletted.read);
    EXPECT_EQ(paletted.palette[1], 0xFF000000u);
    EXPECT_EQ(paletted.palette[2], 0xFF0000FFu);
    EXPECT_EQ(paletted.palette[3], 0x0000FF00u); // bit 15 clear: transparent
    EXPECT_EQ(paletted.palette[4], 0x00FF0000u);
    EXPECT_EQ(paletted.palette[5], 0xFF000000u);

    // Descriptor bit 5: top row first; bit 4: right to left.
    const Bytes pixels = {1, 2, 3, 4};
    struct Case {
        unsigned descriptor;
        Bytes image;
    };
    const Case cases[] = {{0x00, {3, 4, 1, 2}}, {0x20, {1, 2, 3, 4}}, {0x10, {4, 3, 2, 1}}, {0x30, {2, 1, 4, 3}}};
    for (const Case& c : cases) {
        CTga oriented(MakeTga(3, 8, c.descriptor, 2, 2, {}, 0, 0, pixels));
        ASSERT_TRUE(oriented.read);
        EXPECT_EQ(oriented.Level(0), c.image) << c.descriptor;
    }

    // Run-length packets that the data cuts short leave zeros, nothing is read past the end.
    CTga cut(MakeTga(3 | 8, 8, 0, 4, 1, {}, 0, 0, {0x81, 9}));
    ASSERT_TRUE(cut.read);
    EXPECT_EQ(cut.Level(0), (Bytes{9, 9, 0, 0}));
}
