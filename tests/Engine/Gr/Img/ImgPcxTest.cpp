#include <gtest/gtest.h>

#include "Engine/Gr/Img/ImgFileTest.h"

using namespace img_test;

namespace {

struct CPcx : CLoaded {
    explicit CPcx(const Bytes& file) : CLoaded(ImgPcxProbe, ImgPcxRead, file) {}
};
struct CDcx : CLoaded {
    explicit CDcx(const Bytes& file) : CLoaded(ImgDcxProbe, ImgDcxRead, file) {}
};

// A DCX file of the given PCX pages, with its terminating entry.
Bytes MakeDcx(const std::vector<Bytes>& pages) {
    Bytes file(4 + 4 * pages.size() + 4, 0);
    SetLe32(&file, 0, 0x3ADE68B1);
    for (size_t k = 0; k < pages.size(); ++k) {
        SetLe32(&file, 4 + 4 * k, (uint32_t)file.size());
        file.insert(file.end(), pages[k].begin(), pages[k].end());
    }
    return file;
}

Bytes Pcx(GrFormat format, ImgDims dims, unsigned seed, const uint32_t* palette = nullptr) {
    CTestImage image(format, dims, 1, seed);
    return Write(ImgPcxWrite, image, palette);
}

} // namespace

TEST(ImgPcx, PlanesAndRuns) {
    // One pixel B 1, G 2, R 200: the red plane first, and a lone 200 as a run of one.
    CTestImage pixel(GR_FORMAT_RGB888, {1, 1}, 1);
    pixel.bits[0][0] = 1;
    pixel.bits[0][1] = 2;
    pixel.bits[0][2] = 200;
    Bytes file = Write(ImgPcxWrite, pixel);
    EXPECT_EQ(Bytes(file.begin() + 128, file.end()), (Bytes{0xC1, 0xC8, 2, 1}));
    EXPECT_EQ(file[65], 3);

    // 70 equal bytes: runs of 63 and 7.
    CTestImage row(GR_FORMAT_L8, {70, 1}, 1);
    std::memset(row.bits[0], 5, 70);
    Bytes grey = Write(ImgPcxWrite, row);
    EXPECT_EQ(Bytes(grey.begin() + 128, grey.begin() + 132), (Bytes{0xFF, 5, 0xC7, 5}));
    EXPECT_EQ(grey[128 + 4], 12); // then the grey ramp
    EXPECT_EQ(grey[grey.size() - 1], 255);
    EXPECT_EQ(grey[16], 240); // the header's 16 colours are entries 240 to 255
}

TEST(ImgPcx, WrittenFilesReadBack) {
    std::vector<uint32_t> palette = TestPalette();
    for (GrFormat format : {GR_FORMAT_RGB888, GR_FORMAT_L8, GR_FORMAT_P8}) {
        SCOPED_TRACE(format);
        CTestImage image(format, {13, 7}, 1, format);
        std::memset(image.bits[0], 0xC3, 20); // a run of bytes that look like run headers
        CPcx loaded(Write(ImgPcxWrite, image, palette.data()));
        ASSERT_TRUE(loaded.read);
        EXPECT_EQ(loaded.format, format);
        EXPECT_EQ(loaded.Level(0), image.Level(0));
        if (format == GR_FORMAT_P8) {
            EXPECT_EQ(std::vector<uint32_t>(loaded.palette, loaded.palette + 256), palette);
        }
    }
    // Coded data that stops early reads as zeros up to the palette.
    CTestImage image(GR_FORMAT_P8, {4, 2}, 1);
    std::memset(image.bits[0], 7, 8);
    Bytes file = Write(ImgPcxWrite, image, palette.data());
    ASSERT_EQ(file.size(), 128u + 4 + 769);
    file.erase(file.begin() + 130, file.begin() + 132); // the second row's run
    CPcx cut(file);
    ASSERT_TRUE(cut.read);
    EXPECT_EQ(cut.Level(0), (Bytes{7, 7, 7, 7, 0, 0, 0, 0}));
}

TEST(ImgDcx, PagesAreLevels) {
    std::vector<uint32_t> palette = TestPalette();
    CTestImage image(GR_FORMAT_P8, {8, 4}, 4, 21);
    Bytes file = Write(ImgDcxWrite, image, palette.data());
    EXPECT_EQ(Le32(file, 4), 4u + 4 * 4 + 4);
    CDcx loaded(file);
    ASSERT_TRUE(loaded.read);
    EXPECT_EQ(loaded.levels, 4u);
    for (unsigned level = 0; level < 4; ++level)
        EXPECT_EQ(loaded.Level(level), image.Level(level)) << level;

    // A second page of the first page's size is not a level.
    Bytes page = Pcx(GR_FORMAT_L8, {8, 8}, 1);
    EXPECT_FALSE(CDcx(MakeDcx({page, page})).probed);
    EXPECT_TRUE(CDcx(MakeDcx({page, Pcx(GR_FORMAT_L8, {4, 4}, 2)})).read);
    EXPECT_FALSE(CDcx(MakeDcx({page, Pcx(GR_FORMAT_RGB888, {4, 4}, 2)})).probed);

    // Pages past the full chain are not levels: 2 x 2, 1 x 1, 1 x 1 holds two.
    CDcx chain(MakeDcx({Pcx(GR_FORMAT_L8, {2, 2}, 3), Pcx(GR_FORMAT_L8, {1, 1}, 4), Pcx(GR_FORMAT_L8, {1, 1}, 5)}));
    ASSERT_TRUE(chain.read);
    EXPECT_EQ(chain.levels, 2u);

    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"offsets that do not increase", 8, 16},
        {"an offset inside the table", 4, 8},
        {"an offset past the data", 8, 0x10000},
        {"no first page", 4, 0},
    };
    Bytes two = MakeDcx({page, Pcx(GR_FORMAT_L8, {4, 4}, 2)});
    for (const Case& c : cases) {
        Bytes bad(two);
        SetLe32(&bad, c.at, c.value);
        EXPECT_FALSE(CDcx(bad).probed) << c.what;
    }
}
