// The map's frame on the recording back end: the order of the per-frame update, which models each pass collects,
// the frame's clear, a whole view, and the path overlay's texture.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Map/MapForTest.h"
#include "Engine/Map/MapFrameFixture.h"
#include "Engine/Sound/SndFixture.h"
#include "Support/CallLines.h"
#include "Support/CallLog.h"

namespace map_frame_test {

const Vec3 kUp = {0, 0, -1};

// The modules as a test scripts them: every module draws one named quad; the answers are the test's, and the
// module calls whose order matters are logged.
class FrameSeams : public CMapAbsentModules {
public:
    FrameSeams() {
        const uint32_t grey = 0xFF808080;
        m_material = GrMaterialCreateColor(&grey);
        for (const char* name : {"sky", "water", "terrain", "props", "zones", "shore", "caller"}) {
            HGrModel model = GrModelCreateQuad(0, 0, 1, 1, 0, 1, m_material);
            models[name] = model;
            m_names[model] = name;
        }
    }
    ~FrameSeams() override {
        for (auto& model : models)
            HandleClose(model.second);
        HandleClose(m_material);
        HandleCloseSafe(overlayTexture);
    }
    FrameSeams(const FrameSeams&) = delete;
    FrameSeams& operator=(const FrameSeams&) = delete;

    std::vector<std::string> Names(const TArray<HGrModel>& list) const {
        std::vector<std::string> names;
        for (unsigned i = 0; i < list.Count(); ++i) {
            auto found = m_names.find(list[i]);
            names.push_back(found == m_names.end() ? "?" : found->second);
        }
        return names;
    }
    // Water in sight: the surface (its height less the environment's level of 5) at the flat ground at altitude 0;
    // else far under it.
    void ShowWater(bool shown) { waterHeight = shown ? 5.0f : 1000.0f; }

    std::map<std::string, HGrModel> models;
    std::set<std::string> hidden; // modules that draw nothing
    float waterHeight = 1000;
    bool reflection = true;
    unsigned reflectFlags = 0;
    MapLight light = {{1, 2, 3}, 0.25f, {4, 5, 6}, 0.75f, 0.5f};
    std::vector<std::string> reflected; // what the water's reflection pass was handed
    std::vector<uint8_t> tileMap;
    unsigned tileDims[2] = {0, 0};
    HGrTexture overlayTexture = nullptr;
    // What held when the calls came.
    unsigned soundStampAtEnv = 0, resetsAtLight = 0;
    float listenerYAtZones = 1;

