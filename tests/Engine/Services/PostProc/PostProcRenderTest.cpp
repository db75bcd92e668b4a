#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestAmat.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Services/PostProc/PostProcTestBase.h"

namespace post_proc_render_test {

namespace {

using IPostProc::g_passes;
using IPostProc::g_state;
using Commands = std::vector<unsigned>;

constexpr unsigned RT = DDI_CMD_RENDER_TARGET, CLEAR = DDI_CMD_CLEAR, DRAW = DDI_CMD_DRAW_BATCH,
                   COPY = DDI_CMD_COPY_BACK_BUFFER;

// Frames of one opaque quad through the chain.
class PostProcRenderTest : public PostProcTestBase {
protected:
    HGrModel m_model = nullptr;
    TArray<HGrModel> m_scene;
    uint32_t m_black = 0;

    void SetUp() override {
        PostProcTestBase::SetUp();
        uint32_t grey = 0xFF808080;
        HGrMaterial material = GrMaterialCreateColor(&grey);
        m_model = GrModelCreateQuad(0, 0, 1, 1, 0, 1, material);
        HandleClose(material);
        for (unsigned stack : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION})
            GrTransformLoadIdentity(stack);
        GrModelSetTransform(m_model, 0);
        GrModelSetFrustum(m_model);
        m_scene.Add(m_model);
    }
    void TearDown() override {
        PostProcReset();
        HandleClose(m_model);
        m_scene.Free();
        PostProcTestBase::TearDown();
    }
    void Configure(uint32_t effects, float bloom) {
        if (effects) PostProcSetEffects(effects);
        PostProcSetBloom(bloom, false);
        PostProcUpdate(0.016f);
    }
    // The frame's target switches, clears, draws and back-buffer copies, in order.
    Commands Frame(const TArray<HGrModel>* overlay = nullptr) {
        recorder.Clear();
        PostProcRender(&m_scene, overlay, true, &m_black);
        Commands commands;
        for (const DdiRecord& record : recorder.Records())
            if (record.cmd == RT || record.cmd == CLEAR || record.cmd == DRAW || record.cmd == COPY)
                commands.push_back(record.cmd);
        return commands;
    }
    static GrModel* Model(HGrModel model) { return IGrModelResolve(model); }
};

using PostProcRenderDeathTest = PostProcRenderTest;

// Six passes into alternating targets: the bright pass, four blurs and the composite into the back buffer.
Commands WithBloom(Commands scene) {
    for (unsigned pass = 0; pass < 6; ++pass)
        scene.insert(scene.end(), {RT, DRAW});
    return scene;
}

} // namespace

TEST_F(PostProcRenderTest, PlainPathAddsTheFallbackQuadOnlyForTheDraw) {
    struct Case {
        float intensity;
        bool addSmooth;
        uint32_t grey;
    };
    // g = floor(intensity × (0.25, or 0.125 for add-smooth) × 255 + 128), at most 255.
    const Case cases[] = {{0.5f, false, 0x9F}, {0.5f, true, 0x8F}, {8, false, 0xFF}};
    for (const Case& c : cases) {
        PostProcSetBloom(c.intensity, c.addSmooth);
        PostProcUpdate(0.016f);
        EXPECT_EQ(Frame(), (Commands{CLEAR, DRAW}));
        EXPECT_EQ(m_scene.Count(), 1u);
        ASSERT_TRUE(g_passes.fallbackQuad);
        EXPECT_EQ(Model(g_passes.fallbackQuad)->m_submodel[0].color, c.grey * 0x01010101u) << c.intensity;
    }
    // No bloom, no quad.
    PostProcReset();
    PostProcUpdate(0.016f);
    EXPECT_EQ(Frame(), (Commands{CLEAR, DRAW}));
    EXPECT_FALSE(g_passes.fallbackQuad);
}

