/*
 * Turns caller arrays into a cloth behind a handle, then adds the parts a simulation needs:
 * constraints, colliders, soft-lock weights and a coarser second level. Counts and indices are
 * tested before the object changes, so refused data leaves it as it was. Positions begin in the
 * cloth's own space and the first update moves them into the world; the second level copies level
 * 0's positions as its rest shape, so it belongs before that update, and its constraints come
 * after it. Level 1 is a prefix of level 0, so vertex numbers, groups and texture coordinates hold
 * for both.
 */
#include <algorithm>
#include <cstring>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrClothLocal.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrModel.h"

using namespace IGrCloth;

IGrCloth::State IGrCloth::s_cloth;

namespace {

// Indices are 16 bits wide, so 65536 vertices use up the whole index range. A two-sided cloth
// writes its vertices twice and gets half: with 32768 per side the last back vertex has index
// 65535.
constexpr unsigned MAX_VERTICES = 65536;

bool Refuse(const char* rule, unsigned value) {
    LogMsgA(LOG_TYPE_ERROR, "Cloth refused: %s (%u)\n", rule, value);
    return false;
}

// The first index at or beyond limit, or count when there is none.
template <typename T> unsigned FindBeyond(unsigned count, const T* indices, unsigned limit) {
    // With a count of 0 the array is not read and may be null. Callers take a result below count
    // as the place of the bad entry.
    for (unsigned i = 0; i < count; ++i)
        if (indices[i] >= limit) return i;
    return count;
}

// The mesh of a level from vertex data of the given stride; the back side's triangles follow the front's, turned.
void SetMesh(CIGrCloth* cloth, unsigned level, unsigned n, const float* vertices, unsigned stride, unsigned indexCount,
             const uint16_t* indices) {
    // m_twoSided and m_numLockedVerts must already be set, since they size the index list and the
    // locked arrays.
    ClothControlPoints& cps = cloth->m_cps[level];
    cps.Allocate(n);
    cloth->m_vertexCount[level] = n;
    TArray<uint16_t>& ib = cloth->m_ib[level];
    ib.SetCount(cloth->m_twoSided ? 2 * indexCount : indexCount);
    if (indexCount) memcpy(ib.Ptr(), indices, (size_t)indexCount * sizeof(uint16_t));
    if (cloth->m_twoSided) {
        // Back vertices are written after the n front ones, so a back index is the front index
        // plus n, taken in reverse to flip the winding: with n = 10, triangle 0, 1, 2 gives 12,
        // 11, 10.
        for (unsigned i = 0; i < indexCount; i += 3) {
            uint16_t* back = &ib[indexCount + i];
            back[0] = (uint16_t)(n + indices[i + 2]);
            back[1] = (uint16_t)(n + indices[i + 1]);
            back[2] = (uint16_t)(n + indices[i]);
        }
    }
    const uint8_t* at = (const uint8_t*)vertices;
    for (unsigned i = 0; i < n; ++i, at += stride)
        memcpy(&cps.m_positions[i], at, sizeof(Vec3));
    unsigned locked = cloth->m_numLockedVerts;
    // The locked places are kept apart because m_positions moves into the world, while each step
    // computes its targets from the cloth-local places.
    cps.m_lockedRest.SetCount(locked);
    cps.m_lockedTargets.SetCount(locked);
    memcpy(cps.m_lockedRest.Ptr(), cps.m_positions, (size_t)locked * sizeof(Vec3));
    // Equal arrays mean no velocity: a step reads motion from the difference between the two.
    memcpy(cps.m_previous, cps.m_positions, (size_t)n * sizeof(Vec3));
}

void ResizeZeroed(TArray<Vec3>* array, unsigned count) {
    unsigned old = array->Count();
    array->SetCount(count);
    if (count > old) memset(array->Ptr() + old, 0, (size_t)(count - old) * sizeof(Vec3));
}

} // namespace

ClothControlPoints::ClothControlPoints() {
    m_constraints.SetGrowthStep(21);
    m_lockedRest.SetGrowthStep(21);
    m_lockedTargets.SetGrowthStep(21);
}

ClothControlPoints::~ClothControlPoints() {
    // A step swaps the two pointers, so either block may be in either role; both belong to this
    // object.
    MemFree(m_positions);
    MemFree(m_previous);
}

