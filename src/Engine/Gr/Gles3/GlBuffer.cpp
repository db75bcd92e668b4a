#include <algorithm>
#include <memory>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Gles3/GlLocal.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"

using Alloc = IGles3::GlBufferAlloc;

namespace {

constexpr uint32_t SHARED_BYTES = 0x40000;
constexpr uint32_t SHARED_LIMIT = SHARED_BYTES * 2 / 3; // 174,762
constexpr uint32_t IDLE_FRAMES = 601;

// Draw flags of the shader that shape a geoset's buffers.
enum : uint32_t {
    DRAW_NORMAL_UNLESS_DIFFUSE = 0x80000,
    DRAW_NORMAL = 0x100000,
    DRAW_TANGENT_FRAME = 0x200000,
};

constexpr uint32_t VECTORS = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;

void CheckGuard(const Alloc* alloc) {
    ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE);
}

GlBufferAllocator* Allocator(GlContext* context) {
    if (!context->bufferAllocator) {
        context->bufferAllocator =
            new (MemAlloc(sizeof(GlBufferAllocator), MEM_ZERO, __FILE__, __LINE__)) GlBufferAllocator;
        context->bufferAllocator->frame = 1;
    }
    return context->bufferAllocator;
}

// The buffer goes with its GL object; its allocations stay, without buffer, for their owners to rebuild.
void ReleaseBuffer(GlBufferAllocator* allocator, GlBuffer* buffer) {
    while (Alloc* alloc = buffer->allocs.Head()) {
        alloc->buffer = nullptr;
        buffer->allocs.Unlink(alloc);
    }
    g_gl.glDeleteBuffers(1, &buffer->name);
    MemFree(buffer->memory);
    allocator->buffers.Unlink(buffer);
    for (unsigned kind = 0; kind < 2; ++kind) {
        allocator->shared[kind].Unlink(buffer);
        allocator->dedicated[kind].Unlink(buffer);
    }
    buffer->~GlBuffer();
    MemFree(buffer);
}

void FreeAlloc(GlBufferAllocator* allocator, Alloc* alloc) {
    CheckGuard(alloc);
    alloc->guardValue = BUFFER_GUARD_FREED;
    if (alloc->buffer) alloc->buffer->allocs.Unlink(alloc);
    allocator->allocs.Unlink(alloc);
    allocator->streaming.Unlink(alloc);
    std::destroy_at(alloc);
    MemFree(alloc);
}

