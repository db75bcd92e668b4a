#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Gr/GrBound.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// The table square root is good to a few parts in a thousand.
constexpr float SQRT_TOLERANCE = 5e-3f;

void ExpectBound(const GrBound& bound, Vec3 centre, Vec3 extent, float radius) {
    EXPECT_EQ(bound.m_center.x, centre.x);
    EXPECT_EQ(bound.m_center.y, centre.y);
    EXPECT_EQ(bound.m_center.z, centre.z);
    EXPECT_EQ(bound.m_boxExtent.x, extent.x);
    EXPECT_EQ(bound.m_boxExtent.y, extent.y);
    EXPECT_EQ(bound.m_boxExtent.z, extent.z);
    EXPECT_NEAR(bound.m_sphereRadius, radius, radius * SQRT_TOLERANCE + 1e-6f);
}

GrBound Sphere(Vec3 centre, float radius) {
    return GrBound{centre, radius, {radius, radius, radius}};
}

// A box-shaped frustum: sides at x, y = ±100, far plane at z = 100, length 100 (the near end at z = 0).
const GrPlane BOX[GR_FRUSTUM_PLANES] = {
    {-1, 0, 0, -100}, {0, -1, 0, -100}, {1, 0, 0, -100}, {0, 1, 0, -100}, {0, 0, 1, -100},
};

} // namespace

TEST(GrBound, Construction) {
    GrBound bound;
    GrBoundFromBox(&bound, Vec3{0, 0, 0}, Vec3{2, 4, 4});
    ExpectBound(bound, {1, 2, 2}, {1, 2, 2}, 3);

    // Points a stride apart: the box, and a sphere about the box centre reaching the farthest point.
    struct Vertex {
        Vec3 position;
        uint32_t colour;
    };
    const Vertex vertices[] = {{{0, 0, 0}, 1}, {{4, 0, 0}, 2}, {{1, 2, 0}, 3}, {{0, 0, 2}, 4}};
    GrBoundFromPoints(&bound, 4, vertices, sizeof(Vertex));
    ExpectBound(bound, {2, 1, 1}, {2, 1, 1}, std::sqrt(6.0f));
    GrBoundFromPoints(&bound, 1, &vertices[2], sizeof(Vertex));
    ExpectBound(bound, {1, 2, 0}, {0, 0, 0}, 0);
    GrBoundFromPoints(&bound, 0, nullptr, sizeof(Vertex));
    ExpectBound(bound, {0, 0, 0}, {0, 0, 0}, 0);

    const float spheres[] = {0, 0, 0, 1, 5, 0, 0, 2};
    GrBoundFromSpheres(&bound, 2, spheres);
    ExpectBound(bound, {3, 0, 0}, {4, 2, 2}, std::sqrt(24.0f));

    GrBoundClear(&bound);
    ExpectBound(bound, {0, 0, 0}, {0, 0, 0}, 0);
}

// Geometry from a damaged file may carry non-finite values: it gets the zero bound instead of a fatal check.
TEST(GrBound, NonFiniteInputGivesTheZeroBound) {
    const float nan = std::nanf("");
    GrBound bound;
    GrBoundFromBox(&bound, Vec3{0, 0, 0}, Vec3{INF, INF, INF});
    ExpectBound(bound, {0, 0, 0}, {0, 0, 0}, 0);
    const Vec3 points[] = {{nan, nan, nan}, {nan, nan, nan}};
    GrBoundFromPoints(&bound, 2, points, sizeof(Vec3));
    ExpectBound(bound, {0, 0, 0}, {0, 0, 0}, 0);
    const float spheres[] = {0, 0, 0, INF};
    GrBoundFromSpheres(&bound, 1, spheres);
    ExpectBound(bound, {0, 0, 0}, {0, 0, 0}, 0);
}

TEST(GrBoundDeathTest, NoSpheres) {
    GrBound bound;
    EXPECT_DEATH(GrBoundFromSpheres(&bound, 0, nullptr), "count");
    GrBound thin = {{0, 0, 0}, 1, {2, 2, 2}};
    float depth;
    EXPECT_DEATH(GrBoundCullFrustum(thin, BOX, 100, 0, nullptr, &depth), "minBoxDist <= m_sphereRadius");
}

