/*
 * Finds how near a ray, cylinder or cone first touches a geoset or model. Prepare moves the used
 * vertices into a frame with the sender at the origin and fills the shared scratch arrays with
 * points and region codes. ForEachTriangle reads those arrays, so it may run only after Prepare
 * has returned true for the same geoset. TriangleTest then takes the ray or the volume solution.
 * The model test carries one dist through its submodels, so a contact in one narrows the search in
 * the next.
 */
#include "Engine/Gr/GrIntersect.h"

#include <cmath>
#include <limits>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"

constexpr float FAR_AWAY = std::numeric_limits<float>::infinity();
// How far a direction's squared length may stray from 1.
constexpr float UNIT_TOLERANCE = 0.02f;

namespace {

enum EVolume {
    VOLUME_RAY,
    VOLUME_CYLINDER, // size: radius
    VOLUME_CONE,     // size: radius per unit of distance
};

struct Probe {
    EVolume volume;
    float size;
};

// A zero size becomes the ray here, so the volume tests never meet a cylinder or cone without
// width.
Probe MakeProbe(EVolume volume, float size) {
    return size == 0 ? Probe{VOLUME_RAY, 0} : Probe{volume, size};
}

// Region codes: a triangle (or the whole geoset) whose vertices share a bit lies outside on that side.
enum : uint8_t {
    OUT_LEFT = 0x01,
    OUT_RIGHT = 0x02,
    OUT_BELOW = 0x04,
    OUT_ABOVE = 0x08,
    OUT_BEHIND = 0x10,
    OUT_BEYOND = 0x20,
    OUT_ALL = 0x3F,
};

// Marks each side of the volume that the point lies beyond. The sides form a square around the
// round section, so a clear code means only that the point may be inside.
uint8_t RegionCode(const Vec3& p, const Probe& probe, float limit) {
    uint8_t code = 0;
    switch (probe.volume) {
    case VOLUME_RAY:
        code |= p.x < 0 ? OUT_LEFT : OUT_RIGHT;
        code |= p.y < 0 ? OUT_BELOW : OUT_ABOVE;
        if (p.z < 0) code |= OUT_BEHIND;
        if (p.z > limit) code |= OUT_BEYOND;
        break;
    case VOLUME_CYLINDER: {
        float r = probe.size;
        if (p.x < -r) code |= OUT_LEFT;
        if (p.x > r) code |= OUT_RIGHT;
        if (p.y < -r) code |= OUT_BELOW;
        if (p.y > r) code |= OUT_ABOVE;
        if (p.z < 0) code |= OUT_BEHIND;
        if (p.z > limit) code |= OUT_BEYOND;
        break;
    }
    case VOLUME_CONE:
        if (p.z > 0) {
            // The half width grows with distance: size 0.5 at z = 4 gives 2, so x = 3 sets
            // OUT_RIGHT and x = 1 sets nothing.
            float r = probe.size * p.z;
            if (p.x < -r) code |= OUT_LEFT;
            if (p.x > r) code |= OUT_RIGHT;
            if (p.y < -r) code |= OUT_BELOW;
            if (p.y > r) code |= OUT_ABOVE;
            if (p.z > limit) code |= OUT_BEYOND;
        } else {
            // At or behind the sender the cone has no width, so the sign alone decides. This keeps
            // each side's region convex: a triangle with all corners in it cannot reach into the
            // cone.
            code |= p.x < 0 ? OUT_LEFT : OUT_RIGHT;
            code |= p.y < 0 ? OUT_BELOW : OUT_ABOVE;
            code |= OUT_BEHIND;
        }
        break;
    }
    return code;
}

// The used vertices in the sender's frame, and their codes.
TArray<Vec3> s_points;
TArray<uint8_t> s_codes;

// Places the used vertices in the frame (each group by its matrix, or all by the one given) and codes them;
// false when the codes reject the whole geoset.
bool Prepare(const GrGeosetData* geo, const GrMatrix* matrices, bool perGroup, const Vec3& start, const Vec3& direction,
             const Probe& probe, float limit) {
    GrMatrix frame;
    // The up vector must not be parallel to the direction, so the axis the direction leans on less
    // is taken: (0, 1, 0) gets the x axis, (0, 0, 1) gets the y axis.
    const Vec3 up = std::fabs(direction.y) <= std::fabs(direction.x) ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    GrMatrixSetLookDir(&frame, start, direction, up);
    const unsigned count = geo->usedVertexCount;
    if (s_points.Count() < count) s_points.SetCount(count);
    if (s_codes.Count() < count) s_codes.SetCount(count);

    unsigned vertex = 0;
    const uint8_t* position = geo->vertex.Ptr();
    for (unsigned group = 0; group < geo->groupCount && vertex < count; ++group) {
        GrMatrix placed;
        GrMatrixMultiply(&placed, frame, matrices[perGroup ? group : 0]);
        unsigned end = vertex + geo->groupVertexCount[group];
        if (end > count) end = count;
        for (; vertex < end; ++vertex, position += geo->stride) {
            Vec3 point;
            MemCopy(&point, position, sizeof point);
            GrMatrixTransformPoint(placed, &s_points[vertex], point);
        }
    }
    uint8_t all = OUT_ALL;
    for (unsigned i = 0; i < count; ++i) {
        // Vertices that no group covers were not placed in this call. They get every bit, so they
        // cannot keep the geoset from being rejected.
        s_codes[i] = i < vertex ? RegionCode(s_points[i], probe, limit) : (uint8_t)OUT_ALL;
        all &= s_codes[i];
    }
    return !all;
}

float Min3(float a, float b, float c) {
    return std::fmin(a, std::fmin(b, c));
}

// The z component of (b - a) × (c - a) in the xy plane; <= 0 puts c on the inner side of the edge a → b of a
// triangle that faces the sender.
float EdgeSide(const Vec3& a, const Vec3& b, float cx, float cy) {
    return (b.x - a.x) * (cy - a.y) - (b.y - a.y) * (cx - a.x);
}

// A point on an edge counts as inside. Corners (0, 0), (0, 1), (1, 0) with the point (0.25, 0.25)
// give -0.25, -0.5 and -0.25. The reverse corner order flips every sign, so triangles facing away
// must be dropped beforehand.
bool Inside(const Vec3& v0, const Vec3& v1, const Vec3& v2, float cx, float cy) {
    return EdgeSide(v0, v1, cx, cy) <= 0 && EdgeSide(v1, v2, cx, cy) <= 0 && EdgeSide(v2, v0, cx, cy) <= 0;
}

void RayTest(const Vec3& v0, const Vec3& v1, const Vec3& v2, float* dist) {
    if (!Inside(v0, v1, v2, 0, 0)) return;
    const Vec3 a = {v2.x - v1.x, v2.y - v1.y, v2.z - v1.z};
    const Vec3 b = {v0.x - v1.x, v0.y - v1.y, v0.z - v1.z};
    Vec3 normal;
    Vec3Cross(&normal, a, b);
    float scale = normal.x * normal.x + normal.y * normal.y + normal.z * normal.z;
    MathRecipSqrt(&scale);
    normal = {normal.x * scale, normal.y * scale, normal.z * scale};
    // Only non-finite positions give NaN here: such a triangle is never hit.
    if (std::isnan(normal.z)) return;
    float zMin = Min3(v0.z, v1.z, v2.z);
    if (normal.z == 0) {
        // Seen edge-on: the nearest point of the triangle.
        *dist = std::fmin(*dist, zMin);
        return;
    }
    float z = (v0.x * normal.x + v0.y * normal.y + v0.z * normal.z) / normal.z;
    if (std::isnan(z)) return;
    // Nearly edge-on, the tiny divisor can throw z far off, so it is held within the triangle's
    // own depth range.
    z = std::fmin(std::fmax(z, zMin), std::fmax(v0.z, std::fmax(v1.z, v2.z)));
    *dist = std::fmin(*dist, z);
}

// The edge from p along e against the cylinder's or cone's surface.
void EdgeTest(const Vec3& p, const Vec3& e, const Probe& probe, float* dist) {
    // Putting p + t * e into the surface equation gives a * t² + b * t + c = 0, with t from 0 to 1
    // along the edge. Radius 1, p = (-2, 0, 5) and e = (4, 0, -4) give a = 16, b = -16, c = 3, so
    // t is 0.25 and 0.75. This edge comes nearer as t grows, so the later root counts: z = 5 - 3 =
    // 2.
    float a, b, c;
    if (probe.volume == VOLUME_CYLINDER) {
        float r = probe.size;
        a = e.x * e.x + e.y * e.y;
        b = 2 * (p.x * e.x + p.y * e.y);
        c = p.x * p.x + p.y * p.y - r * r;
    } else {
        float k2 = probe.size * probe.size;
        a = e.x * e.x + e.y * e.y - k2 * e.z * e.z;
        b = 2 * (p.x * e.x + p.y * e.y - k2 * e.z * p.z);
        c = p.x * p.x + p.y * p.y - k2 * p.z * p.z;
    }
    float discriminant = b * b - 4 * a * c;
    if (discriminant < 0) return;
    float t1, t2;
    if (a == 0) {
        if (probe.volume == VOLUME_CYLINDER) {
            // Parallel to the axis: inside along its whole length, or never.
            if (c <= 0) *dist = std::fmin(*dist, e.z <= 0 ? p.z + e.z : p.z);
            return;
        }
        // The cone's equation is linear here: the discriminant is b², sigma is -b and both roots
        // are -c / b, so b = 4, c = -2 gives 0.5. If b is zero too, the result is infinite or NaN
        // and fails the range tests below.
        float sigma = b > 0 ? -std::sqrt(discriminant) : std::sqrt(discriminant);
        t1 = t2 = 2 * c / (sigma - b);
    } else {
        float root = std::sqrt(discriminant);
        t1 = (-b - root) / (2 * a);
        t2 = (-b + root) / (2 * a);
        // A negative a, possible for the cone, reverses the roots, while the code below needs t1
        // to be the smaller.
        if (t1 > t2) std::swap(t1, t2);
    }
    bool in1 = t1 >= 0 && t1 <= 1;
    bool in2 = t2 >= 0 && t2 <= 1;
    if (!in1 && !in2) return;
    // For a cylinder the edge is inside between the roots. One root in range means that one end is
    // inside too; whether z falls or rises along the edge decides between that end and the
    // crossing.
    float z;
    if (in1 && in2)
        z = p.z + (e.z <= 0 ? t2 : t1) * e.z;
    else if (e.z < 0)
        z = in1 ? p.z + e.z : p.z + t2 * e.z;
    else
        z = in1 ? p.z + t1 * e.z : p.z;
    *dist = std::fmin(*dist, z);
}

void VolumeTest(const Vec3& v0, const Vec3& v1, const Vec3& v2, const Probe& probe, float* dist) {
    float zMin = Min3(v0.z, v1.z, v2.z);
    if (!(*dist > zMin)) return;
    auto inside = [&probe](const Vec3& v) {
        float reach = probe.volume == VOLUME_CYLINDER ? probe.size : probe.size * v.z;
        return v.x * v.x + v.y * v.y <= reach * reach;
    };
    if (inside(v0) && inside(v1) && inside(v2)) {
        *dist = zMin;
        return;
    }
    float plane[4];
    MathPlaneFromPoints(plane, &v0.x, &v1.x, &v2.x);
    const float nx = plane[0], ny = plane[1], nz = plane[2], w = plane[3];
    if (nz != 0) {
        // The first point of the volume's rim that touches the plane.
        float cx = 0, cy = 0, z;
        if (nx == 0 && ny == 0) {
            // Seen head-on, the unit normal has nz = 1 or -1, so multiplying equals dividing: nz =
            // -1, w = 5 gives 5.
            z = -w * nz;
        } else {
            float s = std::sqrt(nx * nx + ny * ny);
            if (probe.volume == VOLUME_CYLINDER) {
                // On a plane that faces the sender the rim touches first opposite the normal's
                // sideways part. Radius 1, normal (0.6, 0, -0.8) and w = 4 give the point (-1, 0)
                // and z = 4.25, nearer than the 5 on the axis.
                cx = -nx / s * probe.size;
                cy = -ny / s * probe.size;
                z = -(cx * nx + cy * ny + w) / nz;
            } else {
                float k = probe.size;
                float z0 = -w / nz;
                // Radius and depth depend on each other: rho = k * z and z = z0 + (s / nz) * rho,
                // solved together. Normal (0.6, 0, -0.8), w = 4 and k = 0.5 give z0 = 5, rho about
                // 1.82 and z about 3.64.
                float rho = k * z0 / (1 - k * s / nz);
                cx = -nx * rho / s;
                cy = -ny * rho / s;
                z = z0 + (s / nz) * rho;
            }
        }
        // The volume meets the plane no nearer than this, so the edges, which lie in the plane,
        // cannot do better.
        if (z >= *dist) return;
        if (Inside(v0, v1, v2, cx, cy)) {
            *dist = z;
            return;
        }
    }
    // The plane is edge-on or first touched outside the triangle, so any first contact left to
    // find is on an edge.
    EdgeTest(v0, Vec3{v1.x - v0.x, v1.y - v0.y, v1.z - v0.z}, probe, dist);
    EdgeTest(v1, Vec3{v2.x - v1.x, v2.y - v1.y, v2.z - v1.z}, probe, dist);
    EdgeTest(v2, Vec3{v0.x - v2.x, v0.y - v2.y, v0.z - v2.z}, probe, dist);
}

void TriangleTest(const Vec3& v0, const Vec3& v1, const Vec3& v2, const Probe& probe, float* dist) {
    if (probe.volume == VOLUME_RAY)
        RayTest(v0, v1, v2, dist);
    else
        VolumeTest(v0, v1, v2, probe, dist);
}

// Calls visit(first index, dist of its test) for every candidate triangle: one whose codes share no bit and
// that faces the sender. dist is shared, or +infinity per triangle when perTriangle.
template <typename Visit>
void ForEachTriangle(const GrGeosetData* geo, const Probe& probe, float* dist, bool perTriangle, Visit visit) {
    const uint16_t* index = geo->index.Ptr();
    for (unsigned i = 0; i + 3 <= geo->index.Count(); i += 3) {
        const unsigned i0 = index[i], i1 = index[i + 1], i2 = index[i + 2];
        if (s_codes[i0] & s_codes[i1] & s_codes[i2] & OUT_ALL) continue;
        const Vec3& v0 = s_points[i0];
        const Vec3& v1 = s_points[i1];
        const Vec3& v2 = s_points[i2];
        // Facing is judged by the winding in the xy plane. Zero passes, so edge-on triangles still
        // reach the tests.
        if ((v0.y - v1.y) * (v2.x - v1.x) - (v0.x - v1.x) * (v2.y - v1.y) > 0) continue;
        float own = FAR_AWAY;
        // With the shared dist, each triangle competes with the best contact so far and own stays
        // infinite. With perTriangle, dist is not touched and may be null.
        TriangleTest(v0, v1, v2, probe, perTriangle ? &own : dist);
        visit(i, own);
    }
}

int Intersect(const GrGeoset* geoset, const GrMatrix* matrices, bool perGroup, const Vec3& start, const Vec3& direction,
              const Probe& probe, float* dist) {
    const GrGeosetData* geo = geoset->m_data;
    // The caller must set dist: its entry value is the farthest distance of interest. A contact at
    // exactly that distance leaves it unchanged and reports no hit.
    const float entry = *dist;
    if (!Prepare(geo, matrices, perGroup, start, direction, probe, entry)) return 0;
    ForEachTriangle(geo, probe, dist, false, [](unsigned, float) {});
    return *dist != entry;
}

GrGeoset* Resolve(HGrGeoset geoset) {
    GrGeoset* ptr = IGrGeosetResolve(geoset);
    ASSERT(ptr);
    return ptr;
}

} // namespace

