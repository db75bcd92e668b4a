// Edge-collapse reduction by quadric error. Records live in arrays sized before the build, all in one block (one
// allocation a call, which the C library keeps mapped from one call to the next instead of faulting it in anew), and
// name each other by index. Uses are named by their place: triangle f owns the edge uses 3f to 3f + 2 (edge use k
// runs from corner k to corner k + 1), and edge use e owns the vertex uses 2e (its start) and 2e + 1 (its end), so a
// use finds its owners by division. An edge is found through the uses of its ends, never by a table: the walk reads
// a few records that the collapse reads anyway. Removed edges wait in a free list for reuse. A reducer lives for one
// call, with its visit counter and scratch list, so reductions on several threads never meet.
// Quadrics add up in double precision: a plane's terms grow with the square of its distance from the origin, and in
// single precision their sum at a vertex loses the small errors that decide which collapse comes first.
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"
#include "Engine/Services/MeshReduce/MeshReduceLocal.h"

using namespace IMeshReduce;

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr unsigned NO_TEXTURE = 0xFFFFFFFF;

enum : uint32_t {
    EDGE_BORDER = 0x2, // no welded neighbour
    EDGE_SEAM = 0x4,   // the raw neighbour differs from the welded one
};

struct Quadric {
    double q[10];
    double w;
};

struct TexQuadric {
    float w, wu, wv, wuu;
};

// The links of a kind of use, apart from the rest of the use, since the walks read only the next links.
struct UseLinks {
    uint32_t* next;
    uint32_t* prev;
};

// Uses in insertion order; empty when first is NO_INDEX.
struct UseList {
    uint32_t first, last;

    void Append(UseLinks links, uint32_t use) {
        links.prev[use] = last;
        links.next[use] = NO_INDEX;
        (last != NO_INDEX ? links.next[last] : first) = use;
        last = use;
    }
    void Remove(UseLinks links, uint32_t use) {
        uint32_t prev = links.prev[use], next = links.next[use];
        (prev != NO_INDEX ? links.next[prev] : first) = next;
        (next != NO_INDEX ? links.prev[next] : last) = prev;
    }
};

struct MeshVertex {
    UseList uses;
    uint32_t useCount;
    uint32_t group; // its seam group, or NO_INDEX
    bool locked;
};

struct MeshEdge {
    UseList uses;
    uint32_t collapseVertex; // the end that the cheaper collapse moves
    uint32_t flags;
    uint32_t visit;
    float priority;
};

// The edge queue: a binary heap of edges by priority, cheapest on top. Its tie rules decide which of equally cheap
// edges collapses first: a node moves up past strictly dearer parents only, and down below a child of equal
// priority, taking the left child unless the right one is strictly cheaper.
struct QueueSlot {
    float priority;
    uint32_t edge;
};

// One per input triangle. The move check reads every triangle around a vertex for each edge it costs, and the
// triangle's own measures change only with its corners, so they are kept until a corner moves.
struct MeshFace {
    uint16_t corner[3]; // the start vertices of the three edge uses
    bool live;          // false once the triangle is removed
    bool measured;
    uint32_t visit;
    float cross[3]; // (p1 - p0) x (p2 - p0)
    float area;     // the length of cross
    float texArea;
};

struct SeamGroup {
    unsigned count;
    const uint16_t* members; // in the adjacency, which outlives the reducer
};

// An edge that collapses with the popped one (by its ends), and the end it moves.
struct Partner {
    uint32_t ends[2];
    uint32_t mover;
};

struct Reducer {
    const uint8_t* vertexData;
    unsigned stride;
    unsigned texOffset; // NO_TEXTURE unless the format has exactly one texture-coordinate pair
    float borderWeight, seamWeight;
    uint32_t visit;

    unsigned vertexCount, faceCount;
    unsigned edgeCount, freeCount, queueCount;
    // In the block, each sized for the most it can hold: every edge use can name an edge of its own.
    MeshVertex* vertices;
    Quadric* quadrics;
    TexQuadric* texQuadrics; // with texture coordinates only
    MeshEdge* edges;
    uint32_t* freeEdges;
    QueueSlot* queue;
    uint32_t* queuePlace; // per edge: its place in the queue, or NO_INDEX; apart from the edges, which the
                          // sifts would otherwise touch all over
    MeshFace* faces;
    UseLinks vertexLinks; // per vertex use
    uint16_t* useVertex;  // per vertex use: its vertex
    UseLinks edgeLinks;   // per edge use
    uint32_t* useEdge;    // per edge use: its edge
    TArray<uint8_t> block;
    TArray<SeamGroup> seamGroups;
    TArray<Partner> scratch;
};

