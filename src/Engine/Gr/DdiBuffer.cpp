/*
 * Carves the vertex and index memory of geosets and dynasets out of the buffers a back end makes.
 * Small requests share buffers of a fixed size and large ones get their own. An allocation can
 * outlive its buffer: its buffer pointer is then null, and DdiGeosetBuffers notices that at the
 * next draw and builds it anew. Allocations no longer wanted wait on the streaming list until
 * DdiBufferEndFrame, which also recycles buffers and advances the frame number by which idle
 * buffers are judged.
 */
#include <memory>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/DdiLocal.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"

namespace {

constexpr uint32_t SHARED_BYTES = 0x40000;
// Requests below this share a buffer: 174,761 bytes still do, while 174,762 get a buffer of
// exactly their own size.
constexpr uint32_t SHARED_LIMIT = SHARED_BYTES * 2 / 3; // 174,762
// A buffer last used in frame 10 is released at the end of frame 611, since 611 - 10 = 601.
constexpr uint32_t IDLE_FRAMES = 601;

// Draw flags of the shader that shape a geoset's vertices.
enum : uint32_t {
    DRAW_NORMAL_UNLESS_DIFFUSE = 0x80000,
    DRAW_NORMAL = 0x100000,
    DRAW_TANGENT_FRAME = 0x200000,
};

constexpr uint32_t VECTORS = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;

DdiBufferAllocator* Allocator(DdiDevice* device) {
    if (!device->bufferAllocator) {
        device->bufferAllocator =
            new (MemAlloc(sizeof(DdiBufferAllocator), MEM_ZERO, __FILE__, __LINE__)) DdiBufferAllocator;
        device->bufferAllocator->frame = 1;
    }
    return device->bufferAllocator;
}

// Its allocations stay, without buffer, for their owners to rebuild.
void Orphan(DdiBuffer* buffer) {
    while (DdiBufferAlloc* alloc = buffer->allocs.Head()) {
        alloc->buffer = nullptr;
        buffer->allocs.Unlink(alloc);
    }
}

// The buffer goes with its API object.
void ReleaseBuffer(DdiDevice* device, DdiBuffer* buffer) {
    DdiBufferAllocator* allocator = device->bufferAllocator;
    // The allocations must lose their pointer first; a later FreeAlloc would otherwise unlink from
    // a freed buffer.
    Orphan(buffer);
    device->leaves->BufferRelease(device, buffer);
    MemFree(buffer->memory);
    allocator->buffers.Unlink(buffer);
    // Unlinking from all four lists saves working out which one holds the buffer, and relies on
    // Unlink accepting a buffer that is not in the list.
    for (unsigned kind = 0; kind < 2; ++kind) {
        allocator->shared[kind].Unlink(buffer);
        allocator->dedicated[kind].Unlink(buffer);
    }
    buffer->~DdiBuffer();
    MemFree(buffer);
}

void FreeAlloc(DdiBufferAllocator* allocator, DdiBufferAlloc* alloc) {
    DdiBufferCheckGuard(alloc);
    alloc->guardValue = BUFFER_GUARD_FREED;
    if (alloc->buffer) alloc->buffer->allocs.Unlink(alloc);
    allocator->allocs.Unlink(alloc);
    allocator->streaming.Unlink(alloc);
    std::destroy_at(alloc);
    MemFree(alloc);
}

// Links the new buffer only into the list of all buffers; the caller adds it to shared or
// dedicated. Returns null when the back end cannot create it.
DdiBuffer* CreateBuffer(DdiDevice* device, bool vertex, uint32_t bytes, bool streaming) {
    DdiBufferAllocator* allocator = Allocator(device);
    DdiBuffer* buffer = new (MemAlloc(sizeof(DdiBuffer), MEM_ZERO, __FILE__, __LINE__)) DdiBuffer;
    buffer->vertex = vertex;
    buffer->capacity = bytes;
    buffer->streaming = streaming;
    if (!device->leaves->BufferCreate(device, buffer)) {
        buffer->~DdiBuffer();
        MemFree(buffer);
        return nullptr;
    }
    buffer->lastUse = allocator->frame;
    allocator->buffers.Link(buffer, LIST_LINK_BEFORE, nullptr);
    return buffer;
}

// Moves an allocation to the streaming list, so that it goes at the end of the frame.
void Retire(DdiBufferAllocator* allocator, DdiBufferAlloc* alloc) {
    DdiBufferCheckGuard(alloc);
    allocator->streaming.Link(alloc, LIST_LINK_BEFORE, nullptr);
}

DdiGeosetCache* Find(DdiDevice* device, uint32_t geosetId) {
    unsigned slot = DdiIdSlot(geosetId);
    DdiGeosetCache* entry = slot < device->geosets.Count() ? &device->geosets[slot] : nullptr;
    // Different ids can map to one slot, so the full id must match; id 0 marks an empty entry and
    // is never found.
    return entry && geosetId && entry->geosetId == geosetId ? entry : nullptr;
}

// The geoset's entry, made empty when its slot held another geoset's.
DdiGeosetCache& Entry(DdiDevice* device, uint32_t geosetId) {
    DdiGeosetCache& entry = DdiSlotEntry(device->geosets, geosetId);
    if (entry.geosetId != geosetId) {
        // Must come before the id is overwritten, because DdiGeosetRelease finds the entry by the
        // old one.
        if (entry.geosetId) DdiGeosetRelease(device, entry.geosetId);
        entry.geosetId = geosetId;
    }
    return entry;
}

// A fresh allocation filled by write, or null when it cannot be had or written (it then goes at the frame's end).
template <typename Write>
DdiBufferAlloc* AllocAndFill(DdiDevice* device, bool vertex, uint32_t stride, uint32_t count, bool streaming,
                             Write write) {
    DdiBufferAlloc* alloc = DdiBufferAllocate(device, vertex, stride, count, streaming);
    if (!alloc) return nullptr;
    void* data = device->leaves->BufferMap(device, alloc);
    if (!data) {
        // Without this a non-streaming allocation would stay in its buffer with no owner to give
        // it back.
        Retire(device->bufferAllocator, alloc);
        return nullptr;
    }
    write(data);
    device->leaves->BufferUnmap(device, alloc);
    return alloc;
}

// The vertex format the shader's flags make of the geoset's.
uint32_t DrawFvf(uint32_t sourceFvf, uint32_t shaderFlags) {
    uint32_t fvf = sourceFvf;
    if (((shaderFlags & DRAW_NORMAL_UNLESS_DIFFUSE) && !(sourceFvf & GR_FVF_DIFFUSE)) || (shaderFlags & DRAW_NORMAL))
        fvf |= GR_FVF_NORMAL;
    // A geoset that already has a tangent frame keeps its format unless it carries all three
    // separate vectors too. The swap also removes a normal added just above, as the mask covers
    // GR_FVF_NORMAL.
    if ((shaderFlags & DRAW_TANGENT_FRAME) && (!(sourceFvf & GR_FVF_TANGENT_FRAME) || (sourceFvf & VECTORS) == VECTORS))
        fvf = (fvf & ~VECTORS) | GR_FVF_TANGENT_FRAME;
    return fvf;
}

} // namespace