GlBuffer* CreateBuffer(GlContext* context, bool vertex, uint32_t bytes, bool streaming) {
    ASSERT(context->bufferActiveArray);
    GlBuffer* buffer = new (MemAlloc(sizeof(GlBuffer), MEM_ZERO, __FILE__, __LINE__)) GlBuffer;
    buffer->target = vertex ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
    buffer->capacity = bytes;
    buffer->streaming = streaming;
    g_gl.glGetError();
    g_gl.glGenBuffers(1, &buffer->name);
    g_gl.glBindBuffer(buffer->target, buffer->name);
    g_gl.glBufferData(buffer->target, bytes, nullptr, streaming ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    if (GLenum error = g_gl.glGetError()) {
        g_gl.glDeleteBuffers(1, &buffer->name);
        if (error == GL_OUT_OF_MEMORY) MemOutOfMemory(__FILE__, __LINE__);
        GlCheckError(error, __FILE__, __LINE__);
    }
    Allocator(context)->buffers.Link(buffer, LIST_LINK_BEFORE, nullptr);
    return buffer;
}

void Touch(GlBufferAllocator* allocator, GlBuffer* buffer) {
    buffer->lastUse = allocator->frame;
    allocator->buffers.Link(buffer, LIST_LINK_BEFORE, nullptr);
}

// Moves an allocation to the streaming list, so that it goes at the end of the frame.
void Retire(GlBufferAllocator* allocator, Alloc* alloc) {
    CheckGuard(alloc);
    allocator->streaming.Link(alloc, LIST_LINK_BEFORE, nullptr);
}

GlVertexArray& Entry(TArray<GlVertexArray>& table, uint32_t id) {
    unsigned count = table.Count();
    if (id >= count) {
        table.SetCount(id + 1);
        MemZero(table.Ptr() + count, (id + 1 - count) * sizeof(GlVertexArray));
    }
    return table[id];
}

void BindArray(GlContext* context, GlVertexArray& entry) {
    if (!entry.array) g_gl.glGenVertexArrays(1, &entry.array);
    if (context->bufferActiveArray == entry.array) return;
    g_gl.glBindVertexArray(entry.array);
    context->bufferActiveArray = entry.array;
}

void SetVertexLayout(uint32_t fvf, uint32_t base) {
    GLuint attribute = 0;
    GLsizei stride = (GLsizei)GrFvfGetStride(fvf);
    auto pointer = [&](GLint size, GLenum type, bool normalised, uint32_t offset) {
        g_gl.glEnableVertexAttribArray(attribute);
        g_gl.glVertexAttribPointer(attribute++, size, type, normalised, stride,
                                   (const void*)(uintptr_t)(base + offset));
    };
    pointer(3, GL_FLOAT, false, 0);
    if (fvf & GR_FVF_GROUP) pointer(4, GL_UNSIGNED_BYTE, true, GrFvfGetOffset(fvf, GR_FVF_GROUP));
    if (fvf & GR_FVF_NORMAL) pointer(3, GL_FLOAT, false, GrFvfGetOffset(fvf, GR_FVF_NORMAL));
    if (fvf & GR_FVF_DIFFUSE) pointer(4, GL_UNSIGNED_BYTE, true, GrFvfGetOffset(fvf, GR_FVF_DIFFUSE));
    if (fvf & GR_FVF_TANGENT) pointer(3, GL_FLOAT, false, GrFvfGetOffset(fvf, GR_FVF_TANGENT));
    if (fvf & GR_FVF_BITANGENT) pointer(3, GL_FLOAT, false, GrFvfGetOffset(fvf, GR_FVF_BITANGENT));
    if (fvf & GR_FVF_TANGENT_FRAME) {
        uint32_t offset = GrFvfGetOffset(fvf, GR_FVF_TANGENT_FRAME);
        for (uint32_t word = 0; word < 3; ++word)
            pointer(4, GL_UNSIGNED_BYTE, true, offset + 4 * word);
    }
    for (unsigned set = 0; set < GR_FVF_TEXCOORD_COUNT(fvf); ++set)
        pointer(2, GL_FLOAT, false, GrFvfGetTexCoordOffset(fvf, set));
}

} // namespace

