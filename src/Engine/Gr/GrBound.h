// The bounding volume of geometry: an axis-aligned box and a sphere around one centre. The sphere answers
// first; the box settles the planes that the sphere straddles. Square roots come from the runtime's tables,
// whose error the invariant's tolerance absorbs.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrMatrix.h"

struct GrBound {
    Vec3 m_center;
    float m_sphereRadius; // reaches at least the box's corners
    Vec3 m_boxExtent;     // half sizes

    // The sphere reaches at least one of the box's half sizes, within the square roots' error.
    bool HoldsBox() const;
    // The smallest half size; fatal above the radius.
    float MinBoxDist() const;
};

void GrBoundClear(GrBound* bound);
// Bounds that cannot hold their box (only from non-finite input) become the zero bound, logged.
void GrBoundFromBox(GrBound* bound, const Vec3& min, const Vec3& max);
// count points of three floats, stride bytes apart; none gives the zero bound.
void GrBoundFromPoints(GrBound* bound, unsigned count, const void* first, unsigned stride);
// count spheres of (x, y, z, radius); at least one.
void GrBoundFromSpheres(GrBound* bound, unsigned count, const float* spheres);

float GrBoundPlaneDistance(const GrBound& bound, const GrPlane& plane);
// Whether the boxes share a volume: touching faces do not count.
int GrBoundBoxOverlaps(const GrBound& bound, const Vec3& min, const Vec3& max);
// Whether the sphere reaches into the cone from apex along axis whose radius at distance g is g·spread.
bool GrBoundIntersectsCone(const GrBound& bound, const Vec3& apex, const Vec3& axis, float spread);
// Along a unit direction to the sphere: 0 from inside, +infinity when the ray misses.
float GrBoundRayDistance(const GrBound& bound, const Vec3& origin, const Vec3& direction);
// 0 when the bound lies outside the frustum or behind an occluder, else 1 with the depth: 1/1024 where the
// sphere's nearest point lies on the near end, 1 on the far plane, not clamped.
int GrBoundCullFrustum(const GrBound& bound, const GrPlane planes[GR_FRUSTUM_PLANES], float length,
                       unsigned occluderPlaneCount, const GrPlane* occluderPlanes, float* depth);
