// Altitude under a circle: the highest ground anywhere inside it, from the full-resolution height grid or from the
// triangulation the renderer shows. Heights grow downward, so the highest ground has the smallest z.
#include <cmath>
#include <limits>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

namespace {

// Seeds the running minimum of z, so the first height met replaces it. If it survives, ZeroFloor
// sees it as ground below the floor.
constexpr float INF = std::numeric_limits<float>::infinity();
// With neither flag set, TriangleTest is a pure overlap test that leaves the query as it was;
// LeafTest uses that for triangles that are split further.
constexpr unsigned ALT_WANT_ALTITUDE = 0x1;
constexpr unsigned ALT_WANT_NORMAL = 0x2;

// The corners of a triangle relative to the circle centre, heights as they are.
struct AltQuery {
    // Squared radius, so that Inside needs no square root.
    float r2;
    // Running minimum of z, infinite until a triangle or a settled node contributes.
    float altitude;
    // Sum of unit normals, one from each overlapping triangle; TrnQueryAltitude normalizes it at
    // the end.
    float normal[3];
};

// Strict, so a point on the rim is outside: with r2 = 25 the point (3, 4) gives 25 < 25, which
// fails.
bool Inside(const float p[3], float r2) {
    return p[0] * p[0] + p[1] * p[1] < r2;
}

// Tells whether edge ab meets the circle. Its points are a + t e with t from 0 to 1, and putting
// that into x² + y² = r2 gives a quadratic in t.
bool EdgeTest(const float a[3], const float b[3], float r2, float* best) {
    // An edge with both ends inside lies wholly inside, and a straight edge has its smallest z at
    // one end, so no rim crossing is needed.
    if (Inside(a, r2) && Inside(b, r2)) {
        *best = std::fmin(*best, std::fmin(a[2], b[2]));
        return true;
    }
    float ex = b[0] - a[0], ey = b[1] - a[1], ez = b[2] - a[2];
    // For a = (0, 0), b = (4, 0) and r2 = 4 this gives qa 16, qb 0, qc -4, then d 256 and the
    // roots -0.5 and 0.5. Only 0.5 lies on the edge.
    float qa = ex * ex + ey * ey, qb = 2 * (a[0] * ex + a[1] * ey), qc = a[0] * a[0] + a[1] * a[1] - r2;
    float d = qb * qb - 4 * qa * qc;
    // No real root: the whole line through the edge passes outside the circle.
    if (d < 0) return false;
    float roots[2];
    unsigned count = 0;
    // Guards the division for an edge without horizontal length.
    if (qa != 0) {
        float root = std::sqrt(d);
        roots[count++] = (-qb - root) / (2 * qa);
        roots[count++] = (root - qb) / (2 * qa);
    } else if (qb != 0) {
        roots[count++] = -qc / qb;
    }
    bool met = false;
    for (unsigned i = 0; i < count; ++i) {
        // Roots outside 0 to 1 lie on the line but past the ends of the edge; the negated form
        // drops a NaN as well.
        if (!(roots[i] >= 0 && roots[i] <= 1)) continue;
        *best = std::fmin(*best, a[2] + roots[i] * ez);
        met = true;
    }
    return met;
}

} // namespace

// Twice the signed area of a, b, p: positive when p is left of a to b with y up, zero on the line.
// (0, 0), (1, 0), (0, 1) gives 1.
float TrnCross2(const float a[2], const float b[2], const float p[2]) {
    return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
}

