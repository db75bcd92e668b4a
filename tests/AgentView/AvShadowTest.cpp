#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AgentView/AvTestWorld.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/Gles3/GlFixture.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapForTest.h"
#include "Engine/Map/MapOverlay.h"

using namespace IAgentView;

namespace AvShadowTest {

// The map's light: the sun at 45 degrees, no light to shade by.
class SunSeams : public CMapAbsentModules {
public:
    void EnvGetLight(MapLight* light, Vec3* dir) override {
        *light = {};
        *dir = {0, 0, 1};
    }
    void EnvGetGlobalLight(MapLight* light) override {
        *light = {};
        light->angle = 0.7853982f;
    }
};

// The OpenGL ES back end's capability word: render targets and the programs of relief footprints.
constexpr uint32_t kGlesCaps = 0x07F7C1F1;

// A world on a map, with the shadow mode of its choice and the shadows restarted under the map's sun.
class ShadowWorld : public AvTestWorld {
public:
    // gles: drawn by the OpenGL ES back end on a headless window of the scratch target's size.
    explicit ShadowWorld(uint32_t mode, bool gles = false)
        : AvTestWorld(gles ? GR_INTERFACE_D3D9 : GR_INTERFACE_GLES3) {
        if (gles) {
            HandleClose(device);
            device = GrTestCreateGlDevice(256, 256);
        } else {
            GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, kGlesCaps);
        }
        CreateMap();
        MapModulesSetAllForTest(&sun);
        AvShadowShutdown();
        AvShadowSetMode(mode);
        AvShadowInit();
        model = MakeModel();
    }
    ~ShadowWorld() override {
        for (HShadow shadow : shadows)
            HandleClose(shadow);
        HandleClose(model);
        AvShadowSetMode(0);
        MapModulesSetAllForTest(nullptr);
    }

    HShadow Add(const Vec3& position, bool player = false) {
        shadows.push_back(AvShadowCreate(model, position, player));
        return shadows.back();
    }
    // One frame of every shadow at its distance from the origin; the count of those shown.
    unsigned Frame(float elapsed) {
        unsigned shown = 0;
        for (HShadow shadow : shadows) {
            const AvShadow* s = AvShadowResolveForTest(shadow);
            bool rendered;
            const float distance = std::hypot(s->position.x, s->position.y);
            shown += AvShadowUpdate(shadow, model, s->position, 0, elapsed, 1, distance, &rendered);
        }
        return shown;
    }
    static uint32_t Colour(HShadow shadow) {
        float radius;
        MapPosition position;
        uint32_t colour;
        MapOverlayGetShapeForTest(AvShadowResolveForTest(shadow)->overlay, &radius, &position, &colour);
        return colour;
    }

    SunSeams sun;
    HModel model = nullptr;
    std::vector<HShadow> shadows;
};

// Mode 4 hands its 32 silhouettes to the nearest shadows through one transition, the player's first however far.
TEST(AvShadow, TheNearestTakeTheSilhouettesThroughOneTransition) {
    ShadowWorld world(4);
    ASSERT_TRUE(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & DDI_CAPS_RENDER_TARGETS);
    HShadow player = world.Add({3000, 0, 0}, true);
    EXPECT_EQ(AvShadowResolveForTest(player)->group, 0);
    // Far first: the free textures go to the far ones, which the proximity pass then hands to the near ones.
    for (int i = 39; i >= 1; --i)
        world.Add({100.0f * (float)i, 0, 0});
    AvShadowProximityUpdate(0);
    Shadows& sh = s_av->shadows;
    // The 30 far ones that took the free textures: 9 near ones in, 8 far ones out.
    EXPECT_EQ(sh.s_transitionArray.Count(), 17u);
    AvShadowProximityUpdate(0); // none starts while one runs
    EXPECT_EQ(sh.s_transitionArray.Count(), 17u);
    world.Frame(0.2f);
    AvShadowTransitionUpdate();
    EXPECT_EQ(sh.s_transitionArray.Count(), 17u); // still fading out
    world.Frame(0.1f);                            // out
    world.Frame(0.01f);                           // they leave the transition
    AvShadowTransitionUpdate();
    EXPECT_EQ(sh.s_transitionArray.Count(), 0u);
    unsigned silhouettes = 0;
    for (unsigned i = 1; i < world.shadows.size(); ++i) {
        const AvShadow* s = AvShadowResolveForTest(world.shadows[i]);
        EXPECT_EQ(s->group, s->position.x <= 3100 ? 0 : -1) << s->position.x;
        EXPECT_EQ(s->fadeRate, s->position.x <= 900 || s->position.x >= 3200 ? -4.0f : 0.0f) << s->position.x;
        silhouettes += s->group == 0;
    }
    EXPECT_EQ(silhouettes, 31u);
    EXPECT_EQ(AvShadowResolveForTest(player)->group, 0);
    EXPECT_EQ(sh.m_freeIndices[0].Count(), 0u);
    // Switching to a mode without silhouettes frees every texture.
    AvShadowSetMode(1);
    for (HShadow shadow : world.shadows)
        EXPECT_EQ(AvShadowResolveForTest(shadow)->group, -1);
    EXPECT_EQ(sh.m_texture.Count(), 0u);
    EXPECT_FALSE(sh.scratch);
}

