// View frustum objects: the view and projection of the transform stacks frozen when models are bound to them,
// with world-space corner points, bounding planes and occluder planes, and a DDI id through which the back end
// reads their matrices. One object serves each camera state; released objects go to a spare list and are built
// again from it, so a warm cache allocates nothing. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMatrix.h"

// A point p lies on the positive side when x·p.x + y·p.y + z·p.z + d > 0; (x, y, z) is a unit normal.
struct GrPlane {
    float x, y, z, d;
};

enum : unsigned {
    GR_FRUSTUM_PLANE_LEFT = 0,
    GR_FRUSTUM_PLANE_BOTTOM = 1,
    GR_FRUSTUM_PLANE_RIGHT = 2,
    GR_FRUSTUM_PLANE_TOP = 3,
    GR_FRUSTUM_PLANE_FAR = 4, // there is no near plane
    GR_FRUSTUM_PLANES = 5,
};
// Point 0 is the eye (the near plane's centre for an orthographic projection), 1 to 4 the far corners at
// (-1, -1), (1, -1), (1, 1), (-1, 1) in device coordinates.
constexpr unsigned GR_FRUSTUM_POINTS = 5;
// Each occluder quad hides what lies on the negative side of all five of its planes.
constexpr unsigned GR_OCCLUDER_PLANES = 5;

class CIGrFrustum : public GrIdObject {
public:
    CIGrFrustum();
    ~CIGrFrustum() override;

    float m_length = 0; // from the near plane's centre to the far rectangle's centre
    GrMatrix m_view;
    GrMatrix m_projection;
    GrPlane m_planes[GR_FRUSTUM_PLANES]; // world space, normals pointing out
    Vec3 m_points[GR_FRUSTUM_POINTS];
    TArray<GrPlane> m_occluders;
    TLink<CIGrFrustum> m_spareLink;
};

// The frustum of the current view and projection, built on first use after a change; the caller adds its own
// reference when it keeps it. Fatal without a device.
CIGrFrustum* GrFrustumGetCurrent();
// Drops one reference; the last one returns the id and puts the object on the spare list.
void GrFrustumRelease(CIGrFrustum* frustum);
void GrFrustumGetShape(CIGrFrustum* frustum, const GrPlane** planes, const Vec3** points);
void GrFrustumGetCullData(CIGrFrustum* frustum, unsigned* id, const GrPlane** planes, float* length,
                          unsigned* occluderPlaneCount, const GrPlane** occluderPlanes);
const GrMatrix* GrFrustumGetView(CIGrFrustum* frustum);
// Replaces the current frustum's occluders with count quads of four corners each.
void GrFrustumSetOccluders(unsigned count, const Vec3* quads);
// Releases the current frustum and destroys the spare ones: after the last device goes.
void GrFrustumCacheShutdown();
// The plane through the points with normal (p2 - p1) × (p0 - p1).
void GrPlaneFromPoints(GrPlane* plane, const Vec3& p0, const Vec3& p1, const Vec3& p2);

// One row per transform group giving the view depth (w) of a point of that group: rows[g] · (p, 1).
void IGrFrustumGetDepthRows(const CIGrFrustum* frustum, unsigned groupCount, const GrMatrix* groups, float* rows);
// A change of the projection or the view retires the current frustum.
void IGrFrustumReleaseCurrent();

void GrDdiFrustumGetMatrices(unsigned frustumId, float view[16], float projection[16], float eye[3]);
