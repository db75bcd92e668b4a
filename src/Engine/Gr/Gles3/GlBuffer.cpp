/*
 * Keeps vertex and index data in GL buffers and ties them to geometries through vertex array
 * objects. A geometry is begun first, which binds its array; buffers are then created, mapped as a
 * block in main memory, filled, and uploaded on unmap; at the draw GlBufferBind brings the array
 * back and renews only the bindings that changed. The context's bufferActiveArray mirrors the
 * array bound in GL, and each table entry remembers which allocations its array was last set up
 * for. Code that binds an array past BindArray breaks both.
 */
#include <initializer_list>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Gles3/GlLocal.h"
#include "Engine/Gr/GrFvf.h"

namespace {

// The two targets behave differently: the index binding is part of the bound vertex array, while
// GL_ARRAY_BUFFER is not and enters an array only through glVertexAttribPointer.
GLenum Target(const DdiBuffer* buffer) {
    return buffer->vertex ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
}

GLuint Name(const DdiBuffer* buffer) {
    return (GLuint)buffer->object;
}

// The geometry's entry by id slot; an entry that served another geometry keeps its array but no bindings.
GlVertexArray& Entry(TArray<GlVertexArray>& table, uint32_t id) {
    GlVertexArray& entry = DdiSlotEntry(table, id);
    if (entry.geometryId != id) {
        entry.geometryId = id;
        // Forgetting both allocations makes the next GlBufferBind bind the buffers and describe
        // the layout again; otherwise the new geometry could draw from the old one's buffers.
        entry.vertexBound = entry.indexBound = nullptr;
    }
    return entry;
}

void BindArray(GlContext* context, GlVertexArray& entry) {
    if (!entry.array) g_gl.glGenVertexArrays(1, &entry.array);
    // The array has a nonzero name by now, so it cannot match a bufferActiveArray of 0, which
    // means none is bound.
    if (context->bufferActiveArray == entry.array) return;
    g_gl.glBindVertexArray(entry.array);
    context->bufferActiveArray = entry.array;
}

// Gives out attribute locations densely, in the order of the calls below. Position, normal,
// diffuse and one texture coordinate set get 0, 1, 2 and 3; without the normal, diffuse moves to
// 1. GlFvfAttribIndex computes the same numbers, so the two must change together.
void SetVertexLayout(uint32_t fvf, uint32_t base) {
    GLuint attribute = 0;
    GLsizei stride = (GLsizei)GrFvfGetStride(fvf);
    auto pointer = [&](GLint size, GLenum type, bool normalised, uint32_t offset) {
        g_gl.glEnableVertexAttribArray(attribute);
        // GL records the buffer bound to GL_ARRAY_BUFFER at this call, and with a buffer bound the
        // pointer argument is a byte offset into it.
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
        // The packed frame takes three locations, four bytes each, at offset, offset + 4 and
        // offset + 8.
        for (uint32_t word = 0; word < 3; ++word)
            pointer(4, GL_UNSIGNED_BYTE, true, offset + 4 * word);
    }
    for (unsigned set = 0; set < GR_FVF_TEXCOORD_COUNT(fvf); ++set)
        pointer(2, GL_FLOAT, false, GrFvfGetTexCoordOffset(fvf, set));
}

} // namespace

