/*
 * Holds indexed triangle geometry behind handles and merges it into shared buffers. A GrGeoset
 * owns one reference to a GrGeosetData block, which carries the vertices, the indices and the
 * tables of transform groups. Changing the indices does not edit that block: a copy is made,
 * adjusted and swapped in, and the old one is released. Creation passes through NewData or
 * CopyData, merging through IGrGeosetAppend and the texture coordinate fills, and the back end
 * reads the arrays in place by id.
 */
#include "Engine/Gr/GrGeoset.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrFvfLocal.h"

namespace {

// A count of 0 empties the array without touching source, which may then be null.
template <typename T> void CopyArray(TArray<T>& dest, const T* source, unsigned count) {
    dest.SetCountExact(count);
    if (count) MemCopy(dest.Ptr(), source, (size_t)count * sizeof(T));
}

// Takes the caller's block over, or copies it.
template <typename T> void FillArray(TArray<T>& dest, const T* source, unsigned count, bool take) {
    if (take)
        dest.Attach(const_cast<T*>(source), count);
    else
        CopyArray(dest, source, count);
}

// Builds a block that already carries one reference, meant for the GrGeoset that will store it.
// Vertices and indices are taken over or copied independently, each by its own flag. The group
// tables are always copied or derived.
GrGeosetData* NewData(unsigned vertexCount, uint32_t vertexFvf, const void* vertices, unsigned indexCount,
                      const uint16_t* indices, unsigned groupCount, const uint32_t* groupTransformCount,
                      unsigned transformIndexCount, const uint32_t* transformIndex, unsigned flags) {
    // With several groups each vertex must say which one it belongs to.
    ASSERT((groupCount <= 1) || (vertexFvf & GR_FVF_GROUP));
    ASSERT(vertexFvf & GR_FVF_POSITION);
    GrGeosetData* geo = new (__FILE__, __LINE__) GrGeosetData;
    geo->fvf = vertexFvf;
    geo->vertexCount = vertexCount;
    // All vertices count as used until GrGeosetSetIndices sets another number.
    geo->usedVertexCount = vertexCount;
    geo->stride = GrFvfGetStride(vertexFvf);
    FillArray(geo->vertex, (const uint8_t*)vertices, IGrFvf::ArrayBytes(vertexCount, geo->stride),
              flags & GR_GEOSET_TAKE_VERTICES);
    FillArray(geo->index, indices, indexCount, flags & GR_GEOSET_TAKE_INDICES);

    // Zero groups is treated as one, so the group tables have at least one entry.
    if (!groupCount) groupCount = 1;
    geo->groupCount = groupCount;
    geo->groupVertexCount.SetCountExact(groupCount);
    // The entries are counted up below and must start from zero.
    MemZero(geo->groupVertexCount.Ptr(), (size_t)groupCount * sizeof(uint32_t));
    // Derives the group sizes from the vertices themselves: group indices 0, 0, 1, 1, 1 give the
    // counts 2 and 3. The whole 32-bit index is used here, not its low byte, and it must be below
    // groupCount.
    if (vertexCount && (vertexFvf & GR_FVF_GROUP)) {
        const uint8_t* group = geo->vertex.Ptr() + GrFvfGetOffset(vertexFvf, GR_FVF_GROUP);
        for (unsigned i = 0; i < vertexCount; ++i, group += geo->stride)
            ++geo->groupVertexCount[IGrFvf::LoadU32(group)];
    } else {
        ASSERT(groupCount == 1);
        geo->groupVertexCount[0] = vertexCount;
    }

    geo->groupTransformCount.SetCountExact(groupCount);
    // Without a table each group has one transform; a given count of 0 is refused.
    for (unsigned group = 0; group < groupCount; ++group) {
        geo->groupTransformCount[group] = groupTransformCount ? groupTransformCount[group] : 1;
        ASSERT(geo->groupTransformCount[group]);
    }
    IGrGeometrySetTransforms(&geo->transformIndex, groupCount, transformIndexCount, transformIndex,
                             &geo->transformCount);
    geo->AddRef();
    return geo;
}

// Copies everything but the indices, which come from the caller. The vertices and group sizes are
// copied in full, past the used count and the current group count, so a later call can raise the
// used count again. Like NewData, it returns the block with one reference.
GrGeosetData* CopyData(const GrGeosetData& src, unsigned indexCount, const uint16_t* indices, unsigned flags) {
    GrGeosetData* dst = new (__FILE__, __LINE__) GrGeosetData;
    ASSERT(dst != &src);
    ASSERT(dst->GetRefCount() == 0);
    FillArray(dst->index, indices, indexCount, flags & GR_GEOSET_TAKE_INDICES);
    dst->groupCount = src.groupCount;
    dst->usedVertexCount = src.usedVertexCount;
    CopyArray(dst->vertex, src.vertex.Ptr(), src.vertex.Count());
    CopyArray(dst->groupVertexCount, src.groupVertexCount.Ptr(), src.groupVertexCount.Count());
    CopyArray(dst->groupTransformCount, src.groupTransformCount.Ptr(), src.groupTransformCount.Count());
    CopyArray(dst->transformIndex, src.transformIndex.Ptr(), src.transformIndex.Count());
    dst->fvf = src.fvf;
    dst->vertexCount = src.vertexCount;
    dst->stride = src.stride;
    dst->transformCount = src.transformCount;
    dst->AddRef();
    return dst;
}

HGrGeoset NewHandle(GrGeoset* geoset) {
    return (HGrGeoset)HandleCreate(geoset, "HGrGeoset", GR_GEOMETRY_KEY, nullptr, nullptr);
}

// Takes over the reference that data already carries, so no further one is added here; the
// destructor gives it back.
GrGeoset* NewGeoset(GrGeosetData* data) {
    GrGeoset* geoset = new (__FILE__, __LINE__) GrGeoset;
    geoset->m_data = data;
    return geoset;
}

// The block is lent without a reference and stays valid only while the geoset keeps it.
const GrGeosetData* Lookup(unsigned geosetId) {
    return static_cast<GrGeoset*>(IGrIdLookup(DDI_ID_GEOSET, geosetId))->m_data;
}

// Writes one constant pair into a texture set of vertices already converted to fvf. A set the
// geoset has itself is left alone, because conversion has put real coordinates there.
void FillTexCoord(const GrGeoset* geoset, unsigned texCoord, void* firstVertex, uint32_t fvf, unsigned stride, float u,
                  float v) {
    const GrGeosetData* geo = geoset->m_data;
    // The bound of 8 keeps the shift within the texture bits, as a format has no more than 8 sets.
    if (texCoord < 8 && (geo->fvf & GR_FVF_TEXCOORD0 << texCoord)) return;
    unsigned texCount = GR_FVF_TEXCOORD_COUNT(fvf);
    ASSERT(texCoord < texCount);
    const float pair[2] = {u, v};
    uint8_t* at = (uint8_t*)firstVertex + GrFvfGetTexCoordOffset(fvf, texCoord);
    // Covers the used vertices only, the same number IGrGeosetAppend wrote; going further would
    // overwrite the next geoset in the buffer.
    for (unsigned i = 0; i < geo->usedVertexCount; ++i, at += stride)
        MemCopy(at, pair, sizeof pair);
}

} // namespace

