// Props with real models on the recording device: models made on first sight, the collision layers under the
// ray tests and the altitude, and the debug views of the vis modes.
#include <gtest/gtest.h>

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

} // namespace pr_model_test