    void EnvUpdate(float seconds, const Vec3& target, const Vec3&) override {
        soundStampAtEnv = MapGet()->sound->blend.stamp;
        CallLogAdd("EnvUpdate %g (%g, %g, %g)", seconds, target.x, target.y, target.z);
    }
    float EnvGetWaterLevel() override { return 5; }
    void EnvGetLight(MapLight* out, Vec3* dir) override {
        *out = light;
        *dir = {0, 0, 1};
    }
    float EnvGetPropRange() override { return 3000; }
    float EnvGetZoneRange() override { return 800; }
    void EnvGetSkyModels(const Vec3&, const Vec3&, const Vec3&, TArray<HGrModel>* list) override { Draw("sky", list); }
    bool EnvHasReflection() override { return reflection; }
    unsigned EnvGetReflectFlags() override { return reflectFlags; }
    uint32_t EnvGetFogColor() override { return 0x336699; }
    float WaterGetHeight() override { return waterHeight; }
    void WaterGetModels(TArray<HGrModel>* list) override { Draw("water", list); }
    void WaterRenderReflection(TArray<HGrModel>* list) override { reflected = Names(*list); }
    void ShrUpdate(float seconds, float water, const Vec3&) override { CallLogAdd("ShrUpdate %g %g", seconds, water); }
    void ShrSetLight(const Vec3&, const uint8_t ambient[3], float ambientIntensity, const uint8_t diffuse[3],
                     float diffuseIntensity) override {
        CallLogAdd("ShrSetLight ambient %02x%02x%02x %g diffuse %02x%02x%02x %g", ambient[0], ambient[1], ambient[2],
                   ambientIntensity, diffuse[0], diffuse[1], diffuse[2], diffuseIntensity);
    }
    void ShrGetModels(TArray<HGrModel>* list) override { Draw("shore", list); }
    void TrnSetLight(const uint8_t diffuse[3], float diffuseIntensity, const uint8_t ambient[3], float ambientIntensity,
                     const Vec3&) override {
        resetsAtLight = GrDeviceGetResetCount(nullptr);
        CallLogAdd("TrnSetLight diffuse %02x%02x%02x %g ambient %02x%02x%02x %g", diffuse[0], diffuse[1], diffuse[2],
                   diffuseIntensity, ambient[0], ambient[1], ambient[2], ambientIntensity);
    }
    void TrnUpdate(const Vec3&, const Vec3&, bool run) override { CallLogAdd("TrnUpdate %u", run); }
    void TrnGetModels(bool, TArray<HGrModel>* list) override { Draw("terrain", list); }
    void TrnSetOverlayTexture(HGrTexture texture) override {
        CallLogAdd("TrnSetOverlayTexture");
        HandleCloseSafe(overlayTexture);
        overlayTexture = (HGrTexture)HandleDuplicate(texture);
    }
    void TrnSetDisplayMode(unsigned mode) override { CallLogAdd("TrnSetDisplayMode %u", mode); }
    void PrUpdate(const Vec3&, const Vec3&, float range, bool fade) override {
        CallLogAdd("PrUpdate %g %u", range, fade);
    }
    void PrGetModels(bool, float, unsigned, TArray<HGrModel>* list, TArray<HGrModel>*) override { Draw("props", list); }
    void ZnUpdate(const Vec3&, const Vec3&) override {
        listenerYAtZones = ISnd::s_snd.listenerPosition[1];
        CallLogAdd("ZnUpdate");
    }
    void ZnGetModels(bool, float, float, unsigned, TArray<HGrModel>* list) override { Draw("zones", list); }
    void PathAddDebugModel(TArray<HGrModel>*) override { CallLogAdd("PathAddDebugModel"); }
    const uint8_t* PathGetTileMap(unsigned dims[2]) override {
        dims[0] = tileDims[0];
        dims[1] = tileDims[1];
        return tileMap.empty() ? nullptr : tileMap.data();
    }

private:
    void Draw(const char* name, TArray<HGrModel>* list) {
        if (!hidden.count(name)) list->Add(models[name]);
    }

    HGrMaterial m_material = nullptr;
    std::map<HGrModel, std::string> m_names;
};

class MapFrameTest : public MapFrameFixture {
protected:
    void SetUp() override {
        MapFrameFixture::SetUp();
        m_seams.emplace();
        MapModulesSetAllForTest(&*m_seams);
        MapCreate(u"(null)", nullptr, 0);
        CallLogClear();
    }
    void TearDown() override {
        MapDestroy();
        MapModulesSetForTest(nullptr);
        MapSetPref(MAP_PREF_REFLECTIONS, 0);
        m_seams.reset();
        MapFrameFixture::TearDown();
    }
    static Vec3 Update(const Vec3& eye, const Vec3& target) {
        Vec3 dir;
        MapUpdate(0.5f, eye, target, kUp, &dir);
        return dir;
    }

