// The ground's walkable outline: a grid of two triangles per 96-unit cell over the terrain heights, classified by
// slope, flooded from the start points, traced into closed loops, simplified and handed to plane 0 as shuffled
// segments. Portal lines stay walkable and keep the simplification off their cells.
#include <cmath>
#include <initializer_list>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Path/PathBuildLocal.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Services/GridStepper.h"

using namespace IPath;
using namespace IPath::IBuild;

namespace {

constexpr float CELL = 96;
constexpr float HALF_PI = 1.5707964f;
// The diagonal of a cell is 96 * 1.414 = 135.8 long, 18432 squared, so a single grid edge in each
// of the six directions counts as short in FloodSimplify.
constexpr float CHORD_DISTANCE2 = 18496;  // 136 squared
// The corner between two 96-unit legs lies 67.9 from its chord, 4608 squared, which is over this
// limit, so the corner stays.
constexpr float CHORD_DISTANCE_SUM = 300; // of the squared distances, which keeps a square's corners
// The seventh miss in a row ends the search from an anchor; after fewer misses a longer chord may
// still fit.
constexpr unsigned CHORD_MISSES = 7;
constexpr unsigned EDGE_KINDS = 6;

struct Triangle {
    // Angle from level in radians. Spread compares it between neighbours, so it is set even for
    // triangles whose flags are 0.
    float slope;
    uint32_t flags;
};

// A directed outline edge between grid vertices; kind gives its direction.
struct EdgeData {
    uint32_t x0, y0, x1, y1;
    uint32_t kind;
    uint32_t triangle; // the reached triangle that owns it
};
struct TraceEdge {
    EdgeData d;
    // Links the edge into Flood::edges, so an edge has to leave the table before its memory is
    // freed.
    THashLink<TraceEdge> link;
};

// Working state of one PathFloodRun. The triangles keep their flags across all start points, so
// ground reached from one start stays reached for the next; the edges, loop, output and queue are
// filled anew for each.
struct Flood {
    FloodThresholds limits;
    unsigned width, height; // grid cells, border included
    float left, top;
    TArray<Triangle> triangles; // row * 2 * width + 2 * column (+ 1 for the lower one)
    CBlockAlloc edgeAlloc;
    THashTableDeclare<TraceEdge, &TraceEdge::link> edges;
    // The loop being traced, closed by repeating its first point at the end.
    TArray<FloodPoint> loop;
    // The simplified loops of one start point, each followed by a separator point.
    TArray<FloodPoint> output;
    TArray<uint32_t> queue;
    bool failed;
};

// Per current kind: offsets o0..o5 in units of (a = triangles per row, 1), the next kinds and the steps.
struct TraceStep {
    // Triangles around the end vertex of the current edge, in turning order: entry 0 is the edge's
    // own triangle and entry 5 the one across the edge.
    int offsets[6][2];
    // Entry i of next and step applies when the triangle at offsets[i + 1] is the first one not
    // reached; the new edge then belongs to the triangle at offsets[i].
    uint32_t next[5];
    int step[5][2];
};
// For kind 0, the top edge of the upper triangle, offset 1 is the lower triangle of the same cell.
// If that one is not reached, the next edge is the diagonal: kind 5, step (-1, 1), owned by the
// same triangle. If it is reached, the turn goes on to offset 2, the upper triangle of the cell to
// the right.
const TraceStep TRACE_STEPS[EDGE_KINDS] = {
    {{{0, 0}, {0, 1}, {0, 2}, {-1, 3}, {-1, 2}, {-1, 1}}, {5, 3, 0, 4, 2}, {{-1, 1}, {0, 1}, {1, 0}, {1, -1}, {0, -1}}},
    {{{0, 0}, {0, -1}, {0, -2}, {1, -3}, {1, -2}, {1, -1}},
     {4, 2, 1, 5, 3},
     {{1, -1}, {0, -1}, {-1, 0}, {-1, 1}, {0, 1}}},
    {{{0, 0}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -2}, {0, -1}},
     {0, 4, 2, 1, 5},
     {{1, 0}, {1, -1}, {0, -1}, {-1, 0}, {-1, 1}}},
    {{{0, 0}, {1, -1}, {1, 0}, {1, 1}, {0, 2}, {0, 1}}, {1, 5, 3, 0, 4}, {{-1, 0}, {-1, 1}, {0, 1}, {1, 0}, {1, -1}}},
    {{{0, 0}, {0, 1}, {-1, 2}, {-1, 1}, {-1, 0}, {0, -1}},
     {3, 0, 4, 2, 1},
     {{0, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, 0}}},
    {{{0, 0}, {0, -1}, {1, -2}, {1, -1}, {1, 0}, {0, 1}}, {2, 1, 5, 3, 0}, {{0, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 0}}},
};

