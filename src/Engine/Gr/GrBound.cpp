/*
 * Builds a box and a sphere around one centre from corners, points or spheres, and tests them
 * against boxes, cones, rays and view frusta. Given input, a builder fills centre, half sizes and
 * radius and ends in Check, which swaps a bound that fails HoldsBox for the zero bound. The
 * queries only read the finished bound. Plane distances are signed, positive on the outer side,
 * and are compared directly with radii, so plane normals and the axes of cones and rays need unit
 * length.
 */
#include <cmath>
#include <limits>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrBound.h"

// Absorbs the error of the table square root in the sphere-holds-box check.
constexpr float TOLERANCE = 1.0f;

static float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

static float Sqrt(float value) {
    MathSqrt(&value);
    return value;
}

// A NaN radius fails all three comparisons and so counts as broken.
bool GrBound::HoldsBox() const {
    // clang-format off
    return (m_sphereRadius + TOLERANCE >= m_boxExtent.x) || (m_sphereRadius + TOLERANCE >= m_boxExtent.y) || (m_sphereRadius + TOLERANCE >= m_boxExtent.z);
    // clang-format on
}

float GrBound::MinBoxDist() const {
    float minBoxDist = std::fmin(m_boxExtent.x, std::fmin(m_boxExtent.y, m_boxExtent.z));
    ASSERT(minBoxDist <= m_sphereRadius);
    return minBoxDist;
}

void GrBoundClear(GrBound* bound) {
    *bound = GrBound{};
}

// Only non-finite or overflowing input breaks the invariant: such geometry gets the zero bound, not a crash.
static void Check(GrBound* bound) {
    if (bound->HoldsBox()) return;
    // Logged before the clear, because the message prints the values that the clear wipes out.
    LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, "GrBound: extent (%g, %g, %g) beyond radius %g; bound cleared\n",
                bound->m_boxExtent.x, bound->m_boxExtent.y, bound->m_boxExtent.z, bound->m_sphereRadius);
    GrBoundClear(bound);
}

// Leaves the radius alone: the caller must set it before Check reads it.
static void SetBox(GrBound* bound, const Vec3& min, const Vec3& max) {
    bound->m_center = {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2};
    bound->m_boxExtent = {(max.x - min.x) / 2, (max.y - min.y) / 2, (max.z - min.z) / 2};
}

void GrBoundFromBox(GrBound* bound, const Vec3& min, const Vec3& max) {
    SetBox(bound, min, max);
    // Half the box's diagonal: corners (0, 0, 0) and (2, 4, 4) give half sizes 1, 2, 2 and radius
    // 3.
    bound->m_sphereRadius = Sqrt(Dot(bound->m_boxExtent, bound->m_boxExtent));
    Check(bound);
}

static const Vec3& PointAt(const void* first, unsigned stride, unsigned index) {
    return *(const Vec3*)((const uint8_t*)first + (size_t)index * stride);
}

// Two passes, since the centre is known only once the box is complete. The radius is the farthest
// point's distance, not half the diagonal: points at ±2 on the x and y axes give radius 2 instead
// of 2.83. Some point lies on each face of the box, so the radius still covers each half size,
// rounding aside.
void GrBoundFromPoints(GrBound* bound, unsigned count, const void* first, unsigned stride) {
    if (!count) {
        GrBoundClear(bound);
        return;
    }
    Vec3 min = PointAt(first, stride, 0), max = min;
    for (unsigned i = 1; i < count; ++i) {
        const Vec3& p = PointAt(first, stride, i);
        min = {std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z)};
        max = {std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z)};
    }
    Vec3& c = bound->m_center;
    c = {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2};
    bound->m_boxExtent = {max.x - c.x, max.y - c.y, max.z - c.z};
    float farthest = 0;
    for (unsigned i = 0; i < count; ++i) {
        const Vec3& p = PointAt(first, stride, i);
        Vec3 d = {p.x - c.x, p.y - c.y, p.z - c.z};
        farthest = std::fmax(farthest, Dot(d, d));
    }
    bound->m_sphereRadius = Sqrt(farthest);
    Check(bound);
}