    std::optional<FrameSeams> m_seams;
};

TEST_F(MapFrameTest, UpdateDrivesTheModulesInOrder) {
    Update({0, -1000, -500}, {0, 0, 0});
    std::vector<std::string> first = {"EnvUpdate 0.5 (0, 0, 0)",
                                      "ShrUpdate 0.5 1000",
                                      "TrnSetLight diffuse 040506 0.75 ambient 010203 0.25",
                                      "ShrSetLight ambient 010203 0.25 diffuse 040506 0.75",
                                      "TrnUpdate 1",
                                      "PrUpdate 3000 1",
                                      "ZnUpdate"};
    EXPECT_EQ(CallLines(), first);
    // The map sound ran before the environment, the device reset before the lights, the listener after the
    // ground cover; the overlays learnt that the camera moved.
    EXPECT_EQ(m_seams->soundStampAtEnv, 1u);
    EXPECT_EQ(m_seams->resetsAtLight, 1u);
    EXPECT_EQ(m_seams->listenerYAtZones, 0);
    EXPECT_NEAR(ISnd::s_snd.listenerPosition[1], -1000 * 360 / std::sqrt(1250000.0f), 1e-3);
    EXPECT_EQ(MapGet()->overlays.cameraMoved, 1u);

    // A new camera block rebuilds the grids: the terrain rests that frame; no second reset.
    CallLogClear();
    Update({1000, -1000, -500}, {1000, 0, 0});
    std::vector<std::string> second = {
        "EnvUpdate 0.5 (1000, 0, 0)", first[1], first[2], first[3], "TrnUpdate 0", first[5], first[6]};
    EXPECT_EQ(CallLines(), second);
    EXPECT_EQ(GrDeviceGetResetCount(m_device), 1u);
    // The same camera again: the grids stand and the terrain works.
    CallLogClear();
    Update({1000, -1000, -500}, {1000, 0, 0});
    EXPECT_EQ(CallLines()[4], "TrnUpdate 1");
}

TEST_F(MapFrameTest, ListenerStaysNearTheTarget) {
    struct Case {
        Vec3 eye, target, listener;
    } cases[] = {
        {{1000, 0, 0}, {0, 0, 0}, {360, 0, 0}},
        {{0, 200, -50}, {0, 0, -50}, {0, 200, -50}},
    };
    for (const Case& c : cases) {
        Vec3 dir = Update(c.eye, c.target);
        const float* listener = ISnd::s_snd.listenerPosition;
        EXPECT_NEAR(listener[0], c.listener.x, 1e-3);
        EXPECT_NEAR(listener[1], c.listener.y, 1e-3);
        EXPECT_NEAR(listener[2], c.listener.z, 1e-3);
        EXPECT_NEAR(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z, 1, 1e-6);
    }
}

// A view update moves the modules to another camera without the map's own; its gathering call refreshes the
// ground cover first.
TEST_F(MapFrameTest, ViewUpdatesAndGathering) {
    Update({0, -100, -50}, {0, 0, 0});
    CallLogClear();
    MapUpdateView({500, 500, -50}, {600, 500, 0}, nullptr);
    std::vector<std::string> lines = CallLines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines.front(), "EnvUpdate 0 (600, 500, 0)");
    EXPECT_EQ(lines.back(), "ZnUpdate");
    CallLogClear();
    TArray<HGrModel> gathered;
    MapUpdateView({500, 500, -50}, {600, 500, 0}, &gathered);
    lines = CallLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ZnUpdate");
    EXPECT_EQ(lines[1], "PathAddDebugModel");
    EXPECT_EQ(m_seams->Names(gathered), (std::vector<std::string>{"props", "zones", "terrain", "sky"}));
    Vec3 eye, target;
    MapGetView(&eye, &target);
    EXPECT_EQ(eye.x, 0);
    EXPECT_EQ(target.y, 0);
}

// An eye on its target keeps the last direction; the props skip their fading for that frame.
TEST_F(MapFrameTest, ACameraOnItsTargetKeepsItsDirection) {
    Vec3 before = Update({0, -100, 0}, {0, 0, 0});
    CallLogClear();
    Vec3 after = Update({5, 5, 5}, {5, 5, 5.0001f});
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.z, before.z);
    std::vector<std::string> lines = CallLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PrUpdate 3000 0"), lines.end());
}