// The sums ignore direction, so an edge and its reverse share a hash and lookups have to compare
// all four coordinates. The edge (3, 4) to (4, 4) gives 7 ^ (8 << 8) = 2055.
unsigned EdgeHash(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    return (x0 + x1) ^ ((y0 + y1) << 8);
}

// Does no range check of its own; callers keep column below width and row below height.
Triangle& At(Flood* f, unsigned column, unsigned row, unsigned lower) {
    return f->triangles[row * 2 * f->width + 2 * column + lower];
}

// Only records the failure. The caller has to return or test failed itself, and PathFloodRun does
// the freeing.
void Fail(Flood* f, const char* text, float x, float y) {
    LogMsgA(LOG_TYPE_ERROR, "Failure: %s at (%g, %g)", text, x, y);
    f->failed = true;
}

// Both triangles of the cells within two of a crossed (or start) cell are near a portal; the cell itself, when on
// the grid, becomes a portal cell.
void MarkCell(Flood* f, int column, int row, bool inside) {
    // The upper bounds are cut to the grid before 1 is taken off: at width 10, column 9 covers 7
    // to 9, and column 10, just off the grid, still covers 8 and 9.
    int c0 = std::max(column - 2, 0), c1 = std::min(column + 3, (int)f->width) - 1;
    int r0 = std::max(row - 2, 0), r1 = std::min(row + 3, (int)f->height) - 1;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            for (unsigned lower = 0; lower < 2; ++lower)
                At(f, c, r, lower).flags |= FLOOD_NEAR_PORTAL;
    if (!inside) return;
    // Assigned rather than or-ed, so blocked and steep are wiped and the cell becomes walkable at
    // whatever slope it has. That is why marking has to come after classification.
    for (unsigned lower = 0; lower < 2; ++lower)
        At(f, column, row, lower).flags = FLOOD_PORTAL_CELL | FLOOD_NEAR_PORTAL;
}

// Order is least x, least y, greatest x, greatest y. Rows count downward from top, so the least y
// comes from the height.
void GridRect(const Flood* f, float rect[4]) {
    rect[0] = f->left;
    rect[1] = f->top - CELL * (float)f->height;
    rect[2] = f->left + CELL * (float)f->width;
    rect[3] = f->top;
}

// MarkPortalLine and MeetsPortalCell both set up their stepper here, so a chord is tested on the
// same cells that the portal lines marked.
void InitStepper(const Flood* f, CGridStepper* stepper) {
    float rect[4];
    GridRect(f, rect);
    const unsigned dims[2] = {f->width, f->height};
    stepper->Init(rect, dims);
}

void MarkPortalLine(Flood* f, const float* a, const float* b) {
    CGridStepper stepper;
    InitStepper(f, &stepper);
    if (!stepper.StartSegment(a, b)) return;
    do {
        MarkCell(f, (int)stepper.m_cell[0], (int)stepper.m_cell[1], true);
    } while (stepper.Step());
}

