#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrIntersect.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrTestLog.h"
#include "Engine/Gr/GrTestModel.h"

namespace {

using Triangle3 = std::vector<Vec3>;

// A geoset of positions only: three vertices per triangle. facing puts each triangle's vertices in the order that
// faces a sender looking along +z, else the reverse.
HGrGeoset Soup(const std::vector<Triangle3>& triangles, bool facing = true) {
    std::vector<Vec3> vertices;
    std::vector<uint16_t> indices;
    for (const Triangle3& t : triangles) {
        Vec3 v0 = t[0], v1 = t[1], v2 = t[2];
        bool faces = (v0.y - v1.y) * (v2.x - v1.x) - (v0.x - v1.x) * (v2.y - v1.y) <= 0;
        if (faces != facing) std::swap(v1, v2);
        for (const Vec3& v : {v0, v1, v2}) {
            indices.push_back((uint16_t)vertices.size());
            vertices.push_back(v);
        }
    }
    return GrGeosetCreate((unsigned)vertices.size(), GR_FVF_POSITION, vertices.data(), (unsigned)indices.size(),
                          indices.data(), 0);
}

const Vec3 ORIGIN = {0, 0, 0};
const Vec3 FORWARD = {0, 0, 1};

// A large triangle around the axis in the plane z = 10 + slope·x.
Triangle3 Slanted(float slope) {
    return {{-20, -20, 10 - 20 * slope}, {0, 30, 10}, {20, -20, 10 + 20 * slope}};
}

class GrIntersectTest : public GrModelTestBase {
protected:
    // dist after one geoset test from the origin along +z, starting at 100; hit receives the answer.
    float Hit(HGrGeoset geoset, float radius, bool cone, int* hit = nullptr) {
        float dist = 100;
        int answer = cone ? GrGeosetIntersectCone(geoset, ORIGIN, FORWARD, radius, &dist)
                          : GrGeosetIntersectCylinder(geoset, ORIGIN, FORWARD, radius, &dist);
        if (hit) *hit = answer;
        EXPECT_EQ(answer, dist != 100) << "the answer says whether dist was lowered";
        return dist;
    }
};

using GrIntersectDeathTest = GrIntersectTest;

} // namespace

