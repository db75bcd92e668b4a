#include <memory>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"

using Alloc = IDx9::DxBufferAlloc;

namespace {

constexpr uint32_t SHARED_BYTES = 0x40000;
constexpr uint32_t SHARED_LIMIT = SHARED_BYTES * 2 / 3; // 174,762
constexpr uint32_t IDLE_FRAMES = 601;

// Draw flags of the shader that shape a geoset's vertices.
enum : uint32_t {
    DRAW_NORMAL_UNLESS_DIFFUSE = 0x80000,
    DRAW_NORMAL = 0x100000,
    DRAW_TANGENT_FRAME = 0x200000,
};

constexpr uint32_t VECTORS = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;

void CheckGuard(const Alloc* alloc) {
    ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE);
}

Dx9BufferAllocator* Allocator(Dx9Context* context) {
    if (!context->bufferAllocator) {
        context->bufferAllocator =
            new (MemAlloc(sizeof(Dx9BufferAllocator), MEM_ZERO, __FILE__, __LINE__)) Dx9BufferAllocator;
        context->bufferAllocator->frame = 1;
    }
    return context->bufferAllocator;
}

// The buffer goes with its Direct3D object; its allocations stay, without buffer, for their owners to rebuild.
void ReleaseBuffer(Dx9Context* context, DxBuffer* buffer) {
    Dx9BufferAllocator* allocator = context->bufferAllocator;
    while (Alloc* alloc = buffer->allocs.Head()) {
        alloc->buffer = nullptr;
        buffer->allocs.Unlink(alloc);
    }
    // What is bound here must be bound again, even to a new buffer at the same address.
    if (buffer->vertex && buffer->vertex == context->streamBuffer) context->streamBuffer = nullptr;
    if (buffer->index && buffer->index == context->indexBuffer) context->indexBuffer = nullptr;
    if (buffer->vertex) buffer->vertex->Release();
    if (buffer->index) buffer->index->Release();
    allocator->buffers.Unlink(buffer);
    for (unsigned kind = 0; kind < 2; ++kind) {
        allocator->shared[kind].Unlink(buffer);
        allocator->dedicated[kind].Unlink(buffer);
    }
    buffer->~DxBuffer();
    MemFree(buffer);
}

void FreeAlloc(Dx9BufferAllocator* allocator, Alloc* alloc) {
    CheckGuard(alloc);
    alloc->guardValue = BUFFER_GUARD_FREED;
    if (alloc->buffer) alloc->buffer->allocs.Unlink(alloc);
    allocator->allocs.Unlink(alloc);
    allocator->streaming.Unlink(alloc);
    std::destroy_at(alloc);
    MemFree(alloc);
}

HRESULT CreateObject(Dx9Context* context, bool vertex, uint32_t bytes, D3DPOOL pool, DxBuffer* buffer) {
    uint32_t usage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
    if (context->softwareVertexProcessing) usage |= D3DUSAGE_SOFTWAREPROCESSING;
    if (vertex) return context->device->CreateVertexBuffer(bytes, usage, 0, pool, &buffer->vertex, nullptr);
    return context->device->CreateIndexBuffer(bytes, usage, D3DFMT_INDEX16, pool, &buffer->index, nullptr);
}

// Video memory first, again after evicting managed resources, then system memory; null when none gives it.
DxBuffer* CreateBuffer(Dx9Context* context, bool vertex, uint32_t bytes, bool streaming) {
    DxBuffer* buffer = new (MemAlloc(sizeof(DxBuffer), MEM_ZERO, __FILE__, __LINE__)) DxBuffer;
    HRESULT result = CreateObject(context, vertex, bytes, D3DPOOL_DEFAULT, buffer);
    if (FAILED(result) && result != D3DERR_DRIVERINTERNALERROR && result != E_OUTOFMEMORY) {
        context->device->EvictManagedResources();
        result = CreateObject(context, vertex, bytes, D3DPOOL_DEFAULT, buffer);
        if (FAILED(result) && result != D3DERR_DRIVERINTERNALERROR && result != E_OUTOFMEMORY)
            result = CreateObject(context, vertex, bytes, D3DPOOL_SYSTEMMEM, buffer);
    }
    if (result == E_OUTOFMEMORY) MemOutOfMemory(__FILE__, __LINE__);
    if (result == D3DERR_DRIVERINTERNALERROR) Dx9MarkDriverError(context);
    if (FAILED(result)) {
        buffer->~DxBuffer();
        MemFree(buffer);
        return nullptr;
    }
    Dx9BufferAllocator* allocator = Allocator(context);
    buffer->capacity = bytes;
    buffer->streaming = streaming;
    buffer->lastUse = allocator->frame;
    allocator->buffers.Link(buffer, LIST_LINK_BEFORE, nullptr);
    return buffer;
}