TEST_F(PostProcRenderTest, ChainSequences) {
    struct Case {
        const char* name;
        uint32_t caps, effects;
        float bloom;
        unsigned multisample;
        Commands commands;
    };
    const Case cases[] = {
        {"without the capabilities", 0, 0x1d, 0.5f, 0, {CLEAR, DRAW}},
        // The scene into surface 6, then the passes; the composite lands in the back buffer.
        {"bloom", POST_TEST_CAPS_ALL, 0x1d, 0.5f, 0, WithBloom({RT, CLEAR, DRAW})},
        // Straight into the back buffer, which is copied for the passes to read.
        {"bloom multisampled", POST_TEST_CAPS_ALL, 0x1d, 0.5f, 4, WithBloom({CLEAR, DRAW, COPY})},
        // The scene is copied into FXAA's source, which then writes the back buffer.
        {"FXAA alone", POST_TEST_CAPS_ALL, 0x20, 0, 0, {RT, CLEAR, DRAW, RT, DRAW, RT, DRAW}},
        // The previous frame is blended over the back buffer before the copy.
        {"motion blur", POST_TEST_CAPS_ALL, 0x1d, 0.5f, 0, WithBloom({CLEAR, DRAW, DRAW, COPY})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostProcReset();
        SetCaps(c.caps, 0x2000000);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE, c.multisample);
        if (!strcmp(c.name, "motion blur")) {
            PostProcFadeIn(0.01f);
            PostProcSetMotionBlur(0.5f, 1);
        }
        Configure(c.effects, c.bloom);
        EXPECT_EQ(Frame(), c.commands);
        EXPECT_FALSE(g_passes.activeTarget);
    }
}

// Debug modes past 1 draw plainly without the quad; a device without shader quality draws plainly with it.
TEST_F(PostProcRenderTest, ChainNeedsShadersAndNoDebugOverride) {
    Configure(0x1d, 0.5f);
    GrDeviceSetDebugMode(device, 2);
    EXPECT_EQ(Frame(), (Commands{CLEAR, DRAW}));
    EXPECT_FALSE(g_passes.fallbackQuad);
    GrDeviceSetDebugMode(device, 1);
    EXPECT_EQ(Frame(), WithBloom({RT, CLEAR, DRAW}));
    GrDeviceSetDebugMode(device, 0);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_SHADER_QUALITY, 0);
    EXPECT_EQ(Frame(), (Commands{CLEAR, DRAW}));
    EXPECT_TRUE(g_passes.fallbackQuad);
}

// The overlay alone: the scene is copied out of its surface and the overlay drawn over it, last group only.
TEST_F(PostProcRenderTest, OverlaySequence) {
    uint32_t white = 0xFFFFFFFF;
    HGrTexture texture = GrTextureCreateSolid(&white);
    AmatGrmt grmt;
    grmt.textureCount = 1;
    grmt.sortCode = 10; // the last group
    AmatBytes bytes = AmatBuilder().Grmt(grmt).Bytes();
    HGrMaterial material = GrMaterialCreateFromData((unsigned)bytes.size(), bytes.data(), 1, &texture, 0, nullptr, 0);
    HGrModel model = GrModelCreateQuad(0, 0, 1, 1, 0, 1, material);
    HandleClose(material);
    HandleClose(texture);
    GrModelSetTransform(model, 0);
    GrModelSetFrustum(model);
    TArray<HGrModel> overlay;
    overlay.Add(model);
    Configure(0x1d, 0);
    EXPECT_EQ(Frame(&overlay), (Commands{RT, CLEAR, DRAW, RT, DRAW, DRAW}));
    // An empty overlay list is no overlay: nothing is left to draw through the chain.
    overlay.Trunc(0);
    EXPECT_EQ(Frame(&overlay), (Commands{CLEAR, DRAW}));
    HandleClose(model);
    overlay.Free();
}

// Depth goes into its own surface; occlusion is drawn, blurred and applied before the rest of the scene, and the
// back buffer is bound again at the end.
TEST_F(PostProcRenderTest, OcclusionSequence) {
    Configure(POST_EFFECT_OCCLUSION, 0);
    Commands commands = Frame();
    Commands expected = {RT, CLEAR, DRAW};
    for (unsigned pass = 0; pass < 4; ++pass)
        expected.insert(expected.end(), {RT, DRAW});
    expected.insert(expected.end(), {RT, RT});
    EXPECT_EQ(commands, expected);
    const DdiRecord sceneTarget = recorder.Records(RT).front();
    EXPECT_EQ(sceneTarget.Word(12), IGrTextureGetId(IGrTextureResolve(PostProcGetSurface(8))));
}

