// The zone polygons: each zone's edges in a binary space partition (the boundary tree) that answers point, disc
// and segment tests, and 2-bit coverage codes on 192-unit cells that spare population the tests inside whole
// cells. All zones share the vertex, node and coverage arrays; tree walks reuse one stack.
#include <cmath>
#include <span>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Zones/ZonesLocal.h"

using namespace IZones;

// Turns each zone's polygon into a boundary tree and answers inside tests by walking it. ZnSetInit
// comes first; ZnZoneCreate then copies the vertices, builds the tree from them and, unless codes
// are supplied, derives the coverage codes by testing cell edges against that tree. A missing
// front child means inside and a missing back child means outside, a rule that the point, disc and
// segment walks share. Building, disc tests and segment tests use the set's one stack, so they
// must not be nested or run at the same time on one set.
constexpr unsigned ZONE_ARRAY_STEP = 16384;
// Crossings this close to either end of a piece do not split it, so edges that merely meet at a
// vertex leave no sliver pieces.
constexpr float ZONE_SPLIT_MIN = 0.0001f;
constexpr float ZONE_SPLIT_MAX = 0.9999f;

// Without the index the set still answers the polygon tests, but ZnPopulateCell finds no zones in
// it.
void ZnSetInit(ZoneSet* set, const float rect[4], bool index) {
    set->vertices.SetGrowthStep(ZONE_ARRAY_STEP);
    set->nodes.SetGrowthStep(ZONE_ARRAY_STEP);
    set->coverage.SetGrowthStep(ZONE_ARRAY_STEP);
    set->zones.SetGrowthStep(256);
    if (!index) return;
    set->index.m_entryOffset = (uint32_t)offsetof(Zone, entry);
    set->index.Create({rect[0], rect[1], rect[2], rect[3]}, ZONE_INDEX_TILES);
}

// Frees the zones, which the set owns. Each one leaves the index before it is deleted, since the
// index would otherwise keep a link into freed memory.
void ZnSetDestroy(ZoneSet* set, ZoneDefTable* defs) {
    ZnDefPurge(defs);
    for (Zone* zone : std::span(set->zones.Ptr(), set->zones.Count())) {
        if (zone->def) ZnDefRelease(zone->def);
        if (set->index.IsCreated()) set->index.Remove(zone);
        delete zone;
    }
    set->zones.Free();
    PartitionReset(&set->index);
}

// Positive to the right of the edge's direction with y up, which is the inside, so outlines run
// clockwise. The value is the distance times the edge length: for an edge from (0, 0) along (10,
// 0), the point (5, -2) gives 20.
static float Side(const Node& node, float x, float y) {
    return (x - node.ox) * node.dy - (y - node.oy) * node.dx;
}

// Hands back an index, not a pointer, because the shared array may move as it grows.
static int32_t NewNode(ZoneSet* set, const WorkItem& piece) {
    set->nodes.Add({piece.ox, piece.oy, piece.dx, piece.dy, -1, -1});
    return (int32_t)set->nodes.Count() - 1;
}

// The piece becomes the missing child, or waits at the existing one.
static void Descend(ZoneSet* set, int32_t node, bool front, const WorkItem& piece) {
    int32_t child = front ? set->nodes[(unsigned)node].front : set->nodes[(unsigned)node].back;
    if (child >= 0) {
        set->stack.Add({child, piece.ox, piece.oy, piece.dx, piece.dy});
        return;
    }
    // The new node is made before the parent is looked up, because adding it can move the array
    // and leave an earlier reference dangling.
    int32_t made = NewNode(set, piece);
    Node& parent = set->nodes[(unsigned)node];
    (front ? parent.front : parent.back) = made;
}