void Touch(Dx9BufferAllocator* allocator, DxBuffer* buffer) {
    buffer->lastUse = allocator->frame;
    allocator->buffers.Link(buffer, LIST_LINK_BEFORE, nullptr);
}

// Moves an allocation to the streaming list, so that it goes at the end of the frame.
void Retire(Dx9BufferAllocator* allocator, Alloc* alloc) {
    CheckGuard(alloc);
    allocator->streaming.Link(alloc, LIST_LINK_BEFORE, nullptr);
}

template <typename T> T& Entry(TArray<T>& table, uint32_t id) {
    unsigned count = table.Count();
    if (id >= count) {
        table.SetCount(id + 1);
        MemZero(table.Ptr() + count, (id + 1 - count) * sizeof(T));
    }
    return table[id];
}

// A fresh allocation filled by write, or null when it cannot be had or locked (it then goes at the frame's end).
template <typename Write>
Alloc* AllocAndFill(Dx9Context* context, bool vertex, uint32_t stride, uint32_t count, bool streaming, Write write) {
    Alloc* alloc = Dx9BufferAlloc(context, vertex, stride, count, streaming);
    if (!alloc) return nullptr;
    void* data = Dx9BufferLock(context, alloc);
    if (!data) {
        Retire(context->bufferAllocator, alloc);
        return nullptr;
    }
    write(data);
    Dx9BufferUnlock(alloc);
    return alloc;
}

} // namespace

