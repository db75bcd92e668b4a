#include <climits>
#include <map>

#include "Engine/Gr/Dx9/Dx9Fixture.h"
#include "Engine/Gr/GrMaterial.h"

namespace dx9_shader_test {

namespace {

// The core's material shaders, by id: passes of stage definitions, the last one marked.
std::map<unsigned, std::vector<std::vector<GrStageDef>>> s_shaders;
std::vector<unsigned> s_requests; // the room of every pass request
std::vector<std::pair<unsigned, unsigned>> s_registered;
bool s_binary;

bool GetPass(unsigned shaderId, unsigned pass, unsigned* stageCount, void* stages, uint32_t* flags, uint32_t* layerMask,
             unsigned* last) {
    s_requests.push_back(stageCount[pass]);
    auto found = s_shaders.find(shaderId);
    if (found == s_shaders.end() || pass >= found->second.size()) return false;
    const std::vector<GrStageDef>& defs = found->second[pass];
    if (defs.size() > stageCount[pass]) return false;
    std::copy(defs.begin(), defs.end(), (GrStageDef*)stages);
    stageCount[pass] = (unsigned)defs.size();
    *flags = 0;
    *layerMask = 0;
    *last = pass + 1 == found->second.size();
    return true;
}

GrStageDef Stage(uint32_t colorOp, int32_t layer = 0) {
    return {0x1, colorOp, 16, 0, layer, 0, -1, -1, -1};
}

constexpr uint32_t EMPTY_RENDER[] = {0, 0};
constexpr uint32_t EMPTY_STAGE[] = {0};
GrStageDef Output(uint32_t mode) {
    return {0, mode, GR_TEXOPS, 0, -1, INT32_MAX, -1, -1, -1};
}

class Dx9ShaderTest : public Dx9Fixture {
protected:
    Dx9ShaderTest() {
        s_shaders.clear();
        s_requests.clear();
        s_registered.clear();
        s_binary = false;
    }
    ~Dx9ShaderTest() override {
        if (m_saved) IDx9::Table()->callbacks = *m_saved;
        delete m_saved;
    }
    void CreateScripted() {
        Create();
        m_saved = new GrDdiCallbacks(IDx9::Table()->callbacks);
        GrDdiCallbacks& gr = IDx9::Table()->callbacks;
        gr.GrDdiShaderGetPass = GetPass;
        gr.GrDdiShaderIsBinary = [](unsigned) { return s_binary; };
        gr.GrDdiRegisterId = [](unsigned, unsigned type, unsigned id) { s_registered.push_back({type, id}); };
        D3d9LogClear();
    }
    static std::vector<std::string> Calls(const char* prefix) {
        std::vector<std::string> lines = D3d9LinesOf(prefix);
        D3d9LogClear();
        return lines;
    }
    GrDdiCallbacks* m_saved = nullptr;
};

using Dx9ShaderDeathTest = Dx9ShaderTest;

} // namespace

TEST_F(Dx9ShaderTest, RenderBlocksSetOnlyWhatChanges) {
    CreateScripted();
    const uint32_t blend[] = {1u << 19 | 1u << 27, 0, 5, 1}; // SRCBLEND source alpha, ALPHABLENDENABLE
    Dx9ShaderApplyRenderStates(Context(), 4, blend);
    EXPECT_EQ(Calls("SetRenderState"), (std::vector<std::string>{"SetRenderState(19, 5)", "SetRenderState(27, 1)"}));
    Dx9ShaderApplyRenderStates(Context(), 4, blend);
    EXPECT_TRUE(Calls("SetRenderState").empty());
    // Left out, the blend enable goes back to its default; the source blend stays.
    const uint32_t source[] = {1u << 19, 0, 5};
    Dx9ShaderApplyRenderStates(Context(), 3, source);
    EXPECT_EQ(Calls("SetRenderState"), std::vector<std::string>{"SetRenderState(27, 0)"});
    EXPECT_EQ(Device()->renderState[27], 0u);
    EXPECT_EQ(Device()->renderState[19], 5u);

    // The single setter: a default value gives up the mark, so the next block restores nothing.
    Dx9ShaderSetRenderState(Context(), 19, 2);
    Dx9ShaderApplyRenderStates(Context(), 2, EMPTY_RENDER);
    EXPECT_EQ(Calls("SetRenderState"), std::vector<std::string>{"SetRenderState(19, 2)"});
}

TEST_F(Dx9ShaderTest, StageBlocksRestoreTheirStagesDefaults) {
    CreateScripted();
    const uint32_t coordinates[] = {1u << 11, 0}; // TEXCOORDINDEX 0
    Dx9ShaderApplyTextureStageStates(Context(), 3, 2, coordinates);
    Dx9ShaderApplyTextureStageStates(Context(), 3, 1, EMPTY_STAGE);
    EXPECT_EQ(Calls("SetTextureStageState"),
              (std::vector<std::string>{"SetTextureStageState(3, 11, 0)", "SetTextureStageState(3, 11, 3)"}));
    const uint32_t linear[] = {1u << 5, 2}; // MAGFILTER linear
    Dx9ShaderApplySamplerStates(Context(), 2, 2, linear);
    Dx9ShaderApplySamplerStates(Context(), 2, 2, linear);
    Dx9ShaderApplySamplerStates(Context(), 2, 1, EMPTY_STAGE);
    EXPECT_EQ(Calls("SetSamplerState"),
              (std::vector<std::string>{"SetSamplerState(2, 5, 2)", "SetSamplerState(2, 5, 1)"}));
}

TEST_F(Dx9ShaderDeathTest, MalformedBlocksAreFatal) {
    CreateScripted();
    const uint32_t twoStates[] = {0x3, 0, 1};
    const uint32_t oneSampler[] = {0x20};
    const uint32_t noDefault[] = {1u << 7, 0, 1};
    EXPECT_DEATH(Dx9ShaderApplyRenderStates(Context(), 3, twoStates), "count == 2 \\+ bits");
    EXPECT_DEATH(Dx9ShaderApplyRenderStates(Context(), 1, EMPTY_RENDER), "count >= 2");
    EXPECT_DEATH(Dx9ShaderApplySamplerStates(Context(), 0, 1, oneSampler), "count == 1 \\+ bits");
    // A state without default cannot be left out once set.
    Dx9ShaderApplyRenderStates(Context(), 3, noDefault);
    EXPECT_DEATH(Dx9ShaderApplyRenderStates(Context(), 2, EMPTY_RENDER), "result != NODEF");
}

// The device's reset leaves every managed state at its default; the other stages' coordinate sets stay.
TEST_F(Dx9ShaderTest, AResetSetsTheDefaults) {
    CreateScripted();
    Dx9ShaderResetStates(Context());
    std::vector<std::string> lines = D3d9Lines();
    auto has = [&](const char* line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("SetRenderState(22, 3)"));
    EXPECT_TRUE(has("SetTextureStageState(0, 1, 4)"));
    EXPECT_TRUE(has("SetTextureStageState(7, 1, 1)"));
    EXPECT_TRUE(has("SetSamplerState(7, 5, 1)"));
    EXPECT_TRUE(has("SetTextureStageState(0, 11, 0)"));
    EXPECT_FALSE(has("SetTextureStageState(1, 11, 1)"));
    EXPECT_TRUE(has("SetVertexShaderConstantF(0, 53)"));
    EXPECT_TRUE(has("SetPixelShaderConstantF(0, 8)"));
}

// A two-pass shader: the first pass sets two stages, the second one, whose end returns stage 1 to DISABLE; the
// fog colour follows each pass's blend mode under haze.
TEST_F(Dx9ShaderTest, PassesApplyTheirBlocksAndFog) {
    CreateScripted();
    Context()->adapter.textureStages = 2;
    s_shaders[7] = {{Stage(13), Stage(3, 1), Output(14)}, {Stage(13), Output(3)}};
    s_shaders[8] = {{Stage(13), Output(0)}};
    Entry({Dx9Record(DDI_CMD_HAZE).Word(0x336699).Float(10).Float(100).Word(0)});
    ASSERT_TRUE(Context()->haze.enabled);

    DdiPassData data;
    bool last = true;
    ASSERT_TRUE(DdiShaderSelectPass(Context(), 7, 0, &data, &last));
    EXPECT_FALSE(last);
    EXPECT_EQ(s_requests, (std::vector<unsigned>{3, 3}));
    EXPECT_EQ(data.samplerCount, 2u);
    EXPECT_EQ(data.textureMap[1], 1);
    EXPECT_EQ(Device()->renderState[34], 0xFF7F7F7Fu);
    EXPECT_EQ(Device()->stageState[1][1], 7u); // ADD
    EXPECT_EQ(Device()->samplerState[1][5], 2u);

    ASSERT_TRUE(DdiShaderSelectPass(Context(), 7, 1, &data, &last));
    EXPECT_TRUE(last);
    EXPECT_EQ(data.samplerCount, 1u);
    EXPECT_EQ(Device()->renderState[34], 0u);
    EXPECT_EQ(Device()->stageState[1][1], 1u);
    EXPECT_EQ(Device()->stageState[1][4], 1u);
    EXPECT_EQ(Device()->samplerState[1][5], 1u);
    EXPECT_EQ(Device()->renderState[27], 1u); // ONE, ONE

    // Opaque passes take the haze's colour; the same pass again sets nothing.
    ASSERT_TRUE(DdiShaderSelectPass(Context(), 8, 0, &data, &last));
    EXPECT_EQ(Device()->renderState[34], 0x336699u);
    EXPECT_EQ(Device()->renderState[27], 0u);
    D3d9LogClear();
    ASSERT_TRUE(DdiShaderSelectPass(Context(), 8, 0, &data, &last));
    EXPECT_TRUE(D3d9Lines().empty());
}

TEST_F(Dx9ShaderTest, ShaderObjectsLiveFromFirstUseToTheirRetirement) {
    CreateScripted();
    s_shaders[3] = {{Stage(13), Output(0)}};
    auto prepare = [&](unsigned id) { return Dispatch(Dx9Record(DDI_CMD_VALIDATE_SHADER).Word(id)); };
    EXPECT_EQ(prepare(3), DDI_RESULT_OK);
    EXPECT_EQ(s_registered, (std::vector<std::pair<unsigned, unsigned>>{{DDI_ID_MATERIAL_SHADER, 3}}));
    // Made once: a second request asks the core nothing.
    s_requests.clear();
    EXPECT_EQ(prepare(3), DDI_RESULT_OK);
    EXPECT_TRUE(s_requests.empty());
    // No pass: never valid, and nothing is drawn with it.
    EXPECT_EQ(prepare(4), DDI_RESULT_NOT_DONE);
    DdiPassData data;
    bool last;
    EXPECT_FALSE(DdiShaderSelectPass(Context(), 4, 0, &data, &last));

    // A material with a binary whose program cannot be had gets the fixed-function object.
    s_binary = true;
    IDx9::Table()->callbacks.GrDdiShaderGetBinary = [](unsigned, uint32_t, uint32_t*, uint32_t*, unsigned*,
                                                       const uint32_t**) -> const void* { return nullptr; };
    s_shaders[9] = {{Stage(13), Output(0)}};
    s_requests.clear();
    EXPECT_EQ(prepare(9), DDI_RESULT_OK);
    EXPECT_FALSE(s_requests.empty());

    // Retired ids go; an id never used is nothing.
    Dispatch(Dx9Record(DDI_CMD_DESTROY_ID).Word(DDI_ID_MATERIAL_SHADER).Word(3));
    Dispatch(Dx9Record(DDI_CMD_DESTROY_ID).Word(DDI_ID_MATERIAL_SHADER).Word(500));
    EXPECT_FALSE(Context()->shaderArray[3]);
    EXPECT_TRUE(Context()->shaderArray[9]);
    s_requests.clear();
    EXPECT_EQ(prepare(3), DDI_RESULT_OK);
    EXPECT_FALSE(s_requests.empty());
}

} // namespace dx9_shader_test
