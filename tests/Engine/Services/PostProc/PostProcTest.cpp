/*
 * Checks how the chain chooses its effects and surfaces and how its fades turn settings into
 * output. Nothing is rendered: the tests call the setters and read the results from g_state or
 * from the surfaces themselves. Capabilities and size must be set before PostProcSetEffects, which
 * derives the enabled mask and makes the surfaces. The output values and activeMask are read after
 * a PostProcUpdate, which advances the fades by the time it is given.
 */
#include <gtest/gtest.h>

#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Services/PostProc/PostProcTestBase.h"

namespace {

using IPostProc::g_state;

constexpr uint32_t CAPS_ALL = POST_TEST_CAPS_ALL;

class PostProcTest : public PostProcTestBase {
protected:
    // Bit n stands for surface n, so surfaces 4, 5 and 6 alone give 0x70. Bits 0 and 1 are set in
    // none of the expected masks.
    uint32_t Surfaces() {
        uint32_t made = 0;
        for (unsigned surface = 0; surface < POST_SURFACES; ++surface)
            if (PostProcGetSurface(surface)) made |= 1u << surface;
        return made;
    }
};

} // namespace

TEST_F(PostProcTest, SupportedEffectsAndSurfaces) {
    struct Case {
        uint32_t caps, level, requested, enabled, surfaces;
    };
    // Without 0x40000, 0x7f shrinks to 0x1d, which leaves surfaces 4 to 6; without 0x400000 only
    // effect 0x40 goes, and surface 8 with it. A level one below 0x2000000, or the extra bit
    // 0x200, disables everything. In the last rows effect 0x02 adds surfaces 2 and 3, and effect
    // 0x20 adds surface 7.
    const Case cases[] = {
        {CAPS_ALL, 0x2000000, 0x7f, 0x7f, 0x1fc},
        {CAPS_ALL & ~0x40000u, 0x2000000, 0x7f, 0x1d, 0x70},
        {CAPS_ALL & ~0x400000u, 0x2000000, 0x7f, 0x3f, 0xfc},
        {CAPS_ALL, 0x1ffffff, 0x7f, 0, 0},
        {CAPS_ALL | 0x200, 0x2000000, 0x7f, 0, 0},
        {CAPS_ALL, 0x2000000, 0x1d, 0x1d, 0x70},
        {CAPS_ALL, 0x2000000, 0x1f, 0x1f, 0x7c},
        {CAPS_ALL, 0x2000000, 0x3d, 0x3d, 0xf0},
    };
    for (const Case& c : cases) {
        PostProcReset();
        SetCaps(c.caps, c.level);
        PostProcSetEffects(c.requested);
        // Holds even for the rows where no effect is left enabled.
        EXPECT_TRUE(PostProcIsConfigured());
        EXPECT_EQ(g_state.enabledMask, c.enabled) << std::hex << c.caps << " " << c.requested;
        EXPECT_EQ(Surfaces(), c.surfaces) << std::hex << c.caps << " " << c.requested;
    }
    // Quarter and half sizes.
    unsigned dims[2], levels;
    uint32_t flags;
    // The last case left surface 4 in place: 1280 / 4 = 320 and 720 / 4 = 180.
    Slots()->GrDdiTextureGetInfo(IGrTextureGetId(IGrTextureResolve(PostProcGetSurface(4))), dims, &levels, &flags);
    EXPECT_EQ(dims[0], 320u);
    EXPECT_EQ(dims[1], 180u);
}

// A surface asked for later is made even when the size has not changed; a new size remakes the set.
TEST_F(PostProcTest, SurfacesFollowRequestsAndSize) {
    PostProcSetEffects(POST_EFFECT_BLOOM);
    EXPECT_EQ(Surfaces(), 0x70u);
    PostProcSetEffects(POST_EFFECT_BLOOM | POST_EFFECT_FXAA);
    EXPECT_EQ(Surfaces(), 0xf0u);
    SetSize(640, 360);
    PostProcSetEffects(POST_EFFECT_BLOOM);
    unsigned dims[2], levels;
    uint32_t flags;
    // Surface 7 came with the FXAA request and is still there after a request for bloom alone, now
    // at the new full size.
    Slots()->GrDdiTextureGetInfo(IGrTextureGetId(IGrTextureResolve(PostProcGetSurface(7))), dims, &levels, &flags);
    EXPECT_EQ(dims[0], 640u);
    // A surface the device cannot draw into releases the set.
    SetSize(320, 180);
    // One refused target is enough to lose every surface, including those that could be drawn
    // into.
    recorder.AnswerOnce(DDI_CMD_RENDER_TARGET, DDI_RESULT_UPDATE_FAILED);
    PostProcSetEffects(POST_EFFECT_BLOOM);
    EXPECT_EQ(Surfaces(), 0u);
    EXPECT_TRUE(IPostProc::g_targets.failed);
}