// Without water, too, the frame is cleared with the fog colour: a map without a sky dome would show the last frame.
TEST_F(MapFrameTest, ModelsFollowTheWaterAndTheFrameIsAlwaysCleared) {
    Update({0, -100, -50}, {0, 0, 0});
    TArray<HGrModel> models;
    bool clear = false;
    uint32_t color = 0x12345678;
    MapGetModels(0.5f, &models, nullptr, &clear, &color);
    EXPECT_EQ(m_seams->Names(models), (std::vector<std::string>{"props", "zones", "terrain", "sky"}));
    EXPECT_TRUE(clear);
    EXPECT_EQ(color, 0xFF336699u);

    m_seams->ShowWater(true);
    Update({0, -100, -50}, {0, 0, 0});
    models.Trunc(0);
    MapGetModels(0.5f, &models, nullptr, &clear, &color);
    EXPECT_EQ(m_seams->Names(models), (std::vector<std::string>{"props", "zones", "terrain", "shore", "sky", "water"}));
    EXPECT_TRUE(clear);
    EXPECT_EQ(color, 0xFF336699u);
}

TEST_F(MapFrameTest, ReflectionLevelsChooseWhatTheWaterMirrors) {
    struct Case {
        unsigned level, flags;
        std::vector<std::string> reflected;
    } cases[] = {
        {0, 7, {"sky"}},
        {1, 0, {"sky"}},
        {1, ENV_REFLECT_TERRAIN, {"terrain", "sky"}},
        {2, ENV_REFLECT_PROPS, {"props", "zones", "sky"}},
        {2, ENV_REFLECT_CALLER | ENV_REFLECT_TERRAIN, {"caller", "terrain", "sky"}},
        {3, 0, {"caller", "props", "zones", "terrain", "sky"}},
    };
    m_seams->ShowWater(true);
    Update({0, -100, -50}, {0, 0, 0});
    HGrModel caller = m_seams->models["caller"];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level * 10 + c.flags);
        MapSetPref(MAP_PREF_REFLECTIONS, c.level);
        m_seams->reflectFlags = c.flags;
        m_seams->reflected.clear();
        MapRenderReflection(0.5f, 1, &caller);
        EXPECT_EQ(m_seams->reflected, c.reflected);
        EXPECT_EQ(MapGet()->renderModels.Count(), 0u);
    }
    // Without reflecting water, or with none in sight, there is no reflection pass.
    m_seams->reflection = false;
    m_seams->reflected = {"none"};
    MapRenderReflection(0.5f, 1, &caller);
    m_seams->reflection = true;
    m_seams->ShowWater(false);
    Update({0, -100, -50}, {0, 0, 0});
    MapRenderReflection(0.5f, 1, &caller);
    EXPECT_EQ(m_seams->reflected, std::vector<std::string>{"none"});
}

TEST_F(MapFrameTest, ARenderedViewClearsWithTheFogAndKeepsTheCamera) {
    m_seams->ShowWater(true);
    const Vec3 eye = {0, -100, -50}, target = {0, 0, 0};
    Update(eye, target);
    m_recorder.Clear();
    MapRenderView({300, 300, -400}, {10, 10, 0}, kUp, nullptr);
    Vec3 viewEye, viewTarget;
    MapGetView(&viewEye, &viewTarget);
    EXPECT_EQ(viewEye.x, eye.x);
    EXPECT_EQ(viewEye.y, eye.y);
    EXPECT_EQ(viewEye.z, eye.z);
    EXPECT_EQ(viewTarget.y, target.y);
    EXPECT_EQ(MapGet()->renderModels.Count(), 0u);
    GrDeviceFlush(nullptr);
    bool fogClear = false;
    for (const DdiRecord& record : m_recorder.Records(DDI_CMD_CLEAR))
        fogClear |= record.Read<DdiCmdClear>().color == 0xFF336699;
    EXPECT_TRUE(fogClear);
}