// Fills the list and reports how many transforms it refers to, which is the highest index plus
// one. Three groups with the given entries 4 and 1 produce the list 4, 1, 0 and a transform count
// of 5.
void IGrGeometrySetTransforms(TArray<uint32_t>* list, unsigned groupCount, unsigned givenCount, const uint32_t* given,
                              uint32_t* transformCount) {
    // Only the entries given are read: a list shorter than the group count is filled up with 0.
    unsigned count = groupCount > givenCount ? groupCount : givenCount;
    list->SetCountExact(count);
    MemZero(list->Ptr(), (size_t)count * sizeof(uint32_t));
    if (given && givenCount) MemCopy(list->Ptr(), given, (size_t)givenCount * sizeof(uint32_t));
    uint32_t highest = 0;
    // The comparison includes equality so that index 0 raises the count from 0 to 1.
    for (unsigned i = 0; i < count; ++i)
        if ((*list)[i] >= highest) highest = (*list)[i] + 1;
    *transformCount = highest;
}

GrGeoset::~GrGeoset() {
    if (m_data) m_data->Release();
}

// For use inside the engine: returns the object with one reference for the caller instead of a
// handle.
GrGeoset* IGrGeosetCreate(unsigned vertexCount, uint32_t vertexFvf, const void* vertices, unsigned indexCount,
                          const uint16_t* indices, unsigned flags) {
    ASSERT(PropIsInteractive());
    GrGeoset* geoset =
        NewGeoset(NewData(vertexCount, vertexFvf, vertices, indexCount, indices, 1, nullptr, 0, nullptr, flags));
    geoset->AddRef();
    return geoset;
}