// The portal test that FloodSimplify receives as a callback, with the Flood as its context. A
// segment for which StartSegment fails counts as meeting no portal cell.
bool MeetsPortalCell(const void* context, const float from[2], const float to[2]) {
    Flood* f = (Flood*)context;
    CGridStepper stepper;
    InitStepper(f, &stepper);
    if (!stepper.StartSegment(from, to)) return false;
    do {
        if ((At(f, stepper.m_cell[0], stepper.m_cell[1], 0).flags |
             At(f, stepper.m_cell[0], stepper.m_cell[1], 1).flags) &
            FLOOD_PORTAL_CELL)
            return true;
    } while (stepper.Step());
    return false;
}

// Breadth-first flood over triangles that share an edge. A blocked start reaches nothing, and a
// start that was reached before adds nothing.
void Spread(Flood* f, uint32_t start) {
    if (f->triangles[start].flags & FLOOD_BLOCKED) return;
    unsigned rowLength = 2 * f->width;
    f->queue.Trunc(0);
    f->queue.Add(start);
    // Entries are read by index and stay in the queue. A triangle can be queued by several
    // neighbours before its turn comes; the reached test below drops the repeats.
    for (unsigned head = 0; head < f->queue.Count(); ++head) {
        uint32_t t = f->queue[head];
        Triangle& current = f->triangles[t];
        if (current.flags & FLOOD_REACHED) continue;
        current.flags |= FLOOD_REACHED;
        bool lower = t & 1;
        // The third neighbour lies in the row below for a lower triangle and in the row above for
        // an upper one; t - 1 and t + 1 cover the other two sides.
        uint32_t across = lower ? t + rowLength - 1 : t - rowLength + 1;
        // Going below 0 wraps to a huge unsigned value, which the count test rejects. Stepping
        // past a row's end would land in the next row, but the blocked border stops the flood
        // before that.
        for (uint32_t n : {t - 1, t + 1, across}) {
            if (n >= f->triangles.Count()) continue;
            const Triangle& next = f->triangles[n];
            if (next.flags & (FLOOD_BLOCKED | FLOOD_REACHED)) continue;
            // Steep ground is entered only from ground of nearly the same slope. The test looks at
            // the triangle being entered, so leaving steep ground for gentler ground is free.
            if ((next.flags & FLOOD_STEEP) && std::fabs(current.slope - next.slope) >= f->limits.step) continue;
            f->queue.Add(n);
        }
    }
}

// The table only links the edge; its memory belongs to edgeAlloc, and TraceLoop gives it back when
// the edge is taken.
void AddEdge(Flood* f, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t kind, uint32_t triangle) {
    TraceEdge* e = (TraceEdge*)f->edgeAlloc.Alloc(sizeof(TraceEdge), __FILE__);
    new (e) TraceEdge{{x0, y0, x1, y1, kind, triangle}, {}};
    f->edges.Add(e, EdgeHash(x0, y0, x1, y1));
}

// Makes one directed edge for each side where reached ground meets ground that is not. The border
// is skipped, which keeps the neighbour lookups on the grid. The order of the loops decides which
// edge a loop starts from, and so the first anchor in FloodSimplify.
void CollectEdges(Flood* f) {
    for (unsigned lower = 0; lower < 2; ++lower)
        for (unsigned r = 1; r + 1 < f->height; ++r)
            for (unsigned c = 1; c + 1 < f->width; ++c) {
                if (!(At(f, c, r, lower).flags & FLOOD_REACHED)) continue;
                uint32_t t = r * 2 * f->width + 2 * c + lower;
                auto open = [&](unsigned column, unsigned row, unsigned which) {
                    return !(At(f, column, row, which).flags & FLOOD_REACHED);
                };
                // Seen with y pointing up, each edge runs with its reached triangle on the right.
                // TRACE_STEPS and the side test in ChordFits both depend on this direction.
                if (!lower) {
                    if (open(c, r, 1)) AddEdge(f, c + 1, r, c, r + 1, 5, t);
                    if (open(c - 1, r, 1)) AddEdge(f, c, r + 1, c, r, 2, t);
                    if (open(c, r - 1, 1)) AddEdge(f, c, r, c + 1, r, 0, t);
                } else {
                    if (open(c + 1, r, 0)) AddEdge(f, c + 1, r, c + 1, r + 1, 3, t);
                    if (open(c, r, 0)) AddEdge(f, c, r + 1, c + 1, r, 4, t);
                    if (open(c, r + 1, 0)) AddEdge(f, c + 1, r + 1, c, r + 1, 1, t);
                }
            }
}

