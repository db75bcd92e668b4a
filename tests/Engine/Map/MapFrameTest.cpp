// The map's frame on the recording back end: the order of the per-frame update, which models each pass collects,
// the frame's clear, a whole view, and the path overlay's texture.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Support/CallLog.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Map/MapFrameFixture.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Sound/SndFixture.h"
#include "Support/CallLines.h"

namespace map_frame_test {

const Vec3 kUp = {0, 0, -1};

// The modules as a test scripts them: every module draws one named quad; the answers are the test's.
class FrameSeams : public MapSeams {
public:
    FrameSeams() {
        const uint32_t grey = 0xFF808080;
        m_material = GrMaterialCreateColor(&grey);
        for (const char* name : {"sky", "water", "terrain", "props", "zones", "shore", "overlay", "caller"}) {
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

    std::map<std::string, HGrModel> models;
    std::set<std::string> hidden; // modules that draw nothing
    unsigned vis = 0;
    bool reflection = true;
    unsigned reflectFlags = 0;
    MapLight light = {{1, 2, 3}, 0.25f, {4, 5, 6}, 0.75f, 0.5f};
    std::vector<std::string> reflected; // what the water's reflection pass was handed
    std::vector<uint8_t> tileMap;
    unsigned tileDims[2] = {0, 0};
    HGrTexture overlayTexture = nullptr;
    // What held when the calls came.
    unsigned soundStampAtEnv = 0, resetsAtVis = 0, resetsAtLight = 0;
    float listenerYAtZones = 1;

    void EnvUpdate(float seconds, const Vec3& target, const Vec3& dir) override {
        soundStampAtEnv = MapGet()->sound->blend.stamp;
        MapSeams::EnvUpdate(seconds, target, dir);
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
    float WaterGetHeight() override { return -20; }
    void WaterGetModels(TArray<HGrModel>* list) override { Draw("water", list); }
    void WaterRenderReflection(TArray<HGrModel>* list) override { reflected = Names(*list); }
    void ShrGetModels(TArray<HGrModel>* list) override { Draw("shore", list); }
    // The grid runs; the order and the scripted answer are the test's.
    unsigned VisUpdate(const Vec3& eye, float waterZ) override {
        resetsAtVis = GrDeviceGetResetCount(nullptr);
        CallLogAdd("MapVisUpdate %g", waterZ);
        MapSeams::VisUpdate(eye, waterZ);
        return vis;
    }
    void VisSetAllVisible() override {
        CallLogAdd("MapVisSetAllVisible");
        MapSeams::VisSetAllVisible();
    }
    void TrnSetLight(const uint8_t diffuse[3], float diffuseIntensity, const uint8_t ambient[3], float ambientIntensity,
                     const Vec3& dir) override {
        resetsAtLight = GrDeviceGetResetCount(nullptr);
        MapSeams::TrnSetLight(diffuse, diffuseIntensity, ambient, ambientIntensity, dir);
    }
    void TrnGetModels(bool, TArray<HGrModel>* list) override { Draw("terrain", list); }
    void TrnSetOverlayTexture(HGrTexture texture) override {
        MapSeams::TrnSetOverlayTexture(texture);
        HandleCloseSafe(overlayTexture);
        overlayTexture = (HGrTexture)HandleDuplicate(texture);
    }
    void PrGetModels(bool, float, unsigned, TArray<HGrModel>* list, TArray<HGrModel>*) override { Draw("props", list); }
    void ZnUpdate(const Vec3& eye, const Vec3& target) override {
        listenerYAtZones = ISnd::s_snd.listenerPosition[1];
        MapSeams::ZnUpdate(eye, target);
    }
    void ZnGetModels(bool, float, float, unsigned, TArray<HGrModel>* list) override { Draw("zones", list); }
    void OverlaySetCameraMoved() override {
        CallLogAdd("MapOverlaySetCameraMoved");
        MapSeams::OverlaySetCameraMoved();
    }
    void OverlayGetModels(float, TArray<HGrModel>* list) override { Draw("overlay", list); }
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
        MapSeamsSetForTest(&*m_seams);
        MapCreate(u"(null)", nullptr, 0);
        CallLogClear();
    }
    void TearDown() override {
        MapDestroy();
        MapSeamsSetForTest(nullptr);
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
    m_seams->vis = MAP_VIS_REBUILT;
    Update({0, -1000, -500}, {0, 0, 0});
    std::vector<std::string> first = {"EnvUpdate 0.5 (0, 0, 0)",
                                      "ShrUpdate 0.5 -20",
                                      "MapVisUpdate -25",
                                      "MapVisSetAllVisible",
                                      "TrnSetLight diffuse 040506 0.75 ambient 010203 0.25",
                                      "ShrSetLight ambient 010203 0.25 diffuse 040506 0.75",
                                      "TrnUpdate 1",
                                      "PrUpdate 3000 1",
                                      "ZnUpdate",
                                      "MapOverlaySetCameraMoved"};
    EXPECT_EQ(CallLines(), first);
    // The map sound ran before the environment, the device reset between visibility and lights, the listener
    // after the ground cover.
    EXPECT_EQ(m_seams->soundStampAtEnv, 1u);
    EXPECT_EQ(m_seams->resetsAtVis, 0u);
    EXPECT_EQ(m_seams->resetsAtLight, 1u);
    EXPECT_EQ(m_seams->listenerYAtZones, 0);
    EXPECT_NEAR(ISnd::s_snd.listenerPosition[1], -1000 * 360 / std::sqrt(1250000.0f), 1e-3);

    // The same camera again: the terrain rests on rebuilt grids, nothing new for the overlays, no second reset.
    CallLogClear();
    Update({0, -1000, -500}, {0, 0, 0});
    std::vector<std::string> second = {first[0], first[1],      first[2], first[4],
                                       first[5], "TrnUpdate 0", first[7], first[8]};
    EXPECT_EQ(CallLines(), second);
    EXPECT_EQ(GrDeviceGetResetCount(m_device), 1u);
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
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines.front(), "EnvUpdate 0 (600, 500, 0)");
    EXPECT_EQ(lines.back(), "ZnUpdate");
    CallLogClear();
    TArray<HGrModel> gathered;
    MapUpdateView({500, 500, -50}, {600, 500, 0}, &gathered);
    lines = CallLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ZnUpdate");
    EXPECT_EQ(lines[1], "PathAddDebugModel");
    EXPECT_EQ(m_seams->Names(gathered), (std::vector<std::string>{"props", "zones", "overlay", "terrain", "sky"}));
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

TEST_F(MapFrameTest, ModelsAndClearFollowTheWater) {
    Update({0, -100, -50}, {0, 0, 0});
    TArray<HGrModel> models;
    bool clear = true;
    uint32_t color = 0x12345678;
    MapGetModels(0.5f, &models, nullptr, &clear, &color);
    EXPECT_EQ(m_seams->Names(models), (std::vector<std::string>{"props", "zones", "overlay", "terrain", "sky"}));
    EXPECT_FALSE(clear);
    EXPECT_EQ(color, 0x12345678u);

    m_seams->vis = MAP_VIS_WATER;
    Update({0, -100, -50}, {0, 0, 0});
    models.Trunc(0);
    MapGetModels(0.5f, &models, nullptr, &clear, &color);
    EXPECT_EQ(m_seams->Names(models),
              (std::vector<std::string>{"props", "zones", "overlay", "terrain", "shore", "sky", "water"}));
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
    m_seams->vis = MAP_VIS_WATER;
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
    m_seams->vis = 0;
    Update({0, -100, -50}, {0, 0, 0});
    MapRenderReflection(0.5f, 1, &caller);
    EXPECT_EQ(m_seams->reflected, std::vector<std::string>{"none"});
}

TEST_F(MapFrameTest, ARenderedViewClearsWithTheFogAndKeepsTheCamera) {
    m_seams->vis = MAP_VIS_WATER;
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
        MapSeamsSetForTest(&*m_seams);
        MapCreate(u"(null)", nullptr, 0);
    }
    void TearDown() override {
        MapDestroy();
        MapSeamsSetForTest(nullptr);
        m_seams.reset();
        if (m_device) HandleClose(m_device);
        GrTestResetTransforms();
        SndTest::TearDown();
    }

    HGrDevice m_device = nullptr;
    std::optional<FrameSeams> m_seams;
};

TEST_F(MapFrameGlTest, AViewShowsTheGroundInTheFog) {
    m_seams->vis = MAP_VIS_WATER;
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