Alloc* GlBufferAlloc(GlContext* context, bool vertex, uint32_t stride, uint32_t count, bool streaming) {
    GlBufferAllocator* allocator = Allocator(context);
    uint32_t used = count * stride;
    GlBuffer* buffer = nullptr;
    uint32_t offset = 0, reserved = used;
    if (used < SHARED_LIMIT) {
        for (GlBuffer* b = allocator->shared[vertex].Head(); b && !buffer; b = allocator->shared[vertex].Next(b)) {
            if (b->streaming != (uint32_t)streaming || b->capacity - b->handedOut < used) continue;
            uint32_t padding = b->handedOut % stride ? stride - b->handedOut % stride : 0;
            if (b->capacity - b->handedOut < used + padding) continue;
            buffer = b;
            offset = b->handedOut + padding;
            reserved = used + padding;
            g_gl.glBindBuffer(buffer->target, buffer->name);
        }
        if (!buffer) {
            buffer = CreateBuffer(context, vertex, SHARED_BYTES, streaming);
            allocator->shared[vertex].Link(buffer, LIST_LINK_AFTER, nullptr);
        }
    } else {
        buffer = CreateBuffer(context, vertex, used, streaming);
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

uint8_t* GlBufferWrite(GlContext* context, Alloc* alloc) {
    CheckGuard(alloc);
    GlBuffer* buffer = alloc->buffer;
    ASSERT(buffer);
    if (!buffer->memory) buffer->memory = (uint8_t*)MemAlloc(buffer->capacity, 0, __FILE__, __LINE__);
    buffer->lastWrite = Allocator(context)->frame;
    return buffer->memory + alloc->offset;
}

void GlBufferUpload(Alloc* alloc) {
    ASSERT(alloc);
    GlBuffer* buffer = alloc->buffer;
    ASSERT(buffer);
    ASSERT(buffer->memory);
    g_gl.glBindBuffer(buffer->target, buffer->name);
    g_gl.glBufferSubData(buffer->target, alloc->offset, alloc->used, buffer->memory + alloc->offset);
    // A dedicated static buffer is written once.
    if (!buffer->streaming && !alloc->offset && alloc->reserved == buffer->capacity) {
        MemFree(buffer->memory);
        buffer->memory = nullptr;
    }
}

void GlBufferBind(GlContext* context, const uint8_t* item, Alloc* vertexAlloc, Alloc* indexAlloc) {
    ASSERT(context->bufferAllocator);
    bool dynaset = ReadLe32(item + 4) == DDI_CMD_BATCH_DRAW_DYNASET;
    TArray<GlVertexArray>& table = dynaset ? context->dynasetArrays : context->geosetArrays;
    GlVertexArray& array = table[ReadLe32(item + GL_ITEM_GEOMETRY)];
    ASSERT(array.array);
    ASSERT(vertexAlloc->guardValue == BUFFER_GUARD_VALUE);
    if (indexAlloc) ASSERT(indexAlloc->guardValue == BUFFER_GUARD_VALUE);
    GlBufferAllocator* allocator = context->bufferAllocator;
    Touch(allocator, vertexAlloc->buffer);
    if (indexAlloc) Touch(allocator, indexAlloc->buffer);
    BindArray(context, array);
    if (array.vertexBound != vertexAlloc) {
        g_gl.glBindBuffer(GL_ARRAY_BUFFER, vertexAlloc->buffer->name);
        GlSetFvf(context, vertexAlloc->fvf, vertexAlloc->offset);
        array.vertexBound = vertexAlloc;
    }
    if (indexAlloc && array.indexBound != indexAlloc) {
        g_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexAlloc->buffer->name);
        array.indexBound = indexAlloc;
    }
}

void GlBufferAllocGetRange(const Alloc* alloc, uint32_t* first, uint32_t* count) {
    CheckGuard(alloc);
    // clang-format off
    ASSERT((alloc->offset % alloc->stride) == 0);
    ASSERT((alloc->used % alloc->stride) == 0);
    // clang-format on
    *first = alloc->offset / alloc->stride;
    *count = alloc->used / alloc->stride;
}

void GlGeosetBuffers(GlContext* context, const uint8_t* item, uint32_t shaderFlags, GlGeometry* out) {
    const GrDdiCallbacks& gr = IGles3::Gr();
    GlBufferAllocator* allocator = Allocator(context);
    uint32_t geosetId = ReadLe32(item + GL_ITEM_GEOMETRY);
    GlVertexArray& geosetArray = Entry(context->geosetArrays, geosetId);
    BindArray(context, geosetArray);
    *out = {};

    if (Alloc* cached = geosetArray.cachedVertex) {
        CheckGuard(cached);
        ASSERT(cached->fvf != 0);
        if (cached->buffer) {
            out->vertex = cached;
            out->fvf = geosetArray.fvf;
            out->cpuTransformed = geosetArray.cpuTransformed;
        } else {
            geosetArray.cachedVertex = nullptr;
            Retire(allocator, cached);
        }
    }
    if (Alloc* cached = geosetArray.cachedIndex) {
        CheckGuard(cached);
        ASSERT(cached->fvf == 0);
        if (cached->buffer && !(shaderFlags & DDI_SORT)) {
            out->index = cached;
            out->drawVertexCount = geosetArray.drawVertexCount;
        } else {
            geosetArray.cachedIndex = nullptr;
            Retire(allocator, cached);
        }
    }
    if (out->vertex && out->index) return;

    unsigned indexCount, vertexCount, drawVertexCount;
    const uint16_t* indices;
    const void* vertices;
    uint32_t sourceFvf;
    gr.GrDdiGeosetGetInfo(geosetId, &indexCount, &indices, &drawVertexCount);
    gr.GrDdiGeosetGetData(geosetId, &vertexCount, &vertices, &sourceFvf);
    bool registered = false;

    if (!out->vertex) {
        uint32_t fvf = sourceFvf;
        if (((shaderFlags & DRAW_NORMAL_UNLESS_DIFFUSE) && !(sourceFvf & GR_FVF_DIFFUSE)) ||
            (shaderFlags & DRAW_NORMAL))
            fvf |= GR_FVF_NORMAL;
        if ((shaderFlags & DRAW_TANGENT_FRAME) &&
            (!(sourceFvf & GR_FVF_TANGENT_FRAME) || (sourceFvf & VECTORS) == VECTORS))
            fvf = (fvf & ~VECTORS) | GR_FVF_TANGENT_FRAME;
        uint32_t highestGroup = 0;
        if ((sourceFvf & GR_FVF_GROUP) && vertexCount) {
            const uint8_t* last = (const uint8_t*)vertices + (size_t)(vertexCount - 1) * GrFvfGetStride(sourceFvf);
            highestGroup = ReadLe32(last + GrFvfGetOffset(sourceFvf, GR_FVF_GROUP));
        }
        bool dynamicVertices = (fvf & GR_FVF_GROUP) && highestGroup >= context->skinningGroups;
        const GrMatrix* groups = nullptr;
        if (dynamicVertices) {
            fvf &= ~GR_FVF_GROUP;
            gr.GrDdiModelGetTransform(ReadLe32(item + GL_ITEM_MODEL), ReadLe32(item + GL_ITEM_SUBMODEL), &groups);
        }
        if ((sourceFvf & GR_FVF_GROUP) && !(fvf & GR_FVF_GROUP)) ASSERT(dynamicVertices);
        ASSERT(fvf);
        unsigned count = dynamicVertices ? drawVertexCount : vertexCount;
        Alloc* alloc = GlBufferAlloc(context, true, GrFvfGetStride(fvf), count, dynamicVertices);
        alloc->fvf = fvf;
        gr.GrDdiConvertFvf(GlBufferWrite(context, alloc), fvf, vertices, sourceFvf, count, groups);
        GlBufferUpload(alloc);
        out->vertex = alloc;
        out->fvf = fvf;
        out->cpuTransformed = (sourceFvf & GR_FVF_GROUP) && !(fvf & GR_FVF_GROUP);
        if (!dynamicVertices) {
            ASSERT(!geosetArray.cachedVertex);
            geosetArray.cachedVertex = alloc;
            geosetArray.fvf = fvf;
            geosetArray.cpuTransformed = out->cpuTransformed;
            registered = true;
        }
    }
    if (!out->index && indexCount) {
        bool sorted = (shaderFlags & DDI_SORT) != 0;
        Alloc* alloc = GlBufferAlloc(context, false, 2, indexCount, sorted);
        uint16_t* dest = (uint16_t*)GlBufferWrite(context, alloc);
        MemCopy(dest, indices, indexCount * 2u);
        if (sorted)
            DdiSortTriangles(gr, ReadLe32(item + GL_ITEM_FRUSTUM), ReadLe32(item + GL_ITEM_MODEL),
                             ReadLe32(item + GL_ITEM_SUBMODEL), shaderFlags, vertices, sourceFvf, vertexCount, dest,
                             indexCount);
        GlBufferUpload(alloc);
        out->index = alloc;
        out->drawVertexCount = drawVertexCount;
        if (!sorted) {
            ASSERT(!geosetArray.cachedIndex);
            geosetArray.cachedIndex = alloc;
            geosetArray.drawVertexCount = drawVertexCount;
            registered = true;
        }
    }
    if (registered) gr.GrDdiRegisterId(context->deviceIndex, DDI_ID_GEOSET, geosetId);
    gr.GrDdiPerfAddCounter(out->cpuTransformed ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                                               : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
                           out->vertex->used / out->vertex->stride);
}

void GlDynasetOutput(GlContext* context, const uint8_t* item, GlGeometry* out) {
    const GrDdiCallbacks& gr = IGles3::Gr();
    Allocator(context);
    uint32_t dynasetId = ReadLe32(item + GL_ITEM_GEOMETRY);
    GlVertexArray& array = Entry(context->dynasetArrays, dynasetId);
    BindArray(context, array);
    *out = {};
    uint32_t fvf = gr.GrDdiDynasetGetFvf(dynasetId);
    ASSERT(fvf);
    unsigned vertexCount = gr.GrDdiDynasetGetVertexCount(dynasetId);
    Alloc* vertex = GlBufferAlloc(context, true, GrFvfGetStride(fvf), vertexCount, true);
    vertex->fvf = fvf;
    GlSetFvf(context, fvf, vertex->offset);
    array.vertexBound = vertex;
    unsigned indexCount = gr.GrDdiDynasetGetIndexCount(dynasetId);
    Alloc* index = indexCount ? GlBufferAlloc(context, false, 2, indexCount, true) : nullptr;
    array.indexBound = index;
    const GrMatrix* groups = nullptr;
    gr.GrDdiModelGetTransform(ReadLe32(item + GL_ITEM_MODEL), ReadLe32(item + GL_ITEM_SUBMODEL), &groups);
    unsigned transformed = 0;
    gr.GrDdiDynasetOutput(vertexCount, GlBufferWrite(context, vertex), fvf, indexCount,
                          index ? (uint16_t*)GlBufferWrite(context, index) : nullptr, dynasetId,
                          ReadLe32(item + GL_ITEM_FRUSTUM), groups, &transformed, 0);
    if (index) GlBufferUpload(index);
    GlBufferUpload(vertex);
    out->vertex = vertex;
    out->index = index;
    out->fvf = fvf;
    out->cpuTransformed = transformed;
    out->drawVertexCount = vertexCount;
}

void GlGeosetRelease(GlContext* context, uint32_t geosetId) {
    if (!context->bufferAllocator || geosetId >= context->geosetArrays.Count()) return;
    GlVertexArray& entry = context->geosetArrays[geosetId];
    if (entry.cachedVertex) Retire(context->bufferAllocator, entry.cachedVertex);
    if (entry.cachedIndex) Retire(context->bufferAllocator, entry.cachedIndex);
    entry.cachedVertex = entry.cachedIndex = nullptr;
}

void GlBufferEndFrame(GlContext* context) {
    GlBufferAllocator* allocator = context->bufferAllocator;
    if (!allocator) return;
    while (Alloc* alloc = allocator->streaming.Head()) {
        CheckGuard(alloc);
        GlBuffer* buffer = alloc->buffer;
        if (buffer && alloc->reserved == buffer->capacity)
            ReleaseBuffer(allocator, buffer);
        else if (buffer)
            buffer->live -= alloc->reserved;
        FreeAlloc(allocator, alloc);
    }
    for (GlBuffer* buffer = allocator->buffers.Head(); buffer;) {
        GlBuffer* next = allocator->buffers.Next(buffer);
        if (allocator->frame - buffer->lastUse >= IDLE_FRAMES) {
            ReleaseBuffer(allocator, buffer);
        } else if (buffer->streaming) {
            buffer->handedOut = buffer->live = 0;
        } else if (buffer->capacity * 3 / 4 < buffer->handedOut && buffer->live < buffer->capacity / 4) {
            // Mostly dead: its allocations are rebuilt elsewhere and the buffer starts over.
            while (Alloc* alloc = buffer->allocs.Head()) {
                alloc->buffer = nullptr;
                buffer->allocs.Unlink(alloc);
            }
            buffer->handedOut = buffer->live = 0;
            MemFree(buffer->memory);
            buffer->memory = nullptr;
        }
        buffer = next;
    }
    if (!++allocator->frame) allocator->frame = 1;
}

void GlBufferDestroyAll(GlContext* context) {
    ASSERT(!context->drawInBatch);
    if (GlBufferAllocator* allocator = context->bufferAllocator) {
        while (GlBuffer* buffer = allocator->buffers.Head())
            ReleaseBuffer(allocator, buffer);
        while (Alloc* alloc = allocator->allocs.Head())
            FreeAlloc(allocator, alloc);
        allocator->~GlBufferAllocator();
        MemFree(allocator);
        context->bufferAllocator = nullptr;
    }
    for (TArray<GlVertexArray>* table : {&context->dynasetArrays, &context->geosetArrays}) {
        for (unsigned i = 0; i < table->Count(); ++i)
            if ((*table)[i].array) g_gl.glDeleteVertexArrays(1, &(*table)[i].array);
        table->Free();
    }
    if (context->bufferActiveArray) g_gl.glBindVertexArray(0);
    context->bufferActiveArray = 0;
}

void GlSetFvf(GlContext* context, uint32_t fvf, uint32_t baseOffset) {
    (void)context;
    // clang-format off
    ASSERT(!(fvf & GR_FVF_TANGENT_FRAME) || !(fvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)));
    // clang-format on
    SetVertexLayout(fvf, baseOffset);
}

unsigned GlFvfAttribIndex(uint32_t fvf, uint32_t component) {
    unsigned index = (unsigned)__builtin_popcount(fvf & (component - 1));
    if (component > GR_FVF_TANGENT_FRAME && (fvf & GR_FVF_TANGENT_FRAME)) index += 2;
    return index;
}