// The point takes the flags of the triangle that owns the edge, which is how ChordFits learns that
// it lies near a portal.
void AddLoopPoint(Flood* f, uint32_t column, uint32_t row, uint32_t triangle) {
    f->loop.Add({f->left + CELL * (float)column, f->top - CELL * (float)row, f->triangles[triangle].flags});
}

// Follows the outline from the earliest edge left until it closes; every edge taken leaves the table.
void TraceLoop(Flood* f) {
    TraceEdge* taken = f->edges.Head();
    f->edges.Remove(taken);
    const EdgeData first = taken->d;
    f->edgeAlloc.Free(taken);
    f->loop.Trunc(0);
    AddLoopPoint(f, first.x0, first.y0, first.triangle);
    EdgeData current = first;
    int a = 2 * (int)f->width;
    for (;;) {
        AddLoopPoint(f, current.x1, current.y1, current.triangle);
        const TraceStep& steps = TRACE_STEPS[current.kind];
        int found = -1;
        for (int i = 0; i < 5 && found < 0; ++i) {
            // The largest grid has 2 * 32770 * 32770 = 2147745800 triangles, more than a signed
            // 32-bit value holds, so the sum is made in 64 bits.
            int64_t test = (int64_t)current.triangle + steps.offsets[i + 1][0] * a + steps.offsets[i + 1][1];
            if (test < 0 || test >= (int64_t)f->triangles.Count()) break;
            if (!(f->triangles[(uint32_t)test].flags & FLOOD_REACHED)) found = i;
        }
        if (found < 0) {
            Fail(f, "No adjacent edge", f->loop.Top().x, f->loop.Top().y);
            return;
        }
        EdgeData next = {current.x1,
                         current.y1,
                         current.x1 + steps.step[found][0],
                         current.y1 + steps.step[found][1],
                         steps.next[found],
                         (uint32_t)((int64_t)current.triangle + steps.offsets[found][0] * a + steps.offsets[found][1])};
        // The first edge has already left the table, so closure has to be tested before the
        // lookup, which would otherwise fail at the end of a good loop. By now the last point
        // added equals the first.
        if (next.x0 == first.x0 && next.y0 == first.y0 && next.x1 == first.x1 && next.y1 == first.y1) return;
        TraceEdge* edge = f->edges.FindIf(EdgeHash(next.x0, next.y0, next.x1, next.y1), [&](const TraceEdge* e) {
            return e->d.x0 == next.x0 && e->d.y0 == next.y0 && e->d.x1 == next.x1 && e->d.y1 == next.y1;
        });
        if (!edge) {
            Fail(f, "No outline edge", f->loop.Top().x, f->loop.Top().y);
            return;
        }
        f->edges.Remove(edge);
        current = edge->d;
        f->edgeAlloc.Free(edge);
    }
}

// Positive when p lies left of the line from a to c, negative when right, zero on it. For a (0,
// 0), p (0, 1) and c (1, 0) it gives 1.
float Cross(const FloodPoint& a, const FloodPoint& p, const FloodPoint& c) {
    return (p.y - a.y) * (c.x - a.x) - (p.x - a.x) * (c.y - a.y);
}

bool SamePoint(const FloodPoint& a, const FloodPoint& b) {
    return a.x == b.x && a.y == b.y;
}