TEST(GrBound, Queries) {
    GrBound bound;
    GrBoundFromBox(&bound, Vec3{0, 0, 0}, Vec3{2, 2, 2});
    EXPECT_EQ(GrBoundPlaneDistance(bound, GrPlane{0, 0, 1, -5}), -4);

    struct Box {
        Vec3 min, max;
        int overlaps;
    };
    const Box boxes[] = {
        {{1, 1, 1}, {3, 3, 3}, 1},
        {{-1, -1, -1}, {3, 3, 3}, 1},   // encloses it
        {{2, 0, 0}, {3, 2, 2}, 0},      // touches one face
        {{0, 0, 2.5f}, {2, 2, 3}, 0},   // apart on one axis
        {{0.5f, 0.5f, 1}, {1, 1, 1}, 0} // no width on one axis
    };
    for (const Box& box : boxes)
        EXPECT_EQ(GrBoundBoxOverlaps(bound, box.min, box.max), box.overlaps) << box.min.x << " " << box.max.z;

    const GrBound sphere = Sphere({10, 0, 0}, 2);
    struct Ray {
        const char* name;
        Vec3 origin, direction;
        float distance;
    };
    const Ray rays[] = {
        {"inside", {9, 0, 0}, {0, 1, 0}, 0},
        {"towards", {0, 0, 0}, {1, 0, 0}, 8},
        {"behind", {14, 0, 0}, {1, 0, 0}, INF},
        {"past", {0, 3, 0}, {1, 0, 0}, INF},
        {"grazing", {0, 1, 0}, {1, 0, 0}, 10 - std::sqrt(3.0f)},
    };
    for (const Ray& ray : rays) {
        SCOPED_TRACE(ray.name);
        float distance = GrBoundRayDistance(sphere, ray.origin, ray.direction);
        if (ray.distance == INF)
            EXPECT_EQ(distance, INF);
        else
            EXPECT_NEAR(distance, ray.distance, 0.02f);
    }

    // A cone along x that widens by one unit per unit.
    struct Cone {
        Vec3 apex;
        bool reaches;
    };
    // Behind the apex only the sphere itself counts.
    const Cone cones[] = {
        {{0, 0, 0}, true}, {{0, 14, 0}, false}, {{0, 11.5f, 0}, true}, {{13, 0, 0}, false}, {{11, 0, 0}, true}};
    for (const Cone& cone : cones)
        EXPECT_EQ(GrBoundIntersectsCone(sphere, cone.apex, Vec3{1, 0, 0}, 1), cone.reaches) << cone.apex.y;
}

TEST(GrBound, CullFrustum) {
    const float r = 1, length = 100;
    struct Case {
        const char* name;
        GrBound bound;
        int visible;
    };
    const Case cases[] = {
        {"inside", Sphere({0, 0, 50}, r), 1},
        {"beyond the far plane", Sphere({0, 0, 101.5f}, r), 0},
        {"cut by the far plane", Sphere({0, 0, 100.5f}, r), 1},
        {"outside a side", Sphere({-101.5f, 0, 50}, r), 0},
        {"outside the opposite side", Sphere({101.5f, 0, 50}, r), 0},
        {"just short of the near end", Sphere({0, 0, -r - 0.001f}, r), 0},
        {"just reaching the near end", Sphere({0, 0, -r + 0.001f}, r), 1},
        // The sphere reaches inside the corner, the box does not.
        {"box outside a corner", GrBound{{-101.8f, -101.8f, 50}, 2.9f, {1, 1, 1}}, 0},
        {"box inside a corner", GrBound{{-100.5f, -100.5f, 50}, 2.9f, {1, 1, 1}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float depth = -1;
        EXPECT_EQ(GrBoundCullFrustum(c.bound, BOX, length, 0, nullptr, &depth), c.visible);
        if (c.visible) {
            // 1/1024 where the sphere's nearest point lies on the near end, 1 on the far plane, not clamped.
            float nearest = c.bound.m_center.z - c.bound.m_sphereRadius;
            EXPECT_NEAR(depth, nearest / length * (1023.0f / 1024) + 1.0f / 1024, 1e-6f);
        }
    }
    float depth;
    ASSERT_EQ(GrBoundCullFrustum(Sphere({0, 0, -r + 0.001f}, r), BOX, length, 0, nullptr, &depth), 1);
    EXPECT_LT(depth, 1.0f / 1024);

    // A group of five occluder planes hides a bound only on the negative side of all five.
    const GrPlane occluders[] = {
        {1, 0, 0, 0},   {0, 0, 1, -60}, {0, 0, 1, -60}, {0, 0, 1, -60}, {0, 0, 1, -60}, // x < 0, z < 60
        {0, 0, -1, 70}, {0, 0, -1, 70}, {0, 0, -1, 70}, {0, 0, -1, 70}, {0, 0, -1, 70}, // z > 70
    };
    struct Hidden {
        Vec3 centre;
        int visible;
    };
    const Hidden hidden[] = {{{-5, 0, 50}, 0}, {{-0.5f, 0, 50}, 1}, {{5, 0, 50}, 1}, {{5, 0, 80}, 0}, {{5, 0, 65}, 1}};
    for (const Hidden& h : hidden)
        EXPECT_EQ(GrBoundCullFrustum(Sphere(h.centre, r), BOX, length, 10, occluders, &depth), h.visible)
            << h.centre.x << " " << h.centre.z;

    // A zero length gives no depth to divide: the near value stands in.
    ASSERT_EQ(GrBoundCullFrustum(Sphere({0, 0, 100}, 0), BOX, 0, 0, nullptr, &depth), 1);
    EXPECT_EQ(depth, 1.0f / 1024);
}