TEST_F(PostProcRenderTest, SecondFrameReusesEveryPassModel) {
    struct Kept {
        HGrModel model;
        CIGrMaterial* material;
        int32_t refs;
    };
    auto keep = [] {
        std::vector<Kept> kept;
        for (const PostProcSlot& slot : g_passes.slots) {
            CIGrMaterial* material = slot.model ? Model(slot.model)->m_submodel[0].material : nullptr;
            int32_t refs = material ? reinterpret_cast<HandleObject*>(material)->GetRefCount() : 0;
            kept.push_back({slot.model, material, refs});
        }
        return kept;
    };
    Configure(0x1d, 0.5f);
    Frame();
    std::vector<Kept> first = keep();
    Frame();
    std::vector<Kept> second = keep();
    for (unsigned slot = 0; slot < POST_SLOTS; ++slot) {
        EXPECT_EQ(second[slot].model, first[slot].model) << slot;
        EXPECT_EQ(second[slot].material, first[slot].material) << slot;
        EXPECT_EQ(second[slot].refs, first[slot].refs) << slot;
    }
    // The bloom uses the composite, both blurs and the bright pass.
    for (unsigned slot : {0u, 2u, 3u, 8u})
        EXPECT_TRUE(first[slot].model) << slot;
}

// The composite's constants as the back end reads them while it draws.
TEST_F(PostProcRenderTest, BloomAmountThroughTheConstantTable) {
    Configure(0x1d, 0.5f);
    const unsigned bloomAmount = GrMaterialConstantRegister("BloomAmount");
    std::vector<float> seen;
    recorder.On(DDI_CMD_DRAW_BATCH, [&](const DdiRecord&) {
        unsigned count;
        const float* values;
        Slots()->GrDdiGetConstants(index, &count, &values);
        seen.push_back(bloomAmount < count ? values[4 * bloomAmount] : -1);
        return 0u;
    });
    Frame();
    ASSERT_FALSE(seen.empty());
    EXPECT_FLOAT_EQ(seen.back(), 0.5f * 0.98f + 0.008f);
    unsigned count;
    const float* values;
    Slots()->GrDdiGetConstants(index, &count, &values);
    ASSERT_LT(bloomAmount, count);
    for (unsigned i = 1; i < 4; ++i)
        EXPECT_EQ(values[4 * bloomAmount + i], values[4 * bloomAmount]);
}

// Each level halves the region and the viewport; the chain climbs back to the full half-size surface.
TEST_F(PostProcRenderTest, HdBloomLevels) {
    Configure(POST_EFFECT_BLOOM | POST_EFFECT_BLOOM_HD, 0.5f);
    Frame();
    std::vector<float> widths;
    for (const DdiRecord& record : recorder.Records(DDI_CMD_VIEWPORT))
        widths.push_back(record.Float(16));
    // Three levels at 1280 × 720: down 6 → 2, 2 → 3, 3 → 2, then up 2 → 3, 3 → 2; each viewport is restored.
    EXPECT_EQ(widths, (std::vector<float>{1, 1, 0.5f, 1, 0.25f, 1, 0.5f, 1, 1, 1}));
    // A target switch resets the viewport, so none comes between a level's viewport and its draw.
    unsigned next = 0;
    for (const DdiRecord& record : recorder.Records()) {
        if (record.cmd == DDI_CMD_VIEWPORT && record.Float(16) < 1)
            next = DDI_CMD_VIEWPORT;
        else if (next == DDI_CMD_VIEWPORT && (record.cmd == RT || record.cmd == DRAW)) {
            EXPECT_EQ(record.cmd, DRAW);
            next = 0;
        }
    }
    EXPECT_EQ(g_passes.slots[0].textures[1], PostProcGetSurface(2));
}