void ClothControlPoints::Allocate(unsigned n) {
    MemFree(m_positions);
    MemFree(m_previous);
    m_positions = (Vec3*)ALLOCZERO((unsigned)(n * sizeof(Vec3)));
    m_previous = (Vec3*)ALLOCZERO((unsigned)(n * sizeof(Vec3)));
    m_count = n;
}

CIGrCloth::~CIGrCloth() = default;

unsigned CIGrCloth::GetIndexCount() const {
    // Needs no doubling for a two-sided cloth, as the stored list already holds the back
    // triangles.
    return s_cloth.enabled ? m_ib[m_lodLevel].Count() : 0;
}

unsigned CIGrCloth::GetVertexCount() const {
    if (!s_cloth.enabled) return 0;
    return m_twoSided ? 2 * m_vertexCount[m_lodLevel] : m_vertexCount[m_lodLevel];
}

CIGrCloth* IGrCloth::Resolve(HGrCloth cloth) {
    GrIdObject* ptr = static_cast<GrIdObject*>(HandleGetObject(cloth, GR_GEOMETRY_KEY));
    // The id names a dynaset, not a cloth, so the caller must pass a handle made by GrClothCreate.
    return static_cast<CIGrCloth*>(IGrIdCheck(ptr, DDI_ID_DYNASET));
}

HGrCloth GrClothCreate(unsigned setCount, unsigned vertexCount, const float* vertices, unsigned indexCount,
                       const uint16_t* indices, unsigned lockedCount, const uint32_t* groups, unsigned groupCount,
                       const uint32_t* groupTransformCount, unsigned mapCount, const uint32_t* map, uint32_t flags) {
    ASSERT(PropIsInteractive());
    ASSERT(vertices);
    ASSERT(indices || !indexCount);
    unsigned maxVertices = (flags & GR_CLOTH_TWO_SIDED) ? MAX_VERTICES / 2 : MAX_VERTICES;
    // Soft lock skins the free vertices as well, so it needs a group for each vertex, not just for
    // the locked ones.
    unsigned groupEntries = (flags & GR_CLOTH_SOFT_LOCK) ? vertexCount : lockedCount;
    unsigned groupLimit = groupCount ? groupCount : 1;
    if (setCount < 1 || setCount > GR_CLOTH_MAX_SETS) return Refuse("texture set count", setCount), nullptr;
    if (!vertexCount || vertexCount > maxVertices) return Refuse("vertex count", vertexCount), nullptr;
    if (indexCount % 3) return Refuse("index count", indexCount), nullptr;
    if (unsigned i = FindBeyond(indexCount, indices, vertexCount); i < indexCount)
        return Refuse("triangle index", indices[i]), nullptr;
    // At least one vertex must be locked, because the update takes the group of vertex 0 as the
    // anchor of the whole cloth.
    if (!lockedCount || lockedCount > vertexCount) return Refuse("locked vertex count", lockedCount), nullptr;
    if (unsigned i = groups ? FindBeyond(groupEntries, groups, groupLimit) : groupEntries; i < groupEntries)
        return Refuse("transform group", groups[i]), nullptr;

    CIGrCloth* cloth = new (__FILE__, __LINE__) CIGrCloth(groupCount, groupTransformCount, mapCount, map);
    cloth->m_twoSided = flags & GR_CLOTH_TWO_SIDED;
    cloth->m_flags = flags;
    cloth->m_fvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(setCount);
    cloth->m_vertexStride = GrFvfGetStride(cloth->m_fvf);
    cloth->m_setCount = setCount;
    cloth->m_numLockedVerts = lockedCount;
    cloth->m_normals.SetGrowthStep(21);
    cloth->m_normalsPrev.SetGrowthStep(21);
    cloth->m_colliders.SetGrowthStep(7);
    cloth->m_rebuild.SetGrowthStep(12);
    for (TArray<uint16_t>& ib : cloth->m_ib)
        ib.SetGrowthStep(128);

    // With two sets a vertex is 7 floats, so vertex 3 starts at float 21 and its texture
    // coordinates at float 24.
    unsigned stride = 3 + 2 * setCount; // floats
    cloth->m_restPositions.SetCountExact(vertexCount);
    cloth->m_texCoords.SetCountExact(vertexCount * 2 * setCount);
    for (unsigned i = 0; i < vertexCount; ++i) {
        memcpy(&cloth->m_restPositions[i], vertices + i * stride, sizeof(Vec3));
        memcpy(&cloth->m_texCoords[i * 2 * setCount], vertices + i * stride + 3, 2 * setCount * sizeof(float));
    }
    cloth->m_vertGroups.SetCountExact(groupEntries);
    if (groups)
        memcpy(cloth->m_vertGroups.Ptr(), groups, (size_t)groupEntries * sizeof(uint32_t));
    else
        memset(cloth->m_vertGroups.Ptr(), 0, (size_t)groupEntries * sizeof(uint32_t));
    ResizeZeroed(&cloth->m_normals, vertexCount);
    ResizeZeroed(&cloth->m_normalsPrev, vertexCount);
    SetMesh(cloth, 0, vertexCount, vertices, stride * sizeof(float), indexCount, indices);
    // Before the first step the positions are still cloth-local. With identity anchors, drawing
    // has nothing to undo and sends them straight through the group matrix.
    GrMatrixSetIdentity(&cloth->m_currentTransform);
    GrMatrixSetIdentity(&cloth->m_previousTransform);
    return (HGrCloth)HandleCreate(cloth, "HGrCloth", GR_GEOMETRY_KEY, nullptr, nullptr);
}

