/*
 * Holds geometry that its owner refills and copies it into the back end's buffers on each draw.
 * The owner works by handle: it locks an array, writes into it and unlocks it, and the vertex
 * unlock also supplies the new bound. The back end works by id: it asks for format and counts,
 * then calls for output with the same figures. Handles lead to the plain dynaset and ids to the
 * base class, so that other implementations can answer the back end through the same virtual
 * calls.
 */
#include "Engine/Gr/GrDynaset.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrFvfLocal.h"

namespace {

// Beyond this the owner's bound is taken as unknown.
constexpr float BOUND_LIMIT = 1e6f;

// The cast to the plain class rests on the caller passing a handle from GrDynasetCreate:
// IGrIdCheck is given only the kind, which the base constructor sets for every dynaset.
GrDynaset* Resolve(HGrDynaset dynaset) {
    GrIdObject* ptr = static_cast<GrIdObject*>(HandleGetObject(dynaset, GR_GEOMETRY_KEY));
    return static_cast<GrDynaset*>(IGrIdCheck(ptr, DDI_ID_DYNASET));
}

CIGrDynaset* Lookup(unsigned dynasetId) {
    return static_cast<CIGrDynaset*>(IGrIdLookup(DDI_ID_DYNASET, dynasetId));
}

} // namespace

CIGrDynaset::CIGrDynaset(unsigned transformIndex) : CIGrDynaset(1, nullptr, 1, &transformIndex) {}

CIGrDynaset::CIGrDynaset(unsigned groupCount, const uint32_t* groupTransformCount, unsigned transformIndexCount,
                         const uint32_t* transformIndex)
    : GrIdObject(DDI_ID_DYNASET) {
    GrBoundClear(&m_bound);
    if (!groupCount) groupCount = 1;
    m_groupCount = groupCount;
    m_groupTransformCount.SetCountExact(groupCount);
    for (unsigned group = 0; group < groupCount; ++group) {
        m_groupTransformCount[group] = groupTransformCount ? groupTransformCount[group] : 1;
        // A count given as 0 is fatal, since every group needs at least one transform.
        ASSERT(m_groupTransformCount[group]);
    }
    IGrGeometrySetTransforms(&m_transformIndex, groupCount, transformIndexCount, transformIndex, &m_transformCount);
}

CIGrDynaset::~CIGrDynaset() = default;

uint32_t CIGrDynaset::GetModelValue() const {
    return 0;
}

unsigned CIGrDynaset::GetIndexCount() const {
    return 0;
}

void IGrDynasetSetBound(CIGrDynaset* dynaset, const Vec3& min, const Vec3& max) {
    // Only the outer sides are tested: a min.x of -2e6 clears the bound, while exactly -1e6 still
    // passes.
    if (min.x < -BOUND_LIMIT || min.y < -BOUND_LIMIT || min.z < -BOUND_LIMIT || max.x > BOUND_LIMIT ||
        max.y > BOUND_LIMIT || max.z > BOUND_LIMIT)
        GrBoundClear(&dynaset->m_bound);
    else
        GrBoundFromBox(&dynaset->m_bound, min, max);
}

void IGrDynasetGetGroupTransforms(const CIGrDynaset* dynaset, const uint32_t** groupTransformCount,
                                  const uint32_t** transformIndex) {
    *groupTransformCount = dynaset->m_groupTransformCount.Ptr();
    *transformIndex = dynaset->m_transformIndex.Ptr();
}

void IGrDynasetCopyBound(const CIGrDynaset* dynaset, GrBound* bounds) {
    // One bound covers the whole dynaset, so every group gets the same; bounds needs room for
    // m_groupCount entries.
    for (unsigned group = 0; group < dynaset->m_groupCount; ++group)
        bounds[group] = dynaset->m_bound;
}

GrDynaset::GrDynaset(uint32_t fvf, unsigned transformIndex)
    : CIGrDynaset(transformIndex), m_vertexFvf(fvf), m_stride(GrFvfGetStride(fvf)) {
    // The steps count elements: 128 indices, but 256 bytes of vertices.
    m_index.SetGrowthStep(128);
    m_vertex.SetGrowthStep(256);
}

