// Geometry of the ground: the triangles under a circle or a quad as a geoset for decals, the surface normal at a
// point or averaged under a circle, and where a segment first meets the ground.
#include <cmath>

#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Math/Math.h"
#include "Engine/Services/GridStepper.h"

using namespace ITerrain;

// One vertex list shared by all geometry queries: Collect empties and fills it, Finish reads it. A
// second query must not start before the first has finished.
QueryScratch ITerrain::s_trnQuery;

// Indices are u16 and one index is kept back.
constexpr unsigned GEO_MAX_VERTICES = 16 * 1024 - 1;

namespace {

// quad selects which of the two shapes is valid; the other is left zeroed.
struct GeoShape {
    bool quad;
    TrnCircle circle;
    float corners[4][2];
};

// Passed down from Collect to Emit. Once full is set, each loop on the way back up stops.
struct GeoCollect {
    const Terrain* terrain;
    GeoShape shape;
    bool full; // the vertex cap was reached
};

// The right of every edge in y-up coordinates is inside, as the decals order their corners.
bool InsideQuad(const float c[4][2], const float p[2]) {
    for (unsigned i = 0; i < 4; ++i) {
        const float* a = c[i];
        const float* b = c[(i + 1) & 3];
        // For the edge (0, 0) to (0, 1) and the point (1, 0.5) this is 1 > 0, so right of an
        // upward edge passes. Points on an edge fail, and with the corners in the opposite order
        // no point can pass.
        if (!((b[1] - a[1]) * (p[0] - a[0]) > (p[1] - a[1]) * (b[0] - a[0]))) return false;
    }
    return true;
}

// The same test for a triangle; it holds only for corners that run clockwise with y up.
bool InsideTriangleStrict(const float v[3][3], const float p[2]) {
    for (unsigned i = 0; i < 3; ++i) {
        const float* a = v[i];
        const float* b = v[(i + 1) % 3];
        if (!((b[1] - a[1]) * (p[0] - a[0]) > (p[1] - a[1]) * (b[0] - a[0]))) return false;
    }
    return true;
}

// The segment a + t d, 0 <= t <= 1, meets the box x0, y0, x1, y1.
bool SegmentMeetsBox(const float a[2], const float d[2], const float box[4]) {
    // Narrows the range of t axis by axis to the part between the box's sides. From (0, 0) along
    // (4, 0), the box 1, -1, 2, 1 leaves t from 0.25 to 0.5. Touching counts, since only lo > hi
    // fails.
    float lo = 0, hi = 1;
    for (unsigned axis = 0; axis < 2; ++axis) {
        float min = box[axis], max = box[axis + 2];
        // A segment parallel to this axis' sides would divide by zero; it is either between them
        // for its whole length or never.
        if (d[axis] == 0) {
            if (a[axis] < min || a[axis] > max) return false;
            continue;
        }
        float t1 = (min - a[axis]) / d[axis], t2 = (max - a[axis]) / d[axis];
        lo = std::fmax(lo, std::fmin(t1, t2));
        hi = std::fmin(hi, std::fmax(t1, t2));
        if (lo > hi) return false;
    }
    return true;
}

// A cheap test to prune the quadtree. For a circle it compares bounding squares, so it may pass a
// box that the circle itself misses.
bool NodeOverlaps(const GeoShape& shape, const float box[4]) {
    if (!shape.quad) {
        const TrnCircle& c = shape.circle;
        // At radius 0 the strict comparison below could never hold, so the centre is tested as a
        // point.
        if (c.radius == 0) return box[0] <= c.x && c.x <= box[2] && box[1] <= c.y && c.y <= box[3];
        return std::fmax(box[0], c.x - c.radius) < std::fmin(box[2], c.x + c.radius) &&
               std::fmax(box[1], c.y - c.radius) < std::fmin(box[3], c.y + c.radius);
    }
    for (unsigned i = 0; i < 4; ++i) {
        const float* a = shape.corners[i];
        const float* b = shape.corners[(i + 1) & 3];
        const float d[2] = {b[0] - a[0], b[1] - a[1]};
        if (SegmentMeetsBox(a, d, box)) return true;
    }
    // With no edge meeting the box, the box is either wholly inside the quad or wholly outside, so
    // one corner decides. A quad lying inside the box has already passed above.
    const float topRight[2] = {box[2], box[3]};
    return InsideQuad(shape.corners, topRight);
}

// Exact overlap in x and y; heights play no part.
bool TriangleOverlaps(const GeoShape& shape, const float v[3][3]) {
    if (!shape.quad) {
        const TrnCircle& c = shape.circle;
        float r2 = c.radius * c.radius;
        float rel[3][2];
        for (unsigned i = 0; i < 3; ++i) {
            rel[i][0] = v[i][0] - c.x, rel[i][1] = v[i][1] - c.y;
            // The cheapest test comes first: a corner inside the circle settles it.
            if (rel[i][0] * rel[i][0] + rel[i][1] * rel[i][1] < r2) return true;
        }
        const float centre[2] = {c.x, c.y};
        // Catches a circle that lies wholly inside the triangle, where no corner is inside and no
        // edge crosses the rim.
        if (TrnTriangleContains(v[0], v[1], v[2], centre)) return true;
        for (unsigned i = 0; i < 3; ++i) {
            const float* a = rel[i];
            const float* b = rel[(i + 1) % 3];
            const float circle[3] = {0, 0, c.radius}, d[2] = {b[0] - a[0], b[1] - a[1]};
            float t1, t2;
            // What remains is an edge that cuts the circle with both ends outside. d is the full
            // edge, so only t from 0 to 1 is on it.
            if (!MathIntersectRayCircle(circle, a, d, &t1, &t2)) continue;
            if ((t1 >= 0 && t1 <= 1) || (t2 >= 0 && t2 <= 1)) return true;
        }
        return false;
    }
    for (unsigned i = 0; i < 4; ++i) {
        const float* a = shape.corners[i];
        const float* b = shape.corners[(i + 1) & 3];
        const float d[2] = {b[0] - a[0], b[1] - a[1]};
        for (unsigned j = 0; j < 3; ++j) {
            const float* p = v[j];
            const float* q = v[(j + 1) % 3];
            const float e[2] = {q[0] - p[0], q[1] - p[1]};
            // Any crossing of a quad edge with a triangle edge is an overlap.
            if (MathIntersectSegments2(a, d, p, e)) return true;
        }
    }
    // Without a crossing, one shape contains the other or they are apart, so one point of each is
    // enough.
    return InsideTriangleStrict(v, shape.corners[0]) || InsideQuad(shape.corners, v[0]);
}

// World position and height of sample (x, y) of the chunk.
void SampleVertex(const Terrain* terrain, unsigned cx, unsigned cy, unsigned x, unsigned y, float out[3]) {
    out[0] = terrain->m_rect[0] + CHUNK_DIMS * (float)cx + XY_DIST * (float)x;
    out[1] = terrain->m_rect[3] - CHUNK_DIMS * (float)cy - XY_DIST * (float)y;
    out[2] = terrain->mapMgr.heights.At(CHUNK_SIZE * cx + x, CHUNK_SIZE * cy + y);
}

// Fills low x, low y, high x, high y, the order SegmentMeetsBox and NodeOverlaps expect. s_boxPos
// counts rows downward, hence top minus size for the low y.
void NodeBox(const Terrain* terrain, unsigned cx, unsigned cy, unsigned node, float box[4]) {
    float left = terrain->m_rect[0] + CHUNK_DIMS * (float)cx + XY_DIST * (float)s_lod.s_boxPos[node][0];
    float top = terrain->m_rect[3] - CHUNK_DIMS * (float)cy - XY_DIST * (float)s_lod.s_boxPos[node][1];
    float size = XY_DIST * (float)s_lod.s_boxSize[node];
    box[0] = left, box[1] = top - size, box[2] = left + size, box[3] = top;
}

// Each triangle brings its own three vertices, which lets Finish number them in sequence. Returns
// false once the cap leaves no room.
bool Emit(GeoCollect* collect, const float v[3][3]) {
    TArray<Vec3>& vertices = s_trnQuery.geoVertices;
    // Checked for three at a time, so that no partial triangle is stored: 16383 vertices hold
    // exactly 5461 triangles.
    if (vertices.Count() + 3 > GEO_MAX_VERTICES) {
        // full is still false on the first refusal only, so a query logs this at most once.
        if (!collect->full) LogMsg(LOG_TYPE_ERROR, u"Terrain: geometry query stopped at %u vertices", vertices.Count());
        collect->full = true;
        return false;
    }
    for (unsigned i = 0; i < 3; ++i)
        vertices.Add({v[i][0], v[i][1], v[i][2]});
    return true;
}

// Walks the box's triangle tree as LeafTest does, children of t at 2t + 2 and 2t + 3, and emits
// the unsplit triangles that overlap the shape.
void CollectLeaf(GeoCollect* collect, const Chunk* chunk, unsigned node) {
    const ChunkBox* box = chunk->m_curBox;
    unsigned size = s_lod.s_boxSize[node], scale = CHUNK_SIZE / size, last = 2 * size * size - 2;
    uint16_t stack[64];
    unsigned depth = 0;
    stack[depth++] = 1;
    stack[depth++] = 0;
    while (depth && !collect->full) {
        unsigned tri = stack[--depth];
        float v[3][3];
        for (unsigned i = 0; i < 3; ++i) {
            const uint8_t* xy = s_lod.s_vertexXY[s_lod.s_triVerts[tri][i]];
            SampleVertex(collect->terrain, chunk->m_coord[0], chunk->m_coord[1],
                         s_lod.s_boxPos[node][0] + xy[0] / scale, s_lod.s_boxPos[node][1] + xy[1] / scale, v[i]);
        }
        // Children cover the same ground as their parent, so a parent that misses the shape rules
        // out all of them.
        if (!TriangleOverlaps(collect->shape, v)) continue;
        // Indices from last on are the finest level and have no children, so the split test must
        // not be asked about them.
        if (tri < last && TrnTriIsSplit(box, node, tri)) {
            stack[depth++] = (uint16_t)(2 * tri + 3);
            stack[depth++] = (uint16_t)(2 * tri + 2);
        } else {
            Emit(collect, v);
        }
    }
}

// The chunk's current triangulation when it has a record, else both triangles of every cell.
void CollectChunk(GeoCollect* collect, const Chunk* chunk, unsigned cx, unsigned cy) {
    // A root that is not split is one leaf box covering the whole chunk; the walk below starts at
    // its children and would miss it.
    if (chunk && !TrnBoxIsSplit(chunk->m_curBox, 0)) return CollectLeaf(collect, chunk, 0);
    uint16_t stack[64];
    unsigned depth = 0;
    for (unsigned k = 4; k >= 1; --k)
        stack[depth++] = (uint16_t)k;
    while (depth && !collect->full) {
        unsigned node = stack[--depth];
        float box[4];
        NodeBox(collect->terrain, cx, cy, node, box);
        if (!NodeOverlaps(collect->shape, box)) continue;
        // Without a record every node that can split is split, which takes the walk down to single
        // cells.
        bool split = chunk ? TrnBoxIsSplit(chunk->m_curBox, node) : node < BOX_SPLIT_NODES;
        if (split) {
            for (unsigned k = 4; k >= 1; --k)
                stack[depth++] = (uint16_t)(4 * node + k);
        } else if (chunk) {
            CollectLeaf(collect, chunk, node);
        } else {
            // The node is one cell here, so its position is its top left sample. Both triangles go
            // out once the cell passes NodeOverlaps, with no test of each triangle.
            unsigned x = s_lod.s_boxPos[node][0], y = s_lod.s_boxPos[node][1];
            float tl[3], tr[3], bl[3], br[3];
            SampleVertex(collect->terrain, cx, cy, x, y, tl);
            SampleVertex(collect->terrain, cx, cy, x + 1, y, tr);
            SampleVertex(collect->terrain, cx, cy, x, y + 1, bl);
            SampleVertex(collect->terrain, cx, cy, x + 1, y + 1, br);
            const float upper[3][3] = {{tl[0], tl[1], tl[2]}, {tr[0], tr[1], tr[2]}, {bl[0], bl[1], bl[2]}};
            const float lower[3][3] = {{br[0], br[1], br[2]}, {tr[0], tr[1], tr[2]}, {bl[0], bl[1], bl[2]}};
            // A refused upper triangle means the list is full, so the lower one is not tried.
            if (Emit(collect, upper)) Emit(collect, lower);
        }
    }
}

// Accepts an empty handle, and clears it so that no closed geoset can be closed again.
void ReleaseGeoset(HGrGeoset* geoset) {
    if (*geoset) HandleClose(*geoset);
    *geoset = nullptr;
}

// Result for a shape with nothing under it. changed must be worked out before the clearing: it is
// set only if the caller still held a geoset or a checksum.
void NoTriangles(HGrGeoset* geoset, uint32_t* checksum, unsigned* changed) {
    *changed = *checksum != 0 || *geoset;
    ReleaseGeoset(geoset);
    *checksum = 0;
}

// Builds a new geoset only when the vertices differ from those behind the caller's checksum. The
// caller has to keep geoset and checksum together, since a matching checksum returns without
// looking at the geoset.
void Finish(HGrGeoset* geoset, uint32_t* checksum, unsigned* changed) {
    const TArray<Vec3>& vertices = s_trnQuery.geoVertices;
    unsigned n = vertices.Count();
    unsigned hash;
    HashBytes(&hash, vertices.Ptr(), n * (unsigned)sizeof(Vec3));
    // Mixes the vertex count into the hash of the positions.
    hash ^= n;
    if (hash == *checksum) {
        *changed = 0;
        return;
    }
    *checksum = hash;
    // The old geoset goes only after the comparison, so an unchanged query keeps its handle.
    ReleaseGeoset(geoset);
    ASSERT_TEXT(n, "count");
    ASSERT_TEXT(n < 16 * 1024, "count < 16 * 1024");
    // Vertices are not shared, so the indices are simply 0 to n - 1; n below 16384 fits them in 16
    // bits. The array is not freed here but passed on with GR_GEOSET_TAKE_INDICES.
    uint16_t* indices = (uint16_t*)ALLOC(n * sizeof(uint16_t));
    for (unsigned i = 0; i < n; ++i)
        indices[i] = (uint16_t)i;
    *geoset = GrGeosetCreate(n, GR_FVF_POSITION, vertices.Ptr(), n, indices, GR_GEOSET_TAKE_INDICES);
    *changed = 1;
}

// Collects over the live chunks under the rectangle x0, y0, x1, y1 (inside the map rectangle).
void Collect(Terrain* terrain, const GeoShape& shape, const float rect[4], HGrGeoset* geoset, uint32_t* checksum,
             unsigned* changed) {
    const float* m = terrain->m_rect;
    const TrnRect& live = terrain->m_update.m_activeRect;
    // Low ends round down and high ends up: 1.2 to 2.5 chunks gives 1 to 3, that is chunks 1 and
    // 2. The rectangle must already be clipped to the map, or a negative value would reach the
    // unsigned cast.
    unsigned c0 = (unsigned)std::floor((rect[0] - m[0]) / CHUNK_DIMS);
    unsigned c1 = (unsigned)std::ceil((rect[2] - m[0]) / CHUNK_DIMS);
    unsigned r0 = (unsigned)std::floor((m[3] - rect[3]) / CHUNK_DIMS);
    unsigned r1 = (unsigned)std::ceil((m[3] - rect[1]) / CHUNK_DIMS);
    // Chunks outside m_activeRect add no triangles. If the ranges do not meet, the loops run zero
    // times and the result is empty.
    c0 = c0 > live.x0 ? c0 : live.x0, c1 = c1 < live.x1 ? c1 : live.x1;
    r0 = r0 > live.y0 ? r0 : live.y0, r1 = r1 < live.y1 ? r1 : live.y1;
    // Drops the triangles of the previous query, which would otherwise be hashed and built in with
    // these.
    s_trnQuery.geoVertices.Trunc(0);
    GeoCollect collect = {terrain, shape, false};
    for (unsigned cy = r0; cy < r1 && !collect.full; ++cy) {
        for (unsigned cx = c0; cx < c1 && !collect.full; ++cx) {
            Chunk* chunk = TrnChunkGet(&terrain->m_chunkMgr, cx, cy);
            // Comes before CollectChunk, which reads the chunk's m_curBox.
            if (chunk) TrnCompleteChunk(terrain, chunk, TRN_QUERY_BUDGET);
            CollectChunk(&collect, chunk, cx, cy);
        }
    }
    if (!s_trnQuery.geoVertices.Count()) return NoTriangles(geoset, checksum, changed);
    Finish(geoset, checksum, changed);
}

// The rectangle clipped to the map's; false when nothing is left.
bool ClipToMap(const Terrain* terrain, float rect[4]) {
    // Strict comparison, so a shape that only touches the map's edge counts as off it.
    const float* m = terrain->m_rect;
    rect[0] = std::fmax(rect[0], m[0]), rect[1] = std::fmax(rect[1], m[1]);
    rect[2] = std::fmin(rect[2], m[2]), rect[3] = std::fmin(rect[3], m[3]);
    return rect[0] < rect[2] && rect[1] < rect[3];
}

} // namespace

