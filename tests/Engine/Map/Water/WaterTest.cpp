// The water's technique choice, reflection target, visibility, waves and generated textures, on the recording
// back end with the metrics each test sets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Support/LogCount.h"

namespace {

// Runs MapWater on a device whose back end is a recorder, so each test decides the capabilities,
// sizes and refusals the water meets, and no picture is compared. The fixture tests set the
// metrics, let MapWaterUpdate choose a technique and build its resources, then read the water's
// fields, height or model count. A water remembers refused techniques and a lowered quality, so
// cases that depend on either start with a new one. The texel functions are called directly, and
// the last test loads water from a whole map file without creating a device.
constexpr uint32_t kAllCaps = DDI_CAPS_RENDER_TARGETS | DDI_CAPS_PS_1_1 | DDI_CAPS_VS_1_1 | 0x200;
const uint8_t kSun[3] = {0x40, 0x80, 0xff};

// Plain water: fresnel, specular, perturbStrength and waveAmplitude stay 0, so a test turns on
// only what it examines. Both colours carry their alpha in the top byte, here 0x80 and 0x40, which
// makes the water visible and reflecting.
EnvWaterParams Params() {
    EnvWaterParams p = {};
    p.level = 100;
    p.radius = 33941;
    p.perturbScale = 1;
    p.patternScale = 1;
    p.specularSize = 0.1f;
    p.windX = 1;
    p.colour = 0x80204060;
    p.patternColour = 0x40ffffff;
    return p;
}

class WaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_device = m_recorder.CreateDevice();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        SetBackBuffer(800, 600);
        SetCaps(kAllCaps);
    }
    // The water goes before the device because it holds textures, materials and a target made on
    // that device. The recorder is a member, so it outlives both.
    void TearDown() override {
        MapWaterDestroy(m_water);
        HandleClose(m_device);
    }
    void SetCaps(uint32_t caps) { GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps); }
    void SetBackBuffer(uint32_t width, uint32_t height) {
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
    }
    // Video memory comes from the back end only.
    void SetVideoMemory(uint32_t bytes) {
        unsigned device = DdiDeviceIndex(m_device);
        m_recorder.Callbacks(device)->GrDdiSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, bytes, 0);
    }
    // The result starts as true, so a false can only come from MapWaterUpdate writing it. Up is
    // negative z: level 100 puts the surface near z -100, and the eye at z -200 looks from 100
    // above it.
    bool Update(const EnvWaterParams& p, float seconds = 0.1f) {
        bool reflects = true;
        MapWaterUpdate(m_water, seconds, {0, 0, -200}, {0, 0.6f, 0.8f}, kSun, p, &reflects);
        return reflects;
    }
    unsigned Models() {
        TArray<HGrModel> models;
        MapWaterGetModels(m_water, &models);
        unsigned count = models.Count();
        models.Free();
        return count;
    }

    DdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
    // Made while the fixture is constructed, before SetUp creates the device, so creation has to
    // work without one. The device resources come with the first Update.
    MapWater* m_water = MapWaterCreate();
};

