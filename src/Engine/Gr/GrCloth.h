// Cloth: a piece of a model whose vertices are simulated as particles instead of being skinned. The first vertices
// are locked to transform groups of the model; the others hang from them under an acceleration, held by distance
// constraints, pushed out of colliders that ride on the model's bones, and optionally pulled back toward their
// skinned place. The simulation steps 30 times a second whatever the frame rate; drawing interpolates between the
// last two steps. A cloth is a dynaset: the back end draws it through the dynaset interface. Interactive thread only.
//
// Content reaches these calls from model files: what would break the simulation (counts, indices, types) is
// refused with one log line and changes nothing, so a damaged file never ends the program.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gr.h"

DECLARE_HANDLE(HGrCloth);

enum : uint32_t {
    GR_CLOTH_TWO_SIDED = 0x1, // the back side is drawn too, with negated normals
    GR_CLOTH_NORMALIZE = 0x2, // normals of unit length (approximately) instead of area-weighted sums
    GR_CLOTH_SOFT_LOCK = 0x4, // free vertices are pulled toward their skinned place by a weight each
};

enum : uint32_t {
    CLOTH_COLLIDER_CYLINDER = 0, // half-infinite, from its point along its vector
    CLOTH_COLLIDER_PLANE = 1,    // through its point, the vector its normal; vertices behind it are pushed out
    CLOTH_COLLIDER_SPHERE = 2,
    CLOTH_COLLIDERS = 3,
};

constexpr unsigned GR_CLOTH_MAX_SETS = 4;

// Vertices: per vertex 3 floats of position, then setCount pairs of texture coordinates. Indices: a triangle
// list. The first lockedCount vertices are locked; groups holds one transform-group index per locked vertex (per
// vertex with GR_CLOTH_SOFT_LOCK), null for all 0. The group description goes to the dynaset unchanged (groupCount
// 0 means 1). Null, logged, for set counts outside 1 to 4, no locked vertex, indices or groups out of range.
HGrCloth GrClothCreate(unsigned setCount, unsigned vertexCount, const float* vertices, unsigned indexCount,
                       const uint16_t* indices, unsigned lockedCount, const uint32_t* groups, unsigned groupCount,
                       const uint32_t* groupTransformCount, unsigned mapCount, const uint32_t* map, uint32_t flags);
// Replaces the distance constraints of a level: pairs of vertex indices with their rest lengths. False, logged,
// when an index is beyond the level's vertices.
bool GrClothSetConstraints(HGrCloth cloth, unsigned level, unsigned count, const uint16_t* pairs,
                           const float* restLengths);
// point and vector are in the bone's space. False, logged, for an unknown type.
bool GrClothAddCollider(HGrCloth cloth, unsigned type, unsigned bone, const float point[3], const float vector[3],
                        float radius);
// One weight per free vertex of level 0: 1 fully skinned, 0 fully simulated. False, logged, for another count or a
// cloth created without a group per vertex.
bool GrClothSetSoftLock(HGrCloth cloth, unsigned count, const float* weights);
// Level 1 from the first vertexCount vertices of level 0; each dropped vertex is rebuilt from three level-1
// vertices with three weights (3 per dropped vertex in both arrays). False, logged, when the counts or indices do
// not fit.
bool GrClothAddLod(HGrCloth cloth, unsigned vertexCount, unsigned indexCount, const uint16_t* indices,
                   const float* weights, const uint16_t* vertices);
// Levels beyond the cloth's are its last; the next update steps at once.
void GrClothSetLod(HGrCloth cloth, unsigned level);
// At most one step per call. The anchor and the locked vertices follow the group matrices of the submodel of the
// model; colliders follow its world transforms. The caller gives 1 to 31 iterations.
void GrClothUpdate(HGrCloth cloth, float elapsed, unsigned iterations, HGrModel model, unsigned submodel,
                   const float acceleration[3], float mass);
// Every cloth: disabled cloths draw nothing and keep their state until enabled again.
void GrClothEnable(unsigned on);