void TrnQueryGeoCircle(Terrain* terrain, const TrnCircle& circle, HGrGeoset* geoset, uint32_t* checksum,
                       unsigned* changed) {
    TrnCheck(terrain);
    float rect[4] = {circle.x - circle.radius, circle.y - circle.radius, circle.x + circle.radius,
                     circle.y + circle.radius};
    // Finiteness is checked before clipping, because fmax and fmin would replace a NaN by the
    // map's edge. A negative radius gives an inverted rectangle, which ClipToMap refuses.
    if (circle.radius == 0 || !TrnCircleIsFinite(circle) || !ClipToMap(terrain, rect))
        return NoTriangles(geoset, checksum, changed);
    GeoShape shape = {false, circle, {}};
    Collect(terrain, shape, rect, geoset, checksum, changed);
}

// The corners must run clockwise with y up, the order InsideQuad relies on.
void TrnQueryGeoQuad(Terrain* terrain, const float corners[4][2], HGrGeoset* geoset, uint32_t* checksum,
                     unsigned* changed) {
    TrnCheck(terrain);
    GeoShape shape = {true, {}, {}};
    float rect[4] = {corners[0][0], corners[0][1], corners[0][0], corners[0][1]};
    bool finite = true;
    for (unsigned i = 0; i < 4; ++i) {
        // Tracked separately because fmin and fmax ignore a NaN corner and the bounds would still
        // look valid.
        finite &= std::isfinite(corners[i][0]) && std::isfinite(corners[i][1]);
        shape.corners[i][0] = corners[i][0], shape.corners[i][1] = corners[i][1];
        rect[0] = std::fmin(rect[0], corners[i][0]), rect[1] = std::fmin(rect[1], corners[i][1]);
        rect[2] = std::fmax(rect[2], corners[i][0]), rect[3] = std::fmax(rect[3], corners[i][1]);
    }
    if (!finite || !ClipToMap(terrain, rect)) return NoTriangles(geoset, checksum, changed);
    Collect(terrain, shape, rect, geoset, checksum, changed);
}

