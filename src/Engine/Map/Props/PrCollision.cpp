// The outline pass of the chunk's expansion: every prop's hand-made points and its model's walkable outlines in
// map coordinates, with global plane and portal numbers; and the props' store of outline points.
#include <bit>
#include <cmath>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Props/PrLocal.h"

// Turns the chunk's prop records into line points for the path data, and hands out space for
// outline points from a store that reuses freed runs. PrBuildOutlines walks the records in order,
// gets each prop's model from a cache that lives for the one call, and has PrAddModelOutline
// simplify, place and renumber the model's vertices. The outline state carries the plane and key
// bases from prop to prop, so the numbers depend on record order. Ground and plane points gather
// apart and are joined at the end.
unsigned PropPointStoreAdd(PropPointStore* store, unsigned count, const Vec2* points) {
    // The source must lie outside the store, since growing the array could move it and leave the
    // pointer dangling.
    ASSERT_TEXT(!(points >= store->points.Ptr() && points <= store->points.Term()),
                "!(vertex >= m_vertexArray.Ptr() && vertex <= m_vertexArray.Term())");
    // The first run that is long enough gives up its front: a run at 10 of 6 points asked for 4
    // returns 10 and becomes a run at 14 of 2.
    for (unsigned i = 0; i < store->freeRuns.Count(); ++i) {
        PropPointRun& run = store->freeRuns[i];
        if (run.count < count) continue;
        unsigned first = run.first;
        run.first += count;
        run.count -= count;
        if (!run.count) store->freeRuns.DeleteOrdered(i);
        MemCopy(store->points.Ptr() + first, points, count * sizeof *points);
        return first;
    }
    unsigned first = store->points.Count();
    store->points.SetCount(first + count);
    MemCopy(store->points.Ptr() + first, points, count * sizeof *points);
    return first;
}

namespace {

// The model's vertices are a slice of the cache's shared array, held as an index because the array
// can move as later models are added.
struct CollisionModel {
    uint32_t vertexCount;
    char16_t* fileName;
    uint32_t firstVertex;
    float radius;
    THashLink<CollisionModel> link;
};

struct CollisionCache {
    THashTableDeclare<CollisionModel, &CollisionModel::link> models;
    TArray<PropOutlineVertex> vertices;
    TArray<ModelFileRecord> idValues;
    TArray<ModelFileRecord> shapes;

