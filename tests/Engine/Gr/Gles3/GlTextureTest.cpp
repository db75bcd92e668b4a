#include "Engine/Gr/Gles3/GlFixture.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureLocal.h"

namespace {

class GlTextureTest : public GlFixture {
protected:
    ~GlTextureTest() override {
        if (m_getFormat) IGles3::Table()->callbacks.GrDdiTextureGetFormat = m_getFormat;
    }
    // The texture's object on this device, made by the preload list.
    GlTexture* Upload(HGrTexture texture) {
        uint32_t id = IGrTextureGetId(IGrTextureResolve(texture));
        Dispatch(DdiTestRecord(DDI_CMD_TEXTURES_USED).Word(1).Word(id));
        return static_cast<GlTexture*>(DdiTexFind(Context(), id));
    }
    // Level 0 of a texture (or of one face of a cube), read through a framebuffer of the test's own, rows bottom up
    // as GL keeps them.
    std::vector<uint32_t> TexelsOf(const GlTexture* texture, GLenum target = GL_TEXTURE_2D) {
        auto gen = GlTestProc<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
        auto bind = GlTestProc<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
        auto attach = GlTestProc<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D");
        auto remove = GlTestProc<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers");
        auto read = GlTestProc<PFNGLREADPIXELSPROC>("glReadPixels");
        GLuint framebuffer;
        gen(1, &framebuffer);
        bind(GL_FRAMEBUFFER, framebuffer);
        attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture->name, 0);
        std::vector<uint32_t> texels((size_t)texture->width * texture->height);
        read(0, 0, (GLsizei)texture->width, (GLsizei)texture->height, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        bind(GL_FRAMEBUFFER, Context()->framebufferBound);
        remove(1, &framebuffer);
        return texels;
    }
    bool (*m_getFormat)(unsigned, unsigned, uint32_t*, unsigned*) = nullptr;
};

// Only DXT formats on offer.
bool DxtOnly(unsigned, unsigned attempt, uint32_t* format, unsigned* bits) {
    static const uint32_t s_formats[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT5};
    if (attempt >= 2) return false;
    *format = s_formats[attempt];
    *bits = attempt ? 8 : 4;
    return true;
}

} // namespace

// A solid colour is DXT in the core: it reaches GL decoded into the last candidate, ABGR 8888.
TEST_F(GlTextureTest, DxtAndArgbContentArriveAsAbgr) {
    Create();
    // A colour that DXT's 5:6:5 end points hold exactly.
    const uint32_t color = 0xFFFF00FF;
    HGrTexture solid = GrTextureCreateSolid(&color);
    GlTexture* texture = Upload(solid);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->format, (uint32_t)GR_FORMAT_ABGR8888);
    EXPECT_EQ(texture->internalFormat, (GLenum)GL_RGBA8);
    for (uint32_t texel : TexelsOf(texture))
        EXPECT_EQ(texel, 0xFFFF00FFu);

    // ARGB texels keep their channels on the way.
    uint32_t argb[16];
    for (unsigned i = 0; i < 16; ++i)
        argb[i] = 0x80000000u | i << 16 | (i * 3) << 8 | (i * 5);
    uint8_t* levels[1] = {(uint8_t*)argb};
    HGrTexture plain = GrTextureCreate(levels, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_NO_MIP_LEVELS);
    texture = Upload(plain);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->format, (uint32_t)GR_FORMAT_ABGR8888);
    std::vector<uint32_t> texels = TexelsOf(texture);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x) {
            uint32_t a = argb[y * 4 + x];
            uint32_t abgr = (a & 0xFF00FF00) | (a >> 16 & 0xFF) | (a & 0xFF) << 16;
            EXPECT_EQ(texels[y * 4 + x], abgr) << x << ", " << y;
        }
    HandleClose(solid);
    HandleClose(plain);
}

TEST_F(GlTextureTest, OnlyDxtCandidatesGiveThePlaceholder) {
    Create();
    const uint32_t color = 0xFFFF0000;
    HGrTexture solid = GrTextureCreateSolid(&color);
    m_getFormat = IGles3::Table()->callbacks.GrDdiTextureGetFormat;
    IGles3::Table()->callbacks.GrDdiTextureGetFormat = DxtOnly;
    GlTexture* texture = Upload(solid);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->internalFormat, (GLenum)GL_RGBA4);
    EXPECT_EQ(texture->width, 4u);
    EXPECT_EQ(texture->levels, 1u);
    EXPECT_NE(texture->name, 0u);
    EXPECT_FALSE(texture->buffer);
    HandleClose(solid);
}