// When a technique is unavailable the choice steps down in order, whatever the parameters ask:
// with fresnel and highlight refused the water lands on PERTURB although perturbStrength is 0.
// Four refusals use up SPECULAR, FRESNEL, PERTURB and NOISE and leave PATTERN.
TEST_F(WaterTest, TechniqueFollowsParametersCapsAndRefusals) {
    struct Case {
        const char* what;
        uint32_t caps;
        float fresnel, specular, perturbStrength;
        unsigned refusals; // validations refused, from the best technique down
        unsigned technique;
    } cases[] = {
        {"plain water on a capable device", kAllCaps, 0, 0, 0, 0, MAP_WATER_TECH_NOISE},
        {"perturbation", kAllCaps, 0, 0, 0.5f, 0, MAP_WATER_TECH_PERTURB},
        {"fresnel", kAllCaps, 0.5f, 0, 0, 0, MAP_WATER_TECH_FRESNEL},
        {"fresnel and highlight", kAllCaps, 0.5f, 1, 0, 0, MAP_WATER_TECH_SPECULAR},
        {"highlight and fresnel refused", kAllCaps, 0.5f, 1, 0, 2, MAP_WATER_TECH_PERTURB},
        {"every technique refused", kAllCaps, 0.5f, 1, 0, 4, MAP_WATER_TECH_PATTERN},
        {"no render targets", kAllCaps & ~DDI_CAPS_RENDER_TARGETS, 0.5f, 1, 0, 0, MAP_WATER_TECH_PATTERN},
        {"no render targets, plain", kAllCaps & ~DDI_CAPS_RENDER_TARGETS, 0, 0, 0, 0, MAP_WATER_TECH_PATTERN},
        {"no vertex programs", kAllCaps & ~DDI_CAPS_VS_1_1, 0.5f, 1, 0, 0, MAP_WATER_TECH_PERTURB},
        {"no pixel programs", kAllCaps & ~DDI_CAPS_PS_1_1, 0.5f, 0, 0, 0, MAP_WATER_TECH_PERTURB},
        {"one-pass material twin", kAllCaps & ~0x200u, 0.5f, 0, 0, 0, MAP_WATER_TECH_FRESNEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapWaterDestroy(m_water);
        m_water = MapWaterCreate();
        SetCaps(c.caps);
        // Each queued answer fails one validation, so the count must be queued before the first
        // Update, which is where the techniques are tried.
        for (unsigned i = 0; i < c.refusals; ++i)
            m_recorder.AnswerOnce(DDI_CMD_VALIDATE_SHADER, DDI_RESULT_FAILED);
        EnvWaterParams p = Params();
        p.fresnel = c.fresnel, p.specular = c.specular, p.perturbStrength = c.perturbStrength;
        Update(p);
        EXPECT_EQ(m_water->m_technique, c.technique);
        EXPECT_EQ(Models(), 1u);
        // Refused techniques stay off: the next frames ask the device nothing more.
        m_recorder.Clear();
        // The recorder was emptied just before, so the count below covers these two updates alone.
        // A water that tried a refused technique again every frame would show up here, even if it
        // ended on the same technique.
        Update(p);
        Update(p);
        EXPECT_EQ(m_water->m_technique, c.technique);
        EXPECT_EQ(m_recorder.Count(DDI_CMD_VALIDATE_SHADER), 0u);
    }
}

TEST_F(WaterTest, ResourcesFollowTheTechnique) {
    EnvWaterParams p = Params();
    Update(p);
    ASSERT_EQ(m_water->m_technique, MAP_WATER_TECH_NOISE);
    for (HGrMaterial material : m_water->m_material)
        EXPECT_TRUE(material);
    EXPECT_TRUE(m_water->colourTexture && m_water->m_textureNoise[31] && m_water->reflectTarget);
    EXPECT_FALSE(m_water->m_textureFresnel || m_water->m_texturePerturbation || m_water->m_textureSpecular);

    // Changing technique must also release what the old one used: the colour texture, the noise
    // frames and the second material have to be gone, not merely unused.
    p.fresnel = 0.5f, p.specular = 1;
    Update(p);
    ASSERT_EQ(m_water->m_technique, MAP_WATER_TECH_SPECULAR);
    EXPECT_TRUE(m_water->m_textureFresnel && m_water->m_texturePerturbation && m_water->m_textureSpecular);
    EXPECT_FALSE(m_water->colourTexture || m_water->m_textureNoise[0] || m_water->m_material[1]);

    // A new pattern rebuilds at the next update, on the same technique.
    MapWaterSetPatternTexture(m_water, u"");
    // The setter itself only drops the technique to NONE. Choosing again waits for the next
    // Update, so code reading m_technique in between sees NONE.
    EXPECT_EQ(m_water->m_technique, MAP_WATER_TECH_NONE);
    Update(p);
    EXPECT_EQ(m_water->m_technique, MAP_WATER_TECH_SPECULAR);
}

// The expected sizes fit this rule: each side goes down to a power of two and is halved at quality
// 0, so 1600 x 900 gives 1024 x 512, or 512 x 256 at low quality. Extreme shapes are cut: 4096 x
// 64 at quality 0 would be 2048 x 32 but is held to 256 x 32, eight times the height, and 64 x
// 4096 at quality 1 becomes 64 x 64. A side of 1 gives 0 x 0, meaning no target.
TEST_F(WaterTest, ReflectionTargetSizes) {
    struct Case {
        unsigned quality, width, height, targetWidth, targetHeight;
    } cases[] = {
        {0, 800, 600, 256, 256}, {1, 800, 600, 512, 512}, {0, 1600, 900, 512, 256}, {1, 1600, 900, 1024, 512},
        {0, 4096, 64, 256, 32},  {1, 64, 4096, 64, 64},   {0, 1, 600, 0, 0},        {1, 800, 1, 0, 0},
    };
    for (const Case& c : cases) {
        unsigned width, height;
        MapWaterReflectSize(c.quality, c.width, c.height, &width, &height);
        EXPECT_EQ(width, c.targetWidth) << c.quality << " " << c.width << " x " << c.height;
        EXPECT_EQ(height, c.targetHeight) << c.quality << " " << c.width << " x " << c.height;
    }

    // High quality from the chunk needs the video memory for it; else it drops to low for good.
    const uint8_t high[5] = {1, 0, 0, 0, 1};
    // 64 MiB is enough for high quality and 32 MiB is not. The memory is set after the import
    // because the check happens in Update, which writes the lowered quality back to
    // m_reflectQuality.
    for (uint32_t memory : {0x4000000u, 0x2000000u}) {
        MapWaterDestroy(m_water);
        m_water = MapWaterImport(sizeof high, high, nullptr);
        SetVideoMemory(memory);
        Update(Params());
        EXPECT_EQ(m_water->reflectWidth, memory == 0x4000000u ? 512u : 256u);
        EXPECT_EQ(m_water->m_reflectQuality, memory == 0x4000000u ? 1u : 0u);
    }

    // A larger back buffer remakes the target and keeps the technique; one too small for a target leaves the
    // pattern until it grows again.
    SetBackBuffer(1600, 900);
    Update(Params());
    // The loop's last water was lowered to quality 0, which is why a width of 1600 gives 512 here
    // and not 1024.
    EXPECT_EQ(m_water->reflectWidth, 512u);
    EXPECT_EQ(m_water->m_technique, MAP_WATER_TECH_NOISE);
    SetBackBuffer(1, 1);
    Update(Params());
    EXPECT_EQ(m_water->m_technique, MAP_WATER_TECH_PATTERN);
    EXPECT_FALSE(m_water->reflectTarget);
    EXPECT_FALSE(Update(Params()));
    SetBackBuffer(800, 600);
    Update(Params());
    // Falling back for want of a target is not remembered the way a refused technique is: once the
    // size allows a target, the water climbs back to NOISE.
    EXPECT_EQ(m_water->m_technique, MAP_WATER_TECH_NOISE);
}

// A reflection is worth rendering only if it can be seen: it is lost when the water colour has
// alpha 0 or when a pattern of alpha 0xff covers it. The model disappears only when both alphas
// are 0.
TEST_F(WaterTest, VisibilityAndNeedsReflection) {
    struct Case {
        const char* what;
        uint32_t caps, colour, patternColour;
        bool reflects;
        unsigned models;
    } cases[] = {
        {"reflecting water", kAllCaps, 0x80204060, 0x40ffffff, true, 1},
        {"pattern technique", kAllCaps & ~DDI_CAPS_RENDER_TARGETS, 0x80204060, 0x40ffffff, false, 1},
        {"colour alpha 0", kAllCaps, 0x00204060, 0x40ffffff, false, 1},
        {"opaque pattern", kAllCaps, 0x80204060, 0xffffffff, false, 1},
        {"both alphas 0", kAllCaps, 0x00204060, 0x00ffffff, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapWaterDestroy(m_water);
        m_water = MapWaterCreate();
        SetCaps(c.caps);
        EnvWaterParams p = Params();
        p.colour = c.colour, p.patternColour = c.patternColour;
        // The height has to differ between the two updates below, so the waves are switched on.
        p.waveAmplitude = 1;
        EXPECT_EQ(Update(p), c.reflects);
        EXPECT_EQ(Models(), c.models);
        // Hidden water still moves and keeps its technique.
        float height = MapWaterGetHeight(m_water);
        Update(p, 0.5f);
        EXPECT_NE(MapWaterGetHeight(m_water), height);
        EXPECT_NE(m_water->m_technique, MAP_WATER_TECH_NONE);
    }
}

TEST_F(WaterTest, WavesStayWithinThreeOfTheLevel) {
    EnvWaterParams p = Params();
    p.waveAmplitude = 1;
    // Both start outside the possible range, 0 above and -1000 below heights near -100, so the
    // first sample replaces them. The 2000 steps of 0.37 s cover 740 s of waves.
    float low = 0, high = -1000;
    for (unsigned i = 0; i < 2000; ++i) {
        Update(p, 0.37f);
        float h = MapWaterGetHeight(m_water);
        low = std::min(low, h), high = std::max(high, h);
    }
    EXPECT_GE(low, -103.0f);
    EXPECT_LE(high, -97.0f);
    EXPECT_GT(high - low, 3.0f); // the waves do move it
}

// The fresnel values fit 255 / (1 + x / 256)^8 cut to a whole number: x = 2 gives 239.6, so 239,
// and x = 128 gives 9.95, so 9.
TEST(WaterTextureTest, GeneratedTexels) {
    uint8_t fresnel[256 * 4];
    MapWaterFresnelTexels(256, 4, fresnel);
    EXPECT_EQ(fresnel[0], 255);
    EXPECT_EQ(fresnel[2], 239);
    EXPECT_EQ(fresnel[128], 9);
    EXPECT_EQ(fresnel[3 * 256 + 128], 9); // every row alike

    std::vector<uint8_t> specular(256 * 256);
    MapWaterSpecularTexels(256, 256, specular.data());
    EXPECT_EQ(specular[128 * 256 + 128], 255);
    EXPECT_EQ(specular[128 * 256 + 128 + 32], 39); // 0.125 from the centre
    EXPECT_EQ(specular[0], 0);

    std::vector<int8_t> perturb(256 * 256 * 2);
    MapWaterPerturbationTexels(256, 256, 1.0f, perturb.data());
    // Each texel is two signed bytes, hence the doubled index; the checks on perturb[0] and
    // perturb[1] read both components of the corner texel.
    const int8_t* centre = &perturb[2 * (128 * 256 + 128)];
    EXPECT_EQ(centre[0], 112);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(perturb[0], 33);
    EXPECT_EQ(perturb[1], -24);
}

// Data and names fail separately. Bad data logs one error and gives quality 0 even though the
// quality byte says 1, yet keeps all 32 names. A short list is dropped whole, not kept in part,
// and leaves the quality alone. Having no data at all is no error and means high quality.
TEST_F(WaterTest, DamagedChunksAndShortNameLists) {
    const uint8_t version2[5] = {2, 0, 0, 0, 1};
    const uint8_t shortData[3] = {1, 0, 0};
    // The zeros are appended as characters because a literal converted to a string would end at
    // the first one. c_str() supplies one more zero, so the list ends in two.
    const std::u16string threeNames = std::u16string(u"n0.dds") + u'\0' + u"n1.dds" + u'\0' + u"n2.dds" + u'\0';
    std::u16string allNames;
    for (unsigned i = 0; i < 32; ++i)
        allNames += u"noise" + std::u16string(1, (char16_t)(u'A' + i)) + u".dds" + u'\0';
    struct Case {
        const char* what;
        unsigned bytes;
        const void* data;
        const char16_t* names;
        unsigned quality, noiseNames, errors;
    } cases[] = {
        {"version 2", sizeof version2, version2, allNames.c_str(), 0, 32, 1},
        {"too short", sizeof shortData, shortData, allNames.c_str(), 0, 32, 1},
        {"three names", 0, nullptr, threeNames.c_str(), 1, 0, 1},
        {"no names", 0, nullptr, nullptr, 1, 0, 1},
        {"no data", 0, nullptr, allNames.c_str(), 1, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCount errors(LOG_TYPE_ERROR);
        MapWaterDestroy(m_water);
        m_water = MapWaterImport(c.bytes, c.data, c.names);
        // Read before Update, which may lower the quality when video memory is short.
        EXPECT_EQ(m_water->m_reflectQuality, c.quality);
        EXPECT_EQ(m_water->noiseNames.Count(), c.noiseNames);
        EXPECT_EQ(errors.Count(), c.errors);
        SetVideoMemory(0x8000000);
        Update(Params());
        EXPECT_EQ(m_water->m_technique, MAP_WATER_TECH_NOISE);
        // The last frame exists in every case, so noise water is drawable even when its name list
        // was rejected.
        EXPECT_TRUE(m_water->m_textureNoise[31]);
    }
}

// The map's Water chunk, through the chunk table: the 32 noise names come from its dependency names.
TEST(WaterMapTest, MapsLoadTheirWater) {
    std::vector<std::u16string> names;
    for (unsigned i = 0; i < 32; ++i)
        names.push_back(u"noise" + std::u16string(1, (char16_t)(u'A' + i)) + u".dds");
    struct Case {
        const char* what;
        MapBytes data;
        unsigned quality;
    } cases[] = {{"high", {1, 0, 0, 0, 1}, 1}, {"low", {1, 0, 0, 0, 0}, 0}, {"another version", {7, 0, 0, 0, 1}, 0}};
    // The names travel as the chunk's dependencies, not in its data, so the unknown version 7
    // loses its quality setting but still has all 32.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCount errors(LOG_TYPE_ERROR);
        MapBytes file = MapFileWriter::Client().Deps(MAP_CHUNK_WATER, names).Chunk(MAP_CHUNK_WATER, c.data).Save();
        MsProgress progress;
        MsProgressInit(&progress, nullptr, 0);
        CMap* map = MapDataLoad(MAP_TYPE_CLIENT, u"test.map", (unsigned)file.size(), file.data(), &progress);
        ASSERT_TRUE(map);
        const MapWater* water = (const MapWater*)map->water;
        ASSERT_TRUE(water);
        EXPECT_EQ(water->m_reflectQuality, c.quality);
        ASSERT_EQ(water->noiseNames.Count(), 32u);
        // Checking the last name shows that the order is kept as well as the count.
        EXPECT_EQ(std::u16string(water->noiseNames[31]), names[31]);
        MapDataDestroy(map);
    }
}

} // namespace
