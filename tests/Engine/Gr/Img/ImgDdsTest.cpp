/*
 * Tests probing, reading and writing DDS images held in memory. Files come either from ImgDdsWrite
 * or from MakeDds, which builds a bare header, and single header fields are then patched by byte
 * offset to describe damaged or unusual input. CDds runs the probe and the read together for
 * ordinary images, while the cube test calls ImgDdsProbe and ImgDdsReadCube itself because it
 * needs the kind and one set of levels per face.
 */
#include <gtest/gtest.h>

#include "Engine/Gr/Img/ImgFileTest.h"
#include "Support/LogCount.h"

using namespace img_test;

namespace {

// Adapts ImgDdsProbe to the probe signature CLoaded is given by leaving out the kind; tests that
// care about cubes or volumes call ImgDdsProbe directly.
bool ProbeDds(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels) {
    return ImgDdsProbe(data, bytes, format, dims, levels, nullptr);
}
struct CDds : CLoaded {
    explicit CDds(const Bytes& file) : CLoaded(ProbeDds, ImgDdsRead, file) {}
};

// Offsets count from the start of the file, so they include the 4 bytes that stand before the
// 124-byte header; pixel data begins at 128.
constexpr size_t FLAGS = 8, MIP_COUNT = 28, PF_FLAGS = 80, BIT_COUNT = 88, RED = 92, GREEN = 96, BLUE = 100,
                 ALPHA = 104, CAPS2 = 112;

// An uncompressed header by its pixel format, with room for `bytes` of pixels.
Bytes MakeDds(ImgDims dims, uint32_t pixelFlags, unsigned bitCount, ImgMasks masks, size_t bytes) {
    // Everything not set below stays 0, including the level count, the FourCC and the cube flags.
    Bytes file(128 + bytes, 0);
    SetLe32(&file, 0, 0x20534444);
    SetLe32(&file, 4, 124);
    SetLe32(&file, FLAGS, 0x100F);
    // The height comes before the width in the header.
    SetLe32(&file, 12, dims.y);
    SetLe32(&file, 16, dims.x);
    SetLe32(&file, 76, 32);
    SetLe32(&file, PF_FLAGS, pixelFlags);
    SetLe32(&file, BIT_COUNT, bitCount);
    SetLe32(&file, RED, masks.red);
    SetLe32(&file, GREEN, masks.green);
    SetLe32(&file, BLUE, masks.blue);
    SetLe32(&file, ALPHA, masks.alpha);
    return file;
}

} // namespace

// The number of levels read is bounded by three things: the declared count, the length of the full
// chain and the data actually present.
TEST(ImgDds, LevelsTheDataHolds) {
    CTestImage image(GR_FORMAT_DXT1, {64, 64}, 7, 3);
    Bytes file = Write(ImgDdsWrite, image);
    // The 0x20000 bit accompanies a level count; the single-level file in WrittenHeaders has the
    // same flags without it.
    EXPECT_EQ(Le32(file, FLAGS), 0x81007u | 0x20000);
    EXPECT_EQ(Le32(file, MIP_COUNT), 7u);

    // Ten levels declared, data for four.
    SetLe32(&file, MIP_COUNT, 10);
    // The sizes are 16 x 16, 8 x 8, 4 x 4 and 2 x 2 blocks of 8 bytes. The 5 extra bytes below are
    // too few for the fifth level, which needs 8, so it must be ignored rather than read in part.
    size_t four = 128 + 2048 + 512 + 128 + 32;
    Bytes cut(file.begin(), file.begin() + four + 5);
    CDds loaded(cut);
    ASSERT_TRUE(loaded.read);
    EXPECT_EQ(loaded.levels, 4u);
    EXPECT_EQ(loaded.Level(3), image.Level(3));
    // More levels than the chain, all there: the chain.
    EXPECT_EQ(CDds(file).levels, 7u);
    // One byte short of the largest level leaves nothing usable, so the probe itself fails.
    EXPECT_FALSE(CDds(Bytes(file.begin(), file.begin() + 128 + 2047)).probed);
}