// The fade with distance, the caller's fade-out that stays out until faded in, and the overlay's shape.
TEST(AvShadow, FadesWithDistanceAndStaysOutOnceFadedOut) {
    ShadowWorld world(0);
    HShadow shadow = world.Add({0, 0, 0});
    AvShadow* s = AvShadowResolveForTest(shadow);
    struct Case {
        unsigned quality;
        float distance;
        bool shown;
        uint32_t colour;
    };
    // Without light the darkness is 0.75 of nothing: the colour is the alpha.
    for (const Case& c :
         {Case{4, 1750, true, 0xFF808080}, Case{4, 900, true, 0xFFFFFFFF}, Case{2, 1250, true, 0xFF808080},
          Case{2, 1500, false, 0xFF000000}, Case{4, 2600, false, 0xFF000000}, Case{2, NAN, false, 0xFF000000}}) {
        AvShadowSetMode(c.quality); // the shadow mode is the quality preference
        bool rendered;
        EXPECT_EQ(AvShadowUpdate(shadow, world.model, {0, 0, 0}, 0, 0.02f, 1, c.distance, &rendered), c.shown)
            << c.distance;
        EXPECT_EQ(ShadowWorld::Colour(shadow), c.colour) << c.distance;
        EXPECT_FALSE(rendered);
    }
    // A dying character's shadow fades over 5 seconds and stays hidden until it is faded in again.
    AvShadowSetMode(2);
    AvShadowFadeOut(shadow, 5);
    bool rendered;
    EXPECT_TRUE(AvShadowUpdate(shadow, world.model, {0, 0, 0}, 0, 2.5f, 1, 100, &rendered));
    EXPECT_EQ(ShadowWorld::Colour(shadow), 0xFF808080u);
    EXPECT_FALSE(AvShadowUpdate(shadow, world.model, {0, 0, 0}, 0, 2.5f, 1, 100, &rendered));
    EXPECT_EQ(s->fadeRate, 0);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_FALSE(AvShadowUpdate(shadow, world.model, {0, 0, 0}, 0, 0.02f, 1, 100, &rendered));
    AvShadowFadeOut(shadow, 0);
    EXPECT_TRUE(AvShadowUpdate(shadow, world.model, {0, 0, 0}, 0, 0.02f, 1, 100, &rendered));
    EXPECT_EQ(ShadowWorld::Colour(shadow), 0xFFFFFFFFu);
}