void GrDynaset::OutputVertices(unsigned vertexCount, void* vertices, uint32_t vertexFvf, unsigned indexCount,
                               uint16_t* indices, const GrMatrix*, const GrMatrix&, unsigned* transformed, unsigned) {
    ASSERT(vertexFvf == m_vertexFvf);
    // The counts must still be those the getters answered. Refilling the dynaset with another
    // count between the query and the output is fatal here, as the caller's buffers were sized for
    // the old one.
    ASSERT(indexCount == m_index.Count());
    ASSERT(vertexCount == m_vertexCount);
    // m_vertex holds bytes, so its count is already the size to copy.
    if (m_vertex.Count()) MemCopy(vertices, m_vertex.Ptr(), m_vertex.Count());
    *transformed = 0;
    if (indexCount) MemCopy(indices, m_index.Ptr(), (size_t)indexCount * sizeof(uint16_t));
}

void* GrDynaset::LockVertices(unsigned count) {
    ASSERT(!m_verticesLocked);
    m_verticesLocked = 1;
    // The getter answers the new count from here on, while m_bound stays that of the old vertices
    // until UnlockVertices.
    m_vertexCount = count;
    m_vertex.SetCount(IGrFvf::ArrayBytes(count, m_stride));
    return m_vertex.Ptr();
}

void GrDynaset::UnlockVertices(const Vec3& min, const Vec3& max) {
    ASSERT(m_verticesLocked);
    m_verticesLocked = 0;
    IGrDynasetSetBound(this, min, max);
}

uint16_t* GrDynaset::LockIndices(unsigned count) {
    ASSERT(!m_indicesLocked);
    m_indicesLocked = 1;
    m_index.SetCount(count);
    return m_index.Ptr();
}

void GrDynaset::UnlockIndices() {
    ASSERT(m_indicesLocked);
    m_indicesLocked = 0;
}

void GrDynaset::SetIndices(unsigned count, const uint16_t* indices) {
    // indices is not read in this case and may be null.
    if (!count) {
        m_index.Free();
        return;
    }
    m_index.SetCount(count);
    MemCopy(m_index.Ptr(), indices, (size_t)count * sizeof(uint16_t));
}

HGrDynaset GrDynasetCreate(uint32_t fvf, unsigned transformIndex) {
    ASSERT(PropIsInteractive());
    GrDynaset* dynaset = new (__FILE__, __LINE__) GrDynaset(fvf, transformIndex);
    return (HGrDynaset)HandleCreate(dynaset, "HGrDynaset", GR_GEOMETRY_KEY, nullptr, nullptr);
}

void* GrDynasetLockVertices(HGrDynaset dynaset, unsigned count) {
    return Resolve(dynaset)->LockVertices(count);
}

void GrDynasetUnlockVertices(HGrDynaset dynaset, const Vec3& min, const Vec3& max) {
    Resolve(dynaset)->UnlockVertices(min, max);
}

uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, unsigned count) {
    return Resolve(dynaset)->LockIndices(count);
}

void GrDynasetUnlockIndices(HGrDynaset dynaset) {
    Resolve(dynaset)->UnlockIndices();
}

void GrDynasetSetIndices(HGrDynaset dynaset, unsigned count, const uint16_t* indices) {
    Resolve(dynaset)->SetIndices(count, indices);
}

uint32_t GrDdiDynasetGetFvf(unsigned dynasetId) {
    return Lookup(dynasetId)->GetVertexFvf();
}

unsigned GrDdiDynasetGetIndexCount(unsigned dynasetId) {
    return Lookup(dynasetId)->GetIndexCount();
}

unsigned GrDdiDynasetGetVertexCount(unsigned dynasetId) {
    return Lookup(dynasetId)->GetVertexCount();
}

void GrDdiDynasetOutput(unsigned vertexCount, void* vertices, uint32_t fvf, unsigned indexCount, uint16_t* indices,
                        unsigned dynasetId, unsigned frustumId, const GrMatrix* groups, unsigned* transformed,
                        unsigned renderFlags) {
    CIGrDynaset* dynaset = Lookup(dynasetId);
    // The plain dynaset ignores groups, view and flags; they are passed for implementations that
    // place their own vertices.
    CIGrFrustum* frustum = static_cast<CIGrFrustum*>(IGrIdLookup(DDI_ID_FRUSTUM, frustumId));
    dynaset->OutputVertices(vertexCount, vertices, fvf, indexCount, indices, groups, *GrFrustumGetView(frustum),
                            transformed, renderFlags);
}