void TrnQueryGeoFree() {
    s_trnQuery.geoVertices.Free();
}

// Normal of the full-resolution triangle under the point. A point off the map uses the nearest
// edge cell, and a non-finite one gets the level normal set first.
void TrnQueryNormal(Terrain* terrain, float x, float y, float normal[3]) {
    TrnCheck(terrain);
    normal[0] = normal[1] = 0, normal[2] = -1;
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const float* m = terrain->m_rect;
    x = std::fmin(std::fmax(x, m[0]), m[2]);
    y = std::fmin(std::fmax(y, m[1]), m[3]);
    unsigned cx = (unsigned)std::floor((x - m[0]) / CHUNK_DIMS), cy = (unsigned)std::floor((m[3] - y) / CHUNK_DIMS);
    // A point on the right or bottom edge of the map rounds to one chunk past the end and is
    // pulled back to the last.
    cx = cx < terrain->m_chunkDims.x ? cx : terrain->m_chunkDims.x - 1;
    cy = cy < terrain->m_chunkDims.y ? cy : terrain->m_chunkDims.y - 1;
    float left = m[0] + CHUNK_DIMS * (float)cx, top = m[3] - CHUNK_DIMS * (float)cy;
    // Rounding may put the chunk's corner just past the point; this keeps the differences from
    // going negative before the casts.
    x = std::fmax(x, left), y = std::fmin(y, top);
    unsigned i = (unsigned)std::floor((x - left) / XY_DIST), j = (unsigned)std::floor((top - y) / XY_DIST);
    i = i < CHUNK_SIZE ? i : CHUNK_SIZE - 1;
    j = j < CHUNK_SIZE ? j : CHUNK_SIZE - 1;
    // Offsets within the cell, fy measured downward from its top, both 0 at the top left sample.
    float fx = x - (left + XY_DIST * (float)i), fy = top - XY_DIST * (float)j - y;
    const Grid<float>& heights = terrain->mapMgr.heights;
    unsigned sx = CHUNK_SIZE * cx + i, sy = CHUNK_SIZE * cy + j;
    float h00 = heights.At(sx, sy), h10 = heights.At(sx + 1, sy);
    float h01 = heights.At(sx, sy + 1), h11 = heights.At(sx + 1, sy + 1);
    float n[3];
    // fx + fy = XY_DIST is the diagonal from top right to bottom left. The upper triangle takes
    // its slopes from h00, the lower one from h11. Each is the cross product of two cell edges, so
    // n[2] is minus the cell's area.
    if (fx + fy <= XY_DIST)
        n[0] = XY_DIST * (h10 - h00), n[1] = XY_DIST * (h00 - h01);
    else
        n[0] = XY_DIST * (h11 - h01), n[1] = XY_DIST * (h10 - h11);
    n[2] = -(float)(XY_DIST * XY_DIST);
    Vec3Normalize(normal, n);
}

