#include <climits>
#include <cstring>
#include <map>

#include "Engine/Gr/Gles3/GlFixture.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureInt.h"

namespace {

// A quad of FVF 0x101 over NDC x -1 to 1 and y bottom to top at depth z.
struct QuadGeoset {
    std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3};
    std::vector<float> vertices;
    void Set(float bottom, float top, float z) {
        vertices = {-1, bottom, z, 0, 1, 1, bottom, z, 1, 1, 1, top, z, 1, 0, -1, top, z, 0, 0};
    }
};
std::map<unsigned, QuadGeoset> s_geosets;
std::vector<std::pair<unsigned, uint32_t>> s_counters;
float s_projection[16];
float s_groups[16];
uint32_t s_layers[1];

// The core's passes of every shader: per pass its definitions, per shader its material flags.
struct ScriptShader {
    std::vector<std::vector<GrStageDef>> passes;
    uint32_t materialFlags = 0;
};
std::map<unsigned, ScriptShader> s_shaders;

void Identity(float m[16]) {
    for (unsigned i = 0; i < 16; ++i)
        m[i] = i % 5 ? 0.0f : 1.0f;
}

// A stage showing layer 0 through coordinate set 0 (op 0, colour and alpha from the texture), and the output.
GrStageDef TextureStage() {
    return {0x1 | 0x2, 0, 0, 0, 0, 0, -1, -1, -1};
}
GrStageDef Output(uint32_t mode) {
    return {0, mode, GR_TEXOPS, 0, -1, INT_MAX, -1, -1, -1};
}

class GlDrawTest : public GlFixture {
protected:
    GlDrawTest() {
        s_geosets.clear();
        s_counters.clear();
        s_shaders.clear();
        Identity(s_projection);
        Identity(s_groups);
    }
    ~GlDrawTest() override {
        for (HGrTexture texture : m_textures)
            HandleClose(texture);
        if (m_saved) IGles3::Table()->callbacks = *m_saved;
        delete m_saved;
    }
    void SetUp() override {
        Create(16, 16);
        m_saved = new GrDdiCallbacks(IGles3::Table()->callbacks);
        GrDdiCallbacks& gr = IGles3::Table()->callbacks;
        gr.GrDdiGeosetGetInfo = [](unsigned id, unsigned* indexCount, const uint16_t** indices, unsigned* vertices) {
            *indexCount = 6;
            *indices = s_geosets.at(id).indices.data();
            *vertices = 4;
        };
        gr.GrDdiGeosetGetData = [](unsigned id, unsigned* count, const void** vertices, uint32_t* fvf) {
            *count = 4;
            *vertices = s_geosets.at(id).vertices.data();
            *fvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
        };
        gr.GrDdiRegisterId = [](unsigned, unsigned, unsigned) {};
        gr.GrDdiPerfAddCounter = [](unsigned counter, uint32_t amount) { s_counters.push_back({counter, amount}); };
        gr.GrDdiShaderIsBinary = [](unsigned) { return false; };
        gr.GrDdiShaderGetPass = [](unsigned shaderId, unsigned pass, unsigned* stageCount, void* stages,
                                   uint32_t* flags, uint32_t* layerMask, unsigned* last) {
            const ScriptShader& shader = s_shaders.at(shaderId);
            if (pass >= shader.passes.size()) return false;
            const std::vector<GrStageDef>& defs = shader.passes[pass];
            std::copy(defs.begin(), defs.end(), (GrStageDef*)stages);
            stageCount[pass] = (unsigned)defs.size();
            *flags = shader.materialFlags;
            *layerMask = 0;
            *last = pass + 1 == shader.passes.size();
            return true;
        };
        gr.GrDdiGetMaterial = [](unsigned, unsigned* count, const uint32_t** ids) {
            *count = 1;
            *ids = s_layers;
        };
        gr.GrDdiFrustumGetMatrices = [](unsigned, float view[16], float projection[16], float eye[3]) {
            Identity(view);
            memcpy(projection, s_projection, sizeof s_projection);
            eye[0] = eye[1] = eye[2] = 0;
        };
        gr.GrDdiModelGetGroupTransforms = [](unsigned, unsigned, unsigned* count, const float** matrices) {
            *count = 1;
            *matrices = s_groups;
        };
    }
    // A solid texture of the colour as material layer 0.
    void Layer(uint32_t color) {
        HGrTexture texture = GrTextureCreateSolid(&color);
        m_textures.push_back(texture);
        s_layers[0] = IGrTextureGetId(IGrTextureResolve(texture));
    }
    static DdiTestRecord ShaderRecord(unsigned id, uint32_t flags) {
        return DdiTestRecord(DDI_CMD_BATCH_SHADER).Word(id).Word(flags);
    }
    static DdiTestRecord Material() { return DdiTestRecord(DDI_CMD_BATCH_TEXTURE_SET).Word(1).Float(1.0f); }
    static DdiTestRecord Item(unsigned geoset, uint32_t flags = 0) {
        return DdiTestRecord(DDI_CMD_BATCH_DRAW_GEOSET)
            .Word(1)
            .Word(0)
            .Word(geoset)
            .Word(2)
            .Word(flags)
            .Word(0xFF102030)
            .Word(0)
            .Word(0)
            .Address(nullptr)
            .Word(0);
    }
    unsigned Batch(const std::vector<DdiTestRecord>& records) {
        DdiTestRecord header(DDI_CMD_DRAW_BATCH);
        header.Word(0).Word(0);
        std::vector<uint8_t> stream = header.bytes;
        for (const DdiTestRecord& record : records)
            stream.insert(stream.end(), record.bytes.begin(), record.bytes.end());
        WriteLe32(&stream[12], (uint32_t)stream.size());
        unsigned consumed = 0;
        return GlDdiDispatch(m_index, Context(), stream.data(), &consumed);
    }
    // One pass of one texture stage in the blend mode, over the quad of geoset 1.
    unsigned DrawQuad(uint32_t mode, float bottom, float top, float z, uint32_t shaderFlags = 0) {
        s_shaders[3].passes = {{TextureStage(), Output(mode)}};
        s_geosets[1].Set(bottom, top, z);
        // A new geoset each time: the back end keeps the buffers of one it has seen.
        GlGeosetRelease(Context(), 1);
        return Batch({ShaderRecord(3, shaderFlags), Material(), Item(1)});
    }
    GLint Integer(GLenum name) {
        GLint value = 0;
        g_gl.glGetIntegerv(name, &value);
        return value;
    }
    static bool Enabled(GLenum capability) { return GlTestProc<PFNGLISENABLEDPROC>("glIsEnabled")(capability); }
    GLfloat Float(GLenum name) {
        GLfloat value = 0;
        g_gl.glGetFloatv(name, &value);
        return value;
    }