// Works for either winding: the point is outside only when two sides disagree in sign. Zeros agree
// with both signs, so edges and corners count as inside.
bool TrnTriangleContains(const float p[3], const float q[3], const float r[3], const float point[2]) {
    float d1 = TrnCross2(p, q, point), d2 = TrnCross2(q, r, point), d3 = TrnCross2(r, p, point);
    bool negative = d1 < 0 || d2 < 0 || d3<0, positive = d1> 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

// Cross product of r - q and p - q, with twice the triangle's area as its length. For corners in
// the order ChunkTest passes them n[2] is negative, which is up here.
void TrnTriangleNormal(const float p[3], const float q[3], const float r[3], float n[3]) {
    float u[3] = {r[0] - q[0], r[1] - q[1], r[2] - q[2]}, v[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
}

// The lowest z of the triangle's plane over the circle's rim: on the line through the centre along the plane's
// slope, at the radius on the downhill side. n need not be unit length.
static void PlaneExtreme(const float n[3], float d, float radius, float out[3]) {
    float slope = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    // The sign of n[2] picks the side. With n = (3, 0, -4), d = 0 and radius 2, slope is 3 and
    // scale -2/3, so the point is x = -2, z = -1.5; the opposite rim point has z = 1.5. A level
    // plane would divide by zero, so the caller keeps those out.
    float scale = (n[2] > 0 ? radius : -radius) / slope;
    out[0] = n[0] * scale;
    out[1] = n[1] * scale;
    out[2] = -(n[0] * out[0] + n[1] * out[1] + d) / n[2];
}

// Adds one triangle's share to the query and returns whether it overlaps the circle. Corners must
// be relative to the circle centre, since every test here takes the centre as (0, 0).
static bool TriangleTest(const float p[3], const float q[3], const float r[3], float radius, unsigned flags,
                         AltQuery* query) {
    float best = INF;
    bool met = EdgeTest(p, q, query->r2, &best);
    met |= EdgeTest(q, r, query->r2, &best);
    met |= EdgeTest(r, p, query->r2, &best);
    bool planeStep = true;
    if (!met) {
        // An edge that leaves the circle has a root between 0 and 1, so a corner inside with no
        // edge met can come only from rounding. The corner heights then stand in for the plane
        // step.
        if (Inside(p, query->r2) || Inside(q, query->r2) || Inside(r, query->r2)) {
            if (flags & ALT_WANT_ALTITUDE)
                query->altitude = std::fmin(query->altitude, std::fmin(p[2], std::fmin(q[2], r[2])));
            planeStep = false;
        } else {
            // No edge reaches the rim and no corner is inside, so either the circle lies within
            // the triangle or the two are apart; the centre tells which.
            const float centre[2] = {0, 0};
            if (!TrnTriangleContains(p, q, r, centre)) return false;
        }
    }
    if (planeStep && (flags & ALT_WANT_ALTITUDE)) {
        // With no edge met best is still infinite and changes nothing.
        query->altitude = std::fmin(query->altitude, best);
        float n[3];
        TrnTriangleNormal(p, q, r, n);
        float d = -(n[0] * p[0] + n[1] * p[1] + n[2] * p[2]);
        if (n[0] != 0 || n[1] != 0) {
            float point[3];
            PlaneExtreme(n, d, radius, point);
            // The plane runs on past the triangle, so its rim point counts only where the triangle
            // covers it. With no edge met the whole rim is inside the triangle and needs no check.
            if (!met || TrnTriangleContains(p, q, r, point)) query->altitude = std::fmin(query->altitude, point[2]);
        } else {
            query->altitude = std::fmin(query->altitude, p[2]);
        }
    }
    if (flags & ALT_WANT_NORMAL) {
        float n[3];
        TrnTriangleNormal(p, q, r, n);
        // Normalized before the sum, so neither area nor slope gives a triangle more weight.
        Vec3NormalizeFast(n);
        for (unsigned i = 0; i < 3; ++i)
            query->normal[i] += n[i];
    }
    return true;
}

// A sample's corner relative to the circle centre.
static void Corner(const Terrain* terrain, unsigned x, unsigned y, const TrnCircle& circle, float out[3]) {
    // Sample rows run down from the map's top edge, m_rect[3], so y falls as the row grows.
    out[0] = terrain->m_rect[0] + (float)(x * XY_DIST) - circle.x;
    out[1] = terrain->m_rect[3] - (float)(y * XY_DIST) - circle.y;
    out[2] = terrain->mapMgr.heights.At(x, y);
}

// Both triangles of every cell of the chunk that the sample rectangle covers.
static bool ChunkTest(const Terrain* terrain, const TrnCircle& circle, const TrnRect& samples, unsigned cx, unsigned cy,
                      unsigned flags, AltQuery* query) {
    // Clips the range to this chunk so that neighbours never test the same cell twice: with 32
    // cells a chunk, samples 30 to 40 become cells 30 and 31 here and 32 to 39 in the next.
    unsigned x0 = samples.x0 > CHUNK_SIZE * cx ? samples.x0 : CHUNK_SIZE * cx;
    unsigned x1 = samples.x1 < CHUNK_SIZE * cx + CHUNK_SIZE ? samples.x1 : CHUNK_SIZE * cx + CHUNK_SIZE;
    unsigned y0 = samples.y0 > CHUNK_SIZE * cy ? samples.y0 : CHUNK_SIZE * cy;
    unsigned y1 = samples.y1 < CHUNK_SIZE * cy + CHUNK_SIZE ? samples.y1 : CHUNK_SIZE * cy + CHUNK_SIZE;
    if (y0 >= y1) return false;
    bool found = false;
    for (unsigned y = y0; y < y1; ++y) {
        for (unsigned x = x0; x < x1; ++x) {
            float c00[3], c10[3], c01[3], c11[3];
            Corner(terrain, x, y, circle, c00);
            Corner(terrain, x + 1, y, circle, c10);
            Corner(terrain, x, y + 1, circle, c01);
            Corner(terrain, x + 1, y + 1, circle, c11);
            // Once something is found, a cell wholly below the answer so far cannot change it.
            if (found && flags == ALT_WANT_ALTITUDE &&
                std::fmin(std::fmin(c00[2], c10[2]), std::fmin(c01[2], c11[2])) >= query->altitude)
                continue;
            // Cells are cut along the c10 to c01 diagonal, the same cut TrnQueryNormal and
            // ChunkHit use.
            found |= TriangleTest(c00, c10, c01, circle.radius, flags, query);
            found |= TriangleTest(c10, c11, c01, circle.radius, flags, query);
        }
    }
    return found;
}

// Has to pass before coordinates become unsigned indices, because converting NaN or infinity is
// undefined.
bool TrnCircleIsFinite(const TrnCircle& circle) {
    return std::isfinite(circle.x) && std::isfinite(circle.y) && std::isfinite(circle.radius);
}

// Gives the cells and the chunks under the circle, both with exclusive high ends. On false the
// outputs are not written. Chunks are cells divided by 32, the high end rounded up: 30 to 40 gives
// 0 to 2.
bool TrnQueryCircleRects(const Terrain* terrain, const TrnCircle& circle, TrnRect* samples, TrnRect* chunks) {
    ASSERT_TEXT(circle.radius != 0, "circle.radius");
    if (!TrnCircleIsFinite(circle)) return false;
    const float* rect = terrain->m_rect;
    float r = circle.radius;
    // Clipping to the map first keeps the differences below from going negative before the casts
    // to unsigned.
    float xlo = std::fmax(circle.x - r, rect[0]), xhi = std::fmin(circle.x + r, rect[2]);
    float ylo = std::fmax(circle.y - r, rect[1]), yhi = std::fmin(circle.y + r, rect[3]);
    if (!(xlo < xhi && ylo < yhi)) return false;
    // Low ends round down and high ends up, so partly covered cells are kept: 2.3 to 4.1 gives 2
    // to 5, that is cells 2, 3 and 4. Rows count from the top, so yhi gives the first one.
    samples->x0 = (unsigned)std::floor((xlo - rect[0]) / XY_DIST);
    samples->y0 = (unsigned)std::floor((rect[3] - yhi) / XY_DIST);
    samples->x1 = (unsigned)std::ceil((xhi - rect[0]) / XY_DIST);
    samples->y1 = (unsigned)std::ceil((rect[3] - ylo) / XY_DIST);
    // Rounding at the far edges never reaches past the border samples.
    samples->x1 = samples->x1 < terrain->dims.x ? samples->x1 : terrain->dims.x;
    samples->y1 = samples->y1 < terrain->dims.y ? samples->y1 : terrain->dims.y;
    *chunks = {samples->x0 >> 5, samples->y0 >> 5, (samples->x1 + 31) >> 5, (samples->y1 + 31) >> 5};
    return true;
}

// The floor of maps created with it: ground below altitude 0 (or none) answers 0.
static bool ZeroFloor(const Terrain* terrain, float* altitude, float* normal) {
    // Ground exactly at 0 keeps its own height and normal.
    if (!(*altitude > 0) || !(terrain->m_createFlags & 1)) return false;
    *altitude = 0;
    if (normal) normal[0] = normal[1] = 0, normal[2] = -1;
    return true;
}

// Either output may be null. A circle off the map returns false with altitude 0 and a zero normal,
// even on a map with the floor.
bool TrnQueryAltitude(const Terrain* terrain, const TrnCircle& circle, float* altitude, float normal[3]) {
    ASSERT(terrain);
    ASSERT_TEXT(!(circle.radius < 0), "circle.radius >= 0");
    // A radius of 0 would put no point strictly inside and trip the assert in TrnQueryCircleRects.
    // fmax also turns a NaN radius into 1.
    TrnCircle working = {circle.x, circle.y, std::fmax(circle.radius, 1.0f)};
    TrnRect samples, chunks;
    if (normal) normal[0] = normal[1] = normal[2] = 0;
    if (!TrnQueryCircleRects(terrain, working, &samples, &chunks)) {
        if (altitude) *altitude = 0;
        return false;
    }
    AltQuery query = {working.radius * working.radius, INF, {0, 0, 0}};
    unsigned flags = (altitude ? ALT_WANT_ALTITUDE : 0) | (normal ? ALT_WANT_NORMAL : 0);
    bool found = false;
    for (unsigned cy = chunks.y0; cy < chunks.y1; ++cy)
        for (unsigned cx = chunks.x0; cx < chunks.x1; ++cx)
            found |= ChunkTest(terrain, working, samples, cx, cy, flags, &query);
    if (normal && found) {
        for (unsigned i = 0; i < 3; ++i)
            normal[i] = query.normal[i];
        Vec3NormalizeFast(normal);
    }
    if (altitude) {
        *altitude = query.altitude;
        // Runs before the fallback below, so the floor also turns a query that found nothing into
        // a success. A query for the normal alone does not get here and keeps the ground's normal.
        if (ZeroFloor(terrain, altitude, normal)) return true;
    }
    if (!found && altitude) *altitude = 0;
    return found;
}

namespace {

// A quadtree node's square relative to the circle centre: x0 left, y0 top, x1 right, y1 bottom.
struct NodeSquare {
    // y0 is the larger y, since y falls from top to bottom.
    float x0, y0, x1, y1;
};

NodeSquare Square(const Chunk* chunk, unsigned node, const TrnCircle& circle) {
    float size = XY_DIST * (float)s_lod.s_boxSize[node];
    float x0 = chunk->m_origin[0] + XY_DIST * (float)s_lod.s_boxPos[node][0] - circle.x;
    float y0 = chunk->m_origin[1] - XY_DIST * (float)s_lod.s_boxPos[node][1] - circle.y;
    return {x0, y0, x0 + size, y0 - size};
}

// Settled nodes have already given their height to the altitude; kept ones must be looked at
// through their children or triangles.
enum NodeResult { NODE_REJECTED, NODE_SETTLED, NODE_KEPT };

NodeResult NodeTest(const Terrain* terrain, const Chunk* chunk, unsigned node, const TrnCircle& circle, float r2,
                    float* altitude) {
    NodeSquare s = Square(chunk, node, circle);
    const float corners[4][3] = {{s.x0, s.y0, 0}, {s.x1, s.y0, 0}, {s.x0, s.y1, 0}, {s.x1, s.y1, 0}};
    unsigned inside = 0;
    for (const auto& corner : corners)
        inside += Inside(corner, r2);
    // A circle is convex, so four corners inside put the whole square inside and no triangle needs
    // testing.
    if (inside == 4) {
        unsigned sx = CHUNK_SIZE * chunk->m_coord[0] + s_lod.s_boxPos[node][0];
        unsigned sy = CHUNK_SIZE * chunk->m_coord[1] + s_lod.s_boxPos[node][1];
        const Grid<float>& heights = terrain->mapMgr.heights;
        float low;
        if (s_lod.s_boxSize[node] == 1) {
            low = std::fmin(std::fmin(heights.At(sx, sy), heights.At(sx + 1, sy)),
                            std::fmin(heights.At(sx, sy + 1), heights.At(sx + 1, sy + 1)));
        } else {
            // The stored vertex is an offset from the chunk's first sample, not from the box's, so
            // s_boxPos is not added.
            const uint8_t* xy = s_lod.s_vertexXY[chunk->m_peakField[node]];
            low = heights.At(CHUNK_SIZE * chunk->m_coord[0] + xy[0], CHUNK_SIZE * chunk->m_coord[1] + xy[1]);
        }
        *altitude = std::fmin(*altitude, low);
        return NODE_SETTLED;
    }
    if (inside) return NODE_KEPT;
    float r = circle.radius;
    // This tests the circle's bounding square, so a node near one of that square's corners may be
    // kept without touching the circle; TriangleTest then turns its triangles down.
    if (std::fmax(s.x0, -r) < std::fmin(s.x1, r) && std::fmax(s.y1, -r) < std::fmin(s.y0, r)) return NODE_KEPT;
    return NODE_REJECTED;
}

} // namespace

// A corner of bintree triangle vertex v in leaf box node, relative to the circle centre.
static void LeafCorner(const Terrain* terrain, const Chunk* chunk, unsigned node, unsigned vertex,
                       const TrnCircle& circle, float out[3]) {
    // The vertex table is laid out for a box as wide as the chunk. In a box a quarter as wide
    // scale is 4, and a table offset of 16 becomes 4 samples.
    unsigned scale = CHUNK_SIZE / s_lod.s_boxSize[node];
    const uint8_t* xy = s_lod.s_vertexXY[vertex];
    unsigned sx = CHUNK_SIZE * chunk->m_coord[0] + s_lod.s_boxPos[node][0] + xy[0] / scale;
    unsigned sy = CHUNK_SIZE * chunk->m_coord[1] + s_lod.s_boxPos[node][1] + xy[1] / scale;
    Corner(terrain, sx, sy, circle, out);
}

static bool LeafTest(const Terrain* terrain, const Chunk* chunk, unsigned node, const TrnCircle& circle,
                     AltQuery* query) {
    const ChunkBox* box = chunk->m_curBox;
    // Triangles form a binary tree with roots 0 and 1, and last is the first index of the finest
    // level. For size 2 the levels hold 2, 4 and 8 triangles, so last is 6; for size 1 it is 0 and
    // both roots are leaves.
    unsigned size = s_lod.s_boxSize[node], last = 2 * size * size - 2;
    uint16_t stack[64];
    unsigned depth = 0;
    stack[depth++] = 1;
    stack[depth++] = 0;
    bool found = false;
    while (depth) {
        unsigned tri = stack[--depth];
        bool split = tri < last && TrnTriIsSplit(box, node, tri);
        float v[3][3];
        for (unsigned i = 0; i < 3; ++i)
            LeafCorner(terrain, chunk, node, s_lod.s_triVerts[tri][i], circle, v[i]);
        // A split triangle is tested for overlap only, as its coarse heights are not part of the
        // surface. A miss drops its whole subtree.
        if (!TriangleTest(v[0], v[1], v[2], circle.radius, split ? 0 : ALT_WANT_ALTITUDE, query)) continue;
        if (!split) {
            found = true;
            continue;
        }
        stack[depth++] = (uint16_t)(2 * tri + 3);
        stack[depth++] = (uint16_t)(2 * tri + 2);
    }
    return found;
}

static bool LiveChunkTest(Terrain* terrain, Chunk* chunk, const TrnCircle& circle, AltQuery* query) {
    // m_curBox is read only after this call, so the walk sees the chunk as the call leaves it.
    TrnCompleteChunk(terrain, chunk, TRN_QUERY_BUDGET);
    const ChunkBox* box = chunk->m_curBox;
    if (!TrnBoxIsSplit(box, 0)) return false;
    uint16_t stack[64];
    unsigned depth = 0;
    for (unsigned k = 4; k >= 1; --k)
        stack[depth++] = (uint16_t)k;
    bool found = false;
    while (depth) {
        unsigned node = stack[--depth];
        NodeResult result = NodeTest(terrain, chunk, node, circle, query->r2, &query->altitude);
        if (result != NODE_KEPT) continue;
        if (TrnBoxIsSplit(box, node)) {
            // The children of node n are 4n + 1 to 4n + 4, so node 2 has 9 to 12. Pushing them in
            // reverse makes the lowest come off first.
            for (unsigned k = 4; k >= 1; --k)
                stack[depth++] = (uint16_t)(4 * node + k);
            continue;
        }
        found |= LeafTest(terrain, chunk, node, circle, query);
    }
    return found;
}

// Unlike in TrnQueryAltitude, altitude must not be null. Chunks with a record are answered from
// their current triangulation, the others from the full grid, and all of them lower the same
// query.
bool TrnQueryAltitudeLod(Terrain* terrain, const TrnCircle& circle, float* altitude) {
    TrnCheck(terrain);
    ASSERT_TEXT(!(circle.radius < 0), "circle.radius >= 0");
    TrnCircle working = {circle.x, circle.y, std::fmax(circle.radius, 1.0f)};
    TrnRect samples, chunks;
    if (!TrnQueryCircleRects(terrain, working, &samples, &chunks)) {
        *altitude = 0;
        return false;
    }
    AltQuery query = {working.radius * working.radius, INF, {0, 0, 0}};
    bool found = false;
    for (unsigned cy = chunks.y0; cy < chunks.y1; ++cy) {
        for (unsigned cx = chunks.x0; cx < chunks.x1; ++cx) {
            Chunk* chunk = TrnChunkGet(&terrain->m_chunkMgr, cx, cy);
            if (chunk)
                found |= LiveChunkTest(terrain, chunk, working, &query);
            else
                found |= ChunkTest(terrain, working, samples, cx, cy, ALT_WANT_ALTITUDE, &query);
        }
    }
    *altitude = query.altitude;
    if (ZeroFloor(terrain, altitude, nullptr)) return true;
    if (!found) *altitude = 0;
    return found;
}
