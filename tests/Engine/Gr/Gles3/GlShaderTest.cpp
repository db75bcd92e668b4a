#include <bit>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9TestProgram.h"
#include "Engine/Gr/Gles3/GlFixture.h"
#include "Engine/Gr/GrFvf.h"
#include "GlTestPrograms.h"

namespace gl_shader_test {

namespace {

std::string Translate(const std::vector<uint32_t>& tokens, uint32_t fvf = GR_FVF_POSITION,
                      const GlShaderConstants& constants = {0, nullptr, nullptr}) {
    TArray<char> text;
    GlShaderGlslTranslate(tokens.data(), (unsigned)tokens.size(), constants, fvf, 0, 0, &text);
    return text.Ptr();
}

std::string TssText(const std::vector<uint32_t>& words, uint32_t flags = 0, uint32_t flip = 0, uint32_t projected = 0,
                    uint32_t options = 0) {
    TArray<char> text;
    GlShaderGenTssText(flip, projected, flags, options, (unsigned)words.size(), words.data(), &text);
    return text.Ptr();
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

bool Has(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Token words of the vs_1_1 and ps_2_0 formats.
constexpr uint32_t VS_1_1 = 0xFFFE0101, PS_1_1 = 0xFFFF0101, END = 0xFFFF;
constexpr uint32_t Reg(uint32_t type, uint32_t n, uint32_t mask16) {
    return 0x80000000u | (type & 7) << 28 | ((type >> 3) & 3) << 11 | n | mask16 << 16;
}
constexpr uint32_t R0_WWWW = Reg(0, 0, 0xFF), R1_W = Reg(0, 1, 0x8), R0 = Reg(0, 0, 0xF);

// The state of a test draw: a program, a quad's vertices and the fragment block.
struct GlTestDraw {
    GLuint program = 0, buffer = 0, array = 0, texture = 0;
};

} // namespace

TEST(GlShaderGlsl, TextOfInstructions) {
    // def c52 then mov r0, c52: the local is c_0052.
    std::string text = Translate({VS_1_1, 81, Reg(2, 52, 0xF), FloatBits(1), FloatBits(2), FloatBits(3), FloatBits(4),
                                  1, Reg(0, 0, 0xF), Reg(2, 52, 0xE4), END});
    EXPECT_TRUE(Has(text, "    vec4 c_0052 = vec4(1.000000, 2.000000, 3.000000, 4.000000);\n")) << text;
    EXPECT_TRUE(Has(text, "    r0.xyzw = (c_0052.xyzw).xyzw;\n")) << text;
    // A single component written from a replicated source takes .x of the expression.
    text = Translate({VS_1_1, 6, R1_W, R0_WWWW, END});
    EXPECT_TRUE(Has(text, "    r1.w = (1.0/(r0.wwww)).x;")) << text;
    // Without an oFog write the fog varying is zeroed at the end; with one it is not.
    EXPECT_TRUE(Has(text, "    v_fog = vec4(0.0);\n}\n")) << text;
    text = Translate({VS_1_1, 1, Reg(4, 1, 0x1), R0_WWWW, END});
    EXPECT_TRUE(Has(text, "    v_fog.x = (r0.wwww).x;")) << text;
    EXPECT_FALSE(Has(text, "    v_fog = vec4(0.0);\n")) << text;
    // A uniform of several registers is indexed.
    const char* names[] = {"grWorldViewProj"};
    const uint32_t words[] = {4 | 4 << 16};
    text = Translate({VS_1_1, 9, Reg(0, 0, 0x1), Reg(0, 0, 0xE4), Reg(2, 6, 0xE4), END}, GR_FVF_POSITION,
                     {1, names, words});
    EXPECT_TRUE(Has(text, "uniform vec4 grWorldViewProj[4];\n")) << text;
    EXPECT_TRUE(Has(text, "vec4(dot(r0.xyzw, grWorldViewProj[2].xyzw))")) << text;
}

// Pixel programs: r0 is the colour below 2.0, lit has no translation, version 3.0 inputs are named by their usage,
// and damaged streams end in "#error".
TEST(GlShaderGlsl, PixelShadersAndDamagedStreams) {
    std::string text = Translate({PS_1_1, 66, Reg(3, 0, 0xF), 1, R0, Reg(3, 0, 0xE4), END});
    EXPECT_TRUE(Has(text, "    s0 = texture(s_tex0, (v_texcoord0).xy);\n")) << text;
    EXPECT_TRUE(Has(text, "    fragColor.xyzw = (s0.xyzw).xyzw;\n")) << text;
    // The text stops before the ending, which its compilation adds.
    EXPECT_TRUE(text.ends_with("    fragColor.xyzw = (s0.xyzw).xyzw;\n")) << text;
    EXPECT_TRUE(Has(text, "layout (std140) uniform GlFragmentRenderState {")) << text;

    text = Translate({PS_1_1, 16, R0, Reg(1, 0, 0xE4), END});
    EXPECT_TRUE(Has(text, "#error Not implemented GLSL function lit.")) << text;

    // Version 3.0 inputs: a texture coordinate is the varying the vertex programs write for it, a colour v_outputN.
    constexpr uint32_t PS_3_0 = 0xFFFF0300, DCL = 31 | 2u << 24, ADD = 2 | 3u << 24;
    text = Translate({PS_3_0, DCL, 0x80000000u | 5 | 1u << 16, Reg(1, 0, 0x3), DCL, 0x80000000u | 10, Reg(1, 1, 0xF),
                      ADD, Reg(8, 0, 0xF), Reg(1, 0, 0xE4), Reg(1, 1, 0xE4), END});
    EXPECT_TRUE(Has(text, "in vec4 v_texcoord1;\n")) << text;
    EXPECT_TRUE(Has(text, "in vec4 v_output1;\n")) << text;
    EXPECT_TRUE(Has(text, "((v_texcoord1.xyzw) + (v_output1.xyzw))")) << text;
    // The face register is declared from the rasteriser's facing.
    constexpr uint32_t MOV = 1 | 2u << 24, VFACE = Reg(17, 1, 0x00), OC0 = Reg(8, 0, 0xF);
    text = Translate({PS_3_0, MOV, OC0, VFACE, END});
    EXPECT_TRUE(Has(text, "    vec4 vFace = vec4(gl_FrontFacing ? 1.0 : -1.0);\n")) << text;
    EXPECT_TRUE(Has(text, "fragColor.xyzw = (vFace.xxxx).xyzw;")) << text;

    struct Case {
        const char* name;
        std::vector<uint32_t> tokens;
    } cases[] = {
        {"unknown opcode", {VS_1_1, 0x77, R0, END}},
        {"ends inside an instruction", {VS_1_1, 4, R0, R0_WWWW}},
        {"ends without end token", {VS_1_1, 1, R0, R0_WWWW}},
        {"comment longer than the stream", {VS_1_1, 0xFFFE | 40u << 16, 1}},
        {"empty", {}},
        {"version 4", {0xFFFE0400, END}},
        {"bad modifier", {VS_1_1, 1, R0, R0_WWWW | 0xF000000u, END}},
        {"def cut short", {VS_1_1, 81, Reg(2, 1, 0xF), 0}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Has(Translate(c.tokens), "#error")) << c.name;
}

TEST(GlShaderGenTss, StagesAsText) {
    // One empty stage without vertex colour.
    std::string text = TssText({0, 0});
    EXPECT_TRUE(Has(text, "    vec4 s0 = texture(s_tex0, v_texcoord0.xy);\n")) << text;
    EXPECT_TRUE(Has(text, "    s0.rgb = (s0.rgb) * (vec4(1.0).rgb);\n")) << text;
    EXPECT_TRUE(Has(text, "    s0.a = (s0.a) * (vec4(1.0).a);\n")) << text;
    EXPECT_TRUE(Has(text, "    fragColor = s0;\n")) << text;
    // With the vertex colour, modulated by it.
    text = TssText({0, 0}, GL_TSS_VERTEX_COLOR);
    EXPECT_TRUE(Has(text, "in vec4 v_output0;\n")) << text;
    EXPECT_TRUE(Has(text, "    s0.rgb = (s0.rgb) * (v_output0.rgb);\n")) << text;
    // A second stage that disables colour is not counted.
    text = TssText({0, 0, 1u << 1, 1, 0});
    EXPECT_FALSE(Has(text, "s_tex1")) << text;
    // Stage 1 reads current as s0; stage 2 skips a bump-mapping stage 1; alpha replicate on stage 0.
    text = TssText({1u << 2, 2 | 0x20, 0, 1u << 1 | 1u << 4, 22, 2, 0, 1u << 1 | 1u << 3 | 1u << 4, 4, 1, 2, 0});
    EXPECT_TRUE(Has(text, "    s0.rgb = (s0.aaa) * (vec4(1.0).rgb);\n")) << text;
    EXPECT_TRUE(Has(text, "    s2.rgb = (s2.rgb) * (s0.rgb);\n")) << text;
    // Flip, projection and half texel inside one call, in that order.
    text = TssText({0, 0}, 0, 1, 1, SHADER_PASS_HALF_TEXEL);
    EXPECT_TRUE(Has(text, "texture(s_tex0, vec2(v_texcoord0.x, 1.0 - v_texcoord0.y) / v_texcoord0.w - vec2(0.5, 0.5) "
                          "/ vec2(textureSize(s_tex0, 0)));"))
        << text;
}

class GlShaderTest : public GlFixture {
protected:
    // The generated vertex shader of a key and vertex format, translated and compiled; its text in *text.
    GLuint Vertex(uint32_t key, uint32_t fvf, TArray<uint32_t>* map, std::string* text, unsigned texGenCount = 0,
                  const uint32_t* texGen = nullptr, unsigned bones = 0) {
        TArray<uint32_t> tokens;
        GlShaderGenVertex(&tokens, map, key, fvf, texGenCount, texGen, bones);
        std::vector<const char*> names;
        std::vector<uint32_t> words;
        for (unsigned i = 0; i + 1 < map->Count(); i += 2) {
            names.push_back(ShaderGetConstantName((*map)[i]));
            words.push_back((*map)[i + 1]);
        }
        GlShaderConstants constants = {(unsigned)names.size(), names.data(), words.data()};
        TArray<char> chars;
        GlShaderGlslTranslate(tokens.Ptr(), tokens.Count(), constants, fvf, 0, 0, &chars);
        *text = chars.Ptr();
        return GlShaderGlslCompileVertex(tokens.Ptr(), tokens.Count(), constants, fvf);
    }

    // A program of the generated shader for FVF 0x101 and one empty texture stage, drawing a quad over NDC
    // y from bottom to top at z 0.5, with the 4 x 4 texture filled with the texel; alpha test at the reference
    // unless it is negative. The fragment shader ends as the managed states ask.
    GlTestDraw Prepare(uint32_t texel, float bottom, float top, int alphaRef, uint32_t alphaFunc = 7) {
        // Both windings drawn; the alpha test at the reference, when there is one, through the managed states.
        GlShaderSetRenderState(Context(), SHADER_RS_CULLMODE, 1);
        GlShaderSetRenderState(Context(), SHADER_RS_ALPHATESTENABLE, alphaRef >= 0);
        GlShaderSetRenderState(Context(), SHADER_RS_ALPHAFUNC, alphaFunc);
        GlShaderSetRenderState(Context(), SHADER_RS_ALPHAREF, alphaRef >= 0 ? (uint32_t)alphaRef : 0);

        GlTestDraw draw;
        TArray<uint32_t> map;
        std::string text;
        const uint32_t texGen[] = {0}; // set 0 as it is
        GLuint vertex = Vertex(VS_HAZE_NONE << 6, GR_FVF_POSITION | 0x100, &map, &text, 1, texGen);
        EXPECT_TRUE(vertex) << text;
        uint32_t stage[] = {0, 0};
        TArray<char> tss;
        GlShaderGenTssText(0, 0, 0, 0, 2, stage, &tss);
        GLuint fragment = GlShaderCompileFragment(tss, GlShaderEnding(Context()));
        EXPECT_TRUE(fragment);
        draw.program = GlShaderLinkProgram(vertex, fragment);
        EXPECT_TRUE(draw.program);
        g_gl.glDeleteShader(vertex);
        g_gl.glDeleteShader(fragment);
        if (!draw.program) return draw;

        auto use = GlTestProc<PFNGLUSEPROGRAMPROC>("glUseProgram");
        auto location = GlTestProc<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
        auto uniform4 = GlTestProc<PFNGLUNIFORM4FVPROC>("glUniform4fv");
        auto uniform1 = GlTestProc<PFNGLUNIFORM1IPROC>("glUniform1i");
        auto blockIndex = GlTestProc<PFNGLGETUNIFORMBLOCKINDEXPROC>("glGetUniformBlockIndex");
        auto blockBinding = GlTestProc<PFNGLUNIFORMBLOCKBINDINGPROC>("glUniformBlockBinding");
        auto texParameter = GlTestProc<PFNGLTEXPARAMETERIPROC>("glTexParameteri");
        use(draw.program);
        // Every constant the shader reads: matrices are identity, the rest zero.
        for (unsigned i = 0; i + 1 < map.Count(); i += 2) {
            unsigned count = map[i + 1] >> 16;
            std::vector<float> values(4 * count, 0.0f);
            for (unsigned r = 0; r < count && r < 4; ++r)
                values[4 * r + r] = 1.0f;
            GLint at = location(draw.program, ShaderGetConstantName(map[i]));
            if (at >= 0) uniform4(at, (GLsizei)count, values.data());
        }
        uniform1(location(draw.program, "s_tex0"), 0);
        uniform1(location(draw.program, "s_fragmentDepth"), 8);
        blockBinding(draw.program, blockIndex(draw.program, "GlFragmentRenderState"), 0);

        std::vector<uint32_t> texels(16, texel);
        g_gl.glGenTextures(1, &draw.texture);
        g_gl.glActiveTexture(GL_TEXTURE0);
        g_gl.glBindTexture(GL_TEXTURE_2D, draw.texture);
        g_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);

        const float quad[] = {-1, bottom, 0.5f, 0, 1, 1, bottom, 0.5f, 1, 1, 1,  top, 0.5f, 1, 0,
                              -1, bottom, 0.5f, 0, 1, 1, top,    0.5f, 1, 0, -1, top, 0.5f, 0, 0};
        g_gl.glGenVertexArrays(1, &draw.array);
        g_gl.glBindVertexArray(draw.array);
        g_gl.glGenBuffers(1, &draw.buffer);
        g_gl.glBindBuffer(GL_ARRAY_BUFFER, draw.buffer);
        g_gl.glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        g_gl.glEnableVertexAttribArray(0);
        g_gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
        g_gl.glEnableVertexAttribArray(1);
        g_gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, (const void*)12);
        return draw;
    }
    void Draw(const GlTestDraw& draw) {
        GlTestProc<PFNGLDRAWARRAYSPROC>("glDrawArrays")(GL_TRIANGLES, 0, 6);
        EXPECT_EQ(g_gl.glGetError(), (GLenum)GL_NO_ERROR);
        GlTestProc<PFNGLDELETEPROGRAMPROC>("glDeleteProgram")(draw.program);
        g_gl.glDeleteBuffers(1, &draw.buffer);
        g_gl.glDeleteTextures(1, &draw.texture);
        g_gl.glBindVertexArray(0);
        g_gl.glDeleteVertexArrays(1, &draw.array);
    }
};

// Every stream the generator makes for a table of keys translates without "#error" and compiles.
TEST_F(GlShaderTest, GeneratedVertexShadersCompile) {
    Create();
    constexpr uint32_t NORMAL = GR_FVF_POSITION | GR_FVF_NORMAL, HAZE_NONE = VS_HAZE_NONE << 6;
    struct Case {
        uint32_t key;
        uint32_t fvf;
        std::vector<uint32_t> texGen;
        unsigned bones;
    } cases[] = {
        {HAZE_NONE, GR_FVF_POSITION | 0x100, {}, 0},
        {VS_KEY_DIFFUSE | 3 | 2 << 3, NORMAL, {}, 0},
        {VS_KEY_DIFFUSE | VS_KEY_DUAL | VS_KEY_HALVE | 2 | 1 << 3 | VS_HAZE_HEIGHT << 6, NORMAL, {}, 0},
        {VS_KEY_DUAL | VS_KEY_EYE_FACTOR | VS_KEY_WRAP | 1 | 1 << 3, NORMAL, {}, 0},
        {VS_KEY_DIFFUSE | VS_KEY_DUAL, GR_FVF_POSITION | GR_FVF_DIFFUSE, {0}, 0},
        {VS_KEY_DIFFUSE, GR_FVF_POSITION, {VS_TEXGEN_NONE, 13, 13 | VS_TEXGEN_TO_COLOR}, 0},
        {VS_KEY_DIFFUSE | 2 | VS_HAZE_HEIGHT << 6, NORMAL | GR_FVF_GROUP, {11 | 2 << 4, 12 | 3 << 4}, 10},
        {HAZE_NONE,
         GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | 0x300,
         {8 | 1 << 4, 9 | 1 << 4, 10 | 1 << 4, 11 | 1 << 4 | VS_TEXGEN_REFLECT, 10 | 0 << 4, 1},
         0},
        {HAZE_NONE,
         NORMAL,
         {8 | 2 << 4 | VS_TEXGEN_REFLECT | VS_TEXGEN_OUT_XYZ, 8 | 3 << 4 | VS_TEXGEN_SPHERE, 9 | 2 << 4,
          9 | 3 << 4 | VS_TEXGEN_TRANSFORM_3D, 12 | 2 << 4 | VS_TEXGEN_TRANSFORM_2D | VS_TEXGEN_OUT_XYZW,
          10 | 3 << 4 | VS_TEXGEN_TO_COLOR, 11 | 0 << 4 | VS_TEXGEN_REFLECT},
         0},
    };
    for (const Case& c : cases) {
        TArray<uint32_t> map;
        std::string text;
        GLuint shader = Vertex(c.key, c.fvf, &map, &text, (unsigned)c.texGen.size(), c.texGen.data(), c.bones);
        EXPECT_FALSE(Has(text, "#error")) << text;
        EXPECT_TRUE(shader) << text;
        g_gl.glDeleteShader(shader);
    }
    // The texture-stage shaders compile too with every ending, and a translated pixel program with lit does not.
    uint32_t stages[] = {1u << 2 | 1u << 3, 3, 6, 0, 1u << 1 | 1u << 4, 13, 4, 0, 0, 0};
    TArray<char> text;
    GlShaderGenTssText(1, 2, GL_TSS_VERTEX_COLOR, SHADER_PASS_HALF_TEXEL, 10, stages, &text);
    for (uint32_t ending = 0; ending < GL_ENDINGS; ++ending) {
        GLuint tss = GlShaderCompileFragment(text, ending);
        EXPECT_TRUE(tss) << ending;
        g_gl.glDeleteShader(tss);
    }
    const uint32_t lit[] = {PS_1_1, 16, R0, Reg(1, 0, 0xE4), END};
    GlShaderGlslTranslate(lit, 5, {0, nullptr, nullptr}, 0, 0, 0, &text);
    EXPECT_EQ(GlShaderCompileFragment(text, 0), 0u);
}

// After a clear, a quad with one texture stage over a green texture reads back green where it lies.
TEST_F(GlShaderTest, QuadReadsBackGreen) {
    Create(16, 16);
    ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
    GlTestDraw draw = Prepare(0xFF00FF00, -1, 1, -1);
    ASSERT_TRUE(draw.program);
    Draw(draw);
    GlPixels full = ReadBack("GlShaderQuadFull");
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; ++x)
            ASSERT_EQ(full.At(x, y), 0xFF00FF00u) << x << "," << y;

