// Probes of an instance's collision layers (the geometry's collision geosets, numbered from 1) in world space.
#include <bit>
#include <cmath>
#include <limits>

#include "Base/Rtl/Error.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrIntersect.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelLocal.h"

using namespace IModel;

namespace {

// Vertical probes start this far below the query point.
constexpr float PROBE_DEPTH = 12000.0f;
constexpr Vec3 UP = {0, 0, 1};
// Indices are 16 bits.
constexpr unsigned MAX_POINTS = 65535;

// The layer's geoset placed by the instance; null past the last layer.
HGrGeoset Layer(const CModel* model, unsigned layer) {
    // Layers count from 1, so 0 is a caller's error, while a number past the end is an ordinary
    // miss.
    if (!layer) FATAL("layer");
    const ModelGeometry* geometry = model->m_geom;
    if (layer > geometry->m_collisionCount) return nullptr;
    // Set before the geoset is handed out, because the callers probe and transform in world space
    // right after.
    WorldTransform(model);
    return geometry->m_collisionGeos[layer - 1].geoset;
}

// Folds the count and the coordinate bits into one word. A single point (1, 0, 0) gives 1 << 4 ^
// 0x3F800000 = 0x3F800010.
uint32_t Checksum(const TArray<Vec3>& points) {
    uint32_t s = points.Count();
    for (unsigned i = 0; i < points.Count(); ++i)
        s = (s << 4) ^ std::bit_cast<uint32_t>(points[i].x) ^ std::bit_cast<uint32_t>(points[i].y) ^
            std::bit_cast<uint32_t>(points[i].z);
    return s;
}

} // namespace

// Returns 1 when the caller's geoset was replaced, possibly by null, and 0 when the layer does not
// exist or the triangles match the checksum passed in. The caller keeps geoset and checksum
// between calls.
int ModelGetCollisionGeoset(HModel handle, const Vec3& point, unsigned layer, float radius, HGrGeoset* geoset,
                            uint32_t* checksum, bool* changed) {
    CModel* model = Resolve(handle);
    if (!geoset) FATAL("geoset");
    if (!checksum) FATAL("checksum");
    if (!changed) FATAL("geosetChanged");
    *changed = false;
    HGrGeoset source = Layer(model, layer);
    if (!source) return 0;
    TArray<Vec3>& points = s_model.scratchPoints;
    points.Trunc(0);
    // Points come three to a triangle, and 65535 is 3 × 21845, so the cut below falls between
    // triangles.
    GrGeosetCollectTriangles(source, {point.x, point.y, point.z - PROBE_DEPTH}, UP, radius, &points);
    // Whole triangles only, as many as 16-bit indices reach.
    if (points.Count() > MAX_POINTS) points.Trunc(MAX_POINTS);
    // Done before the checksum, so that moving the instance counts as a change even if the same
    // triangles are found.
    GrTransformPoints(GR_TRANSFORM_WORLD, false, points.Count(), points.Ptr());
    // An empty result skips the comparison: it closes the old geoset, stores checksum 0 and
    // reports a change.
    uint32_t sum = points.Count() ? Checksum(points) : 0;
    if (points.Count() && sum == *checksum) return 0;
    HandleCloseSafe(*geoset);
    *geoset = nullptr;
    *checksum = sum;
    *changed = true;
    if (!points.Count()) return 1;
    TArray<uint16_t>& indices = s_model.scratchIndices;
    indices.Trunc(0);
    // The vertices are not shared, so the indices just count up; the largest possible is 65534.
    for (unsigned i = 0; i < points.Count(); ++i)
        indices.Add((uint16_t)i);
    *geoset = GrGeosetCreate(points.Count(), GR_FVF_POSITION, points.Ptr(), indices.Count(), indices.Ptr(), 0);
    return 1;
}

// Tries the layers in order and stops at the first with a contact, which need not be the nearest
// of all layers. On entry dist limits the search; on a miss it gets its old value back and layer
// becomes 0.
int ModelCollideRay(HModel handle, const Vec3& start, const Vec3& end, float radius, float* dist, unsigned* layer) {
    CModel* model = Resolve(handle);
    if (!dist) FATAL("dist");
    if (!layer) FATAL("layer");
    Vec3 direction = {end.x - start.x, end.y - start.y, end.z - start.z};
    float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // A segment of no length keeps a zero direction, and the loop below is then skipped as a miss.
    if (length > 0) direction = {direction.x / length, direction.y / length, direction.z / length};
    // The segment ends at its end point: no contact beyond it counts.
    const float given = *dist, initial = given < length ? given : length;
    // Each layer starts again from the limit, which is the smaller of dist and the length: 100
    // given on a segment of 40 searches 40.
    for (unsigned l = 1; length > 0 && l <= model->m_geom->m_collisionCount; ++l) {
        *dist = initial;
        if (GrGeosetIntersectCylinder(Layer(model, l), start, direction, radius, dist)) {
            *layer = l;
            return 1;
        }
    }
    *dist = given;
    *layer = 0;
    return 0;
}

int ModelQueryCollisionHeight(HModel handle, const Vec3& point, unsigned layer, float radius, float* height) {
    CModel* model = Resolve(handle);
    if (!height) FATAL("height");
    HGrGeoset geoset = Layer(model, layer);
    if (!geoset) return 0;
    float dist = std::numeric_limits<float>::infinity();
    // UP has length 1, so the distance adds straight to the start: a point at z 50 starts at
    // -11950, and a contact after 11980 gives height 30.
    float start = point.z - PROBE_DEPTH;
    if (!GrGeosetIntersectCylinder(geoset, {point.x, point.y, start}, UP, radius, &dist)) return 0;
    *height = start + dist;
    return 1;
}
