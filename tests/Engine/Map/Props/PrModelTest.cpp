// Props with real models on the recording device: models made on first sight, the collision layers under the
// ray tests and the altitude, and the debug views of the vis modes.
#include <gtest/gtest.h>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Props/PrLocal.h"
#include "Engine/Model/ModelInstanceTest.h"
#include "Engine/Services/PostProc/PostProc.h"

namespace pr_model_test {

constexpr float kRect[4] = {0, 0, 6144, 6144};
constexpr uint32_t kBridgeId = 0x2AC58;

// A drawn model with one walkable layer: the triangle (0, 0), (1, 1), (2, 0) at z 5 in its own space.
FixtureModel Bridge() {
    FixtureModel model = DrawnModel();
    FixtureCollision layer;
    layer.z = 5;
    model.geometry.collisions.push_back(layer);
    return model;
}

class PrModelTest : public ModelInstanceTest {
protected:
    void SetUp() override {
        ModelInstanceTest::SetUp();
        MapVisSetAllVisible(); // every block seen, as on a map's first frame
        m_writer.WriteExpanded(kBridgeId, Bridge());
        m_props = PrCreate(kRect);
        std::u16string name = ModelFixtureWriter::Name(kBridgeId);
        PropRecord record = {0, {100, 100, 0}, {0, 0, -1}, {0, 1, 0}, 1.0f, 0, 0, 0};
        PrCreateProp(m_props, 0, name.c_str(), record);
    }
    void TearDown() override {
        PrDestroy(m_props);
        ModelInstanceTest::TearDown();
    }
    // One frame seen from above the prop.
    void Frame(uint32_t stamp, TArray<HGrModel>* models) {
        PrUpdate(m_props, {100, 0, -500}, {100, 100, 0}, 100000, true);
        PrGetModels(m_props, false, 0.1f, stamp, models, nullptr);
    }
    Props* m_props = nullptr;
};

TEST_F(PrModelTest, ModelsAreMadeOnFirstSightAndCollectedEachPass) {
    EXPECT_EQ(PrGetModel(m_props, 0), nullptr);
    TArray<HGrModel> models;
    Frame(1, &models);
    const IProps::Prop* prop = m_props->propArray[0];
    ASSERT_TRUE(prop->model);
    ASSERT_GT(prop->grCount, 0u);
    EXPECT_EQ(models.Count(), prop->grCount);
    EXPECT_EQ(prop->drawStamp, m_props->frame);
    EXPECT_EQ(prop->updateStamp, 1u);
    // A second call with the same stamp collects the models again.
    PrGetModels(m_props, false, 0.1f, 1, &models, nullptr);
    EXPECT_EQ(models.Count(), 2 * prop->grCount);
    EXPECT_EQ(std::u16string(PrGetModelName(m_props, 0)), ModelFixtureWriter::Name(kBridgeId));
    HModel handle = PrGetModel(m_props, 0);
    ASSERT_TRUE(handle);
    HandleClose(handle);
    // Props draw in their own sort group.
    EXPECT_EQ(Graphics(prop->model)->m_layer, 3u);
}

// Each vis mode shows its debug view on the prop's model: outlines, sight blockers, both, the light views, and the
// flat colour of mode 5, which the next mode takes back.
TEST_F(PrModelTest, VisModesShowTheirDebugViews) {
    TArray<HGrModel> models;
    Frame(1, &models);
    const CModel* model = Of(m_props->propArray[0]->model);
    struct Step {
        unsigned effect, display;
    } steps[] = {{2, 0}, {1, 0}, {3, 0}, {9, 0}, {10, 0}, {0, 2}, {0, 0}};
    for (const Step& step : steps) {
        PrCycleVisMode(m_props);
        SCOPED_TRACE(m_props->visMode);
        EXPECT_EQ(model->m_effectModelType, step.effect);
        EXPECT_EQ(model->m_displayMode, step.display);
    }
}

TEST_F(PrModelTest, TheWalkableLayerAnswersRaysAndHeightsOverItOnly) {
    TArray<HGrModel> models;
    Frame(1, &models);
    float height = -1;
    ASSERT_TRUE(PrQueryAltitude(m_props, 0, 0, {101, 100.5f, 0}, 0.5f, &height));
    EXPECT_NEAR(height, 5.0f, 1e-3f);
    EXPECT_FALSE(PrQueryAltitude(m_props, 0, 0, {150, 150, 0}, 0.5f, &height));
    EXPECT_EQ(height, 0.0f);
    EXPECT_FALSE(PrQueryAltitude(m_props, 0, 1, {101, 100.5f, 0}, 0.5f, &height)) << "no second layer";
    float distance = 1000;
    unsigned index = 7, layer = 7;
    ASSERT_TRUE(PrIntersectRay(m_props, {101, 100.5f, -100}, {0, 0, 1}, &distance, &index, &layer));
    EXPECT_NEAR(distance, 105.0f, 1e-2f);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(layer, 1u);
    distance = 1000;
    EXPECT_FALSE(PrIntersectRay(m_props, {150, 150, -100}, {0, 0, 1}, &distance, &index, &layer));
    EXPECT_EQ(layer, 0u);
}

// One frame's passes share a stamp: the first pass that meets a prop advances its animation, the others draw it
// where it stands.
TEST_F(PrModelTest, AnimationAdvancesOncePerStamp) {
    constexpr uint32_t kAnimatedId = 0x2AC80;
    FixtureModel animated = DrawnModel();
    animated.skeleton.sequences[0].id = 1;
    animated.skeleton.sequences[0].start = 0;
    animated.skeleton.sequences[0].end = 1000000;
    m_writer.WriteExpanded(kAnimatedId, animated);
    std::u16string name = ModelFixtureWriter::Name(kAnimatedId);
    PropRecord record = {0, {200, 100, 0}, {0, 0, -1}, {0, 1, 0}, 1.0f, 0, 0, 0};
    IProps::Prop* prop = PrCreateProp(m_props, 1, name.c_str(), record);
    PrSetSequence(m_props, 1, 1, 0);
    struct Case {
        bool reflection;
        uint32_t stamp;
        bool advances;
    } cases[] = {
        {false, 1, true},  {false, 1, false}, {true, 1, false}, {true, 2, true},
        {false, 2, false}, {false, 3, true},  {true, 3, false},
    };
    int32_t position = -1;
    TArray<HGrModel> models;
    for (const Case& c : cases) {
        PrUpdate(m_props, {200, 0, -500}, {200, 100, 0}, 100000, true);
        models.Trunc(0);
        PrGetModels(m_props, c.reflection, 0.1f, c.stamp, &models, nullptr);
        ASSERT_TRUE(prop->model);
        EXPECT_GT(models.Count(), 0u) << "drawn in every pass";
        int32_t now = Of(prop->model)->m_primary.position;
        EXPECT_EQ(now != position, c.advances) << c.reflection << " " << c.stamp;
        position = now;
    }
}

int g_variantCalls;
uint32_t g_variantParameter;
bool g_variantSlot2;
void CountVariant(HGrTexture texture, uint32_t parameter, bool slot2) {
    EXPECT_TRUE(texture);
    ++g_variantCalls;
    g_variantParameter = parameter;
    g_variantSlot2 = slot2;
}

// A variant set before the model exists runs when it is made, in place of the colour; later ones run at once.
TEST_F(PrModelTest, AVariantRunsOnThePropsOwnSlotTexture) {
    constexpr uint32_t kSlotId = 0x2AC90;
    FixtureModel slotted = DrawnModel();
    slotted.geometry.blitSlotFlag = 1;
    slotted.geometry.layered[0].shaders[0].blit = 3; // slot 2
    m_writer.WriteExpanded(kSlotId, slotted);
    std::u16string name = ModelFixtureWriter::Name(kSlotId);
    PropRecord record = {0, {200, 100, 0}, {0, 0, -1}, {0, 1, 0}, 1.0f, 0, 0, 0};
    IProps::Prop* prop = PrCreateProp(m_props, 1, name.c_str(), record);
    const float grey[5] = {1, 1, 0, 1, 0.5f};
    PrSetColor(m_props, 1, grey);
    g_variantCalls = 0;
    PrSetVariant(m_props, 1, 5, CountVariant);
    EXPECT_EQ(g_variantCalls, 0) << "no model yet";
    TArray<HGrModel> models;
    Frame(1, &models);
    ASSERT_TRUE(prop->model);
    EXPECT_EQ(g_variantCalls, 1);
    EXPECT_EQ(g_variantParameter, 5u);
    EXPECT_TRUE(g_variantSlot2);
    PrSetVariant(m_props, 1, 6, CountVariant);
    EXPECT_EQ(g_variantCalls, 2);
    EXPECT_EQ(g_variantParameter, 6u);
    PrSetVariant(m_props, 1, 0, nullptr);
    EXPECT_EQ(g_variantCalls, 2) << "clearing runs nothing";
    // A model without slot textures gives the procedure nothing to work on.
    PrSetVariant(m_props, 0, 5, CountVariant);
    EXPECT_EQ(g_variantCalls, 2);
}

// Flag 0x20 props draw with the map's cube map for their place in slot 4; flag 0x40 props with post-processing
// surface 6 in slot 5, and go to the second list too. A surface released or made anew reaches their models on the
// next pass.
TEST_F(PrModelTest, BlitSlotsFollowTheCubeMapAndSurfaceSix) {
    unsigned device = DdiDeviceIndex(m_device);
    const GrDdiCallbacks* slots = m_recorder.Callbacks(device);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1280);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 720);
    slots->GrDdiSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x544000, 0);
    slots->GrDdiSetModeMetric(device, GR_MODE_WINDOWED, 25, 0x2000000, 0);
    PostProcSetEffects(POST_EFFECT_BLOOM);
    HandleObject* first = HandleGetObject(PostProcGetSurface(6), GR_TEXTURE_KEY);
    EXPECT_TRUE(first);
    const float size[2] = {6144, 6144};
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    CMap* map = MapDataCreate(MAP_TYPE_CLIENT, size, &progress);
    progress.m_tasks.Free();
    PropSet(PROP_SLOT_MAP, map);
    HandleObject* cube = HandleGetObject(MapGetCubeMap({300, 100, 0}), GR_TEXTURE_KEY);
    EXPECT_TRUE(cube);

    Props* props = PrCreate(kRect);
    std::u16string name = ModelFixtureWriter::Name(kBridgeId);
    const uint8_t flags[3] = {PROP_POST_SURFACE, PROP_CUBE_MAP, 0};
    IProps::Prop* made[3];
    for (unsigned i = 0; i < 3; ++i) {
        PropRecord record = {0, {100.0f + 200 * i, 100, 0}, {0, 0, -1}, {0, 1, 0}, 1.0f, 0, flags[i], 0};
        made[i] = PrCreateProp(props, i, name.c_str(), record);
    }
    auto slot = [](const IProps::Prop* prop, unsigned at) {
        HGrTexture blit = nullptr;
        ModelGetTexture(prop->model, at, &blit, nullptr);
        HandleObject* object = HandleGetObject(blit, GR_TEXTURE_KEY);
        HandleCloseSafe(blit);
        return object;
    };
    TArray<HGrModel> models, second;
    PrUpdate(props, {300, 0, -500}, {300, 100, 0}, 100000, true);
    PrGetModels(props, false, 0.1f, 1, &models, &second);
    for (const IProps::Prop* prop : made)
        ASSERT_TRUE(prop->model);
    const HandleObject* expected[3][2] = {{nullptr, first}, {cube, nullptr}, {nullptr, nullptr}};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(slot(made[i], 4), expected[i][0]) << i;
        EXPECT_EQ(slot(made[i], 5), expected[i][1]) << i;
    }
    EXPECT_EQ(second.Count(), made[0]->grCount);
    EXPECT_EQ(models.Count(), made[0]->grCount + made[1]->grCount + made[2]->grCount);
    for (uint32_t stamp : {2u, 3u}) {
        // Made anew while the old one is still held, then released.
        PostProcReset();
        if (stamp == 2) PostProcSetEffects(POST_EFFECT_BLOOM);
        HandleObject* now = HandleGetObject(PostProcGetSurface(6), GR_TEXTURE_KEY);
        EXPECT_TRUE(stamp == 2 ? now && now != first : !now) << stamp;
        PrGetModels(props, false, 0.1f, stamp, &models, &second);
        EXPECT_EQ(slot(made[0], 5), now) << stamp;
        EXPECT_EQ(slot(made[1], 5), nullptr) << stamp;
    }
    PrDestroy(props);
    PostProcReset();
    PropSet(PROP_SLOT_MAP, nullptr);
    MapDataDestroy(map);
}

