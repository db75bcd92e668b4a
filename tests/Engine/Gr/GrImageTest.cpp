/*
 * Tests loading, saving, mip generation and scaling of images. Most tests build an image in
 * memory, turn it into file bytes with one of the format writers and hand those to the loader,
 * then compare format, pixels and levels. To see which readers the loader consults,
 * CRecordedReaders swaps the entries of the global reader table for ones that note the call and
 * pass it on. Refused input is expected to return false, while wrong use by the caller ends in an
 * assertion.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/GrImageLocal.h"
#include "Engine/Gr/Img/ImgFileTest.h"
#include "Support/LogCount.h"
#include "Support/TempDir.h"

using namespace img_test;

namespace {

// The loader's readers with recording entries in their place: the probes asked and the readers run, by name.
class CRecordedReaders {
public:
    // The table must be saved before any entry is replaced, since the recording entries call
    // through s_saved. Only one instance may live at a time: a second would save the recording
    // entries themselves, and these would then call themselves without end.
    CRecordedReaders() {
        std::memcpy(s_saved, IGr::g_imageReaders, sizeof s_saved);
        s_calls.clear();
        Replace<0>();
        Replace<1>();
        Replace<2>();
        Replace<3>();
        Replace<4>();
        Replace<5>();
        Replace<6>();
    }
    // Puts the real readers back, so that later tests do not run through the recording ones.
    ~CRecordedReaders() { std::memcpy(IGr::g_imageReaders, s_saved, sizeof s_saved); }
    CRecordedReaders(const CRecordedReaders&) = delete;
    CRecordedReaders& operator=(const CRecordedReaders&) = delete;

    static std::vector<std::string> s_calls;

private:
    // The table holds plain function pointers, so the lambdas cannot capture anything. The entry
    // number therefore comes in as a template argument, and the state they use is static.
    template <unsigned N> static void Replace() {
        IGr::g_imageReaders[N].probe = [](const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims,
                                          unsigned* levels) {
            s_calls.push_back(std::string("probe ") + s_saved[N].name);
            return s_saved[N].probe(data, bytes, format, dims, levels);
        };
        IGr::g_imageReaders[N].read = [](const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims,
                                         unsigned levels, uint8_t* const* table, uint32_t* palette) {
            s_calls.push_back(std::string("read ") + s_saved[N].name);
            return s_saved[N].read(data, bytes, format, dims, levels, table, palette);
        };
    }

    static IGr::CImageReader s_saved[IGr::IMAGE_READERS];
};
std::vector<std::string> CRecordedReaders::s_calls;
IGr::CImageReader CRecordedReaders::s_saved[IGr::IMAGE_READERS];

// Loads a file on construction and frees the bits at the end of the scope. The odd starting value
// of levels makes it visible whether the loader wrote it.
struct CImage {
    bool ok = false;
    uint8_t** bits = nullptr;
    uint32_t* palette = nullptr;
    GrFormat format = 0;
    ImgDims size = {1, 1};
    unsigned levels = 99;

    CImage(const Bytes& file, bool wantPalette) {
        // Passing no palette pointer asks the loader for true colour; passing one lets a paletted
        // image come back as P8 with its palette.
        ok = GrImageLoadFromMemory((unsigned)file.size(), file.data(), &bits, wantPalette ? &palette : nullptr, &format,
                                   &size, &levels);
    }
    ~CImage() { GrImageFree(bits); }
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;
};

// Gives the first pixel index 7 and sets the colour of that entry, so the first pixel of the
// loaded image shows what became of it.
Bytes PalettedFile(Writer writer, uint32_t entry7) {
    std::vector<uint32_t> palette = TestPalette();
    palette[7] = entry7;
    CTestImage image(GR_FORMAT_P8, {8, 4}, 1, 5);
    image.bits[0][0] = 7;
    return Write(writer, image, palette.data());
}

} // namespace

TEST(GrImage, PalettedImagesBecomeTrueColour) {
    // BMP palettes are opaque by their format; a TGA map has alpha.
    Bytes opaque = PalettedFile(ImgBmpWrite, 0xFF123456);
    Bytes translucent = PalettedFile(ImgTgaWrite, 0x80123456);

    CImage rgb(opaque, false);
    ASSERT_TRUE(rgb.ok);
    EXPECT_EQ(rgb.format, GR_FORMAT_RGB888);
    EXPECT_FALSE(rgb.palette);
    // The bytes are stored blue, green, red: 0x56, 0x34, 0x12 put together from the lowest give
    // 0x123456.
    EXPECT_EQ(rgb.bits[0][0] | rgb.bits[0][1] << 8 | rgb.bits[0][2] << 16, 0x123456);
    EXPECT_TRUE(ImgMemIsValid(rgb.bits, GR_FORMAT_RGB888, rgb.size, 0, false)); // the whole chain, for adoption

    CImage argb(translucent, false);
    ASSERT_TRUE(argb.ok);
    // The alpha of 0x80 in one palette entry is enough to choose a format with alpha.
    EXPECT_EQ(argb.format, GR_FORMAT_ARGB8888);
    EXPECT_EQ(ReadLe32(argb.bits[0]), 0x80123456u);

    CImage p8(opaque, true);
    ASSERT_TRUE(p8.ok);
    EXPECT_EQ(p8.format, GR_FORMAT_P8);
    ASSERT_TRUE(p8.palette);
    EXPECT_EQ(p8.palette[7], 0xFF123456u);
    EXPECT_EQ(p8.bits[0][0], 7);
    EXPECT_EQ(p8.levels, 1u);
}

TEST(GrImage, WhatIsReadForTheFormatAlone) {
    CRecordedReaders readers;
    std::vector<uint32_t> palette = TestPalette();
    CTestImage p8(GR_FORMAT_P8, {4, 4}, 1, 1);
    Bytes pcx = Write(ImgPcxWrite, p8, palette.data());
    GrFormat format;
    // Even though only the format is asked for, the file has to be read in full: whether the
    // result is RGB 888 or ARGB 8888 depends on the palette.
    ASSERT_TRUE(GrImageLoadFromMemory((unsigned)pcx.size(), pcx.data(), nullptr, nullptr, &format, nullptr, nullptr));
    EXPECT_EQ(format, GR_FORMAT_RGB888); // PCX palettes are opaque
    EXPECT_EQ(CRecordedReaders::s_calls.back(), "read PCX");

    // The call list is static and still holds the PCX calls. For DXT1 the probe already knows
    // format, size and levels, so no read is expected.
    CRecordedReaders::s_calls.clear();
    CTestImage dxt(GR_FORMAT_DXT1, {8, 8}, 1, 2);
    Bytes dds = Write(ImgDdsWrite, dxt);
    ImgDims size;
    unsigned levels;
    ASSERT_TRUE(GrImageLoadFromMemory((unsigned)dds.size(), dds.data(), nullptr, nullptr, &format, &size, &levels));
    EXPECT_EQ(format, GR_FORMAT_DXT1);
    EXPECT_EQ(CRecordedReaders::s_calls, (std::vector<std::string>{"probe ATEX", "probe DDS"}));
}

TEST(GrImage, ProbesInOrder) {
    // Begins like a DDS file but is too short for one: every probe is asked, in order, and none accepts.
    CRecordedReaders readers;
    Bytes dds(100, 0);
    dds[0] = 'D';
    dds[1] = 'D';
    dds[2] = 'S';
    dds[3] = ' ';
    // A pointer that is not null, to show that a failed load resets it.
    uint8_t** bits = (uint8_t**)1;
    GrFormat format = 0;
    EXPECT_FALSE(GrImageLoadFromMemory((unsigned)dds.size(), dds.data(), &bits, nullptr, &format, nullptr, nullptr));
    EXPECT_FALSE(bits);
    EXPECT_EQ(format, GR_FORMATS);
    EXPECT_EQ(CRecordedReaders::s_calls, (std::vector<std::string>{"probe ATEX", "probe DDS", "probe BMP", "probe DCX",
                                                                   "probe PCX", "probe PSD", "probe TGA"}));
    // No bytes, or no data, is refused with false and not with an assertion.
    EXPECT_FALSE(GrImageLoadFromMemory(0, dds.data(), &bits, nullptr, &format, nullptr, nullptr));
    EXPECT_FALSE(GrImageLoadFromMemory(4, nullptr, &bits, nullptr, &format, nullptr, nullptr));
}

TEST(GrImage, RefusedContentIsLogged) {
    CLogCount errors(LOG_TYPE_ERROR);
    // A side of 4096 would need 13 levels.
    CTestImage wide(GR_FORMAT_L8, {4096, 1}, 1);
    Bytes tga = Write(ImgTgaWrite, wide);
    uint8_t** bits = nullptr;
    GrFormat format = 0;
    EXPECT_FALSE(GrImageLoadFromMemory((unsigned)tga.size(), tga.data(), &bits, nullptr, &format, nullptr, nullptr));
    EXPECT_FALSE(GrImageLoadFromMemory((unsigned)tga.size(), tga.data(), nullptr, nullptr, &format, nullptr, nullptr));
    // A damaged file that the probe accepts: the reader refuses it.
    CTestImage grey(GR_FORMAT_L8, {4, 4}, 1, 3);
    Bytes psd = Write(ImgPsdWrite, grey);
    // The PSD header takes 26 bytes and three empty sections 4 each, which puts the big-endian
    // compression word at 38 and its low byte at 39.
    psd[39] = 7; // compression 7
    EXPECT_FALSE(GrImageLoadFromMemory((unsigned)psd.size(), psd.data(), &bits, nullptr, &format, nullptr, nullptr));
    EXPECT_FALSE(bits);
    EXPECT_EQ(format, GR_FORMATS);
    // One error for each of the three refused loads, also for the one that asked for no bits.
    EXPECT_EQ(errors.Count(), 3u);
}

TEST(GrImage, CubesFromDds) {
    CTestImage face(GR_FORMAT_DXT1, {8, 8}, 2, 4);
    Bytes dds = Write(ImgDdsWrite, face);
    // A plain DDS file with a single face is not accepted as a cube.
    EXPECT_FALSE(GrImageLoadCubeFromMemory((unsigned)dds.size(), dds.data(), nullptr, nullptr, nullptr, nullptr));
    size_t faceBytes = dds.size() - 128;
    for (unsigned i = 1; i < 6; ++i)
        dds.insert(dds.end(), dds.begin() + 128, dds.begin() + 128 + faceBytes);
    // The second caps word of the DDS header: 0xFE00 is the cube map bit 0x200 together with the
    // six face bits 0x400 to 0x8000.
    SetLe32(&dds, 112, 0xFE00);
    uint8_t*** faces = nullptr;
    unsigned levels = 0;
    ASSERT_TRUE(GrImageLoadCubeFromMemory((unsigned)dds.size(), dds.data(), &faces, nullptr, nullptr, &levels));
    EXPECT_EQ(levels, 2u);
    EXPECT_TRUE(ImgMemIsValidCube(faces, GR_FORMAT_DXT1, {8, 8}, 0));
    // Level 1 of an 8 by 8 DXT1 face is 4 by 4, one block of 8 bytes. Looking at the last face
    // shows that the reader steps over both levels of each face before it.
    EXPECT_EQ(Bytes(faces[5][1], faces[5][1] + 8), face.Level(1));
    // One call frees the pointer tables and the pixels of all six faces.
    MemFree(faces);
}

TEST(GrImage, SaveByExtension) {
    CTestImage image(GR_FORMAT_XRGB8888, {8, 8}, 4, 6);
    image.bits[0][0] = 0x5A;
    struct Case {
        const char16_t* path;
        bool written;
        uint8_t first; // of the file
    };
    // The extension is matched without regard to case, and the last dot counts, so shot.dds.bmp is
    // a BMP. A dot in a directory name does not count. A name without a dot is itself taken as the
    // extension, which is why raw is written and shot is not.
    const Case cases[] = {
        {u"shot.JPG", true, 0xFF}, {u"shot.jpeg", false, 0},     {u"a.b/shot.bmp", true, 'B'},
        {u"raw", true, 0x5A},      {u".dds", true, 'D'},         {u"dir.raw/shot", false, 0},
        {u"shot", false, 0},       {u"shot.dds.bmp", true, 'B'},
    };
    // One stream serves all the cases, so the check of its first byte also shows that each save
    // starts over and does not append.
    ImgFileBytes stream;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
        bool written = GrImageSave(&stream, c.path, image.bits, nullptr, image.format, image.dims, 1);
        EXPECT_EQ(written, c.written);
        if (written) {
            EXPECT_EQ(stream.GrowthStep(), 0x10000u);
            EXPECT_EQ(stream[0], c.first);
        }
    }
    // Levels 0 are the whole chain.
    ASSERT_TRUE(GrImageSave(&stream, u"x.dds", image.bits, nullptr, image.format, image.dims, 0));
    // The level count of a DDS file is at byte 28; 8 by 8 gives 8, 4, 2 and 1, so 4 levels.
    EXPECT_EQ(Le32(Bytes(stream.Ptr(), stream.Term()), 28), 4u);

    CTempDir dir;
    std::u16string path = dir.FileW("shot.tga");
    // TGA takes no XRGB 8888, although the same format was saved as JPG and BMP above. With ARGB
    // 8888 the save works and the pixels survive the round trip unchanged.
    ASSERT_TRUE(GrImageSaveToFile(path.c_str(), image.bits, nullptr, GR_FORMAT_XRGB8888, image.dims, 1) == false);
    CTestImage argb(GR_FORMAT_ARGB8888, {8, 8}, 1, 7);
    ASSERT_TRUE(GrImageSaveToFile(path.c_str(), argb.bits, nullptr, GR_FORMAT_ARGB8888, argb.dims, 1));
    uint8_t** bits = nullptr;
    GrFormat format;
    ASSERT_TRUE(GrImageLoadFromFile(path.c_str(), &bits, nullptr, &format, nullptr, nullptr));
    EXPECT_EQ(format, GR_FORMAT_ARGB8888);
    EXPECT_EQ(Bytes(bits[0], bits[0] + 256), argb.Level(0));
    GrImageFree(bits);
    EXPECT_FALSE(GrImageLoadFromFile(dir.FileW("none.tga").c_str(), &bits, nullptr, &format, nullptr, nullptr));
}

TEST(GrImage, MipsAndScaling) {
    // ARGB 8888: the levels are made in place, each from the one above with the cubic filter.
    CTestImage argb(GR_FORMAT_ARGB8888, {64, 64}, 7, 8);
    // One level is given and 0 asks for the full chain, seven levels from 64 down to 1.
    GrImageGenerateMips(argb.bits, nullptr, GR_FORMAT_ARGB8888, argb.dims, 1, 0, 0.5f);
    for (unsigned level = 1; level < 7; ++level) {
        unsigned side = 64 >> level;
        std::vector<uint8_t> expected(side * side * 4);
        // The source is the generated level above, which the previous round has already checked,
        // so the first failing level is the one at fault. The filter value must be the same 0.5 as
        // in the call under test.
        ImgScaleFilter(expected.data(), {side, side}, argb.bits[level - 1], {2 * side, 2 * side}, 0.5f);
        EXPECT_EQ(argb.Level(level), expected) << level;
    }

    // DXT1 through ARGB 8888: the provided level stays, the others follow it.
    CTestImage dxt(GR_FORMAT_DXT1, {16, 16}, 3, 9);
    Bytes top = dxt.Level(0);
    GrImageGenerateMips(dxt.bits, nullptr, GR_FORMAT_DXT1, dxt.dims, 1, 3, 1.0f);
    // DXT compression loses detail, so decoding the top level and packing it again could change
    // its bytes.
    EXPECT_EQ(dxt.Level(0), top);

    // A paletted source rescaled into RGB 565: one opaque colour stays that colour.
    std::vector<uint32_t> palette(256, 0xFF0000FF);
    CTestImage p8(GR_FORMAT_P8, {6, 6}, 1);
    CTestImage rgb(GR_FORMAT_RGB565, {4, 2}, 1);
    GrImageScale(rgb.bits, nullptr, GR_FORMAT_RGB565, rgb.dims, p8.bits, palette.data(), GR_FORMAT_P8, p8.dims, 0.5f);
    Bytes blue;
    for (unsigned p = 0; p < 8; ++p)
        blue.insert(blue.end(), {0x1F, 0});
    EXPECT_EQ(rgb.Level(0), blue);
}

TEST(GrImageDeathTest, Misuse) {
    CTestImage dxt5(GR_FORMAT_DXT5, {16, 16}, 1);
    CTestImage argb(GR_FORMAT_ARGB8888, {8, 8}, 1);
    // DXT5 is stored in blocks of 4 by 4, so a destination that starts at x = 2 would cut through
    // a block.
    EXPECT_DEATH(GrImageBltRect(dxt5.bits, nullptr, GR_FORMAT_DXT5, {2, 0}, dxt5.dims, argb.bits, nullptr,
                                GR_FORMAT_ARGB8888, {0, 0, 8, 8}, argb.dims, 1, 0),
                 "destPos.x");
    // A palette may not be asked for without the bits. The assertion comes before anything is
    // written, so the cast address only has to be non-null.
    EXPECT_DEATH(GrImageLoadFromMemory(4, "ATEX", nullptr, (uint32_t**)&argb, nullptr, nullptr, nullptr),
                 "bits \\|\\| !palette");
    CTestImage p8(GR_FORMAT_P8, {4, 4}, 1);
    ImgFileBytes stream;
    // P8 pixels are mere indices and cannot be saved without the palette they refer to.
    EXPECT_DEATH(GrImageSave(&stream, u"x.bmp", p8.bits, nullptr, GR_FORMAT_P8, p8.dims, 1), "palette");
}