// Every face of a cube goes up in its place, and comes back after a reset has taken every GL object.
TEST_F(GlTextureTest, CubeFacesSurviveAReset) {
    Create();
    const uint32_t colors[6] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    uint8_t** faces[6];
    for (unsigned face = 0; face < 6; ++face) {
        faces[face] = ImgMemAlloc(GR_FORMAT_ARGB8888, {4, 4}, 1, nullptr);
        for (unsigned i = 0; i < 16; ++i)
            WriteLe32(faces[face][0] + 4 * i, colors[face]);
    }
    HGrTexture cube = GrTextureCubeCreate(faces, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_FORCE_MIP_LEVELS);
    for (uint8_t** image : faces)
        MemFree(image);
    GlTexture* texture = Upload(cube);
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->m_type, DDI_TEXTURE_CUBE);
    auto expectFaces = [&](const GlTexture* object) {
        ASSERT_NE(object->name, 0u);
        for (unsigned face = 0; face < 6; ++face) {
            uint32_t argb = colors[face];
            uint32_t abgr = (argb & 0xFF00FF00) | (argb >> 16 & 0xFF) | (argb & 0xFF) << 16;
            for (uint32_t texel : TexelsOf(object, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face))
                ASSERT_EQ(texel, abgr) << face;
        }
    };
    expectFaces(texture);

    ASSERT_EQ(GlDeviceReset(Context()), DDI_RESULT_OK);
    texture = static_cast<GlTexture*>(DdiTexFind(Context(), IGrTextureGetId(IGrTextureResolve(cube))));
    ASSERT_TRUE(texture);
    expectFaces(texture);
    EXPECT_EQ(g_gl.glGetError(), (GLenum)GL_NO_ERROR);
    HandleClose(cube);
}

// A LOD setting counts the memory a texture would take from its level on; GL keeps level 0 and the rest.
TEST_F(GlTextureTest, LodSettingCountsWithoutDroppingLevels) {
    Create();
    uint8_t** levels = ImgMemAlloc(GR_FORMAT_ARGB8888, {16, 16}, 5, nullptr);
    for (unsigned level = 0; level < 5; ++level)
        for (unsigned i = 0; i < (256u >> 2 * level); ++i)
            WriteLe32(levels[level] + 4 * i, level ? 0xFF00FF00 : 0xFFFF0000);
    HGrTexture handle = GrTextureCreate(levels, GR_FORMAT_ARGB8888, {16, 16}, 5, GR_TEXTURE_FORCE_MIP_LEVELS);
    MemFree(levels);
    GlTexture* texture = Upload(handle);
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->levels, 5u);
    EXPECT_EQ(texture->memory, 16u * 16 * 4 * 4 / 3);
    DdiTexSetLodSetting(Context(), 2);
    EXPECT_EQ(texture->lod, 2u);
    EXPECT_EQ(texture->memory, 4u * 4 * 4 * 4 / 3);
    EXPECT_EQ(texture->levels, 5u);
    for (uint32_t texel : TexelsOf(texture))
        ASSERT_EQ(texel, 0xFF0000FFu);
    DdiTexSetLodSetting(Context(), 0);
    EXPECT_EQ(texture->lod, 0u);
    EXPECT_EQ(texture->memory, 16u * 16 * 4 * 4 / 3);
    HandleClose(handle);
}

// A changed rectangle goes up alone, from the kept copy, with the row length of the level.
TEST_F(GlTextureTest, RegionUpdateUploadsTheRectangle) {
    Create();
    std::vector<uint32_t> argb(64, 0xFF000000);
    uint8_t* levels[1] = {(uint8_t*)argb.data()};
    HGrTexture texture =
        GrTextureCreate(levels, GR_FORMAT_ARGB8888, {8, 8}, 1, GR_TEXTURE_NO_MIP_LEVELS | GR_TEXTURE_BLIT_SOURCE);
    GlTexture* object = Upload(texture);
    ASSERT_TRUE(object);
    ASSERT_TRUE(object->buffer);
    // The core's texels change under the back end; only the rectangle is sent (right beyond the edge is cut).
    auto* data = static_cast<CIGrTexture2dData*>(IGrTextureResolve(texture)->m_data);
    uint32_t* bits = (uint32_t*)data->m_bits[0];
    for (unsigned i = 0; i < 64; ++i)
        bits[i] = 0xFFFFFFFF;
    Dispatch(DdiTestRecord(DDI_CMD_TEXTURE_CHANGED).Word(object->m_textureId).Word(2).Word(3).Word(20).Word(5));
    std::vector<uint32_t> texels = TexelsOf(object);
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x) {
            bool inside = x >= 2 && y >= 3 && y < 5;
            EXPECT_EQ(texels[y * 8 + x], inside ? 0xFFFFFFFFu : 0xFF000000u) << x << ", " << y;
        }
    GLint rowLength = -1;
    g_gl.glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 0);
    // An empty rectangle changes nothing.
    for (unsigned i = 0; i < 64; ++i)
        bits[i] = 0xFF00FF00;
    Dispatch(DdiTestRecord(DDI_CMD_TEXTURE_CHANGED).Word(object->m_textureId).Word(4).Word(0).Word(4).Word(8));
    EXPECT_EQ(TexelsOf(object)[0], 0xFF000000u);

    // Destroying the id takes the object; an unknown id is nothing.
    uint32_t id = object->m_textureId;
    Dispatch(DdiTestRecord(DDI_CMD_DESTROY_ID).Word(DDI_ID_TEXTURE).Word(id));
    EXPECT_FALSE(DdiTexFind(Context(), id));
    Dispatch(DdiTestRecord(DDI_CMD_DESTROY_ID).Word(DDI_ID_TEXTURE).Word(id + 1000));
    HandleClose(texture);
}