// Whether the chord from a to c may stand for every point between them.
bool ChordFits(const FloodPoint* points, unsigned a, unsigned c, FloodPortalTest portalCell, const void* context) {
    const FloodPoint &from = points[a], &to = points[c];
    float dx = to.x - from.x, dy = to.y - from.y, length2 = dx * dx + dy * dy, sum = 0;
    for (unsigned i = a + 1; i < c; ++i) {
        const FloodPoint& p = points[i];
        // Reached ground lies to the right of the outline, so a chord with all its points on the
        // left or on it only cuts walkable ground away and takes in no blocked ground.
        if (Cross(from, p, to) < 0) return false;
        // In a closed loop the chord can end where it began; with length 0 the distance is then
        // measured to that point.
        float t = length2 > 0 ? ((p.x - from.x) * dx + (p.y - from.y) * dy) / length2 : 0;
        t = std::min(std::max(t, 0.0f), 1.0f);
        float ex = from.x + t * dx - p.x, ey = from.y + t * dy - p.y, d2 = ex * ex + ey * ey;
        if (d2 > CHORD_DISTANCE2) return false;
        sum += d2;
        if (sum > CHORD_DISTANCE_SUM) return false;
        // Walking the grid costs far more than the tests above, so it is done only for points
        // flagged near a portal.
        if ((p.flags & FLOOD_NEAR_PORTAL) && portalCell) {
            const float f0[2] = {from.x, from.y}, f1[2] = {to.x, to.y};
            if (portalCell(context, f0, f1)) return false;
        }
    }
    return true;
}

// Compares each point with the last one kept and packs the array in place. A closed loop needs
// three corners and the repeated first point, hence 4.
bool DropRepeats(TArray<FloodPoint>* loop) {
    unsigned kept = 0;
    for (unsigned i = 0; i < loop->Count(); ++i)
        if (!kept || !SamePoint((*loop)[i], (*loop)[kept - 1])) (*loop)[kept++] = (*loop)[i];
    loop->Trunc(kept);
    return kept >= 4;
}

void AppendSegments(const TArray<FloodPoint>& points, TArray<Segment>* segments, Flood* f) {
    for (unsigned i = 0; i + 1 < points.Count(); ++i) {
        const FloodPoint &p = points[i], &q = points[i + 1];
        // A separator carries the coordinates (0, 0), so a pair that touches one is skipped; this
        // also keeps one loop from being joined to the next.
        if ((p.flags | q.flags) & FLOOD_SEPARATOR) continue;
        // Each segment starts at its higher end, or at its right end when level, so vector.y is at
        // most 0 whichever way the loop ran.
        bool pFirst = p.y > q.y || (p.y == q.y && p.x >= q.x);
        const FloodPoint &s = pFirst ? p : q, &e = pFirst ? q : p;
        Segment seg = {{s.x, s.y}, {e.x, e.y}, {(double)e.x - s.x, (double)e.y - s.y}, 0, -1};
        if (seg.vector.x == 0 && seg.vector.y == 0) {
            Fail(f, "Zero outline segment", s.x, s.y);
            return;
        }
        segments->Add(seg);
    }
}

} // namespace

// Angles in radians, in the field order of FloodThresholds: 30, 35 and 15 degrees below level 2,
// and 40, 45 and 10 degrees from there on.
FloodThresholds IPath::FloodGetThresholds(unsigned formatLevel) {
    if (formatLevel < 2) return {0.5235988f, 0.6108653f, 0.2617994f};
    return {0.6981317f, 0.7853982f, 0.1745329f};
}