    // Over NDC y -1 to 0 only: the bottom half of the top-down read-back.
    ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
    draw = Prepare(0xFF00FF00, -1, 0, -1);
    Draw(draw);
    GlPixels half = ReadBack("GlShaderQuadHalf");
    for (unsigned y = 0; y < 16; ++y)
        EXPECT_EQ(half.At(5, y), y < 8 ? 0xFFFF0000u : 0xFF00FF00u) << y;
}

// The alpha test at 128 leaves the clear colour for a texel alpha of 0x7F and draws 0x80; the inverted test
// (LESSEQUAL) of blend modes 2 and 8 keeps 0x80 and drops 0x81.
TEST_F(GlShaderTest, AlphaTestAtReference) {
    Create(8, 8);
    struct Case {
        uint32_t function;
        uint32_t alpha;
        bool drawn;
    } cases[] = {{7, 0x7F, false}, {7, 0x80, true}, {4, 0x80, true}, {4, 0x81, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
        GlTestDraw draw = Prepare(c.alpha << 24 | 0x00FF00, -1, 1, 128, c.function);
        ASSERT_TRUE(draw.program);
        Draw(draw);
        GlPixels pixels = ReadBack("GlShaderAlphaTest");
        EXPECT_EQ(pixels.At(4, 4) & 0xFFFFFF, c.drawn ? 0x00FF00u : 0xFF0000u) << c.function << " " << c.alpha;
    }
}

// Fog on ends the fragment shader with the mix toward the fog colour: the generated vertex shader without haze
// writes a fog factor of 0, so the quad takes the fog colour; fog off leaves the texel.
TEST_F(GlShaderTest, FogEndingTakesTheFogColour) {
    Create(8, 8);
    GlShaderSetRenderState(Context(), SHADER_RS_FOGCOLOR, 0xFFFF0000);
    for (uint32_t fog : {1u, 0u}) {
        GlShaderSetRenderState(Context(), GL_RS_FOGENABLE, fog);
        ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
        GlTestDraw draw = Prepare(0xFF00FF00, -1, 1, -1);
        ASSERT_TRUE(draw.program);
        Draw(draw);
        EXPECT_EQ(ReadBack("GlShaderFog").At(4, 4), fog ? 0xFF0000FFu : 0xFF00FF00u) << fog;
    }
}

namespace {

// Debug lines logged while it lives.
std::string LoggedDebug(LogQueue* queue) {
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

// Managed states reach GL: culling, blending, filters, the alpha test and fog in the fragment block.
TEST_F(GlShaderTest, StatesMapToGl) {
    Create(8, 8);
    GlContext* context = Context();
    auto isEnabled = GlTestProc<PFNGLISENABLEDPROC>("glIsEnabled");
    auto samplerParameter = GlTestProc<PFNGLGETSAMPLERPARAMETERIVPROC>("glGetSamplerParameteriv");
    auto getIndexed = GlTestProc<PFNGLGETINTEGERI_VPROC>("glGetIntegeri_v");
    auto bufferParameter = GlTestProc<PFNGLGETBUFFERPARAMETERIVPROC>("glGetBufferParameteriv");
    GLint value = 0;

    // After the reset: front faces counter-clockwise, the default CULLMODE 3 culls GL_FRONT, the block is bound.
    g_gl.glGetIntegerv(GL_FRONT_FACE, &value);
    EXPECT_EQ(value, GL_CCW);
    EXPECT_TRUE(isEnabled(GL_CULL_FACE));
    g_gl.glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_FRONT);
    getIndexed(GL_UNIFORM_BUFFER_BINDING, 0, &value);
    EXPECT_EQ((GLuint)value, context->shaderBlockBuffer);
    g_gl.glBindBuffer(GL_UNIFORM_BUFFER, context->shaderBlockBuffer);
    bufferParameter(GL_UNIFORM_BUFFER, GL_BUFFER_SIZE, &value);
    EXPECT_EQ(value, 208);
    EXPECT_EQ(context->shaderBlock.fogColor[0], -1.0f);
    EXPECT_EQ(context->shaderBlock.textureFactor[3], 1.0f);
    EXPECT_TRUE(context->shaderCache);

    GlShaderSetRenderState(context, SHADER_RS_CULLMODE, 2);
    g_gl.glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_BACK);
    GlShaderSetRenderState(context, SHADER_RS_CULLMODE, 1);
    EXPECT_FALSE(isEnabled(GL_CULL_FACE));

    // A render block: blending on with SRCALPHA / INVSRCALPHA, alpha test LESSEQUAL at 0x40, fill mode 2.
    LogQueue* log = LogQueueCreate(0);
    const uint32_t blockBits = 1u << SHADER_RS_FILLMODE | 1u << SHADER_RS_ALPHATESTENABLE | 1u << SHADER_RS_SRCBLEND |
                               1u << SHADER_RS_DESTBLEND | 1u << SHADER_RS_ALPHAREF | 1u << SHADER_RS_ALPHAFUNC |
                               1u << SHADER_RS_ALPHABLENDENABLE;
    const uint32_t block[] = {blockBits, 0, 2, 1, 5, 6, 0x40, 4, 1};
    GlShaderApplyRenderStates(context, 9, block);
    EXPECT_TRUE(isEnabled(GL_BLEND));
    g_gl.glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    g_gl.glGetIntegerv(GL_BLEND_DST_RGB, &value);
    EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
    const float* discard = context->shaderBlock.discardSettings;
    EXPECT_EQ(discard[0], 1.0f);
    EXPECT_EQ(discard[1], 64.0f / 255.0f);
    EXPECT_EQ(discard[3], 1.0f); // the inverted comparison
    EXPECT_TRUE(Has(LoggedDebug(log), "DRS_FILLMODE 0x2 not supported"));
    // An empty block returns them all to their defaults, the cull mode 3 included.
    const uint32_t empty[] = {0, 0};
    GlShaderApplyRenderStates(context, 2, empty);
    EXPECT_FALSE(isEnabled(GL_BLEND));
    EXPECT_EQ(discard[0], 0.0f);
    EXPECT_EQ(discard[1], -1.0f);
    g_gl.glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_FRONT);
    // Fog and texture factor stay as set: they are held, not restored.
    GlShaderSetRenderState(context, GL_RS_FOGENABLE, 1);
    GlShaderSetRenderState(context, SHADER_RS_FOGCOLOR, 0xFF336699);
    GlShaderSetRenderState(context, GL_RS_TEXTUREFACTOR, 0x80FF0000);
    GlShaderApplyRenderStates(context, 2, empty);
    EXPECT_EQ(context->shaderBlock.fogColor[1], (float)0x66 / 255.0f);
    EXPECT_EQ(context->shaderBlock.textureFactor[0], 1.0f);
    EXPECT_EQ(context->shaderBlock.textureFactor[3], 128.0f / 255.0f);

    // MINFILTER 2 with MIPFILTER 1 gives GL_LINEAR_MIPMAP_NEAREST; a mip bias lands in the block.
    const uint32_t sampler[] = {1u << SHADER_SAMP_MINFILTER | 1u << SHADER_SAMP_MIPFILTER |
                                    1u << SHADER_SAMP_MIPMAPLODBIAS | 1u << SHADER_SAMP_ADDRESSU,
                                3, 2, 1, std::bit_cast<uint32_t>(-0.5f)};
    GlShaderApplySamplerStates(context, 5, 5, sampler);
    samplerParameter(context->shaderSamplers[5], GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR_MIPMAP_NEAREST);
    samplerParameter(context->shaderSamplers[5], GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(context->shaderBlock.samplerBiases[5], -0.5f);
    const uint32_t none[] = {0};
    GlShaderApplySamplerStates(context, 5, 1, none);
    samplerParameter(context->shaderSamplers[5], GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST);
    EXPECT_EQ(g_gl.glGetError(), (GLenum)GL_NO_ERROR);
    LogQueueDestroy(log);
}

// The cache: texture-stage shaders shared by key, each compiled once per ending; a pixel program translated once
// per flip mask; one that does not compile is magenta with every ending, drawn so, and not tried again; a vertex
// program once per vertex format.
TEST_F(GlShaderTest, CacheKeepsTranslationsAndDefaults) {
    Create(8, 8);
    GlShaderCache* gl = Context()->glShaders;
    DdiShaderCache* cache = Context()->shaderCache;
    uint32_t stage[] = {0, 0};
    GlFragment* tss = GlShaderCacheGetTssShader(gl, 0, 0, 0, 0, 2, stage);
    EXPECT_EQ(GlShaderCacheGetTssShader(gl, 0, 0, 0, 0, 2, stage), tss);
    EXPECT_NE(GlShaderCacheGetTssShader(gl, 1, 0, 0, 0, 2, stage), tss);
    GLuint plainEnding = GlShaderCacheGetFragmentShader(gl, tss, 0);
    GLuint fogEnding = GlShaderCacheGetFragmentShader(gl, tss, GL_ENDING_FOG);
    EXPECT_TRUE(plainEnding && fogEnding);
    EXPECT_NE(plainEnding, fogEnding);
    EXPECT_EQ(GlShaderCacheGetFragmentShader(gl, tss, 0), plainEnding);

    const uint32_t* map = nullptr;
    unsigned count = 0;
    std::vector<uint8_t> textured = Dx9TestProgram({PS_1_1, 66, Reg(3, 0, 0xF), 1, R0, Reg(3, 0, 0xE4), END});
    uint32_t texturedId = DdiShaderCacheAddProgram(cache, textured.data());
    auto* upright = (GlFragment*)DdiShaderCacheGetPixelShader(cache, &map, &count, texturedId, 0, 0);
    auto* flipped = (GlFragment*)DdiShaderCacheGetPixelShader(cache, &map, &count, texturedId, 1, 0);
    EXPECT_NE(upright, flipped);
    EXPECT_EQ((GlFragment*)DdiShaderCacheGetPixelShader(cache, &map, &count, texturedId, 0, 0), upright);
    EXPECT_TRUE(GlShaderCacheGetFragmentShader(gl, upright, GL_ENDINGS - 1));

    LogQueue* log = LogQueueCreate(0);
    std::vector<uint8_t> lit = Dx9TestProgram({PS_1_1, 16, R0, Reg(1, 0, 0xE4), END});
    uint32_t litId = DdiShaderCacheAddProgram(cache, lit.data());
    GLuint magenta = GlShaderCacheGetDefaultFragmentShader(gl);
    auto* litFragment = (GlFragment*)DdiShaderCacheGetPixelShader(cache, &map, &count, litId, 0, 0);
    EXPECT_EQ(GlShaderCacheGetFragmentShader(gl, litFragment, 0), magenta);
    EXPECT_EQ(GlShaderCacheGetFragmentShader(gl, litFragment, GL_ENDING_ALPHA_TEST), magenta);
    std::string logged = LoggedDebug(log);
    EXPECT_EQ(logged.find("does not compile"), logged.rfind("does not compile")) << logged;
    EXPECT_TRUE(Has(logged, "Pixel program 1 does not compile")) << logged;
    LogQueueDestroy(log);

    std::vector<uint8_t> vertex = Dx9TestProgram(Dx9TestVertexTokens(), {{4 << 16, "grWorldViewProj"}});
    uint32_t vertexId = DdiShaderCacheAddProgram(cache, vertex.data());
    auto plain = (GLuint)DdiShaderCacheGetVertexShader(cache, &map, &count, (int32_t)vertexId, 0, GR_FVF_POSITION, 0,
                                                       nullptr, 0);
    EXPECT_TRUE(plain);
    EXPECT_EQ(count, 1u);
    auto textured2 = (GLuint)DdiShaderCacheGetVertexShader(cache, &map, &count, (int32_t)vertexId, 0,
                                                           GR_FVF_POSITION | 0x100, 0, nullptr, 0);
    EXPECT_NE(textured2, plain);
    EXPECT_EQ(DdiShaderCacheGetVertexShader(cache, &map, &count, (int32_t)vertexId, 0, GR_FVF_POSITION, 0, nullptr, 0),
              plain);

    // The default program paints magenta.
    ASSERT_EQ(Clear(3, 0xFF0000FF), DDI_RESULT_OK);
    GlShaderSetRenderState(Context(), SHADER_RS_CULLMODE, 1);
    GlTestProc<PFNGLUSEPROGRAMPROC>("glUseProgram")(GlShaderCacheGetDefaultProgram(gl));
    const float quad[] = {-1, -1, 0.5f, 1, -1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f, 1, 1, 0.5f, -1, 1, 0.5f};
    GLuint array, buffer;
    g_gl.glGenVertexArrays(1, &array);
    g_gl.glBindVertexArray(array);
    g_gl.glGenBuffers(1, &buffer);
    g_gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    g_gl.glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    g_gl.glEnableVertexAttribArray(0);
    g_gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    GlTestProc<PFNGLDRAWARRAYSPROC>("glDrawArrays")(GL_TRIANGLES, 0, 6);
    g_gl.glBindVertexArray(0);
    g_gl.glDeleteVertexArrays(1, &array);
    g_gl.glDeleteBuffers(1, &buffer);
    GlPixels pixels = ReadBack("GlShaderMagenta");
    EXPECT_EQ(pixels.At(4, 4), 0xFFFF00FFu);

    DdiShaderCacheReleaseProgram(cache, texturedId);
    DdiShaderCacheReleaseProgram(cache, litId);
    DdiShaderCacheReleaseProgram(cache, vertexId);
    EXPECT_EQ(g_gl.glGetError(), (GLenum)GL_NO_ERROR);
}

// Programs assembled by the build: the tokens are the hand-written ones, and a vertex and a pixel program with
// their constant tables translate, compile and link on Mesa.
TEST_F(GlShaderTest, AssembledProgramsTranslate) {
    EXPECT_EQ(std::vector<uint32_t>(std::begin(SHADER_ASM_GL_TEST_RCP), std::end(SHADER_ASM_GL_TEST_RCP)),
              (std::vector<uint32_t>{VS_1_1, 6, R1_W, R0_WWWW, END}));
    Create();
    const GlShaderConstants vertexConstants = {SHADER_ASM_GL_TEST_QUAD_CONSTANTS, SHADER_ASM_GL_TEST_QUAD_NAMES,
                                               SHADER_ASM_GL_TEST_QUAD_WORDS};
    const GlShaderConstants pixelConstants = {SHADER_ASM_GL_TEST_MODULATE_CONSTANTS, SHADER_ASM_GL_TEST_MODULATE_NAMES,
                                              SHADER_ASM_GL_TEST_MODULATE_WORDS};
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
    TArray<char> text;
    GlShaderGlslTranslate(SHADER_ASM_GL_TEST_QUAD, std::size(SHADER_ASM_GL_TEST_QUAD), vertexConstants, fvf, 0, 0,
                          &text);
    std::string vertexText = text.Ptr();
    EXPECT_TRUE(Has(vertexText, "uniform vec4 grWorldViewProj[4];")) << vertexText;
    EXPECT_FALSE(Has(vertexText, "#error")) << vertexText;
    GlShaderGlslTranslate(SHADER_ASM_GL_TEST_MODULATE, std::size(SHADER_ASM_GL_TEST_MODULATE), pixelConstants, 0, 0, 0,
                          &text);
    std::string pixelText = text.Ptr();
    EXPECT_TRUE(Has(pixelText, "clamp(")) << pixelText;
    EXPECT_TRUE(Has(pixelText, "grModelColor")) << pixelText;
    EXPECT_FALSE(Has(pixelText, "#error")) << pixelText;

    GLuint vertex =
        GlShaderGlslCompileVertex(SHADER_ASM_GL_TEST_QUAD, std::size(SHADER_ASM_GL_TEST_QUAD), vertexConstants, fvf);
    GLuint pixel = GlShaderCompileFragment(text, GL_ENDINGS - 1);
    ASSERT_TRUE(vertex && pixel);
    GLuint program = GlShaderLinkProgram(vertex, pixel);
    EXPECT_TRUE(program);
    g_gl.glDeleteProgram(program);
    g_gl.glDeleteShader(vertex);
    g_gl.glDeleteShader(pixel);

    // A version 3.0 program that reads the face register compiles.
    const uint32_t face[] = {0xFFFF0300, 1 | 2u << 24, Reg(8, 0, 0xF), Reg(17, 1, 0x00), END};
    GlShaderGlslTranslate(face, std::size(face), {0, nullptr, nullptr}, 0, 0, 0, &text);
    GLuint facing = GlShaderCompileFragment(text, 0);
    EXPECT_TRUE(facing);
    g_gl.glDeleteShader(facing);
}

} // namespace gl_shader_test