void DdiBufferCheckGuard(const DdiBufferAlloc* alloc) {
    ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE);
}

// Restarts the idle count of a buffer. DdiBufferAllocate stamps only the buffers it creates, so
// taking more space from an existing one does not keep it from being released.
void DdiBufferTouch(DdiDevice* device, DdiBuffer* buffer) {
    DdiBufferAllocator* allocator = device->bufferAllocator;
    ASSERT(allocator);
    buffer->lastUse = allocator->frame;
    allocator->buffers.Link(buffer, LIST_LINK_BEFORE, nullptr);
}

// Takes space at the end of the first shared buffer that fits, or in a new buffer. Freed space in
// the middle is not reused: handedOut grows until DdiBufferEndFrame starts the buffer over.
// Streaming and lasting requests go to different buffers. The stride must not be 0, and null means
// that no buffer could be created.
DdiBufferAlloc* DdiBufferAllocate(DdiDevice* device, bool vertex, uint32_t stride, uint32_t count, bool streaming) {
    DdiBufferAllocator* allocator = Allocator(device);
    uint32_t used = count * stride;
    DdiBuffer* buffer = nullptr;
    uint32_t offset = 0, reserved = used;
    if (used < SHARED_LIMIT) {
        for (DdiBuffer* b = allocator->shared[vertex].Head(); b && !buffer; b = allocator->shared[vertex].Next(b)) {
            if (b->streaming != (uint32_t)streaming || b->capacity - b->handedOut < used) continue;
            // Padding in front puts the allocation on an element boundary of its own stride.
            uint32_t padding = b->handedOut % stride ? stride - b->handedOut % stride : 0;
            // With 100 bytes handed out and a stride of 32, padding is 28 and offset 128; 10
            // elements then reserve 348 bytes and move handedOut to 448.
            if (b->capacity - b->handedOut < used + padding) continue;
            buffer = b;
            offset = b->handedOut + padding;
            reserved = used + padding;
        }
        if (!buffer) {
            buffer = CreateBuffer(device, vertex, SHARED_BYTES, streaming);
            if (!buffer) return nullptr;
            allocator->shared[vertex].Link(buffer, LIST_LINK_AFTER, nullptr);
        }
    } else {
        buffer = CreateBuffer(device, vertex, used, streaming);
        if (!buffer) return nullptr;
        allocator->dedicated[vertex].Link(buffer, LIST_LINK_AFTER, nullptr);
    }
    buffer->handedOut = offset + used;
    // Padding counts as live too, so that subtracting reserved when the allocation is freed
    // balances exactly.
    buffer->live += reserved;
    auto* alloc = new (MemAlloc(sizeof(DdiBufferAlloc), MEM_ZERO, __FILE__, __LINE__)) DdiBufferAlloc;
    alloc->buffer = buffer;
    alloc->guardValue = BUFFER_GUARD_VALUE;
    alloc->offset = offset;
    alloc->reserved = reserved;
    alloc->stride = stride;
    alloc->used = used;
    buffer->allocs.Link(alloc, LIST_LINK_BEFORE, nullptr);
    allocator->allocs.Link(alloc, LIST_LINK_BEFORE, nullptr);
    if (streaming) allocator->streaming.Link(alloc, LIST_LINK_BEFORE, nullptr);
    return alloc;
}

