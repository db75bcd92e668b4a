#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrTestModel.h"

namespace {

using GrModelRenderTest = GrModelTestBase;

constexpr unsigned SHADER = DDI_CMD_BATCH_SHADER;
constexpr unsigned TEXTURES = DDI_CMD_BATCH_TEXTURE_SET;
constexpr unsigned DRAW = DDI_CMD_BATCH_DRAW_GEOSET;

// The run numbers of a batch's draw records, in order.
std::vector<uint32_t> Runs(const GrTestBatch& batch) {
    std::vector<uint32_t> runs;
    for (const GrTestBatchRecord& record : batch.records)
        if (record.cmd == DRAW) runs.push_back(record.Word(32));
    return runs;
}

const GrTestBatchRecord& FirstOf(const GrTestBatch& batch, unsigned cmd) {
    for (const GrTestBatchRecord& record : batch.records)
        if (record.cmd == cmd) return record;
    ADD_FAILURE() << "no record " << cmd;
    return batch.records.at(0);
}

} // namespace

TEST_F(GrModelRenderTest, NothingVisibleWritesNoCommand) {
    HGrGeoset triangle = Triangle();
    HGrModel hidden = Model(triangle, Material(2), {0, 0, 10});
    GrModelSetVisible(hidden, 0);
    HGrModel behind = Model(triangle, Material(2), {0, 0, -10});
    std::vector<GrTestBatch> batches = Render({hidden, behind});
    EXPECT_TRUE(batches.empty());
    EXPECT_EQ(recorder.Count(DDI_CMD_LIGHT_SLOT), 0u);
}

// A batch: header, then per run a shader record and a texture-set record before the draws; the header's last word
// covers the whole batch; each depth-sorted draw has a run number of its own, farthest first.
TEST_F(GrModelRenderTest, DepthGroupDrawsFarthestFirst) {
    HGrGeoset triangle = Triangle();
    HGrMaterial material = Material(5);
    HGrModel near = Model(triangle, material, {0, 0, 10});
    HGrModel far = Model(triangle, material, {0, 0, 20});
    std::vector<GrTestBatch> batches = Render({near, far});
    ASSERT_EQ(batches.size(), 1u);
    const GrTestBatch& batch = batches[0];
    EXPECT_EQ(batch.Commands(), (std::vector<unsigned>{SHADER, TEXTURES, DRAW, DRAW}));
    EXPECT_EQ(batch.Models(), (std::vector<uint32_t>{Id(far), Id(near)}));
    EXPECT_EQ(Runs(batch), (std::vector<uint32_t>{1, 2}));
    unsigned bytes = DDI_CMD_BYTES[DDI_CMD_DRAW_BATCH];
    for (const GrTestBatchRecord& record : batch.records)
        bytes += (unsigned)record.bytes.size();
    EXPECT_EQ(batch.header.Word(12), bytes);
    EXPECT_EQ(batch.header.Word(8), 0u);
    EXPECT_EQ(batch.header.queue, 2u);

    const GrSubmodel& submodel = IGrModelResolve(near)->m_submodel[0];
    const GrTestBatchRecord& shader = FirstOf(batch, SHADER);
    EXPECT_EQ(shader.Word(8), submodel.shaderId);
    EXPECT_EQ(shader.Word(12), submodel.shaderFlags);
    const GrTestBatchRecord& textures = FirstOf(batch, TEXTURES);
    EXPECT_EQ(textures.Word(8), submodel.textureSetId);
    EXPECT_EQ(textures.Float(12), submodel.depth); // the nearest of the set
    const GrTestBatchRecord& draw = batch.records[3];
    EXPECT_EQ(draw.Word(12), 0u);
    EXPECT_EQ(draw.Word(16), submodel.geosetId);
    EXPECT_EQ(draw.Word(20), submodel.frustumId);
    EXPECT_EQ(draw.Word(28), 0xFFFFFFFFu);
    EXPECT_EQ(draw.Word(36), 0u); // unlit
}

// Opaque groups run by the nearest depth of each shader: A at 2 and 8 comes before B at 5 and 6; inside a run
// of one shader and texture set the queue order holds.
TEST_F(GrModelRenderTest, OpaqueGroupBatchesByShaderDepth) {
    HGrGeoset triangle = Triangle();
    HGrMaterial a = Material(1, 0xFF0000FF);
    HGrMaterial b = Material(1, 0xFF00FF00, 0, 0, 2);
    HGrModel b5 = Model(triangle, b, {0, 0, 50});
    HGrModel a8 = Model(triangle, a, {0, 0, 80});
    HGrModel b6 = Model(triangle, b, {0, 0, 60});
    HGrModel a2 = Model(triangle, a, {0, 0, 20});
    std::vector<GrTestBatch> batches = Render({b5, a8, b6, a2});
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].Models(), (std::vector<uint32_t>{Id(a8), Id(a2), Id(b5), Id(b6)}));
    EXPECT_EQ(batches[0].Commands(),
              (std::vector<unsigned>{SHADER, TEXTURES, DRAW, DRAW, SHADER, TEXTURES, DRAW, DRAW}));
    // One state-sorted group is one run.
    EXPECT_EQ(Runs(batches[0]), (std::vector<uint32_t>{1, 1, 1, 1}));
}

