/*
 * Checks that an environment chunk built in memory is decoded or refused, and that the per-frame
 * update blends its records into haze, wind, lights, clouds and sky. A typical test fills table
 * entries of an EnvChunk, imports the body, often edits the decoded parameters in place, then runs
 * Update and reads the blend, the selections or the models. The device comes from a command
 * recorder, so commands can also be counted after a flush. The fixture creates the device before
 * an import and closes it after the environment is destroyed. Detail scale and model wind live
 * outside the environment and must be put back by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Map/Env/EnvChunkWriter.h"
#include "Engine/Map/Env/EnvFireworks.h"
#include "Engine/Map/Env/EnvLocal.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Model/ModelLocal.h"

namespace {

// The names lie back to back, each ended by a zero, and table entries refer to them by position: 0
// is cloud.dds, 1 is water.dds, and 2 is the first index out of range.
const char16_t NAMES[] = u"cloud.dds\0water.dds\0";
const float RECT[4] = {0, 0, 3072, 3072};

class EnvTest : public ::testing::Test {
protected:
    void SetUp() override { m_device = m_recorder.CreateDevice(); }
    void TearDown() override {
        if (m_env) EnvDestroy(m_env);
        // The scale is set without naming an environment, so it would carry over into the next
        // test if it were not put back to 1.
        EnvSetDetailScale(1.0f);
        HandleClose(m_device);
    }
    // Stores the result in m_env for TearDown, and a refused chunk leaves null there. An
    // environment already held is overwritten, not destroyed, so a test that imports twice must
    // destroy the first one itself.
    Environment* Import(const EnvChunk& chunk) {
        std::vector<uint8_t> body = chunk.Body();
        return m_env = EnvImport(RECT, (unsigned)body.size(), body.data(), NAMES, nullptr, nullptr);
    }
    // One frame of 0.1 seconds with the camera at z 0. The step length enters the expected scroll
    // distances below.
    void Update(float x, float y) { EnvUpdate(m_env, nullptr, 0.1f, {x, y, 0}, {0, 0, 1}); }
    // Replaces the capability bits reported for windowed mode. Both callers do this before the
    // import, so the sky is built with the chosen path.
    void SetCaps(uint32_t caps) {
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
    }

    DdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
    Environment* m_env = nullptr;
};

TEST_F(EnvTest, ImportDecodesVersionsWindTagsAndPolygons) {
    // Byte 15 of a sky entry counts only for the version whose upper 16 bits are not zero: 128 /
    // 256 gives a haze base of 0.5 there, and 0 for the other.
    for (uint32_t version : {0x00010010u, 0x00000010u}) {
        EnvChunk chunk;
        chunk.version = version;
        chunk.tables[5].push_back(std::vector<uint8_t>(16, 0xFF));
        chunk.tables[5][1][0] = 0, chunk.tables[5][1][15] = 128;
        chunk.tables[7].push_back({0, 64, 0, 0});
        chunk.tables[7].push_back({0, 65, 0, 0});
        chunk.Local(100, 100, 10, 20, {0, 0, 0, 0, 0, 1, 0, 1});
        chunk.Local(500, 500, 10, 20, {0, 0, 0, 0, 0, 0, 0, 2});
        chunk.Tag(7, 1, 0);
        chunk.Tag(8, 1, 0);
        chunk.Polygon(1, {{0, 0}, {40, 0}, {40, 20}, {0, 20}});
        ASSERT_TRUE(Import(chunk)) << version;
        EnvRecord* first = m_env->envArray[0];
        EnvRecord* second = m_env->envArray[1];
        EXPECT_EQ(first->p.skyHazeBase, version >> 16 ? 0.5f : 0.0f);
        // An entry index other than 0 is what makes a local record override a group. The first
        // record has a 1 in places 5 and 7, so just the sky and wind bits are set.
        EXPECT_EQ(first->p.overrides, ENV_OVERRIDE_SKY | ENV_OVERRIDE_WIND);
        EXPECT_EQ(first->p.windElevation, 6.2831855f / 4);
        // The elevation byte counts 256 steps to a turn. 64 gives a quarter turn, but 65 already
        // wraps to the negative side: 65 / 256 * 2 pi = 1.5953, less 2 pi = -4.6878.
        EXPECT_NEAR(second->p.windElevation, -4.6878453f, 1e-6);
        // The polygon replaces the position (500, 500) and the radius 20 given to the record. Its
        // bounds of 40 by 20 put the centre at (20, 10), and the squared distance to a corner is
        // 400 + 100 = 500.
        EXPECT_EQ(second->p.x, 20.0f);
        EXPECT_EQ(second->p.y, 10.0f);
        EXPECT_EQ(second->p.outerRadiusSq, 500.0f);
        ASSERT_TRUE(second->tag);
        EXPECT_EQ(second->tag->tag, 8u);
        EXPECT_TRUE(m_env->tags.Find(7) && m_env->tags.Find(8));
        EnvDestroy(m_env);
        m_env = nullptr;
    }
}

TEST_F(EnvTest, DamagedChunksAreRefused) {
    struct Case {
        const char* what;
        void (*damage)(EnvChunk*);
    } cases[] = {
        {"tag 10 section", [](EnvChunk* c) { c->tag10 = true; }},
        {"name index past the names", [](EnvChunk* c) { c->tables[0][0][8] = 2, c->tables[0][0][9] = 0; }},
        {"entry index past its table",
         [](EnvChunk* c) {
             c->Local(0, 0, 1, 2, {0, 3});
         }},
        {"tag of a missing record", [](EnvChunk* c) { c->Tag(1, 0, 0); }},
        {"polygon of a missing record",
         [](EnvChunk* c) {
             // The chunk has no local records at this point, so index 0 is already out of range.
             c->Polygon(0, {{0, 0}});
         }},
        {"polygon of no points",
         [](EnvChunk* c) {
             // The record has to exist, so that the empty point list is the one thing wrong.
             c->Local(0, 0, 1, 2, {});
             c->Polygon(0, {});
         }},
        {"water kind 4", [](EnvChunk* c) { c->tables[6][0][0] = 4; }},
        {"wrong signature", [](EnvChunk* c) { c->version = 0x00010011; }},
    };
    for (const Case& c : cases) {
        EnvChunk chunk;
        // Must come before the damage: the second case writes name index 2 into the same two
        // bytes, and setting them later would undo it.
        chunk.tables[0][0][8] = 0, chunk.tables[0][0][9] = 0; // a named cloud texture, released on refusal
        c.damage(&chunk);
        std::vector<uint8_t> body = chunk.Body();
        EXPECT_FALSE(EnvImportData((unsigned)body.size(), body.data(), NAMES)) << c.what;
        // Cut bodies must be refused at whatever depth they end: one byte short, in the middle,
        // and after 3 bytes, which is less than a single 32-bit value.
        for (size_t cut : {body.size() - 1, body.size() / 2, (size_t)3})
            EXPECT_FALSE(EnvImportData((unsigned)cut, body.data(), NAMES)) << c.what << " cut " << cut;
    }
    // The counterpart to the refusals: a chunk without damage imports, so the writer's defaults
    // are not what was refused.
    EnvChunk plain;
    EXPECT_TRUE(Import(plain)); // no section 12
}

TEST_F(EnvTest, BlendWeighsRecordsNearTheCamera) {
    EnvChunk chunk;
    chunk.tables[2].push_back(std::vector<uint8_t>(19, 0));
    chunk.tables[2][1][0] = 200, chunk.tables[2][1][7] = 200; // haze blue 200, far 200
    chunk.Local(1000, 1000, 50, 200, {0, 0, 1});              // weight 0.75 at 1000 + sqrt(13750)
    chunk.Local(1000, 1000, 50, 200, {0, 0, 1});
    chunk.Local(2000, 2000, 0, 100, {0, 0, 1}); // inactive
    chunk.Local(2500, 2500, 0, 100, {0, 0, 1}); // a square polygon
    chunk.Tag(5, 2, ENV_TAG_INACTIVE);
    chunk.Polygon(3, {{2400, 2400}, {2600, 2400}, {2600, 2600}, {2400, 2600}});
    ASSERT_TRUE(Import(chunk));

    // Outside the radius of all local records the global record, whose id is -1, has the whole
    // weight.
    Update(100, 100);
    EXPECT_EQ(m_env->blend.hazeFar, 100.0f);
    ASSERT_EQ(m_env->cloudSelect.Count(), 1u);
    EXPECT_EQ(m_env->cloudSelect[0].id, -1);
    EXPECT_EQ(m_env->skySelect[0].weight, 1.0f);

    const float d = sqrtf(13750); // squared distance 13750 of 40000: weight 0.75
    // Both records at (1000, 1000) count with (40000 - 13750) / (40000 - 2500) = 0.7. Together
    // that is more than 1, so the weights are scaled down and nothing is left for the global haze
    // of 100.
    Update(1000 + d, 1000);
    EXPECT_NEAR(m_env->blend.hazeFar, 200.0f, 1e-3);
    EXPECT_EQ(m_env->blend.hazeColor[0], 200);
    // The local records name no cloud entry, so for the clouds their weight falls to the global
    // record.
    EXPECT_NEAR(m_env->cloudSelect[0].weight, 1.0f, 1e-6);

    // Record 1 still covers the camera, but it overrides nothing, so its share w1 goes to the
    // global record. The result is 0.25 * 200 + 0.75 * 100 = 125.
    m_env->envArray[1]->p.overrides = 0;
    m_env->envArray[0]->p.innerRadiusSq = 0; // weight (40000 - d²) / 40000 = 0.25 at d² = 30000
    Update(1000 + sqrtf(30000), 1000);
    float w0 = (40000 - 30000) / 40000.0f, w1 = (40000 - 30000) / (40000.0f - 2500);
    float haze = (w0 * 200 + (w1 + (1 - w0 - w1)) * 100);
    EXPECT_NEAR(m_env->blend.hazeFar, haze, 1e-2);

    // The camera stands at the very centre of record 2, but its tag is inactive, so it adds
    // nothing.
    Update(2000, 2000);
    EXPECT_EQ(m_env->blend.hazeFar, 100.0f);
    // A polygon counts fully or not at all. This point is 1 unit inside two edges and about 140
    // from the centre, beyond the radius of 100 given to the record, yet it gets the full 200. One
    // unit outside the left edge the haze is back at 100.
    Update(2401, 2599);
    EXPECT_EQ(m_env->blend.hazeFar, 200.0f);
    Update(2399, 2500);
    EXPECT_EQ(m_env->blend.hazeFar, 100.0f);
}

TEST_F(EnvTest, FadeDetailAndTheFrameCalls) {
    EnvChunk chunk;
    chunk.tables[2].push_back(std::vector<uint8_t>(19, 0));
    chunk.tables[2][1][7] = 50;
    chunk.Local(1000, 1000, 0, 100, {0, 0, 1});
    chunk.Tag(1, 0, ENV_TAG_INACTIVE);
    // 0xFFFF in place of a record index ties tag 2 to the global record.
    chunk.Tag(2, 0xFFFF, 0);
    chunk.global[16] = 32; // light angle pi / 4
    ASSERT_TRUE(Import(chunk));

    EnvFade(m_env, 2, 2, 1); // global onto global
    // Tag 9 does not exist. A missing second tag leaves the record named by the first one as it
    // was.
    EnvFade(m_env, 2, 9, 1);
    EXPECT_EQ(m_env->envGlobal.p.hazeFar, 100.0f);
    // A missing first tag is treated differently: the fade lands on the global record, which takes
    // the far haze of 50 from tag 1's record, although that tag is inactive. The global record
    // keeps all its override bits instead of taking over the source's haze bit alone.
    EnvFade(m_env, 77, 1, 1);
    EXPECT_EQ(m_env->envGlobal.p.hazeFar, 50.0f);
    EXPECT_EQ(m_env->envGlobal.p.overrides, 0xFFFFFFFF);

    // The scale is picked up by the next Update, which raises 0.05 to the lower limit of 0.1.
    EnvSetDetailScale(0.05f);
    Update(0, 0);
    EXPECT_EQ(m_env->detailScale, 0.1f);
    EnvSetDetailScale(1.55f);
    Update(0, 0);
    EXPECT_NEAR(EnvGetPropRange(m_env), 50 * 2.05f, 1e-3);
    Vec3 dir = EnvGetLightDir(m_env);
    EXPECT_NEAR(dir.x, 0.7071f, 1e-4);
    EXPECT_NEAR(dir.z, 0.7071f, 1e-4);
}

TEST_F(EnvTest, LightsFollowTheBlendAndTheCamera) {
    EnvChunk chunk;
    chunk.global[16] = 32;
    chunk.tables[3].push_back({0, 0, 0, 0, 10, 20, 30, 128}); // colour r 30 g 20 b 10, intensity 0.5
    chunk.Local(1000, 1000, 100, 100, {0, 0, 0, 1});
    ASSERT_TRUE(Import(chunk));
    auto light = [](HGrLight handle) { return static_cast<CIGrLight*>(HandleGetObject(handle, GR_LIGHT_KEY)); };
    // Taken by value before the first blend, to show that neither the record's new colour nor the
    // camera moves the sun.
    Vec3 sunBefore = light(m_env->light.sun)->m_position;
    EnvUpdate(m_env, nullptr, 0.1f, {1000, 1000, 0}, {1, 0, 0});
    const CIGrLight* sun = light(m_env->light.sun);
    EXPECT_NEAR(sun->m_color[0], 30 * 0.5f / 255, 1e-3) << "red first, scaled";
    EXPECT_EQ(sun->m_position.x, sunBefore.x);
    EXPECT_EQ(sun->m_position.z, sunBefore.z);
    EXPECT_NEAR(light(m_env->light.sunCopy)->m_color[2], 10 * 0.5f / 255, 1e-3);
    // Copied, because the next Update moves this same light. The expected parts come from the turn
    // by pi / 3: cos = 0.5 along the reversed view and sin = 0.8660 upright.
    Vec3 fillEast = light(m_env->light.fill)->m_position;
    EnvUpdate(m_env, nullptr, 0.1f, {1000, 1000, 0}, {0, 1, 0});
    Vec3 fillNorth = light(m_env->light.fill)->m_position;
    EXPECT_NEAR(fillEast.x, -0.5f, 5e-3); // the view reversed, turned by pi / 3 about the horizontal
    EXPECT_NEAR(fillNorth.y, -0.5f, 5e-3);
    EXPECT_NEAR(fabsf(fillNorth.z), 0.8660f, 5e-3);
}

// The alpha of texel (0, 0) of a texture's first level.
unsigned TexelAlpha(HGrTexture texture) {
    // Masks are stored compressed as DXT5, so the level is converted to ARGB8888 first; byte 3 of
    // a pixel is then its alpha. The cast requires a 2D texture, and the alpha must be read before
    // the converted image is freed.
    CIGrTexture2dData* data = static_cast<CIGrTexture2dData*>(IGrTextureResolve(texture)->m_data);
    const uint8_t* bits;
    GrFormat format;
    ImgDims size;
    data->GetLevel(0, &bits, &format, &size);
    uint8_t** argb = GrImageAlloc(GR_FORMAT_ARGB8888, size, 1, nullptr);
    const uint8_t* source[1] = {bits};
    GrImageBlt(argb, nullptr, GR_FORMAT_ARGB8888, source, nullptr, format, size, 1, 0);
    unsigned alpha = argb[0][3];
    GrImageFree(argb);
    return alpha;
}

// A flat terrain of 32 x 32 samples at altitude z, its border included.
struct FlatTerrain {
    explicit FlatTerrain(float z) {
        terrain = TrnAlloc({32, 32}, 0, RECT);
        // 32 cells have 33 samples along a side, so the loops include 32. Otherwise the last row
        // and column would keep another height.
        for (unsigned y = 0; y <= 32; ++y)
            for (unsigned x = 0; x <= 32; ++x)
                terrain->mapMgr.heights.At(x, y) = -z; // heights grow downward
    }
    ~FlatTerrain() { TrnDestroy(terrain); }
    ITerrain::Terrain* terrain;
};

// The global record draws "cloud.dds" at altitude 1600 with a fade band of 0.05: t = 160 world units.
EnvChunk CloudChunk() {
    EnvChunk chunk;
    // The two bytes are the texture's name index, low byte first: 0 picks cloud.dds.
    chunk.tables[0][0][8] = 0, chunk.tables[0][0][9] = 0;
    return chunk;
}

void SetClouds(EnvParams* p, float altitude, float fadeBand) {
    p->cloudAltitude = altitude;
    p->cloudFadeBand = fadeBand;
    p->cloudOpacity = 1;
}

TEST_F(EnvTest, CloudMasksFollowTheGroundUnderTheirAltitude) {
    ASSERT_TRUE(Import(CloudChunk()));
    SetClouds(&m_env->envGlobal.p, 1600, 0.05f);
    // Alpha is 255 * (altitude - ground) / 160, held between 0 and 255. Ground at 1520 gives 255 *
    // 80 / 160 = 127.5, stored as 127; from 1440 down it is 255, and from 1600 up it is 0.
    struct {
        float ground;
        unsigned alpha;
    } cases[] = {{1440, 255}, {1400, 255}, {1520, 127}, {1600, 0}, {1700, 0}};
    for (const auto& c : cases) {
        FlatTerrain flat(c.ground);
        // The same environment is used for all cases, so a further call must replace the mask
        // built for the previous ground.
        EnvCloudsBuildMasks(m_env, flat.terrain);
        ASSERT_TRUE(m_env->clouds.masks[0]) << c.ground;
        EXPECT_EQ(TexelAlpha(m_env->clouds.masks[0]), c.alpha) << c.ground;
        unsigned size[2], levels;
        uint32_t flags;
        IGrTextureResolve(m_env->clouds.masks[0])->m_data->GetInfo(size, &levels, &flags);
        EXPECT_EQ(size[0], 32u); // half of 64, the power of two at or above 33 samples
        EXPECT_EQ(IGrTextureResolve(m_env->clouds.masks[0])->m_data->GetFormat(), GR_FORMAT_DXT5);
        // There is a single altitude, so the other slots stay empty.
        EXPECT_FALSE(m_env->clouds.masks[1]);
    }
}

TEST_F(EnvTest, CloudMasksAreSharedByAltitudeAndCappedAtFive) {
    EnvChunk chunk = CloudChunk();
    for (unsigned i = 0; i < 8; ++i)
        chunk.Local(100 * (int)i, 0, 0, 10, {});
    ASSERT_TRUE(Import(chunk));
    SetClouds(&m_env->envGlobal.p, 1600, 0.05f);
    // Equal altitudes with another band share the first mask; a band of 0 and a record that does not override the
    // clouds get none; then five altitudes more than the slots hold.
    const float altitudes[8] = {1600, 1700, 1800, 1900, 2000, 2100, 2200, 2300};
    for (unsigned i = 0; i < 8; ++i)
        SetClouds(&m_env->envArray[i]->p, altitudes[i], i == 0 ? 0.2f : 0.05f);
    for (unsigned i = 0; i < 8; ++i)
        m_env->envArray[i]->p.overrides = i == 2 ? 0u : (uint32_t)ENV_OVERRIDE_CLOUDS;
    m_env->envArray[1]->p.cloudFadeBand = 0;
    FlatTerrain flat(1520);
    EnvCloudsBuildMasks(m_env, flat.terrain);
    // The global record comes first with 1600, and record 0 shares its slot. Record 1 (1700) has
    // no band and record 2 (1800) no override, so 1900 to 2200 fill the remaining four slots and
    // 2300 finds none.
    const float keys[ENV_CLOUD_MASKS] = {1600, 1900, 2000, 2100, 2200};
    for (unsigned i = 0; i < ENV_CLOUD_MASKS; ++i) {
        EXPECT_TRUE(m_env->clouds.masks[i]) << i;
        EXPECT_EQ(m_env->clouds.maskKeys[i], keys[i]) << i;
    }
    EXPECT_EQ(TexelAlpha(m_env->clouds.masks[0]), 127u) << "the global record's band";
}

TEST_F(EnvTest, SelectionsKeepTheTwoHeaviestAndPackTheirIds) {
    // The two heaviest are kept, heaviest first, and rescaled to add up to 1: 0.5 and 0.3 become
    // 0.5 / 0.8 = 0.625 and 0.375. Of the equal weights in the last case the earlier entry, 3,
    // stays. The key is the first id shifted up by 8 bits with the second in the low byte, so -1
    // and 2 give 0xFFFFFF02; a lone id is its own key.
    struct {
        std::vector<EnvSelect> in, out;
        int32_t key;
    } cases[] = {
        {{{-1, 1}}, {{-1, 1}}, -1},
        {{{2, 0.4f}, {-1, 0.6f}}, {{-1, 0.6f}, {2, 0.4f}}, (int32_t)0xFFFFFF02},
        {{{-1, 0.2f}, {0, 0.5f}, {1, 0.3f}}, {{0, 0.625f}, {1, 0.375f}}, 1},
        {{{3, 0.1f}, {4, 0.1f}, {-1, 0.8f}}, {{-1, 0.8888889f}, {3, 0.1111111f}}, (int32_t)0xFFFFFF03},
    };
    for (const auto& c : cases) {
        // EnvSelectLayers sorts, shortens and rescales the list in place, so each case works on a
        // fresh copy of its input.
        TArray<EnvSelect> list;
        for (const EnvSelect& e : c.in)
            list.Add(e);
        EXPECT_EQ(EnvSelectLayers(&list), c.key);
        ASSERT_EQ(list.Count(), c.out.size());
        for (unsigned i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list[i].id, c.out[i].id);
            EXPECT_NEAR(list[i].weight, c.out[i].weight, 1e-6);
        }
        list.Free();
    }
}

TEST_F(EnvTest, CloudLayersFadeNearTheirAltitudeAndDriftWithTheWind) {
    ASSERT_TRUE(Import(CloudChunk()));
    SetClouds(&m_env->envGlobal.p, 1600, 0);
    m_env->envGlobal.p.cloudSpeed = 0.5f;
    Update(0, 0);
    HGrModel model = m_env->clouds.models[0];
    ASSERT_TRUE(model);
    EXPECT_EQ(m_env->clouds.maskStage[0], 0u) << "no band, no mask";
    EXPECT_NEAR(m_env->clouds.scroll[0], 0.5f * 0.1f * 0.01f, 1e-9) << "wind (1, 0, 0)";
    EXPECT_EQ(m_env->clouds.scroll[1], 0.0f);
    Update(0, 0);
    EXPECT_EQ(m_env->clouds.models[0], model) << "the same selection keeps its model";

    // Up is negative z, so eyeZ -1600 lies exactly in the cloud layer, which is then not drawn. At
    // 250 units to either side the alpha is 63, about a quarter, and from the ground the layer is
    // opaque.
    struct {
        float eyeZ;
        uint32_t color; // 0: not drawn
    } cases[] = {{-1600, 0}, {-1350, 63u << 24 | 0xFFFFFF}, {-1850, 63u << 24 | 0xFFFFFF}, {0, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        TArray<HGrModel> models;
        EnvGetSkyModels(m_env, {100, 200, c.eyeZ}, &models);
        bool drawn = models.Count() && models[0] == model;
        EXPECT_EQ(drawn, c.color != 0) << c.eyeZ;
        if (drawn) {
            EXPECT_EQ(IGrModelResolve(model)->m_submodel[0].color, c.color) << c.eyeZ;
        }
        models.Free();
    }
    EnvFade(m_env, 0, 0, 0); // unknown tag: logged, but nothing else changes
    // -2 differs from -1, the key of the global record alone, so the next Update takes the
    // selection as changed and has to provide a model again.
    m_env->cloudKey = -2;
    Update(0, 0);
    EXPECT_NE(m_env->clouds.models[0], nullptr);
}

TEST_F(EnvTest, SkyBlendsTwoLayersOnTheFixedFunctionPath) {
    SetCaps(0);
    EnvChunk chunk;
    chunk.tables[5].push_back(chunk.tables[5][0]);
    chunk.tables[5][1][1] = 0, chunk.tables[5][1][2] = 0; // first sky texture "cloud.dds"
    chunk.tables[5][1][7] = 1, chunk.tables[5][1][8] = 0; // sun "water.dds"
    chunk.tables[5][1][14] = 128;                         // sun size 0.5
    chunk.Local(1000, 1000, 0, 200, {0, 0, 0, 0, 0, 1});  // weight 0.75 at distance 100
    ASSERT_TRUE(Import(chunk));
    Update(100, 100); // global alone
    EnvSky& sky = m_env->sky;
    ASSERT_TRUE(sky.built);
    EXPECT_EQ(sky.m_useShaders, 0u);
    EXPECT_FALSE(sky.domes[1]);
    EXPECT_FALSE(sky.sun);
    EXPECT_EQ(IGrModelResolve(sky.domes[0])->m_submodel[0].color, 0xFFFFFFFFu) << "one layer keeps its colour";

    Update(1100, 1000);
    ASSERT_EQ(m_env->skySelect.Count(), 2u);
    EXPECT_EQ(m_env->skySelect[0].id, 0);
    EXPECT_NEAR(m_env->skySelect[0].weight, 0.75f, 1e-6);
    // The weight of 0.75 becomes 0.75 * 255 = 191 after cutting the fraction; the remaining 64 is
    // 0x40 in all four channels.
    EXPECT_EQ(IGrModelResolve(sky.domes[0])->m_submodel[0].color, 0x40404040u) << "255 - 191";
    EXPECT_TRUE(sky.cache.FindString(u"cloud.dds")) << "cached at build";
    HGrModel sun = sky.sun;
    ASSERT_TRUE(sun) << "the best sky record's sun";
    Update(1100, 1000);
    EXPECT_EQ(sky.sun, sun) << "same size, texture and angle";
    m_env->envArray[0]->p.sunSize = 0;
    Update(1100, 1000);
    EXPECT_NE(sky.sun, sun);
    Update(1100, 1000);
    EXPECT_FALSE(sky.sun) << "size 0 removes the sun";

    TArray<HGrModel> models;
    EnvGetSkyModels(m_env, {0, 0, -100}, &models);
    // The sun is gone, the chunk names no cloud texture, and this path draws one dome.
    ASSERT_EQ(models.Count(), 1u);
    EXPECT_EQ(models[0], sky.domes[0]);
    models.Free();
    // Fireworks cache their night sky and draw after the sky.
    const char16_t* layers[4] = {u"a.dds", u"b.dds", u"c.dds", u"d.dds"};
    // The show is left running, so the EnvDestroy in TearDown also has to deal with an environment
    // that still has fireworks.
    EnvFireworksStart(m_env, layers, u"night.dds", nullptr, 0);
    EXPECT_TRUE(sky.cache.FindString(u"night.dds"));
    EnvGetSkyModels(m_env, {0, 0, -100}, &models);
    ASSERT_EQ(models.Count(), 2u);
    EXPECT_EQ(models[1], m_env->fireworks->model);
    models.Free();
}

TEST_F(EnvTest, SkyShaderPathSetsHazeScrollAndOverlay) {
    SetCaps(0x2000000 | 0x8000);
    EnvChunk chunk;
    chunk.tables[5][0][5] = 0, chunk.tables[5][0][6] = 0; // third sky texture: the overlay
    ASSERT_TRUE(Import(chunk));
    EnvParams& global = m_env->envGlobal.p;
    global.skyScrollX = 1;
    struct {
        float hazeHeight, layerScale, hazeScale, domeScale;
    } cases[] = {{0, 1.0f, 1e8f, 0.975f}, {0.5f, 0.5f, 4.0f, 0.75f}};
    for (const auto& c : cases) {
        global.skyHazeHeight = c.hazeHeight;
        global.skyLayerScale = c.layerScale;
        global.skyHazeBase = 0.25f;
        Update(0, 0);
        EnvSky& sky = m_env->sky;
        // The scroll adds up over the cases, so it is read between the two updates to measure a
        // single step.
        float before = sky.scroll[0];
        Update(0, 0); // the scroll reads the last blend's rate
        ASSERT_EQ(sky.m_useShaders, 1u);
        ASSERT_TRUE(sky.domes[1]);
        EXPECT_EQ(sky.overlay, 1u);
        TArray<HGrModel> models;
        EnvGetSkyModels(m_env, {0, 0, -100}, &models);
        ASSERT_EQ(models.Count(), 2u);
        EXPECT_EQ(models[1], sky.domes[1]);
        models.Free();
        const TArray<GrVector4>& constants = IGrDeviceResolve(m_device)->m_constants;
        const GrVector4& haze = constants[sky.hazeConstant];
        EXPECT_EQ(haze.value[0], c.hazeScale);
        EXPECT_EQ(haze.value[1], -0.25f);
        // The shader gets the scroll as a fraction of a turn, wrapped to below 1.
        EXPECT_NEAR(constants[sky.scrollConstants[0]].value[0], fmodf(sky.scroll[0] / (2 * (float)M_PI), 1), 1e-6);
        EXPECT_NEAR(sky.scroll[0] - before, 0.1f * 0.03125f, 1e-7);
        EXPECT_NEAR(IGrModelGetWorldTransform(IGrModelResolve(sky.domes[1]), 0)->m[0][0], c.domeScale, 1e-6);
    }
}

TEST_F(EnvTest, HazeAndWindAreSentOnlyWhenTheyChange) {
    ASSERT_TRUE(Import(EnvChunk()));
    // The flush hands queued commands to the recorder before they are counted. Clearing afterwards
    // makes the next call count just what came since this one.
    auto records = [this](unsigned cmd) {
        GrDeviceFlush(m_device);
        unsigned count = m_recorder.Count(cmd);
        m_recorder.Clear();
        return count;
    };
    // Discards what the import itself sent.
    records(DDI_CMD_HAZE);
    // A wind that Update would not produce here: if it is still there afterwards, no wind was
    // sent.
    const Vec3 sentinel = {9, 9, 9};
    ModelSetWind(sentinel);
    Update(0, 0);
    EXPECT_EQ(records(DDI_CMD_HAZE), 0u) << "the blend is the bound global record";
    EXPECT_EQ(IModel::s_model.wind.x, 9.0f) << "no gust and no change";

    m_env->envGlobal.p.hazeFar = 300;
    m_env->envGlobal.p.windSpeed = 2;
    Update(0, 0);
    EXPECT_EQ(records(DDI_CMD_HAZE), 1u);
    Update(0, 0);
    EXPECT_EQ(records(DDI_CMD_HAZE), 0u);
    // The fade end has its own command, counted apart from the haze command.
    m_env->envGlobal.p.hazeFadeEnd = 5;
    Update(0, 0);
    EXPECT_EQ(records(DDI_CMD_HAZE_FADE), 1u);
    const Vec3& wind = IModel::s_model.wind;
    EXPECT_NEAR(sqrtf(wind.x * wind.x + wind.y * wind.y + wind.z * wind.z), 2.0f, 0.02f)
        << "speed along the wind (an estimated square root)";
    // The wind belongs to the model library's shared state and would outlive this environment.
    ModelSetWind({});
}

TEST_F(EnvTest, CloudDiscAndSkyDomeGeometry) {
    ASSERT_TRUE(Import(CloudChunk()));
    SetClouds(&m_env->envGlobal.p, 1600, 0);
    Update(0, 0);
    ASSERT_TRUE(m_env->clouds.disc);
    const GrGeosetData* disc = IGrGeosetResolve(m_env->clouds.disc)->m_data;
    ASSERT_EQ(disc->vertexCount, 7u * 24);
    // Between 7 rings lie 6 bands. A ring has 23 quads for its 24 vertices, because the last
    // vertex repeats the first, and a quad takes 6 indices.
    EXPECT_EQ(disc->index.Count(), 6u * 23 * 6);
    const unsigned alphas[7] = {255, 247, 226, 191, 141, 77, 0};
    for (unsigned k = 0; k < 7; ++k) {
        // Position takes bytes 0 to 11 of a vertex and the colour bytes 12 to 15, with alpha last.
        const uint8_t* vertex = &disc->vertex[k * 24 * disc->stride];
        EXPECT_EQ(vertex[15], alphas[k]) << "ring " << k;
    }
    float last[3], first[3];
    memcpy(first, &disc->vertex[6 * 24 * disc->stride], 12);
    memcpy(last, &disc->vertex[(7 * 24 - 1) * disc->stride], 12);
    EXPECT_EQ(first[0], last[0]) << "the last vertex closes the ring";
    EXPECT_EQ(first[0], 28072.0f);

    const GrGeosetData* dome =
        static_cast<const GrGeoset*>(IGrModelGetSubmodelGeometry(IGrModelResolve(m_env->sky.domes[0]), 0))->m_data;
    ASSERT_EQ(dome->vertexCount, 11u * 24);
    EXPECT_EQ(dome->index.Count(), 1380u);
    // Ring 0 starts at vertex 0 and ring 1 at 24, so the first quad joins 0 and 1 with 24 and 25
    // as two triangles. 10 bands of 23 quads give the 1380 indices.
    const uint16_t firstQuad[6] = {0, 25, 1, 0, 24, 25};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(dome->index[i], firstQuad[i]);
    // Height is negative z. The wall has risen to a quarter at ring 4 and to the full height at
    // ring 5, and ring 10 is no higher, while the shade grows from 1 to 254.
    struct {
        unsigned ring;
        uint8_t shade;
        float z;
    } rings[] = {{0, 1, 0}, {4, 15, 0.25f * -33941}, {5, 143, -33941}, {10, 254, -33941}};
    for (const auto& r : rings) {
        const uint8_t* vertex = &dome->vertex[r.ring * 24 * dome->stride];
        float position[3];
        memcpy(position, vertex, 12);
        EXPECT_EQ(vertex[12], r.shade) << "ring " << r.ring;
        EXPECT_EQ(vertex[15], 255) << "ring " << r.ring;
        EXPECT_EQ(position[2], r.z) << "ring " << r.ring;
    }
}

} // namespace