Alloc* Dx9BufferAlloc(Dx9Context* context, bool vertex, uint32_t stride, uint32_t count, bool streaming) {
    Dx9BufferAllocator* allocator = Allocator(context);
    uint32_t used = count * stride;
    DxBuffer* buffer = nullptr;
    uint32_t offset = 0, reserved = used;
    if (used < SHARED_LIMIT) {
        for (DxBuffer* b = allocator->shared[vertex].Head(); b && !buffer; b = allocator->shared[vertex].Next(b)) {
            if (b->streaming != (uint32_t)streaming || b->capacity - b->handedOut < used) continue;
            // Padding in front puts the allocation on an element boundary of its own stride.
            uint32_t padding = b->handedOut % stride ? stride - b->handedOut % stride : 0;
            if (b->capacity - b->handedOut < used + padding) continue;
            buffer = b;
            offset = b->handedOut + padding;
            reserved = used + padding;
        }
        if (!buffer) {
            buffer = CreateBuffer(context, vertex, SHARED_BYTES, streaming);
            if (!buffer) return nullptr;
            allocator->shared[vertex].Link(buffer, LIST_LINK_AFTER, nullptr);
        }
    } else {
        buffer = CreateBuffer(context, vertex, used, streaming);
        if (!buffer) return nullptr;
        allocator->dedicated[vertex].Link(buffer, LIST_LINK_AFTER, nullptr);
    }
    buffer->handedOut = offset + used;
    buffer->live += reserved;
    Alloc* alloc = new (MemAlloc(sizeof(Alloc), MEM_ZERO, __FILE__, __LINE__)) Alloc;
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

void* Dx9BufferLock(Dx9Context* context, Alloc* alloc) {
    ASSERT(alloc);
    CheckGuard(alloc);
    DxBuffer* buffer = alloc->buffer;
    ASSERT(buffer);
    ASSERT(context->bufferAllocator);
    uint32_t frame = context->bufferAllocator->frame;
    // Data of this frame is written past what the driver may still read: discard on the first lock of a
    // streaming buffer in a frame, append after that.
    uint32_t flags = buffer->streaming && buffer->lastLock != frame ? D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK
                                                                    : D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    if (context->adapter.compatFlags & COMPAT_NO_LOCK_HINTS) flags = 0;
    void* data = nullptr;
    HRESULT result = buffer->vertex ? buffer->vertex->Lock(alloc->offset, alloc->used, &data, flags)
                                    : buffer->index->Lock(alloc->offset, alloc->used, &data, flags);
    if (result == D3DERR_DRIVERINTERNALERROR) Dx9MarkDriverError(context);
    if (FAILED(result)) return nullptr;
    buffer->lastLock = frame;
    return data;
}

void Dx9BufferUnlock(Alloc* alloc) {
    DxBuffer* buffer = alloc->buffer;
    ASSERT(buffer);
    DX9_CHECK(buffer->vertex ? buffer->vertex->Unlock() : buffer->index->Unlock());
}

void Dx9BufferSetStream(Dx9Context* context, Alloc* vbAlloc) {
    ASSERT(vbAlloc->guardValue == BUFFER_GUARD_VALUE);
    DxBuffer* vertexBuffer = vbAlloc->buffer;
    ASSERT(vertexBuffer);
    ASSERT(vertexBuffer->vertex);
    ASSERT(context->bufferAllocator);
    Touch(context->bufferAllocator, vertexBuffer);
    if (context->streamBuffer == vertexBuffer->vertex && context->streamStride == vbAlloc->stride) return;
    DX9_CHECK(context->device->SetStreamSource(0, vertexBuffer->vertex, 0, vbAlloc->stride));
    context->streamBuffer = vertexBuffer->vertex;
    context->streamStride = vbAlloc->stride;
}

void Dx9BufferSetIndices(Dx9Context* context, Alloc* ibAlloc) {
    ASSERT(ibAlloc->guardValue == BUFFER_GUARD_VALUE);
    DxBuffer* indexBuffer = ibAlloc->buffer;
    ASSERT(indexBuffer);
    ASSERT(indexBuffer->index);
    ASSERT(context->bufferAllocator);
    Touch(context->bufferAllocator, indexBuffer);
    if (context->indexBuffer == indexBuffer->index) return;
    DX9_CHECK(context->device->SetIndices(indexBuffer->index));
    context->indexBuffer = indexBuffer->index;
}

void Dx9BufferAllocGetRange(const Alloc* alloc, uint32_t* first, uint32_t* count) {
    CheckGuard(alloc);
    // clang-format off
    ASSERT((alloc->offset % alloc->stride) == 0);
    ASSERT((alloc->used % alloc->stride) == 0);
    // clang-format on
    *first = alloc->offset / alloc->stride;
    *count = alloc->used / alloc->stride;
}

uint32_t Dx9BufferAllocGetFvf(const Alloc* alloc) {
    CheckGuard(alloc);
    ASSERT(alloc->fvf);
    return alloc->fvf;
}

void Dx9GeosetBuffers(Dx9Context* context, const uint8_t* item, uint32_t shaderFlags, Dx9Geometry* out) {
    const GrDdiCallbacks& gr = IDx9::Gr();
    Dx9BufferAllocator* allocator = Allocator(context);
    uint32_t geosetId = ReadLe32(item + DX9_ITEM_GEOMETRY);
    Entry(context->geosetIndices, geosetId);
    Dx9GeosetVertices& geosetVb = Entry(context->geosetVertices, geosetId);
    Dx9GeosetIndices& geosetIb = context->geosetIndices[geosetId];
    *out = {};

    if (Alloc* vbAlloc = geosetVb.vertex) {
        ASSERT(vbAlloc->guardValue == BUFFER_GUARD_VALUE);
        ASSERT(vbAlloc->fvf != 0);
        if (vbAlloc->buffer) {
            out->vertex = vbAlloc;
            out->fvf = geosetVb.fvf;
            out->cpuTransformed = geosetVb.cpuTransformed;
        } else {
            geosetVb = {};
            Retire(allocator, vbAlloc);
        }
    }
    if (Alloc* ibAlloc = geosetIb.index) {
        ASSERT(ibAlloc->guardValue == BUFFER_GUARD_VALUE);
        ASSERT(ibAlloc->fvf == 0);
        if (ibAlloc->buffer && !(shaderFlags & DDI_SORT)) {
            out->index = ibAlloc;
            out->drawVertexCount = geosetIb.drawVertexCount;
        } else {
            geosetIb = {};
            Retire(allocator, ibAlloc);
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
            uint32_t destFvf = sourceFvf;
            if (((shaderFlags & DRAW_NORMAL_UNLESS_DIFFUSE) && !(sourceFvf & GR_FVF_DIFFUSE)) ||
                (shaderFlags & DRAW_NORMAL))
                destFvf |= GR_FVF_NORMAL;
            if ((shaderFlags & DRAW_TANGENT_FRAME) &&
                (!(sourceFvf & GR_FVF_TANGENT_FRAME) || (sourceFvf & VECTORS) == VECTORS))
                destFvf = (destFvf & ~VECTORS) | GR_FVF_TANGENT_FRAME;
            uint32_t highestGroup = 0;
            if ((sourceFvf & GR_FVF_GROUP) && vertexCount) {
                const uint8_t* last = (const uint8_t*)vertices + (size_t)(vertexCount - 1) * GrFvfGetStride(sourceFvf);
                highestGroup = ReadLe32(last + GrFvfGetOffset(sourceFvf, GR_FVF_GROUP));
            }
            // Groups beyond what the vertex shader can hold are placed on the CPU, every frame.
            bool dynamicVertices =
                (destFvf & GR_FVF_GROUP) &&
                ((context->adapter.compatFlags & COMPAT_SOFTWARE_SKINNING) || highestGroup >= context->skinningGroups);
            const GrMatrix* groups = nullptr;
            if (dynamicVertices) {
                destFvf &= ~GR_FVF_GROUP;
                gr.GrDdiModelGetTransform(ReadLe32(item + DX9_ITEM_MODEL), ReadLe32(item + DX9_ITEM_SUBMODEL), &groups);
            }
            if ((sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP)) ASSERT(dynamicVertices);
            uint32_t fvf = Dx9FvfFromGr(destFvf);
            ASSERT(fvf);
            unsigned count = dynamicVertices ? drawVertexCount : vertexCount;
            Alloc* alloc =
                AllocAndFill(context, true, GrFvfGetStride(destFvf), count, dynamicVertices, [&](void* data) {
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
            out->cpuTransformed = (sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP);
            if (!dynamicVertices) {
                ASSERT(!geosetVb.vertex);
                geosetVb = {alloc, fvf, out->cpuTransformed};
                registered = true;
            }
        }
        if (!out->index && indexCount) {
            bool sorted = (shaderFlags & DDI_SORT) != 0;
            Alloc* alloc = AllocAndFill(context, false, 2, indexCount, sorted, [&](void* data) {
                uint16_t* dest = (uint16_t*)data;
                if (!sorted) {
                    MemCopy(dest, indices, indexCount * 2u);
                    return;
                }
                // Sorted in a scratch copy: the buffer is write-only.
                TArray<uint16_t> scratch;
                scratch.SetCount(indexCount);
                MemCopy(scratch.Ptr(), indices, indexCount * 2u);
                DdiSortTriangles(gr, ReadLe32(item + DX9_ITEM_FRUSTUM), ReadLe32(item + DX9_ITEM_MODEL),
                                 ReadLe32(item + DX9_ITEM_SUBMODEL), shaderFlags, vertices, sourceFvf, vertexCount,
                                 scratch.Ptr(), indexCount);
                MemCopy(dest, scratch.Ptr(), indexCount * 2u);
            });
            if (!alloc) {
                *out = {};
                return;
            }
            out->index = alloc;
            out->drawVertexCount = drawVertexCount;
            if (!sorted) {
                ASSERT(!geosetIb.index);
                geosetIb = {alloc, drawVertexCount};
                registered = true;
            }
        }
        if (registered) gr.GrDdiRegisterId(context->deviceIndex, DDI_ID_GEOSET, geosetId);
    }
    gr.GrDdiPerfAddCounter(out->cpuTransformed ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                                               : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
                           out->vertex->used / out->vertex->stride);
}

void Dx9DynasetOutput(Dx9Context* context, const uint8_t* item, Dx9Geometry* out) {
    const GrDdiCallbacks& gr = IDx9::Gr();
    Allocator(context);
    *out = {};
    uint32_t dynasetId = ReadLe32(item + DX9_ITEM_GEOMETRY);
    uint32_t grFvf = gr.GrDdiDynasetGetFvf(dynasetId);
    uint32_t fvf = Dx9FvfFromGr(grFvf);
    ASSERT(fvf);
    unsigned vertexCount = gr.GrDdiDynasetGetVertexCount(dynasetId);
    unsigned indexCount = gr.GrDdiDynasetGetIndexCount(dynasetId);
    if (!vertexCount) return;
    Alloc* vertex = Dx9BufferAlloc(context, true, GrFvfGetStride(grFvf), vertexCount, true);
    Alloc* index = vertex && indexCount ? Dx9BufferAlloc(context, false, 2, indexCount, true) : nullptr;
    if (!vertex || (indexCount && !index)) return; // what was had goes at the end of the frame
    vertex->fvf = fvf;
    void* vertices = Dx9BufferLock(context, vertex);
    void* indices = vertices && index ? Dx9BufferLock(context, index) : nullptr;
    if (!vertices || (index && !indices)) {
        if (vertices) Dx9BufferUnlock(vertex);
        return;
    }
    const GrMatrix* groups = nullptr;
    gr.GrDdiModelGetTransform(ReadLe32(item + DX9_ITEM_MODEL), ReadLe32(item + DX9_ITEM_SUBMODEL), &groups);
    unsigned transformed = 0;
    gr.GrDdiDynasetOutput(vertexCount, vertices, grFvf, indexCount, (uint16_t*)indices, dynasetId,
                          ReadLe32(item + DX9_ITEM_FRUSTUM), groups, &transformed, 0);
    if (!vertex->buffer || (index && !index->buffer)) FATAL("buffer");
    if (index) Dx9BufferUnlock(index);
    Dx9BufferUnlock(vertex);
    *out = {transformed, fvf, vertex, index, vertexCount};
}

void Dx9GeosetReleaseIndices(Dx9Context* context, uint32_t geosetId) {
    if (!context->bufferAllocator || geosetId >= context->geosetIndices.Count()) return;
    Dx9GeosetIndices& entry = context->geosetIndices[geosetId];
    if (entry.index) Retire(context->bufferAllocator, entry.index);
    entry = {};
}

void Dx9GeosetReleaseVertices(Dx9Context* context, uint32_t geosetId) {
    if (!context->bufferAllocator || geosetId >= context->geosetVertices.Count()) return;
    Dx9GeosetVertices& entry = context->geosetVertices[geosetId];
    if (entry.vertex) Retire(context->bufferAllocator, entry.vertex);
    entry = {};
}

void Dx9BufferEndFrame(Dx9Context* context) {
    Dx9BufferAllocator* allocator = context->bufferAllocator;
    if (!allocator) return;
    while (Alloc* alloc = allocator->streaming.Head()) {
        CheckGuard(alloc);
        DxBuffer* buffer = alloc->buffer;
        if (buffer && alloc->reserved == buffer->capacity)
            ReleaseBuffer(context, buffer);
        else if (buffer)
            buffer->live -= alloc->reserved;
        FreeAlloc(allocator, alloc);
    }
    for (DxBuffer* buffer = allocator->buffers.Head(); buffer;) {
        DxBuffer* next = allocator->buffers.Next(buffer);
        if (allocator->frame - buffer->lastUse >= IDLE_FRAMES) {
            ReleaseBuffer(context, buffer);
        } else if (buffer->streaming) {
            buffer->handedOut = buffer->live = 0;
        } else if (buffer->capacity * 3 / 4 < buffer->handedOut && buffer->live < buffer->capacity / 4) {
            // Mostly dead: its allocations are rebuilt elsewhere and the buffer starts over.
            while (Alloc* alloc = buffer->allocs.Head()) {
                alloc->buffer = nullptr;
                buffer->allocs.Unlink(alloc);
            }
            buffer->handedOut = buffer->live = 0;
            void* data;
            HRESULT result = buffer->vertex ? buffer->vertex->Lock(0, buffer->capacity, &data, D3DLOCK_DISCARD)
                                            : buffer->index->Lock(0, buffer->capacity, &data, D3DLOCK_DISCARD);
            if (!FAILED(result)) DX9_CHECK(buffer->vertex ? buffer->vertex->Unlock() : buffer->index->Unlock());
        }
        buffer = next;
    }
    if (!++allocator->frame) allocator->frame = 1;
}

void Dx9BufferDestroyAll(Dx9Context* context) {
    ASSERT(!context->drawInBatch);
    if (Dx9BufferAllocator* allocator = context->bufferAllocator) {
        while (DxBuffer* buffer = allocator->buffers.Head())
            ReleaseBuffer(context, buffer);
        while (Alloc* alloc = allocator->allocs.Head())
            FreeAlloc(allocator, alloc);
        allocator->~Dx9BufferAllocator();
        MemFree(allocator);
        context->bufferAllocator = nullptr;
    }
    context->geosetIndices.Free();
    context->geosetVertices.Free();
}