    GrDdiCallbacks* m_saved = nullptr;
    std::vector<HGrTexture> m_textures;
};

constexpr uint32_t GREEN = 0xFF00FF00, BLUE = 0xFFFF0000; // as read back: R in the low byte

} // namespace

// After clear(3), one stage of op 0 in mode 0 over a green texture greens the whole target; over NDC y -1 to 0
// only the bottom half of the top-down read-back.
TEST_F(GlDrawTest, TexturedQuadReadsBackGreen) {
    Layer(0xFF00FF00);
    ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
    ASSERT_EQ(DrawQuad(0, -1, 1, 0.5f), DDI_RESULT_OK);
    GlPixels full = ReadBack("GlDrawQuadFull");
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; ++x)
            ASSERT_EQ(full.At(x, y), GREEN) << x << "," << y;
    EXPECT_EQ(s_counters, (std::vector<std::pair<unsigned, uint32_t>>{{GR_COUNTER_VERTICES_HARDWARE_TRANSFORM, 4},
                                                                      {GR_COUNTER_DRAW_CALLS, 1},
                                                                      {GR_COUNTER_MATERIALS, 1},
                                                                      {GR_COUNTER_MATERIAL_PASSES, 1}}));

    ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
    ASSERT_EQ(DrawQuad(0, -1, 0, 0.5f), DDI_RESULT_OK);
    GlPixels half = ReadBack("GlDrawQuadHalf");
    for (unsigned y = 0; y < 16; ++y)
        EXPECT_EQ(half.At(5, y), y < 8 ? BLUE : GREEN) << y;
    EXPECT_EQ(g_gl.glGetError(), (GLenum)GL_NO_ERROR);
}

