#include <cmath>
#include <set>
#include <string>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Fixture.h"
#include "Engine/Gr/Dx9/Dx9VsRun.h"
#include "Engine/Gr/Gles3/GlLocal.h"
#include "Engine/Gr/GrFvf.h"

namespace dx9_shader_gen_test {

namespace {

constexpr uint32_t HAZE_NONE = VS_HAZE_NONE << 6;
constexpr uint32_t FVF_NORMAL = D3DFVF_XYZ | D3DFVF_NORMAL;

struct Generated {
    std::vector<uint32_t> tokens;
    std::vector<uint32_t> map;
    // The first register of a constant id, -1 when the shader does not use it.
    int Register(unsigned id) const {
        for (size_t i = 0; i < map.size(); i += 2)
            if (map[i] == id) return (int)(map[i + 1] & 0xFFFF);
        return -1;
    }
};

Generated Gen(uint32_t key, uint32_t fvf, std::vector<uint32_t> texGen = {}, unsigned bones = 0) {
    TArray<uint32_t> tokens, map;
    Dx9ShaderGenVertex(&tokens, &map, key, fvf, (unsigned)texGen.size(), texGen.data(), bones);
    return {std::vector<uint32_t>(tokens.Ptr(), tokens.Term()), std::vector<uint32_t>(map.Ptr(), map.Term())};
}

void SetConst(Dx9VsMachine& m, const Generated& g, unsigned id, std::initializer_list<float> value, unsigned row = 0) {
    int reg = g.Register(id);
    ASSERT_GE(reg, 0) << "constant " << id;
    std::copy(value.begin(), value.end(), m.constant[reg + (int)row].v);
}
// Rows of a matrix that keeps each point where it is.
void SetIdentity(Dx9VsMachine& m, const Generated& g, unsigned id, unsigned rows) {
    for (unsigned r = 0; r < rows; ++r) {
        Dx9Vec row;
        row.v[r] = 1;
        m.constant[g.Register(id) + (int)r] = row;
    }
}

std::vector<std::u16string> ErrorLines(LogQueue* log) {
    std::vector<std::u16string> lines;
    unsigned type;
    while (const char16_t* line = LogQueueGet(log, &type))
        if (type == LOG_TYPE_ERROR) lines.emplace_back(line);
    return lines;
}

} // namespace

// Haze off and a bare position: the version, one dcl, the clip transform through grWorldViewProj at c0, the end.
TEST(Dx9ShaderGenTest, TheSmallestShader) {
    Generated g = Gen(HAZE_NONE, D3DFVF_XYZ);
    EXPECT_EQ(g.tokens, (std::vector<uint32_t>{0xFFFE0101, 31, 0x80000000, 0x900F0000, 20, 0xC00F0000, 0x90E40000,
                                               0xA0E40000, 0xFFFF}));
    EXPECT_EQ(g.map, (std::vector<uint32_t>{5, 0 | 4 << 16}));
}

// Literals: def instructions right after the version token, one component per distinct value, in the registers
// after the ordinary constants; every use reads its component replicated and unmodified.
TEST(Dx9ShaderGenTest, LiteralsAreSharedAndRelocated) {
    Generated g = Gen(VS_KEY_DIFFUSE | VS_KEY_WRAP | 2 | 1 << 3 | HAZE_NONE, FVF_NORMAL);
    unsigned ordinary = 0;
    for (size_t i = 1; i < g.map.size(); i += 2)
        ordinary += g.map[i] >> 16;
    std::vector<float> values;
    size_t at = 1;
    for (unsigned reg = ordinary; g.tokens[at] == 81; ++reg, at += 6) {
        EXPECT_EQ(g.tokens[at + 1], 0xA00F0000u | reg);
        for (unsigned k = 0; k < 4; ++k) {
            float value;
            memcpy(&value, &g.tokens[at + 2 + k], 4);
            values.push_back(value);
        }
    }
    ASSERT_FALSE(values.empty());
    while (values.size() > 1 && values.back() == 0.0f && std::count(values.begin(), values.end(), 0.0f) > 1)
        values.pop_back();
    EXPECT_EQ(std::set<float>(values.begin(), values.end()).size(), values.size());
    // 0, 0.5 and 1 are used several times each, and each holds one component.
    for (float used : {0.0f, 0.5f, 1.0f})
        EXPECT_EQ(std::count(values.begin(), values.end(), used), 1) << used;

    // Runs as it reads: a lit vertex with the wrapped lambert of light 0 and the point light out of range.
    Dx9VsMachine m;
    m.input[0] = {{1, 2, 3, 1}};
    m.input[2] = {{0, 1, 0, 0}};
    SetIdentity(m, g, 5, 4);
    SetIdentity(m, g, 3, 3);
    SetConst(m, g, 6, {0.1f, 0.1f, 0.1f, 0});
    SetConst(m, g, 15, {0, -1, 0, 0});
    SetConst(m, g, 7, {0.4f, 0.2f, 0, 0});
    SetConst(m, g, 16, {0, 1, 0, 0}); // from below: wrapped to 0
    SetConst(m, g, 8, {1, 1, 1, 0});
    SetConst(m, g, 31, {1, 12, 3, 1});
    SetConst(m, g, 23, {1, 1, 1, 5});
    m.Run(g.tokens);
    EXPECT_FLOAT_EQ(m.oD[0].v[0], 0.5f);
    EXPECT_FLOAT_EQ(m.oD[0].v[1], 0.3f);
    EXPECT_FLOAT_EQ(m.oD[0].v[3], 1.0f);
}

// The bone palette sits at register 53 whatever else the shader uses, and a0.x picks the bone.
TEST(Dx9ShaderGenTest, SkinnedShadersAddressTheBonePalette) {
    Generated g = Gen(VS_KEY_DIFFUSE | 1 | HAZE_NONE, D3DFVF_XYZB1 | D3DFVF_NORMAL, {}, 4);
    EXPECT_EQ(g.Register(53), 53);
    for (size_t i = 0; i < g.map.size(); i += 2) {
        if (g.map[i] == 53) {
            EXPECT_EQ(g.map[i + 1], 53u | 12u << 16);
        }
    }
    EXPECT_EQ(g.Register(3), -1); // no grWorld
    Dx9VsMachine m;
    m.input[0] = {{1, 2, 3, 1}};
    m.input[1] = {{0, 0, 2.0f / 255.0f, 0}}; // bone 2, as a colour component
    m.input[2] = {{1, 0, 0, 0}};
    SetIdentity(m, g, 2, 4);
    // Bone 2 moves by (10, 20, 30) and turns x into y.
    m.constant[59] = {{0, -1, 0, 10}};
    m.constant[60] = {{1, 0, 0, 20}};
    m.constant[61] = {{0, 0, 1, 30}};
    SetConst(m, g, 6, {0, 0, 0, 0});
    SetConst(m, g, 15, {0, -1, 0, 0});
    SetConst(m, g, 7, {1, 1, 1, 0});
    m.Run(g.tokens);
    EXPECT_EQ(m.a0, 6);
    EXPECT_FLOAT_EQ(m.oPos.v[0], 8);
    EXPECT_FLOAT_EQ(m.oPos.v[1], 21);
    EXPECT_FLOAT_EQ(m.oPos.v[2], 33);
    EXPECT_FLOAT_EQ(m.oD[0].v[0], 1); // the normal turned to +y faces the light
}

// Point lights fall off with distance, times the intensity factor, and stop at the range (strictly below it).
TEST(Dx9ShaderGenTest, PointLightsEndAtTheirRange) {
    Generated g = Gen(VS_KEY_DIFFUSE | 1 << 3 | HAZE_NONE, FVF_NORMAL);
    for (float range : {4.0f, 5.0f}) {
        Dx9VsMachine m;
        m.input[0] = {{0, 0, 0, 1}};
        m.input[2] = {{0, 1, 0, 0}};
        SetIdentity(m, g, 5, 4);
        SetIdentity(m, g, 3, 3);
        SetConst(m, g, 6, {0, 0, 0, 0});
        SetConst(m, g, 31, {0, 3, 4, 2}); // 5 away, n·l = 0.6, factor 2
        SetConst(m, g, 23, {1, 0.5f, 0, range});
        m.Run(g.tokens);
        float expected = range > 5 ? 0.6f / 5 * 2 : 0;
        EXPECT_NEAR(m.oD[0].v[0], expected, 1e-6) << range;
        EXPECT_NEAR(m.oD[0].v[1], expected / 2, 1e-6) << range;
    }
}

// Dual lighting: light 0 into oD0, later lights and the ambient colour into oD1, whose negative part darkens
// oD0; without diffuse lighting light 0 is left out.
TEST(Dx9ShaderGenTest, DualLightingSplitsTheLights) {
    for (bool diffuse : {true, false}) {
        Generated g = Gen((diffuse ? (uint32_t)VS_KEY_DIFFUSE : 0u) | VS_KEY_DUAL | 2 | HAZE_NONE, FVF_NORMAL);
        Dx9VsMachine m;
        m.input[2] = {{0, 1, 0, 0}};
        SetIdentity(m, g, 5, 4);
        SetIdentity(m, g, 3, 3);
        SetConst(m, g, 6, {-0.5f, 0.25f, 0, 0});
        if (diffuse) SetConst(m, g, 15, {0, -1, 0, 0});
        if (diffuse) SetConst(m, g, 7, {0.75f, 0.75f, 0.75f, 0});
        SetConst(m, g, 16, {0, -1, 0, 0});
        SetConst(m, g, 8, {0.25f, 0, 0, 0});
        m.Run(g.tokens);
        EXPECT_FLOAT_EQ(m.oD[1].v[0], -0.25f);
        EXPECT_FLOAT_EQ(m.oD[1].v[1], 0.25f);
        EXPECT_FLOAT_EQ(m.oD[1].v[3], 1);
        if (diffuse) {
            EXPECT_FLOAT_EQ(m.oD[0].v[0], 0.5f);
            EXPECT_FLOAT_EQ(m.oD[0].v[1], 0.75f);
        } else {
            EXPECT_EQ(g.Register(7), -1);
            EXPECT_EQ(g.Register(15), -1);
        }
    }
}

// Eight lights of a kind light all eight.
TEST(Dx9ShaderGenTest, EightLightsOfAKind) {
    Generated g = Gen(VsKeyWithLights(VS_KEY_DIFFUSE | HAZE_NONE, 8, 0), FVF_NORMAL);
    EXPECT_EQ(VsKeyDirLights(VsKeyWithLights(0, 8, 3)), 8u);
    EXPECT_EQ(VsKeyPointLights(VsKeyWithLights(0, 8, 3)), 3u);
    Dx9VsMachine m;
    m.input[2] = {{0, 1, 0, 0}};
    SetIdentity(m, g, 5, 4);
    SetIdentity(m, g, 3, 3);
    for (unsigned n = 0; n < 8; ++n) {
        SetConst(m, g, 15 + n, {0, -1, 0, 0});
        SetConst(m, g, 7 + n, {0.125f, 0, 0, 0});
    }
    m.Run(g.tokens);
    EXPECT_FLOAT_EQ(m.oD[0].v[0], 1);
}

// Depth haze and height haze: the fog factor is max(min(depth term, height term), 1 - z · grHazeHeight.y).
TEST(Dx9ShaderGenTest, HazeModes) {
    for (uint32_t mode : {VS_HAZE_DEPTH, VS_HAZE_HEIGHT}) {
        Generated g = Gen(mode << 6, D3DFVF_XYZ);
        Dx9VsMachine m;
        m.input[0] = {{0, 0, 10, 1}};
        SetIdentity(m, g, 5, 4);
        SetIdentity(m, g, 4, 3); // view depth 10
        SetConst(m, g, 52, {0, 0, -0.05f, 1});
        if (mode == VS_HAZE_HEIGHT) {
            SetIdentity(m, g, 3, 3); // world z = 10
            SetConst(m, g, 51, {0, 0.02f, -0.01f, 0.2f});
        }
        m.Run(g.tokens);
        float depthTerm = 10 * 0.05f + 1;
        float expected =
            mode == VS_HAZE_DEPTH ? depthTerm : std::max(std::min(depthTerm, 10 * 0.01f + 0.2f), 1 - 10 * 0.02f);
        EXPECT_NEAR(m.oFog.v[0], expected, 1e-6) << mode;
    }
}

// Texture outputs in request order: vertex sets, a set the vertex lacks, generated vectors with their transforms,
// and colours; combinations without a meaning give zero and one Error line each.
TEST(Dx9ShaderGenTest, TextureCoordinates) {
    LogQueue* log = LogQueueCreate(0);
    const std::vector<uint32_t> words = {
        1,                                                                           // oT0: set 1
        3,                                                                           // oT1: beyond the vertex's sets
        12 | 3 << 4 | VS_TEXGEN_TRANSFORM_2D,                                        // oT2: world position, transformed
        11 | 3 << 4 | VS_TEXGEN_OUT_XYZ | VS_TEXGEN_TO_COLOR | VS_TEXGEN_COLOR_SWAP, // oD0: world normal
        10 | 2 << 4,                                                                 // oT3: unhandled
        8 | 0 << 4,                                                                  // oT4: unhandled
        VS_TEXGEN_NONE,                                                              // oT5
    };
    Generated g = Gen(HAZE_NONE, FVF_NORMAL | 2 << D3DFVF_TEXCOUNT_SHIFT, words);
    EXPECT_EQ(ErrorLines(log), (std::vector<std::u16string>{u"Unhandled vector / space combination 10, 2.",
                                                            u"Unhandled vector / space combination 8, 0."}));
    LogQueueDestroy(log);

    Dx9VsMachine m;
    m.input[0] = {{1, 2, 3, 1}};
    m.input[2] = {{0, 0, 1, 0}};
    m.input[8] = {{0.25f, 0.75f, 9, 9}};
    for (Dx9Vec& out : m.oT)
        out = Dx9VsMachine::Splat(7);
    SetIdentity(m, g, 5, 4);
    SetIdentity(m, g, 3, 3);
    SetConst(m, g, 39 + 2, {2, 0, 0, 1}, 0);  // s' = 2s + 1
    SetConst(m, g, 39 + 2, {0, 1, 0, -1}, 1); // t' = t - 1
    m.Run(g.tokens);
    EXPECT_FLOAT_EQ(m.oT[0].v[0], 0.25f);
    EXPECT_FLOAT_EQ(m.oT[0].v[1], 0.75f);
    EXPECT_FLOAT_EQ(m.oT[0].v[2], 7); // two components only
    EXPECT_FLOAT_EQ(m.oT[1].v[0], 0);
    EXPECT_FLOAT_EQ(m.oT[1].v[1], 0);
    EXPECT_FLOAT_EQ(m.oT[2].v[0], 3);
    EXPECT_FLOAT_EQ(m.oT[2].v[1], 1);
    EXPECT_FLOAT_EQ(m.oD[0].v[2], 1);    // z of the normal, packed
    EXPECT_FLOAT_EQ(m.oD[0].v[3], 0.5f); // swapped: x into w
    EXPECT_FLOAT_EQ(m.oT[3].v[0], 0);
    EXPECT_FLOAT_EQ(m.oT[4].v[1], 0);
    EXPECT_FLOAT_EQ(m.oT[5].v[0], 0);
}

// Every key of the table gives a stream the device takes.
class Dx9ShaderGenDeviceTest : public Dx9Fixture {};

TEST_F(Dx9ShaderGenDeviceTest, EveryKeyMakesAShaderTheDeviceTakes) {
    Create();
    const uint32_t tangent = FVF_NORMAL | D3DFVF_TANGENT_FRAME | 2 << D3DFVF_TEXCOUNT_SHIFT;
    struct Case {
        uint32_t key;
        uint32_t fvf;
        std::vector<uint32_t> texGen;
        unsigned bones;
    } cases[] = {
        {HAZE_NONE, D3DFVF_XYZ, {}, 0},
        {VS_KEY_DIFFUSE | 3 | 2 << 3, FVF_NORMAL, {}, 0},
        {VS_KEY_DIFFUSE | VS_KEY_DUAL | VS_KEY_HALVE | 2 | 1 << 3 | VS_HAZE_HEIGHT << 6, FVF_NORMAL, {}, 0},
        {VS_KEY_DUAL | VS_KEY_EYE_FACTOR | VS_KEY_WRAP | 1 | 1 << 3, FVF_NORMAL, {}, 0},
        {VS_KEY_DIFFUSE | VS_KEY_DUAL, D3DFVF_XYZ | D3DFVF_DIFFUSE, {0}, 0},
        {VS_KEY_DIFFUSE, D3DFVF_XYZ, {VS_TEXGEN_NONE, 13, 13 | VS_TEXGEN_TO_COLOR}, 0},
        {VS_KEY_DIFFUSE | 2 | VS_HAZE_HEIGHT << 6, D3DFVF_XYZB1 | D3DFVF_NORMAL, {11 | 2 << 4, 12 | 3 << 4}, 10},
        {HAZE_NONE, tangent, {8 | 1 << 4, 9 | 1 << 4, 10 | 1 << 4, 11 | 1 << 4 | VS_TEXGEN_REFLECT, 10 | 0 << 4, 1}, 0},
        {HAZE_NONE,
         FVF_NORMAL,
         {8 | 2 << 4 | VS_TEXGEN_REFLECT | VS_TEXGEN_OUT_XYZ, 8 | 3 << 4 | VS_TEXGEN_SPHERE, 9 | 2 << 4,
          9 | 3 << 4 | VS_TEXGEN_TRANSFORM_3D, 12 | 2 << 4 | VS_TEXGEN_TRANSFORM_2D | VS_TEXGEN_OUT_XYZW,
          10 | 3 << 4 | VS_TEXGEN_TO_COLOR, 11 | 0 << 4 | VS_TEXGEN_REFLECT},
         0},
    };
    for (const Case& c : cases) {
        Generated g = Gen(c.key, c.fvf, c.texGen, c.bones);
        IDirect3DVertexShader9* shader = nullptr;
        EXPECT_EQ(Device()->CreateVertexShader(g.tokens.data(), &shader), D3D_OK) << std::hex << c.key;
        if (shader) {
            EXPECT_EQ(shader->tokenCount, g.tokens.size());
            shader->Release();
        }
    }
}

TEST(Dx9ShaderGenDeathTest, MisuseIsFatal) {
    EXPECT_DEATH(Gen(3u << 6, D3DFVF_XYZ), "hazeMode");
    EXPECT_DEATH(Gen(HAZE_NONE, D3DFVF_XYZ, {14}), "coordIndex");
    // Texture transforms of seven words overrun the 53 ordinary registers beside eight lights of each kind.
    EXPECT_DEATH(Gen(VsKeyWithLights(VS_KEY_DIFFUSE, 8, 8), FVF_NORMAL,
                     std::vector<uint32_t>(7, 12 | 3 << 4 | VS_TEXGEN_TRANSFORM_3D)),
                 "SHADER_MAX_VS_CONST");
}

// Both back ends read their own vertex format and write the same shader for the same inputs.
TEST(Dx9ShaderGenTest, OpenGlEsReadsItsOwnFormatToTheSameTokens) {
    struct Pair {
        uint32_t d3d, gl;
    } pairs[] = {
        {D3DFVF_XYZ, GR_FVF_POSITION},
        {D3DFVF_XYZB1 | D3DFVF_NORMAL, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | 2 << D3DFVF_TEXCOUNT_SHIFT, GR_FVF_POSITION | GR_FVF_DIFFUSE | 0x300},
        {D3DFVF_XYZ | D3DFVF_TANGENT_FRAME | 3 << D3DFVF_TEXCOUNT_SHIFT,
         GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | 0x400},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT,
         GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT},
    };
    const std::vector<uint32_t> texGen = {0, 1, 2, 11 | 1 << 4, 8 | 1 << 4};
    for (const Pair& pair : pairs) {
        TArray<uint32_t> tokens, map, glTokens, glMap;
        uint32_t key = VS_KEY_DIFFUSE | 1 | 1 << 3;
        Dx9ShaderGenVertex(&tokens, &map, key, pair.d3d, 5, texGen.data(), 2);
        GlShaderGenVertex(&glTokens, &glMap, key, pair.gl, 5, texGen.data(), 2);
        EXPECT_EQ(std::vector<uint32_t>(glTokens.Ptr(), glTokens.Term()),
                  std::vector<uint32_t>(tokens.Ptr(), tokens.Term()))
            << std::hex << pair.gl;
        EXPECT_EQ(std::vector<uint32_t>(glMap.Ptr(), glMap.Term()), std::vector<uint32_t>(map.Ptr(), map.Term()));
    }
}

} // namespace dx9_shader_gen_test