// Equal in every key, submodels keep the order they were queued in, every time.
TEST_F(GrModelRenderTest, EqualKeysKeepTheQueueOrder) {
    HGrGeoset triangle = Triangle();
    HGrMaterial material = Material(1);
    std::vector<HGrModel> models;
    std::vector<uint32_t> ids;
    for (unsigned i = 0; i < 40; ++i) {
        models.push_back(Model(triangle, material, {0, 0, 30}));
        ids.push_back(Id(models.back()));
    }
    for (unsigned pass = 0; pass < 2; ++pass) {
        std::vector<GrTestBatch> batches = Render(models);
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(batches[0].Models(), ids);
        std::reverse(models.begin(), models.end());
        std::reverse(ids.begin(), ids.end());
    }
}

TEST_F(GrModelRenderTest, StateGroupOrdersByFrustum) {
    HGrGeoset triangle = Triangle();
    HGrMaterial material = Material(12);
    HGrModel first = Model(triangle, material, {0, 0, 30});
    GrTransformTranslate(GR_TRANSFORM_VIEW, Vec3{0, 0, 1});
    HGrModel second = Model(triangle, material, {0, 0, 30});
    uint32_t firstFrustum = IGrModelResolve(first)->m_frustum->GetId();
    uint32_t secondFrustum = IGrModelResolve(second)->m_frustum->GetId();
    ASSERT_NE(firstFrustum, secondFrustum);
    HGrModel low = firstFrustum < secondFrustum ? first : second;
    HGrModel high = low == first ? second : first;
    std::vector<GrTestBatch> batches = Render({high, low});
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].Models(), (std::vector<uint32_t>{Id(low), Id(high)}));
}

// Group 16 is drawn only by a call that asks for it alone; flags 4 and 8 keep or drop the opaque groups.
TEST_F(GrModelRenderTest, RenderFlagsChooseGroups) {
    HGrGeoset triangle = Triangle();
    HGrModel opaque = Model(triangle, Material(1), {0, 0, 30});
    HGrModel blended = Model(triangle, Material(5), {0, 0, 30});
    HGrModel last = Model(triangle, Material(16), {0, 0, 30});
    const std::vector<HGrModel> all = {opaque, blended, last};
    struct Case {
        unsigned flags;
        std::vector<HGrModel> drawn;
    };
    const Case cases[] = {
        {0, {opaque, blended}},
        {GR_RENDER_ONLY_LAST, {last}},
        {GR_RENDER_ONLY_OPAQUE, {opaque}},
        {GR_RENDER_NO_OPAQUE, {blended}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        std::vector<uint32_t> expected;
        for (HGrModel model : c.drawn)
            expected.push_back(Id(model));
        std::vector<GrTestBatch> batches = Render(all, c.flags);
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(batches[0].Models(), expected);
    }
}

TEST_F(GrModelRenderTest, HalfColourMaterialHalvesEveryChannel) {
    HGrGeoset triangle = Triangle();
    HGrModel model = Model(triangle, Material(2, 0xFF808080, 0, 0x2000), {0, 0, 30});
    ASSERT_TRUE(IGrModelResolve(model)->m_submodel[0].materialFlags & 0x2000);
    std::vector<GrTestBatch> batches = Render({model});
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(FirstOf(batches[0], DRAW).Word(28), 0x7F7F7F7Fu);
}

// With flag 1 the texture-set records keep the depths of the call before.
TEST_F(GrModelRenderTest, KeepSortKeysReusesTheLastDepths) {
    HGrGeoset triangle = Triangle();
    HGrModel model = Model(triangle, Material(2), {0, 0, 20});
    float first = FirstOf(Render({model}).at(0), TEXTURES).Float(12);
    Place(model, {0, 0, 80});
    EXPECT_EQ(FirstOf(Render({model}, GR_RENDER_KEEP_SORT_KEYS).at(0), TEXTURES).Float(12), first);
    float moved = FirstOf(Render({model}).at(0), TEXTURES).Float(12);
    EXPECT_GT(moved, first);
    EXPECT_EQ(moved, IGrModelResolve(model)->m_submodel[0].depth);
}

// 33 lights for two lit submodels: the first takes 20, the second's 13th finds no slot the batch does not rely
// on, so the batch ends before it and the next starts with its own shader and texture-set records.
TEST_F(GrModelRenderTest, LightSlotsCutTheBatch) {
    HGrGeoset triangle = Triangle();
    HGrMaterial material = Material(2, 0xFF808080, GR_TEST_LIT);
    HGrLightZone zones[2] = {Keep(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE)),
                             Keep(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE))};
    const uint8_t white[3] = {255, 255, 255};
    for (unsigned i = 0; i < 33; ++i)
        Keep(GrLightCreateInZone(zones[i < 20 ? 0 : 1], GR_LIGHT_DIRECTIONAL, white, 1));
    HGrModel near = Model(triangle, material, {0, 0, 10});
    HGrModel far = Model(triangle, material, {0, 0, 20});
    ASSERT_TRUE(IGrModelResolve(near)->m_submodel[0].shaderFlags & 0x80000);
    GrModelsSetLightZone(1, &near, zones[0]);
    GrModelsSetLightZone(1, &far, zones[1]);

    std::vector<GrTestBatch> batches = Render({near, far});
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].Models(), std::vector<uint32_t>{Id(near)});
    EXPECT_EQ(batches[1].Models(), std::vector<uint32_t>{Id(far)});
    EXPECT_EQ(batches[1].Commands(), (std::vector<unsigned>{SHADER, TEXTURES, DRAW}));
    EXPECT_EQ(Runs(batches[1]), std::vector<uint32_t>{1});
    uint32_t nearMask = FirstOf(batches[0], DRAW).Word(36);
    uint32_t farMask = FirstOf(batches[1], DRAW).Word(36);
    EXPECT_EQ(std::popcount(nearMask), 20);
    EXPECT_EQ(std::popcount(farMask), 13);
    // Each light went out once: 32 before the first batch, the one that found no slot before the second.
    std::vector<unsigned> order;
    for (const DdiRecord& record : recorder.Records())
        if (record.cmd == DDI_CMD_LIGHT_SLOT || record.cmd == DDI_CMD_DRAW_BATCH) order.push_back(record.cmd);
    std::vector<unsigned> expected(32, DDI_CMD_LIGHT_SLOT);
    expected.push_back(DDI_CMD_DRAW_BATCH);
    expected.push_back(DDI_CMD_LIGHT_SLOT);
    expected.push_back(DDI_CMD_DRAW_BATCH);
    EXPECT_EQ(order, expected);
}

