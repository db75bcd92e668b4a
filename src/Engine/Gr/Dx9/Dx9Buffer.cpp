/*
 * Implements the shared buffer interface on Direct3D 9: creating, releasing, mapping and binding
 * vertex and index buffers. A buffer keeps its API object as an integer, and its vertex flag tells
 * which of the two interfaces that is. The context remembers the bound stream, stride and indices
 * so that repeated binds cost no API call; releasing a buffer must therefore clear what is
 * remembered of it.
 */
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Local.h"

namespace {

// Null for an index buffer, as IndexBuffer is for a vertex buffer, so a caller can ask both and
// act on the one that is set.
IDirect3DVertexBuffer9* VertexBuffer(const DdiBuffer* buffer) {
    return buffer->vertex ? reinterpret_cast<IDirect3DVertexBuffer9*>(buffer->object) : nullptr;
}

IDirect3DIndexBuffer9* IndexBuffer(const DdiBuffer* buffer) {
    return buffer->vertex ? nullptr : reinterpret_cast<IDirect3DIndexBuffer9*>(buffer->object);
}

HRESULT CreateObject(Dx9Context* context, DdiBuffer* buffer, D3DPOOL pool) {
    uint32_t usage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
    // A device that processes vertices in software needs buffers created for that use.
    if (context->softwareVertexProcessing) usage |= D3DUSAGE_SOFTWAREPROCESSING;
    HRESULT result;
    if (buffer->vertex) {
        IDirect3DVertexBuffer9* made = nullptr;
        result = context->device->CreateVertexBuffer(buffer->capacity, usage, 0, pool, &made, nullptr);
        // Stored whatever the result: made starts as null, so a creation that yields no object
        // leaves 0 here.
        buffer->object = reinterpret_cast<uintptr_t>(made);
    } else {
        IDirect3DIndexBuffer9* made = nullptr;
        result = context->device->CreateIndexBuffer(buffer->capacity, usage, D3DFMT_INDEX16, pool, &made, nullptr);
        buffer->object = reinterpret_cast<uintptr_t>(made);
    }
    return result;
}

HRESULT Lock(DdiBuffer* buffer, uint32_t offset, uint32_t bytes, void** data, uint32_t flags) {
    return buffer->vertex ? VertexBuffer(buffer)->Lock(offset, bytes, data, flags)
                          : IndexBuffer(buffer)->Lock(offset, bytes, data, flags);
}

HRESULT Unlock(DdiBuffer* buffer) {
    return buffer->vertex ? VertexBuffer(buffer)->Unlock() : IndexBuffer(buffer)->Unlock();
}

} // namespace

// Video memory first, again after evicting managed resources, then system memory; false when none gives it.
bool Dx9BufferCreate(DdiDevice* device, DdiBuffer* buffer) {
    Dx9Context* context = IDx9::Of(device);
    HRESULT result = CreateObject(context, buffer, D3DPOOL_DEFAULT);
    // Out of memory and an internal driver error are not retried; they go straight to their
    // handling below.
    if (FAILED(result) && result != D3DERR_DRIVERINTERNALERROR && result != E_OUTOFMEMORY) {
        context->device->EvictManagedResources();
        result = CreateObject(context, buffer, D3DPOOL_DEFAULT);
        if (FAILED(result) && result != D3DERR_DRIVERINTERNALERROR && result != E_OUTOFMEMORY)
            result = CreateObject(context, buffer, D3DPOOL_SYSTEMMEM);
    }
    if (result == E_OUTOFMEMORY) MemOutOfMemory(__FILE__, __LINE__);
    if (result == D3DERR_DRIVERINTERNALERROR) Dx9MarkDriverError(context);
    return !FAILED(result);
}