int GrGeosetIntersectCone(HGrGeoset geoset, const Vec3& start, const Vec3& direction, float spread, float* dist) {
    return Intersect(Resolve(geoset), GrTransformGetMatrix(GR_TRANSFORM_WORLD), false, start, direction,
                     MakeProbe(VOLUME_CONE, spread), dist);
}

int GrGeosetIntersectCylinder(HGrGeoset geoset, const Vec3& start, const Vec3& direction, float radius, float* dist) {
    return Intersect(Resolve(geoset), GrTransformGetMatrix(GR_TRANSFORM_WORLD), false, start, direction,
                     MakeProbe(VOLUME_CYLINDER, radius), dist);
}

void GrGeosetCollectTriangles(HGrGeoset geoset, const Vec3& start, const Vec3& direction, float radius,
                              TArray<Vec3>* points) {
    const GrGeosetData* geo = Resolve(geoset)->m_data;
    const Probe probe = MakeProbe(VOLUME_CYLINDER, radius);
    if (!Prepare(geo, GrTransformGetMatrix(GR_TRANSFORM_WORLD), false, start, direction, probe, FAR_AWAY)) return;
    ForEachTriangle(geo, probe, nullptr, true, [geo, points](unsigned first, float own) {
        if (own == FAR_AWAY) return;
        for (unsigned k = 0; k < 3; ++k) {
            Vec3 point;
            // The stored bytes are read again because s_points holds positions in the sender's
            // frame.
            MemCopy(&point, geo->vertex.Ptr() + (size_t)geo->index[first + k] * geo->stride, sizeof point);
            points->Add(point);
        }
    });
}

