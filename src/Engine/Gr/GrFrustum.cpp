/*
 * Builds the view frustum in world space from the current view and projection and caches it,
 * together with the planes of occluder quads. CFrustumCache keeps one current frustum, built on
 * first demand and returned unchanged until ReleaseCurrent, so a change of the transforms shows
 * only after that call. A frustum whose last reference comes back through the cache waits on a
 * spare list for reuse. The getters hand out pointers into the frustum instead of copies.
 */
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrTransformLocal.h"

namespace {

// Clip points as (X, Y, W) of a perspective or (X, Y, depth) of an orthographic projection: the apex, then the
// far corners.
constexpr Vec3 CLIP_POINTS[GR_FRUSTUM_POINTS] = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
// An orthographic frustum's near corners.
constexpr Vec3 NEAR_CORNERS[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
// Planes through (b, a, c): normal (c - a) × (b - a), indices into the points; an orthographic frustum takes c
// from its near corners and its far plane from the far corners.
struct PlaneTriple {
    unsigned b, a, c;
};
// In clip space the sides come in the order X = -1, Y = -1, X = 1, Y = 1, then the far plane;
// ORTHO_PLANES keeps the same order. Swapping b and a in an entry would turn its normal round.
constexpr PlaneTriple PERSPECTIVE_PLANES[GR_FRUSTUM_PLANES] = {{1, 4, 0}, {2, 1, 0}, {3, 2, 0}, {4, 3, 0}, {1, 2, 3}};
constexpr PlaneTriple ORTHO_PLANES[4] = {{1, 4, 3}, {2, 1, 0}, {3, 2, 1}, {4, 3, 2}};

constexpr float NEAR_FRACTION = 1.0f / 1024;

// The current frustum holds one reference; each spare one holds its single reference from the list.
struct CFrustumCache {
    CIGrFrustum* m_current = nullptr;
    TListDeclare<CIGrFrustum, &CIGrFrustum::m_spareLink> m_spareList;

    CIGrFrustum* GetCurrent();
    void Release(CIGrFrustum* frustum);
    void ReleaseCurrent();
    void Shutdown();
};

} // namespace

static CFrustumCache s_cache;

CIGrFrustum::CIGrFrustum() : GrIdObject(DDI_IDS) {
    m_occluders.SetGrowthStep(16);
}

CIGrFrustum::~CIGrFrustum() {
    // CFrustumCache::Shutdown depends on this: destroying the head of the spare list is what moves
    // the list on.
    m_spareLink.Unlink();
}

static Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

static float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The normal has unit length and d is chosen so that p0 lies on the plane. For p0 (0, 2, 5), p1
// (0, 0, 5), p2 (2, 0, 5) the cross product is (0, 0, 4), the scale 1/4, and the plane (0, 0, 1,
// -5). The points must not lie on one line, which has no normal.
void GrPlaneFromPoints(GrPlane* plane, const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    Vec3 normal;
    Vec3Cross(&normal, Sub(p2, p1), Sub(p0, p1));
    float scale = Dot(normal, normal);
    MathRecipSqrt(&scale);
    normal = {normal.x * scale, normal.y * scale, normal.z * scale};
    *plane = {normal.x, normal.y, normal.z, -Dot(normal, p0)};
}

// A clip point taken back through the projection's inverse and the view.
static Vec3 ToWorld(const GrMatrix& mirror, const GrMatrix& view, const Vec3& clip) {
    Vec3 viewPoint, world;
    GrMatrixTransformPoint(mirror, &viewPoint, clip);
    GrMatrixInverseTransformPoint(view, &world, viewPoint.x, viewPoint.y, viewPoint.z);
    return world;
}

// Fills a new or reused frustum. View and projection are copied, so that planes, points and
// matrices stay consistent with each other for holders that outlive the current transforms.
static void Build(CIGrFrustum* frustum) {
    const GrMatrix& view = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
    const GrMatrix& mirror = IGrTransform::Mirror();
    frustum->TakeId(DDI_ID_FRUSTUM);
    frustum->m_view = view;
    frustum->m_projection = *GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);