// Takes the angle between the triangle's normal and straight up. The corner order used by
// PathFloodRun makes n[2] positive: heights 0, 0 and 96 on an upper triangle give the normal (0,
// 9216, 9216), cosine 0.707 and a slope of 0.785.
uint32_t IPath::FloodClassify(const FloodThresholds& limits, uint32_t mapFlags, const float p0[3], const float p1[3],
                              const float p2[3], float* slope) {
    float u[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
    float v[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float recip = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    MathRecipSqrt(&recip);
    // The table's reciprocal can put a level triangle's cosine just past 1.
    float cosine = std::min(std::max(n[2] * recip, -1.0f), 1.0f);
    *slope = std::acos(cosine);
    // Comes before the blocked tests, so with this flag the first corner's height alone can clear
    // a triangle of any slope.
    if ((mapFlags & 1) && p0[2] >= 0) return 0;
    if (p0[2] > 40 && p1[2] > 40 && p2[2] > 40) return FLOOD_BLOCKED;
    if (*slope > limits.blocked) return FLOOD_BLOCKED;
    return *slope > limits.steep ? (uint32_t)FLOOD_STEEP : 0u;
}

// Works in two passes on a closed loop: chords first replace runs of points, then sharp corners
// are cut back. False means that too little is left to enclose ground, and the caller drops the
// loop.
bool IPath::FloodSimplify(TArray<FloodPoint>* loop, FloodPortalTest portalCell, const void* context) {
    unsigned n = loop->Count();
    if (n < 3) return false;
    FloodPoint* p = loop->Ptr();
    // Greedy chords, written over the front of the same array: the output never passes the anchor.
    unsigned out = 1, anchor = 0;
    while (anchor + 1 < n) {
        // The next point needs no test, so each round moves the anchor on even when no longer
        // chord fits.
        unsigned best = anchor + 1, misses = 0;
        for (unsigned c = anchor + 2; c < n && misses < CHORD_MISSES; ++c) {
            if (ChordFits(p, anchor, c, portalCell, context)) {
                best = c;
                misses = 0;
            } else {
                ++misses;
            }
        }
        // A point equal to the last one written is skipped, and one in line with the last two
        // replaces the last, so straight runs end up as one segment.
        FloodPoint b = p[best];
        if (SamePoint(b, p[out - 1])) {
        } else if (out >= 2 && Cross(p[out - 2], p[out - 1], b) == 0) {
            p[out - 1] = b;
        } else {
            p[out++] = b;
        }
        anchor = best;
    }
    loop->Trunc(out);
    if (out < 4) return false;
    // The first and last points are the same place and neither is moved, which keeps the loop
    // closed.
    for (unsigned i = 1; i + 1 < out; ++i) {
        const FloodPoint &a = p[i - 1], &c = p[i + 1];
        FloodPoint& b = p[i];
        float ax = a.x - b.x, ay = a.y - b.y, bx = c.x - b.x, by = c.y - b.y;
        float dot = ax * bx + ay * by, a2 = ax * ax + ay * ay, b2 = bx * bx + by * by;
        if (!(dot > 0)) continue;
        float cos2 = dot * dot / (a2 * b2);
        // Cuts angles under 30 degrees, and angles up to 45 degrees when a side is short. The
        // limit just under 0.5 lets an exact 45 degrees through.
        if (!(cos2 > 0.75f || (cos2 > 0.4999999701976776f && (a2 <= CHORD_DISTANCE2 || b2 <= CHORD_DISTANCE2))))
            continue;
        // Slides the corner along its longer side to the foot of the perpendicular from the other
        // side's end. With the corner at (0, 0) and ends (192, 0) and (96, 96), dot / a2 is 18432
        // / 36864 = 0.5, and the corner moves to (96, 0).
        if (b2 < a2) {
            b.x += dot / a2 * ax;
            b.y += dot / a2 * ay;
        } else {
            b.x += dot / b2 * bx;
            b.y += dot / b2 * by;
        }
        b.x = (float)MathRound(b.x);
        b.y = (float)MathRound(b.y);
    }
    // Moving and rounding corners can make neighbours coincide, and AppendSegments fails on a
    // segment of zero length.
    return DropRepeats(loop);
}

bool IPath::PathFloodRun(const FloodInput& in, TArray<Segment>* segments) {
    // Points are used in pairs, each pair being one line. These checks come before the allocation,
    // so they can return directly.
    if (in.portalPointCount % 2) {
        LogMsgA(LOG_TYPE_ERROR, "Failure: Odd portal point count %u", in.portalPointCount);
        return false;
    }
    if (in.width < 2 || in.height < 2 || in.width > 0x8000 || in.height > 0x8000) {
        LogMsgA(LOG_TYPE_ERROR, "Failure: Terrain of %u x %u heights", in.width, in.height);
        return false;
    }
    Flood* f = new (ALLOCZERO(sizeof(Flood))) Flood;
    f->limits = FloodGetThresholds(in.formatLevel);
    // One border cell is added on each side, and left and top move out by a cell to match, so
    // height sample (0, 0) sits at grid vertex (1, 1).
    f->width = in.width + 2;
    f->height = in.height + 2;
    f->left = in.x0 - CELL;
    f->top = in.y1 + CELL;
    f->edgeAlloc.Init();
    f->edges.SetSlotCount(8);
    f->edges.SetMaxSlotCount(1u << 20);
    f->loop.SetGrowthStep(65536);
    f->output.SetGrowthStep(65536);
    f->triangles.SetCountExact(2 * f->width * f->height);
    MemZero(f->triangles.Ptr(), f->triangles.Count() * sizeof(Triangle));

    unsigned w = in.width, h = in.height;
    auto corner = [&](unsigned c, unsigned r, float out[3]) {
        out[0] = f->left + CELL * (float)c;
        out[1] = f->top - CELL * (float)r;
        out[2] = in.heights[(r - 1) * w + (c - 1)];
    };
    for (unsigned r = 1; r <= h - 1; ++r)
        for (unsigned c = 1; c <= w - 1; ++c) {
            float p00[3], p10[3], p01[3], p11[3];
            corner(c, r, p00);
            corner(c + 1, r, p10);
            corner(c, r + 1, p01);
            corner(c + 1, r + 1, p11);
            Triangle& upper = At(f, c, r, 0);
            upper.flags = FloodClassify(f->limits, in.mapFlags, p00, p10, p01, &upper.slope);
            Triangle& lower = At(f, c, r, 1);
            lower.flags = FloodClassify(f->limits, in.mapFlags, p10, p11, p01, &lower.slope);
        }
    // A row of w heights spans only w - 1 cells, so the last inner column and row repeat their
    // neighbours. Columns go first: the corner cell (w, h) copies (w, h - 1), which this loop
    // fills.
    for (unsigned r = 1; r <= h - 1; ++r)
        for (unsigned lower = 0; lower < 2; ++lower)
            At(f, w, r, lower) = At(f, w - 1, r, lower);
    for (unsigned c = 1; c <= w; ++c)
        for (unsigned lower = 0; lower < 2; ++lower)
            At(f, c, h, lower) = At(f, c, h - 1, lower);

    for (unsigned i = 0; i + 1 < in.portalPointCount; i += 2)
        MarkPortalLine(f, in.portalPoints + 2 * i, in.portalPoints + 2 * i + 2);

    float rect[4];
    GridRect(f, rect);
    // Start cells are made walkable like portal cells. A point clamped to the right or bottom edge
    // gives a column or row one past the grid, so only the cells near it are marked.
    for (unsigned i = 0; i < in.startCount; ++i) {
        float x = std::min(std::max(in.startPoints[2 * i], rect[0]), rect[2]);
        float y = std::min(std::max(in.startPoints[2 * i + 1], rect[1]), rect[3]);
        int column = (int)std::floor((x - f->left) / CELL), row = (int)std::floor((f->top - y) / CELL);
        MarkCell(f, column, row, column < (int)f->width && row < (int)f->height);
    }

    // Comes after the portal and start marks, which would otherwise leave walkable cells in the
    // border that Spread and CollectEdges rely on being blocked.
    for (unsigned r = 0; r < f->height; ++r)
        for (unsigned c = 0; c < f->width; ++c)
            if (!r || !c || r + 1 == f->height || c + 1 == f->width)
                for (unsigned lower = 0; lower < 2; ++lower)
                    At(f, c, r, lower) = {HALF_PI, FLOOD_BLOCKED};

    for (unsigned i = 0; i < in.startCount && !f->failed; ++i) {
        float x = in.startPoints[2 * i], y = in.startPoints[2 * i + 1];
        float fx = (x - f->left) / CELL, fy = (f->top - y) / CELL;
        // Written as a negated test so that a NaN coordinate fails as well.
        if (!(fx >= 0 && fy >= 0 && fx < (float)f->width && fy < (float)f->height)) {
            Fail(f, "Start point outside the path grid", x, y);
            break;
        }
        unsigned column = MathFloorUnsigned(fx), row = MathFloorUnsigned(fy);
        if (column >= f->width || row >= f->height) {
            Fail(f, "Start point outside the path grid", x, y);
            break;
        }
        // The diagonal of a cell is where the two fractions add up to 1. At fx 3.7 and fy 2.6 the
        // sum is 1.3, so the start is the lower triangle; a point on the diagonal takes the upper
        // one.
        unsigned lower = fx - (float)column + (fy - (float)row) > 1 ? 1 : 0;
        Spread(f, row * 2 * f->width + 2 * column + lower);
        CollectEdges(f);
        f->output.Trunc(0);
        // TraceLoop removes the edges it follows, so a loop that is dropped after simplification
        // still brings the table closer to empty.
        while (f->edges.Head() && !f->failed) {
            TraceLoop(f);
            if (f->failed || !FloodSimplify(&f->loop, MeetsPortalCell, f)) continue;
            for (unsigned k = 0; k < f->loop.Count(); ++k)
                f->output.Add(f->loop[k]);
            f->output.Add({0, 0, f->loop.Top().flags | FLOOD_SEPARATOR});
        }
        if (!f->failed) AppendSegments(f->output, segments, f);
    }

    bool ok = !f->failed;
    // After a failure, untraced edges are still linked. They are unlinked and the table destroyed
    // before FreeAll releases the memory they live in.
    for (TraceEdge* e = f->edges.Head(); e; e = f->edges.Head())
        f->edges.Remove(e);
    f->edges.Destroy();
    f->edgeAlloc.FreeAll();
    f->~Flood();
    FREE(f);
    // On failure segments may already hold the outlines of earlier start points, unshuffled.
    if (!ok) return false;

    unsigned n = segments->Count();
    // The fixed seed gives the same order for the same input. Each swap partner is drawn from the
    // whole array, including segments that were there before the call; an empty array skips the
    // loop, so there is no modulo by 0.
    CRandom random;
    random.Seed(0);
    for (unsigned i = n; i-- > 0;) {
        unsigned j = random.GetUnsigned() % n;
        Segment swap = (*segments)[i];
        (*segments)[i] = (*segments)[j];
        (*segments)[j] = swap;
    }
    return true;
}

// Clears every tile that a finite trapezoid of plane 0 reaches into, row by row down its height.
void IPath::PathFloodMarkTiles(const PathState* state, float x0, float y1, const unsigned dims[2], uint8_t* tiles) {
    if (!state->staticData->map.Count()) return;
    const PathMap* plane = state->staticData->map[0];
    for (unsigned i = 0; i < plane->trapezoids.Count(); ++i) {
        const Trapezoid& t = plane->trapezoids[i];
        float bounds[] = {t.xHighLeft, t.xHighRight, t.xLowLeft, t.xLowRight, t.yHigh, t.yLow};
        bool finite = true;
        for (float v : bounds)
            finite = finite && std::isfinite(v);
        // A trapezoid of no height would divide by zero below.
        if (!finite || t.yLow == t.yHigh) continue;
        float height = t.yHigh - t.yLow;
        float u = t.xHighLeft - x0, o = t.xHighRight - x0, c = y1 - t.yHigh, d = y1 - t.yLow;
        // Sideways shift of each edge per tile row: a left edge moving 192 over a height of 384
        // gives 96 * 192 / 384 = 48.
        float du = CELL * (t.xLowLeft - t.xHighLeft) / height, dO = CELL * (t.xLowRight - t.xHighRight) / height;
        for (; c < d; u += du, o += dO, c += CELL) {
            float row = std::floor(c / CELL);
            // Range tests are made on the floats, before the cast to unsigned, and parts outside
            // the tile grid are skipped rather than clamped.
            if (row < 0 || row >= (float)dims[1]) continue;
            float column = std::floor(u / CELL);
            for (float width = o - u; width >= 0; width -= CELL, ++column)
                if (column >= 0 && column < (float)dims[0]) tiles[(unsigned)row * dims[0] + (unsigned)column] = 0;
        }
    }
}
