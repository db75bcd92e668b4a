// The line that follows the displayed ground between two points, the ray and segment entry points, which samples a
// point or a rectangle covers, element sizes, and whether a point of the ground is fully lit.
#include <cmath>
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Services/GridStepper.h"

using namespace ITerrain;

// Caps the reach of a ray, so a huge or infinite distance from the caller still gives a finite end
// point.
constexpr float RAY_MAX_DISTANCE = 40000;
// Limits the triangle steps within one chunk, not along the whole line, so a walk that makes no
// headway still ends.
constexpr unsigned LINE_MAX_STEPS = 1000;

bool TrnQueryIntersectSegment(const Terrain* terrain, const float start[3], const float end[3], float* fraction) {
    return TrnIntersectSegment(terrain, start, end, 0, fraction);
}

bool TrnQueryIntersectRay(const Terrain* terrain, const float origin[3], const float dir[3], float* distance) {
    ASSERT(terrain);
    // The ray is tested as a segment of length d. A distance of 100000 is cut to 40000, and a hit
    // at t 0.25 then returns 10000. This is a true distance only if dir has unit length.
    float d = std::fmin(*distance, RAY_MAX_DISTANCE);
    const float end[3] = {origin[0] + d * dir[0], origin[1] + d * dir[1], origin[2] + d * dir[2]};
    float t;
    if (!TrnIntersectSegment(terrain, origin, end, 0, &t)) return false;
    *distance = t * d;
    return true;
}

bool TrnQuerySampleAt(const Terrain* terrain, float x, float y, unsigned coord[2]) {
    ASSERT(coord);
    // Every range test below is false for a NaN, which would then reach the conversion to
    // unsigned.
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    const float half = XY_DIST / 2;
    float dx = x - terrain->m_rect[0], dy = terrain->m_rect[3] - y;
    // Points up to half a sample outside still belong to the border samples, and y is counted down
    // from the top edge. The limits themselves are excluded, so that rounding does not give a
    // sample of -1, which would wrap as unsigned.
    if (dx <= -half || dy <= -half) return false;
    // The far side is also extended by half a sample, so the border column and row can be returned
    // and a coordinate may equal the terrain's dims.
    if (dx >= (float)terrain->m_chunkDims.x * CHUNK_DIMS + half) return false;
    if (dy >= (float)terrain->m_chunkDims.y * CHUNK_DIMS + half) return false;
    coord[0] = (unsigned)MathRound(dx / XY_DIST);
    coord[1] = (unsigned)MathRound(dy / XY_DIST);
    return true;
}

// Rounded in samples; far beyond any map the value is held where it cannot overflow.
static int RoundSamples(float value) {
    // Held at one thousand million either way, the value fits an int. Even the difference of two
    // such values plus one, 2000000001, still fits, which the counts in TrnQueryVertexRect rely
    // on.
    return MathRound(std::fmin(std::fmax(value / XY_DIST, -1e9f), 1e9f));
}