// Runs until the stack is empty and does not clear it first, so leftovers from an earlier walk
// would be inserted as pieces of this polygon.
static void Insert(ZoneSet* set, unsigned root, float ox, float oy, float dx, float dy) {
    set->stack.Add({(int32_t)root, ox, oy, dx, dy});
    while (set->stack.Count()) {
        WorkItem item = set->stack.Top();
        set->stack.Trunc(set->stack.Count() - 1);
        // A copy, since Descend may grow the node array while this node is still in use.
        const Node node = set->nodes[(unsigned)item.node];
        const float p1[2] = {item.ox, item.oy}, d1[2] = {item.dx, item.dy};
        const float p2[2] = {node.ox, node.oy}, d2[2] = {node.dx, node.dy};
        float t, s;
        if (MathIntersectLines(p1, d1, p2, d2, &t, &s) && t > ZONE_SPLIT_MIN && t < ZONE_SPLIT_MAX) {
            // Cuts the piece at fraction t. A piece from x = 0 with dx = 10 and t = 0.4 becomes a
            // head of length 4 and a rest of length 6 starting at 4; both go on from this node, on
            // opposite sides.
            WorkItem head = {item.node, item.ox, item.oy, item.dx * t, item.dy * t};
            WorkItem rest = {item.node, item.ox + item.dx * t, item.oy + item.dy * t, item.dx * (1 - t),
                             item.dy * (1 - t)};
            bool headBack = Side(node, item.ox, item.oy) < 0;
            Descend(set, item.node, !headBack, head);
            Descend(set, item.node, headBack, rest);
            continue;
        }
        // The midpoint decides, because an end may lie on the node's line. A piece lying along the
        // line gives 0 and goes to the back.
        bool front = Side(node, item.ox + item.dx * 0.5f, item.oy + item.dy * 0.5f) > 0;
        Descend(set, item.node, front, item);
    }
}

// The first n-1 edges in an order fixed by a seed of 0, so one polygon always gives one tree; the closing edge last.
static unsigned BuildTree(ZoneSet* set, const Zone* zone) {
    // Fewer than three vertices enclose nothing. The pointer into the shared vertices stays valid
    // below because building adds only nodes and stack items.
    ASSERT(zone->vertexCount > 2);
    const float* v = set->vertices.Ptr() + 2 * zone->firstVertex;
    unsigned edges = zone->vertexCount - 1;
    set->order.Trunc(0);
    for (unsigned i = 0; i < edges; ++i)
        set->order.Add(i);
    CRandom random;
    random.Seed(0);
    // Shuffling keeps a long run of similar edges from making a deep, lopsided tree. The exact
    // swaps matter: another scheme would give other trees for the same polygon.
    for (unsigned j = 0; j < edges; ++j) {
        unsigned k = random.GetUnsigned() % edges;
        unsigned swap = set->order[j];
        set->order[j] = set->order[k];
        set->order[k] = swap;
    }
    auto edge = [v](unsigned i, unsigned next) {
        return WorkItem{0, v[2 * i], v[2 * i + 1], v[2 * next] - v[2 * i], v[2 * next + 1] - v[2 * i + 1]};
    };
    unsigned first = set->order[0];
    unsigned root = (unsigned)NewNode(set, edge(first, first + 1));
    for (unsigned j = 1; j < edges; ++j) {
        WorkItem e = edge(set->order[j], set->order[j] + 1);
        Insert(set, root, e.ox, e.oy, e.dx, e.dy);
    }
    // Joins the last vertex to the first; the loop above stops at the last vertex and so does not
    // cover this edge.
    WorkItem closing = edge(edges, 0);
    Insert(set, root, closing.ox, closing.oy, closing.dx, closing.dy);
    return root;
}

// Follows a single path down the tree and leaves the shared stack alone. A point exactly on a line
// goes to the back, so a point on the outline can count as outside.
bool ZnZonePointInside(const ZoneSet* set, const Zone* zone, float x, float y) {
    int32_t at = (int32_t)zone->bspRoot;
    for (;;) {
        const Node& node = set->nodes[(unsigned)at];
        if (Side(node, x, y) <= 0) {
            if (node.back < 0) return false;
            at = node.back;
        } else {
            if (node.front < 0) return true;
            at = node.front;
        }
    }
}