// The distortion composite alone draws on the grid.
TEST_F(PostProcRenderTest, DistortionGrid) {
    Configure(0x1d, 0.5f);
    PostProcFadeIn(1);
    PostProcSetDistortion(0.1f, 2, 1);
    PostProcUpdate(0.016f);
    Frame();
    ASSERT_TRUE(g_passes.slots[1].model);
    GrGeoset* grid = Model(g_passes.slots[1].model)->m_submodel[0].geoset;
    EXPECT_EQ(IGrGeosetGetVertexCount(grid), 1600u);
    EXPECT_EQ(IGrGeosetGetIndexCount(grid), 9126u);
    const uint16_t* indices = grid->m_data->index.Ptr();
    const float* vertex = reinterpret_cast<const float*>(grid->m_data->vertex.Ptr()) + 3 * 41;
    EXPECT_EQ(grid->m_data->fvf, (uint32_t)GR_FVF_POSITION);
    EXPECT_FLOAT_EQ(vertex[0], 1.0f / 39);
    EXPECT_FLOAT_EQ(vertex[1], 1.0f / 39);
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 1, 40, 40, 1, 41}));
    EXPECT_EQ(std::vector<uint16_t>(indices + 9120, indices + 9126),
              (std::vector<uint16_t>{1558, 1559, 1598, 1598, 1559, 1599}));
    EXPECT_FALSE(g_passes.slots[0].model);
}

TEST_F(PostProcRenderDeathTest, ProgrammingErrors) {
    Configure(0x1d, 0.5f);
    EXPECT_DEATH(PostProcCopy(0, 4), "s_renderTargets.GetDims\\(source\\) == s_renderTargets.GetDims\\(dest\\)");
    EXPECT_DEATH(PostProcCopy(1, 6), "source != POST_SURFACE_BACK_BUFFER_DEPTH");
    HGrTexture none[2] = {};
    EXPECT_DEATH(PostProcGetPassModel(0, 0, nullptr, 0, none, POST_MESH_QUAD), "texCount");
    EXPECT_DEATH(
        {
            g_passes.activeTarget = PostProcGetSurface(6);
            Frame();
        },
        "!s_activeRenderTarget");
    uint32_t white = 0xFFFFFFFF;
    PostProcSetBloom(0.5f, true);
    PostProcSetColorBase(0, &white, 0.5f);
    PostProcUpdate(0.016f);
    EXPECT_DEATH(Frame(), "!s_bloomAddSmooth");
}