TEST(ImgDds, Cubes) {
    CTestImage faces(GR_FORMAT_ARGB8888, {8, 8}, 4, 9); // 4 levels per face, six faces of data
    Bytes file = Write(ImgDdsWrite, faces);
    size_t faceBytes = file.size() - 128;
    // Each face stores its whole chain before the next begins. Adding the face number to every
    // byte makes the faces distinguishable, and the separate copy is needed because a vector
    // cannot insert a range of itself.
    for (unsigned face = 1; face < 6; ++face) {
        Bytes copy(file.begin() + 128, file.begin() + 128 + faceBytes);
        for (uint8_t& byte : copy)
            byte = (uint8_t)(byte + face);
        file.insert(file.end(), copy.begin(), copy.end());
    }
    SetLe32(&file, CAPS2, 0x200 | 0xFC00);
    GrFormat format;
    ImgDims dims;
    unsigned levels, kind;
    ASSERT_TRUE(ImgDdsProbe(file.data(), (unsigned)file.size(), &format, &dims, &levels, &kind));
    EXPECT_EQ(kind, (unsigned)IMG_DDS_CUBE);
    EXPECT_EQ(levels, 4u);
    uint8_t*** cube = ImgMemAllocCube(format, dims, levels);
    ASSERT_TRUE(ImgDdsReadCube(file.data(), (unsigned)file.size(), format, dims, levels, cube));
    // The indices are face, level and byte. Face 5 was made by adding 5 to the first face, and the
    // cast wraps the sum as the copy did.
    EXPECT_EQ(cube[5][2][0], (uint8_t)(faces.bits[2][0] + 5));
    MemFree(cube);

    // The size check counts six faces: data for one face holds no level of a cube.
    Bytes oneFace(file.begin(), file.begin() + 128 + faceBytes);
    // A face holds 256 + 64 + 16 + 4 = 340 bytes, while the largest level alone needs 6 x 256 for
    // a cube.
    EXPECT_FALSE(ImgDdsProbe(oneFace.data(), (unsigned)oneFace.size(), &format, &dims, &levels, &kind));
    Bytes fiveBits(file);
    // 0x7C00 lacks one of the six bits in 0xFC00, and an incomplete cube is refused even though
    // all its data is there.
    SetLe32(&fiveBits, CAPS2, 0x200 | 0x7C00);
    EXPECT_FALSE(ImgDdsProbe(fiveBits.data(), (unsigned)fiveBits.size(), &format, &dims, &levels, &kind));
    SetLe32(&fiveBits, CAPS2, 0x200000);
    ASSERT_TRUE(ImgDdsProbe(fiveBits.data(), (unsigned)fiveBits.size(), &format, &dims, &levels, &kind));
    EXPECT_EQ(kind, (unsigned)IMG_DDS_VOLUME);
}

