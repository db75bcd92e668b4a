// Dynasets: geometry that its owner rewrites while the program runs. The back end reads the counts and the format
// and has the dynaset write its vertices and indices into its own buffers at every draw. The plain dynaset is
// filled by locking its arrays; the model effects implement the same interface and generate their vertices
// themselves. Interactive thread only: the lock flags are state checks, not thread locks.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMatrix.h"

DECLARE_HANDLE(HGrDynaset);

// Base of every dynaset. Implementers elsewhere rely on the order of the virtual operations: keep it.
class CIGrDynaset : public GrIdObject {
public:
    // One group of one transform, world transform transformIndex.
    explicit CIGrDynaset(unsigned transformIndex);
    // groupCount 0 means 1; groupTransformCount null means one transform per group; the transform index list
    // has at least one entry per group, and entries not given are 0.
    CIGrDynaset(unsigned groupCount, const uint32_t* groupTransformCount, unsigned transformIndexCount,
                const uint32_t* transformIndex);
    ~CIGrDynaset() override;

    virtual uint32_t GetModelValue() const; // 0 in every implementation
    virtual uint32_t GetVertexFvf() const = 0;
    // Writes exactly the counts and format the getters answer (indices null when there are none), and sets
    // *transformed to 1 when the vertices are already placed by the group matrices, 0 when in model space.
    virtual void OutputVertices(unsigned vertexCount, void* vertices, uint32_t vertexFvf, unsigned indexCount,
                                uint16_t* indices, const GrMatrix* groups, const GrMatrix& view, unsigned* transformed,
                                unsigned renderFlags) = 0;
    virtual unsigned GetIndexCount() const; // 0: the vertices are a plain triangle list
    virtual unsigned GetVertexCount() const = 0;

    GrBound m_bound; // model space
    TArray<uint32_t> m_groupTransformCount;
    TArray<uint32_t> m_transformIndex;
    uint32_t m_transformCount; // 1 + the largest transform index
    uint32_t m_groupCount;
};

// A box beyond ±1e6 on any axis clears the bound instead: the combiner then takes the dynaset as a point at the
// origin of its transform.
void IGrDynasetSetBound(CIGrDynaset* dynaset, const Vec3& min, const Vec3& max);
void IGrDynasetGetGroupTransforms(const CIGrDynaset* dynaset, const uint32_t** groupTransformCount,
                                  const uint32_t** transformIndex);
// The current bound into each group's entry.
void IGrDynasetCopyBound(const CIGrDynaset* dynaset, GrBound* bounds);

// The plain dynaset: vertices of one format fixed at creation, one group using world transform transformIndex.
// Arrays keep their capacity between fills, so refilling with similar counts allocates nothing.
class GrDynaset : public CIGrDynaset {
public:
    GrDynaset(uint32_t fvf, unsigned transformIndex);

    uint32_t GetVertexFvf() const override { return m_vertexFvf; }
    // Copies what the owner filled; the vertices stay in model space.
    void OutputVertices(unsigned vertexCount, void* vertices, uint32_t vertexFvf, unsigned indexCount,
                        uint16_t* indices, const GrMatrix* groups, const GrMatrix& view, unsigned* transformed,
                        unsigned renderFlags) override;
    unsigned GetIndexCount() const override { return m_index.Count(); }
    unsigned GetVertexCount() const override { return m_vertexCount; }

    void* LockVertices(unsigned count);
    void UnlockVertices(const Vec3& min, const Vec3& max);
    uint16_t* LockIndices(unsigned count);
    void UnlockIndices();
    void SetIndices(unsigned count, const uint16_t* indices);

    uint32_t m_indicesLocked = 0;
    uint32_t m_verticesLocked = 0;
    TArray<uint16_t> m_index;
    TArray<uint8_t> m_vertex;
    uint32_t m_vertexCount = 0;
    uint32_t m_vertexFvf;
    uint32_t m_stride;
};

HGrDynaset GrDynasetCreate(uint32_t fvf, unsigned transformIndex);
// Locks for writing count vertices or indices; earlier contents are kept. Locking twice is fatal.
void* GrDynasetLockVertices(HGrDynaset dynaset, unsigned count);
// The bound of the new vertices comes with the unlock.
void GrDynasetUnlockVertices(HGrDynaset dynaset, const Vec3& min, const Vec3& max);
uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, unsigned count);
void GrDynasetUnlockIndices(HGrDynaset dynaset);
// A copy of the indices; count 0 frees the array.
void GrDynasetSetIndices(HGrDynaset dynaset, unsigned count, const uint16_t* indices);

// Callback slots by dynaset id. The output takes the view of the frustum (by id) the dynaset is drawn with.
uint32_t GrDdiDynasetGetFvf(unsigned dynasetId);
unsigned GrDdiDynasetGetIndexCount(unsigned dynasetId);
unsigned GrDdiDynasetGetVertexCount(unsigned dynasetId);
void GrDdiDynasetOutput(unsigned vertexCount, void* vertices, uint32_t fvf, unsigned indexCount, uint16_t* indices,
                        unsigned dynasetId, unsigned frustumId, const GrMatrix* groups, unsigned* transformed,
                        unsigned renderFlags);