bool TrnQueryVertexRect(const Terrain* terrain, const float worldRect[4], unsigned alignment, TrnRect* vertexRect,
                        unsigned centre[2], unsigned counts[2]) {
    ASSERT(terrain);
    ASSERT(vertexRect);
    for (unsigned i = 0; i < 4; ++i)
        if (!std::isfinite(worldRect[i])) return false;
    ASSERT_TEXT(worldRect[2] >= worldRect[0], "worldRect.x1 >= worldRect.x0");
    ASSERT_TEXT(worldRect[3] >= worldRect[1], "worldRect.y1 >= worldRect.y0");
    ASSERT_TEXT(MathIsPow2(alignment), "MathBitCount(alignment) == 1");
    const float* m = terrain->m_rect;
    float hx = (worldRect[2] - worldRect[0]) * 0.5f, hy = (worldRect[3] - worldRect[1]) * 0.5f;
    // The centre is snapped to whole samples while the half sizes are kept, so a rectangle sliding
    // over the map keeps its number of vertices.
    float cx = (float)RoundSamples(worldRect[0] + hx) * XY_DIST, cy = (float)RoundSamples(worldRect[1] + hy) * XY_DIST;
    if (counts) {
        // Counted before clipping to the map, both ends included. With a half width of 2 samples
        // and a centre at 3.4, the centre snaps to 3, the edges are 1 and 5, and the count is 5.
        counts[0] = (unsigned)(RoundSamples(cx + hx) - RoundSamples(cx - hx) + 1);
        counts[1] = (unsigned)(RoundSamples(cy + hy) - RoundSamples(cy - hy) + 1);
    }
    // From here the rectangle is clipped to the map and measured from its top-left corner, with
    // exclusive upper ends. The 64 bits leave room for rounding up to an alignment as large as 2
    // to the 31st.
    int64_t x0 = RoundSamples(std::fmax(cx - hx, m[0]) - m[0]);
    int64_t x1 = RoundSamples(std::fmin(cx + hx, m[2]) - m[0]) + 1;
    // World y goes up and sample rows go down, so the rectangle's upper edge gives y0 and its
    // lower edge y1.
    int64_t y0 = RoundSamples(m[3] - std::fmin(cy + hy, m[3]));
    int64_t y1 = RoundSamples(m[3] - std::fmax(cy - hy, m[1])) + 1;
    if (alignment > 1) {
        int64_t a = alignment;
        // The start rounds down and the end up, so the aligned rectangle covers the whole request.
        // With alignment 4, 5 to 10 becomes 4 to 12.
        x0 = x0 / a * a, y0 = y0 / a * a;
        x1 = (x1 + a - 1) / a * a, y1 = (y1 + a - 1) / a * a;
        // The aligned end is cut at dims, which leaves out the border column and row that an
        // alignment of 1 can reach.
        x1 = x1 < terrain->dims.x ? x1 : terrain->dims.x;
        y1 = y1 < terrain->dims.y ? y1 : terrain->dims.y;
    }
    auto store = [](int64_t v) { return (unsigned)(v < 0 ? 0 : v); };
    *vertexRect = {store(x0), store(y0), store(x1), store(y1)};
    if (centre) {
        centre[0] = (unsigned)RoundSamples(cx - m[0]);
        centre[1] = (unsigned)RoundSamples(m[3] - cy);
    }
    // Tested on the signed values, before negative ones were stored as 0. A false result from an
    // empty rectangle still leaves the outputs written, while one from a non-finite input does
    // not.
    return x0 < x1 && y0 < y1;
}

void TrnQueryFullVertexRect(TrnRect* vertexRect, const Terrain* terrain) {
    *vertexRect = {0, 0, terrain->dims.x + 1, terrain->dims.y + 1};
}

void TrnQueryElementSize(float size[2], unsigned element) {
    switch (element) {
    case TRN_ELEMENT_CHUNK: size[0] = size[1] = CHUNK_DIMS; break;
    case TRN_ELEMENT_SAMPLE: size[0] = size[1] = XY_DIST; break;
    default: ASSERT_SWITCH(element);
    }
}

// The light texture's alpha is the darkness of the ground, so full light is alpha 0.
bool TrnQueryIsLit(Terrain* terrain, float x, float y) {
    const float* m = terrain->m_rect;
    // The right and top edges are excluded, since a point there would fall into a chunk past the
    // last one. Written as a negated condition, the test also turns away a NaN.
    if (!(m[0] <= x && x < m[2] && m[1] <= y && y < m[3])) return false;
    const float inverse = 1.0f / CHUNK_DIMS;
    float u = (x - m[0]) * inverse, v = (m[3] - y) * inverse;
    // The whole part picks the chunk and the rest is the place in its texture: 2.25 chunks from
    // the left samples chunk 2 at 0.25.
    float fu = std::floor(u), fv = std::floor(v);
    const unsigned coord[2] = {CHUNK_SIZE * (unsigned)fu, CHUNK_SIZE * (unsigned)fv};
    if (coord[0] >= terrain->dims.x || coord[1] >= terrain->dims.y) return false;
    unsigned level;
    HGrTexture texture = TrnGetLightTexture(terrain, coord, &level);
    if (!texture) return false;
    // Levels 0, 1 and 2 give 2, 1 and 0 here. Higher levels are held at 0, as the unsigned
    // subtraction would wrap.
    unsigned alpha = GrTextureSampleAlpha(texture, {u - fu, v - fv}, level > 1 ? 0 : 2 - level);
    HandleClose(texture);
    return 255 - alpha == 255;
}