bool ZnZoneDiscInside(ZoneSet* set, const Zone* zone, float x, float y, float radius) {
    set->stack.Trunc(0);
    set->stack.Add({(int32_t)zone->bspRoot, 0, 0, 0, 0});
    while (set->stack.Count()) {
        int32_t at = set->stack.Top().node;
        set->stack.Trunc(set->stack.Count() - 1);
        const Node& node = set->nodes[(unsigned)at];
        float side = Side(node, x, y);
        float length = std::sqrt(node.dx * node.dx + node.dy * node.dy);
        // Both sides carry the edge length as a factor, which saves a division. A disc that
        // straddles the line needs both halves tested.
        if (std::fabs(side) < radius * length) {
            // One side of this line ends in a leaf, so the line is treated as outline and the disc
            // as not wholly inside.
            if (node.front < 0 || node.back < 0) {
                // Emptied before leaving, because Insert would take whatever stays here as its own
                // work.
                set->stack.Trunc(0);
                return false;
            }
            set->stack.Add({node.front, 0, 0, 0, 0});
            set->stack.Add({node.back, 0, 0, 0, 0});
        } else if (side <= 0) {
            if (node.back < 0) {
                set->stack.Trunc(0);
                return false;
            }
            set->stack.Add({node.back, 0, 0, 0, 0});
        } else if (node.front >= 0) {
            set->stack.Add({node.front, 0, 0, 0, 0});
        }
    }
    return true;
}

// Bit 1 says that some part lies inside, bit 2 that no part lies outside. So 3 is wholly inside, 0
// wholly outside, and 1 a segment that crosses the outline.
unsigned ZnZoneClassifySegment(ZoneSet* set, const Zone* zone, const float from[2], const float to[2]) {
    bool touches = false, inside = true;
    set->stack.Trunc(0);
    set->stack.Add({(int32_t)zone->bspRoot, from[0], from[1], to[0] - from[0], to[1] - from[1]});
    while (set->stack.Count()) {
        WorkItem item = set->stack.Top();
        set->stack.Trunc(set->stack.Count() - 1);
        const Node& node = set->nodes[(unsigned)item.node];
        float a = Side(node, item.ox, item.oy);
        float b = Side(node, item.ox + item.dx, item.oy + item.dy);
        auto reach = [&](const WorkItem& piece, bool front) {
            int32_t child = front ? node.front : node.back;
            if (child >= 0)
                set->stack.Add({child, piece.ox, piece.oy, piece.dx, piece.dy});
            else if (front)
                touches = true;
            else
                inside = false;
        };
        if ((a > 0 && b < 0) || (a < 0 && b > 0)) {
            // The side values change linearly along the segment, so a = 3 and b = -1 cross at
            // 0.75.
            float t = a / (a - b);
            WorkItem head = {0, item.ox, item.oy, item.dx * t, item.dy * t};
            WorkItem rest = {0, item.ox + item.dx * t, item.oy + item.dy * t, item.dx * (1 - t), item.dy * (1 - t)};
            reach(head, a > 0);
            reach(rest, b > 0);
        } else {
            // An end on the line follows the other end; a segment lying along the line goes to the
            // back.
            reach(item, a > 0 || b > 0);
        }
    }
    return (touches ? 1u : 0u) | (inside ? 2u : 0u);
}

// Tests the four sides of the cell instead of its corners, so an outline that cuts through a side
// between two inside corners is still noticed.
static unsigned CellCode(ZoneSet* set, const Zone* zone, float x, float y) {
    const float s = ZONE_COVERAGE_CELL;
    const float edges[4][4] = {{x, y, x + s, y}, {x, y + s, x + s, y + s}, {x, y + s, x, y}, {x + s, y + s, x + s, y}};
    bool allInside = true;
    for (const auto& e : edges) {
        unsigned flags = ZnZoneClassifySegment(set, zone, e, e + 2);
        if ((flags & 1) && !(flags & 2)) return ZONE_CODE_BOUNDARY;
        allInside = allInside && (flags & 2);
    }
    if (allInside) return ZONE_CODE_INSIDE;
    // No side crosses the outline, yet not all are inside; the corner settles whether the cell
    // touches the zone.
    return ZnZonePointInside(set, zone, x, y) ? ZONE_CODE_BOUNDARY : ZONE_CODE_OUTSIDE;
}