// Turns bytes into element numbers: offset 128 and 320 used bytes at stride 32 give first 4 and
// count 10. The division is exact because DdiBufferAllocate pads to the stride.
void DdiBufferAllocGetRange(const DdiBufferAlloc* alloc, uint32_t* first, uint32_t* count) {
    DdiBufferCheckGuard(alloc);
    // clang-format off
    ASSERT((alloc->offset % alloc->stride) == 0);
    ASSERT((alloc->used % alloc->stride) == 0);
    // clang-format on
    *first = alloc->offset / alloc->stride;
    *count = alloc->used / alloc->stride;
}

// Takes the geoset's vertices and indices from the cache where they still have a buffer, and makes
// the rest. CPU-placed vertices and sorted indices hold for one draw, so they are streamed and not
// cached. An empty out tells the caller that allocating or mapping failed.
void DdiGeosetBuffers(DdiDevice* device, const DdiCmdBatchDraw& item, uint32_t shaderFlags, DdiGeometry* out) {
    const GrDdiCallbacks& gr = DdiGr(device);
    const DdiLeaves& leaves = *device->leaves;
    DdiBufferAllocator* allocator = Allocator(device);
    uint32_t geosetId = item.geometryId;
    DdiGeosetCache& cache = Entry(device, geosetId);
    leaves.GeometryBegin(device, false, geosetId);
    *out = {};

    if (DdiBufferAlloc* cached = cache.vertex) {
        DdiBufferCheckGuard(cached);
        ASSERT(cached->fvf != 0);
        if (cached->buffer) {
            out->vertex = cached;
            out->fvf = cached->fvf;
            out->grFvf = cache.fvf;
            out->cpuTransformed = cache.cpuTransformed;
        } else {
            cache.vertex = nullptr;
            Retire(allocator, cached);
        }
    }
    if (DdiBufferAlloc* cached = cache.index) {
        DdiBufferCheckGuard(cached);
        ASSERT(cached->fvf == 0);
        // A sorted draw needs its own triangle order, so it also gives up the cached indices; the
        // next unsorted draw uploads them again.
        if (cached->buffer && !(shaderFlags & DDI_SORT)) {
            out->index = cached;
            out->drawVertexCount = cache.drawVertexCount;
        } else {
            cache.index = nullptr;
            Retire(allocator, cached);
        }
    }
    if (!out->vertex || !out->index) {
        unsigned indexCount, vertexCount, drawVertexCount;
        const uint16_t* indices;
        const void* vertices;
        uint32_t sourceFvf;
        gr.GrDdiGeosetGetInfo(geosetId, &indexCount, &indices, &drawVertexCount);
        gr.GrDdiGeosetGetData(geosetId, &vertexCount, &vertices, &sourceFvf);
        bool registered = false;

        if (!out->vertex) {
            uint32_t destFvf = DrawFvf(sourceFvf, shaderFlags);
            uint32_t highestGroup = 0;
            // The group of the last vertex counts as the highest, which holds only when the
            // vertices are ordered by group. Testing vertexCount keeps vertexCount - 1 from
            // wrapping.
            if ((sourceFvf & GR_FVF_GROUP) && vertexCount) {
                const uint8_t* last = (const uint8_t*)vertices + (size_t)(vertexCount - 1) * GrFvfGetStride(sourceFvf);
                highestGroup = ReadLe32(last + GrFvfGetOffset(sourceFvf, GR_FVF_GROUP));
            }
            // Groups beyond what the vertex shader can hold are placed on the CPU, every frame.
            bool dynamicVertices = (destFvf & GR_FVF_GROUP) && highestGroup >= device->skinningGroups;
            const GrMatrix* groups = nullptr;
            if (dynamicVertices) {
                // The conversion applies the group transforms, so its output must not carry the
                // group any more; cpuTransformed is derived from this difference.
                destFvf &= ~GR_FVF_GROUP;
                gr.GrDdiModelGetTransform(item.modelId, item.submodel, &groups);
            }
            if ((sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP)) ASSERT(dynamicVertices);
            uint32_t fvf = leaves.ApiFvf(destFvf);
            ASSERT(fvf);
            unsigned count = dynamicVertices ? drawVertexCount : vertexCount;
            DdiBufferAlloc* alloc =
                AllocAndFill(device, true, GrFvfGetStride(destFvf), count, dynamicVertices, [&](void* data) {
                    gr.GrDdiConvertFvf(data, destFvf, vertices, sourceFvf, count, groups);
                });
            // Without vertices there is nothing to draw; nothing is cached.
            if (!alloc) {
                *out = {};
                return;
            }
            alloc->fvf = fvf;
            out->vertex = alloc;
            out->fvf = fvf;
            out->grFvf = destFvf;
            out->cpuTransformed = (sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP);
            // A streaming allocation is freed at the end of the frame, so a cached pointer to it
            // would dangle.
            if (!dynamicVertices) {
                ASSERT(!cache.vertex);
                cache.vertex = alloc;
                cache.fvf = destFvf;
                cache.cpuTransformed = out->cpuTransformed;
                registered = true;
            }
        }
        if (!out->index && indexCount) {
            bool sorted = (shaderFlags & DDI_SORT) != 0;
            DdiBufferAlloc* alloc = AllocAndFill(device, false, 2, indexCount, sorted, [&](void* data) {
                uint16_t* dest = (uint16_t*)data;
                if (!sorted) {
                    MemCopy(dest, indices, indexCount * 2u);
                    return;
                }
                // Sorted in a scratch copy: the buffer may be write-only.
                TArray<uint16_t> scratch;
                scratch.SetCount(indexCount);
                MemCopy(scratch.Ptr(), indices, indexCount * 2u);
                DdiSortTriangles(gr, item.frustumId, item.modelId, item.submodel, shaderFlags, vertices, sourceFvf,
                                 vertexCount, scratch.Ptr(), indexCount);
                MemCopy(dest, scratch.Ptr(), indexCount * 2u);
            });
            if (!alloc) {
                *out = {};
                return;
            }
            out->index = alloc;
            out->drawVertexCount = drawVertexCount;
            if (!sorted) {
                ASSERT(!cache.index);
                cache.index = alloc;
                cache.drawVertexCount = drawVertexCount;
                registered = true;
            }
        }
        if (registered) gr.GrDdiRegisterId(device->deviceIndex, DDI_ID_GEOSET, geosetId);
    }
    gr.GrDdiPerfAddCounter(out->cpuTransformed ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                                               : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
                           out->vertex->used / out->vertex->stride);
}

