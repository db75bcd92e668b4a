// The collision chunk: blocking outlines with flagged edges, parsed only while a downloaded map is expanded.
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Engine/Map/MapLocal.h"

CollObject* CollCreate() {
    CollObject* object = new CollObject;
    object->shapes.SetGrowthStep(64);
    object->vertices.SetGrowthStep(21);
    return object;
}

void CollDestroy(CollObject* object) {
    for (unsigned i = 0; i < object->shapes.Count(); ++i)
        delete object->shapes[i];
    object->shapes.Free();
    object->vertices.Free();
    delete object;
}

CollObject* CollImport(unsigned bytes, const void* data, unsigned parse) {
    if (!parse) return CollCreate();
    const uint8_t* at = (const uint8_t*)data;
    const uint8_t* end = at + bytes;
    if (bytes < 9 || ReadLe32(at) != COLL_MAGIC || at[4] != 0) return nullptr;
    unsigned shapeCount = ReadLe16(at + 5);
    unsigned total = ReadLe16(at + 7);
    at += 9;
    CollObject* object = CollCreate();
    object->shapes.SetCount(shapeCount, 0);
    // Shapes point into the shared array, so it never grows past its first size.
    object->vertices.SetCountExact(total);
    unsigned used = 0;
    for (unsigned i = 0; i < shapeCount; ++i) {
        if (at == end) goto fail;
        unsigned n = *at++;
        object->shapes.Add(new CollShape{i, n, object->vertices.Ptr() + used, 1});
        if (used + n > total) goto fail;
        if ((size_t)(end - at) < (size_t)n * 9) goto fail;
        for (unsigned k = 0; k < n; ++k, at += 9)
            object->vertices[used + k] = {(float)(int32_t)ReadLe32(at), (float)(int32_t)ReadLe32(at + 4), at[8]};
        used += n;
    }
    return object;
fail:
    CollDestroy(object);
    return nullptr;
}

// A flagged vertex's edge ends at the vertex appended next, even when that begins the next shape: the server
// sums the edges the same way. A start with no vertex after it is dropped so that the segments stay pairs.
void CollAppendEdges(const CollObject* object, TArray<CollEdgeRecord>* records, TArray<CollPoint>* segments) {
    if (!object) return;
    bool pending = false;
    unsigned flagged = 0;
    for (unsigned s = 0; s < object->shapes.Count(); ++s) {
        const CollShape* shape = object->shapes[s];
        for (unsigned v = 0; v < shape->vertexCount; ++v) {
            const CollVertex& vertex = shape->vertices[v];
            CollEdgeRecord* record = records->Push();
            *record = {vertex.x, vertex.y, {0, 0}, 0, 0, 0};
            if (pending) {
                segments->Add({vertex.x, vertex.y});
                pending = false;
            }
            if (vertex.flags & 3) {
                record->flags = (vertex.flags & 1 ? 0xC : 0) | (vertex.flags & 2 ? 0x14 : 0);
                record->edgeId = (uint16_t)(0x8000 + flagged++);
                segments->Add({vertex.x, vertex.y});
                pending = true;
            }
        }
        if (shape->vertexCount) records->Top().flags |= 2;
    }
    if (pending) segments->Trunc(segments->Count() - 1);
}
