// Each way of building a material is checked against the material it must equal: the graphics core shares equal
// materials, so a built material and the expected one made by hand are one object.
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Model/ModelMaterialTest.h"
#include "ModelTestMaterials.h"
#include "Support/LogCount.h"

using namespace IModelMaterial;

namespace {

// Compares the objects behind the handles, since two handles can stand for one material. A null on
// either side counts as a mismatch, so two failed builds cannot pass as equal.
bool Same(HGrMaterial a, HGrMaterial b) {
    return a && b && HandleGetObject(a, GR_MATERIAL_KEY) == HandleGetObject(b, GR_MATERIAL_KEY);
}

// One stage of explicit passes, from a layer of the layers.
struct Stage {
    // Picks the texture, transform and index that Passes copies for the stage. Several stages may
    // name the same layer, as in the multi-pass cases below, where layer 1 comes back in each
    // later pass.
    unsigned layer;
    uint32_t arg, colorOp, alphaOp, texFlags;
};

// Builds a material from passes written out by hand. bufferOps and counts hold one entry for each
// pass, so they must be equally long, and the counts must add up to the number of stages. Counts
// {1, 2} give stage 0 to the first pass and stages 1 and 2 to the second.
HGrMaterial Passes(const Layers& layers, const std::vector<uint32_t>& bufferOps, const std::vector<unsigned>& counts,
                   const std::vector<Stage>& stages, uint32_t flags, unsigned sortOrder) {
    std::vector<uint32_t> args, colorOps, alphaOps, texFlags;
    std::vector<HGrTexture> textures;
    std::vector<int32_t> transforms, indices;
    for (const Stage& stage : stages) {
        args.push_back(stage.arg);
        colorOps.push_back(stage.colorOp);
        alphaOps.push_back(stage.alphaOp);
        texFlags.push_back(stage.texFlags);
        textures.push_back(layers.textures[stage.layer]);
        transforms.push_back(layers.transforms[stage.layer]);
        indices.push_back(layers.indices[stage.layer]);
    }
    return GrMaterialCreatePasses((unsigned)bufferOps.size(), bufferOps.data(), counts.data(), (unsigned)stages.size(),
                                  args.data(), textures.data(), colorOps.data(), alphaOps.data(), texFlags.data(),
                                  transforms.data(), indices.data(), flags, sortOrder);
}

// Takes the layers as they are, ops and flags included. A test that expects the builder to change
// a layer makes that change in its Layers before calling this.
HGrMaterial Fixed(const Layers& layers, uint32_t flags, unsigned sortOrder) {
    return GrMaterialCreate(layers.count, layers.textures, layers.ops, layers.flags, layers.transforms, layers.indices,
                            flags, sortOrder);
}

class ModelMaterialBuildTest : public ModelMaterialTest {
protected:
    void TearDown() override {
        // The kept handles close first, while the device and the material module they were made
        // with still exist; the base class then shuts both down.
        for (HGrMaterial material : m_materials)
            HandleClose(material);
        ModelMaterialTest::TearDown();
    }
    // A geometry of one material of count layers with these ops and texture flags, its textures resolved.
    // Each a file of its own.
    const ModelLayeredMtl& Material(const std::vector<uint32_t>& ops, const std::vector<uint32_t>& flags,
                                    uint32_t pixelShaderId = 0, uint32_t sortOrder = 2) {
        // The model gets as many texture paths as layers, and MaterialModel gives layer i path i,
        // so each layer has a texture of its own and a swapped layer shows up as a different
        // material.
        FixtureLayeredMtl mtl;
        mtl.shaders.resize(ops.size());
        m_geometry = Load(MaterialModel({mtl}, (unsigned)ops.size()), m_fileId++);
        // Tests call this several times, and only the first call may find the module not yet set
        // up.
        if (!s_mtl.initialized) ModelTexInitialize();
        for (size_t i = 0; i < ops.size(); ++i) {
            // The values are written into the loaded geometry, replacing what the file gave. flags
            // is read with the index of ops, so it needs at least as many entries.
            ModelShader& layer = m_geometry->m_shaders[i];
            layer.texOp = ops[i];
            layer.texFlags = flags[i];
            layer.transform = 0;
            // Each layer gets a different transform, 4 for layer 0 and 5 for layer 1, so a stage
            // built with the wrong layer's transform does not match.
            layer.texTransform = (int32_t)i + 4;
        }
        ModelLayeredMtl& material = m_geometry->m_layeredMtls[0];
        material.pixelShaderId = pixelShaderId;
        material.sortOrder = sortOrder;
        // This value comes back as the 0x80 in the flags of the expected materials.
        material.renderFlags = 0x80;
        ModelResolveTextures(m_geometry, false, m_blitTexs, 0);
        return material;
    }
    // Reads through m_geometry, which the next call of Material replaces, so mtl must come from
    // the latest call.
    Layers Read(const ModelLayeredMtl& mtl) {
        Layers layers;
        ReadLayers(m_geometry, mtl, m_blitTexs, &layers);
        return layers;
    }
    // Takes over the handle and hands it back, so a material can be built inside an expression.
    // TearDown closes it; a test must not close it as well.
    HGrMaterial Keep(HGrMaterial material) {
        m_materials.push_back(material);
        return material;
    }
    // Runs the whole choice between the builders, with no creation flags. The set flags that the
    // builder reports are dropped here.
    HGrMaterial Layered(const ModelLayeredMtl& mtl, uint32_t key = 0) {
        uint32_t setFlags = 0;
        return Keep(ModelBuildLayeredMaterial(m_geometry, mtl, key, m_blitTexs, 0, 0, &setFlags));
    }