// Has the dynaset written straight into streaming buffers, anew at each call. The early returns
// leave out empty; allocations already made are on the streaming list, so no path has to free
// them.
void DdiDynasetOutput(DdiDevice* device, const DdiCmdBatchDraw& item, DdiGeometry* out) {
    const GrDdiCallbacks& gr = DdiGr(device);
    const DdiLeaves& leaves = *device->leaves;
    Allocator(device);
    *out = {};
    uint32_t dynasetId = item.geometryId;
    leaves.GeometryBegin(device, true, dynasetId);
    uint32_t grFvf = gr.GrDdiDynasetGetFvf(dynasetId);
    uint32_t fvf = leaves.ApiFvf(grFvf);
    ASSERT(fvf);
    unsigned vertexCount = gr.GrDdiDynasetGetVertexCount(dynasetId);
    unsigned indexCount = gr.GrDdiDynasetGetIndexCount(dynasetId);
    if (!vertexCount) return;
    DdiBufferAlloc* vertex = DdiBufferAllocate(device, true, GrFvfGetStride(grFvf), vertexCount, true);
    DdiBufferAlloc* index = vertex && indexCount ? DdiBufferAllocate(device, false, 2, indexCount, true) : nullptr;
    if (!vertex || (indexCount && !index)) return; // what was had goes at the end of the frame
    vertex->fvf = fvf;
    void* vertices = leaves.BufferMap(device, vertex);
    void* indices = vertices && index ? leaves.BufferMap(device, index) : nullptr;
    if (!vertices || (index && !indices)) {
        if (vertices) leaves.BufferUnmap(device, vertex);
        return;
    }
    const GrMatrix* groups = nullptr;
    gr.GrDdiModelGetTransform(item.modelId, item.submodel, &groups);
    unsigned transformed = 0;
    gr.GrDdiDynasetOutput(vertexCount, vertices, grFvf, indexCount, (uint16_t*)indices, dynasetId, item.frustumId,
                          groups, &transformed, 0);
    if (!vertex->buffer || (index && !index->buffer)) FATAL("buffer");
    if (index) leaves.BufferUnmap(device, index);
    leaves.BufferUnmap(device, vertex);
    *out = {transformed, fvf, grFvf, vertex, index, vertexCount};
}