    CollisionCache() { models.SetSlotCount(64); }
    ~CollisionCache() {
        while (CollisionModel* model = models.Head()) {
            models.Remove(model);
            MemFree(model->fileName);
            delete model;
        }
    }
};

// A model the map lists but the archive lacks would give outlines that differ from the server's path data: the
// expansion fails instead.
CollisionModel* GetCollisionModel(CollisionCache* cache, const char16_t* name) {
    if (CollisionModel* model = cache->models.FindString(name)) return model;
    uint32_t fileId = FileIdFromPath(name);
    if (fileId && !FileExistsPath(nullptr, name)) {
        LogMsgA(LOG_TYPE_ERROR, "Prop FileExists: %08x", fileId);
        return nullptr;
    }
    // The entry is cached before the file is opened, so a model without collision data stays
    // known, with no vertices and radius 0, and is not tried again.
    CollisionModel* model = new CollisionModel{0, StrDup(name), cache->vertices.Count(), 0, {}};
    cache->models.Add(model, StrHashI(name));
    if (HFile file = ModelFileOpenCollision(name, nullptr)) {
        cache->shapes.Trunc(0);
        cache->idValues.Trunc(0);
        ModelFileReadCollisionInfo(file, nullptr, nullptr, &cache->shapes, &cache->idValues);
        HandleClose(file);
        for (unsigned at_shape = 0; at_shape < cache->shapes.Count(); ++at_shape) {
            const ModelFileRecord& shape = cache->shapes[at_shape];
            PropOutlineVertex vertex;
            // The first word packs four bytes, lowest first: 0x03020401 is plane 1, flags 4, key 2
            // and pairMap 3.
            vertex.plane = (uint8_t)shape.words[0];
            vertex.flags = (uint8_t)(shape.words[0] >> 8);
            vertex.key = (uint8_t)(shape.words[0] >> 16);
            vertex.pairMap = (uint8_t)(shape.words[0] >> 24);
            vertex.point = {std::bit_cast<float>(shape.words[1]), std::bit_cast<float>(shape.words[2]),
                            std::bit_cast<float>(shape.words[3])};
            // Damaged vertices are left out rather than rounded into the path data.
            if (std::isfinite(vertex.point.x) && std::isfinite(vertex.point.y) && std::isfinite(vertex.point.z))
                cache->vertices.Add(vertex);
        }
        model->vertexCount = cache->vertices.Count() - model->firstVertex;
        // Takes the first entry whose leading word is 0, or the last entry if there is none:
        // leading words 5, 0, 7 choose the second, 5, 7 the 7.
        const ModelFileRecord* chosen = nullptr;
        for (unsigned at_entry = 0; at_entry < cache->idValues.Count(); ++at_entry) {
            const ModelFileRecord& entry = cache->idValues[at_entry];
            chosen = &entry;
            if (!entry.words[0]) break;
        }
        float radius = chosen ? std::bit_cast<float>(chosen->words[1]) : 0.0f;
        model->radius = std::isfinite(radius) && radius > 0 ? radius : 0.0f;
    }
    return model;
}

// A line end never belongs to a run, so simplifying cannot drop the vertex that closes a line.
bool SameRun(const PropOutlineVertex& a, const PropOutlineVertex& b) {
    return a.flags == b.flags && !(b.flags & PROP_LINE_END) && a.plane == b.plane && a.key == b.key;
}

// Near-collinear runs of one plane collapse to their ends before the vertices are placed.
void Simplify(unsigned count, const PropOutlineVertex* vertices, TArray<PropOutlineVertex>* out) {
    for (unsigned i = 0; i < count;) {
        const PropOutlineVertex& a = vertices[i];
        out->Add(a);
        ++i;
        if (a.flags & (PROP_LINE_SEED | PROP_LINE_END)) continue;
        while (i + 1 < count && SameRun(a, vertices[i])) {
            const PropOutlineVertex& b = vertices[i];
            const PropOutlineVertex& c = vertices[i + 1];
            // Measures how far b lies from the line a to c in plan, ignoring z. With a (0, 0), b
            // (5, 1) and c (10, 0) the distance is 1 and b is dropped; at (5, 3) it would stay and
            // start the next run. If a and c coincide there is no line, and b stays.
            float nx = c.point.y - a.point.y, ny = a.point.x - c.point.x;
            float inv = nx * nx + ny * ny;
            if (inv <= 0) break;
            MathRecipSqrt(&inv);
            float distance = ((b.point.x - a.point.x) * nx + (b.point.y - a.point.y) * ny) * inv;
            if (fabsf(distance) >= 2.0f) break;
            ++i;
        }
    }
}

} // namespace

void PrAddModelOutline(PropOutlineState* state, unsigned propIndex, unsigned count, const PropOutlineVertex* vertices,
                       const Vec3& position, float fx, float fy, float scale) {
    ASSERT_TEXT(!state->tmpPointArray.Count(), "!m_tmpPointArray.Count()");
    Simplify(count, vertices, &state->tmpPointArray);
    unsigned highestPlane = 0, highestKey = 0;
    bool havePrevious = false;
    PropLinePoint previous{};
    for (unsigned at_p = 0; at_p < state->tmpPointArray.Count(); ++at_p) {
        const PropOutlineVertex& p = state->tmpPointArray[at_p];
        PropLinePoint point;
        // Turns the model so that its y axis follows (fx, fy). With forward (0, 1), scale 2 and
        // position (100, 200), the point (3, 4) lands on (106, 208). Only x and y are rounded.
        point.x = (float)MathRound(position.x + scale * (fx * p.point.y + fy * p.point.x));
        point.y = (float)MathRound(position.y + scale * (fy * p.point.y - fx * p.point.x));
        point.z = position.z + scale * p.point.z;
        // Plane 0 means ground and stays 0 in every model; with a base of 5, local plane 2 becomes
        // 7.
        point.plane = p.plane ? p.plane + state->planeBase : 0;
        point.flags = p.flags;
        point.key = point.pairMap = 0;
        if (p.key) {
            point.flags |= PROP_LINE_PORTAL;
            point.key = (uint16_t)(p.key + state->keyBase);
            point.pairMap = (uint16_t)(p.pairMap ? p.pairMap + state->planeBase : 0);
        }
        // Counted before the repeat check, so the numbers of a skipped point are still reserved.
        if (p.plane > highestPlane) highestPlane = p.plane;
        if (p.key > highestKey) highestKey = p.key;
        // Rounding can put neighbours on the same spot. After a line end the point is kept, as a
        // new line may begin where the last one stopped.
        bool repeat = havePrevious && point.x == previous.x && point.y == previous.y && point.z == previous.z &&
                      point.plane == previous.plane && !(previous.flags & PROP_LINE_END);
        if (repeat) continue;
        (point.plane ? state->planePoints : state->groundPoints).Add(point);
        previous = point;
        havePrevious = true;
    }
    state->tmpPointArray.Trunc(0);
    state->keyBase = (uint16_t)(state->keyBase + highestKey);
    if (highestPlane) {
        TArray<uint16_t>& owners = *state->planeOwners;
        unsigned old = owners.Count();
        // Owners are indexed by global plane number, with slot 0 left for the ground. From base 0,
        // a model with planes up to 2 needs 3 slots and owns 1 and 2; the base becomes 2, so the
        // next model's plane 1 is 3.
        unsigned total = state->planeBase + highestPlane + 1;
        if (old < total) owners.SetCount(total);
        for (unsigned i = old; i < total; ++i)
            owners[i] = 0;
        for (unsigned i = state->planeBase + 1; i < total; ++i)
            owners[i] = (uint16_t)propIndex;
        state->planeBase += highestPlane;
    }
}

