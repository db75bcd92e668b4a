// Geometry hit tests: whether a thin ray, a cylinder or a cone sent from a point along a direction meets the
// triangles of a geoset or a model, and how far along the direction the first contact lies. The tests work in a
// frame whose z axis is the direction, reject whole geosets and triangles by region codes, keep only triangles
// that face the sender and solve the rest exactly. dist is the best contact so far: a test only lowers it.
// Interactive thread only; not reentrant (the scratch arrays are shared).
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrMatrix.h"

class GrGeoset;

// The geoset is placed by the current matrix of the world stack. spread 0 and radius 0 give the thin ray.
// 1 when dist was lowered.
int GrGeosetIntersectCone(HGrGeoset geoset, const Vec3& start, const Vec3& direction, float spread, float* dist);
int GrGeosetIntersectCylinder(HGrGeoset geoset, const Vec3& start, const Vec3& direction, float radius, float* dist);
// Appends the three stored positions (the geoset's own space, index order) of every triangle that the
// half-infinite ray or cylinder touches.
void GrGeosetCollectTriangles(HGrGeoset geoset, const Vec3& start, const Vec3& direction, float radius,
                              TArray<Vec3>* points);
// Each transform group placed by its own matrix.
int IGrGeosetIntersect(const GrGeoset* geoset, const GrMatrix* groups, const Vec3& start, const Vec3& direction,
                       float spread, float* dist);

// Leave out submodels whose material is translucent (shader flag 0x4000000).
constexpr unsigned GR_INTERSECT_SKIP_TRANSLUCENT = 0x1;
// Every visible geoset submodel, from the last to the first; direction must be a unit vector. Dynaset submodels
// are never hit.
// Also called GrModelIntersectRay and GrModelRayHit.
int GrModelIntersect(HGrModel model, const Vec3& start, const Vec3& direction, float spread, float* dist,
                     unsigned flags);
