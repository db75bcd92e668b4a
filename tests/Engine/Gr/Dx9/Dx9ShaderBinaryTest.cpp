#include <map>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Fixture.h"
#include "Engine/Gr/Dx9/Dx9TestDx9s.h"
#include "Engine/Gr/Dx9/Dx9TestProgram.h"

namespace {

std::vector<uint8_t> s_chunk;
uint32_t s_materialFlags;
const uint32_t TEXTURE_IDS[3] = {10, 11, 12};
std::map<unsigned, uint32_t> s_metrics;

class Dx9ShaderBinaryTest : public Dx9Fixture {
protected:
    Dx9ShaderBinaryTest() {
        s_chunk.clear();
        s_materialFlags = 0;
        s_metrics.clear();
    }
    ~Dx9ShaderBinaryTest() override {
        if (m_saved) IDx9::Table()->callbacks = *m_saved;
        delete m_saved;
    }
    void SetUp() override {
        Create();
        m_saved = new GrDdiCallbacks(IDx9::Table()->callbacks);
        GrDdiCallbacks& gr = IDx9::Table()->callbacks;
        gr.GrDdiShaderGetBinary = [](unsigned, uint32_t tag, uint32_t* flags, uint32_t* flip, unsigned* count,
                                     const uint32_t** ids) -> const void* {
            EXPECT_EQ(tag, 0x53395844u);
            *flags = s_materialFlags;
            *flip = 0;
            *count = 3;
            *ids = TEXTURE_IDS;
            return s_chunk.empty() ? nullptr : s_chunk.data();
        };
        gr.GrDdiRegisterId = [](unsigned, unsigned, unsigned) {};
        static bool (*s_metric)(unsigned, unsigned, uint32_t*);
        s_metric = m_saved->GrDdiGetMetric;
        gr.GrDdiGetMetric = [](unsigned device, unsigned metric, uint32_t* value) {
            auto found = s_metrics.find(metric);
            if (found == s_metrics.end()) return s_metric(device, metric, value);
            *value = found->second;
            return true;
        };
        D3d9LogClear();
    }
    // The object for shader 9 over the chunk; the test destroys it.
    CDdiShader* Make(const std::vector<uint8_t>& chunk) {
        s_chunk = chunk;
        return DdiShaderBinaryCreate(Context(), 9);
    }
    void Drop() { DdiShaderDestroyId(Context(), 9); }
    GrDdiCallbacks* m_saved = nullptr;
};

std::vector<std::vector<uint8_t>> Programs() {
    return {Dx9TestProgram(Dx9TestPixelTokens(), {{0 | 1 << 16, "grLightAmbient"}}),
            Dx9TestProgram(Dx9TestVertexTokens(), {{0 | 4 << 16, "grWorldViewProj"}})};
}

Dx9sTestTechnique Technique(const std::string& name, unsigned passes) {
    Dx9sTestTechnique technique;
    technique.name = name;
    technique.passes.resize(passes);
    return technique;
}

// Error and debug lines, each after its type.
std::vector<std::u16string> Errors(LogQueue* log) {
    std::vector<std::u16string> lines;
    unsigned type;
    while (const char16_t* line = LogQueueGet(log, &type))
        if (type == LOG_TYPE_ERROR || type == LOG_TYPE_DEBUG)
            lines.push_back((type ? u"E " : u"D ") + std::u16string(line));
    return lines;
}

} // namespace