bool HasTexture(const Reducer& r) {
    return r.texOffset != NO_TEXTURE;
}

// Quadrics.

void PlaneQuadric(const float plane[4], float weight, Quadric* q) {
    const double a = plane[0], b = plane[1], c = plane[2], d = plane[3];
    const double terms[10] = {a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d};
    for (unsigned i = 0; i < 10; ++i)
        q->q[i] = weight * terms[i];
    q->w = weight;
}

void AddQuadric(Quadric* to, const Quadric& from) {
    for (unsigned i = 0; i < 10; ++i)
        to->q[i] += from.q[i];
    to->w += from.w;
}

void AddTexQuadric(TexQuadric* to, const TexQuadric& from) {
    to->w += from.w;
    to->wu += from.wu;
    to->wv += from.wv;
    to->wuu += from.wuu;
}

// Without weight the error is a division by zero: such a vertex never collapses.
float QuadricError(const Quadric& quadric, const float p[3]) {
    if (!(quadric.w > 0)) return INF;
    const double* q = quadric.q;
    double x = p[0], y = p[1], z = p[2];
    double e = q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y + 2 * q[5] * y * z +
               2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
    float root = (float)(std::fabs(e) / quadric.w);
    MathSqrt(&root);
    return root;
}

// Rounding can take E a little below 0, where it means 0.
float TexError(const TexQuadric& t, const float uv[2]) {
    if (!(t.w > 0)) return 0;
    float e = t.w * (uv[0] * uv[0] + uv[1] * uv[1]) - 2 * (uv[0] * t.wu + uv[1] * t.wv) + t.wuu;
    float inner = e > 0 ? e / t.w : 0;
    MathSqrt(&inner);
    float outer = t.w * inner * 1.4142135f / 6.2831855f;
    MathSqrt(&outer);
    return outer;
}

// Geometry.

inline void Sub(float out[3], const float a[3], const float b[3]) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