    Vec3* points = frustum->m_points;
    for (unsigned i = 0; i < GR_FRUSTUM_POINTS; ++i)
        points[i] = ToWorld(mirror, view, CLIP_POINTS[i]);
    GrPlane* planes = frustum->m_planes;
    // The sides of an orthographic volume are parallel and have no apex. Point 0 is then the
    // middle of the near end, and a side drawn through it would cut slantwise across the volume.
    if (frustum->m_projection.flags & GR_MATRIX_ORTHOGRAPHIC) {
        Vec3 nearCorners[4];
        for (unsigned i = 0; i < 4; ++i)
            nearCorners[i] = ToWorld(mirror, view, NEAR_CORNERS[i]);
        for (unsigned i = 0; i < 4; ++i) {
            const PlaneTriple& t = ORTHO_PLANES[i];
            GrPlaneFromPoints(&planes[i], points[t.b], points[t.a], nearCorners[t.c]);
        }
        GrPlaneFromPoints(&planes[GR_FRUSTUM_PLANE_FAR], points[3], points[4], points[1]);
    } else {
        for (unsigned i = 0; i < GR_FRUSTUM_PLANES; ++i) {
            const PlaneTriple& t = PERSPECTIVE_PLANES[i];
            GrPlaneFromPoints(&planes[i], points[t.b], points[t.a], points[t.c]);
        }
    }

    // The length is measured from this point just past point 0, not from point 0 itself: if the
    // far centre is 1024 units from point 0, m_length is 1023.
    Vec3 nearCentre = ToWorld(mirror, view, Vec3{0, 0, NEAR_FRACTION});
    Vec3 farCentre = {(points[1].x + points[2].x + points[3].x + points[4].x) / 4,
                      (points[1].y + points[2].y + points[3].y + points[4].y) / 4,
                      (points[1].z + points[2].z + points[3].z + points[4].z) / 4};
    Vec3 axis = Sub(farCentre, nearCentre);
    frustum->m_length = std::sqrt(Dot(axis, axis));
}

// Adds no reference for the caller. Whoever keeps the frustum beyond the next ReleaseCurrent must
// add one and give it back through GrFrustumRelease.
CIGrFrustum* CFrustumCache::GetCurrent() {
    if (m_current) return m_current;
    ASSERT(IGrDeviceGetCount());
    m_current = m_spareList.Head();
    if (m_current) {
        m_spareList.Unlink(m_current);
    } else {
        m_current = new (__FILE__, __LINE__) CIGrFrustum;
        m_current->AddRef();
    }
    // A spare frustum comes with the reference it had on the list, a new one with the reference
    // added above; either becomes the cache's own.
    ASSERT(m_current->GetRefCount() == 1);
    Build(m_current);
    return m_current;
}

void CFrustumCache::Release(CIGrFrustum* frustum) {
    // Others still hold it, so only this reference goes; the id and the occluders stay valid for
    // them.
    if (frustum->GetRefCount() != 1) {
        frustum->Release();
        return;
    }
    // The last holder: the object keeps its reference on the spare list, reused first in, first out.
    frustum->ReleaseId();
    // Build does not touch the occluders, so without this a reused frustum would start with those
    // of its former view.
    frustum->m_occluders.Trunc(0);
    m_spareList.Link(frustum, LIST_LINK_BEFORE, nullptr);
}

void CFrustumCache::ReleaseCurrent() {
    if (!m_current) return;
    CIGrFrustum* frustum = m_current;
    // Detached first, so the next GetCurrent builds afresh even if other holders keep this frustum
    // alive.
    m_current = nullptr;
    Release(frustum);
}

void CFrustumCache::Shutdown() {
    ReleaseCurrent();
    while (CIGrFrustum* curr = m_spareList.Head()) {
        ASSERT(curr->GetId() == DDI_INVALID_ID);
        ASSERT(curr->GetType() == DDI_IDS);
        ASSERT(curr->GetRefCount() == 1);
        // The list's reference is the last one, so this destroys the object and its destructor
        // unlinks it. Otherwise the loop would meet the same head again.
        curr->Release();
        ASSERT(curr != m_spareList.Head());
    }
}

CIGrFrustum* GrFrustumGetCurrent() {
    return s_cache.GetCurrent();
}

void GrFrustumRelease(CIGrFrustum* frustum) {
    s_cache.Release(frustum);
}

void IGrFrustumReleaseCurrent() {
    s_cache.ReleaseCurrent();
}

