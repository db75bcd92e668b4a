#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <map>
#include <memory>
#include <vector>

#include "Engine/Gr/DdiState.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/ShaderStage.h"

namespace {

// The graphics core's answer for one pass: the simplest alternative whose stage count fits the room asked with.
struct ScriptPass {
    std::vector<std::vector<GrStageDef>> alternatives; // most stages first
    uint32_t materialFlags = 0;
    uint32_t layerMask = 0;
    bool last = false;
};

std::vector<ScriptPass> s_passes;
std::vector<unsigned> s_requests; // the room of every request

bool GetPass(unsigned, unsigned pass, unsigned* stageCount, void* stages, uint32_t* flags, uint32_t* layerMask,
             unsigned* last) {
    s_requests.push_back(stageCount[pass]);
    if (pass >= s_passes.size()) return false;
    const ScriptPass& script = s_passes[pass];
    for (const std::vector<GrStageDef>& defs : script.alternatives) {
        if (defs.size() > stageCount[pass]) continue;
        std::copy(defs.begin(), defs.end(), (GrStageDef*)stages);
        stageCount[pass] = (unsigned)defs.size();
        *flags = script.materialFlags;
        *layerMask = script.layerMask;
        *last = script.last;
        return true;
    }
    return false;
}

// A texture stage sampling layer 0 through coordinate set 0, colour from the texture.
GrStageDef Stage(uint32_t colorOp, uint32_t texFlags = 0, int32_t texArray = 0, int32_t transform = -1) {
    return {0x1, colorOp, 16, texFlags, 0, texArray, transform, -1, -1};
}
// A stage that sets alpha too, which lets its flag 0x40000 raise the alpha-test reference.
GrStageDef AlphaStage(uint32_t texFlags) {
    return {0x1 | 0x2, 13, 13, texFlags, 0, 0, -1, -1, -1};
}
GrStageDef Output(uint32_t mode, uint32_t texFlags = 0) {
    return {0, mode, GR_TEXOPS, texFlags, -1, INT32_MAX, -1, -1, -1};
}

ShaderStageTarget Target() {
    ShaderStageTarget target = {};
    target.textureStages = 8;
    return target;
}

using Built = std::unique_ptr<ShaderStagePasses>;

Built Build(const std::vector<ScriptPass>& passes, const ShaderStageTarget& target = Target()) {
    s_passes = passes;
    s_requests.clear();
    GrDdiCallbacks gr = {};
    gr.GrDdiShaderGetPass = GetPass;
    Built built = std::make_unique<ShaderStagePasses>();
    ShaderStageBuild(gr, 1, target, built.get());
    return built;
}

Built BuildOne(std::vector<GrStageDef> defs, uint32_t materialFlags = 0, const ShaderStageTarget& target = Target()) {
    ScriptPass pass;
    pass.alternatives = {defs};
    pass.materialFlags = materialFlags;
    pass.last = true;
    return Build({pass}, target);
}

// Blocks decoded into state -> value.
using States = std::map<unsigned, uint32_t>;
States Decode(const uint32_t* block, unsigned masks) {
    States states;
    const uint32_t* value = block + masks;
    for (unsigned word = 0; word < masks; ++word)
        for (unsigned bit = 0; bit < 32; ++bit)
            if (block[word] >> bit & 1) states[32 * word + bit] = *value++;
    return states;
}

// Per slot: the stage block and the sampler block; then the render block.
struct Blocks {
    std::vector<States> stage;
    std::vector<States> sampler;
    States render;
};
Blocks BlocksOf(const ShaderStagePasses& passes, unsigned pass) {
    ShaderStagePass record;
    ShaderStageGetPass(passes, pass, &record);
    Blocks blocks;
    const uint32_t* block = record.blocks;
    for (unsigned slot = 0; slot < record.stageCount; ++slot) {
        blocks.stage.push_back(Decode(block, 1));
        block += ShaderStageBlockLength(block);
        blocks.sampler.push_back(Decode(block, 1));
        block += ShaderStageBlockLength(block);
    }
    blocks.render = Decode(block, 2);
    EXPECT_EQ(block + ShaderRenderBlockLength(block), passes.words.Term()) << "the last pass ends the words";
    return blocks;
}

} // namespace