static void ComputeCoverage(ZoneSet* set, Zone* zone) {
    const float* v = set->vertices.Ptr() + 2 * zone->firstVertex;
    float minX = v[0], minY = v[1], maxX = v[0], maxY = v[1];
    for (unsigned i = 1; i < zone->vertexCount; ++i) {
        minX = std::fmin(minX, v[2 * i]);
        maxX = std::fmax(maxX, v[2 * i]);
        minY = std::fmin(minY, v[2 * i + 1]);
        maxY = std::fmax(maxY, v[2 * i + 1]);
    }
    // Rounds outwards to whole 192-unit cells: x from -100 to 500 becomes cells -1 to 3.
    int32_t x0 = (int32_t)std::floor(minX / ZONE_COVERAGE_CELL), y0 = (int32_t)std::floor(minY / ZONE_COVERAGE_CELL);
    int32_t x1 = (int32_t)std::ceil(maxX / ZONE_COVERAGE_CELL), y1 = (int32_t)std::ceil(maxY / ZONE_COVERAGE_CELL);
    // Widens the row to a multiple of four cells so that it fills whole bytes; a width of 5
    // becomes 8, or two bytes.
    x1 = x0 + ((x1 - x0 + 3) & ~3);
    zone->cellRect[0] = x0;
    zone->cellRect[1] = y0;
    zone->cellRect[2] = x1;
    zone->cellRect[3] = y1;
    zone->coverageOffset = set->coverage.Count();
    unsigned rowBytes = (unsigned)(x1 - x0) / 4;
    unsigned bytes = rowBytes * (unsigned)(y1 - y0);
    set->coverage.SetCount(zone->coverageOffset + bytes);
    // Taken after the array has grown, since growing may move it. The bytes are then cleared
    // because the codes are merged in with OR.
    uint8_t* codes = set->coverage.Ptr() + zone->coverageOffset;
    MemZero(codes, bytes);
    for (int32_t cy = y0; cy < y1; ++cy) {
        for (int32_t cx = x0; cx < x1; ++cx) {
            unsigned code = CellCode(set, zone, (float)cx * ZONE_COVERAGE_CELL, (float)cy * ZONE_COVERAGE_CELL);
            unsigned column = (unsigned)(cx - x0);
            // Four codes to a byte, the first in the top bits: column 5 goes into byte 1, shifted
            // by 4. ZnZoneCoverage unpacks with the same formula, so the two must change together.
            codes[(unsigned)(cy - y0) * rowBytes + column / 4] |= (uint8_t)(code << (6 - 2 * (column % 4)));
        }
    }
}

// A negative coverageOffset asks for the codes to be computed; otherwise they are expected at that
// offset of the shared array, laid out by cellRect. A null def is allowed, and a given one gains a
// reference that ZnSetDestroy releases. The set keeps ownership of the returned zone. Adding it to
// the index is a separate step, ZnZoneIndex.
Zone* ZnZoneCreate(ZoneSet* set, CZoneDef* def, unsigned vertexCount, const float* vertices, uint8_t seed,
                   float altitude, int64_t coverageOffset, const int32_t cellRect[4]) {
    Zone* zone = new Zone();
    zone->seed = seed;
    zone->altitude = altitude;
    zone->vertexCount = vertexCount;
    // Counts vertices, not floats, hence the factor of 2 wherever it is used.
    zone->firstVertex = set->vertices.Count() / 2;
    for (unsigned i = 0; i < 2 * vertexCount; ++i)
        set->vertices.Add(vertices[i]);
    zone->bspRoot = BuildTree(set, zone);
    if (coverageOffset < 0) {
        ComputeCoverage(set, zone);
    } else {
        zone->coverageOffset = (unsigned)coverageOffset;
        MemCopy(zone->cellRect, cellRect, sizeof zone->cellRect);
    }
    if (def) {
        zone->def = def;
        ZnDefAddRef(def);
    }
    set->zones.Add(zone);
    return zone;
}