// GL raises its own failures: anything but a lack of memory is fatal.
bool GlBufferCreate(DdiDevice* device, DdiBuffer* buffer) {
    GlContext* context = IGles3::Of(device);
    // Binding an index buffer below writes into the current vertex array, so GlGeometryBegin must
    // have bound the right one.
    ASSERT(context->bufferActiveArray);
    GLuint name = 0;
    GLenum target = Target(buffer);
    // Clears an error left by earlier calls, so that the test below speaks for this buffer alone.
    g_gl.glGetError();
    g_gl.glGenBuffers(1, &name);
    g_gl.glBindBuffer(target, name);
    g_gl.glBufferData(target, buffer->capacity, nullptr, buffer->streaming ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    if (GLenum error = g_gl.glGetError()) {
        g_gl.glDeleteBuffers(1, &name);
        if (error == GL_OUT_OF_MEMORY) MemOutOfMemory(__FILE__, __LINE__);
        GlCheckError(error, __FILE__, __LINE__);
    }
    buffer->object = name;
    return true;
}

void GlBufferRelease(DdiDevice*, DdiBuffer* buffer) {
    GLuint name = Name(buffer);
    g_gl.glDeleteBuffers(1, &name);
    buffer->object = 0;
}

void* GlBufferMap(DdiDevice* device, DdiBufferAlloc* alloc) {
    DdiBufferCheckGuard(alloc);
    DdiBuffer* buffer = alloc->buffer;
    ASSERT(buffer);
    // The block covers the whole buffer, not just this allocation, because allocations sharing the
    // buffer lie at their own offsets in it.
    if (!buffer->memory) buffer->memory = (uint8_t*)MemAlloc(buffer->capacity, 0, __FILE__, __LINE__);
    buffer->lastMap = device->bufferAllocator->frame;
    return buffer->memory + alloc->offset;
}

void GlBufferUnmap(DdiDevice*, DdiBufferAlloc* alloc) {
    ASSERT(alloc);
    DdiBuffer* buffer = alloc->buffer;
    ASSERT(buffer);
    ASSERT(buffer->memory);
    g_gl.glBindBuffer(Target(buffer), Name(buffer));
    // Uploads the bytes in use and no more: an allocation at 4096 with 600 used sends 4096 to
    // 4695.
    g_gl.glBufferSubData(Target(buffer), alloc->offset, alloc->used, buffer->memory + alloc->offset);
    // A dedicated static buffer is written once.
    if (!buffer->streaming && !alloc->offset && alloc->reserved == buffer->capacity) {
        MemFree(buffer->memory);
        buffer->memory = nullptr;
    }
}

void GlBufferDiscard(DdiDevice*, DdiBuffer* buffer) {
    MemFree(buffer->memory);
    buffer->memory = nullptr;
}

// Buffers are bound into the vertex array of the geometry they serve, so what the uploads bind lands there. A
// dynaset's buffers are new on every draw: its array binds them anew.
void GlGeometryBegin(DdiDevice* device, bool dynaset, uint32_t id) {
    GlContext* context = IGles3::Of(device);
    GlVertexArray& entry = Entry(dynaset ? context->dynasetArrays : context->geosetArrays, id);
    BindArray(context, entry);
    if (dynaset) entry.vertexBound = entry.indexBound = nullptr;
}

uint32_t GlApiFvf(uint32_t grFvf) {
    return grFvf;
}

void GlBufferBind(GlContext* context, const DdiDrawItem& item) {
    ASSERT(context->bufferAllocator);
    DdiBufferAlloc* vertexAlloc = item.geometry.vertex;
    DdiBufferAlloc* indexAlloc = item.geometry.index;
    TArray<GlVertexArray>& table = item.dynaset ? context->dynasetArrays : context->geosetArrays;
    GlVertexArray& array = Entry(table, item.draw.geometryId);
    // GlGeometryBegin must have made this geometry's array before its first draw.
    ASSERT(array.array);
    DdiBufferCheckGuard(vertexAlloc);
    if (indexAlloc) DdiBufferCheckGuard(indexAlloc);
    DdiBufferTouch(context, vertexAlloc->buffer);
    if (indexAlloc) DdiBufferTouch(context, indexAlloc->buffer);
    BindArray(context, array);
    if (array.vertexBound != vertexAlloc) {
        g_gl.glBindBuffer(GL_ARRAY_BUFFER, Name(vertexAlloc->buffer));
        // Has to follow the bind above, since the attribute pointers take their buffer from it.
        GlSetFvf(context, vertexAlloc->fvf, vertexAlloc->offset);
        array.vertexBound = vertexAlloc;
    }
    if (indexAlloc && array.indexBound != indexAlloc) {
        g_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Name(indexAlloc->buffer));
        array.indexBound = indexAlloc;
    }
}

void GlBufferDestroyArrays(GlContext* context) {
    for (TArray<GlVertexArray>* table : {&context->dynasetArrays, &context->geosetArrays}) {
        for (unsigned i = 0; i < table->Count(); ++i)
            if ((*table)[i].array) g_gl.glDeleteVertexArrays(1, &(*table)[i].array);
        table->Free();
    }
    // Leaves no array current, so a buffer can be created again only after the next
    // GlGeometryBegin.
    if (context->bufferActiveArray) g_gl.glBindVertexArray(0);
    context->bufferActiveArray = 0;
}

void GlSetFvf(GlContext*, uint32_t fvf, uint32_t baseOffset) {
    // clang-format off
    ASSERT(!(fvf & GR_FVF_TANGENT_FRAME) || !(fvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)));
    // clang-format on
    SetVertexLayout(fvf, baseOffset);
}

unsigned GlFvfAttribIndex(uint32_t fvf, uint32_t component) {
    // Counts the parts present below this one; component must be a single bit, and the bit order
    // must match the order in SetVertexLayout.
    unsigned index = (unsigned)__builtin_popcount(fvf & (component - 1));
    // The tangent frame is one bit but three locations. With three bits set below the component,
    // one of them the frame, the index is 3 + 2 = 5.
    if (component > GR_FVF_TANGENT_FRAME && (fvf & GR_FVF_TANGENT_FRAME)) index += 2;
    return index;
}
