/*
 * Creates models with flat one-triangle collision layers and checks three queries on them: the
 * collision geoset at a point, the first hit of a ray and the layer height at a point. Layers
 * count from 1 in the order of the heights given to Layered, so {5, 1} puts layer 1 at z 5 and
 * layer 2 at z 1. Each test creates its own model and closes it at the end.
 */
#include <bit>

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Model/ModelInstanceTest.h"

namespace ModelCollideTests {

// A drawn model whose collision layers are one triangle each, (0, 0, z), (1, 1, z), (2, 0, z), at the heights.
FixtureModel Layered(std::vector<float> heights) {
    FixtureModel model = DrawnModel();
    for (float z : heights) {
        FixtureCollision layer;
        layer.z = z;
        model.geometry.collisions.push_back(layer);
    }
    return model;
}

// The checksum is folded from the bit patterns of the coordinates, not from their rounded values.
uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

using ModelCollideTest = ModelInstanceTest;

TEST_F(ModelCollideTest, TheCollisionGeosetIsRebuiltOnlyWhenItsPointsChange) {
    HModel model = Create(Layered({5}));
    HGrGeoset geoset = nullptr;
    uint32_t checksum = 0;
    bool changed = false;
    ASSERT_EQ(ModelGetCollisionGeoset(model, {1, 0.5f, 0}, 1, 0, &geoset, &checksum, &changed), 1);
    EXPECT_TRUE(changed);
    ASSERT_NE(geoset, nullptr);
    // The shift before each point makes the order of the points count; y is 1 at the middle corner
    // and 0 at the others.
    uint32_t expected = 3;
    for (float x : {0.0f, 1.0f, 2.0f})
        expected = (expected << 4) ^ Bits(x) ^ Bits(x == 1 ? 1.0f : 0.0f) ^ Bits(5);
    EXPECT_EQ(checksum, expected);

    // The same points keep the geoset.
    HGrGeoset first = geoset;
    // At x 1.5 the triangle reaches up to y 0.5, so 0.4 still picks the same triangle.
    EXPECT_EQ(ModelGetCollisionGeoset(model, {1.5f, 0.4f, 0}, 1, 0, &geoset, &checksum, &changed), 0);
    EXPECT_FALSE(changed);
    EXPECT_EQ(geoset, first);

    // Moved, the points are others.
    ModelSetPositionOnly(model, {10, 0, 0});
    // The query moves along with the model and meets the same triangle, but its corners now lie at
    // x 10 to 12, which alters the checksum.
    EXPECT_EQ(ModelGetCollisionGeoset(model, {11, 0.5f, 0}, 1, 0, &geoset, &checksum, &changed), 1);
    EXPECT_TRUE(changed);
    EXPECT_NE(checksum, expected);
    ASSERT_NE(geoset, nullptr);

    // No triangles: 1 every time, no geoset, checksum 0.
    for (unsigned call = 0; call < 2; ++call) {
        EXPECT_EQ(ModelGetCollisionGeoset(model, {50, 50, 0}, 1, 0, &geoset, &checksum, &changed), 1);
        EXPECT_EQ(geoset, nullptr);
        EXPECT_EQ(checksum, 0u);
    }
    // Past the last layer nothing changes.
    checksum = 9;
    EXPECT_EQ(ModelGetCollisionGeoset(model, {11, 0.5f, 0}, 2, 0, &geoset, &checksum, &changed), 0);
    EXPECT_EQ(checksum, 9u);
    HandleClose(model);
}

// The first layer in layer order that is met wins, not the nearest; the segment ends at its end point.
TEST_F(ModelCollideTest, ARayReportsTheFirstLayerItMeets) {
    HModel model = Create(Layered({5, 1}));
    struct Case {
        Vec3 start, end;
        int hit;
        unsigned layer;
        float dist;
    } cases[] = {
        {{1, 0.5f, -10}, {1, 0.5f, 20}, 1, 1, 15},
        {{1, 0.5f, -10}, {1, 0.5f, 3}, 1, 2, 11},
        {{1, 0.5f, -10}, {1, 0.5f, 0}, 0, 0, 1000},
        {{50, 50, -10}, {50, 50, 20}, 0, 0, 1000},
    };
    // The first ray passes z 1 after 11 units yet reports layer 1 at 15; the second stops at z 3
    // and can only meet layer 2. A miss overwrites the layer 7 with 0 but leaves the distance at
    // 1000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end.z);
        float dist = 1000;
        unsigned layer = 7;
        EXPECT_EQ(ModelCollideRay(model, c.start, c.end, 0, &dist, &layer), c.hit);
        EXPECT_EQ(layer, c.layer);
        EXPECT_NEAR(dist, c.dist, 1e-3f);
    }
    HandleClose(model);
}

TEST_F(ModelCollideTest, TheHeightIsWhereTheProbeMeetsTheLayer) {
    HModel model = Create(Layered({5, 1}), 0, 0x2AC58, {0, 0, 2});
    struct Case {
        Vec3 point;
        unsigned layer;
        int hit;
        float height;
    } cases[] = {{{1, 0.5f, 0}, 1, 1, 7}, {{1, 0.5f, 0}, 2, 1, 3}, {{1, 0.5f, 0}, 3, 0, -1}, {{50, 50, 0}, 1, 0, -1}};
    // The model stands at z 2, so the heights are 5 + 2 and 1 + 2. Layer 3 does not exist, and
    // like a miss it leaves the height at -1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        float height = -1;
        EXPECT_EQ(ModelQueryCollisionHeight(model, c.point, c.layer, 0.5f, &height), c.hit);
        EXPECT_NEAR(height, c.height, 1e-3f);
    }
    HandleClose(model);
}

} // namespace ModelCollideTests
