/*
 * Computes how much of a segment polygons block, in two nested tree walks: one over the
 * geometries' world boxes, then one over the polygons of each geometry met, with the segment moved
 * into that geometry's space. One line record passes through both walks and gathers the remaining
 * direct and reverb gains. Edits store values and queue the object; normals, boxes and tree places
 * are derived later, when a line query flushes the queue before walking. Polygons are brought up
 * to date before their geometry's bounds, which are built from them.
 */
#include <cmath>
#include <new>

#include "SmeGeometry.h"
#include "SmeMemory.h"

namespace {

// Below this transmission on both paths the rest of the line cannot matter.
constexpr float BLOCKED = 0.05f;

// Applies no translation: going to world space the caller adds the position afterwards, going to
// local space it subtracts the position first.
SmeVector Transform(const float m[9], SmeVector v) {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

bool Finite(float value) {
    return std::isfinite(value);
}

// Only marks the work: the geometry's box and its place in the tree stay stale until a flush.
void Queue(SmeGeometry* geometry) {
    SmeSpatialTreeQueueUpdate(&geometry->query->tree, geometry);
    geometry->query->changed = true;
}

// Sums the cross products of the triangle fan around vertex 0, so a few collinear vertices do not
// spoil the normal. A square (0,0,0), (2,0,0), (2,2,0), (0,2,0) gives (0,0,4) twice, a sum of
// length 8, and the normal (0,0,1).
void UpdatePolygon(SmeGeometryPolygon* polygon) {
    const int count = (int)polygon->vertexCount;
    const SmeVector* v = polygon->vertices;
    SmeVector n = {};
    for (int i = 1; i + 1 < count; ++i)
        n = n + SmeVectorCross(v[i] - v[0], v[i + 1] - v[0]);
    const float length = SmeVectorLength(n);
    if (length > 0) {
        polygon->normal = n * (1.0f / length);
        polygon->polygonFlags &= (uint8_t)~SME_POLYGON_DEGENERATE;
    } else {
        polygon->normal = {};
        polygon->polygonFlags |= SME_POLYGON_DEGENERATE;
    }
    polygon->distance = SmeVectorDot(polygon->normal, v[0]);

    SmeSpatialBox box = {v[0].x, v[0].x, v[0].y, v[0].y, v[0].z, v[0].z};
    for (int i = 1; i < count; ++i) {
        box.minX = std::fmin(box.minX, v[i].x);
        box.maxX = std::fmax(box.maxX, v[i].x);
        box.minY = std::fmin(box.minY, v[i].y);
        box.maxY = std::fmax(box.maxY, v[i].y);
        box.minZ = std::fmin(box.minZ, v[i].z);
        box.maxZ = std::fmax(box.maxZ, v[i].z);
    }
    // A polygon lying in an axis plane has a box without thickness; a hundredth of its longest
    // side is added all round. A 10 by 4 wall at z = 0 gets a margin of 0.1 and spans z from -0.1
    // to 0.1.
    const float extent = std::fmax(box.maxX - box.minX, std::fmax(box.maxY - box.minY, box.maxZ - box.minZ));
    const float margin = 0.01f * extent;
    polygon->box = {box.minX - margin, box.maxX + margin, box.minY - margin,
                    box.maxY + margin, box.minZ - margin, box.maxZ + margin};
}

bool TestPolygon(SmeSpatialItem* item, void* user) {
    const SmeGeometryPolygon* polygon = static_cast<SmeGeometryPolygon*>(item);
    SmeGeometryLine* line = (SmeGeometryLine*)user;
    const SmeVector n = polygon->normal;
    // Signed distances of both ends from the plane, positive in front. A degenerate polygon has
    // normal and distance 0, so both come out 0 and the next test drops it.
    const float e = SmeVectorDot(n, line->start) - polygon->distance;
    const float a = SmeVectorDot(n, line->end) - polygon->distance;
    if (e >= 0 && a >= 0) return true;
    if (e > 0 && !(polygon->polygonFlags & SME_POLYGON_DOUBLE_SIDED)) return true;
    // Past this point the ends lie strictly on opposite sides, so the division below cannot be by
    // zero. Merely touching the plane is no crossing. With e = -1 and a = 3 the crossing is at -1
    // / -4 = 0.25 of the way.
    if (e <= 0 && !(a > 0)) return true;

    const SmeVector p = line->start + (line->end - line->start) * (e / (e - a));
    const int count = (int)polygon->vertexCount;
    const SmeVector* v = polygon->vertices;
    for (int i = 0; i < count; ++i) {
        const SmeVector from = v[i], to = v[i + 1 < count ? i + 1 : 0];
        // The cross product points out of the polygon for counter-clockwise vertices, so a
        // positive result puts the point outside this edge; a point on the edge still counts as a
        // hit. The outline has to be convex for this to hold.
        if (SmeVectorDot(p - from, SmeVectorCross(to - from, n)) > 0) return true;
    }
    line->directGain *= 1 - polygon->directOcclusion;
    line->reverbGain *= 1 - polygon->reverbOcclusion;
    // Both paths must be nearly closed before the walk may stop: a wall that shuts out the direct
    // sound alone leaves the reverb gain still to be worked out.
    return !(line->directGain < BLOCKED && line->reverbGain < BLOCKED);
}

// Hands the inner walk's answer to the outer one, so a line blocked within one geometry skips the
// remaining geometries too.
bool TestGeometry(SmeSpatialItem* item, void* user) {
    return SmeGeometryTestLine(static_cast<SmeGeometry*>(item), (SmeGeometryLine*)user);
}

// The polygon may still be waiting for an update, so it leaves the tree, the update list and the
// polygon list before its memory goes. Its vertices share that memory.
void FreePolygon(SmeGeometry* geometry, SmeGeometryPolygon* polygon) {
    SmeSpatialTreeRemove(&geometry->polygons, polygon);
    SmeListRemove(&polygon->update);
    SmeListRemove(&polygon->link);
    polygon->~SmeGeometryPolygon();
    SME_MEM_FREE(polygon);
}

} // namespace

void SmeGeometryQueryInit(SmeGeometryQuery* query, float worldSize) {
    SmeSpatialTreeInit(&query->tree, {}, worldSize);
    SmeListInit(&query->geometries, nullptr);
    // Kept because every geometry created later sizes its own polygon tree with it.
    query->worldSize = worldSize;
    query->changed = false;
}

void SmeGeometryQueryRelease(SmeGeometryQuery* query) {
    // Geometries go first, since each one takes itself out of the query's tree as it is released.
    while (!SmeListIsEmpty(&query->geometries))
        SmeGeometryRelease((SmeGeometry*)query->geometries.next->data);
    SmeSpatialTreeRelease(&query->tree);
}

bool SmeGeometryQueryHasGeometry(const SmeGeometryQuery* query) {
    return !SmeListIsEmpty(&query->geometries);
}

SmeResult SmeGeometryQueryLineOcclusion(SmeGeometryQuery* query, SmeVector from, SmeVector to, float* direct,
                                        float* reverb) {
    if (!direct || !reverb) return SME_ERR_INVALID_PARAM;
    // Must finish before the walk, which finds geometries by the boxes that flushing recomputes.
    while (SmeSpatialItem* item = SmeSpatialTreeNextUpdate(&query->tree))
        SmeGeometryFlush(static_cast<SmeGeometry*>(item));
    // Gains start at full transmission, so a line that meets nothing reports 0. Two polygons of
    // occlusion 0.5 leave 0.5 × 0.5 = 0.25 and report 0.75.
    SmeGeometryLine line = {from, to, 1.0f, 1.0f, nullptr};
    SmeSpatialTreeWalkLine(&query->tree, TestGeometry, &line, from, to);
    *direct = 1 - line.directGain;
    *reverb = 1 - line.reverbGain;
    return SME_OK;
}

SmeResult SmeGeometryCreate(SmeGeometryQuery* query, SmeGeometry** geometry) {
    if (!query || !geometry) return SME_ERR_INVALID_PARAM;
    void* memory = SME_MEM_ALLOC(sizeof(SmeGeometry));
    if (!memory) return SME_ERR_MEMORY;
    SmeGeometry* created = new (memory) SmeGeometry;
    SmeListInit(&created->link, created);
    SmeListAddTail(&query->geometries, &created->link);
    created->query = query;
    created->box = {};
    created->localBounds = {};
    created->position = {};
    static const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        created->matrix[i] = created->inverse[i] = IDENTITY[i];
    SmeSpatialTreeInit(&created->polygons, {}, query->worldSize);
    SmeListInit(&created->polygonList, nullptr);
    Queue(created);
    *geometry = created;
    return SME_OK;
}

void SmeGeometryRelease(SmeGeometry* geometry) {
    if (!geometry) return;
    while (!SmeListIsEmpty(&geometry->polygonList))
        FreePolygon(geometry, (SmeGeometryPolygon*)geometry->polygonList.next->data);
    SmeSpatialTreeRelease(&geometry->polygons);
    SmeGeometryQuery* query = geometry->query;
    SmeSpatialTreeRemove(&query->tree, geometry);
    SmeListRemove(&geometry->update);
    SmeListRemove(&geometry->link);
    // Set directly, because queueing would put an object about to be freed back on the update
    // list.
    query->changed = true;
    geometry->~SmeGeometry();
    SME_MEM_FREE(geometry);
}

SmeResult SmeGeometryAddPolygon(SmeGeometry* geometry, float directOcclusion, float reverbOcclusion, bool doubleSided,
                                int count, const SmeVector* vertices, SmeGeometryPolygon** polygon) {
    if (!geometry || !vertices || count < 3 || count > 0xFFFF) return SME_ERR_INVALID_PARAM;
    // NaN is refused here because the clamp below would hide it: fmax of NaN and 0 gives 0.
    if (std::isnan(directOcclusion) || std::isnan(reverbOcclusion)) return SME_ERR_INVALID_PARAM;
    for (int i = 0; i < count; ++i) {
        if (!SmeVectorIsValid(vertices[i])) return SME_ERR_INVALID_PARAM;
    }
    // Record and vertices are one block, so the caller's array is not needed afterwards and a
    // single free releases both.
    void* memory = SME_MEM_ALLOC(sizeof(SmeGeometryPolygon) + sizeof(SmeVector) * (size_t)count);
    if (!memory) return SME_ERR_MEMORY;
    SmeGeometryPolygon* created = new (memory) SmeGeometryPolygon;
    created->vertices = (SmeVector*)(created + 1);
    for (int i = 0; i < count; ++i)
        created->vertices[i] = vertices[i];
    created->vertexCount = (uint32_t)count;
    created->polygonFlags = doubleSided ? SME_POLYGON_DOUBLE_SIDED : 0;
    created->directOcclusion = std::fmin(std::fmax(directOcclusion, 0.0f), 1.0f);
    created->reverbOcclusion = std::fmin(std::fmax(reverbOcclusion, 0.0f), 1.0f);
    created->normal = {};
    created->distance = 0;
    SmeListInit(&created->link, created);
    SmeListAddTail(&geometry->polygonList, &created->link);
    // Both levels are queued: the query flushes only queued geometries, and a flush updates only
    // queued polygons. Normal and box are placeholders until then.
    SmeSpatialTreeQueueUpdate(&geometry->polygons, created);
    Queue(geometry);
    if (polygon) *polygon = created;
    return SME_OK;
}

SmeResult SmeGeometrySetPosition(SmeGeometry* geometry, SmeVector position) {
    if (!geometry || !SmeVectorIsValid(position)) return SME_ERR_INVALID_PARAM;
    geometry->position = position;
    Queue(geometry);
    return SME_OK;
}

SmeResult SmeGeometrySetMatrix(SmeGeometry* geometry, const float m[9]) {
    if (!geometry || !m) return SME_ERR_INVALID_PARAM;
    // Already transposed, so dividing by the determinant gives the inverse directly. A diagonal of
    // 2, 4, 5 has determinant 40 and first entry 20, hence 0.5.
    const float cofactor[9] = {
        m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3],
    };
    const float determinant = m[0] * cofactor[0] + m[1] * cofactor[3] + m[2] * cofactor[6];
    if (!Finite(determinant) || determinant == 0) return SME_ERR_INVALID_PARAM;
    float inverse[9];
    for (int i = 0; i < 9; ++i) {
        inverse[i] = cofactor[i] / determinant;
        // A tiny determinant can still overflow the quotient. Nothing is stored until all nine
        // pass, so a refused matrix leaves the geometry as it was.
        if (!Finite(m[i]) || !Finite(inverse[i])) return SME_ERR_INVALID_PARAM;
    }
    for (int i = 0; i < 9; ++i) {
        geometry->matrix[i] = m[i];
        geometry->inverse[i] = inverse[i];
    }
    Queue(geometry);
    return SME_OK;
}