// Weighted average of the sample normals under the circle, with the level normal when there is
// nothing to average.
void TrnQueryGeo(Terrain* terrain, const TrnCircle& circle, float normal[3]) {
    TrnCheck(terrain);
    ASSERT_TEXT(!(circle.radius < 0), "circle.radius >= 0");
    normal[0] = normal[1] = 0, normal[2] = -1;
    if (!TrnCircleIsFinite(circle)) return;
    // A circle this small may hold no sample at all, so the triangle under its centre answers.
    if (circle.radius < XY_DIST) return TrnQueryNormal(terrain, circle.x, circle.y, normal);
    float bounds[4] = {circle.x - circle.radius, circle.y - circle.radius, circle.x + circle.radius,
                       circle.y + circle.radius};
    // A circle off the map has no samples: the level normal.
    if (!ClipToMap(terrain, bounds)) return;
    const float* m = terrain->m_rect;
    unsigned c0 = (unsigned)std::floor((bounds[0] - m[0]) / XY_DIST);
    unsigned c1 = (unsigned)std::ceil((bounds[2] - m[0]) / XY_DIST);
    unsigned r0 = (unsigned)std::floor((m[3] - bounds[3]) / XY_DIST);
    unsigned r1 = (unsigned)std::ceil((m[3] - bounds[1]) / XY_DIST);
    // The slopes below read the samples on both sides, so the outermost rows and columns are left
    // out to keep i - 1 and i + 1 inside the grid.
    c0 = c0 ? c0 : 1, r0 = r0 ? r0 : 1;
    c1 = c1 < terrain->dims.x ? c1 : terrain->dims.x - 1;
    r1 = r1 < terrain->dims.y ? r1 : terrain->dims.y - 1;
    const Grid<float>& h = terrain->mapMgr.heights;
    float r2 = circle.radius * circle.radius, sum[3] = {0, 0, 0};
    for (unsigned j = r0; j < r1; ++j) {
        for (unsigned i = c0; i < c1; ++i) {
            float dx = m[0] + XY_DIST * (float)i - circle.x, dy = m[3] - XY_DIST * (float)j - circle.y;
            // Weight 1 at the centre falling to 0 at the rim; half the radius out gives 1 - 0.25 =
            // 0.75. Samples past the rim go negative and are skipped.
            float w = 1 - (dx * dx + dy * dy) / r2;
            if (!(w >= 0)) continue;
            // The same form as in TrnQueryNormal, but across two cells, hence the factor 2 on the
            // slopes and 4 on the last part.
            float n[3] = {2 * XY_DIST * (h.At(i + 1, j) - h.At(i - 1, j)),
                          2 * XY_DIST * (h.At(i, j - 1) - h.At(i, j + 1)), -4.0f * XY_DIST * XY_DIST};
            float scale = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            // Replaces the squared length by the reciprocal of the length. It cannot be zero, as
            // the last component never is.
            MathRecipSqrt(&scale);
            for (unsigned k = 0; k < 3; ++k)
                sum[k] += w * n[k] * scale;
        }
    }
    // Each contribution has a negative z, so a zero sum means no sample had any weight; the level
    // normal then stays and no zero vector is normalized.
    if (sum[0] == 0 && sum[1] == 0 && sum[2] == 0) return;
    Vec3NormalizeFast(sum);
    normal[0] = sum[0], normal[1] = sum[1], normal[2] = sum[2];
}