// What each pass leaves in the constant table for its programs, at 1280 × 720 (surfaces 2 and 3 half, 4 and 5
// quarter size).
TEST_F(PostProcRenderTest, PassConstants) {
    Configure(0x1f, 0);
    const float tint[3] = {0.2f, 0.4f, 0.6f};
    const unsigned region[2] = {320, 180};
    struct Case {
        const char* name;
        std::function<void()> pass;
        const char* constant;
        float value[4];
    };
    const Case cases[] = {
        // Even at intensity 0 the composite adds a little bloom.
        {"add", [] { PostProcBloomAdd(6, 4, 0, 0); }, "BloomAmount", {0.008f, 0.008f, 0.008f, 0.008f}},
        {"add", [] { PostProcBloomAdd(6, 4, 0, 0); }, "BloomDimsInv", {1.0f / 320, 1.0f / 180, 0, 0}},
        {"add", [] { PostProcBloomAdd(6, 4, 0, 0); }, "ScreenDimsInv", {1.0f / 1280, 1.0f / 720, 0, 0}},
        {"saturate",
         [] { PostProcBloomSaturate(6, 4, 0, 0.5f, 1); },
         "PostProcSaturation",
         {0.988f, 0.988f, 0.988f, 0.988f}},
        {"tint",
         [&] { PostProcBloomTint(6, 4, 0, 0.5f, 0.25f, 0, tint); },
         "PostProcSaturation",
         {0.008f, 0.008f, 0.008f, 0.008f}},
        {"tint",
         [&] { PostProcBloomTint(6, 4, 0, 0.5f, 0.25f, 0, tint); },
         "PostProcTintColor",
         {0.2f, 0.4f, 0.6f, 0.25f}},
        {"tint",
         [&] { PostProcBloomTint(6, 4, 0, 0.5f, 0.25f, 0, tint); },
         "PostProcTintColorComp",
         {0.8f, 0.6f, 0.4f, 0.25f}},
        {"distort",
         [&] { PostProcBloomDistort(6, 4, 0, 0.5f, 0, 1, tint, 0.1f, 2, 0.5f); },
         "DistortAFT",
         {0.1f, 2 * 3.14159265f, 0.5f, 0}},
        // Scale 1.02 shrinks the texture coordinates toward the centre by 0.98.
        {"motion blur", [] { PostProcMotionBlur(6, 0, 0.5f, 1.02f); }, "MotionBlur", {0.01f, 0.98f, 0, 0.5f}},
        {"blur", [] { PostProcBlurV(5, 4, 1); }, "BlurParams", {1.0f / 320, 1.0f / 180, 0, 1}},
        {"apply occlusion", [] { PostProcApplyOcclusion(3, 6, 1); }, "TransferAmount", {1, 1, 1, 1}},
        // A quarter-size region of a half-size surface, in its texture coordinates.
        {"downsample", [&] { PostProcDownsample(3, 2, region, false); }, "ScreenViewport", {0, 0.5f, 0.5f, 1}},
        {"downsample",
         [&] { PostProcDownsample(3, 2, region, false); },
         "ScreenDimsInv",
         {1.0f / 640, 1.0f / 360, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.constant);
        c.pass();
        unsigned count;
        const float* values;
        Slots()->GrDdiGetConstants(index, &count, &values);
        unsigned n = GrMaterialConstantRegister(c.constant);
        ASSERT_LT(n, count);
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_NEAR(values[4 * n + i], c.value[i], 1e-6f) << i;
    }
    // The downsample draws into the destination's corner and then gives the whole target back.
    GrDeviceFlush(nullptr);
    std::vector<DdiRecord> viewports = recorder.Records(DDI_CMD_VIEWPORT);
    ASSERT_GE(viewports.size(), 2u);
    EXPECT_EQ(viewports[viewports.size() - 2].Float(16), 160.0f / 640);
    EXPECT_EQ(viewports[viewports.size() - 2].Float(20), 90.0f / 360);
    EXPECT_EQ(viewports.back().Float(16), 1.0f);
}

// The occlusion pass unprojects with the inverse of the current projection, mirrored ones included.
TEST_F(PostProcRenderTest, OcclusionInvertsTheProjection) {
    Configure(POST_EFFECT_OCCLUSION, 0);
    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored);
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        if (mirrored)
            GrTransformOrtho(GR_TRANSFORM_PROJECTION, {1, 0, 0, 1}, 10);
        else
            GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.0f, 100, 16.0f / 9, GR_PERSPECTIVE_HORIZONTAL);
        float view[16], projection[16];
        GrTransformGetViewProjection(view, projection);
        PostProcOcclusion(8, 7);
        // Making the pass model leaves the caller's camera as it was.
        float after[16];
        GrTransformGetViewProjection(view, after);
        EXPECT_EQ(std::vector<float>(after, after + 16), std::vector<float>(projection, projection + 16));
        unsigned count;
        const float* values;
        Slots()->GrDdiGetConstants(index, &count, &values);
        float inverse[16];
        for (unsigned row = 0; row < 4; ++row) {
            unsigned n = GrMaterialConstantRegister(("ProjInv" + std::to_string(row)).c_str());
            ASSERT_LT(n, count);
            for (unsigned i = 0; i < 4; ++i)
                inverse[4 * row + i] = values[4 * n + i];
        }
        for (unsigned row = 0; row < 4; ++row) {
            for (unsigned column = 0; column < 4; ++column) {
                float sum = 0;
                for (unsigned k = 0; k < 4; ++k)
                    sum += projection[4 * row + k] * inverse[4 * k + column];
                EXPECT_NEAR(sum, row == column ? 1.0f : 0.0f, 1e-5f) << row << " " << column;
            }
        }
        unsigned scale = GrMaterialConstantRegister("ProjScale");
        EXPECT_EQ(values[4 * scale], projection[0]);
        EXPECT_EQ(values[4 * scale + 3], projection[10]);
        unsigned ssao = GrMaterialConstantRegister("SsaoParams");
        EXPECT_FLOAT_EQ(values[4 * ssao], 40);
        EXPECT_FLOAT_EQ(values[4 * ssao + 1], 15 * 3.14159265f / 180);
        EXPECT_FLOAT_EQ(values[4 * ssao + 2], 0.9f);
    }
}

} // namespace post_proc_render_test