// A point is dropped when the next one lies within 0.1 on each axis, so the last of a cluster
// survives: x values 0, 0.05 and 5 leave 0.05 and 5. The final point is always kept, and lists of
// one or two are copied whole. The two arrays must differ, as out is emptied first.
void TrnLineCompact(const TArray<Vec3>& points, TArray<Vec3>* out) {
    out->Trunc(0);
    unsigned count = points.Count();
    for (unsigned i = 0; i < count; ++i) {
        if (count > 2 && i + 1 < count) {
            const Vec3 &a = points[i], &b = points[i + 1];
            if (std::fabs(b.x - a.x) <= 0.1f && std::fabs(b.y - a.y) <= 0.1f && std::fabs(b.z - a.z) <= 0.1f) continue;
        }
        out->Add(points[i]);
    }
}

namespace {

// Leaving the chunk and reaching the end both finish WalkChunk successfully. Only a lost walk,
// where no leaf holds the new position, counts as a failure.
enum StepResult { STEP_GOES_ON, STEP_LEFT_CHUNK, STEP_REACHED_END, STEP_LOST };

// The walk inside one chunk, in chunk units: x to the right and y down from the chunk's top-left corner.
struct LineWalk {
    const Terrain* terrain;
    const Chunk* chunk;
    float left, top; // the chunk's corner in the world
    // The current position, and below it the vector still to go. Their sum stays at the line's
    // end, so each move must change both.
    float pos[2];
    float rem[2];
    // The box node and the triangle within it that the next step is tested against. They must be
    // found again whenever the position moves.
    unsigned leaf, tri;
    TArray<Vec3>* points;
};

bool BoxContains(unsigned node, const float p[2]) {
    float x0 = XY_DIST * (float)s_lod.s_boxPos[node][0], y0 = XY_DIST * (float)s_lod.s_boxPos[node][1];
    float side = XY_DIST * (float)s_lod.s_boxSize[node];
    // Both edges are included, so a point on a border shared by two boxes is never missed by both.
    return x0 <= p[0] && p[0] <= x0 + side && y0 <= p[1] && p[1] <= y0 + side;
}

void TriangleVertices(const LineWalk& walk, unsigned leaf, unsigned tri, float v[3][3]) {
    // The vertex table is laid out for a box as large as the chunk. For a leaf of half that side
    // the scale is 2, and the table's coordinates are halved before the leaf's own position is
    // added.
    unsigned scale = CHUNK_SIZE / s_lod.s_boxSize[leaf];
    for (unsigned i = 0; i < 3; ++i) {
        const uint8_t* xy = s_lod.s_vertexXY[s_lod.s_triVerts[tri][i]];
        unsigned sx = s_lod.s_boxPos[leaf][0] + xy[0] / scale, sy = s_lod.s_boxPos[leaf][1] + xy[1] / scale;
        v[i][0] = XY_DIST * (float)sx;
        v[i][1] = XY_DIST * (float)sy;
        // Heights are read from the grid of the whole map, so a vertex on the chunk's far edge, at
        // CHUNK_SIZE, uses the column or row where the next chunk begins.
        v[i][2] = walk.terrain->mapMgr.heights.At(CHUNK_SIZE * walk.chunk->m_coord[0] + sx,
                                                  CHUNK_SIZE * walk.chunk->m_coord[1] + sy);
    }
}

bool FindLeaf(const ChunkBox* box, const float p[2], unsigned* leaf) {
    // An unsplit chunk is one leaf, returned without testing the point.
    if (!TrnBoxIsSplit(box, 0)) {
        *leaf = 0;
        return true;
    }
    uint16_t stack[64];
    unsigned depth = 0;
    for (unsigned k = 1; k <= 4; ++k)
        stack[depth++] = (uint16_t)k;
    while (depth) {
        unsigned node = stack[--depth];
        if (!BoxContains(node, p)) continue;
        // Nodes from BOX_SPLIT_NODES on have no children, so the split test is not asked about
        // them. The children of node n are 4n + 1 to 4n + 4, such as 9 to 12 for node 2.
        if (node >= BOX_SPLIT_NODES || !TrnBoxIsSplit(box, node)) {
            *leaf = node;
            return true;
        }
        for (unsigned k = 1; k <= 4; ++k)
            stack[depth++] = (uint16_t)(4 * node + k);
    }
    return false;
}

unsigned FindTriangle(const LineWalk& walk, unsigned leaf, const float p[2]) {
    const ChunkBox* box = walk.chunk->m_curBox;
    // Two root triangles halve down to 2 * size * size finest ones, so the first index that cannot
    // split is two less than that number. For size 4 the finest are 30 to 61.
    unsigned size = s_lod.s_boxSize[leaf], last = 2 * size * size - 2;
    uint16_t stack[64];
    unsigned depth = 0;
    stack[depth++] = 0;
    stack[depth++] = 1;
    while (depth) {
        unsigned tri = stack[--depth];
        float v[3][3];
        TriangleVertices(walk, leaf, tri, v);
        if (!TrnTriangleContains(v[0], v[1], v[2], p)) continue;
        if (tri >= last || !TrnTriIsSplit(box, leaf, tri)) return tri;
        // The children of t are 2t + 2 and 2t + 3. The higher is pushed first, so the lower is
        // tried first and wins when the point lies on the edge between them.
        stack[depth++] = (uint16_t)(2 * tri + 3);
        stack[depth++] = (uint16_t)(2 * tri + 2);
    }
    // If no triangle claims the point, the walk goes on from the first root triangle instead of
    // failing.
    return 0;
}

void AddPoint(LineWalk* walk, float x, float y, float z) {
    // Turns a chunk position back into the world, where y runs up. The height needs no change.
    walk->points->Add({walk->left + x, walk->top - y, z});
}

StepResult TriangleStep(LineWalk* walk) {
    float v[3][3];
    TriangleVertices(*walk, walk->leaf, walk->tri, v);
    TrnLineCross cross;
    TrnLineCrossEdges(v, walk->pos, walk->rem, &cross);
    // No edge is met, so the rest of the line ends inside this triangle. The height there comes
    // from the triangle's plane, solved for z at the end point.
    if (cross.entry < 0) {
        float n[3], e1[3], e2[3];
        for (unsigned i = 0; i < 3; ++i)
            e1[i] = v[1][i] - v[0][i], e2[i] = v[2][i] - v[0][i];
        n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        n[0] /= length, n[1] /= length, n[2] /= length;
        float d = -(n[0] * v[0][0] + n[1] * v[0][1] + n[2] * v[0][2]);
        float x = walk->pos[0] + walk->rem[0], y = walk->pos[1] + walk->rem[1];
        AddPoint(walk, x, y, -(n[0] * x + n[1] * y + d) / n[2]);
        walk->rem[0] = walk->rem[1] = 0;
        return STEP_REACHED_END;
    }
    const float* in = v[cross.entry];
    const float* inEnd = v[(cross.entry + 1) % 3];
    // The entry edge is the one met first. In a triangle where the walk already stands inside, a
    // single edge is met, so entry and exit are the same and this adds the crossing out of it.
    float s = cross.s[cross.entry][0];
    AddPoint(walk, in[0] + s * (inEnd[0] - in[0]), in[1] + s * (inEnd[1] - in[1]), in[2] + s * (inEnd[2] - in[2]));
    const float* out = v[cross.exit];
    const float* outEnd = v[(cross.exit + 1) % 3];
    float so = cross.s[cross.exit][1], to = cross.t[cross.exit][1];
    walk->pos[0] = out[0] + so * (outEnd[0] - out[0]);
    walk->pos[1] = out[1] + so * (outEnd[1] - out[1]);
    // What is left shrinks by the share just covered: an exit at 0.25 leaves 0.75 of the vector.
    walk->rem[0] *= 1 - to, walk->rem[1] *= 1 - to;
    // One unit on, so the next triangle is found past the shared edge.
    float scale = walk->rem[0] * walk->rem[0] + walk->rem[1] * walk->rem[1];
    MathRecipSqrt(&scale);
    float ux = walk->rem[0] * scale, uy = walk->rem[1] * scale;
    walk->pos[0] += ux, walk->pos[1] += uy;
    // The same unit is taken off the remainder, which keeps the position plus the remainder at the
    // line's end.
    walk->rem[0] -= ux, walk->rem[1] -= uy;
    // Negated so that a NaN position also ends this chunk's walk instead of going on to the leaf
    // search.
    if (!(walk->pos[0] >= 0 && walk->pos[0] <= CHUNK_DIMS && walk->pos[1] >= 0 && walk->pos[1] <= CHUNK_DIMS))
        return STEP_LEFT_CHUNK;
    unsigned leaf;
    if (!FindLeaf(walk->chunk->m_curBox, walk->pos, &leaf)) return STEP_LOST;
    // Still in the same triangle (the line came in through an edge of the triangle that holds the end): the
    // walk goes on from here, so the end is reached and added rather than skipped.
    walk->leaf = leaf;
    walk->tri = FindTriangle(*walk, leaf, walk->pos);
    return STEP_GOES_ON;
}

// False when the walk stopped at one of its limits.
bool WalkChunk(LineWalk* walk, const float point[2], const float end[2]) {
    // The entry point lies on the chunk's border and rounding can put it slightly outside, where
    // no leaf would contain it.
    walk->pos[0] = std::fmin(std::fmax(point[0] - walk->left, 0.0f), CHUNK_DIMS);
    walk->pos[1] = std::fmin(std::fmax(walk->top - point[1], 0.0f), CHUNK_DIMS);
    // This reaches to the end of the whole line, which may lie chunks away. The y difference is
    // turned round because y runs down here: from (100, 200) to (130, 160) it is (30, 40).
    walk->rem[0] = end[0] - point[0];
    walk->rem[1] = point[1] - end[1];
    if (!FindLeaf(walk->chunk->m_curBox, walk->pos, &walk->leaf)) return false;
    walk->tri = FindTriangle(*walk, walk->leaf, walk->pos);
    // Stops when the squared remainder falls below 10, that is with about 3.16 units to go.
    for (unsigned loop = 0; walk->rem[0] * walk->rem[0] + walk->rem[1] * walk->rem[1] >= 10; ++loop) {
        if (loop >= LINE_MAX_STEPS) return false;
        StepResult result = TriangleStep(walk);
        if (result == STEP_LOST) return false;
        if (result != STEP_GOES_ON) break;
    }
    return true;
}

bool LineWalkRun(Terrain* terrain, const float start[2], const float end[2], TArray<Vec3>* points) {
    points->Trunc(0);
    if (!std::isfinite(start[0]) || !std::isfinite(start[1]) || !std::isfinite(end[0]) || !std::isfinite(end[1]))
        return false;
    CGridStepper chunks;
    const unsigned dims[2] = {terrain->m_chunkDims.x, terrain->m_chunkDims.y};
    chunks.Init(terrain->m_rect, dims);
    int more = chunks.StartSegment(start, end);
    if (!more) return false;
    float z;
    // The first point is added here, as a step inside a chunk adds only crossings and the line's
    // end.
    TrnQueryAltitudeLod(terrain, {chunks.m_point[0], chunks.m_point[1], 0}, &z);
    points->Add({chunks.m_point[0], chunks.m_point[1], z});
    for (; more; more = chunks.Step()) {
        Chunk* chunk = TrnChunkGet(&terrain->m_chunkMgr, chunks.m_cell[0], chunks.m_cell[1]);
        // A chunk that cannot be had is passed over, and the points on either side of the gap are
        // joined directly.
        if (!chunk) continue;
        // Comes before the walk, which reads the chunk's current box tree to find its leaves and
        // triangles.
        TrnCompleteChunk(terrain, chunk, TRN_QUERY_BUDGET);
        LineWalk walk = {};
        walk.terrain = terrain;
        walk.chunk = chunk;
        walk.left = terrain->m_rect[0] + CHUNK_DIMS * (float)chunks.m_cell[0];
        walk.top = terrain->m_rect[3] - CHUNK_DIMS * (float)chunks.m_cell[1];
        walk.points = points;
        // A stopped walk ends the line here but is not a failure of the query: the points gathered
        // so far are kept and the function still returns true.
        if (WalkChunk(&walk, chunks.m_point, end)) continue;
        LogMsg(LOG_TYPE_ERROR, u"Terrain: line walk stopped in chunk (%u, %u) after %u points", chunks.m_cell[0],
               chunks.m_cell[1], points->Count());
        break;
    }
    return true;
}

} // namespace