TEST_F(GrIntersectTest, GeosetVolumes) {
    struct Case {
        const char* name;
        std::vector<Triangle3> triangles;
        bool facing;
        float size;
        bool cone;
        float dist; // 100: no contact
    };
    const Case cases[] = {
        {"ray through a facing triangle", {Slanted(0)}, true, 0, false, 10},
        {"ray on a slant meets the plane", {Slanted(0.5f)}, true, 0, false, 10},
        {"back faces are never hit: ray", {Slanted(0)}, false, 0, false, 100},
        {"back faces are never hit: cylinder", {Slanted(0)}, false, 2, false, 100},
        {"back faces are never hit: cone", {Slanted(0)}, false, 0.5f, true, 100},
        {"geoset wholly at x < 0", {{{-3, -1, 5}, {-2, 1, 5}, {-1, -1, 5}}}, true, 0, false, 100},
        {"geoset beyond the cylinder", {{{-3, -1, 5}, {-2, 1, 5}, {-1.5f, -1, 5}}}, true, 1, false, 100},
        {"cylinder reaches an edge", {{{-3, -1, 5}, {-2, 1, 5}, {-0.5f, 0, 5}}}, true, 1, false, 5},
        {"behind the sender", {{{-1, -1, -5}, {0, 1, -5}, {1, -1, -5}}}, true, 0, false, 100},
        // Seen edge-on in the plane x = y: the nearest z.
        {"edge-on ray", {{{-1, -1, 5}, {1, 1, 5}, {0, 0, 8}}}, true, 0, false, 5},
        {"swallowed by a cylinder", {{{-1, -1, 7}, {0, 1, 6}, {1, -1, 9}}}, true, 10, false, 6},
        // The rim's lowest point on the slanted plane z = 10 + x/2 lies at x = -2.
        {"cylinder rim on a slant", {Slanted(0.5f)}, true, 2, false, 9},
        // A triangle from x = 2 on, in the plane z = 10: a cone reaches it when its radius at 10 reaches 2.
        {"cone reaches an edge", {{{2, -20, 10}, {2, 20, 10}, {20, 0, 10}}}, true, 0.5f, true, 10},
        {"cone too narrow", {{{2, -20, 10}, {2, 20, 10}, {20, 0, 10}}}, true, 0.1f, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HGrGeoset geoset = Keep(Soup(c.triangles, c.facing));
        EXPECT_NEAR(Hit(geoset, c.size, c.cone), c.dist, 1e-4f);
    }
}

// The geoset is placed by the world stack; a test only lowers dist.
TEST_F(GrIntersectTest, PlacedByTheWorldStack) {
    HGrGeoset geoset = Keep(Soup({Slanted(0)}));
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, Vec3{0, 0, 20});
    EXPECT_EQ(Hit(geoset, 0, false), 30.0f);
    float dist = 25;
    EXPECT_EQ(GrGeosetIntersectCylinder(geoset, ORIGIN, FORWARD, 0, &dist), 0);
    EXPECT_EQ(dist, 25.0f);
    // From the far side the triangle shows its back.
    dist = 100;
    EXPECT_EQ(GrGeosetIntersectCylinder(geoset, Vec3{0, 0, 50}, Vec3{0, 0, -1}, 0, &dist), 0); // its back
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

TEST_F(GrIntersectTest, CollectTriangles) {
    HGrGeoset geoset = Keep(Soup({{{-1, -1, 5}, {0, 1, 5}, {1, -1, 5}},
                                  {{5, 5, 5}, {6, 7, 5}, {7, 5, 5}},
                                  {{-1, -1, 9}, {0, 1, 9}, {1, -1, 9}}}));
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, Vec3{0, 0, 100}); // placed far away, collected as stored
    TArray<Vec3> points;
    GrGeosetCollectTriangles(geoset, ORIGIN, FORWARD, 0, &points);
    ASSERT_EQ(points.Count(), 6u);
    EXPECT_EQ(points[0].z, 5.0f);
    EXPECT_EQ(points[3].z, 9.0f);
    points.Trunc(0);
    GrGeosetCollectTriangles(geoset, ORIGIN, FORWARD, 8, &points);
    EXPECT_EQ(points.Count(), 9u);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// A model hits through its combined transforms; flag bit 0 leaves translucent submodels out; invisible and
// dynaset submodels are never hit.
TEST_F(GrIntersectTest, ModelSubmodels) {
    HGrGeoset opaque = Keep(Soup({{{-1, -1, 0}, {0, 1, 0}, {1, -1, 0}}}));
    HGrMaterial materials[2] = {Material(2), Material(5)};
    ASSERT_TRUE(IGrMaterialResolve(materials[1])->m_shader->m_flags & GR_SHADER_TRANSLUCENT);
    HGrDynaset dynaset = Keep(GrDynasetCreate(GR_FVF_POSITION, 0));
    HGrGeoset geometry[2] = {opaque, opaque};
    HGrModel model = Keep(GrModelCreate(2, geometry, materials, nullptr, nullptr));
    Place(model, {0, 0, 10});
    float dist = 100;
    EXPECT_EQ(GrModelIntersect(model, ORIGIN, FORWARD, 0, &dist, 0), 1);
    EXPECT_EQ(dist, 10.0f);
    dist = 100;
    EXPECT_EQ(GrModelIntersect(model, ORIGIN, FORWARD, 0, &dist, GR_INTERSECT_SKIP_TRANSLUCENT), 1);
    GrModelSetSubmodelVisible(model, 0, 0);
    dist = 100;
    EXPECT_EQ(GrModelIntersect(model, ORIGIN, FORWARD, 0, &dist, GR_INTERSECT_SKIP_TRANSLUCENT), 0);
    EXPECT_EQ(GrModelIntersect(model, ORIGIN, Vec3{0, 0, 1.005f}, 0.2f, &dist, 0), 1);

    HGrGeoset mixed[2] = {(HGrGeoset)dynaset, opaque};
    HGrModel withDynaset = Keep(GrModelCreate(2, mixed, materials, nullptr, nullptr));
    GrDynasetLockVertices(dynaset, 3);
    GrDynasetUnlockVertices(dynaset, Vec3{-50, -50, -50}, Vec3{50, 50, 50});
    GrModelSetSubmodelVisible(withDynaset, 1, 0);
    dist = 100;
    EXPECT_EQ(GrModelIntersect(withDynaset, ORIGIN, FORWARD, 0, &dist, 0), 0);
}

TEST_F(GrIntersectDeathTest, DirectionMustBeAUnitVector) {
    GrTestLogToStderr();
    HGrModel model = Model(Keep(Soup({Slanted(0)})), Material(2), {0, 0, 0});
    float dist = 100;
    EXPECT_DEATH(GrModelIntersect(model, ORIGIN, Vec3{0, 0, 1.1f}, 0, &dist, 0),
                 "\\(0, 0, 1.1\\) magnitude 1.1.*Invalid unit vector");
    EXPECT_DEATH(GrGeosetIntersectCone(nullptr, ORIGIN, FORWARD, 0, &dist), "ptr");
}