TEST(ImgDds, PixelFormatsByMasks) {
    struct Case {
        const char* what;
        uint32_t flags;
        unsigned bitCount;
        ImgMasks masks;
        GrFormat format;
    };
    // The masks are listed blue, green, red, alpha. The luminance and alpha-only rows put odd
    // values into masks that should not matter, to show they are ignored. GR_FORMATS, the end of
    // the format list, stands for a rejected file.
    const Case cases[] = {
        {"32 bits with alpha", 0x41, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, GR_FORMAT_ARGB8888},
        {"32 bits, alpha mask without its flag", 0x40, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, GR_FORMAT_XRGB8888},
        {"24 bits by the same masks", 0x40, 24, {0xFF, 0xFF00, 0xFF0000, 0}, GR_FORMAT_RGB888},
        {"reversed 32 bits", 0x41, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, GR_FORMAT_ABGR8888},
        {"luminance", 0x20000, 8, {0x12, 0x34, 0xFF, 0}, GR_FORMAT_L8},
        {"luminance and alpha", 0x20001, 16, {0, 0, 0xFF, 0xFF00}, GR_FORMAT_AL88},
        {"alpha only", 0x2, 8, {0x1, 0x2, 0x3, 0xFF}, GR_FORMAT_A8},
        {"bump", 0x80000, 16, {0, 0xFF00, 0xFF, 0}, GR_FORMAT_VU88},
        {"bump with other masks", 0x80000, 16, {0, 0xFF, 0xFF00, 0}, GR_FORMATS},
        {"no format has these masks", 0x40, 16, {0xF, 0xF0, 0xF00, 0}, GR_FORMATS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // There is always enough pixel data for the level, so a rejection can only come from the
        // pixel format.
        CDds dds(MakeDds({4, 2}, c.flags, c.bitCount, c.masks, 4 * 2 * c.bitCount / 8));
        EXPECT_EQ(dds.probed ? dds.format : GR_FORMATS, c.format);
        EXPECT_EQ(dds.read, dds.probed);
    }
    // A FourCC flag needs a FourCC, and the FourCC must be a block format.
    Bytes fourCC = MakeDds({4, 4}, 0x4, 0, {}, 8);
    EXPECT_FALSE(CDds(fourCC).probed);
    SetLe32(&fourCC, 84, 0x31545844);
    EXPECT_EQ(CDds(fourCC).format, GR_FORMAT_DXT1);
    SetLe32(&fourCC, 84, 0x30315844); // "DX10"
    EXPECT_FALSE(CDds(fourCC).probed);
}

TEST(ImgDds, WrittenHeaders) {
    CTestImage dxt5(GR_FORMAT_DXT5, {8, 8}, 1, 1);
    Bytes file = Write(ImgDdsWrite, dxt5);
    EXPECT_EQ(file.size(), 192u);
    EXPECT_EQ(Le32(file, FLAGS), 0x81007u);
    // For a block format this field is the size of the whole level, 2 x 2 blocks of 16 bytes; the
    // uncompressed cases below expect the bytes of one row instead.
    EXPECT_EQ(Le32(file, 20), 64u);
    EXPECT_EQ(Le32(file, 84), 0x35545844u);

    struct Case {
        GrFormat format;
        uint32_t flags;
        ImgMasks masks; // blue, green, red, alpha
    };
    const Case cases[] = {
        {GR_FORMAT_L8, 0x20000, {0, 0, 0xFF, 0}},
        {GR_FORMAT_A8, 0x2, {0, 0, 0, 0xFF}},
        {GR_FORMAT_ARGB4444, 0x41, {0xF, 0xF0, 0xF00, 0xF000}},
        {GR_FORMAT_RGB565, 0x40, {0x1F, 0x7E0, 0xF800, 0}},
        {GR_FORMAT_VU88, 0x80000, {0, 0xFF00, 0xFF, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        CTestImage image(c.format, {4, 4}, 1, 2);
        Bytes header = Write(ImgDdsWrite, image);
        EXPECT_EQ(Le32(header, PF_FLAGS), c.flags);
        EXPECT_EQ(Le32(header, BLUE), c.masks.blue);
        EXPECT_EQ(Le32(header, GREEN), c.masks.green);
        EXPECT_EQ(Le32(header, RED), c.masks.red);
        EXPECT_EQ(Le32(header, ALPHA), c.masks.alpha);
        EXPECT_EQ(Le32(header, 20), 4 * ImgFmtGetBitCount(c.format) / 8);
    }
}

TEST(ImgDds, WrittenFilesReadBack) {
    // Every format with masks or a FourCC comes back as itself, the reversed ones included.
    for (GrFormat format = 0; format < GR_FORMATS; ++format) {
        if (format == GR_FORMAT_P8) continue;
        SCOPED_TRACE(format);
        CTestImage image(format, {8, 4}, 3, format);
        bool ok = false;
        Bytes file = Write(ImgDdsWrite, image, nullptr, &ok);
        ASSERT_TRUE(ok);
        CDds loaded(file);
        // These three are written without an error, but their files are refused on reading.
        bool described = format != GR_FORMAT_R32F && format != GR_FORMAT_INTZ && format != GR_FORMAT_UV88;
        ASSERT_EQ(loaded.read, described);
        if (!described) continue;
        EXPECT_EQ(loaded.format, format);
        EXPECT_EQ(loaded.levels, 3u);
        // The last level matches only if the sizes of the levels before it were also counted
        // correctly.
        EXPECT_EQ(loaded.Level(2), image.Level(2));
    }
    CTestImage paletted(GR_FORMAT_P8, {4, 4}, 1);
    // Starts as true so that the final check proves the writer reported the failure.
    bool ok = true;
    Write(ImgDdsWrite, paletted, nullptr, &ok);
    EXPECT_FALSE(ok);
}