    ModelGeometry* m_geometry = nullptr;
    // Material counts this up so that each call loads a new file instead of meeting a geometry the
    // cache still holds, with its edited layers.
    uint32_t m_fileId = 0x2AC58;
    HGrTexture m_blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
    std::vector<HGrMaterial> m_materials;
};

} // namespace

TEST(ModelMaterialSortOrder, BlendingFirstLayersAndSortElevenAreTranslucent) {
    struct Case {
        unsigned sort;
        uint32_t op;
        unsigned expected;
    };
    // Sort 11 gives 15 even with op 0, and ops 1, 2, 7 and 8 give 15 at sort 2. Ops 0 and 3 leave
    // the result at 11 when the sort is not 11, so an adding first layer does not count as
    // blending here.
    const Case cases[] = {{11, 0, 15}, {2, 1, 15}, {2, 0, 11}, {2, 2, 15}, {2, 7, 15}, {2, 8, 15}, {0, 3, 11}};
    for (const Case& c : cases)
        EXPECT_EQ(ModelMaterialSortOrder(c.sort, c.op), c.expected) << c.sort << ", " << c.op;
}

TEST_F(ModelMaterialBuildTest, TwoLayerProgramWithoutPixelProgramsDrawsLayerOneInOnePass) {
    const ModelLayeredMtl& mtl = Material({0, 13}, {0x21, 0x11}, 1);
    Layers layers = Read(mtl);
    SetCaps(0);
    // One pass of one stage, which takes its texture, transform and flags 0x11 from layer 1;
    // nothing of layer 0 is left in it.
    HGrMaterial expected = Keep(Passes(layers, {0}, {1}, {{1, 0x603, 14, 14, 0x11}}, 0x80, 2));
    EXPECT_TRUE(Same(Layered(mtl), expected));
    // The recorder was cleared in SetUp, so this counts the validations of both the built and the
    // expected material.
    EXPECT_EQ(m_recorder.Count(DDI_CMD_VALIDATE_SHADER), 1u);

    // A device that cannot draw it gets the fixed-function material.
    m_recorder.AnswerOnce(DDI_CMD_VALIDATE_SHADER, DDI_RESULT_FAILED);
    EXPECT_TRUE(Same(Layered(mtl), Keep(Fixed(layers, 0x80, 2))));

    // With material programs, the glow program over both layers, replacing the frame when opaque.
    SetCaps(0x8000 | 0x200);
    const unsigned textureCount = 2;
    // Frame blend 0 goes with sort 2 and frame blend 7 with sort 11.
    for (uint32_t frameBlend : {0u, 7u}) {
        const unsigned sort = frameBlend ? 11 : 2;
        // mtl refers to this same object, so the next build sees the new sort without loading
        // another model.
        m_geometry->m_layeredMtls[0].sortOrder = sort;
        HGrMaterial glow = Keep(GrMaterialCreateProgrammed(1, &s_mtl.glowProgram, nullptr, &textureCount,
                                                           layers.textures, layers.flags, layers.transforms,
                                                           layers.indices, &frameBlend, 0x1800080, sort));
        EXPECT_TRUE(Same(Layered(mtl), glow)) << frameBlend;
    }
}