void GrBoundFromSpheres(GrBound* bound, unsigned count, const float* spheres) {
    // An empty list is fatal here, because the first sphere seeds the minimum and maximum.
    ASSERT(count);
    Vec3 min = {spheres[0] - spheres[3], spheres[1] - spheres[3], spheres[2] - spheres[3]};
    Vec3 max = {spheres[0] + spheres[3], spheres[1] + spheres[3], spheres[2] + spheres[3]};
    for (unsigned i = 1; i < count; ++i) {
        const float* s = spheres + 4 * i;
        min = {std::fmin(min.x, s[0] - s[3]), std::fmin(min.y, s[1] - s[3]), std::fmin(min.z, s[2] - s[3])};
        max = {std::fmax(max.x, s[0] + s[3]), std::fmax(max.y, s[1] + s[3]), std::fmax(max.z, s[2] + s[3])};
    }
    SetBox(bound, min, max);
    // The sphere encloses the box around the input spheres, so it is looser than they are: a
    // single sphere of radius 1 gets radius 1.73.
    bound->m_sphereRadius = Sqrt(Dot(bound->m_boxExtent, bound->m_boxExtent));
    Check(bound);
}

float GrBoundPlaneDistance(const GrBound& bound, const GrPlane& plane) {
    const Vec3& c = bound.m_center;
    return plane.x * c.x + plane.y * c.y + plane.z * c.z + plane.d;
}

int GrBoundBoxOverlaps(const GrBound& bound, const Vec3& min, const Vec3& max) {
    const float centre[3] = {bound.m_center.x, bound.m_center.y, bound.m_center.z};
    const float extent[3] = {bound.m_boxExtent.x, bound.m_boxExtent.y, bound.m_boxExtent.z};
    const float low[3] = {min.x, min.y, min.z}, high[3] = {max.x, max.y, max.z};
    for (unsigned axis = 0; axis < 3; ++axis) {
        float from = std::fmax(centre[axis] - extent[axis], low[axis]);
        float to = std::fmin(centre[axis] + extent[axis], high[axis]);
        // The negated test also turns a NaN difference into no overlap. A box that is flat along
        // an axis has from >= to there and overlaps nothing.
        if (!(to - from > 0)) return 0;
    }
    return 1;
}

// Distance g of the centre along the axis from the origin (0 behind it) and the squared distance from the axis.
static float AlongAxis(const GrBound& bound, const Vec3& origin, const Vec3& axis, float* perpendicularSq) {
    Vec3 e = {bound.m_center.x - origin.x, bound.m_center.y - origin.y, bound.m_center.z - origin.z};
    float g = Dot(e, axis);
    // Behind the origin, the origin itself is the nearest point of the ray or cone, so the full
    // distance to it stands in for the distance from the axis.
    if (g <= 0) {
        *perpendicularSq = Dot(e, e);
        return 0;
    }
    Vec3 perpendicular = {e.x - g * axis.x, e.y - g * axis.y, e.z - g * axis.z};
    *perpendicularSq = Dot(perpendicular, perpendicular);
    return g;
}

bool GrBoundIntersectsCone(const GrBound& bound, const Vec3& apex, const Vec3& axis, float spread) {
    float perpendicularSq;
    float g = AlongAxis(bound, apex, axis, &perpendicularSq);
    // With spread 0.5, a sphere of radius 1 at g = 10 may lie up to 6 from the axis. Behind the
    // apex g is 0, which leaves the question whether the sphere holds the apex.
    return g * spread + bound.m_sphereRadius >= Sqrt(perpendicularSq);
}

float GrBoundRayDistance(const GrBound& bound, const Vec3& origin, const Vec3& direction) {
    float perpendicularSq;
    float g = AlongAxis(bound, origin, direction, &perpendicularSq);
    float radiusSq = bound.m_sphereRadius * bound.m_sphereRadius;
    // Rejecting misses first keeps the argument of the root below from going negative.
    if (radiusSq < perpendicularSq) return std::numeric_limits<float>::infinity();
    // Half the chord is taken off g: with g = 10, radius 5 and distance 3 from the axis, the
    // result is 10 - 4 = 6. From inside the sphere the difference is negative and becomes 0.
    return std::fmax(0.0f, g - Sqrt(radiusSq - perpendicularSq));
}