HGrGeoset GrGeosetCreate(unsigned vertexCount, uint32_t vertexFvf, const void* vertices, unsigned indexCount,
                         const uint16_t* indices, unsigned flags) {
    return GrGeosetCreateEx(vertexCount, vertexFvf, vertices, indexCount, indices, 1, nullptr, 0, nullptr, flags);
}

HGrGeoset GrGeosetCreateEx(unsigned vertexCount, uint32_t vertexFvf, const void* vertices, unsigned indexCount,
                           const uint16_t* indices, unsigned groupCount, const uint32_t* groupTransformCount,
                           unsigned transformIndexCount, const uint32_t* transformIndex, unsigned flags) {
    ASSERT(PropIsInteractive());
    return NewHandle(NewGeoset(NewData(vertexCount, vertexFvf, vertices, indexCount, indices, groupCount,
                                       groupTransformCount, transformIndexCount, transformIndex, flags)));
}

// The new geoset shares nothing with the source: vertices and group tables are copied, so either
// can change or go without affecting the other. The source handle must resolve to a geoset.
HGrGeoset GrGeosetCreateFrom(HGrGeoset source, unsigned indexCount, const uint16_t* indices, unsigned flags) {
    ASSERT(PropIsInteractive());
    GrIdObject* sourcePtr = static_cast<GrIdObject*>(HandleGetObject(source, GR_GEOMETRY_KEY));
    ASSERT(sourcePtr);
    const GrGeoset* from = static_cast<GrGeoset*>(IGrIdCheck(sourcePtr, DDI_ID_GEOSET));
    return NewHandle(NewGeoset(CopyData(*from->m_data, indexCount, indices, flags)));
}

// Replaces the indices and the used vertex count, and works out anew which groups are still
// needed. The vertices stay the same.
void GrGeosetSetIndices(HGrGeoset geoset, unsigned indexCount, const uint16_t* indices, unsigned usedVertexCount,
                        unsigned flags) {
    GrGeoset* ptr = IGrGeosetResolve(geoset);
    ASSERT(ptr);
    // The copy reads the current block, so it has to be made before that block is released below.
    GrGeosetData* data = CopyData(*ptr->m_data, indexCount, indices, flags);
    data->usedVertexCount = usedVertexCount;
    // The leading groups whose first vertex is at most the used count.
    unsigned count = 0;
    // Each pass adds a group's size after testing where the group starts. With sizes 4, 6 and 5
    // and a used count of 9, the starts 0 and 4 pass and 10 stops the loop, leaving 2 groups. The
    // first group starts at 0 and is kept even for a used count of 0.
    unsigned sum = 0;
    while (count < data->groupVertexCount.Count() && sum <= usedVertexCount)
        sum += data->groupVertexCount[count++];
    data->groupCount = count;
    ptr->m_data->Release();
    ptr->m_data = data;
    GrIdRelease(DDI_ID_GEOSET, ptr->m_id);
}

// A handle without an object gives null, while an object that is there goes through the id type
// check.
GrGeoset* IGrGeosetResolve(HGrGeoset geoset) {
    GrIdObject* ptr = static_cast<GrIdObject*>(HandleGetObject(geoset, GR_GEOMETRY_KEY));
    return ptr ? static_cast<GrGeoset*>(IGrIdCheck(ptr, DDI_ID_GEOSET)) : nullptr;
}

unsigned IGrGeosetGetGroupCount(const GrGeoset* geoset) {
    return geoset->m_data->groupCount;
}

unsigned IGrGeosetGetIndexCount(const GrGeoset* geoset) {
    return geoset->m_data->index.Count();
}

// Reports the used count, which can be lower than the number of vertices stored.
unsigned IGrGeosetGetVertexCount(const GrGeoset* geoset) {
    return geoset->m_data->usedVertexCount;
}

unsigned IGrGeosetGetTransformCount(const GrGeoset* geoset) {
    return geoset->m_data->transformCount;
}