// A silhouette's rectangle reaches past the agent along the sun: radius 20 and height 100 at 45 degrees.
TEST(AvShadow, TheSilhouetteReachesAlongTheSun) {
    ShadowWorld world(2);
    // A model whose one bound reaches 10 from the agent and whose top is 90 above its feet.
    TArray<HGrModel> models; // lent by the model
    ModelUpdate(world.model, 0, &models, 6);
    float reach, heights[2];
    GrModelsGetReach(models.Count(), models.Ptr(), 0, 0, &reach, heights);
    ASSERT_GT(reach, 0);
    ModelSetScale(world.model, 10 / reach);
    HShadow shadow = world.Add({0, 0, 80}, true);
    const AvShadow* s = AvShadowResolveForTest(shadow);
    EXPECT_EQ(s->group, 0);
    bool rendered = false;
    EXPECT_TRUE(AvShadowUpdate(shadow, world.model, {0, 0, 80}, 0, 0.02f, 1, 100, &rendered));
    EXPECT_TRUE(rendered);
    EXPECT_NEAR(s->radius, 20, 0.1); // the bound through the runtime's fast square root
    EXPECT_NEAR(s->height, 100, 0.1);
    ASSERT_TRUE(s->overlay);
    float rect[4];
    MapOverlayGetRectForTest(s->overlay, rect);
    EXPECT_NEAR(rect[0], -20, 0.1);
    EXPECT_NEAR(rect[1], -20, 0.1);
    EXPECT_NEAR(rect[2], 120, 0.1);
    EXPECT_NEAR(rect[3], 20, 0.1);
    // A very large model always has a blob and never joins the groups.
    ModelSetScale(world.model, 10);
    HShadow large = world.Add({0, 0, 0}, true);
    EXPECT_EQ(AvShadowResolveForTest(large)->group, -1);
    EXPECT_EQ(s_av->shadows.grouped.Count(), 1u);
}

// Shadows walking among each other, coming and going, through many proximity passes: a shadow never joins a
// transition twice (the check is fatal) and every texture comes back.
TEST(AvShadow, TransitionsHoldUnderStress) {
    ShadowWorld world(3);
    for (int i = 0; i < 16; ++i)
        world.Add({(float)(RandUnsigned() % 2000), (float)(RandUnsigned() % 2000), 0}, i == 0);
    for (int frame = 0; frame < 400; ++frame) {
        for (HShadow shadow : world.shadows) {
            AvShadow* s = AvShadowResolveForTest(shadow);
            s->position.x = std::fmod(s->position.x + (float)(RandUnsigned() % 200) - 100 + 2000, 2000);
        }
        if (frame % 37 == 0) {
            HandleClose(world.shadows.back());
            world.shadows.pop_back();
            world.Add({(float)(RandUnsigned() % 2000), 0, 0});
        }
        AvShadowProximityUpdate(0);
        world.Frame(0.016f * (float)(1 + RandUnsigned() % 8));
        AvShadowTransitionUpdate();
    }
    Shadows& sh = s_av->shadows;
    unsigned textured = 0;
    for (HShadow shadow : world.shadows)
        textured += AvShadowResolveForTest(shadow)->texture >= 0;
    EXPECT_EQ(textured + sh.m_freeIndices[0].Count(), 9u);
}

// Reads a render target's texels back through the device.
static GlPixels ReadTarget(HGrTexture target, unsigned size) {
    GlPixels pixels = {GR_FORMAT_ABGR8888, size, size, 4 * size, std::vector<uint8_t>(4 * size * size)};
    const unsigned extent[2] = {size, size};
    GrDeviceSetRenderTarget(nullptr, target, false, nullptr);
    EXPECT_TRUE(GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ABGR8888, extent, pixels.bytes.data()));
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    return pixels;
}

static bool Lit(const GlPixels& pixels, unsigned x, unsigned y) {
    return (pixels.At(x, y) & 0xFFFFFF) != 0;
}