// Whether the box corner nearest the inside of the plane lies outside it.
static bool BoxOutside(const GrBound& bound, const GrPlane& plane) {
    const Vec3& c = bound.m_center;
    const Vec3& e = bound.m_boxExtent;
    // Each half size is taken against the normal's sign, which gives the corner with the smallest
    // signed distance. If even that one is outside, the whole box is.
    Vec3 corner = {plane.x > 0 ? c.x - e.x : c.x + e.x, plane.y > 0 ? c.y - e.y : c.y + e.y,
                   plane.z > 0 ? c.z - e.z : c.z + e.z};
    return plane.x * corner.x + plane.y * corner.y + plane.z * corner.z + plane.d > 0;
}

int GrBoundCullFrustum(const GrBound& bound, const GrPlane planes[GR_FRUSTUM_PLANES], float length,
                       unsigned occluderPlaneCount, const GrPlane* occluderPlanes, float* depth) {
    float r = bound.m_sphereRadius;
    // The box reaches at least e from its centre in every direction, so at a plane distance of e
    // or less it cannot be outside and the box test would be wasted.
    float e = bound.MinBoxDist();
    // Planes that the sphere straddles by more than the box's smallest half size get the box test.
    unsigned boxPlanes = 0;
    float farDist = GrBoundPlaneDistance(bound, planes[GR_FRUSTUM_PLANE_FAR]);
    // The near end has no plane of its own: it lies length in front of the far plane. With length
    // 100 and radius 5, a far distance below -105 is culled.
    if (farDist > r || farDist < -r - length) return 0;
    if (farDist > e) boxPlanes |= 1u << GR_FRUSTUM_PLANE_FAR;
    // A sphere that straddles one side plane cannot be outside the opposite one unless it is wider than the
    // frustum there, where drawing it anyway is cheaper than testing.
    for (unsigned side = 0; side < 2; ++side) {
        float dist = GrBoundPlaneDistance(bound, planes[side]);
        if (dist > r) return 0;
        if (dist < -r) {
            // Planes 0 and 1 face planes 2 and 3, so side + 2 is the opposite one; it matters only
            // once the sphere is wholly inside this one.
            float opposite = GrBoundPlaneDistance(bound, planes[side + 2]);
            if (opposite > r) return 0;
            if (opposite > e) boxPlanes |= 1u << (side + 2);
        } else if (dist > e) {
            boxPlanes |= 1u << side;
        }
    }
    for (unsigned plane = 0; plane < GR_FRUSTUM_PLANES; ++plane) {
        // The shift binds tighter than the &, so this tests the plane's own bit.
        if (boxPlanes & 1u << plane && BoxOutside(bound, planes[plane])) return 0;
    }
    // An occluder hides the bound only when the whole sphere is behind every plane of its group.
    // Planes left over after the last full group are ignored.
    for (unsigned group = 0; group + GR_OCCLUDER_PLANES <= occluderPlaneCount; group += GR_OCCLUDER_PLANES) {
        unsigned behind = 0;
        while (behind < GR_OCCLUDER_PLANES && GrBoundPlaneDistance(bound, occluderPlanes[group + behind]) <= -r)
            ++behind;
        if (behind == GR_OCCLUDER_PLANES) return 0;
    }
    // Nearest point of the sphere, scaled: length 100, far distance -40 and radius 10 give 50 /
    // 100, hence about 0.5005. A NaN distance fails every cull comparison above and arrives here,
    // where it gets the near-end depth.
    float w = ((farDist + length - r) * (1023.0f / 1024)) / length + 1.0f / 1024;
    *depth = std::isnan(w) ? 1.0f / 1024 : w;
    return 1;
}