// Walkable tiles show red at any scale (bytes are 0 or 1), averaged where a pixel covers parts of several.
TEST_F(MapFrameTest, PathOverlayTogglesAndShowsWalkableTiles) {
    m_seams->tileDims[0] = 3;
    m_seams->tileDims[1] = 4;
    m_seams->tileMap = {1, 1, 0, //
                        1, 0, 0, //
                        0, 0, 0, //
                        1, 1, 1};
    MapTogglePathOverlay();
    ASSERT_TRUE(m_seams->overlayTexture);
    CIGrTextureData* data = IGrTextureResolve(m_seams->overlayTexture)->m_data;
    ASSERT_EQ(data->m_size.x, 4u);
    ASSERT_EQ(data->m_size.y, 4u);
    const uint16_t* pixels = (const uint16_t*)static_cast<CIGrTexture2dData*>(data)->m_bits[0];
    // Three tiles across four pixels: each pixel covers three quarters of a tile's width.
    const uint16_t expectedRows[2][4] = {{0x7800, 0x7800, 10 << 11, 0}, {0x7800, 5 << 11, 0, 0}};
    for (unsigned x = 0; x < 4; ++x) {
        EXPECT_EQ(pixels[x], expectedRows[0][x]) << x;
        EXPECT_EQ(pixels[4 + x], expectedRows[1][x]) << x;
        EXPECT_EQ(pixels[12 + x], 0x7800) << x;
    }
    std::vector<std::string> expected = {"TrnSetOverlayTexture", "TrnSetDisplayMode 1"};
    EXPECT_EQ(CallLines(), expected);
    CallLogClear();
    MapTogglePathOverlay();
    EXPECT_EQ(CallLines(), std::vector<std::string>{"TrnSetDisplayMode 0"});
}

// A whole view drawn by the OpenGL ES 3 back end on Mesa: the frame cleared with the fog colour around the ground.
class MapFrameGlTest : public SndTest {
protected:
    static constexpr unsigned SIZE = 64;

    void SetUp() override {
        SndTest::SetUp();
        StartOn(SND_DEVICE_MUTE, &device);
        GrTestResetTransforms();
        m_device = GrTestCreateGlDevice(SIZE, SIZE);
        ASSERT_TRUE(m_device);
        // A right angle of view out to 1000 units.
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-1000, -1000, 1000, 1000}, 1000);
        m_seams.emplace();
        MapModulesSetAllForTest(&*m_seams);
        MapCreate(u"(null)", nullptr, 0);
    }
    void TearDown() override {
        MapDestroy();
        MapModulesSetForTest(nullptr);
        m_seams.reset();
        if (m_device) HandleClose(m_device);
        GrTestResetTransforms();
        SndTest::TearDown();
    }

    HGrDevice m_device = nullptr;
    std::optional<FrameSeams> m_seams;
};

TEST_F(MapFrameGlTest, AViewShowsTheGroundInTheFog) {
    m_seams->ShowWater(true);
    m_seams->hidden = {"sky", "water", "props", "zones", "shore"};
    // The ground's unit quad from one unit above its centre fills the middle half of the picture.
    MapRenderView({0.5f, 0.5f, -1}, {0.5f, 0.5f, 0}, {0, 1, 0}, nullptr);
    GrDeviceFlush(nullptr);
    std::vector<uint32_t> pixels(SIZE * SIZE);
    const unsigned size[2] = {SIZE, SIZE};
    ASSERT_TRUE(GrDeviceReadBackBuffer(m_device, GR_FORMAT_ARGB8888, size, pixels.data()));
    GrDeviceEndFrame(nullptr);
    auto at = [&pixels](unsigned x, unsigned y) { return pixels[y * SIZE + x] & 0xFFFFFF; };
    for (unsigned corner : {0u, SIZE - 1})
        EXPECT_EQ(at(corner, corner), 0x336699u);
    EXPECT_EQ(at(SIZE / 2, SIZE / 2), 0x808080u);
    EXPECT_EQ(at(SIZE / 2 - 12, SIZE / 2 + 12), 0x808080u);
}

} // namespace map_frame_test