// One opaque texture: every word in its place, and only the states away from their defaults.
TEST(ShaderStage, AnOpaqueTextureLaysOutItsRecord) {
    Built passes = BuildOne({Stage(13), Output(0)});
    ASSERT_EQ(passes->passCount, 1u);
    EXPECT_EQ(passes->stageCount[0], 2u);
    const std::vector<uint32_t> expected = {
        0,          0,
        0,                      // blend mode, pass flags, key bits
        0,          0xFFFFFFFF, // texture-coordinate words
        0,          0xFFFFFFFF, // layers
        0xFFFFFFFF, 0xFFFFFFFF, // transforms
        1u << 4,    3,          // stage 0: ALPHAOP select argument 2
        0xE0,       2,
        2,          1, // sampler 0: linear magnification and minification, point mips
        0,          0, // the stage that ends the pass: everything back to its default
        1u << 22,   1u << (55 - 32),
        1,          3, // no culling, stencil replace
    };
    EXPECT_EQ(std::vector<uint32_t>(passes->words.Ptr(), passes->words.Term()), expected);
}

TEST(ShaderStage, TextureCoordinateWords) {
    constexpr uint32_t PROCEDURAL = 0x1000 | DDI_TEXFLAG_PROCEDURAL_3D;
    struct Case {
        int32_t texArray;
        uint32_t texFlags;
        int32_t transform;
        uint32_t word;
    };
    const Case cases[] = {
        {2, 0, -1, 2},
        {2, 0, 5, 0x8002},
        {-1, 0, -1, 0x22C},  // camera-space position, three components
        {-2, 0, -1, 0x22B},  // normal
        {-3, 0, -1, 0x2228}, // reflection vector: it keeps its third component
        {-3, PROCEDURAL, -1, 0x2328},
        {-3, PROCEDURAL, 0, 0x12128},
        {-1, 0, 1, 0x802C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        ShaderStagePass record;
        Built passes = BuildOne({Stage(13, c.texFlags, c.texArray, c.transform), Output(0)});
        ShaderStageGetPass(*passes, 0, &record);
        EXPECT_EQ(record.texCoords[0], c.word);
        EXPECT_EQ(record.texCoords[1], 0xFFFFFFFFu);
    }
    // A perturbation's transform word carries 0x100, and the pass loads both kinds of matrices.
    ShaderStagePass record;
    Built passes = BuildOne({Stage(13, 0x800000, 0, 5), Stage(13), Output(0)});
    ShaderStageGetPass(*passes, 0, &record);
    EXPECT_EQ(record.transforms[0], 0x105u);
    EXPECT_EQ(record.transforms[1], 0xFFFFFFFFu);
    EXPECT_EQ(record.flags, (uint32_t)(SHADER_PASS_TEX_TRANSFORMS | SHADER_PASS_PERTURBATION));
}

TEST(ShaderStage, OutputBlendsTestsAndCulls) {
    struct Case {
        const char* name;
        uint32_t mode;
        uint32_t stageFlags; // of a stage that sets alpha
        uint32_t materialFlags;
        uint32_t outputFlags;
        States render;
    };
    const Case cases[] = {
        {"mode 1", 1, 0, 0, 0, {{15, 1}, {22, 1}, {24, 128}, {25, 7}, {27, 1}, {55, 3}}},
        {"mode 2 raised", 2, 0x40000, 0, 0, {{15, 1}, {22, 1}, {24, 63}, {25, 4}, {27, 1}, {55, 3}}},
        {"mode 5", 5, 0, 0, 0, {{15, 1}, {20, 5}, {22, 1}, {25, 7}, {27, 1}, {55, 3}}},
        {"mode 7 raised", 7, 0x40000, 0, 0, {{15, 1}, {19, 5}, {20, 6}, {22, 1}, {24, 192}, {25, 7}, {27, 1}, {55, 3}}},
        {"mode 8", 8, 0, 0, 0, {{15, 1}, {19, 6}, {20, 5}, {22, 1}, {24, 254}, {25, 4}, {27, 1}, {55, 3}}},
        {"mode 14", 14, 0, 0, 0, {{19, 9}, {20, 3}, {22, 1}, {27, 1}, {55, 3}}},
        {"counter-clockwise", 0, 0, 0x4, 0, {{55, 3}}},
        {"clockwise", 0, 0, 0x8, 0, {{22, 2}, {55, 3}}},
        {"stencil increment", 0, 0, 0x800000, 0, {{22, 1}, {55, 4}}},
        {"stencil less", 0, 0, 0x2000000, 0, {{22, 1}, {56, 2}}},
        {"wireframe", 0, 0, 0, 0x400000, {{8, 2}, {22, 1}, {55, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Built passes = BuildOne({AlphaStage(c.stageFlags), Output(c.mode, c.outputFlags)}, c.materialFlags);
        ASSERT_EQ(passes->passCount, 1u);
        Blocks blocks = BlocksOf(*passes, 0);
        EXPECT_EQ(blocks.render, c.render);
        EXPECT_TRUE(blocks.stage[1].empty());
        EXPECT_TRUE(blocks.sampler[1].empty());
    }
}

TEST(ShaderStage, StagesTakeTheirOperationsAndFilters) {
    constexpr uint32_t MIN_BIAS = 0xBF000000; // -0.5
    struct Case {
        const char* name;
        GrStageDef stage;
        uint32_t caps;
        bool trilinear;
        uint32_t forceFiltering;
        States stageStates;
        States sampler;
    };
    GrStageDef swapped = Stage(19);
    swapped.argFlags = 0x10 | 0x100 | 0x1000; // diffuse and the complemented texture factor, given the other way
    GrStageDef uncomplemented = Stage(15);    // complemented by default: the flag takes it back
    uncomplemented.argFlags |= 0x40;
    GrStageDef alpha = Stage(13, 0x180);
    alpha.alphaOp = 13;
    alpha.argFlags |= 0x2 | 0x800;
    const Case cases[] = {
        {"anisotropy 8",
         Stage(13, 0x2000),
         DDI_CAPS_ANISOTROPY_4 | DDI_CAPS_ANISOTROPY_8,
         false,
         0,
         {{4, 3}},
         {{5, 2}, {6, 3}, {7, 1}, {10, 8}}},
        {"no anisotropy", Stage(13, 0x2000), 0, false, 0, {{4, 3}}, {{5, 2}, {6, 2}, {7, 1}}},
        {"forced",
         Stage(13),
         DDI_CAPS_ANISOTROPY_4 | DDI_CAPS_ANISOTROPY_16,
         false,
         1,
         {{4, 3}},
         {{5, 2}, {6, 3}, {7, 2}, {10, 16}}},
        {"trilinear but point mips",
         Stage(13, 0x10000 | 0x8000),
         0,
         true,
         0,
         {{4, 3}},
         {{5, 2}, {6, 2}, {7, 1}, {8, MIN_BIAS}}},
        {"bump mapping",
         Stage(23, 0x2000),
         DDI_CAPS_ANISOTROPY_4,
         true,
         0,
         {{1, 22}, {4, 3}},
         {{5, 2}, {6, 2}, {7, 2}}},
        {"swapped", swapped, 0, false, 0, {{1, 18}, {2, 0x13}, {3, 0}, {4, 3}}, {{5, 2}, {6, 2}, {7, 1}}},
        {"complemented", Stage(15), 0, false, 0, {{2, 0x12}, {4, 3}}, {{5, 2}, {6, 2}, {7, 1}}},
        {"not complemented", uncomplemented, 0, false, 0, {{4, 3}}, {{5, 2}, {6, 2}, {7, 1}}},
        {"alpha and clamps", alpha, 0, false, 0, {{4, 4}, {6, 0}}, {{1, 3}, {2, 3}, {5, 2}, {6, 2}, {7, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderStageTarget target = Target();
        target.caps = c.caps;
        target.trilinear = c.trilinear;
        target.forceFiltering = c.forceFiltering;
        Built passes = BuildOne({c.stage, Output(0)}, 0, target);
        ASSERT_EQ(passes->passCount, 1u);
        Blocks blocks = BlocksOf(*passes, 0);
        EXPECT_EQ(blocks.stage[0], c.stageStates);
        EXPECT_EQ(blocks.sampler[0], c.sampler);
    }
}

// The core is asked with the room the device has and, for a pass that cannot be built, with one stage less.
TEST(ShaderStage, ARefusedPassIsAskedAgainWithOneStageFewer) {
    ScriptPass pass;
    pass.alternatives = {{Stage(13), Stage(1), Output(0)}, {Stage(13), Output(3)}}; // op 1: no device runs it
    pass.last = true;
    ShaderStageTarget target = Target();
    target.textureStages = 2;
    Built passes = Build({pass}, target);
    EXPECT_EQ(s_requests, (std::vector<unsigned>{3, 2}));
    ASSERT_EQ(passes->passCount, 1u);
    EXPECT_EQ(passes->stageCount[0], 2u);
    EXPECT_EQ(passes->words[0], 3u);

    // Without bump mapping a pass of one bump stage has nothing simpler: the shader has no pass.
    target.noBumpMapping = true;
    passes = BuildOne({Stage(23), Output(0)}, 0, target);
    EXPECT_EQ(passes->passCount, 0u);
    EXPECT_EQ(passes->words.Count(), 0u);
    EXPECT_EQ(s_requests, (std::vector<unsigned>{3, 2}));

    // A malformed output definition fails the pass in the same way.
    GrStageDef output = Output(0);
    output.pixelProgram = 4;
    EXPECT_EQ(BuildOne({Stage(13), output})->passCount, 0u);
}

TEST(ShaderStage, PassesCarryTheirFlags) {
    auto pass = [](std::vector<GrStageDef> defs, uint32_t flags, uint32_t layers, bool last) {
        ScriptPass p;
        p.alternatives = {defs};
        p.materialFlags = flags;
        p.layerMask = layers;
        p.last = last;
        return p;
    };
    GrStageDef vertexColor = Stage(13, 0x20);
    ShaderStageTarget target = Target();
    target.halfTexel = true;
    Built passes = Build({pass({Stage(13), Output(0)}, 0x4000000 | 0x20, 0x1, false),
                          pass({vertexColor, Output(3)}, 0x4000000 | 0x40, 0x4, false),
                          pass({Stage(13, 0x80000), Output(3)}, 0x40000000 | 0x80000000, 0x0, true)},
                         target);
    ASSERT_EQ(passes->passCount, 3u);
    EXPECT_EQ(passes->layerMask, 0x5u);
    std::vector<uint32_t> flags, keys;
    for (unsigned p = 0; p < 3; ++p) {
        ShaderStagePass record;
        ShaderStageGetPass(*passes, p, &record);
        flags.push_back(record.flags);
        keys.push_back(record.keyBits);
    }
    // Later passes compare depth LESSEQUAL unless a stage drops it; colour and alpha writes follow the material.
    EXPECT_EQ(flags, (std::vector<uint32_t>{SHADER_PASS_NO_COLOR_WRITES,
                                            SHADER_PASS_LATER_DEPTH_LESSEQUAL | SHADER_PASS_ALPHA_WRITES_ONLY,
                                            SHADER_PASS_HALF_TEXEL}));
    EXPECT_EQ(keys, (std::vector<uint32_t>{0, 1, 0}));

    // A pass the core cannot give ends the shader with the passes before it.
    passes = Build({pass({Stage(13), Output(0)}, 0, 0, false)});
    EXPECT_EQ(passes->passCount, 1u);
}

TEST(ShaderStageDeathTest, InconsistentDefinitionsAreFatal) {
    GrStageDef current = Stage(13);
    current.argFlags = 0;
    EXPECT_DEATH(BuildOne({current, Output(0)}), "stage");
    EXPECT_DEATH(BuildOne({Stage(13, 0x1000, -1), Output(0)}), "texFlags & DDI_TEXFLAG_PROCEDURAL_3D");
    EXPECT_DEATH(BuildOne({Stage(13, 0x1000 | DDI_TEXFLAG_PROCEDURAL_3D, 1), Output(0)}), "texArray < 0");
    EXPECT_DEATH(BuildOne({Stage(13, 0, -4), Output(0)}), "No valid case for switch variable 'texArray'");
    EXPECT_DEATH(BuildOne({Output(0)}), "stage");
    EXPECT_DEATH(ShaderGetRenderStateDefault(64), "index < SHADER_RS_COUNT");
    EXPECT_DEATH(ShaderGetRenderStateDefault(7), "result != NODEF");
}

TEST(ShaderStage, DefaultsAndConstantNames) {
    EXPECT_EQ(ShaderGetRenderStateDefault(SHADER_RS_CULLMODE), 3u);
    EXPECT_EQ(ShaderGetTextureStageDefault(0, SHADER_TSS_COLOROP), 4u);
    EXPECT_EQ(ShaderGetTextureStageDefault(3, SHADER_TSS_COLOROP), 1u);
    EXPECT_EQ(ShaderGetTextureStageDefault(3, SHADER_TSS_TEXCOORDINDEX), 3u);

    EXPECT_EQ(ShaderFindConstant("grTime"), 49u);
    for (unsigned id = 0; id < SHADER_CONSTANTS; ++id)
        EXPECT_EQ(ShaderFindConstant(ShaderGetConstantName(id)), id) << id;
    for (const char* name : {"grUnknown", "gr", "myTime", "", "grTimes"})
        EXPECT_EQ(ShaderFindConstant(name), SHADER_CONSTANTS) << name;
}