// Mode 1 tests alpha at 128: a texel alpha of 0x7F leaves the clear colour, 0x80 draws.
TEST_F(GlDrawTest, AlphaTestOfModeOne) {
    for (uint32_t alpha : {0x7Fu, 0x80u}) {
        Layer(alpha << 24 | 0x00FF00);
        ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
        ASSERT_EQ(DrawQuad(1, -1, 1, 0.5f), DDI_RESULT_OK);
        GlPixels pixels = ReadBack("GlDrawAlphaTest");
        EXPECT_EQ(pixels.At(8, 8) & 0xFFFFFF, alpha == 0x80 ? 0x00FF00u : 0xFF0000u) << alpha;
    }
}

// Depth 0..w of the core's projection becomes GL's -w..w: the projection carries the depth-range matrix, a quad
// in front of depth 0 is clipped as Direct3D clips it, and the depth test keeps the nearer of two quads.
TEST_F(GlDrawTest, DepthRangeAndDepthTest) {
    Layer(0xFF00FF00);
    ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
    ASSERT_EQ(DrawQuad(0, -1, 1, -0.25f), DDI_RESULT_OK);
    const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(Context()->draw.projection[i], rows[i]) << i;
    EXPECT_EQ(ReadBack("GlDrawDepthClipped").At(8, 8), BLUE);

    ASSERT_EQ(DrawQuad(0, -1, 1, 0.25f), DDI_RESULT_OK);
    Layer(0xFFFFFFFF);
    ASSERT_EQ(DrawQuad(0, -1, 1, 0.75f), DDI_RESULT_OK);
    EXPECT_EQ(ReadBack("GlDrawDepthTest").At(8, 8), GREEN);
    EXPECT_TRUE(Enabled(GL_DEPTH_TEST));
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);

    // Shader flag 0x80 turns the test off: the white quad behind now covers.
    ASSERT_EQ(DrawQuad(0, -1, 1, 0.75f, 0x80), DDI_RESULT_OK);
    EXPECT_EQ(ReadBack("GlDrawDepthOff").At(8, 8), 0xFFFFFFFFu);
    EXPECT_FALSE(Enabled(GL_DEPTH_TEST));
}

// A second pass with shader flag 0x40000000 draws with a polygon offset of units -1 and compares EQUAL; the next
// first pass takes the offset away.
TEST_F(GlDrawTest, LaterPassesOffsetDepth) {
    Layer(0xFF00FF00);
    s_shaders[5].passes = {{TextureStage(), Output(0)}, {TextureStage(), Output(3)}};
    s_geosets[1].Set(-1, 1, 0.5f);
    ASSERT_EQ(Clear(3, 0xFF000000), DDI_RESULT_OK);
    ASSERT_EQ(Batch({ShaderRecord(5, 0x40000000), Material(), Item(1)}), DDI_RESULT_OK);
    EXPECT_TRUE(Enabled(GL_POLYGON_OFFSET_FILL));
    EXPECT_EQ(Float(GL_POLYGON_OFFSET_UNITS), -1.0f);
    EXPECT_EQ(Float(GL_POLYGON_OFFSET_FACTOR), 1.0f);
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_EQUAL);
    // Pass 1 adds green to green (mode 3, ONE + ONE): the second pass drew where the first did.
    EXPECT_EQ(ReadBack("GlDrawTwoPasses").At(8, 8), GREEN);
    EXPECT_EQ(s_counters.back(), (std::pair<unsigned, uint32_t>{GR_COUNTER_MATERIAL_PASSES, 2}));

    ASSERT_EQ(DrawQuad(0, -1, 1, 0.5f, 0x40000000), DDI_RESULT_OK);
    EXPECT_FALSE(Enabled(GL_POLYGON_OFFSET_FILL));
}

// One user clip plane is an oblique near plane: the half of the quad behind it is not drawn.
TEST_F(GlDrawTest, OneClipPlaneCutsTheQuad) {
    Layer(0xFF00FF00);
    ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
    // Keep x >= 0.
    ASSERT_EQ(Dispatch(DdiTestRecord(DDI_CMD_CLIP_PLANES).Word(1).Word(1).Float(1).Float(0).Float(0).Float(0)),
              DDI_RESULT_OK);
    ASSERT_EQ(DrawQuad(0, -1, 1, 0.5f), DDI_RESULT_OK);
    GlPixels pixels = ReadBack("GlDrawClipPlane");
    EXPECT_EQ(pixels.At(2, 8), BLUE);
    EXPECT_EQ(pixels.At(13, 8), GREEN);
}