// A tall prop (bound b1 100) whose fan triangle at z 1 hides a target seen through its front face.
TEST_F(PrModelTest, APropHidingTheTargetFades) {
    constexpr uint32_t kTallId = 0x2AC70;
    FixtureModel tall = DrawnModel();
    FixtureCylinder cylinder;
    cylinder.radius = 50;
    cylinder.upper = 100;
    tall.skeleton.cylinders = {cylinder};
    m_writer.WriteExpanded(kTallId, tall);
    std::u16string name = ModelFixtureWriter::Name(kTallId);
    PropRecord record = {0, {100, 100, 0}, {0, 0, -1}, {0, 1, 0}, 1.0f, 0, 0, 0};
    IProps::Prop* prop = PrCreateProp(m_props, 1, name.c_str(), record);
    TArray<HGrModel> models;
    // 2 s of 0.05 s frames: 1.5 s of delay, then down to 20 %.
    for (uint32_t stamp = 1; stamp <= 40; ++stamp) {
        PrUpdate(m_props, {100.8f, 101.6f, 500}, {101.2f, 101.74f, -100}, 100000, true);
        models.Trunc(0);
        PrGetModels(m_props, false, 0.05f, stamp, &models, nullptr);
        ASSERT_TRUE(prop->model);
        EXPECT_TRUE(PrOccludes(m_props, prop)) << stamp;
    }
    EXPECT_EQ(prop->modelData->b1, 100.0f);
    EXPECT_EQ(prop->opacity, 0.2f);
    PrUpdate(m_props, {300, 300, -500}, {301, 301, 100}, 100000, true);
    PrGetModels(m_props, false, 0.05f, 41, &models, nullptr);
    EXPECT_FALSE(PrOccludes(m_props, prop)) << "beside it";
}