bool GrClothSetConstraints(HGrCloth cloth, unsigned level, unsigned count, const uint16_t* pairs,
                           const float* restLengths) {
    CIGrCloth* ptr = Resolve(cloth);
    ASSERT(level < ptr->m_numLodLevels);
    ASSERT((pairs && restLengths) || !count);
    ClothControlPoints& cps = ptr->m_cps[level];
    if (unsigned i = FindBeyond(2 * count, pairs, cps.GetPositionCount()); i < 2 * count)
        return Refuse("constraint vertex", pairs[i]);
    // Lengths are stored as given, and updates multiply them by the ratio of new to old anchor
    // scale. They must therefore be in the scale the cloth carries at the time of the call, which
    // is 1 until the first step.
    cps.m_constraints.SetCount(count);
    for (unsigned i = 0; i < count; ++i)
        cps.m_constraints[i] = {{pairs[2 * i], pairs[2 * i + 1]}, restLengths[i]};
    // A pass works through the constraints in array order, and each one sees the moves of those
    // before it. Sorting by first, then second vertex makes the result independent of the order in
    // which distinct pairs were given.
    std::sort(cps.m_constraints.Ptr(), cps.m_constraints.Term(),
              [](const ClothConstraint& a, const ClothConstraint& b) {
                  return a.index[0] != b.index[0] ? a.index[0] < b.index[0] : a.index[1] < b.index[1];
              });
    return true;
}

bool GrClothAddCollider(HGrCloth cloth, unsigned type, unsigned bone, const float point[3], const float vector[3],
                        float radius) {
    CIGrCloth* ptr = Resolve(cloth);
    // The type is tested here because the collision switch asserts on an unknown one. The bone
    // cannot be, as no model is known yet; the step compares it with the model's bone count.
    if (type >= CLOTH_COLLIDERS) return Refuse("collider type", type);
    ptr->m_colliders.Add({type, bone, {point[0], point[1], point[2]}, {vector[0], vector[1], vector[2]}, radius});
    return true;
}

bool GrClothSetSoftLock(HGrCloth cloth, unsigned count, const float* weights) {
    CIGrCloth* ptr = Resolve(cloth);
    unsigned vertexCount = ptr->m_cps[0].GetPositionCount();
    if (count != vertexCount - ptr->m_numLockedVerts) return Refuse("soft-lock weight count", count);
    // Without GR_CLOTH_SOFT_LOCK at creation, groups may be stored for the locked vertices alone,
    // and drawing would read past them.
    if (ptr->m_vertGroups.Count() < vertexCount) return Refuse("soft lock without a group per vertex", count);
    ptr->m_softLock.SetCountExact(count);
    if (count) memcpy(ptr->m_softLock.Ptr(), weights, (size_t)count * sizeof(float));
    ptr->m_flags |= GR_CLOTH_SOFT_LOCK;
    return true;
}