void GrFrustumCacheShutdown() {
    s_cache.Shutdown();
}

void GrFrustumGetShape(CIGrFrustum* frustum, const GrPlane** planes, const Vec3** points) {
    *planes = frustum->m_planes;
    *points = frustum->m_points;
}

// The pointers stay good only while the frustum is held, and the occluder planes only until
// GrFrustumSetOccluders resizes their array.
void GrFrustumGetCullData(CIGrFrustum* frustum, unsigned* id, const GrPlane** planes, float* length,
                          unsigned* occluderPlaneCount, const GrPlane** occluderPlanes) {
    *id = frustum->m_id;
    *planes = frustum->m_planes;
    *length = frustum->m_length;
    *occluderPlaneCount = frustum->m_occluders.Count();
    *occluderPlanes = frustum->m_occluders.Ptr();
}

const GrMatrix* GrFrustumGetView(CIGrFrustum* frustum) {
    return &frustum->m_view;
}

static void Negate(GrPlane* plane) {
    *plane = {-plane->x, -plane->y, -plane->z, -plane->d};
}

// Replaces the occluders of the current frustum; quads holds four corners for each, and a count of
// zero removes them all. They are lost when the frustum is recycled, so they have to be set again
// for a new view.
void GrFrustumSetOccluders(unsigned count, const Vec3* quads) {
    CIGrFrustum* frustum = GrFrustumGetCurrent();
    frustum->m_occluders.SetCountExact(GR_OCCLUDER_PLANES * count);
    Vec3 eye;
    // The eye is the view-space origin taken back to world space.
    GrMatrixInverseTransformPoint(frustum->m_view, &eye, 0, 0, 0);
    for (unsigned quad = 0; quad < count; ++quad) {
        const Vec3* q = quads + 4 * quad;
        GrPlane* planes = frustum->m_occluders.Ptr() + GR_OCCLUDER_PLANES * quad;
        // The quad's plane faces the eye, so the result does not depend on the winding.
        GrPlaneFromPoints(&planes[0], q[0], q[1], q[2]);
        Vec3 toEye = Sub(eye, q[0]);
        // Reversing a quad's winding negates its own plane and its four side planes alike, so this
        // one test decides for all five.
        bool flipped = planes[0].x * toEye.x + planes[0].y * toEye.y + planes[0].z * toEye.z < 0;
        if (flipped) Negate(&planes[0]);
        for (unsigned r = 0; r < 4; ++r) {
            // A side plane runs through the eye and one edge; the modulo closes the ring, with r =
            // 3 joining q[3] to q[0].
            GrPlaneFromPoints(&planes[1 + r], eye, q[r], q[(r + 1) % 4]);
            if (flipped) Negate(&planes[1 + r]);
        }
    }
}

// Writes the third row of projection * view * group, four floats for each group, so rows needs
// room for 4 * groupCount. The dot product of such a row with (x, y, z, 1) gives a point's depth
// term without the full transform.
void IGrFrustumGetDepthRows(const CIGrFrustum* frustum, unsigned groupCount, const GrMatrix* groups, float* rows) {
    GrMatrix viewProjection;
    GrMatrixProduct(&viewProjection, frustum->m_projection, frustum->m_view);
    for (unsigned g = 0; g < groupCount; ++g) {
        GrMatrix product;
        GrMatrixProduct(&product, viewProjection, groups[g]);
        for (unsigned j = 0; j < 4; ++j)
            rows[4 * g + j] = product.m[2][j];
    }
}

void GrDdiFrustumGetMatrices(unsigned frustumId, float view[16], float projection[16], float eye[3]) {
    // The id must belong to a frustum still in use: it is given up when the last holder releases
    // the object, and the lookup result is used without a test.
    CIGrFrustum* frustum = static_cast<CIGrFrustum*>(IGrIdLookup(DDI_ID_FRUSTUM, frustumId));
    GrMatrixToRowVector4(frustum->m_view, view);
    IGrTransform::ProjectionToMatrix4(frustum->m_projection, projection);
    Vec3 point;
    GrMatrixInverseTransformPoint(frustum->m_view, &point, 0, 0, 0);
    eye[0] = point.x;
    eye[1] = point.y;
    eye[2] = point.z;
}