void IGrGeosetGetGroupTransforms(const GrGeoset* geoset, const uint32_t** groupTransformCount,
                                 const uint32_t** transformIndex) {
    *groupTransformCount = geoset->m_data->groupTransformCount.Ptr();
    *transformIndex = geoset->m_data->transformIndex.Ptr();
}

// Steps through the vertices by group size, so the vertices of a group must be contiguous and the
// groups in ascending order. bounds needs room for groupCount entries. The last group is measured
// in full even when the used count ends inside it.
void IGrGeosetCalcGroupBounds(const GrGeoset* geoset, GrBound* bounds) {
    const GrGeosetData* geo = geoset->m_data;
    const uint8_t* first = geo->vertex.Ptr();
    for (unsigned group = 0; group < geo->groupCount; ++group) {
        unsigned count = geo->groupVertexCount[group];
        // The position is the first component, so the start of a vertex also serves as the start
        // of its point.
        GrBoundFromPoints(&bounds[group], count, first, geo->stride);
        first += (size_t)count * geo->stride;
    }
}

// Adds the geoset to a merged buffer and moves both offsets on, so calling it with the same two
// variables places geosets one after another. The caller provides the room in both buffers.
void IGrGeosetAppend(const GrGeoset* geoset, void* vertices, uint32_t fvf, uint16_t* indices, unsigned* vertexOffset,
                     unsigned* indexOffset, const GrMatrix& world, const GrMatrix& texture) {
    const GrGeosetData* geo = geoset->m_data;
    // Only the used vertices: the merged buffer is sized by the used counts, and no index reaches further.
    unsigned count = geo->usedVertexCount;
    // world is passed as a matrix array of one entry, so any group index in the source must have a
    // low byte of 0. The destination format must have no group component, since transform is 1.
    ConvertFvf(vertices, *vertexOffset, fvf, geo->vertex.Ptr(), geo->fvf, count, &world, 1);
    // Runs on the converted copy, so the geoset's own coordinates stay as they were; only set 0 is
    // mapped.
    if (GR_FVF_TEXCOORD_COUNT(fvf)) GrFvfTransformTexCoords(vertices, *vertexOffset, fvf, 0, count, texture);
    // Indices are moved to the geoset's place in the merged buffer: index 3 with a vertex offset
    // of 100 becomes 103. The sum has to fit in 16 bits, because the cast would drop the rest. The
    // vertex offset must not advance until this loop is done.
    uint16_t* dest = indices + *indexOffset;
    for (unsigned i = 0; i < geo->index.Count(); ++i)
        dest[i] = (uint16_t)(geo->index[i] + *vertexOffset);
    *vertexOffset += count;
    *indexOffset += geo->index.Count();
}

// firstVertex is where this geoset begins in the merged buffer, not the start of the buffer.
void IGrGeosetSetTexCoord(const GrGeoset* geoset, unsigned texCoord, void* firstVertex, uint32_t fvf, unsigned stride,
                          float u, float v) {
    FillTexCoord(geoset, texCoord, firstVertex, fvf, stride, u, v);
}

void IGrGeosetClearTexCoord(const GrGeoset* geoset, unsigned texCoord, void* firstVertex, uint32_t fvf,
                            unsigned stride) {
    FillTexCoord(geoset, texCoord, firstVertex, fvf, stride, 0.0f, 0.0f);
}

// Reports the used vertex count and lends the index array; the pointer holds until the geoset's
// block is replaced or freed.
void GrDdiGeosetGetInfo(unsigned geosetId, unsigned* indexCount, const uint16_t** indices, unsigned* vertexCount) {
    const GrGeosetData* geo = Lookup(geosetId);
    *indexCount = geo->index.Count();
    *indices = geo->index.Ptr();
    *vertexCount = geo->usedVertexCount;
}

// Unlike GrDdiGeosetGetInfo, this gives the number of vertices stored, which matches the length of
// the array it lends in the geoset's own format.
void GrDdiGeosetGetData(unsigned geosetId, unsigned* vertexCount, const void** vertices, uint32_t* fvf) {
    const GrGeosetData* geo = Lookup(geosetId);
    *vertexCount = geo->vertexCount;
    *vertices = geo->vertex.Ptr();
    *fvf = geo->fvf;
}
