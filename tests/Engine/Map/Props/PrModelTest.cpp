// Props with real models on the recording device: models made on first sight, the collision layers under the
// ray tests and the altitude, and the debug views of the vis modes.
#include <gtest/gtest.h>

#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/Props/PrLocal.h"
#include "Engine/Model/ModelInstanceTest.h"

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
    CallLogClear();
    PrCycleVisMode(m_props);
    EXPECT_EQ(CallsStarting("ModelSetDebugEffectModel"), std::vector<std::string>{"ModelSetDebugEffectModel 2"});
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