namespace {

// The segment from a to b, with d = b - a and u its unit direction. Hits are given as a fraction t
// of d, and those before tmin are ignored.
struct SegmentQuery {
    float a[3], b[3], d[3], u[3];
    float tmin;
};

// Only surfaces seen from above count: a segment running from below the plane to above it misses.
bool PlaneHit(const SegmentQuery& q, const float n[3], float dist, float* f) {
    // n must point to the upper side, so a positive product means the segment is moving upward.
    if (n[0] * q.u[0] + n[1] * q.u[1] + n[2] * q.u[2] > 0) return false;
    // e and g are the signed distances of the two ends from the plane, scaled by the length of n.
    // With e = 3 and g = -1 the hit is at 3 / 4 = 0.75.
    float e = n[0] * q.a[0] + n[1] * q.a[1] + n[2] * q.a[2] + dist;
    float g = n[0] * q.b[0] + n[1] * q.b[1] + n[2] * q.b[2] + dist;
    // Both ends strictly on one side is a miss. After this e == g can only mean that both are 0:
    // the segment lies in the plane and meets it at its start.
    if ((e > 0 && g > 0) || (e < 0 && g < 0)) return false;
    *f = e == g ? 0 : e / (e - g);
    return !(*f < q.tmin);
}

// The ends a and b may come in either order, but lo must not exceed hi; touching counts.
bool Overlaps(float a, float b, float lo, float hi) {
    return std::fmin(a, b) <= hi && lo <= std::fmax(a, b);
}

// Tests the triangle's whole plane, so the caller must check that the point lies within the
// triangle. The corner order decides which way the normal faces, and with it which side can be
// hit.
bool TrianglePlaneHit(const SegmentQuery& q, const Vec3& p0, const Vec3& p1, const Vec3& p2, float* f) {
    GrPlane plane;
    GrPlaneFromPoints(&plane, p0, p1, p2);
    const float n[3] = {plane.x, plane.y, plane.z};
    return PlaneHit(q, n, plane.d, f);
}

// First surface hit in one chunk, walking its cells along the segment. It returns at the first
// hit, so it depends on the cells coming in order from a to b.
bool ChunkHit(const Terrain* terrain, const SegmentQuery& q, unsigned cx, unsigned cy, float* f) {
    float box[6];
    TrnMapGetChunkBounds(&terrain->mapMgr, terrain->m_rect, cx, cy, box);
    // Bounding box test on all three axes, height included, so that chunks far above or below the
    // segment need no cell walk.
    if (!Overlaps(q.a[0], q.b[0], box[0], box[3]) || !Overlaps(q.a[1], q.b[1], box[1], box[4]) ||
        !Overlaps(q.a[2], q.b[2], box[2], box[5]))
        return false;
    CGridStepper cells;
    const float rect[4] = {box[0], box[1], box[3], box[4]};
    const unsigned dims[2] = {CHUNK_SIZE, CHUNK_SIZE};
    cells.Init(rect, dims);
    const Grid<float>& h = terrain->mapMgr.heights;
    for (int more = cells.StartSegment(q.a, q.b); more; more = cells.Step()) {
        float cell[4];
        cells.GetCellRect(cell);
        unsigned sx = CHUNK_SIZE * cx + cells.m_cell[0], sy = CHUNK_SIZE * cy + cells.m_cell[1];
        Vec3 tl = {cell[0], cell[3], h.At(sx, sy)}, tr = {cell[2], cell[3], h.At(sx + 1, sy)};
        Vec3 bl = {cell[0], cell[1], h.At(sx, sy + 1)}, br = {cell[2], cell[1], h.At(sx + 1, sy + 1)};
        float t;
        if (TrianglePlaneHit(q, tl, tr, bl, &t)) {
            float x = q.a[0] + t * q.d[0], y = q.a[1] + t * q.d[1];
            // Keeps the hit if it is right of the left side, below the top and on the top left
            // side of the diagonal. At the bottom right corner the last test reads -XY_DIST >= 0
            // and fails.
            if (x >= cell[0] && y <= cell[3] && (y - cell[3]) >= (x - cell[2])) {
                *f = t;
                return true;
            }
        }
        if (TrianglePlaneHit(q, tr, br, bl, &t)) {
            float x = q.a[0] + t * q.d[0], y = q.a[1] + t * q.d[1];
            // The mirrored test for the lower triangle. Points on the diagonal pass both, so no
            // gap opens between the two.
            if (x <= cell[2] && y >= cell[1] && (y - cell[1]) <= (x - cell[0])) {
                *f = t;
                return true;
            }
        }
    }
    return false;
}

} // namespace