// On failure linePoints and portalPairs are untouched, since they are filled last, but planeOwners
// and the records may already have changed.
bool PrBuildOutlines(unsigned count, unsigned bytes, uint8_t* records, const MapNameList* names, MsProgress* progress,
                     TArray<PropLinePoint>* linePoints, TArray<uint16_t>* planeOwners, TArray<Vec3>* portalPairs) {
    TArray<unsigned> nameOffsets;
    PrIndexNames(names, &nameOffsets);
    CollisionCache cache;
    PropOutlineState state{0, 0, planeOwners, {}, {}, {}};
    float step = count ? 1.0f / (float)count : 0.0f, fraction = 0;
    uint8_t* at = records;
    uint8_t* end = records + bytes;
    for (unsigned i = 0; i < count; ++i) {
        if ((size_t)(end - at) < PROP_RECORD_BYTES) return false;
        PropRecord record;
        if (!PrReadRecord(at, &record) || record.nameIndex >= nameOffsets.Count()) return false;
        unsigned k = record.pointCount;
        // The point count is known only once the record is read, hence a second check; the 64-bit
        // product cannot wrap.
        if ((size_t)(end - at) < PROP_RECORD_BYTES + 8ull * k) return false;
        CollisionModel* model = GetCollisionModel(&cache, names->Ptr() + nameOffsets[record.nameIndex]);
        if (!model) return false;
        for (unsigned p = 0; p < k; ++p) {
            const uint8_t* point = at + PROP_RECORD_BYTES + 8 * p;
            float x = std::bit_cast<float>(ReadLe32(point)), y = std::bit_cast<float>(ReadLe32(point + 4));
            if (!std::isfinite(x) || !std::isfinite(y)) return false;
            state.groundPoints.Add({x, y, 0, 0, p + 1 == k ? PROP_LINE_END : 0u, 0, 0});
        }
        // Stores the scaled radius back into the record itself, so the caller's bytes change.
        WriteLe32(at + 42, std::bit_cast<uint32_t>(record.scale * model->radius));
        if (model->vertexCount && !(record.flags & PROP_NO_OUTLINE))
            PrAddModelOutline(&state, i, model->vertexCount, cache.vertices.Ptr() + model->firstVertex, record.position,
                              record.forward.x, record.forward.y, record.scale);
        fraction += step;
        if (progress) MsProgressUpdate(progress, fraction);
        at += PROP_RECORD_BYTES + 8 * k;
    }
    // Each portal adds two entries, its own point and the one after it. Only ground points are
    // searched, and a portal on the very last one has no partner and is passed over.
    for (unsigned i = 0; i < state.groundPoints.Count(); ++i) {
        const PropLinePoint& point = state.groundPoints[i];
        if (!(point.flags & PROP_LINE_PORTAL) || i + 1 >= state.groundPoints.Count()) continue;
        const PropLinePoint& next = state.groundPoints[i + 1];
        portalPairs->Add({point.x, point.y, point.z});
        portalPairs->Add({next.x, next.y, next.z});
    }
    for (unsigned at_point = 0; at_point < state.groundPoints.Count(); ++at_point) {
        const PropLinePoint& point = state.groundPoints[at_point];
        linePoints->Add(point);
    }
    for (unsigned at_point = 0; at_point < state.planePoints.Count(); ++at_point) {
        const PropLinePoint& point = state.planePoints[at_point];
        linePoints->Add(point);
    }
    return true;
}