TEST_F(PostProcTest, BloomLevels) {
    // Width, height, levels. Doubling both sides of 1920 x 1080 adds one level, 4 to 5, and even
    // 100 x 80 keeps one.
    const unsigned cases[][3] = {{1920, 1080, 4}, {1280, 720, 3}, {800, 600, 3}, {3840, 2160, 5}, {100, 80, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(PostProcBloomLevels(c[0], c[1]), c[2]) << c[0];
}

TEST_F(PostProcTest, Springs) {
    uint32_t white = 0xFFFFFFFF;
    PostProcSetEffects(0x7f);
    // The first setting after this starts at its value; only later ones have something to fade
    // from.
    PostProcFadeIn(0.5f);
    PostProcSetMotionBlur(0.5f, 2);
    PostProcSetTint(0.25f, &white, 0.5f);
    PostProcUpdate(0.1f);
    EXPECT_EQ(g_state.fadeFlags, (uint32_t)(POST_FADE_MOTION_BLUR | POST_FADE_COLOR));
    // While fading, a second call moves only the target.
    PostProcSetMotionBlur(1, 4);
    EXPECT_EQ(g_state.motionBlur.value[0], 0.5f);
    EXPECT_EQ(g_state.motionBlur.target[0], 1.0f);
    EXPECT_EQ(g_state.motionBlur.value[1], 2.0f);

    // A first distortion differs from a first motion blur: its amount starts at 0 and grows, while
    // the other two values apply at once.
    PostProcSetDistortion(0.3f, 5, 7);
    EXPECT_EQ(g_state.distortion.value[0], 0.0f);
    EXPECT_EQ(g_state.distortion.value[1], 5.0f);
    EXPECT_EQ(g_state.distortion.value[2], 7.0f);
    EXPECT_EQ(g_state.phase, 0.0f);

    // With a fade time of 0 a single update reaches rest. The outputs are then neutral (0 for an
    // amount, 1 for a factor), and 0x60 remains because those two effects do not depend on the
    // fades.
    PostProcFadeOut(0);
    PostProcUpdate(0.1f);
    EXPECT_EQ(g_state.fadeFlags, 0u);
    EXPECT_EQ(g_state.master.value, 0.0f);
    EXPECT_EQ(g_state.motionBlurOut[0], 0.0f);
    EXPECT_EQ(g_state.gradeOut[1], 1.0f);
    EXPECT_EQ(g_state.activeMask, 0x60u);
}

// The range fades like the tint (its first call is where it starts), the levels follow the master weight; either
// makes the colour pass run, and both rest again with the chain.
TEST_F(PostProcTest, RangeAndLevels) {
    PostProcSetEffects(0x7f);
    PostProcFadeIn(0.5f);
    PostProcSetRange(0.6f, 1.01f);
    PostProcSetRange(0.3f, 1.0f);
    EXPECT_EQ(g_state.range.value[0], 0.6f);
    EXPECT_EQ(g_state.range.target[0], 0.3f);
    PostProcSetLevels(0.015f, 3.4f, 2);
    PostProcUpdate(0.1f);
    EXPECT_EQ(g_state.fadeFlags, (uint32_t)(POST_FADE_RANGE | POST_FADE_LEVELS));
    const float w = g_state.master.value;
    ASSERT_GT(w, 0.0f);
    // The levels run from the neutral 1 to their setting by the weight w: 1 + (3.4 - 1) * w, and 1
    // + (2 - 1) * w for the next. At w = 0.5 that is 2.2 and 1.5.
    EXPECT_FLOAT_EQ(g_state.levelsOut[1], 1 + 2.4f * w);
    EXPECT_FLOAT_EQ(g_state.levelsOut[2], 1 + w);
    EXPECT_GT(g_state.rangeOut[0], 0.0f);
    EXPECT_EQ(g_state.activeMask & POST_EFFECT_COLOR, (uint32_t)POST_EFFECT_COLOR);

    PostProcFadeOut(0);
    PostProcUpdate(0.1f);
    EXPECT_EQ(g_state.rangeOut[0], 0.0f);
    EXPECT_EQ(g_state.rangeOut[1], 1.0f);
    EXPECT_EQ(g_state.levelsOut[1], 1.0f);
    EXPECT_EQ(g_state.activeMask, 0x60u);
}

// Resting values alone decide which effects are seen.
TEST_F(PostProcTest, ActiveThresholds) {
    uint32_t white = 0xFFFFFFFF;
    struct Case {
        float bloom, saturation;
        uint32_t active;
    };
    // Each pair brackets a threshold: bloom counts at 0.004 but not at 0.0019, saturation at 0.97
    // but not at 0.98, which is still close enough to the neutral 1.
    const Case cases[] = {{0.004f, 1, 0x3}, {0.0019f, 1, 0}, {0, 0.98f, 0}, {0, 0.97f, 0x10}};
    PostProcSetEffects(POST_EFFECT_BLOOM | POST_EFFECT_BLOOM_HD | POST_EFFECT_COLOR);
    for (const Case& c : cases) {
        PostProcClearFades();
        PostProcSetBloom(c.bloom, false);
        PostProcSetColorBase(0, &white, c.saturation);
        PostProcUpdate(0.016f);
        EXPECT_EQ(g_state.activeMask, c.active) << c.bloom << " " << c.saturation;
    }
}