// After a mere move or turn no polygon is queued, and only the world box is worked out again.
void SmeGeometryFlush(SmeGeometry* geometry) {
    while (SmeSpatialItem* item = SmeSpatialTreeNextUpdate(&geometry->polygons)) {
        SmeGeometryPolygon* polygon = static_cast<SmeGeometryPolygon*>(item);
        UpdatePolygon(polygon);
        SmeSpatialTreeMove(&geometry->polygons, polygon);
    }
    SmeSpatialTreeBounds(&geometry->polygons, &geometry->localBounds);
    SmeGeometryUpdateBounds(geometry);
}

void SmeGeometryUpdateBounds(SmeGeometry* geometry) {
    const SmeSpatialBox& local = geometry->localBounds;
    const SmeVector centre = {(local.minX + local.maxX) * 0.5f, (local.minY + local.maxY) * 0.5f,
                              (local.minZ + local.maxZ) * 0.5f};
    const float half[3] = {(local.maxX - local.minX) * 0.5f, (local.maxY - local.minY) * 0.5f,
                           (local.maxZ - local.minZ) * 0.5f};
    const SmeVector world = Transform(geometry->matrix, centre) + geometry->position;
    float extent[3];
    for (int i = 0; i < 3; ++i) {
        const float* row = &geometry->matrix[i * 3];
        // Absolute values add up the farthest reach along each world axis, whatever the signs in
        // the matrix. Half sizes 3, 1, 0 turned by 90 degrees about z become 1, 3, 0.
        extent[i] = std::fabs(row[0]) * half[0] + std::fabs(row[1]) * half[1] + std::fabs(row[2]) * half[2];
    }
    geometry->box = {world.x - extent[0], world.x + extent[0], world.y - extent[1],
                     world.y + extent[1], world.z - extent[2], world.z + extent[2]};
    SmeSpatialTreeMove(&geometry->query->tree, geometry);
}

// Moving the two end points spares transforming every polygon. The gains are left in the record,
// so they carry on from the geometries tested before.
bool SmeGeometryTestLine(SmeGeometry* geometry, SmeGeometryLine* line) {
    const SmeVector start = line->start, end = line->end;
    SmeGeometry* outer = line->geometry;
    line->start = Transform(geometry->inverse, start - geometry->position);
    line->end = Transform(geometry->inverse, end - geometry->position);
    line->geometry = geometry;
    const bool finished = SmeSpatialTreeWalkLine(&geometry->polygons, TestPolygon, line, line->start, line->end);
    // The outer walk goes on with the same record, so the next geometry needs the world-space ends
    // back; the saved copies restore them without rounding.
    line->start = start;
    line->end = end;
    line->geometry = outer;
    return finished;
}