// For each edge, s is the share along the edge and t the share along the move, each as a range
// from first to last contact. Only ranges of edges that were met are used when entry and exit are
// chosen, and both are -1 when none was.
void TrnLineCrossEdges(const float v[3][3], const float pos[2], const float rem[2], TrnLineCross* cross) {
    bool met[3];
    for (unsigned i = 0; i < 3; ++i) {
        const float* a = v[i];
        const float* b = v[(i + 1) % 3];
        const float e[2] = {b[0] - a[0], b[1] - a[1]};
        float* s = cross->s[i];
        float* t = cross->t[i];
        met[i] = false;
        if (e[0] * rem[1] - e[1] * rem[0] != 0) {
            float si, ti;
            MathIntersectLines(a, e, pos, rem, &si, &ti);
            met[i] = si >= 0 && si <= 1 && ti >= 0 && ti <= 1;
            // Lines that are not parallel meet in one point, so both ends of each range are the
            // same.
            s[0] = s[1] = si, t[0] = t[1] = ti;
            continue;
        }
        // Parallel: met only along the edge's own line.
        unsigned axis = e[0] != 0 ? 0 : 1;
        // How far the position is from the edge's line, measured across the chosen axis. For an
        // edge from (0, 0) to (4, 2), position (2, 1) gives 0.
        float off = axis == 0 ? pos[1] - (a[1] + (pos[0] - a[0]) * e[1] / e[0]) : pos[0] - a[0];
        if (!(std::fabs(off) <= 0.0001f)) continue;
        met[i] = true;
        // On the edge's own line the contact is a stretch. With an edge from 0 to 10 and a move
        // from 4 to 24, s is 0.4 to 2.4 and t is -0.2 to 0.3, cut below to 0.4 to 1 and 0 to 0.3.
        s[0] = (pos[axis] - a[axis]) / e[axis], s[1] = (pos[axis] + rem[axis] - a[axis]) / e[axis];
        t[0] = (a[axis] - pos[axis]) / rem[axis], t[1] = (a[axis] + e[axis] - pos[axis]) / rem[axis];
        for (float* range : {s, t}) {
            // An edge running against the move gives its ends in reverse, so they are ordered
            // before the cut to 0 and 1.
            if (range[0] > range[1]) std::swap(range[0], range[1]);
            range[0] = range[0] < 0 ? 0 : range[0];
            range[1] = range[1] > 1 ? 1 : range[1];
        }
    }
    cross->entry = cross->exit = -1;
    for (int i = 2; i >= 0; --i) {
        if (!met[i]) continue;
        // The comparisons are strict and the loop runs down from 2, so when the line passes
        // through a corner and two edges tie, the higher index is kept.
        if (cross->entry < 0 || cross->t[i][0] < cross->t[cross->entry][0]) cross->entry = i;
        if (cross->exit < 0 || cross->t[i][1] > cross->t[cross->exit][1]) cross->exit = i;
    }
}

bool TrnQueryLine(Terrain* terrain, const float start[2], const float end[2], TArray<Vec3>* lineVertices) {
    TrnCheck(terrain);
    ASSERT(lineVertices);
    // The raw points go into a shared array that is reused from call to call, so two queries must
    // not run at once and a caller must not pass this array as its output.
    TArray<Vec3>& scratch = s_trnQuery.linePoints;
    bool walked = LineWalkRun(terrain, start, end, &scratch);
    lineVertices->Trunc(0);
    if (walked) TrnLineCompact(scratch, lineVertices);
    // Compacting can leave a single point when the line is very short. The caller is promised at
    // least two, so the flat line at height 0 takes over, even where the walk itself succeeded and
    // true is returned.
    if (lineVertices->Count() < 2) {
        lineVertices->Trunc(0);
        lineVertices->Add({start[0], start[1], 0});
        lineVertices->Add({end[0], end[1], 0});
    }
    return walked;
}