inline void Cross(float out[3], const float a[3], const float b[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

inline float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// (p1 - p0) x (p2 - p0).
inline void TriangleCross(float out[3], const float* p0, const float* p1, const float* p2) {
    float e1[3], e2[3];
    Sub(e1, p1, p0);
    Sub(e2, p2, p0);
    Cross(out, e1, e2);
}

inline float Length(const float v[3]) {
    float length = Dot(v, v);
    MathSqrt(&length);
    return length;
}

// Unit normal by the table root, and the area.
float UnitNormal(float n[3], const float* p0, const float* p1, const float* p2) {
    TriangleCross(n, p0, p1, p2);
    float lengthSq = Dot(n, n);
    float scale = lengthSq;
    MathRecipSqrt(&scale);
    for (unsigned i = 0; i < 3; ++i)
        n[i] *= scale;
    return 0.5f * lengthSq * scale;
}

// Read in place from the caller's vertices.
const float* Position(const Reducer& r, uint32_t v) {
    return (const float*)(r.vertexData + (size_t)r.stride * v);
}

const float* TexPoint(const Reducer& r, uint32_t v) {
    return (const float*)(r.vertexData + (size_t)r.stride * v + r.texOffset);
}

float TexDistanceSq(const Reducer& r, uint32_t a, uint32_t b) {
    if (!HasTexture(r)) return 0;
    float s[2], t[2];
    memcpy(s, TexPoint(r, a), sizeof s);
    memcpy(t, TexPoint(r, b), sizeof t);
    return (s[0] - t[0]) * (s[0] - t[0]) + (s[1] - t[1]) * (s[1] - t[1]);
}

// The distance of s1 from the line through s0 and s2, times |s2 - s0|, halved (0 without texture coordinates).
float TexArea(const Reducer& r, const uint32_t corner[3]) {
    float s0[2], s1[2], s2[2];
    memcpy(s0, TexPoint(r, corner[0]), sizeof s0);
    memcpy(s1, TexPoint(r, corner[1]), sizeof s1);
    memcpy(s2, TexPoint(r, corner[2]), sizeof s2);
    float d[2] = {s2[0] - s0[0], s2[1] - s0[1]};
    float lengthSq = d[0] * d[0] + d[1] * d[1];
    float recip = lengthSq, length = lengthSq;
    MathRecipSqrt(&recip);
    MathSqrt(&length);
    float e[2] = {s1[0] - s0[0], s1[1] - s0[1]};
    float distance = e[0] * (d[1] * recip) - e[1] * (d[0] * recip);
    return std::fabs(distance * length * 0.5f);
}

void Measure(const Reducer& r, MeshFace* face) {
    const uint32_t corner[3] = {face->corner[0], face->corner[1], face->corner[2]};
    TriangleCross(face->cross, Position(r, corner[0]), Position(r, corner[1]), Position(r, corner[2]));
    face->area = Length(face->cross);
    face->texArea = HasTexture(r) ? TexArea(r, corner) : 0;
    face->measured = true;
}

// Records.

uint32_t StartOf(const Reducer& r, uint32_t edgeUse) {
    return r.useVertex[2 * edgeUse];
}

uint32_t EndOf(const Reducer& r, uint32_t edgeUse) {
    return r.useVertex[2 * edgeUse + 1];
}

uint32_t OtherEnd(const Reducer& r, const MeshEdge* edge, uint32_t v) {
    uint32_t start = StartOf(r, edge->uses.first);
    return start == v ? EndOf(r, edge->uses.first) : start;
}

void AddUse(Reducer* r, uint32_t v, uint32_t use) {
    MeshVertex* vertex = &r->vertices[v];
    r->useVertex[use] = (uint16_t)v;
    vertex->uses.Append(r->vertexLinks, use);
    ++vertex->useCount;
}

void RemoveUse(Reducer* r, uint32_t use) {
    MeshVertex* vertex = &r->vertices[r->useVertex[use]];
    vertex->uses.Remove(r->vertexLinks, use);
    --vertex->useCount;
}

// The queue.

void Place(Reducer* r, QueueSlot slot, uint32_t at) {
    r->queue[at] = slot;
    r->queuePlace[slot.edge] = at;
}

void SiftUp(Reducer* r, uint32_t at) {
    QueueSlot* queue = r->queue;
    QueueSlot slot = queue[at];
    while (at > 0) {
        uint32_t parent = (at - 1) / 2;
        if (!(slot.priority < queue[parent].priority)) break;
        Place(r, queue[parent], at);
        at = parent;
    }
    Place(r, slot, at);
}

// Stops above the first child that is strictly dearer: a node from the heap's bottom mostly settles a few levels
// down, and every node moved rewrites its edge's place.
void SiftDown(Reducer* r, uint32_t at) {
    QueueSlot* queue = r->queue;
    const uint32_t count = r->queueCount;
    QueueSlot slot = queue[at];
    for (;;) {
        uint32_t child = 2 * at + 1;
        if (child >= count) break;
        if (child + 1 < count && queue[child + 1].priority < queue[child].priority) ++child;
        if (queue[child].priority > slot.priority) break;
        Place(r, queue[child], at);
        at = child;
    }
    Place(r, slot, at);
}

void Enqueue(Reducer* r, uint32_t e) {
    uint32_t at = r->queueCount++;
    Place(r, {r->edges[e].priority, e}, at);
    SiftUp(r, at);
}

// The last node fills the hole and moves to its place.
void Dequeue(Reducer* r, uint32_t at) {
    r->queuePlace[r->queue[at].edge] = NO_INDEX;
    QueueSlot last = r->queue[--r->queueCount];
    if (at == r->queueCount) return;
    Place(r, last, at);
    if (at && last.priority < r->queue[(at - 1) / 2].priority)
        SiftUp(r, at);
    else
        SiftDown(r, at);
}

// A new priority moves a queued edge out of the queue and in again.
void SetPriority(Reducer* r, uint32_t e, float priority) {
    MeshEdge* edge = &r->edges[e];
    if (r->queuePlace[e] == NO_INDEX) {
        edge->priority = priority;
        return;
    }
    if (edge->priority == priority) return;
    Dequeue(r, r->queuePlace[e]);
    edge->priority = priority;
    Enqueue(r, e);
}

// Edges.

uint32_t NewEdge(Reducer* r) {
    uint32_t e = r->freeCount ? r->freeEdges[--r->freeCount] : r->edgeCount++;
    r->edges[e] = {{NO_INDEX, NO_INDEX}, NO_INDEX, 0, 0, 0};
    r->queuePlace[e] = NO_INDEX;
    return e;
}

// The live edge between a and b, found among the uses of the end with fewer; the edge use skip, which is changing
// edges, does not count.
uint32_t FindEdge(const Reducer& r, uint32_t a, uint32_t b, uint32_t skip = NO_INDEX) {
    const uint32_t* next = r.vertexLinks.next;
    uint32_t from = r.vertices[a].useCount <= r.vertices[b].useCount ? a : b;
    uint32_t to = from == a ? b : a;
    for (uint32_t use = r.vertices[from].uses.first; use != NO_INDEX; use = next[use]) {
        if (r.useVertex[use ^ 1] == to && use / 2 != skip) return r.useEdge[use / 2];
    }
    return NO_INDEX;
}

void JoinEdge(Reducer* r, uint32_t edgeUse, uint32_t e) {
    r->useEdge[edgeUse] = e;
    r->edges[e].uses.Append(r->edgeLinks, edgeUse);
}

// Joins the edge between the ends of the edge use, made when there is none.
uint32_t JoinEdgeOfEnds(Reducer* r, uint32_t edgeUse) {
    uint32_t e = FindEdge(*r, StartOf(*r, edgeUse), EndOf(*r, edgeUse), edgeUse);
    if (e == NO_INDEX) e = NewEdge(r);
    JoinEdge(r, edgeUse, e);
    return e;
}

// An edge left without uses leaves the queue.
void LeaveEdge(Reducer* r, uint32_t edgeUse) {
    uint32_t e = r->useEdge[edgeUse];
    MeshEdge* edge = &r->edges[e];
    edge->uses.Remove(r->edgeLinks, edgeUse);
    if (edge->uses.first != NO_INDEX) return;
    if (r->queuePlace[e] != NO_INDEX) Dequeue(r, r->queuePlace[e]);
    r->freeEdges[r->freeCount++] = e;
}

void RemoveTriangle(Reducer* r, uint32_t f) {
    for (uint32_t edgeUse = 3 * f; edgeUse < 3 * f + 3; ++edgeUse) {
        RemoveUse(r, 2 * edgeUse);
        RemoveUse(r, 2 * edgeUse + 1);
        LeaveEdge(r, edgeUse);
    }
    r->faces[f].live = false;
}

// Build.

void AddTriangle(Reducer* r, uint32_t f, const uint16_t* corner, const MeshAdjacency& adjacency) {
    MeshFace* face = &r->faces[f];
    for (unsigned k = 0; k < 3; ++k) {
        uint32_t edgeUse = 3 * f + k;
        uint32_t start = corner[k], end = corner[(k + 1) % 3];
        uint32_t e = FindEdge(*r, start, end);
        if (e == NO_INDEX) e = NewEdge(r);
        MeshEdge* edge = &r->edges[e];
        int32_t welded = adjacency.weldedNeighbours[3 * f + k];
        if (welded == -1) edge->flags |= EDGE_BORDER;
        if (adjacency.rawNeighbours[3 * f + k] != welded) edge->flags |= EDGE_SEAM;
        JoinEdge(r, edgeUse, e);
        AddUse(r, start, 2 * edgeUse);
        AddUse(r, end, 2 * edgeUse + 1);
        face->corner[k] = corner[k];
    }
    face->live = true;
    face->measured = false;
    face->visit = 0;

    float plane[4];
    float area = UnitNormal(plane, Position(*r, corner[0]), Position(*r, corner[1]), Position(*r, corner[2]));
    plane[3] = -Dot(plane, Position(*r, corner[0]));
    Quadric q;
    PlaneQuadric(plane, area, &q);
    for (unsigned k = 0; k < 3; ++k)
        AddQuadric(&r->quadrics[corner[k]], q);
}

// Planes through border and seam edges, upright on their triangles, hold those edges in place.
void AddEdgePlanes(Reducer* r) {
    for (uint32_t e = 0; e < r->edgeCount; ++e) {
        const MeshEdge& edge = r->edges[e];
        if (!(edge.flags & (EDGE_BORDER | EDGE_SEAM))) continue;
        float scale = (edge.flags & EDGE_BORDER ? r->borderWeight : 0) + (edge.flags & EDGE_SEAM ? r->seamWeight : 0);
        for (uint32_t edgeUse = edge.uses.first; edgeUse != NO_INDEX; edgeUse = r->edgeLinks.next[edgeUse]) {
            const uint16_t* corner = r->faces[edgeUse / 3].corner;
            float n[3];
            float area = UnitNormal(n, Position(*r, corner[0]), Position(*r, corner[1]), Position(*r, corner[2]));
            uint32_t start = StartOf(*r, edgeUse), end = EndOf(*r, edgeUse);
            float e3[3], across[3], plane[4];
            Sub(e3, Position(*r, end), Position(*r, start));
            Cross(across, n, e3);
            MathNormalize3Copy(plane, across);
            plane[3] = -Dot(plane, Position(*r, start));
            Quadric q;
            PlaneQuadric(plane, area, &q);
            for (double& value : q.q)
                value *= scale;
            AddQuadric(&r->quadrics[start], q);
            AddQuadric(&r->quadrics[end], q);
        }
    }
}

// The arrays in one block, laid out twice: once to size the block, once to place them in it.
void Allocate(Reducer* r, unsigned vertexCount, unsigned indexCount) {
    auto lay = [&](uint8_t* base) {
        size_t bytes = 0;
        auto take = [&](auto** array, size_t count) {
            *array = base ? (std::remove_reference_t<decltype(*array)>)(base + bytes) : nullptr;
            bytes += (count * sizeof(**array) + 15) & ~(size_t)15;
        };
        take(&r->vertices, vertexCount);
        take(&r->quadrics, vertexCount);
        take(&r->texQuadrics, HasTexture(*r) ? vertexCount : 0);
        take(&r->edges, indexCount);
        take(&r->freeEdges, indexCount);
        take(&r->queue, indexCount);
        take(&r->queuePlace, indexCount);
        take(&r->faces, indexCount / 3);
        take(&r->edgeLinks.next, indexCount);
        take(&r->edgeLinks.prev, indexCount);
        take(&r->useEdge, indexCount);
        take(&r->vertexLinks.next, 2 * (size_t)indexCount);
        take(&r->vertexLinks.prev, 2 * (size_t)indexCount);
        take(&r->useVertex, 2 * (size_t)indexCount);
        return bytes;
    };
    r->block.SetCountExact((unsigned)lay(nullptr));
    lay(r->block.Ptr());
}

void Build(Reducer* r, uint32_t fvf, unsigned vertexCount, const void* vertices, unsigned indexCount,
           const uint16_t* indices, unsigned lockedCount, const uint16_t* locked, const MeshAdjacency& adjacency) {
    ASSERT(indexCount % 3 == 0);
    ASSERT(adjacency.rawNeighbours.Count() == indexCount && adjacency.weldedNeighbours.Count() == indexCount);
    r->vertexData = (const uint8_t*)vertices;
    r->stride = GrFvfGetStride(fvf);
    r->texOffset = (fvf & 0xFF00) == GR_FVF_TEXCOORD0 ? GrFvfGetStride(fvf & 0xFF) : NO_TEXTURE;
    r->vertexCount = vertexCount;
    r->faceCount = indexCount / 3;
    r->edgeCount = r->freeCount = r->queueCount = 0;
    Allocate(r, vertexCount, indexCount);
    MemZero(r->quadrics, (size_t)vertexCount * sizeof(Quadric));
    for (unsigned i = 0; i < vertexCount; ++i)
        r->vertices[i] = {{NO_INDEX, NO_INDEX}, 0, NO_INDEX, false};

    const TArray<uint16_t>& groups = adjacency.seamGroups;
    for (unsigned at = 0; at < groups.Count(); at += 1 + groups[at]) {
        ASSERT(at + groups[at] < groups.Count());
        uint32_t g = r->seamGroups.Add({groups[at], groups.Ptr() + at + 1});
        for (unsigned i = 0; i < groups[at]; ++i) {
            uint16_t member = groups[at + 1 + i];
            ASSERT_TEXT(member < vertexCount, "index < m_count");
            MeshVertex* v0 = &r->vertices[member];
            ASSERT_TEXT(v0->group == NO_INDEX, "v0->shared == NULL");
            v0->group = g;
        }
    }
    for (unsigned f = 0; f < r->faceCount; ++f) {
        for (unsigned k = 0; k < 3; ++k)
            ASSERT(indices[3 * f + k] < vertexCount);
        AddTriangle(r, f, indices + 3 * f, adjacency);
    }
    if (HasTexture(*r)) {
        for (unsigned i = 0; i < vertexCount; ++i) {
            float uv[2];
            memcpy(uv, TexPoint(*r, i), sizeof uv);
            float w = (float)r->quadrics[i].w;
            r->texQuadrics[i] = {w, w * uv[0], w * uv[1], w * (uv[0] * uv[0] + uv[1] * uv[1])};
        }
    }
    AddEdgePlanes(r);
    for (unsigned g = 0; g < r->seamGroups.Count(); ++g) {
        const SeamGroup& group = r->seamGroups[g];
        Quadric sum = {};
        TexQuadric texSum = {};
        for (unsigned i = 0; i < group.count; ++i) {
            AddQuadric(&sum, r->quadrics[group.members[i]]);
            if (HasTexture(*r)) AddTexQuadric(&texSum, r->texQuadrics[group.members[i]]);
        }
        for (unsigned i = 0; i < group.count; ++i) {
            r->quadrics[group.members[i]] = sum;
            if (HasTexture(*r)) r->texQuadrics[group.members[i]] = texSum;
        }
    }
    for (unsigned i = 0; i < lockedCount; ++i) {
        ASSERT_TEXT(locked[i] < vertexCount, "index < m_count");
        r->vertices[locked[i]].locked = true;
    }
    // Seam members move together, so a lock on one holds them all.
    for (unsigned g = 0; g < r->seamGroups.Count(); ++g) {
        const SeamGroup& group = r->seamGroups[g];
        bool held = false;
        for (unsigned i = 0; i < group.count; ++i)
            held = held || r->vertices[group.members[i]].locked;
        for (unsigned i = 0; held && i < group.count; ++i)
            r->vertices[group.members[i]].locked = true;
    }
}

// Cost.

// False when moving v onto t flips a triangle around v, makes a sliver or shrinks the texture area too much.
bool MoveCheck(Reducer* r, uint32_t v, uint32_t t) {
    uint32_t mark = ++r->visit;
    const uint32_t* next = r->vertexLinks.next;
    MeshFace* faces = r->faces;
    float areaBefore = 0, texBefore = 0, texAfter = 0;
    for (uint32_t use = r->vertices[v].uses.first; use != NO_INDEX; use = next[use]) {
        MeshFace* face = &faces[use / 6];
        if (face->visit == mark) continue;
        face->visit = mark;
        if (!face->measured) Measure(*r, face);
        areaBefore += face->area;
        texBefore += face->texArea;
        uint32_t corner[3];
        for (unsigned k = 0; k < 3; ++k)
            corner[k] = face->corner[k] == v ? t : face->corner[k];
        if (corner[0] == corner[1] || corner[1] == corner[2] || corner[2] == corner[0]) continue;
        float m1[3];
        TriangleCross(m1, Position(*r, corner[0]), Position(*r, corner[1]), Position(*r, corner[2]));
        if (Dot(face->cross, m1) < 0.001f) return false;
        // The table root is far closer than a factor 3, so a square above 1e-5 is never a sliver's.
        if (areaBefore >= 0.001f && !(Dot(m1, m1) >= 1e-5f) && Length(m1) < 0.001f) return false;
        if (HasTexture(*r)) texAfter += TexArea(*r, corner);
    }
    return !(0.6f * texBefore > texAfter);
}

float MoveError(const Reducer& r, uint32_t mover, const Quadric& q, uint32_t onto) {
    if (r.vertices[mover].locked || !(r.quadrics[mover].w > 0)) return INF;
    return QuadricError(q, Position(r, onto)) * (float)q.w;
}

void Cost(Reducer* r, uint32_t e) {
    MeshEdge* edge = &r->edges[e];
    uint32_t a0 = StartOf(*r, edge->uses.first);
    uint32_t a1 = EndOf(*r, edge->uses.first);
    if (a0 == a1) { // a degenerate triangle's edge: nothing to collapse
        edge->collapseVertex = a0;
        SetPriority(r, e, INF);
        return;
    }
    Quadric q = r->quadrics[a0];
    AddQuadric(&q, r->quadrics[a1]);
    float g0 = MoveError(*r, a0, q, a1);
    float g1 = MoveError(*r, a1, q, a0);
    float t0 = 0, t1 = 0, texWeight = 0;
    if (HasTexture(*r)) {
        TexQuadric t = r->texQuadrics[a0];
        AddTexQuadric(&t, r->texQuadrics[a1]);
        texWeight = t.w;
        t0 = TexError(t, TexPoint(*r, a1)) * texWeight;
        t1 = TexError(t, TexPoint(*r, a0)) * texWeight;
    }
    float c0 = (t0 + g0) / (texWeight + (float)q.w);
    float c1 = (t1 + g1) / (texWeight + (float)q.w);
    // Equal costs move the second end.
    float priority = c1 > c0 ? c0 : c1;
    uint32_t v = c1 > c0 ? a0 : a1;
    uint32_t t = v == a0 ? a1 : a0;
    edge->collapseVertex = v;
    const MeshVertex& mover = r->vertices[v];
    if (mover.locked) priority = INF; // costs that are not numbers
    // Four times infinity or zero is the same: the checks cannot change such a priority.
    if (priority != INF && priority != 0) {
        bool fails = !MoveCheck(r, v, t);
        if (!fails && mover.group != NO_INDEX) {
            const SeamGroup& group = r->seamGroups[mover.group];
            for (unsigned i = 0; i < group.count && !fails; ++i)
                fails = !MoveCheck(r, group.members[i], t);
        }
        if (fails) priority *= 4;
    }
    SetPriority(r, e, priority);
}

void CostAndQueue(Reducer* r, uint32_t e) {
    Cost(r, e);
    if (r->queuePlace[e] == NO_INDEX) Enqueue(r, e);
}

// Collapse.

void Merge(Reducer* r, uint32_t v, uint32_t t);

void Collapse(Reducer* r, uint32_t e) {
    MeshEdge* edge = &r->edges[e];
    uint32_t mover = edge->collapseVertex;
    const MeshVertex* v0 = &r->vertices[mover];
    ASSERT(!v0->locked);
    uint32_t q = OtherEnd(*r, edge, mover);
    // The edge goes with its last triangle, and its use list is empty then.
    while (edge->uses.first != NO_INDEX)
        RemoveTriangle(r, edge->uses.first / 3);
    Merge(r, mover, q);
}

void Merge(Reducer* r, uint32_t v, uint32_t t) {
    if (v == t) return;
    MeshVertex* to = &r->vertices[t];
    for (uint32_t use; (use = r->vertices[v].uses.first) != NO_INDEX;) {
        RemoveUse(r, use);
        AddUse(r, t, use);
        uint32_t edgeUse = use / 2;
        LeaveEdge(r, edgeUse);
        JoinEdgeOfEnds(r, edgeUse);
        MeshFace* face = &r->faces[edgeUse / 3];
        for (uint16_t& corner : face->corner)
            if (corner == v) corner = (uint16_t)t;
        face->measured = false;
    }
    AddQuadric(&r->quadrics[t], r->quadrics[v]);
    if (HasTexture(*r)) AddTexQuadric(&r->texQuadrics[t], r->texQuadrics[v]);
    uint32_t mark = ++r->visit;
    for (uint32_t use = to->uses.first; use != NO_INDEX; use = r->vertexLinks.next[use]) {
        uint32_t e = r->useEdge[use / 2];
        if (r->edges[e].visit == mark) continue;
        r->edges[e].visit = mark;
        CostAndQueue(r, e);
    }
}

// Into the scratch list: the edges between the seam groups of the two ends, each with the end it moves.
void CollectPartners(Reducer* r, const MeshEdge* edge) {
    uint32_t a0 = StartOf(*r, edge->uses.first);
    uint32_t a1 = EndOf(*r, edge->uses.first);
    bool movesA0 = edge->collapseVertex == a0;
    r->scratch.Trunc(0);
    const uint16_t self0 = (uint16_t)a0, self1 = (uint16_t)a1;
    uint32_t g0 = r->vertices[a0].group, g1 = r->vertices[a1].group;
    unsigned count0 = g0 != NO_INDEX ? r->seamGroups[g0].count : 1;
    unsigned count1 = g1 != NO_INDEX ? r->seamGroups[g1].count : 1;
    const uint16_t* group0 = g0 != NO_INDEX ? r->seamGroups[g0].members : &self0;
    const uint16_t* group1 = g1 != NO_INDEX ? r->seamGroups[g1].members : &self1;
    for (unsigned i = 0; i < count0; ++i) {
        for (unsigned j = 0; j < count1; ++j) {
            uint16_t x = group0[i], y = group1[j];
            if (x == y) continue;
            if (FindEdge(*r, x, y) != NO_INDEX) r->scratch.Add({{x, y}, movesA0 ? x : y});
        }
    }
}

// t first; a live member replaces it only when strictly nearer in texture space.
uint32_t NearestMember(Reducer* r, uint32_t m, uint32_t t) {
    uint32_t g = r->vertices[t].group;
    if (g == NO_INDEX) return t;
    const SeamGroup& group = r->seamGroups[g];
    uint32_t best = t;
    float bestDistance = TexDistanceSq(*r, m, t);
    for (unsigned i = 0; i < group.count; ++i) {
        uint32_t x = group.members[i];
        if (x == t || r->vertices[x].uses.first == NO_INDEX) continue;
        float distance = TexDistanceSq(*r, m, x);
        if (distance < bestDistance) {
            best = x;
            bestDistance = distance;
        }
    }
    return best;
}

// Both ends outside any seam group: the edge is its only partner.
bool Alone(const Reducer& r, const MeshEdge* edge) {
    return r.vertices[StartOf(r, edge->uses.first)].group == NO_INDEX &&
           r.vertices[EndOf(r, edge->uses.first)].group == NO_INDEX;
}

void Step(Reducer* r, uint32_t e) {
    const MeshEdge* edge = &r->edges[e];
    uint32_t v = edge->collapseVertex;
    uint32_t first = edge->uses.first;
    ASSERT_TEXT(v == StartOf(*r, first) || v == EndOf(*r, first), "v == eu->vuPtr[0]->vPtr || v == eu->vuPtr[1]->vPtr");
    uint32_t t = OtherEnd(*r, edge, v);
    // A partner collapse can free and reuse the records of the others: find each again by its ends.
    for (unsigned i = 0; i < r->scratch.Count(); ++i) {
        const Partner& partner = r->scratch[i];
        uint32_t found = FindEdge(*r, partner.ends[0], partner.ends[1]);
        if (found == NO_INDEX) continue;
        r->edges[found].collapseVertex = partner.mover;
        Collapse(r, found);
    }
    uint32_t g = r->vertices[v].group;
    unsigned count = g != NO_INDEX ? r->seamGroups[g].count : 1;
    for (unsigned i = 0; i < count; ++i) {
        uint32_t m = g != NO_INDEX ? r->seamGroups[g].members[i] : v;
        if (r->vertices[m].uses.first != NO_INDEX) Merge(r, m, NearestMember(r, m, t));
    }
}

void Reduce(Reducer* r, bool byCount, float threshold, unsigned budget) {
    // In the order the build made them: none has gone yet.
    for (uint32_t e = 0; e < r->edgeCount; ++e)
        CostAndQueue(r, e);
    while (r->queueCount) {
        uint32_t e = r->queue[0].edge;
        MeshEdge* edge = &r->edges[e];
        if (byCount ? !budget : !(edge->priority < threshold)) break;
        Dequeue(r, 0);
        float priority = edge->priority;
        if (priority == INF) break;
        if (Alone(*r, edge)) {
            Collapse(r, e);
        } else {
            CollectPartners(r, edge);
            float highest = priority;
            for (unsigned i = 0; i < r->scratch.Count(); ++i) {
                const Partner& partner = r->scratch[i];
                float other = r->edges[FindEdge(*r, partner.ends[0], partner.ends[1])].priority;
                if (other > highest) highest = other;
            }
            if (highest > priority) { // waits for its dearest partner
                edge->priority = highest;
                Enqueue(r, e);
                continue;
            }
            Step(r, e);
        }
        if (byCount) --budget;
    }
}

void ReadOut(const Reducer& r, TArray<uint16_t>* output) {
    for (unsigned f = 0; f < r.faceCount; ++f) {
        const MeshFace& face = r.faces[f];
        if (!face.live) continue;
        for (uint16_t corner : face.corner)
            output->Add(corner);
    }
}

void Run(uint32_t fvf, unsigned vertexCount, const void* vertices, unsigned indexCount, const uint16_t* indices,
         unsigned lockedCount, const uint16_t* locked, const MeshAdjacency& adjacency, float borderWeight,
         float seamWeight, bool byCount, float threshold, unsigned budget, TArray<uint16_t>* output) {
    Reducer r;
    r.borderWeight = borderWeight;
    r.seamWeight = seamWeight;
    r.visit = 0;
    Build(&r, fvf, vertexCount, vertices, indexCount, indices, lockedCount, locked, adjacency);
    Reduce(&r, byCount, threshold, budget);
    ReadOut(r, output);
}

} // namespace

void MeshReduceToCost(uint32_t fvf, unsigned vertexCount, const void* vertices, unsigned indexCount,
                      const uint16_t* indices, unsigned lockedCount, const uint16_t* locked,
                      const MeshAdjacency& adjacency, float threshold, float borderWeight, float seamWeight,
                      TArray<uint16_t>* output) {
    Run(fvf, vertexCount, vertices, indexCount, indices, lockedCount, locked, adjacency, borderWeight, seamWeight,
        false, threshold, 0, output);
}

void MeshReduceByCount(uint32_t fvf, unsigned vertexCount, const void* vertices, unsigned indexCount,
                       const uint16_t* indices, unsigned lockedCount, const uint16_t* locked,
                       const MeshAdjacency& adjacency, unsigned targetTriangles, float borderWeight, float seamWeight,
                       TArray<uint16_t>* output) {
    unsigned triangles = indexCount / 3;
    ASSERT(targetTriangles <= triangles);
    Run(fvf, vertexCount, vertices, indexCount, indices, lockedCount, locked, adjacency, borderWeight, seamWeight, true,
        0, (triangles - targetTriangles) / 2, output);
}