// Retires what the geoset has cached and clears its entry, so that the next draw builds it anew.
// An id without an entry is ignored.
void DdiGeosetRelease(DdiDevice* device, uint32_t geosetId) {
    DdiGeosetCache* entry = Find(device, geosetId);
    if (!device->bufferAllocator || !entry) return;
    if (entry->vertex) Retire(device->bufferAllocator, entry->vertex);
    if (entry->index) Retire(device->bufferAllocator, entry->index);
    *entry = {};
}

// Frees the streaming and retired allocations, then goes through the buffers. The order matters:
// the live counts that the second loop judges by are right only after the first has run.
void DdiBufferEndFrame(DdiDevice* device) {
    DdiBufferAllocator* allocator = device->bufferAllocator;
    if (!allocator) return;
    while (DdiBufferAlloc* alloc = allocator->streaming.Head()) {
        DdiBufferCheckGuard(alloc);
        DdiBuffer* buffer = alloc->buffer;
        // An allocation that fills its buffer, as in a dedicated one, takes the buffer with it.
        // ReleaseBuffer orphans the allocation, so FreeAlloc no longer reaches the freed buffer.
        if (buffer && alloc->reserved == buffer->capacity)
            ReleaseBuffer(device, buffer);
        else if (buffer)
            buffer->live -= alloc->reserved;
        FreeAlloc(allocator, alloc);
    }
    for (DdiBuffer* buffer = allocator->buffers.Head(); buffer;) {
        // Read now, because the buffer may be freed below.
        DdiBuffer* next = allocator->buffers.Next(buffer);
        if (allocator->frame - buffer->lastUse >= IDLE_FRAMES) {
            ReleaseBuffer(device, buffer);
        } else if (buffer->streaming) {
            // Its allocations all went in the first loop, so the space can be handed out again
            // from the start.
            buffer->handedOut = buffer->live = 0;
        } else if (buffer->capacity * 3 / 4 < buffer->handedOut && buffer->live < buffer->capacity / 4) {
            // Mostly dead: its allocations are rebuilt elsewhere and the buffer starts over.
            Orphan(buffer);
            // In a shared buffer of 262,144 bytes this comes once more than 196,608 are handed out
            // and fewer than 65,536 are live.
            buffer->handedOut = buffer->live = 0;
            device->leaves->BufferDiscard(device, buffer);
        }
        buffer = next;
    }
    if (!++allocator->frame) allocator->frame = 1;
}

// Buffers go first, because ReleaseBuffer needs the allocator's lists; the allocations, now
// without buffer, follow, and the allocator goes last.
void DdiBufferDestroyAll(DdiDevice* device) {
    ASSERT(!device->drawInBatch);
    if (DdiBufferAllocator* allocator = device->bufferAllocator) {
        while (DdiBuffer* buffer = allocator->buffers.Head())
            ReleaseBuffer(device, buffer);
        while (DdiBufferAlloc* alloc = allocator->allocs.Head())
            FreeAlloc(allocator, alloc);
        allocator->~DdiBufferAllocator();
        MemFree(allocator);
        device->bufferAllocator = nullptr;
    }
    // The entries still point at the allocations freed above, so the table must be emptied as
    // well.
    device->geosets.Free();
}
