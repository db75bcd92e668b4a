#include <climits>
#include <cstring>
#include <map>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9TestDx9s.h"
#include "Engine/Gr/Dx9/Dx9TestProgram.h"
#include "Engine/Gr/Gles3/GlFixture.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureLocal.h"

namespace gl_draw_test {

namespace {

// A quad of FVF 0x101 over NDC x -1 to 1 and y bottom to top at depth z.
struct QuadGeoset {
    std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3};
    std::vector<float> vertices;
    uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
    void Set(float bottom, float top, float z, float left = -1, float right = 1) {
        vertices = {left, bottom, z, 0, 1, right, bottom, z, 1, 1, right, top, z, 1, 0, left, top, z, 0, 0};
    }
    // The same quad with every vertex in one transform group.
    void SetSkinned(uint32_t group, float bottom, float top, float z, float left, float right) {
        Set(bottom, top, z, left, right);
        fvf |= GR_FVF_GROUP;
        for (unsigned v = 0; v < 4; ++v) {
            float groupBits;
            memcpy(&groupBits, &group, 4);
            vertices.insert(vertices.begin() + 6 * v + 3, groupBits);
        }
    }
};
std::map<unsigned, QuadGeoset> s_geosets;
std::vector<std::pair<unsigned, uint32_t>> s_counters;
float s_projection[16];
constexpr unsigned MAX_GROUPS = GL_SKINNING_GROUPS + 1;
float s_groups[16 * MAX_GROUPS];  // as the vertex shaders take them
GrMatrix s_cpuGroups[MAX_GROUPS]; // as the CPU takes them
unsigned s_groupCount = 1;
uint32_t s_layers[2];
float s_perturb[4 * SHADER_MAX_STAGES]; // per stage, as the core hands them

// The core's passes of every shader: per pass its definitions, per shader its material flags.
struct ScriptShader {
    std::vector<std::vector<GrStageDef>> passes;
    uint32_t materialFlags = 0;
};
std::map<unsigned, ScriptShader> s_shaders;
std::vector<uint8_t> s_chunk; // the binary of every shader that has one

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
        s_chunk.clear();
        Identity(s_projection);
        Identity(s_groups);
        s_groupCount = 1;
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
            *fvf = s_geosets.at(id).fvf;
        };
        gr.GrDdiRegisterId = [](unsigned, unsigned, unsigned) {};
        gr.GrDdiPerfAddCounter = [](unsigned counter, uint32_t amount) { s_counters.push_back({counter, amount}); };
        gr.GrDdiShaderIsBinary = [](unsigned) { return !s_chunk.empty(); };
        gr.GrDdiShaderGetBinary = [](unsigned, uint32_t, uint32_t* flags, uint32_t* flip, unsigned* count,
                                     const uint32_t** ids) -> const void* {
            *flags = *flip = 0;
            *count = 2;
            *ids = s_layers;
            return s_chunk.data();
        };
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
            *count = 2;
            *ids = s_layers;
        };
        gr.GrDdiFrustumGetMatrices = [](unsigned, float view[16], float projection[16], float eye[3]) {
            Identity(view);
            memcpy(projection, s_projection, sizeof s_projection);
            eye[0] = eye[1] = eye[2] = 0;
        };
        gr.GrDdiModelGetPerturbMatrices = [](unsigned, unsigned, const uint32_t*, const float** matrices) {
            *matrices = s_perturb;
        };
        gr.GrDdiModelGetGroupTransforms = [](unsigned, unsigned, unsigned* count, const float** matrices) {
            *count = s_groupCount;
            *matrices = s_groups;
        };
        gr.GrDdiModelGetTransform = [](unsigned, unsigned, const GrMatrix** groups) { *groups = s_cpuGroups; };
    }
    // A solid texture of the colour as a material layer.
    void Layer(uint32_t color, unsigned layer = 0) { Keep(GrTextureCreateSolid(&color), layer); }
    void Keep(HGrTexture texture, unsigned layer) {
        m_textures.push_back(texture);
        s_layers[layer] = IGrTextureGetId(IGrTextureResolve(texture));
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
        return DdiDispatch(IGles3::Table(), m_index, Context(), stream.data(), &consumed);
    }
    // One pass of one texture stage in the blend mode, over the quad of geoset 1.
    unsigned DrawQuad(uint32_t mode, float bottom, float top, float z, uint32_t shaderFlags = 0) {
        s_shaders[3].passes = {{TextureStage(), Output(mode)}};
        s_geosets[1].Set(bottom, top, z);
        // A new geoset each time: the back end keeps the buffers of one it has seen.
        DdiGeosetRelease(Context(), 1);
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

// Mode 1 and mode 0 differ only in the alpha test, so both draw one fragment shader text; each draw ends it as its
// own states ask, whichever comes first in the batch: the left quad (mode 1) drops the 0x7F texels, the right one
// (mode 0) draws them. The first batch draws mode 0 first, so a shader chosen before the pass's states, or kept
// from the first draw, leaves the alpha test out.
TEST_F(GlDrawTest, AlphaTestEndingFollowsEachDraw) {
    Layer(0x7F00FF00);
    s_shaders[3].passes = {{TextureStage(), Output(1)}};
    s_shaders[4].passes = {{TextureStage(), Output(0)}};
    s_geosets[1].Set(-1, 1, 0.5f, -1, 0);
    s_geosets[2].Set(-1, 1, 0.5f, 0, 1);
    const DdiTestRecord tested[] = {ShaderRecord(3, 0), Material(), Item(1)};
    const DdiTestRecord untested[] = {ShaderRecord(4, 0), Material(), Item(2)};
    GlFragment* last[2] = {};
    for (unsigned order = 0; order < 2; ++order) {
        ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
        std::vector<DdiTestRecord> records(order ? std::begin(tested) : std::begin(untested),
                                           order ? std::end(tested) : std::end(untested));
        records.insert(records.end(), order ? std::begin(untested) : std::begin(tested),
                       order ? std::end(untested) : std::end(tested));
        ASSERT_EQ(Batch(records), DDI_RESULT_OK);
        last[order] = Context()->shaderPass;
        GlPixels pixels = ReadBack("GlDrawAlphaEnding");
        EXPECT_EQ(pixels.At(4, 8) & 0xFFFFFF, 0xFF0000u) << order;
        EXPECT_EQ(pixels.At(12, 8) & 0xFFFFFF, 0x00FF00u) << order;
    }
    EXPECT_EQ(last[0], last[1]); // one text for both
}

// Haze ending before the quad fogs it fully red; an item that takes no fog keeps its texel. The fog is an item's
// state, so each draw's shader is chosen after it: with the fogless item drawn first, a shader chosen before the
// item's states leaves the fog out of the next one.
TEST_F(GlDrawTest, FogEndingFollowsEachItem) {
    Layer(0xFF00FF00);
    s_shaders[3].passes = {{TextureStage(), Output(0)}};
    s_geosets[1].Set(-1, 1, 0.5f, -1, 0);
    s_geosets[2].Set(-1, 1, 0.5f, 0, 1);
    ASSERT_EQ(Dispatch(DdiTestRecord(DDI_CMD_HAZE).Word(0xFF0000).Float(0.0f).Float(0.1f).Word(0)), DDI_RESULT_OK);
    for (unsigned frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
        ASSERT_EQ(Batch({ShaderRecord(3, 0), Material(), Item(2, DDI_ITEM_NO_FOG), Item(1)}), DDI_RESULT_OK);
        GlPixels pixels = ReadBack("GlDrawFogEnding");
        EXPECT_EQ(pixels.At(4, 8), 0xFF0000FFu) << frame;
        EXPECT_EQ(pixels.At(12, 8), GREEN) << frame;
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
    Layer(0xFF008000);
    s_shaders[5].passes = {{TextureStage(), Output(0)}, {TextureStage(), Output(3)}};
    s_geosets[1].Set(-1, 1, 0.5f);
    ASSERT_EQ(Clear(3, 0xFF000000), DDI_RESULT_OK);
    ASSERT_EQ(Batch({ShaderRecord(5, 0x40000000), Material(), Item(1)}), DDI_RESULT_OK);
    EXPECT_TRUE(Enabled(GL_POLYGON_OFFSET_FILL));
    EXPECT_EQ(Float(GL_POLYGON_OFFSET_UNITS), -1.0f);
    EXPECT_EQ(Float(GL_POLYGON_OFFSET_FACTOR), 1.0f);
    // The offset pass is nearer than the depth pass 0 wrote: equal would drop it.
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
    // Pass 1 adds half green to half green (mode 3, ONE + ONE): full green only where both passes drew.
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

namespace {

// Token words of ps_1_1 programs.
constexpr uint32_t PS_1_1 = 0xFFFF0101, END = 0xFFFF;
constexpr uint32_t Reg(uint32_t type, uint32_t n, uint32_t mask16) {
    return 0x80000000u | (type & 7) << 28 | n | mask16 << 16;
}

// A binary of one technique with one pass of the pixel program and a generated vertex shader.
std::vector<uint8_t> OnePassBinary(const std::vector<uint8_t>& pixelProgram) {
    Dx9sTestTechnique technique;
    technique.name = "high";
    technique.passes.resize(1);
    return Dx9sTestChunk({}, {pixelProgram}, {technique});
}

std::string DebugLines(LogQueue* queue) {
    std::string lines;
    unsigned type;
    while (const char16_t* text = LogQueueGet(queue, &type))
        if (type == LOG_TYPE_DEBUG) {
            for (; *text; ++text)
                lines += (char)*text;
            lines += '\n';
        }
    return lines;
}

} // namespace

// A binary's pixel program reads its constants from uniforms: grModelColor is the item's colour, and grTime,
// which the translated program does not keep, is skipped.
TEST_F(GlDrawTest, BinaryPixelProgramsReadTheirConstants) {
    s_chunk = OnePassBinary(Dx9TestProgram({PS_1_1, 1, Reg(0, 0, 0xF), Reg(2, 2, 0xE4), END},
                                           {{2 | 1 << 16, "grModelColor"}, {3 | 1 << 16, "grTime"}}));
    s_geosets[1].Set(-1, 1, 0.5f);
    ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
    ASSERT_EQ(Batch({ShaderRecord(9, 0), Material(), Item(1)}), DDI_RESULT_OK);
    EXPECT_EQ(ReadBack("GlDrawModelColor").At(8, 8), 0xFF302010u);
    EXPECT_EQ(g_gl.glGetError(), (GLenum)GL_NO_ERROR);
}

// A binary whose pixel program holds lit draws magenta, and its translation is not tried again next frame.
TEST_F(GlDrawTest, UntranslatableBinaryDrawsMagentaOnce) {
    s_chunk = OnePassBinary(Dx9TestProgram({PS_1_1, 16, Reg(0, 0, 0xF), Reg(1, 0, 0xE4), END}));
    s_geosets[1].Set(-1, 1, 0.5f);
    LogQueue* log = LogQueueCreate(0);
    for (unsigned frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
        ASSERT_EQ(Batch({ShaderRecord(9, 0), Material(), Item(1)}), DDI_RESULT_OK);
        EXPECT_EQ(ReadBack("GlDrawMagenta").At(8, 8), 0xFFFF00FFu) << frame;
        Dispatch(DdiTestRecord(DDI_CMD_END_FRAME).Word(1));
    }
    std::string logged = DebugLines(log);
    EXPECT_NE(logged.find("does not compile"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("does not compile"), logged.rfind("does not compile")) << logged;
    LogQueueDestroy(log);
}

// The pixel test of the matrix shapes: a translated, rotated group draws where the core's transform puts it, and a
// non-symmetric bump matrix offsets the texture as the core means it.
TEST_F(GlDrawTest, CoreMatricesDrawAsTheCoreMeansThem) {
    // x' = 0.5 - y, y' = x - 0.5: the quad x 0..0.5, y 0..0.25 lands on x 0.25..0.5, y -0.5..0.
    const float rows[3][4] = {{0, -1, 0, 0.5f}, {1, 0, 0, -0.5f}, {0, 0, 1, 0}};
    GrMatrix group;
    GrMatrixSetRows(&group, rows);
    GrMatrixToRowVector4(group, s_groups);
    Layer(0xFF00FF00);
    s_shaders[3].passes = {{TextureStage(), Output(0)}};
    s_geosets[1].Set(0, 0.25f, 0.5f, 0, 0.5f);
    ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
    ASSERT_EQ(Batch({ShaderRecord(3, 0), Material(), Item(1)}), DDI_RESULT_OK);
    GlPixels moved = ReadBack("GlDrawGroup");
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; ++x)
            EXPECT_EQ(moved.At(x, y), x >= 10 && x < 12 && y >= 8 && y < 12 ? GREEN : BLUE) << x << "," << y;

    // tex t0; texbem t1, t0; mov r0, t1: t0 holds (du, dv) = (0.5, 0); the core's matrix has only m10 = 1, so
    // v' = v + du and u stays. Layer 1 is red, green over blue, white.
    Identity(s_groups);
    Layer(0xFF800000, 0);
    uint32_t texels[16];
    for (unsigned i = 0; i < 16; ++i) {
        unsigned x = i % 4, y = i / 4;
        texels[i] = y < 2 ? (x < 2 ? 0xFFFF0000 : 0xFF00FF00) : (x < 2 ? 0xFF0000FF : 0xFFFFFFFF);
    }
    uint8_t* levels[1] = {(uint8_t*)texels};
    Keep(GrTextureCreate(levels, GR_FORMAT_ARGB8888, {4, 4}, 1, 0), 1);
    const std::vector<uint32_t> tokens = {
        PS_1_1, 66, Reg(3, 0, 0xF), 67, Reg(3, 1, 0xF), Reg(3, 0, 0xE4), 1, Reg(0, 0, 0xF), Reg(3, 1, 0xE4), END};
    Dx9sTestTechnique technique;
    technique.name = "high";
    technique.passes.resize(1);
    Dx9sTestPass& pass = technique.passes[0];
    pass.samplers = {0, 1};
    pass.stageWords = {0, 0};
    pass.references = {0xFFFFFFFF, 0x100};
    pass.flags = SHADER_PASS_PERTURBATION;
    s_chunk = Dx9sTestChunk({{0, {}}, {1, {}}}, {Dx9TestProgram(tokens)}, {technique});
    const float m[2][2] = {{0, 0}, {1, 0}};
    float* stage1 = s_perturb + 4;
    stage1[0] = m[0][0];
    stage1[1] = m[1][0];
    stage1[2] = m[0][1];
    stage1[3] = m[1][1];
    s_geosets[2].Set(-1, 1, 0.5f);
    ASSERT_EQ(Clear(3, 0xFF000000), DDI_RESULT_OK);
    ASSERT_EQ(Batch({ShaderRecord(9, 0), Material(), Item(2)}), DDI_RESULT_OK);
    GlPixels bumped = ReadBack("GlDrawBump");
    // The top left quarter samples the texel below red: blue.
    EXPECT_EQ(bumped.At(3, 3), 0xFFFF0000u);
    EXPECT_EQ(bumped.At(12, 3), 0xFFFFFFFFu);
}

// DDI_CMD_VALIDATE_SHADER answers DDI_RESULT_OK for a shader with passes and DDI_RESULT_NOT_DONE for one
// without; DDI_CMD_DESTROY_ID destroys the object, and the next draw makes it anew.
TEST_F(GlDrawTest, PrepareAndDestroyShaders) {
    Layer(0xFF00FF00);
    s_shaders[3].passes = {{TextureStage(), Output(0)}};
    s_shaders[4].passes = {};
    EXPECT_EQ(Dispatch(DdiTestRecord(DDI_CMD_VALIDATE_SHADER).Word(3)), DDI_RESULT_OK);
    EXPECT_EQ(Dispatch(DdiTestRecord(DDI_CMD_VALIDATE_SHADER).Word(4)), DDI_RESULT_NOT_DONE);
    ASSERT_EQ(DrawQuad(0, -1, 1, 0.5f), DDI_RESULT_OK);
    CDdiShader* shader = Context()->shaderArray[3];
    ASSERT_TRUE(shader);
    auto* programs = static_cast<GlPrograms*>(shader->m_api);
    GlProgram* linked = programs->table.Head();
    ASSERT_TRUE(linked);
    EXPECT_FALSE(programs->table.Next(linked));
    EXPECT_EQ(Context()->shaderProgram, linked);
    EXPECT_EQ(Dispatch(DdiTestRecord(DDI_CMD_DESTROY_ID).Word(DDI_ID_MATERIAL_SHADER).Word(3)), DDI_RESULT_OK);
    EXPECT_FALSE(Context()->shaderArray[3]);
    EXPECT_FALSE(Context()->shaderProgram);
    ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
    ASSERT_EQ(DrawQuad(0, -1, 1, 0.5f), DDI_RESULT_OK);
    EXPECT_EQ(ReadBack("GlDrawShaderAgain").At(8, 8), GREEN);
    EXPECT_EQ(g_gl.glGetError(), (GLenum)GL_NO_ERROR);
}

// The vertex shaders hold 67 groups: a quad in group 66 is skinned there, one in group 67 on the CPU; both place
// the left-half quad in the right half through that group's transform alone.
TEST_F(GlDrawTest, SkinningSwitchesToTheCpuBeyondTheShadersGroups) {
    ASSERT_EQ(Context()->skinningGroups, GL_SKINNING_GROUPS);
    s_groupCount = MAX_GROUPS;
    for (unsigned g = 0; g < MAX_GROUPS; ++g) {
        Identity(s_groups + 16 * g);
        GrMatrixSetIdentity(&s_cpuGroups[g]);
    }
    Layer(0xFF00FF00);
    s_shaders[3].passes = {{TextureStage(), Output(0)}};
    for (unsigned group : {GL_SKINNING_GROUPS - 1, GL_SKINNING_GROUPS}) {
        SCOPED_TRACE(group);
        s_groups[16 * group + 12] = 1.0f;
        GrMatrix identity;
        GrMatrixSetIdentity(&identity);
        GrMatrixPostTranslate(&s_cpuGroups[group], identity, {1, 0, 0});
        s_geosets[1] = QuadGeoset();
        s_geosets[1].SetSkinned(group, -1, 1, 0.5f, -1, 0);
        DdiGeosetRelease(Context(), 1);
        s_counters.clear();
        ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
        ASSERT_EQ(Batch({ShaderRecord(3, 0), Material(), Item(1)}), DDI_RESULT_OK);
        GlPixels pixels = ReadBack("GlDrawSkinned");
        EXPECT_EQ(pixels.At(4, 8), BLUE);
        EXPECT_EQ(pixels.At(12, 8), GREEN);
        EXPECT_EQ(s_counters.at(0).first, group < GL_SKINNING_GROUPS ? GR_COUNTER_VERTICES_HARDWARE_TRANSFORM
                                                                     : GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM);
        Identity(s_groups + 16 * group);
        GrMatrixSetIdentity(&s_cpuGroups[group]);
    }
    EXPECT_EQ(g_gl.glGetError(), (GLenum)GL_NO_ERROR);
}

// A geoset's buffers are made once: a changed geoset draws as first seen until its id is destroyed.
TEST_F(GlDrawTest, GeosetBuffersStayUntilTheIdGoes) {
    Layer(0xFF00FF00);
    ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
    ASSERT_EQ(DrawQuad(0, -1, 1, 0.5f), DDI_RESULT_OK);
    const DdiBufferAlloc* cached = Context()->geosets[1].vertex;
    ASSERT_TRUE(cached);
    s_geosets[1].Set(-1, 0, 0.5f);
    for (bool destroyed : {false, true}) {
        if (destroyed) {
            ASSERT_EQ(Dispatch(DdiTestRecord(DDI_CMD_DESTROY_ID).Word(DDI_ID_GEOSET).Word(1)), DDI_RESULT_OK);
            EXPECT_FALSE(Context()->geosets[1].vertex);
        }
        ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
        ASSERT_EQ(Batch({ShaderRecord(3, 0), Material(), Item(1)}), DDI_RESULT_OK);
        EXPECT_EQ(ReadBack("GlDrawGeosetCache").At(5, 2), destroyed ? BLUE : GREEN) << destroyed;
        if (!destroyed) {
            EXPECT_EQ(Context()->geosets[1].vertex, cached);
        }
    }
}

} // namespace gl_draw_test