bool GrClothAddLod(HGrCloth cloth, unsigned vertexCount, unsigned indexCount, const uint16_t* indices,
                   const float* weights, const uint16_t* vertices) {
    CIGrCloth* ptr = Resolve(cloth);
    ASSERT(ptr->m_numLodLevels == 1);
    unsigned fullCount = ptr->m_cps[0].GetPositionCount();
    // The locked vertices come first in both levels and share one count, so the second level must
    // keep all of them.
    if (vertexCount < ptr->m_numLockedVerts || vertexCount > fullCount)
        return Refuse("second level vertex count", vertexCount);
    unsigned dropped = fullCount - vertexCount;
    ASSERT(indices || !indexCount);
    ASSERT((weights && vertices) || !dropped);
    if (indexCount % 3) return Refuse("second level index count", indexCount);
    if (unsigned i = FindBeyond(indexCount, indices, vertexCount); i < indexCount)
        return Refuse("second level triangle index", indices[i]);
    if (unsigned i = FindBeyond(3 * dropped, vertices, vertexCount); i < 3 * dropped)
        return Refuse("rebuild vertex", vertices[i]);
    SetMesh(ptr, 1, vertexCount, &ptr->m_cps[0].m_positions[0].x, sizeof(Vec3), indexCount, indices);
    ptr->m_rebuild.SetCount(dropped);
    for (unsigned d = 0; d < dropped; ++d) {
        ClothRebuild& record = ptr->m_rebuild[d];
        for (unsigned k = 0; k < 3; ++k) {
            record.weight[k] = weights[3 * d + k];
            record.vertex[k] = vertices[3 * d + k];
        }
    }
    // Set last, so the level can be selected only once its mesh and rebuild records are in place.
    ptr->m_numLodLevels = 2;
    return true;
}

void GrClothSetLod(HGrCloth cloth, unsigned level) {
    CIGrCloth* ptr = Resolve(cloth);
    unsigned to = std::min(level, ptr->m_numLodLevels - 1);
    unsigned from = ptr->m_lodLevel;
    if (to == from) return;
    ptr->m_timeLeft = 0;
    ClothControlPoints& source = ptr->m_cps[from];
    ClothControlPoints& dest = ptr->m_cps[to];
    // Both normal arrays must match the active level's vertex count; the step and the drawing
    // assert it.
    ResizeZeroed(&ptr->m_normals, dest.GetPositionCount());
    ResizeZeroed(&ptr->m_normalsPrev, dest.GetPositionCount());
    unsigned shared = std::min(source.GetPositionCount(), dest.GetPositionCount());
    memcpy(dest.m_positions, source.m_positions, (size_t)shared * sizeof(Vec3));
    memcpy(dest.m_previous, source.m_previous, (size_t)shared * sizeof(Vec3));
    if (to < from) {
        ASSERT(to == 0 && from == 1);
        // The dropped vertices come back at rest, between the level-1 vertices they were folded into.
        const Vec3* p = source.m_positions;
        for (unsigned v = shared; v < dest.GetPositionCount(); ++v) {
            // Record 0 belongs to the first dropped vertex: going from 60 back to 100 vertices,
            // vertex 60 uses record 0. Weights 0.5, 0.25, 0.25 on x values 0, 4, 8 give 0 + 1 + 2
            // = 3.
            const ClothRebuild& r = ptr->m_rebuild[v - shared];
            const Vec3 &p0 = p[r.vertex[0]], &p1 = p[r.vertex[1]], &p2 = p[r.vertex[2]];
            Vec3 rebuilt = {r.weight[0] * p0.x + r.weight[1] * p1.x + r.weight[2] * p2.x,
                            r.weight[0] * p0.y + r.weight[1] * p1.y + r.weight[2] * p2.y,
                            r.weight[0] * p0.z + r.weight[1] * p1.z + r.weight[2] * p2.z};
            dest.m_positions[v] = rebuilt;
            dest.m_previous[v] = rebuilt;
        }
    }
    ptr->m_lodLevel = to;
}

void GrClothUpdate(HGrCloth cloth, float elapsed, unsigned iterations, HGrModel model, unsigned submodel,
                   const float acceleration[3], float mass) {
    CIGrCloth* ptr = Resolve(cloth);
    Update(ptr, elapsed, iterations, IGrModelResolve(model), submodel,
           {acceleration[0], acceleration[1], acceleration[2]}, mass);
}

void GrClothEnable(unsigned on) {
    s_cloth.enabled = on;
}