// The first submodel of a batch stays in it even when its own lights outnumber the slots.
TEST_F(GrModelRenderTest, FirstSubmodelKeepsItsBatch) {
    HGrGeoset triangle = Triangle();
    HGrMaterial material = Material(2, 0xFF808080, GR_TEST_LIT);
    HGrLightZone zone = Keep(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
    const uint8_t white[3] = {255, 255, 255};
    for (unsigned i = 0; i < 33; ++i)
        Keep(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, white, 1));
    HGrModel model = Model(triangle, material, {0, 0, 10});
    GrModelsSetLightZone(1, &model, zone);
    std::vector<GrTestBatch> batches = Render({model});
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(FirstOf(batches[0], DRAW).Word(36), 0xFFFFFFFFu);
    EXPECT_EQ(recorder.Count(DDI_CMD_LIGHT_SLOT), 32u);
}

// Queueing counts triangles for the model's layer, all 32 of them.
TEST_F(GrModelRenderTest, LayerTallyCoversEveryLayer) {
    HGrModel model = Model(Triangle(), Material(2), {0, 0, 10});
    GrModelSetLayer(model, 31);
    uint32_t triangles = GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_CURRENT_FRAME);
    Render({model});
    EXPECT_EQ(IGrDeviceResolve(device)->m_layerTriangles[31], 1.0f);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_CURRENT_FRAME), triangles + 1);
}

// A queued model may not change its geometry, nor be closed, until the device has submitted.
TEST_F(GrModelRenderTest, QueuedUntilTheSubmission) {
    HGrModel model = Model(Triangle(), Material(2), {0, 0, 10});
    GrDeviceRenderModels(device, &model, 1, 0);
    EXPECT_EQ(IGrModelResolve(model)->m_renderRefCount, 1u);
    GrDeviceRenderModels(device, &model, 1, 0);
    EXPECT_EQ(IGrModelResolve(model)->m_renderRefCount, 2u);
    GrDeviceEndFrame(device);
    EXPECT_EQ(IGrModelResolve(model)->m_renderRefCount, 0u);
}

using GrModelRenderDeathTest = GrModelRenderTest;

TEST_F(GrModelRenderDeathTest, ClosingAQueuedModelIsFatal) {
    HGrModel model = Model(Triangle(), Material(2), {0, 0, 10});
    EXPECT_DEATH(
        {
            GrDeviceRenderModels(device, &model, 1, 0);
            HandleClose(model);
        },
        "Model closed while in render queue");
    EXPECT_DEATH(
        {
            GrDeviceRenderModels(device, &model, 1, 0);
            GrModelSetGeoset(model, 0, Triangle());
        },
        "m_renderRefCount == 0");
}