// A collision file whose outline is a run of plane 1 with a portal to the ground, and whose cylinder radius is 40.
TEST_F(PrModelTest, TheOutlinePassPlacesTheModelsCollisionOutline) {
    constexpr uint32_t kOutlineId = 0x2AC60;
    FixtureBytes shapes;
    FixturePut32(&shapes, 2);
    FixturePut32(&shapes, 3);
    const float points[3][2] = {{0, 0}, {10, 0}, {10, 10}};
    for (unsigned i = 0; i < 3; ++i) {
        FixturePut8(&shapes, 1);
        FixturePut8(&shapes, i == 2 ? (uint32_t)PROP_LINE_END : 0u);
        FixturePut8(&shapes, i == 0 ? 1 : 0);
        FixturePut8(&shapes, 0);
        FixturePutF32(&shapes, points[i][0]);
        FixturePutF32(&shapes, points[i][1]);
        FixturePutF32(&shapes, 0);
    }
    FixtureCylinder cylinder;
    cylinder.radius = 40;
    // The archive has the model (its packed stream) and its expanded collision data.
    m_writer.WriteStream(kOutlineId, MODEL_STREAM_PACKED, {0});
    m_writer.WriteStream(
        kOutlineId, MODEL_STREAM_COLLISION,
        FixtureContainer(MODEL_FILE_TYPE, {{MODEL_CHUNK_COLLISION_SHAPES, shapes},
                                           {MODEL_CHUNK_BOUNDING_CYLINDERS, FixtureCylinders({cylinder})},
                                           {MODEL_CHUNK_CLASS_FLAGS, FixtureClassFlags(0, 0)}}));
    // Prop 1 (flag 0x01) keeps its own points and gets no planes.
    MapBytes stripped = MapPropsStripped({{0, 1000, 2000, 0, {0, 0, 0}, 127, 0, {}},
                                          {0, 3000, 2000, 0, {0, 0, 0}, 255, PROP_NO_OUTLINE, {{0, 0}, {5, 0}}}},
                                         {});
    std::u16string name = ModelFixtureWriter::Name(kOutlineId);
    MapNameList names;
    for (char16_t c : name)
        names.Add(c);
    names.Add(0);
    names.Add(0);
    TArray<uint8_t> buffer;
    ASSERT_TRUE(PrBloat((unsigned)stripped.size(), stripped.data(), &names, nullptr, &buffer));
    Props* props = PrImport(kRect, buffer.Count(), buffer.Ptr(), &names, true);
    ASSERT_TRUE(props);
    unsigned count = 0;
    const uint16_t* owners = PrGetLoopOwners(props, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(owners[1], 0u);
    TArray<PropLinePoint> lines;
    TArray<Vec2> portals;
    PrGetOutlinePoints(props, &lines, &portals);
    // The ground points (prop 1's hand-made pair) come first, then plane 1 of prop 0 placed at its position.
    ASSERT_EQ(lines.Count(), 5u);
    EXPECT_EQ(lines[0].x, 3000.0f);
    EXPECT_EQ(lines[1].flags, (uint32_t)PROP_LINE_END);
    EXPECT_EQ(lines[2].plane, 1u);
    EXPECT_EQ(lines[2].x, 1000.0f);
    EXPECT_EQ(lines[2].flags, (uint32_t)PROP_LINE_PORTAL);
    EXPECT_EQ(lines[2].key, 1u);
    EXPECT_EQ(lines[3].x, 1000.0f + MathRound(0.996124267578125f * 10));
    EXPECT_EQ(portals.Count(), 0u) << "portals pair ground points only";
    // Each record's radius is its scale times the cylinder's radius.
    PropRecord record;
    ASSERT_TRUE(PrReadRecord(buffer.Ptr() + 12, &record));
    EXPECT_FLOAT_EQ(record.radius, 0.996124267578125f * 40);
    PrDestroy(props);
}

} // namespace pr_model_test
