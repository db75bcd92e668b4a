// Drawing the ground cover on the recording device: models made on first listing, the radius test, one
// animation step per frame, distance fading and see-through props.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Zones/ZonesLocal.h"
#include "Engine/Model/ModelInstanceTest.h"

using namespace IZones;

namespace zn_draw_test {

constexpr float kRect[4] = {0, 0, 6144, 6144};

// Dense level-1 and level-2 cover over a square in the map's middle.
MapZonesChunk Square() {
    auto layer = [](float spacing) { return MapZoneLayer{1, spacing, spacing, 1.0f, 0, 4, {{1, 0x1}}}; };
    MapZonesChunk chunk;
    chunk.defs = {{1, u"square", {layer(12), layer(25)}}};
    chunk.zones = {{1, 7, {{2304, 3840}, {3840, 3840}, {3840, 2304}, {2304, 2304}}, 0}};
    return chunk;
}

// Two upright 200 x 200 squares crossing at the origin, each drawn from both sides: a ray across the prop at
// any yaw meets one.
FixtureModel CrossedWalls() {
    FixtureModel model = MaterialModel({FixtureLayeredMtl{}}, 1);
    FixtureGeoset geoset = FixtureFan(6);
    const float corners[8][3] = {{-100, 0, -100}, {100, 0, -100}, {100, 0, 100}, {-100, 0, 100},
                                 {0, -100, -100}, {0, 100, -100}, {0, 100, 100}, {0, -100, 100}};
    geoset.vertexCount = 8;
    const size_t stride = geoset.vertices.size() / 8;
    for (unsigned v = 0; v < 8; ++v)
        memcpy(geoset.vertices.data() + stride * v, corners[v], sizeof corners[v]);
    geoset.indices[0] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 4, 6, 5, 4, 7, 6};
    model.geometry.geosets = {geoset};
    return model;
}

class ZnDrawTest : public ModelInstanceTest {
protected:
    void SetUp() override {
        ModelInstanceTest::SetUp();
        MapVisSetAllVisible();
        Import(std::u16string(u"ma.mdl\0mb.mdl\0", 15));
    }
    void Import(const std::u16string& names) {
        if (zones) ZnDestroy(zones);
        MapBytes stripped = MapZonesStripped(Square());
        TArray<uint8_t> buffer;
        ASSERT_TRUE(ZnBloat(kRect, 0, (unsigned)stripped.size(), stripped.data(), &buffer));
        zones = ZnImport(kRect, 0, buffer.Count(), buffer.Ptr(), names.c_str());
        ASSERT_TRUE(zones);
    }
    void TearDown() override {
        if (zones) ZnDestroy(zones);
        ModelInstanceTest::TearDown();
    }
    void Update(float x, float y, float tx, float ty, float z = 0) {
        const float camera[3] = {x, y, z}, target[3] = {tx, ty, z};
        ZnUpdate(zones, camera, target);
    }
    CZones* zones = nullptr;
};

TEST_F(ZnDrawTest, ListedPropsGetModelsAndDrawOnceAFrame) {
    Update(3072, 3072, 3100, 3072);
    TArray<Prop*>& main = zones->grid.lists[0];
    ASSERT_GT(main.Count(), 0u);
    EXPECT_EQ(zones->grid.lists[1].Count(), main.Count()); // every block mirrors too
    for (unsigned i = 0; i < main.Count(); ++i)
        ASSERT_TRUE(main[i]->model) << i;
    TArray<HGrModel> reflection, models;
    ZnGetModels(zones, 1, 0.1f, 1, 7, &reflection);
    ASSERT_GT(reflection.Count(), 0u);
    for (unsigned i = 0; i < main.Count(); ++i)
        EXPECT_EQ(main[i]->frame, 7) << i;
    ZnGetModels(zones, 0, 0.1f, 2, 7, &models);
    EXPECT_EQ(models.Count(), reflection.Count());
    const float* wind = IGrDeviceResolve(m_device)->m_constants[GrMaterialConstantRegister("znAfs")].value;
    EXPECT_EQ(wind[0], 16.0f);
    EXPECT_EQ(wind[1], 0.2f);
    EXPECT_NEAR(wind[3], 0.3f, 1e-6f); // 0.1 s at rate 1, then 0.1 s at rate 2

    // A prop at exactly the level's radius is left out of the main pass only.
    Prop* prop = main[0];
    prop->position[0] = 3072 + zones->grid.levels[prop->level].radius, prop->position[1] = 3072;
    TArray<HGrModel> without, mirrored;
    ZnGetModels(zones, 0, 0.1f, 1, 8, &without);
    ZnGetModels(zones, 1, 0.1f, 1, 8, &mirrored);
    EXPECT_LT(without.Count(), models.Count());
    EXPECT_EQ(mirrored.Count(), reflection.Count());
}

TEST_F(ZnDrawTest, OpacityFollowsDistanceBetweenFadeStartAndRadius) {
    Update(3072, 3072, 3100, 3072);
    Prop* prop = zones->grid.lists[0][0];
    float radius = zones->grid.levels[prop->level].radius;
    float start = std::fmax(prop->layer->viewDistance, prop->layer->fadeDistances[prop->modelIndex]);
    ASSERT_LT(start, radius);
    struct Case {
        float distance, opacity;
    } cases[] = {{0, 1}, {start, 1}, {(start + radius) / 2, 0.5f}, {radius, 0}, {radius + 500, 0}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ZnDistanceOpacity(zones, prop, c.distance), c.opacity) << c.distance;
    // Props grown near the camera start opaque.
    EXPECT_EQ(prop->opacity, 1.0f);
}

