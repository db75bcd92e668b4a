// Geosets: static indexed triangle lists in one vertex format, with the vertices divided into transform groups so
// that several model transforms can bend one geoset. Made once and shared; the back ends read them by DDI id.
// Replacing the indices swaps in a fresh data record and retires the id, so a back end never sees a half-changed
// geoset and reads it again after a change. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMatrix.h"

// Geosets and every kind of dynaset share the key; the id type tells them apart.
constexpr uint32_t GR_GEOMETRY_KEY = HandleKey("grgm");

// Creation flags: the geoset takes over the caller's heap block instead of copying it.
enum : unsigned {
    GR_GEOSET_TAKE_INDICES = 0x1,
    GR_GEOSET_TAKE_VERTICES = 0x2,
};

// The vertices of a group are contiguous and the groups follow in order: per-group counts come from the group
// indices, so the creator sorts its vertices by group. One group holding world transform 0.
HGrGeoset GrGeosetCreate(unsigned vertexCount, uint32_t vertexFvf, const void* vertices, unsigned indexCount,
                         const uint16_t* indices, unsigned flags);
// groupTransformCount null: one transform per group. The transform index list (group 0's first) has at least one
// entry per group; entries not given are 0.
HGrGeoset GrGeosetCreateEx(unsigned vertexCount, uint32_t vertexFvf, const void* vertices, unsigned indexCount,
                           const uint16_t* indices, unsigned groupCount, const uint32_t* groupTransformCount,
                           unsigned transformIndexCount, const uint32_t* transformIndex, unsigned flags);
// A copy of the source with other indices, under a new id; only GR_GEOSET_TAKE_INDICES applies.
HGrGeoset GrGeosetCreateFrom(HGrGeoset source, unsigned indexCount, const uint16_t* indices, unsigned flags);
// New indices that reach only the first usedVertexCount vertices; the groups that begin beyond them drop out.
void GrGeosetSetIndices(HGrGeoset geoset, unsigned indexCount, const uint16_t* indices, unsigned usedVertexCount,
                        unsigned flags);

// The contents, replaced as a whole.
class GrGeosetData : public HandleObject {
public:
    TArray<uint16_t> index; // a triangle list; a trailing remainder is ignored
    uint32_t groupCount = 1;
    uint32_t usedVertexCount = 0; // every index is below it
    TArray<uint8_t> vertex;
    TArray<uint32_t> groupVertexCount;    // one entry per group the geoset was made with
    TArray<uint32_t> groupTransformCount; // each at least 1
    TArray<uint32_t> transformIndex;      // world transform indices, group by group
    uint32_t fvf = 0;
    uint32_t vertexCount = 0; // stored
    uint32_t stride = 0;
    uint32_t transformCount = 1; // 1 + the largest transform index
};

class GrGeoset : public GrIdObject {
public:
    GrGeoset() : GrIdObject(DDI_ID_GEOSET) {}
    ~GrGeoset() override;

    GrGeosetData* m_data = nullptr; // one reference
};

// A geoset with one reference for the caller and no handle.
GrGeoset* IGrGeosetCreate(unsigned vertexCount, uint32_t vertexFvf, const void* vertices, unsigned indexCount,
                          const uint16_t* indices, unsigned flags);
// Null for a null handle; a handle of a dynaset is logged and fatal.
GrGeoset* IGrGeosetResolve(HGrGeoset geoset);
unsigned IGrGeosetGetGroupCount(const GrGeoset* geoset);
unsigned IGrGeosetGetIndexCount(const GrGeoset* geoset);
unsigned IGrGeosetGetVertexCount(const GrGeoset* geoset); // the used count
unsigned IGrGeosetGetTransformCount(const GrGeoset* geoset);
void IGrGeosetGetGroupTransforms(const GrGeoset* geoset, const uint32_t** groupTransformCount,
                                 const uint32_t** transformIndex);
// One bound per group from its vertex positions.
void IGrGeosetCalcGroupBounds(const GrGeoset* geoset, GrBound* bounds);
// Merging: converts the used vertices into the buffer at *vertexOffset, placed by world, maps texture set 0 by
// texture, copies the indices raised by the vertex offset, and advances both offsets.
void IGrGeosetAppend(const GrGeoset* geoset, void* vertices, uint32_t fvf, uint16_t* indices, unsigned* vertexOffset,
                     unsigned* indexOffset, const GrMatrix& world, const GrMatrix& texture);
// Fills texture set texCoord of the geoset's vertices in a merged buffer, unless the geoset has that set itself.
void IGrGeosetSetTexCoord(const GrGeoset* geoset, unsigned texCoord, void* firstVertex, uint32_t fvf, unsigned stride,
                          float u, float v);
void IGrGeosetClearTexCoord(const GrGeoset* geoset, unsigned texCoord, void* firstVertex, uint32_t fvf,
                            unsigned stride);

// The transform index list of geosets and dynasets: max(groupCount, givenCount) entries, those not given 0;
// transformCount receives 1 + the largest.
void IGrGeometrySetTransforms(TArray<uint32_t>* list, unsigned groupCount, unsigned givenCount, const uint32_t* given,
                              uint32_t* transformCount);

// Callback slots: the indices with the used vertex count, and all stored vertices. The pointers hold until the
// geoset changes or goes, which retires its id first.
void GrDdiGeosetGetInfo(unsigned geosetId, unsigned* indexCount, const uint16_t** indices, unsigned* vertexCount);
void GrDdiGeosetGetData(unsigned geosetId, unsigned* vertexCount, const void** vertices, uint32_t* fvf);