int IGrGeosetIntersect(const GrGeoset* geoset, const GrMatrix* groups, const Vec3& start, const Vec3& direction,
                       float spread, float* dist) {
    return Intersect(geoset, groups, true, start, direction, MakeProbe(VOLUME_CONE, spread), dist);
}

int GrModelIntersect(HGrModel model, const Vec3& start, const Vec3& direction, float spread, float* dist,
                     unsigned flags) {
    GrModel* ptr = IGrModelResolve(model);
    float lengthSq = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    if (std::fabs(lengthSq - 1) > UNIT_TOLERANCE) {
        LogMsgA(LOG_TYPE_ERROR, "(%g, %g, %g) magnitude %g", direction.x, direction.y, direction.z,
                std::sqrt(lengthSq));
        FATAL("Invalid unit vector");
    }
    GrCombiner& combiner = ptr->m_combiner;
    if (combiner.m_combinedDirty) GrCombinerRun(&combiner, ptr->m_submodel.Count(), ptr->m_submodel.Ptr(), ptr->m_tag);
    int hit = 0;
    for (unsigned s = ptr->m_submodel.Count(); s-- > 0;) {
        const GrSubmodel& submodel = ptr->m_submodel[s];
        if (!submodel.visible || !submodel.hitGeoset) continue;
        if ((flags & GR_INTERSECT_SKIP_TRANSLUCENT) && (submodel.shaderFlags & GR_SHADER_TRANSLUCENT)) continue;
        // The ray's bound distance is held against the dist already lowered, so submodels starting
        // at or beyond an earlier hit are skipped. The cone's bound test takes no distance.
        if (spread == 0 ? !(GrBoundRayDistance(submodel.worldBound, start, direction) < *dist)
                        : !GrBoundIntersectsCone(submodel.worldBound, start, direction, spread))
            continue;
        unsigned count;
        const GrMatrix* groups;
        IGrModelGetSubmodelTransforms(ptr, s, &count, &groups);
        hit |= IGrGeosetIntersect(submodel.hitGeoset, groups, start, direction, spread, dist);
    }
    return hit;
}
