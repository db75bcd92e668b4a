/*
 * Checks what a back end sees of 2D, cube and render target textures: size, level count, flags,
 * format and texels. Most tests create a texture through the public calls, ask for its description
 * with Describe, read levels back with ReadLevel and compare the bytes with the source image or
 * with the placeholder block. The fixture supplies the device and the recorder, whose records show
 * commands such as a destroy. Who frees an image table depends on GR_TEXTURE_TRANSFER_OWNERSHIP,
 * so the order of creating, comparing, closing and freeing matters throughout. The death tests
 * build a device of their own and match the text of failed assertions.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestLog.h"
#include "Engine/Gr/GrTestTexture.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Support/CallLines.h"
#include "Support/LogCount.h"
#include "Support/Sanitizer.h"

#if defined(VANDREL_UNDER_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using GrTextureTest = GrTextureTestBase;

// One DXT1 block. Its two end colours are equal, which selects the mode with three colours and
// transparency, and each two-bit index is 3, which in that mode means transparent black.
const std::vector<uint8_t> kPlaceholder(8, 0xFF);

} // namespace

// Preloading sends the texture as used (DDI_CMD_TEXTURES_USED); the back end then takes it as it would on first use.
TEST_F(GrTextureTest, CreateAndUpload) {
    uint8_t** image = SeededImage(GR_FORMAT_ARGB8888, {64, 64}, 1);
    HGrTexture texture = GrTextureCreate(image, GR_FORMAT_ARGB8888, {64, 64}, 1, 0);
    // Filled by the hook below while the preload runs, and keyed by id, so a texture named twice
    // would still count once. The size check after the preload therefore proves that one distinct
    // texture was sent.
    std::map<unsigned, GrTestUpload> uploads;
    // The hook captures uploads by reference and calls Describe from inside the command, the
    // moment at which a back end would ask for the texture.
    recorder.On(DDI_CMD_TEXTURES_USED, [&](const DdiRecord& record) {
        DdiCmdTexturesUsed used = record.Read<DdiCmdTexturesUsed>();
        for (unsigned i = 0; i < used.count; ++i)
            uploads[used.ids.Word(i)] = Describe(used.ids.Word(i));
        return DDI_RESULT_OK;
    });
    GrDevicePreloadTextures(device, 1, &texture);
    ASSERT_EQ(uploads.size(), 1u);
    const GrTestUpload& upload = uploads.begin()->second;
    EXPECT_EQ(uploads.begin()->first, Id(texture));
    EXPECT_EQ(upload.type, DDI_TEXTURE_2D);
    EXPECT_EQ(upload.size[0], 64u);
    EXPECT_EQ(upload.size[1], 64u);
    // The sides run 64, 32, 16, 8, 4, 2, 1, which makes seven levels although the caller named
    // one. Level 3, read below, is 64 >> 3 = 8 texels wide.
    EXPECT_EQ(upload.levels, 7u);
    EXPECT_EQ(upload.flags, 0u);
    EXPECT_EQ(upload.format, GR_FORMAT_ARGB8888);
    // Levels 1 to 6 are generated from the one given.
    EXPECT_EQ(ReadLevel(texture, 0, GR_FORMAT_ARGB8888, {64, 64}), LevelBytes(image, GR_FORMAT_ARGB8888, {64, 64}, 0));
    EXPECT_EQ(ReadLevel(texture, 3, GR_FORMAT_ARGB8888, {8, 8}), LevelBytes(image, GR_FORMAT_ARGB8888, {64, 64}, 3));
    HandleClose(texture);
    // With flags of 0 the table stayed the caller's, so closing the texture did not free it. It
    // goes last because the comparisons above read it.
    MemFree(image);

    // Without texels: the transparent placeholder.
    HGrTexture empty = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {16, 16}, 0, 0);
    GrTestUpload placeholder = Describe(empty);
    // The back end is told the placeholder's own 4 x 4 size and DXT1 format, not the 16 x 16 ARGB
    // 8888 that was asked for.
    EXPECT_EQ(placeholder.size[0], 4u);
    EXPECT_EQ(placeholder.size[1], 4u);
    EXPECT_EQ(placeholder.levels, 1u);
    EXPECT_EQ(placeholder.format, GR_FORMAT_DXT1);
    EXPECT_EQ(ReadLevel(empty, 0, GR_FORMAT_DXT1, {4, 4}), kPlaceholder);
    HandleClose(empty);
}

TEST(GrTexture, CheckDimsError) {
    // One size with the message expected from the 2D check and from the cube check; null means the
    // size is accepted. The '%s' stays in the text because the checks return the bare format
    // string.
    struct Case {
        ImgDims size;
        const char* error;
        const char* cubeError;
    };
    // A side of 2 is a power of two and still fails, so the size limit is a rule of its own. The
    // last row shows that 4 is enough and that a cube size need not be square for this check.
    const Case cases[] = {
        {{8, 2}, "Texture '%s' dimensions too small", "Cube texture '%s' dimensions too small"},
        {{2, 8}, "Texture '%s' dimensions too small", "Cube texture '%s' dimensions too small"},
        {{12, 16}, "Texture '%s' dimensions not a power of two", "Cube texture '%s' dimensions not a power of two"},
        {{4, 1024}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.x) + " x " + std::to_string(c.size.y));
        const char* error = CIGrTexture2dData::CheckDimsError(c.size);
        const char* cubeError = CIGrTextureCubeData::CheckDimsError(c.size);
        // A std::string must not be built from null, so a null on either side becomes an empty
        // string before the two are compared.
        EXPECT_EQ(error ? std::string(error) : "", c.error ? c.error : "");
        EXPECT_EQ(cubeError ? std::string(cubeError) : "", c.cubeError ? c.cubeError : "");
    }
}

// Levels follow the flags; a forced count never passes the full chain that image memory lays out.
TEST_F(GrTextureTest, LevelCountsAndFlags) {
    // The levels and flags passed to GrTextureCreate, followed by the count and flags the back end
    // is then told.
    struct Case {
        ImgDims size;
        unsigned levels;
        uint32_t flags;
        unsigned expectLevels;
        uint32_t expectFlags;
    };
    // Without a forced count the number given is not a limit: 1 becomes 7 for 64 x 64 and 4 for 8
    // x 8. Forced, 3 stays 3 while 20 is cut to 7. GR_TEXTURE_NO_MIP_LEVELS and GR_TEXTURE_CURSOR
    // both end at one level.
    const Case cases[] = {
        {{64, 64}, 1, 0, 7, 0},
        {{64, 64}, 3, GR_TEXTURE_FORCE_MIP_LEVELS, 3, 0x100},
        {{64, 64}, 20, GR_TEXTURE_FORCE_MIP_LEVELS, 7, 0x100},
        {{64, 16}, 7, GR_TEXTURE_NO_MIP_LEVELS, 1, 0x30},
        {{32, 32}, 1, GR_TEXTURE_CURSOR, 1, 0x34},
        {{8, 8}, 1, GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP, 4, 0x42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels) + " levels, flags " + std::to_string(c.flags));
        uint8_t** image = SeededImage(GR_FORMAT_ARGB8888, c.size, 2);
        HGrTexture texture = GrTextureCreate(image, GR_FORMAT_ARGB8888, c.size, c.levels, c.flags);
        GrTestUpload upload = Describe(texture);
        EXPECT_EQ(upload.levels, c.expectLevels);
        EXPECT_EQ(upload.flags, c.expectFlags);
        // Every level named is there for the back end.
        unsigned last = c.expectLevels - 1;
        // Each level halves both sides: three levels of 64 x 64 end at 64 >> 2 = 16. The lower
        // bound of 1 keeps the shorter side of an oblong image from shifting down to 0.
        ImgDims lastSize = {std::max(c.size.x >> last, 1u), std::max(c.size.y >> last, 1u)};
        // This has to come before HandleClose: in the row that transfers ownership the texture
        // holds the table, and LevelBytes still reads from it.
        EXPECT_EQ(ReadLevel(texture, last, GR_FORMAT_ARGB8888, lastSize),
                  LevelBytes(image, GR_FORMAT_ARGB8888, c.size, last));
        HandleClose(texture);
        // A transferred table belongs to the texture, so freeing it here as well would free it
        // twice.
        if (!(c.flags & GR_TEXTURE_TRANSFER_OWNERSHIP)) MemFree(image);
    }

    HGrTexture target = GrTextureCreateRenderTarget({640, 480}, false);
    GrTestUpload upload = Describe(target);
    EXPECT_EQ(upload.format, GR_FORMAT_XRGB8888);
    EXPECT_EQ(upload.size[0], 640u);
    EXPECT_EQ(upload.levels, 1u);
    EXPECT_EQ(upload.flags, 0x10130u);
    // Drops the records made so far, so that a destroy found below comes from the resize.
    recorder.Clear();
    GrTextureResizeRenderTarget(target, {800, 600}, GR_FORMAT_ARGB8888);
    // The records are read only after a flush, so that commands still waiting in the device have
    // reached the recorder.
    GrDeviceFlush(device);
    std::vector<DdiRecord> destroyed = recorder.Records(DDI_CMD_DESTROY_ID);
    ASSERT_FALSE(destroyed.empty());
    // The back end's copy is destroyed under the id the handle still has. The Describe that
    // follows reports the new size and format for the same texture.
    EXPECT_EQ(destroyed.back().Word(12), Id(target));
    upload = Describe(target);
    EXPECT_EQ(upload.size[0], 800u);
    EXPECT_EQ(upload.format, GR_FORMAT_ARGB8888);
    HandleClose(target);
    HGrTexture depth = GrTextureCreateRenderTargetEx({256, 256}, GR_FORMAT_INTZ, true);
    // Compared with the first render target, whose flags were 0x10130, the only difference is the
    // added bit 0x200.
    EXPECT_EQ(Describe(depth).flags, 0x10330u);
    HandleClose(depth);
}

// A transferred table is adopted when its layout holds the full chain, else copied; either way it is never the
// caller's again.
TEST_F(GrTextureTest, TransferredTables) {
    uint8_t** full = SeededImage(GR_FORMAT_ARGB8888, {16, 16}, 3);
    HGrTexture adopted = GrTextureCreate(full, GR_FORMAT_ARGB8888, {16, 16}, 5, GR_TEXTURE_TRANSFER_OWNERSHIP);
    // Pointer equality is the proof of adoption: the texture uses the caller's table itself, not a
    // copy with equal texels.
    EXPECT_EQ(Data2d(adopted)->m_bits, full);
    HandleClose(adopted);

    uint8_t** partial = SeededImage(GR_FORMAT_ARGB8888, {16, 16}, 3, 1);
    // Saved now, because the creation below frees the table and nothing may read it afterwards.
    std::vector<uint8_t> level0 = LevelBytes(partial, GR_FORMAT_ARGB8888, {16, 16}, 0);
    HGrTexture copied = GrTextureCreate(partial, GR_FORMAT_ARGB8888, {16, 16}, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    EXPECT_NE(Data2d(copied)->m_bits, partial);
#if defined(VANDREL_UNDER_ASAN)
    // AddressSanitizer poisons freed heap memory, so this shows that the creation released the
    // table, without reading from it. Other builds have no such check, hence the conditional.
    EXPECT_TRUE(__asan_address_is_poisoned(partial));
#endif
    EXPECT_EQ(ReadLevel(copied, 0, GR_FORMAT_ARGB8888, {16, 16}), level0);
    HandleClose(copied);

    // A cursor of another size stays without texels, and the table is freed too.
    uint8_t** cursor = SeededImage(GR_FORMAT_ARGB8888, {16, 16}, 4);
    // Must exist before the creation, whose error line it counts.
    CLogCount cursorLog(LOG_TYPE_ERROR, u"Cursor dimensions must be 32x32");
    HGrTexture refused =
        GrTextureCreate(cursor, GR_FORMAT_ARGB8888, {16, 16}, 1, GR_TEXTURE_CURSOR | GR_TEXTURE_TRANSFER_OWNERSHIP);
    EXPECT_EQ(cursorLog.Count(), 1u);
    // A refused cursor still yields a valid handle, which the caller has to close. The texture
    // just never becomes ready, and the back end is given the DXT1 placeholder.
    EXPECT_FALSE(IGrTextureIsReady(IGrTextureResolve(refused)));
    EXPECT_EQ(Describe(refused).format, GR_FORMAT_DXT1);
#if defined(VANDREL_UNDER_ASAN)
    EXPECT_TRUE(__asan_address_is_poisoned(cursor));
#endif
    HandleClose(refused);
}

// A side of 4096 needs a 13th level, more than a blit handles: refused with a log line, never fatal, and the
// texture is the transparent placeholder.
TEST_F(GrTextureTest, TooLargeIsRefused) {
    // The table is handed over in the creation below and is not freed here, even though the
    // texture is refused.
    uint8_t** block = ImgMemAlloc(GR_FORMAT_DXT1, {4096, 4}, 1, nullptr);
    CLogCount log(LOG_TYPE_ERROR);
    HGrTexture texture = GrTextureCreate(block, GR_FORMAT_DXT1, {4096, 4}, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    HGrTexture empty = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {8, 4096}, 0, 0);
    // A face is a table of level pointers, and this table's single entry is null. The cube case
    // can only succeed if the size is refused before any texel is read.
    uint8_t* faceLevel = nullptr;
    uint8_t** face[1] = {&faceLevel};
    uint8_t** faces[6] = {face[0], face[0], face[0], face[0], face[0], face[0]};
    HGrTexture cube = GrTextureCubeCreate(faces, GR_FORMAT_DXT1, {8192, 8192}, 1, 0);
    // One error line for each of the three creations. The counter was given no text, so any other
    // error logged in between would also fail this.
    EXPECT_EQ(log.Count(), 3u);
    for (HGrTexture refused : {texture, empty, cube}) {
        GrTestUpload upload = Describe(refused);
        EXPECT_EQ(upload.size[0], 4u);
        // This placeholder has the full chain of its 4 x 4 size, 4, 2 and 1, unlike the single
        // level reported for a texture merely created empty.
        EXPECT_EQ(upload.levels, 3u);
        EXPECT_EQ(upload.format, GR_FORMAT_DXT1);
        EXPECT_EQ(Data(refused)->m_valid, 0u);
    }
    EXPECT_EQ(ReadLevel(texture, 0, GR_FORMAT_DXT1, {4, 4}), kPlaceholder);
    EXPECT_EQ(ReadLevel(Id(cube), 0, GR_FORMAT_DXT1, {4, 4}, 5), kPlaceholder);
    for (HGrTexture refused : {texture, empty, cube})
        HandleClose(refused);
}

// Slot 35 offers the format itself, then the fallbacks, then nothing.
TEST_F(GrTextureTest, FormatFallbacks) {
    // Indexed by GrFormat, so the rows must keep the order of the format values. A row lists the
    // answers from index 1 on; index 0, the texture's own format, is checked separately. An empty
    // row means there is no fallback.
    const char* const expected[GR_FORMATS] = {
        "ARGB 4444, ABGR 8888",
        "RGB 565, RGB 555, ARGB 1555, ARGB 4444, RGB 888, ARGB 8888, BGR 888, ABGR 8888",
        "ARGB 8888, ABGR 8888",
        "ARGB 4444, ARGB 8888, ABGR 8888",
        "ARGB 8888, RGB 565, RGB 555, ARGB 1555, ARGB 4444, BGR 888, ABGR 8888",
        "RGB 555, ARGB 1555, ARGB 4444, RGB 888, XRGB 8888, ARGB 8888, BGR 888, ABGR 8888",
        "ARGB 1555, RGB 565, ARGB 4444, RGB 888, XRGB 8888, ARGB 8888, BGR 888, ABGR 8888",
        "RGB 565, RGB 555, ARGB 1555, ARGB 4444, RGB 888, XRGB 8888, ARGB 8888, BGR 888, ABGR 8888",
        "AL 88, ARGB 4444, ARGB 8888, ABGR 8888",
        "AL 88, ARGB 4444, ARGB 8888, ABGR 8888",
        "AL 88, ARGB 4444, ARGB 8888, ABGR 8888",
        "AL 88, RGB 565, RGB 555, ARGB 1555, ARGB 4444, RGB 888, XRGB 8888, ARGB 8888, BGR 888, ABGR 8888",
        "ARGB 4444, ARGB 8888, ABGR 8888",
        "ARGB 1555, ARGB 4444, ARGB 8888, ABGR 8888",
        "UV 88",
        "DXT3, ARGB 1555, ARGB 4444, ARGB 8888, ABGR 8888",
        "ARGB 4444, ARGB 8888, ABGR 8888",
        "ARGB 4444, ARGB 8888, ABGR 8888",
        "ARGB 4444, ARGB 8888, ABGR 8888",
        "ARGB 4444, ARGB 8888, ABGR 8888",
        "DXT5, ARGB 4444, ARGB 8888, ABGR 8888",
        "RGB 565, RGB 555, ARGB 1555, ARGB 4444, RGB 888, XRGB 8888, ARGB 8888, BGR 888, ABGR 8888",
        "RGB 565, RGB 555, ARGB 1555, ARGB 4444, RGB 888, XRGB 8888, ARGB 8888, ABGR 8888",
        "RGB 565, RGB 555, ARGB 1555, ARGB 4444, RGB 888, XRGB 8888, ARGB 8888, BGR 888, ABGR 8888",
        "ARGB 4444, ARGB 8888, ABGR 8888",
        "RGB 565, RGB 555, ARGB 1555, ARGB 4444, RGB 888, XRGB 8888, ARGB 8888, BGR 888, ABGR 8888",
        "",
    };
    // Narrows each UTF-16 unit to a char, which is enough for the plain ASCII names in the table.
    auto name = [](GrFormat format) {
        std::string text;
        for (const char16_t* c = ImgFmtGetName(format); *c; ++c)
            text += (char)*c;
        return text;
    };
    // A render target answers with its own format and has no texels to convert.
    for (GrFormat format = 0; format < GR_FORMATS; ++format) {
        SCOPED_TRACE(name(format));
        HGrTexture texture = GrTextureCreateRenderTargetEx({4, 4}, format, false);
        unsigned id = Id(texture);
        // Starts from a value that is no format, so the check after the call proves that the slot
        // wrote its answer.
        uint32_t candidate = GR_FORMATS;
        unsigned bits = 0;
        ASSERT_TRUE(Slots()->GrDdiTextureGetFormat(id, 0, &candidate, &bits));
        EXPECT_EQ(candidate, format);
        EXPECT_EQ(bits, ImgFmtGetBitCount(format));
        std::string list;
        // The call that returns false ends the loop, and it also overwrites both outputs. After
        // the last successful answer they held a real format and its bit count, so the two checks
        // below the list see the reset.
        for (unsigned n = 1; Slots()->GrDdiTextureGetFormat(id, n, &candidate, &bits); ++n) {
            EXPECT_EQ(bits, ImgFmtGetBitCount(candidate));
            list += (list.empty() ? "" : ", ") + name(candidate);
        }
        EXPECT_EQ(list, expected[format]);
        EXPECT_EQ(candidate, GR_FORMATS);
        EXPECT_EQ(bits, 0u);
        HandleClose(texture);
    }
}

TEST_F(GrTextureTest, SolidColors) {
    // A colour as 0xAARRGGBB, the block format expected for it, and the sort order of a material
    // made from it.
    struct Case {
        uint32_t color;
        GrFormat format;
        uint32_t sortOrder; // a blended colour sorts with the translucent materials
    };
    // Alpha picks the format: 0 and 0xFF fit DXT1, which can only tell transparent from opaque,
    // while 0x80 needs the alpha block of DXT5.
    const Case cases[] = {
        {0x00FF0000, GR_FORMAT_DXT1, 11},
        {0xFFFF0000, GR_FORMAT_DXT1, 2},
        {0x80FFFFFF, GR_FORMAT_DXT5, 11},
        {0x80FF0000, GR_FORMAT_DXT5, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.color));
        // Room for a DXT5 block; a DXT1 block fills only the first 8 bytes.
        uint8_t block[16];
        GrFormat format = GR_FORMATS;
        GrBuildSolidColorBlock(c.color, &format, block);
        EXPECT_EQ(format, c.format);
        uint32_t texels[16];
        ImgDxtDecodeBlock(texels, block, format == GR_FORMAT_DXT1 ? IMG_DXT_ALPHA_ONE_BIT : IMG_DXT_ALPHA_INTERPOLATED,
                          IMG_DXT_COLOR_PLAIN);
        for (uint32_t texel : texels) {
            // A visible colour must come back exactly. That works here because pure red and white
            // survive the 5:6:5 end colours and DXT5 stores its alpha end points in 8 bits. With
            // alpha 0 only the transparency counts.
            if (c.color >> 24)
                EXPECT_EQ(texel, c.color);
            else
                EXPECT_EQ(texel >> 24, 0u);
        }
        // The red of 0x00FF0000 is dropped: a fully transparent colour gives the same bytes as the
        // placeholder.
        if (!(c.color >> 24)) {
            EXPECT_EQ(std::vector<uint8_t>(block, block + 8), kPlaceholder);
        }

        // Three levels, each the one block.
        HGrTexture texture = GrTextureCreateSolid(&c.color);
        GrTestUpload upload = Describe(texture);
        EXPECT_EQ(upload.format, c.format);
        EXPECT_EQ(upload.levels, 3u);
        // Level 2 is a single texel but still occupies a whole block, so 8 or 16 bytes are
        // compared.
        unsigned blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16;
        EXPECT_EQ(ReadLevel(texture, 2, format, {1, 1}), std::vector<uint8_t>(block, block + blockBytes));
        HandleClose(texture);

        HGrMaterial material = GrMaterialCreateColor(&c.color);
        uint32_t shaderId, shaderFlags, textureSetId, materialFlags, sortOrder;
        GrMaterialGetDrawInfo(IGrMaterialResolve(material), &shaderId, &shaderFlags, &textureSetId, &materialFlags,
                              &sortOrder);
        EXPECT_EQ(sortOrder, c.sortOrder);
        HandleClose(material);
    }
    uint32_t white = 0xFFFFFFFF;
    HGrTexture cube = GrTextureCubeCreateSolid(&white, 0);
    GrTestUpload upload = Describe(cube);
    EXPECT_EQ(upload.type, DDI_TEXTURE_CUBE);
    EXPECT_EQ(upload.levels, 3u);
    // Level 1 of face 4, read as ARGB 8888: 2 x 2 texels of 4 bytes make the 16 bytes of 0xFF.
    EXPECT_EQ(ReadLevel(Id(cube), 1, GR_FORMAT_ARGB8888, {2, 2}, 4), std::vector<uint8_t>(16, 0xFF));
    HandleClose(cube);

    HGrGeoset quad = GrGeosetCreateQuad(0, 0, 1, 1, 0, 1);
    GrGeoset* geoset = IGrGeosetResolve(quad);
    EXPECT_EQ(geoset->m_data->fvf, 0x105u);
    EXPECT_EQ(IGrGeosetGetVertexCount(geoset), 4u);
    // Two triangles sharing an edge: four corners, six indices.
    EXPECT_EQ(IGrGeosetGetIndexCount(geoset), 6u);
    HandleClose(quad);
    uint32_t red = 0xFFFF0000;
    HGrMaterial material = GrMaterialCreateSolid(&red, 0x20, 0);
    HGrModel model = GrModelCreateQuad(0, 0, 1, 1, 0, 1, material);
    GrModel* modelPtr = IGrModelResolve(model);
    ASSERT_EQ(modelPtr->m_submodel.Count(), 1u);
    EXPECT_EQ(IGrGeosetGetIndexCount(modelPtr->m_submodel[0].geoset), 6u);
    EXPECT_EQ(modelPtr->m_submodel[0].material, IGrMaterialResolve(material));
    // Closing the model leaves the test's own handle on the material open, so the material can
    // still be queried below.
    HandleClose(model);
    uint32_t shaderId, shaderFlags, textureSetId, materialFlags, sortOrder;
    GrMaterialGetDrawInfo(IGrMaterialResolve(material), &shaderId, &shaderFlags, &textureSetId, &materialFlags,
                          &sortOrder);
    EXPECT_EQ(materialFlags, 0x20u);
    EXPECT_TRUE(shaderFlags & 0x80);
    HandleClose(material);
}

TEST_F(GrTextureTest, SampleAlphaClampsTheLevel) {
    // Level 0 is opaque and the 1 x 1 level transparent, so the sample tells which level was read.
    uint8_t** image = ImgMemAlloc(GR_FORMAT_DXT5, {8, 8}, 4, nullptr);
    for (unsigned level = 0; level < 4; ++level) {
        // DXT5 stores 4 x 4 texels to a block: 8 x 8 takes four blocks, while the 4 x 4, 2 x 2 and
        // 1 x 1 levels take one each.
        unsigned blocks = level ? 1 : 4;
        for (unsigned b = 0; b < blocks; ++b) {
            // The first 8 bytes of a 16-byte DXT5 block hold alpha and the last 8 hold colour,
            // hence the offset of 8 on the next line.
            ImgDxtSetAlpha(image[level] + 16 * b, level == 3 ? 0 : 0xFF);
            ImgDxtEncodeSolidColor(image[level] + 16 * b + 8, 0, false);
        }
    }
    HGrTexture texture = GrTextureCreate(image, GR_FORMAT_DXT5, {8, 8}, 4, 0);
    EXPECT_EQ(GrTextureSampleAlpha(texture, {0.5f, 0.5f}, 0), 0xFFu);
    EXPECT_EQ(GrTextureSampleAlpha(texture, {0.5f, 0.5f}, 3), 0u);
    // Level 9 is past the last one, 3, and gives that level's transparent sample instead of
    // failing.
    EXPECT_EQ(GrTextureSampleAlpha(texture, {0.5f, 0.5f}, 9), 0u);
    HandleClose(texture);
    MemFree(image);
    HGrTexture empty = GrTextureCreateEmpty(GR_FORMAT_DXT5, {8, 8}, 0, 0);
    EXPECT_EQ(GrTextureSampleAlpha(empty, {0, 0}, 0), 0u);
    HandleClose(empty);
}

// Cubes keep a forced level count, else get the full chain; absent texels read as the placeholder, one texel
// small at level 3.
TEST_F(GrTextureTest, Cubes) {
    uint8_t** faceImage[6];
    // A different seed for each face, so that a level read from the wrong face would not match.
    for (unsigned face = 0; face < 6; ++face)
        faceImage[face] = SeededImage(GR_FORMAT_ARGB8888, {64, 64}, 10 + face);
    // A forced count of 1 is kept, while the same call without the flag builds all seven levels.
    HGrTexture forced = GrTextureCubeCreate(faceImage, GR_FORMAT_ARGB8888, {64, 64}, 1, GR_TEXTURE_FORCE_MIP_LEVELS);
    EXPECT_EQ(Describe(forced).levels, 1u);
    HGrTexture full = GrTextureCubeCreate(faceImage, GR_FORMAT_ARGB8888, {64, 64}, 1, 0);
    GrTestUpload upload = Describe(full);
    EXPECT_EQ(upload.type, DDI_TEXTURE_CUBE);
    EXPECT_EQ(upload.levels, 7u);
    EXPECT_EQ(ReadLevel(Id(full), 3, GR_FORMAT_ARGB8888, {8, 8}, 4),
              LevelBytes(faceImage[4], GR_FORMAT_ARGB8888, {64, 64}, 3));
    HandleClose(forced);
    HandleClose(full);
    for (uint8_t** image : faceImage)
        MemFree(image);

    // Built from the data class directly, since GrTextureCubeCreate takes face tables and this
    // case needs a cube that has none.
    IGrTexture* absent = IGrTextureNew(new (__FILE__, __LINE__) CIGrTextureCubeData(0), true);
    HGrTexture handle = IGrTextureMakeHandle(absent);
    upload = Describe(handle);
    EXPECT_EQ(upload.size[0], 4u);
    EXPECT_EQ(upload.levels, 1u);
    EXPECT_EQ(upload.format, GR_FORMAT_DXT1);
    // Only one level is described, yet level 3 can be read: 4 >> 3 would be 0, and the side stops
    // at 1.
    std::vector<uint8_t> texel = ReadLevel(Id(handle), 3, GR_FORMAT_ARGB8888, {1, 1}, 0);
    ASSERT_EQ(texel.size(), 4u);
    // ARGB 8888 is stored with its low byte first, so alpha is the fourth byte.
    EXPECT_EQ(texel[3], 0u); // transparent
    // Taken while the cube is alive. The handle is the last thing holding it, so closing it must
    // lower the count by exactly one.
    unsigned before = CIGrTextureCubeData::s_textureCubeCount;
    HandleClose(handle);
    EXPECT_EQ(CIGrTextureCubeData::s_textureCubeCount, before - 1);
}

// EXPECT_DEATH runs its statement in a child process, so a failed assertion there leaves the
// textures here intact for the next check. The expected texts are regular expressions matched
// against the child's stderr, which is why brackets and bars are escaped.
TEST(GrTextureDeathTest, Misuse) {
    DdiRecorder recorder;
    HGrDevice device = recorder.CreateDevice();
    const GrDdiCallbacks* slots = recorder.Callbacks(DdiDeviceIndex(device));
    uint8_t** image = SeededImage(GR_FORMAT_ARGB8888, {8, 8}, 5);
    // 4 x 4 texels of 4 bytes, which fits the pitch of 16 passed to the blits below.
    uint8_t level[64];
    EXPECT_DEATH(GrTextureCreate(nullptr, GR_FORMAT_ARGB8888, {8, 8}, 1, 0), "Assertion: bits\n");
    EXPECT_DEATH(GrTextureCreate(image, GR_FORMAT_P8, {8, 8}, 1, 0),
                 "!\\(ImgFmtClassify\\(format\\) & IMG_FMT_PALETTED\\)");
    EXPECT_DEATH(GrTextureCreate(image, GR_FORMAT_ARGB8888, {8, 2}, 1, 0),
                 "!CIGrTexture2dData::CheckDimsError\\(dims\\)");
    EXPECT_DEATH(GrTextureCreate(image, GR_FORMAT_ARGB8888, {8, 8}, 0, 0), "Assertion: levels\n");
    EXPECT_DEATH(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {8, 8}, 2, 0),
                 "!levels \\|\\| \\(flags & GR_TEXTURE_FORCE_MIP_LEVELS\\)");

    // One table can stand for all six faces because no ownership is transferred; it is freed once,
    // at the end.
    uint8_t** faces[6] = {image, image, image, image, image, image};
    EXPECT_DEATH(GrTextureCubeCreate(faces, GR_FORMAT_ARGB8888, {8, 8}, 1, GR_TEXTURE_ENABLE_MODIFICATION),
                 "!\\(flags & GR_TEXTURE_ENABLE_MODIFICATION\\)");
    HGrTexture cube = GrTextureCubeCreate(faces, GR_FORMAT_ARGB8888, {8, 8}, 1, 0);
    HGrTexture flat = GrTextureCreate(image, GR_FORMAT_ARGB8888, {8, 8}, 1, 0);
    unsigned cubeId = IGrTextureGetId(IGrTextureResolve(cube));
    unsigned flatId = IGrTextureGetId(IGrTextureResolve(flat));
    EXPECT_DEATH(slots->DdiTextureBlt(cubeId, level, GR_FORMAT_ARGB8888, 16, 0),
                 "data.GetType\\(\\) == DDI_TEXTURE_2D");
    EXPECT_DEATH(slots->DdiTextureCubeBlt(flatId, 0, level, GR_FORMAT_ARGB8888, 16, 0),
                 "data.GetType\\(\\) == DDI_TEXTURE_CUBE");
    // An 8 x 8 texture has levels 0 to 3, so 4 is the first one out of range.
    EXPECT_DEATH(slots->DdiTextureBlt(flatId, level, GR_FORMAT_ARGB8888, 16, 4), "level < m_levels");
    EXPECT_DEATH(GrTextureSampleAlpha(cube, {0, 0}, 0), "IGrTextureGetType\\(texturePtr\\) == DDI_TEXTURE_2D");
    // Closed on purpose before the checks below, which use flatId as an id that no longer names a
    // texture.
    HandleClose(flat);
    // A back end naming a texture that is gone; the changed-rectangle copy alone lets it pass.
    EXPECT_FALSE(slots->GrDdiTextureIsValid(flatId));
    unsigned rect[4] = {0, 0, 4, 4}, pos[2] = {0, 0}, size[2] = {4, 4};
    void* levels[1] = {level};
    slots->DdiTextureBltLevels(flatId, levels, GR_FORMAT_ARGB8888, pos, size, nullptr, rect, 1);
    unsigned info[2], count;
    uint32_t flags;
    // The first part of the expected text is a log line, so the child sends the log to stderr,
    // where the match is made. The middle of the pattern accepts line breaks, since other output
    // may come before the assertion.
    EXPECT_DEATH(
        {
            GrTestLogToStderr();
            slots->GrDdiTextureGetInfo(flatId, info, &count, &flags);
        },
        "Dereferenced id object of type 10 is null\\.\n(.|\n)*Assertion: ptr\n");
    HandleClose(cube);
    MemFree(image);
    // The device goes last, after the textures created while it existed.
    HandleClose(device);
}