// f is the hit's fraction along a to b and is 0 on a miss, so only the return value tells a miss
// from a hit at the start.
bool TrnIntersectSegment(const Terrain* terrain, const float a[3], const float b[3], float tmin, float* f) {
    *f = 0;
    for (unsigned i = 0; i < 3; ++i)
        if (!std::isfinite(a[i]) || !std::isfinite(b[i])) return false;
    CGridStepper chunks;
    const unsigned dims[2] = {terrain->m_chunkDims.x, terrain->m_chunkDims.y};
    chunks.Init(terrain->m_rect, dims);
    // A segment that never enters the map's rectangle ends here, before the floor is considered.
    int more = chunks.StartSegment(a, b);
    if (!more) return false;
    SegmentQuery q;
    for (unsigned i = 0; i < 3; ++i)
        q.a[i] = a[i], q.b[i] = b[i], q.d[i] = b[i] - a[i];
    float scale = q.d[0] * q.d[0] + q.d[1] * q.d[1] + q.d[2] * q.d[2];
    MathRecipSqrt(&scale);
    for (unsigned i = 0; i < 3; ++i)
        q.u[i] = q.d[i] * scale;
    q.tmin = tmin;
    float floorF = 0;
    bool floorHit = false;
    if (terrain->m_createFlags & 1) {
        // The floor is the plane z = 0 with its normal toward negative z, so like the ground it
        // can be hit only from above.
        const float up[3] = {0, 0, -1};
        const float* m = terrain->m_rect;
        if (PlaneHit(q, up, 0, &floorF)) {
            // The plane has no bounds, so the hit point has to lie over the map; the high edges
            // are excluded.
            float x = a[0] + floorF * q.d[0], y = a[1] + floorF * q.d[1];
            floorHit = m[0] <= x && x < m[2] && m[1] <= y && y < m[3];
        }
    }
    // Goes on from the StartSegment call above. The first chunk with a hit ends the walk, and the
    // nearer of that hit and the floor is the answer.
    for (; more; more = chunks.Step()) {
        float hit;
        if (!ChunkHit(terrain, q, chunks.m_cell[0], chunks.m_cell[1], &hit)) continue;
        *f = floorHit ? std::fmin(hit, floorF) : hit;
        return true;
    }
    // No ground was hit, so the floor alone decides.
    if (!floorHit) return false;
    *f = floorF;
    return true;
}