TEST_F(ModelMaterialBuildTest, MaterialModeOneDoublesVertexBlendedLayers) {
    const ModelLayeredMtl& mtl = Material({0, 13}, {0x22, 0x11});
    Layers layers = Read(mtl);
    EXPECT_TRUE(Same(Layered(mtl), Keep(Fixed(layers, 0x80, 2))));
    ModelSetMaterialMode(1);
    // In mode 1 the first layer's 0x22 becomes 0x24 and the material gains 0x2000. Layer 1 with
    // 0x11 stays as it was, so only the vertex-blended layer may change.
    layers.flags[0] = 0x24;
    EXPECT_TRUE(Same(Layered(mtl), Keep(Fixed(layers, 0x80 | 0x2000, 2))));
}

TEST_F(ModelMaterialBuildTest, MultiPassFallbacksDrawTheLayersAfterTheFirst) {
    struct Case {
        const char* name;
        // The ops and the sort go into the builder, and mode is set before it runs; the last three
        // fields describe the passes it must produce.
        std::vector<uint32_t> ops;
        unsigned sort;
        unsigned mode;
        std::vector<uint32_t> bufferOps;
        std::vector<unsigned> counts;
        std::vector<Stage> stages;
    };
    // Set on the stages of every pass after the first, and absent from the first pass.
    const uint32_t L = 0x80000;
    // The first pass draws layer 1 alone. Each further layer gets a pass of two stages, its own
    // and then layer 1 again, so four layers make counts {1, 2, 2}. A later pass blends by its
    // layer's op, except that op 3 becomes 4. Mode 1 turns the first colour op from 13 into 14 and
    // the further layer's alpha op from 0x10 into 0x15.
    const Case cases[] = {
        {"three layers, an adding third",
         {0, 13, 3},
         2,
         0,
         {0, 4},
         {1, 2},
         {{1, 0xc03, 13, 14, 0x11}, {2, 3, 0, 0x10, 0x12 | L}, {1, 2, 0x10, 14, 0x11 | L}}},
        {"three layers in mode 1, a blending third, translucent",
         {0, 13, 7},
         11,
         1,
         {7, 7},
         {1, 2},
         {{1, 0xc03, 14, 14, 0x11}, {2, 3, 0, 0x15, 0x12 | L}, {1, 2, 0x10, 14, 0x11 | L}}},
        {"four layers",
         {0, 13, 14, 5},
         2,
         0,
         {0, 14, 5},
         {1, 2, 2},
         {{1, 0xc03, 13, 14, 0x11},
          {2, 3, 0, 0x10, 0x12 | L},
          {1, 2, 0x10, 14, 0x11 | L},
          {3, 3, 0, 0x10, 0x14 | L},
          {1, 2, 0x10, 14, 0x11 | L}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSetMaterialMode(c.mode);
        Layers layers = {};
        layers.count = (unsigned)c.ops.size();
        for (unsigned i = 0; i < layers.count; ++i) {
            layers.textures[i] = s_mtl.textures[i];
            layers.ops[i] = c.ops[i];
            // Layer 0 gets 0, and layers 1, 2 and 3 get 0x11, 0x12 and 0x14, the values that the
            // stages in the table repeat.
            layers.flags[i] = i ? 0x10 | 1u << (i - 1) : 0;
            // Layer 2 differs from the others, so taking a transform from the wrong layer changes
            // the material.
            layers.transforms[i] = i == 2 ? -1 : 0;
            layers.indices[i] = -1;
        }
        HGrMaterial expected = Keep(Passes(layers, c.bufferOps, c.counts, c.stages, 0x80, c.sort));
        EXPECT_TRUE(Same(Keep(ModelMaterialMultiPass(layers, 0x80, c.sort, false, false)), expected));
    }
    Layers layers = {};
    // With one layer there is nothing after the first to draw, and the builder answers null so
    // that its caller can tell.
    layers.count = 1;
    EXPECT_FALSE(ModelMaterialMultiPass(layers, 0, 2, false, false));
    // Layer 1 alone reading coordinate set 1 would leave set 0 unread: not a pass the core takes.
    layers.count = 2;
    layers.textures[0] = layers.textures[1] = s_mtl.textures[0];
    layers.transforms[1] = 1;
    EXPECT_FALSE(ModelMaterialMultiPass(layers, 0, 2, false, false));
}

TEST_F(ModelMaterialBuildTest, TranslucentTwoLayerBlendIsOneTwoStagePass) {
    for (unsigned mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        ModelSetMaterialMode(mode);
        const ModelLayeredMtl& mtl = Material({0, 5}, {0x9, 0x22 | 0x400});
        Layers layers = Read(mtl);
        // Layer 1 comes first and layer 0 second. Of the flags 0x422 only 0x400 survives, and of
        // 0x9 nothing. The mode changes just the first colour op, 13 or 14, and the sort passes
        // through ModelMaterialSortOrder, which makes 11 of sort 2 and op 0.
        HGrMaterial expected =
            Keep(Passes(layers, {7}, {2}, {{1, 0xc03, mode ? 14u : 13u, 0, 0x400}, {0, 9, 0x13, 0, 0}}, 0x80,
                        ModelMaterialSortOrder(2, 0)));
        EXPECT_TRUE(Same(Keep(ModelBuildTranslucentMaterial(m_geometry, mtl, m_blitTexs, 0)), expected));
    }
}

TEST_F(ModelMaterialBuildTest, StagesAndAddingLayers) {
    // Vertex-blended layers light by the vertex colour; a layer that samples nothing of its own is left out.
    const ModelLayeredMtl& staged = Material({0, 13, 14}, {0x22 | 0x8, 0x11, 0x200022});
    Layers layers = Read(staged);
    // Three layers give two stages: layer 2 with flags 0x200022 is the one left out. The flags of
    // the other two are expected as 0.
    HGrMaterial expected = Keep(
        Passes(layers, {7}, {2}, {{0, 0x621, 13, 13, 0}, {1, 1, 13, 0x10, 0}}, 0x80, ModelMaterialSortOrder(2, 0)));
    EXPECT_TRUE(Same(Keep(ModelMaterialStages(layers, 0x80, 2)), expected));
    // An op that the stages cannot express makes the builder return null; it does not leave the
    // layer out.
    layers.ops[1] = 5;
    EXPECT_FALSE(ModelMaterialStages(layers, 0x80, 2));

    const ModelLayeredMtl& added = Material({3, 3}, {0x400, 0x0});
    layers = Read(added);
    // The expected changes go into a copy, because the builder must still be given the layers with
    // op 3.
    Layers four = layers;
    four.ops[0] = four.ops[1] = 4;
    // The builder adds 0x12 to the flags each layer had, so 0x400 becomes 0x412 and 0 becomes
    // 0x12, and it raises sort 2 to 11.
    four.flags[0] = 0x412;
    four.flags[1] = 0x12;
    EXPECT_TRUE(Same(Keep(ModelMaterialOp3(layers, 0x80, 2)), Keep(Fixed(four, 0x80, 11))));
    // A single layer with flag 0x1 is enough for the builder to refuse the whole material.
    layers.flags[1] = 0x1;
    EXPECT_FALSE(ModelMaterialOp3(layers, 0x80, 2));
}

TEST_F(ModelMaterialBuildTest, EffectKeysSkipSortElevenAndAddingFirstLayers) {
    struct Case {
        uint32_t op;
        unsigned sort;
        bool effects;
    };
    // Sort 11 and first op 3 each keep the key from the effects on their own; the last case has
    // neither and must reach them.
    for (const Case& c : {Case{0, 11, false}, Case{3, 2, false}, Case{0, 2, true}}) {
        SCOPED_TRACE(c.sort);
        const ModelLayeredMtl& mtl = Material({c.op}, {0}, 0, c.sort);
        // Counting starts before the build, so that the line logged for the key is seen.
        CLogCount missing(LOG_TYPE_PERF, u"no effect found for 0x305");
        HGrMaterial built = Layered(mtl, 0x305);
        // No effect is loaded: a key that reaches the effects finds none and draws the error material.
        HGrMaterial error = Keep(Builtin(MTL_ERROR));
        EXPECT_EQ(Same(built, error), c.effects);
        EXPECT_EQ(missing.Count(), c.effects ? 1u : 0u);
        // When the effects are skipped, the key must leave no trace: the result is the material
        // that key 0 gives.
        if (!c.effects) {
            EXPECT_TRUE(Same(built, Layered(mtl, 0)));
        }
    }
}

TEST_F(ModelMaterialBuildTest, ImpostorPassAddsATransparentLayer) {
    const ModelLayeredMtl& loading = Material({0, 13}, {0x9, 0x9});
    Layers white = Read(loading);
    // With first op 0 and flag 0x2 the material keeps just layer 0, with its op, flags and
    // transform but the white texture. The flags become 0x12, the 0x2 passed in plus 0x10, and
    // neither the material's own 0x80 nor its sort 2 is used.
    white.count = 1;
    white.textures[0] = s_mtl.textures[TEX_WHITE];
    EXPECT_TRUE(
        Same(Keep(ModelBuildImpostorPassMaterial(m_geometry, loading, m_blitTexs, 0x2)), Keep(Fixed(white, 0x12, 0))));

    const ModelLayeredMtl& blending = Material({7, 13}, {0x9, 0x9});
    Layers layers = Read(blending);
    // With first op 7 both layers stay and the transparent texture follows them as a third layer
    // with op 1. The count is raised to 3 to take it in.
    layers.textures[2] = s_mtl.textures[TEX_TRANSPARENT];
    layers.ops[2] = 1;
    layers.flags[2] = 0;
    layers.transforms[2] = -1;
    layers.indices[2] = 0;
    layers.count = 3;
    EXPECT_TRUE(
        Same(Keep(ModelBuildImpostorPassMaterial(m_geometry, blending, m_blitTexs, 0)), Keep(Fixed(layers, 0x10, 0))));
}

// Data no builder can draw: an unknown pixelShaderId (refused by the loader, but a geometry made by the program
// may carry one) and a material without layers draw with the error material, with one log line for both sets.
TEST_F(ModelMaterialBuildTest, UnbuildableMaterialsDrawTheErrorMaterial) {
    struct Case {
        uint32_t pixelShaderId;
        unsigned layers;
        const char16_t* line;
    };
    const Case cases[] = {
        {3, 1, u"MdlTex: '0x02ac58' material 0 has 1 layers and pixel shader 3: drawn with the error material"},
        {0, 0, u"MdlTex: '0x02ac58' material 0 has 0 layers and pixel shader 0: drawn with the error material"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelShaderId);
        // Material counts the id up, but both expected log lines name 0x02ac58.
        m_fileId = 0x2AC58;
        Material({0}, {0}, c.pixelShaderId);
        // Changed after loading, so the bad count reaches the builders without passing through the
        // loader.
        m_geometry->m_layeredMtls[0].shaderCount = c.layers;
        CLogCount lines(LOG_TYPE_PERF, c.line);
        uint32_t flags = 0;
        ModelMaterialSet *opaque = nullptr, *translucent = nullptr;
        ModelMaterialSetAcquire(m_geometry, 0, m_blitTexs, 0, &opaque, &flags);
        ModelMaterialSetAcquire(m_geometry, MODEL_EFFECT_KEY_TRANSLUCENT, m_blitTexs, 0, &translucent, &flags);
        HGrMaterial error = Keep(Builtin(MTL_ERROR));
        EXPECT_TRUE(Same(opaque->mtls[0], error));
        EXPECT_TRUE(Same(translucent->mtls[0], error));
        // Both sets failed on the same material, but the second must not log it again.
        EXPECT_EQ(lines.Count(), 1u);
        // The sets belong to the geometry, so they are let go before the reset drops it. The reset
        // lets the next case load the same file id afresh.
        ModelMaterialSetRelease(m_geometry, opaque);
        ModelMaterialSetRelease(m_geometry, translucent);
        ModelFileTestReset();
    }
}