TEST_F(ZnDrawTest, CoarsePropsBetweenCameraAndTargetTurnSeeThrough) {
    std::u16string walls = m_writer.WriteLoose("walls.mdl", FixtureExpandedMain(CrossedWalls()));
    Import(walls + u'\0' + walls + u'\0');
    Update(3072, 3072, 3100, 3072);
    Prop* prop = nullptr;
    for (unsigned i = 0; i < zones->grid.lists[0].Count() && !prop; ++i)
        if (zones->grid.lists[0][i]->level == 2) prop = zones->grid.lists[0][i];
    ASSERT_TRUE(prop);
    prop->layer->infos[prop->modelIndex]->height = 100;
    float x = prop->position[0], y = prop->position[1], z = prop->position[2];
    auto step = [&](float seconds, unsigned frame) {
        TArray<HGrModel> models;
        ZnGetModels(zones, 0, seconds, 1, frame, &models);
        return prop->opacity;
    };
    Update(x - 200, y, x + 200, y, z);
    unsigned frame = 1;
    EXPECT_EQ(step(0.5f, frame++), 1.0f); // the timer runs down from 1.5 first
    step(0.5f, frame++);
    step(0.5f, frame++);
    EXPECT_FLOAT_EQ(step(0.25f, frame++), 0.5f);
    EXPECT_FLOAT_EQ(step(0.25f, frame++), 0.2f); // held there
    EXPECT_FLOAT_EQ(step(0.25f, frame++), 0.2f);

    Update(x - 200, y + 400, x + 200, y + 400, z); // looking past it
    EXPECT_FLOAT_EQ(step(0.25f, frame++), 0.2f);
    EXPECT_FLOAT_EQ(step(0.25f, frame++), 0.2f); // half a second before it comes back
    EXPECT_FLOAT_EQ(step(0.1f, frame++), 0.6f);
    EXPECT_FLOAT_EQ(step(0.15f, frame++), 1.0f);
    EXPECT_EQ(prop->fade, 1.5f);

    // A view that crosses the prop's circle high above its walls keeps it opaque.
    Update(x - 200, y, x + 200, y, z - 1000);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(step(0.5f, frame++), 1.0f);

    ZnEnable(zones, false); // without the grid nothing turns see-through
    Update(x - 200, y, x + 200, y, z);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(step(0.5f, frame++), 1.0f);
}

TEST_F(ZnDrawTest, PlacementsAreTheWindowsPropsOnceEach) {
    Update(3072, 3072, 3100, 3072); // the windows hold the whole square at levels 1 to 4
    std::vector<std::array<float, 3>> props;
    for (unsigned level = 1; level < ZONE_LEVEL_COUNT; ++level) {
        const int32_t* w = zones->grid.levels[level].window;
        for (int32_t cy = w[1]; cy < w[3]; ++cy)
            for (int32_t cx = w[0]; cx < w[2]; ++cx) {
                unsigned count, slots;
                const Prop* p = ZnGridCellProps(zones, level, cx, cy, &count, &slots);
                for (unsigned i = 0; p && i < count; ++i)
                    props.push_back({p[i].position[0], p[i].position[1], p[i].scale});
            }
    }
    ASSERT_GT(props.size(), 100u);
    TArray<ZonePlacement> placements;
    ZnGetPlacements(zones, 1, false, &placements);
    std::vector<std::array<float, 3>> placed;
    for (unsigned i = 0; i < placements.Count(); ++i)
        placed.push_back({placements[i].position[0], placements[i].position[1], placements[i].scale});
    std::sort(props.begin(), props.end());
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(placed, props);
    EXPECT_EQ(placements[0].solidRadius, 0.0f); // the model files are missing
    EXPECT_TRUE(zones->grid.propsInvalid);
    Update(3072, 3072, 3100, 3072);
    EXPECT_GT(zones->grid.lists[0].Count(), 0u); // the windows came back

    TArray<ZonePlacement> solid;
    ZnGetPlacements(zones, 1, true, &solid);
    EXPECT_EQ(solid.Count(), 0u);
}

TEST_F(ZnDrawTest, FarWindowsAtDetailScaleTwoStayInsideTheVisibilityGrid) {
    ZnSetDetailScale(2);
    const float large[4] = {0, 0, 40 * 3072, 40 * 3072};
    CZones* wide = ZnCreate(large, 0);
    ZnSetDetailScale(1);
    EXPECT_EQ(wide->grid.levels[4].half, 21);
    // Corners, edges and the middle, each a far move from the one before.
    const float stops[][2] = {{0, 0}, {large[2], large[3]}, {-5000, 60000}, {60000, 60000}, {large[2] - 1, 10}};
    for (const auto& at : stops) {
        const float camera[3] = {at[0], at[1], -500}, target[3] = {at[0] + 10, at[1], 0};
        ZnUpdate(wide, camera, target);
        TArray<HGrModel> models;
        ZnGetModels(wide, 0, 0.1f, 1, 1, &models);
    }
    ZnDestroy(wide);
}

} // namespace zn_draw_test