// Files the zone under the bounding box of its vertices. The set must have been initialised with
// an index, and ZnPopulateCell finds only zones that went through here.
void ZnZoneIndex(ZoneSet* set, Zone* zone) {
    const float* v = set->vertices.Ptr() + 2 * zone->firstVertex;
    PartitionRect rect = {v[0], v[1], v[0], v[1]};
    for (unsigned i = 1; i < zone->vertexCount; ++i) {
        rect.x0 = std::fmin(rect.x0, v[2 * i]);
        rect.x1 = std::fmax(rect.x1, v[2 * i]);
        rect.y0 = std::fmin(rect.y0, v[2 * i + 1]);
        rect.y1 = std::fmax(rect.y1, v[2 * i + 1]);
    }
    set->index.Update(zone, rect);
}

// For use once the zones are in: the arrays grow in large steps, and this sets each to its exact
// count.
void ZnSetFinish(ZoneSet* set) {
    set->nodes.SetCountExact(set->nodes.Count());
    set->vertices.SetCountExact(set->vertices.Count());
    set->coverage.SetCountExact(set->coverage.Count());
}

// Combines the stored codes under a grid cell of the given level into one code for the whole cell.
unsigned ZnZoneCoverage(const ZoneSet* set, const Zone* zone, unsigned level, int32_t cx, int32_t cy) {
    ASSERT(level < ZONE_LEVEL_COUNT);
    int64_t q[4];
    if (level) {
        // Converts to coverage cells. Level 1 matches them one to one, so cell 2 at level 3 covers
        // 8 to 12. The 64-bit values keep the products from overflowing.
        int64_t scale = (int64_t)1 << (level - 1);
        q[0] = cx * scale, q[1] = cy * scale, q[2] = (cx + (int64_t)1) * scale, q[3] = (cy + (int64_t)1) * scale;
    } else {
        // Level-0 cells are half as wide, so two by two share one code; the shift rounds down,
        // which keeps cell -1 in coverage cell -1.
        q[0] = cx >> 1, q[1] = cy >> 1, q[2] = (cx >> 1) + 1, q[3] = (cy >> 1) + 1;
    }
    const int32_t* r = zone->cellRect;
    int64_t x0 = q[0] > r[0] ? q[0] : r[0], y0 = q[1] > r[1] ? q[1] : r[1];
    int64_t x1 = q[2] < r[2] ? q[2] : r[2], y1 = q[3] < r[3] ? q[3] : r[3];
    if (x0 >= x1 || y0 >= y1) return ZONE_CODE_OUTSIDE;
    bool clipped = x0 != q[0] || y0 != q[1] || x1 != q[2] || y1 != q[3];
    unsigned rowBytes = (unsigned)(((int64_t)r[2] - r[0]) / 4);
    const uint8_t* codes = set->coverage.Ptr() + zone->coverageOffset;
    bool anyInside = false;
    for (int64_t y = y0; y < y1; ++y) {
        for (int64_t x = x0; x < x1; ++x) {
            unsigned column = (unsigned)(x - r[0]);
            unsigned code = codes[(uint64_t)(y - r[1]) * rowBytes + column / 4] >> (6 - 2 * (column % 4)) & 3;
            // One boundary code settles the answer, so the rest need not be read.
            if (code == ZONE_CODE_BOUNDARY) return ZONE_CODE_BOUNDARY;
            anyInside = anyInside || code == ZONE_CODE_INSIDE;
        }
    }
    if (!anyInside) return ZONE_CODE_OUTSIDE;
    // The part cut off by the zone's rectangle lies outside the zone, so a clipped cell cannot
    // count as wholly inside.
    return clipped ? ZONE_CODE_BOUNDARY : ZONE_CODE_INSIDE;
}