// Techniques h, m and l in this order: each quality takes its own, and without a match the last one considered;
// a technique the device's versions do not reach is not considered.
TEST_F(Dx9ShaderBinaryTest, TechniquesFollowTheShaderQuality) {
    std::vector<uint8_t> three =
        Dx9sTestChunk({}, Programs(), {Technique("high", 3), Technique("medium", 2), Technique("low", 1)});
    for (auto [quality, passes] : {std::pair{3u, 3u}, {2u, 2u}, {1u, 1u}, {0u, 0u}}) {
        Context()->shaderQuality = quality;
        CDdiShader* shader = Make(three);
        EXPECT_EQ(shader->GetPassCount(), passes) << quality;
        EXPECT_EQ(shader->IsValid(), passes != 0);
        Drop();
    }
    Context()->shaderQuality = 1;
    EXPECT_EQ(Make(Dx9sTestChunk({}, Programs(), {Technique("high", 3), Technique("medium", 2)}))->GetPassCount(), 2u);
    Drop();
    Dx9sTestTechnique beyond = Technique("high", 4);
    beyond.pixelVersion = 0x0400;
    Context()->shaderQuality = 3;
    EXPECT_EQ(Make(Dx9sTestChunk({}, Programs(), {beyond, Technique("medium", 2)}))->GetPassCount(), 2u);
    Drop();
}