void Dx9BufferRelease(DdiDevice* device, DdiBuffer* buffer) {
    Dx9Context* context = IDx9::Of(device);
    // What is bound here must be bound again, even to a new buffer at the same address.
    IDirect3DVertexBuffer9* vertex = VertexBuffer(buffer);
    IDirect3DIndexBuffer9* index = IndexBuffer(buffer);
    if (vertex && vertex == context->streamBuffer) context->streamBuffer = nullptr;
    if (index && index == context->indexBuffer) context->indexBuffer = nullptr;
    if (vertex) vertex->Release();
    if (index) index->Release();
    buffer->object = 0;
}

// Gives a pointer to the allocation's own bytes, or null when the lock fails. A successful map has
// to be ended by Dx9BufferUnmap.
void* Dx9BufferMap(DdiDevice* device, DdiBufferAlloc* alloc) {
    Dx9Context* context = IDx9::Of(device);
    ASSERT(alloc);
    DdiBufferCheckGuard(alloc);
    DdiBuffer* buffer = alloc->buffer;
    ASSERT(buffer);
    ASSERT(context->bufferAllocator);
    uint32_t frame = context->bufferAllocator->frame;
    // Data of this frame is written past what the driver may still read: discard on the first lock of a
    // streaming buffer in a frame, append after that.
    uint32_t flags = buffer->streaming && buffer->lastMap != frame ? D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK
                                                                   : D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    // Flags of 0 ask for a plain lock, which promises the driver nothing and may wait until it has
    // finished with the buffer.
    if (context->adapter.compatFlags & COMPAT_NO_LOCK_HINTS) flags = 0;
    void* data = nullptr;
    HRESULT result = Lock(buffer, alloc->offset, alloc->used, &data, flags);
    if (result == D3DERR_DRIVERINTERNALERROR) Dx9MarkDriverError(context);
    if (FAILED(result)) return nullptr;
    // Set just after a successful lock, so that after a failed one the next map of a streaming
    // buffer in this frame still discards.
    buffer->lastMap = frame;
    return data;
}

void Dx9BufferUnmap(DdiDevice*, DdiBufferAlloc* alloc) {
    ASSERT(alloc->buffer);
    DX9_CHECK(Unlock(alloc->buffer));
}

// Locks the whole buffer with discard and unlocks it unwritten, which drops the old contents. A
// failed lock is passed over.
void Dx9BufferDiscard(DdiDevice*, DdiBuffer* buffer) {
    void* data;
    if (!FAILED(Lock(buffer, 0, buffer->capacity, &data, D3DLOCK_DISCARD))) DX9_CHECK(Unlock(buffer));
}

void Dx9GeometryBegin(DdiDevice*, bool, uint32_t) {}

void Dx9BufferSetStream(Dx9Context* context, DdiBufferAlloc* alloc) {
    DdiBufferCheckGuard(alloc);
    DdiBuffer* buffer = alloc->buffer;
    ASSERT(buffer);
    IDirect3DVertexBuffer9* vertex = VertexBuffer(buffer);
    ASSERT(vertex);
    // Touched before the early return, so that a use is recorded even when the binding stays the
    // same.
    DdiBufferTouch(context, buffer);
    // The stride is compared too, because allocations with different strides can share one buffer.
    if (context->streamBuffer == vertex && context->streamStride == alloc->stride) return;
    // The stream starts at byte 0 of the buffer; the allocation's offset is not applied here.
    DX9_CHECK(context->device->SetStreamSource(0, vertex, 0, alloc->stride));
    context->streamBuffer = vertex;
    context->streamStride = alloc->stride;
}

void Dx9BufferSetIndices(Dx9Context* context, DdiBufferAlloc* alloc) {
    DdiBufferCheckGuard(alloc);
    DdiBuffer* buffer = alloc->buffer;
    ASSERT(buffer);
    IDirect3DIndexBuffer9* index = IndexBuffer(buffer);
    ASSERT(index);
    DdiBufferTouch(context, buffer);
    // Just the object is compared: the index format is fixed at creation, and alloc->offset is not
    // applied here either.
    if (context->indexBuffer == index) return;
    DX9_CHECK(context->device->SetIndices(index));
    context->indexBuffer = index;
}