// A silhouette drawn by the OpenGL ES back end into the 256 x 256 scratch target and copied into the shadow's own
// 128 x 128 texture; both read back and written as BMPs for a person to look at (GlWriteBmp's folder).
TEST(AvShadow, TheSilhouetteIsDrawnOnTheGlesBackEnd) {
    ShadowWorld world(2, true);
    ASSERT_TRUE(world.device);
    ModelSetScale(world.model, 0.5f);
    ModelSetPositionOnly(world.model, {6, 10, 40}); // off the shadow's centre: a flipped copy would not match
    HShadow shadow = world.Add({0, 0, 40}, true);
    bool rendered = false;
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_TRUE(AvShadowUpdate(shadow, world.model, {0, 0, 40}, 0, 0.02f, 1, 100, &rendered));
    ASSERT_TRUE(rendered);
    const AvShadow* s = AvShadowResolveForTest(shadow);
    ASSERT_TRUE(s->overlay);
    ASSERT_GE(s->texture, 0);
    const GlPixels scratch = ReadTarget(s_av->shadows.scratch, 256);
    const GlPixels own = ReadTarget(s_av->shadows.m_texture[s->texture], 128);
    GlWriteBmp("AvShadowSilhouette.bmp", scratch);
    GlWriteBmp("AvShadowTexture.bmp", own);

    // The scratch: the viewport's margin stays cleared, the body is white in its middle.
    unsigned body = 0, margin = 0;
    for (unsigned y = 0; y < 256; ++y)
        for (unsigned x = 0; x < 256; ++x) {
            body += Lit(scratch, x, y);
            margin += (x < 2 || y < 2 || x > 253 || y > 253) && Lit(scratch, x, y);
        }
    EXPECT_EQ(margin, 0u);
    EXPECT_GT(body, 2000u);
    EXPECT_LT(body, 256u * 256 / 2);
    EXPECT_EQ(scratch.At(128, 128) & 0xFFFFFF, 0xFFFFFFu);

    // The copy: the same picture at half the size, texel for texel but along its edges.
    unsigned ownBody = 0, differ = 0;
    for (unsigned y = 0; y < 128; ++y)
        for (unsigned x = 0; x < 128; ++x) {
            ownBody += Lit(own, x, y);
            differ += Lit(own, x, y) != Lit(scratch, 2 * x + 1, 2 * y + 1);
        }
    EXPECT_GT(ownBody, body / 5);
    EXPECT_LT(ownBody, body / 3);
    EXPECT_LT(differ, 2 * 128u);
}

// Decals: the phases of both classes by age, and removal that keeps every other decal once.
TEST(AvDecal, PhasesByAgeAndRemovalKeepsTheOthers) {
    AvTestWorld world;
    world.CreateMap();
    const uint32_t white = 0xFFFFFFFF;
    HGrTexture texture = GrTextureCreateSolid(&white);
    auto overlay = [&] { return MapOverlayCreateCircle(10, 1, &texture, nullptr); };
    auto alpha = [](const Decal& d) {
        float radius;
        MapPosition position;
        uint32_t colour;
        MapOverlayGetShapeForTest(d.overlay, &radius, &position, &colour);
        return colour >> 24;
    };
    TArray<Decal>& list = s_av->decals.list;
    AvDecalAdd(1, overlay(), DECAL_FADE_IN | DECAL_FADE_OUT);
    AvDecalAdd(0, overlay(), DECAL_FADE_IN | DECAL_FADE_OUT | DECAL_HIDDEN);
    MapOverlayHide(list[1].overlay);
    AvDecalUpdate(0.5f);
    EXPECT_EQ(alpha(list[0]), 128u); // a zero-length fade-in is done at once
    EXPECT_EQ(list[0].flags, (uint32_t)DECAL_FADE_OUT);
    EXPECT_NEAR(alpha(list[1]), 128, 1); // half-way in, through the runtime's fast reciprocal
    EXPECT_EQ(list[1].flags, (uint32_t)(DECAL_FADE_IN | DECAL_FADE_OUT));
    AvDecalUpdate(24.5f); // 25 s: class 1 half-way out
    EXPECT_NEAR(alpha(list[0]), 64, 1);
    EXPECT_EQ(alpha(list[1]), 255u);
    // Three short-lived decals among long-lived ones go in one frame.
    for (int i = 0; i < 3; ++i)
        AvDecalAdd(1, overlay(), 0);
    list[2].age = list[3].age = list[4].age = 29;
    AvDecalAdd(0, overlay(), 0);
    AvDecalUpdate(5.5f); // the first class-1 decal (30.5 s) goes too
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0].decalClass + list[1].decalClass, 0u);
    EXPECT_NE(list[0].overlay, list[1].overlay);
    AvDecalUpdate(200);
    EXPECT_EQ(list.Count(), 0u);
    HandleClose(texture);
}

} // namespace AvShadowTest