// A pass: culling from its word unless the material sets it, texture references resolved against the material's
// three textures, projected stages, the pixel program bound with its constant map, the fog colour of its flags.
TEST_F(Dx9ShaderBinaryTest, PassesApplyTheirStates) {
    Dx9sTestTechnique technique = Technique("high", 1);
    Dx9sTestPass& pass = technique.passes[0];
    pass.samplers = {0, 1};
    pass.stageWords = {0 | VS_TEXGEN_OUT_XYZW, 1, 2};
    pass.references = {1 | 0x100, 5, 0xFFFFFFFF};
    pass.flags = 0x100;
    pass.culling = 2;
    pass.renderStates = {1u << 27, 0, 1}; // ALPHABLENDENABLE
    std::vector<uint8_t> chunk = Dx9sTestChunk({{2, {}}, {7, {}}}, Programs(), {technique});
    Entry({Dx9Record(DDI_CMD_HAZE).Word(0x336699).Float(10).Float(100).Word(0)});
    CDdiShader* shader = Make(chunk);
    ASSERT_TRUE(shader->IsValid());
    DdiPassData data;
    ASSERT_TRUE(shader->SetPass(0, &data));
    EXPECT_EQ(data.samplerCount, 2u);
    EXPECT_EQ(std::vector<int32_t>(data.textureMap, data.textureMap + 2), (std::vector<int32_t>{2, 7}));
    EXPECT_EQ(std::vector<uint32_t>(data.transformWords, data.transformWords + 3),
              (std::vector<uint32_t>{11 + 0x100, 0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_TRUE(data.fileLayers);
    ASSERT_EQ(data.pixelConstantCount, 1u);
    EXPECT_EQ(data.pixelConstants[0], 6u);
    EXPECT_EQ(Device()->renderState[22], 2u);
    EXPECT_EQ(Device()->renderState[27], 1u);
    EXPECT_EQ(Device()->renderState[34], 0xFF7F7F7Fu);
    EXPECT_EQ(Device()->stageState[0][24], 256u);
    EXPECT_EQ(Device()->stageState[1][24], 0u);
    ASSERT_TRUE(Device()->pixelShader);
    EXPECT_EQ(Device()->pixelShader->tokens[0], 0xFFFF0104u);
    DdiPassInfo info;
    shader->GetPassInfo(0, &info);
    EXPECT_EQ(info.programId, -1);
    EXPECT_EQ(info.texCoordCount, 3u);
    Drop();

    // The material's own culling wins.
    s_materialFlags = 0x4;
    ASSERT_TRUE(Make(chunk)->SetPass(0, &data));
    EXPECT_EQ(Device()->renderState[22], 3u);
    Drop();
}

// With forced filtering and anisotropy 16, stages take the anisotropic upgrade until the first that sets a point
// filter; the rest of the pass keeps its own filters.
TEST_F(Dx9ShaderBinaryTest, TheAnisotropicUpgradeStopsAtTheFirstPointFilter) {
    s_metrics[12] = 1;
    s_metrics[19] = 0x8;
    Dx9sTestTechnique technique = Technique("high", 1);
    technique.passes[0].samplers = {0, 1, 0};
    std::vector<uint8_t> chunk = Dx9sTestChunk({{0, {1u << 5, 2}}, {1, {1u << 6, 1}}}, Programs(), {technique});
    CDdiShader* shader = Make(chunk);
    DdiPassData data;
    ASSERT_TRUE(shader->SetPass(0, &data));
    EXPECT_EQ(Device()->samplerState[0][6], 3u);
    EXPECT_EQ(Device()->samplerState[0][7], 2u);
    EXPECT_EQ(Device()->samplerState[0][10], 16u);
    EXPECT_EQ(Device()->samplerState[0][5], 2u);
    EXPECT_EQ(Device()->samplerState[1][6], 1u);
    EXPECT_NE(Device()->samplerState[2][6], 3u);
    EXPECT_EQ(Device()->samplerState[2][5], 2u);
    Drop();
}

// Data that does not hold together: logged once with the shader id and the rule it breaks, and the object has no
// pass.
TEST_F(Dx9ShaderBinaryTest, BrokenDataIsRefused) {
    LogQueue* log = LogQueueCreate(0);
    std::vector<uint8_t> chunk = Dx9sTestChunk({}, Programs(), {Technique("high", 1)});
    std::vector<uint8_t> pastTheEnd = chunk;
    Dx9TestPut(pastTheEnd, 28, (uint32_t)chunk.size());
    // A pixel program without its end token, a pass naming a pixel program as its vertex program, a sampler
    // state the device does not have: the back end's own rules.
    std::vector<std::vector<uint8_t>> noEnd = Programs();
    noEnd[0] = Dx9TestProgram({0xFFFF0104, 1, 0x800F0800, 0x90E40000});
    Dx9sTestTechnique crossed = Technique("high", 1);
    crossed.passes[0].vertex = 0;
    Dx9sTestTechnique unknownState = Technique("high", 1);
    unknownState.passes[0].samplers = {0};
    const struct {
        std::vector<uint8_t> chunk;
        const char16_t* line;
    } cases[] = {
        {pastTheEnd, u"offset past the chunk at 28"},
        {Dx9sTestChunk({}, noEnd, {Technique("high", 1)}), u"a program lacks its end token"},
        {Dx9sTestChunk({}, Programs(), {crossed}), u"the vertex program has no vertex version"},
        {Dx9sTestChunk({{0, {1u << 20, 1}}}, Programs(), {unknownState}), u"a sampler sets a state the device lacks"},
    };
    for (const auto& broken : cases) {
        CDdiShader* shader = Make(broken.chunk);
        EXPECT_FALSE(shader->IsValid());
        EXPECT_EQ(shader->GetPassCount(), 0u);
        Drop();
        // The error line, then the broken rule for whoever debugs the data.
        EXPECT_EQ(Errors(log),
                  (std::vector<std::u16string>{u"E Invalid shader data for 9.", u"D " + std::u16string(broken.line)}));
    }
    LogQueueDestroy(log);
}

// A binary pass with a vertex program draws through it: the program's vertex shader, its constants.
TEST_F(Dx9ShaderBinaryTest, ProgramsOfABinaryStayRegisteredWhileItLives) {
    Dx9sTestTechnique technique = Technique("high", 2);
    technique.passes[0].vertex = 1;
    std::vector<uint8_t> chunk = Dx9sTestChunk({}, Programs(), {technique});
    CDdiShader* shader = Make(chunk);
    DdiPassInfo info;
    shader->GetPassInfo(0, &info);
    ASSERT_GE(info.programId, 0);
    const uint32_t* map;
    unsigned count;
    ASSERT_TRUE(
        DdiShaderCacheGetVertexShader(Context()->shaderCache, &map, &count, info.programId, 0, 0, 0, nullptr, 0));
    EXPECT_EQ(count, 1u);
    shader->GetPassInfo(1, &info);
    EXPECT_EQ(info.programId, -1);
    unsigned live = D3d9LiveObjectsForTest();
    Drop();
    // The vertex shader made from the program went with it.
    EXPECT_EQ(D3d9LiveObjectsForTest(), live - 1);
}
