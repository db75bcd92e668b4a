// Edge-collapse reduction by quadric error. Records refer to each other by address, so every array is sized once
// before the build and never grows; removed edges and faces wait in free lists for reuse. A reducer lives for one
// call, with its visit counter and scratch list, so reductions on several threads never meet.
// Quadrics add up in double precision: a plane's terms grow with the square of its distance from the origin, and in
// single precision their sum at a vertex loses the small errors that decide which collapse comes first.
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/Rtl/PriQ.h"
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

// Cheapest first; a node sinks below a child of equal cost, which decides among equally cheap edges.
struct EdgeOrder {
    using Key = float;
    static constexpr bool SINK_ON_TIE = true;
    static bool Before(float a, float b) { return a < b; }
};

struct Quadric {
    double q[10];
    double w;
};

struct TexQuadric {
    float w, wu, wv, wuu;
};

struct MeshVertex;
struct MeshEdge;
struct MeshFace;
struct EdgeUse;
struct FaceUse;

// The use lists are the reducer's inner loop: plain links in insertion order, linked and unlinked in constant
// time, empty when zeroed.
template <typename T> struct UseLink {
    T* prev;
    T* next;
};

template <typename T> struct UseList {
    T* head;
    T* tail;

    void Append(T* node) {
        node->link = {tail, nullptr};
        (tail ? tail->link.next : head) = node;
        tail = node;
    }
    void Remove(T* node) {
        UseLink<T>& link = node->link;
        (link.prev ? link.prev->link.next : head) = link.next;
        (link.next ? link.next->link.prev : tail) = link.prev;
    }
    static T* Next(const T* node) { return node->link.next; }
};

struct VertexUse {
    MeshVertex* vPtr;
    EdgeUse* edgeUse;
    FaceUse* faceUse; // the edge use's, read directly by the walks around a vertex
    UseLink<VertexUse> link;
};

struct EdgeUse {
    MeshEdge* edge;
    VertexUse* vuPtr[2]; // start and end corner
    FaceUse* faceUse;
    UseLink<EdgeUse> link;
};

struct FaceUse {
    MeshFace* face; // null once the triangle is removed
    EdgeUse* edgeUses[3];
    // The start vertices of the three edge uses, kept here for the walks around a vertex, which read nothing else.
    MeshVertex* corner[3];
    uint32_t visit;
};

struct SeamGroup {
    unsigned count;
    const uint16_t* members; // in the adjacency, which outlives the reducer
};

struct MeshVertex {
    TexQuadric texQuadric;
    uint32_t index;
    bool locked;
    Quadric quadric;
    const SeamGroup* shared;
    UseList<VertexUse> uses;
};

struct MeshEdge {
    uint32_t key; // smaller index << 16 | larger index
    UseList<EdgeUse> uses;
    TPriQLink<float> queueNode;
    uint32_t flags;
    MeshVertex* collapseVertex; // the end that the cheaper collapse moves
    uint32_t visit;
};

// Identical triangles share one face.
struct MeshFace {
    uint64_t key; // largest << 16 | smallest, then middle << 8 in the high word
    unsigned uses;
};

// An edge that collapses with the popped one, and the end it moves.
struct Partner {
    uint32_t key;
    uint32_t mover;
};

struct Reducer {
    const uint8_t* vertexData;
    unsigned stride;
    unsigned texOffset; // NO_TEXTURE unless the format has exactly one texture-coordinate pair
    float borderWeight, seamWeight;
    uint32_t visit;

    // Arrays first: the queue below unlinks its nodes when it goes.
    TArray<MeshVertex> vertices;
    TArray<MeshEdge> edges;
    TArray<MeshFace> faces;
    TArray<FaceUse> faceUses;
    TArray<EdgeUse> edgeUses;
    TArray<VertexUse> vertexUses;
    TArray<MeshEdge*> freeEdges;
    TArray<MeshFace*> freeFaces;
    TArray<SeamGroup> seamGroups;
    TArray<Partner> scratch;
    TPriQDeclare<MeshEdge, &MeshEdge::queueNode, EdgeOrder> queue;
    TKeyIndex<uint32_t> edgeTable; // live edges by key
    TKeyIndex<uint64_t> faceTable; // live faces by key
};

template <typename T> void Reserve(TArray<T>* records, unsigned count) {
    records->SetAllocExact(count ? count : 1, 0);
}

// Records are referred to by address: the array must not move.
template <typename T> T* NewRecord(TArray<T>* records) {
    T* oldPtr = records->Ptr();
    T* record = records->Push();
    T* newPtr = records->Ptr();
    ASSERT(oldPtr == newPtr);
    MemZero(record, sizeof *record);
    return record;
}

uint32_t EdgeKey(uint32_t a, uint32_t b) {
    return a < b ? a << 16 | b : b << 16 | a;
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

void Sub(float out[3], const float a[3], const float b[3]) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

void Cross(float out[3], const float a[3], const float b[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// (p1 - p0) x (p2 - p0).
void TriangleCross(float out[3], const float* p0, const float* p1, const float* p2) {
    float e1[3], e2[3];
    Sub(e1, p1, p0);
    Sub(e2, p2, p0);
    Cross(out, e1, e2);
}

float Length(const float v[3]) {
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

// Read in place: the vertices of a walk lie closer together in the caller's buffer than in the records.
const float* Position(const Reducer& r, const MeshVertex* v) {
    return (const float*)(r.vertexData + (size_t)r.stride * v->index);
}

const float* TexPoint(const Reducer& r, const MeshVertex* v) {
    return (const float*)(r.vertexData + (size_t)r.stride * v->index + r.texOffset);
}

float TexDistanceSq(const Reducer& r, const MeshVertex* a, const MeshVertex* b) {
    if (r.texOffset == NO_TEXTURE) return 0;
    float s[2], t[2];
    memcpy(s, TexPoint(r, a), sizeof s);
    memcpy(t, TexPoint(r, b), sizeof t);
    return (s[0] - t[0]) * (s[0] - t[0]) + (s[1] - t[1]) * (s[1] - t[1]);
}

// The distance of s1 from the line through s0 and s2, times |s2 - s0|, halved.
float TexArea(const Reducer& r, MeshVertex* const corner[3]) {
    if (r.texOffset == NO_TEXTURE) return 0;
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

// Records.

MeshVertex* StartOf(const EdgeUse* eu) {
    return eu->vuPtr[0]->vPtr;
}

MeshVertex* OtherEnd(const MeshEdge* edge, const MeshVertex* v) {
    const EdgeUse* eu = edge->uses.head;
    return StartOf(eu) == v ? eu->vuPtr[1]->vPtr : StartOf(eu);
}

void Corners(const FaceUse* fu, MeshVertex* corner[3]) {
    for (unsigned k = 0; k < 3; ++k)
        corner[k] = fu->corner[k];
}

MeshEdge* NewEdge(Reducer* r, uint32_t key) {
    MeshEdge* edge;
    if (r->freeEdges.Count()) {
        edge = r->freeEdges.Top();
        r->freeEdges.Trunc(r->freeEdges.Count() - 1);
        edge->flags = 0;
        edge->collapseVertex = nullptr;
        edge->visit = 0;
        edge->queueNode.m_priority = 0;
    } else {
        edge = NewRecord(&r->edges);
    }
    edge->key = key;
    r->edgeTable.Add(key, (uint32_t)(edge - r->edges.Ptr()));
    return edge;
}

MeshEdge* FindEdge(Reducer* r, uint32_t key) {
    uint32_t index = r->edgeTable.Find(key);
    return index != NO_INDEX ? &r->edges[index] : nullptr;
}

MeshEdge* FindOrNewEdge(Reducer* r, uint32_t key) {
    MeshEdge* edge = FindEdge(r, key);
    return edge ? edge : NewEdge(r, key);
}

void FreeEdge(Reducer* r, MeshEdge* edge) {
    r->edgeTable.Remove(edge->key);
    if (edge->queueNode.IsLinked()) r->queue.Remove(edge->queueNode.m_index);
    r->freeEdges.Add(edge);
}

uint64_t FaceKey(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t lo = a, mid = b, hi = c;
    if (lo > mid) std::swap(lo, mid);
    if (mid > hi) std::swap(mid, hi);
    if (lo > mid) std::swap(lo, mid);
    return (uint64_t)(mid << 8) << 32 | (hi << 16 | lo);
}

// Takes a use of the face of the key, made when there is none.
MeshFace* UseFace(Reducer* r, uint64_t key) {
    uint32_t index = r->faceTable.Find(key);
    MeshFace* face;
    if (index != NO_INDEX) {
        face = &r->faces[index];
    } else {
        if (r->freeFaces.Count()) {
            face = r->freeFaces.Top();
            r->freeFaces.Trunc(r->freeFaces.Count() - 1);
        } else {
            face = NewRecord(&r->faces);
        }
        face->key = key;
        face->uses = 0;
        r->faceTable.Add(key, (uint32_t)(face - r->faces.Ptr()));
    }
    ++face->uses;
    return face;
}

void LeaveEdge(Reducer* r, EdgeUse* eu) {
    MeshEdge* edge = eu->edge;
    edge->uses.Remove(eu);
    eu->edge = nullptr;
    if (!edge->uses.head) FreeEdge(r, edge);
}

void LeaveFace(Reducer* r, FaceUse* fu) {
    MeshFace* face = fu->face;
    fu->face = nullptr;
    if (!--face->uses) {
        r->faceTable.Remove(face->key);
        r->freeFaces.Add(face);
    }
}

void RemoveTriangle(Reducer* r, FaceUse* fu) {
    for (EdgeUse* eu : fu->edgeUses) {
        for (VertexUse* vu : eu->vuPtr)
            vu->vPtr->uses.Remove(vu);
        LeaveEdge(r, eu);
    }
    LeaveFace(r, fu);
}

// Build.

MeshVertex* VertexAt(Reducer* r, unsigned index) {
    return &r->vertices[index];
}

void AddTriangle(Reducer* r, unsigned t, const uint16_t* corner, const MeshAdjacency& adjacency) {
    MeshVertex* v[3] = {VertexAt(r, corner[0]), VertexAt(r, corner[1]), VertexAt(r, corner[2])};
    FaceUse* fu = &r->faceUses[t];
    for (unsigned k = 0; k < 3; ++k) {
        MeshVertex* start = v[k];
        MeshVertex* end = v[(k + 1) % 3];
        MeshEdge* edge = FindOrNewEdge(r, EdgeKey(start->index, end->index));
        int32_t welded = adjacency.weldedNeighbours[3 * t + k];
        if (welded == -1) edge->flags |= EDGE_BORDER;
        if (adjacency.rawNeighbours[3 * t + k] != welded) edge->flags |= EDGE_SEAM;
        EdgeUse* eu = &r->edgeUses[3 * t + k];
        eu->edge = edge;
        eu->faceUse = fu;
        edge->uses.Append(eu);
        for (unsigned j = 0; j < 2; ++j) {
            VertexUse* vu = &r->vertexUses[6 * t + 2 * k + j];
            vu->vPtr = j ? end : start;
            vu->edgeUse = eu;
            vu->faceUse = fu;
            eu->vuPtr[j] = vu;
            vu->vPtr->uses.Append(vu);
        }
        fu->edgeUses[k] = eu;
        fu->corner[k] = start;
    }
    fu->face = UseFace(r, FaceKey(v[0]->index, v[1]->index, v[2]->index));

    float plane[4];
    float area = UnitNormal(plane, Position(*r, v[0]), Position(*r, v[1]), Position(*r, v[2]));
    plane[3] = -Dot(plane, Position(*r, v[0]));
    Quadric q;
    PlaneQuadric(plane, area, &q);
    for (MeshVertex* corner3 : v)
        AddQuadric(&corner3->quadric, q);
}

// Planes through border and seam edges, upright on their triangles, hold those edges in place.
void AddEdgePlanes(Reducer* r) {
    for (MeshEdge* edge = r->edges.Ptr(); edge != r->edges.Term(); ++edge) {
        if (!(edge->flags & (EDGE_BORDER | EDGE_SEAM))) continue;
        float scale = (edge->flags & EDGE_BORDER ? r->borderWeight : 0) + (edge->flags & EDGE_SEAM ? r->seamWeight : 0);
        for (EdgeUse* eu = edge->uses.head; eu; eu = UseList<EdgeUse>::Next(eu)) {
            MeshVertex* corner[3];
            Corners(eu->faceUse, corner);
            float n[3];
            float area = UnitNormal(n, Position(*r, corner[0]), Position(*r, corner[1]), Position(*r, corner[2]));
            const float* start = Position(*r, eu->vuPtr[0]->vPtr);
            float e[3], across[3], plane[4];
            Sub(e, Position(*r, eu->vuPtr[1]->vPtr), start);
            Cross(across, n, e);
            MathNormalize3Copy(plane, across);
            plane[3] = -Dot(plane, start);
            Quadric q;
            PlaneQuadric(plane, area, &q);
            for (double& value : q.q)
                value *= scale;
            AddQuadric(&eu->vuPtr[0]->vPtr->quadric, q);
            AddQuadric(&eu->vuPtr[1]->vPtr->quadric, q);
        }
    }
}

void Build(Reducer* r, uint32_t fvf, unsigned vertexCount, const void* vertices, unsigned indexCount,
           const uint16_t* indices, unsigned lockedCount, const uint16_t* locked, const MeshAdjacency& adjacency) {
    ASSERT(indexCount % 3 == 0);
    ASSERT(adjacency.rawNeighbours.Count() == indexCount && adjacency.weldedNeighbours.Count() == indexCount);
    r->vertexData = (const uint8_t*)vertices;
    r->stride = GrFvfGetStride(fvf);
    r->texOffset = (fvf & 0xFF00) == GR_FVF_TEXCOORD0 ? GrFvfGetStride(fvf & 0xFF) : NO_TEXTURE;
    unsigned triangles = indexCount / 3;
    Reserve(&r->vertices, vertexCount);
    Reserve(&r->edges, indexCount);
    Reserve(&r->faces, triangles);
    r->faceUses.SetCountExact(triangles);
    r->edgeUses.SetCountExact(indexCount);
    r->vertexUses.SetCountExact(2 * indexCount);
    MemZero(r->faceUses.Ptr(), (size_t)triangles * sizeof(FaceUse));
    MemZero(r->edgeUses.Ptr(), (size_t)indexCount * sizeof(EdgeUse));
    MemZero(r->vertexUses.Ptr(), (size_t)2 * indexCount * sizeof(VertexUse));
    r->edgeTable.Reserve(indexCount);
    r->faceTable.Reserve(triangles);
    Reserve(&r->freeEdges, indexCount);
    Reserve(&r->freeFaces, triangles);

    for (unsigned i = 0; i < vertexCount; ++i) {
        MeshVertex* v = NewRecord(&r->vertices);
        v->index = i;
    }
    const TArray<uint16_t>& groups = adjacency.seamGroups;
    for (unsigned at = 0; at < groups.Count(); at += 1 + groups[at]) {
        ASSERT(at + groups[at] < groups.Count());
        SeamGroup* group = r->seamGroups.Push();
        *group = {groups[at], groups.Ptr() + at + 1};
    }
    // Members point to their groups only now that the group array stays where it is.
    for (unsigned g = 0; g < r->seamGroups.Count(); ++g) {
        const SeamGroup& group = r->seamGroups[g];
        for (unsigned i = 0; i < group.count; ++i) {
            MeshVertex* v0 = VertexAt(r, group.members[i]);
            ASSERT(v0->shared == nullptr);
            v0->shared = &group;
        }
    }
    for (unsigned t = 0; t < triangles; ++t) {
        for (unsigned k = 0; k < 3; ++k)
            ASSERT(indices[3 * t + k] < vertexCount);
        AddTriangle(r, t, indices + 3 * t, adjacency);
    }
    if (r->texOffset != NO_TEXTURE) {
        for (unsigned i = 0; i < vertexCount; ++i) {
            MeshVertex* v = VertexAt(r, i);
            float uv[2];
            memcpy(uv, TexPoint(*r, v), sizeof uv);
            float w = v->quadric.w;
            v->texQuadric = {w, w * uv[0], w * uv[1], w * (uv[0] * uv[0] + uv[1] * uv[1])};
        }
    }
    AddEdgePlanes(r);
    for (unsigned g = 0; g < r->seamGroups.Count(); ++g) {
        const SeamGroup& group = r->seamGroups[g];
        Quadric sum = {};
        TexQuadric texSum = {};
        for (unsigned i = 0; i < group.count; ++i) {
            AddQuadric(&sum, VertexAt(r, group.members[i])->quadric);
            AddTexQuadric(&texSum, VertexAt(r, group.members[i])->texQuadric);
        }
        for (unsigned i = 0; i < group.count; ++i) {
            VertexAt(r, group.members[i])->quadric = sum;
            VertexAt(r, group.members[i])->texQuadric = texSum;
        }
    }
    for (unsigned i = 0; i < lockedCount; ++i)
        VertexAt(r, locked[i])->locked = true;
    // Seam members move together, so a lock on one holds them all.
    for (unsigned g = 0; g < r->seamGroups.Count(); ++g) {
        const SeamGroup& group = r->seamGroups[g];
        bool held = false;
        for (unsigned i = 0; i < group.count; ++i)
            held = held || VertexAt(r, group.members[i])->locked;
        for (unsigned i = 0; held && i < group.count; ++i)
            VertexAt(r, group.members[i])->locked = true;
    }
}

// Cost.

// False when moving v onto t flips a triangle around v, makes a sliver or shrinks the texture area too much.
bool MoveCheck(Reducer* r, MeshVertex* v, MeshVertex* t) {
    uint32_t mark = ++r->visit;
    float areaBefore = 0, texBefore = 0, texAfter = 0;
    for (VertexUse* vu = v->uses.head; vu; vu = UseList<VertexUse>::Next(vu)) {
        FaceUse* fu = vu->faceUse;
        if (fu->visit == mark) continue;
        fu->visit = mark;
        MeshVertex* corner[3];
        Corners(fu, corner);
        float m0[3];
        TriangleCross(m0, Position(*r, corner[0]), Position(*r, corner[1]), Position(*r, corner[2]));
        areaBefore += Length(m0);
        texBefore += TexArea(*r, corner);
        for (MeshVertex*& c : corner)
            if (c == v) c = t;
        if (corner[0] == corner[1] || corner[1] == corner[2] || corner[2] == corner[0]) continue;
        float m1[3];
        TriangleCross(m1, Position(*r, corner[0]), Position(*r, corner[1]), Position(*r, corner[2]));
        if ((Length(m1) < 0.001f && areaBefore >= 0.001f) || Dot(m0, m1) < 0.001f) return false;
        texAfter += TexArea(*r, corner);
    }
    return !(0.6f * texBefore > texAfter);
}

void SetPriority(Reducer* r, MeshEdge* edge, float priority) {
    if (edge->queueNode.IsLinked())
        r->queue.SetPriority(edge, priority);
    else
        edge->queueNode.m_priority = priority;
}

float MoveError(const Reducer& r, const MeshVertex* mover, const Quadric& q, const MeshVertex* onto) {
    if (mover->locked || !(mover->quadric.w > 0)) return INF;
    return QuadricError(q, Position(r, onto)) * (float)q.w;
}

void Cost(Reducer* r, MeshEdge* edge) {
    const EdgeUse* eu = edge->uses.head;
    MeshVertex* a0 = eu->vuPtr[0]->vPtr;
    MeshVertex* a1 = eu->vuPtr[1]->vPtr;
    if (a0 == a1) { // a degenerate triangle's edge: nothing to collapse
        edge->collapseVertex = a0;
        SetPriority(r, edge, INF);
        return;
    }
    Quadric q = a0->quadric;
    AddQuadric(&q, a1->quadric);
    float g0 = MoveError(*r, a0, q, a1);
    float g1 = MoveError(*r, a1, q, a0);
    float t0 = 0, t1 = 0, texWeight = 0;
    if (r->texOffset != NO_TEXTURE) {
        TexQuadric t = a0->texQuadric;
        AddTexQuadric(&t, a1->texQuadric);
        texWeight = t.w;
        t0 = TexError(t, TexPoint(*r, a1)) * texWeight;
        t1 = TexError(t, TexPoint(*r, a0)) * texWeight;
    }
    float c0 = (t0 + g0) / (texWeight + (float)q.w);
    float c1 = (t1 + g1) / (texWeight + (float)q.w);
    // Equal costs move the second end.
    float priority = c1 > c0 ? c0 : c1;
    MeshVertex* v = c1 > c0 ? a0 : a1;
    MeshVertex* t = v == a0 ? a1 : a0;
    edge->collapseVertex = v;
    if (v->locked) priority = INF; // costs that are not numbers
    bool fails = !MoveCheck(r, v, t);
    if (!fails && v->shared) {
        for (unsigned i = 0; i < v->shared->count && !fails; ++i)
            fails = !MoveCheck(r, VertexAt(r, v->shared->members[i]), t);
    }
    SetPriority(r, edge, fails ? 4 * priority : priority);
}

// Collapse.

void Merge(Reducer* r, MeshVertex* v, MeshVertex* t);

void Collapse(Reducer* r, MeshEdge* edge) {
    MeshVertex* v0 = edge->collapseVertex;
    ASSERT(!v0->locked);
    MeshVertex* q = OtherEnd(edge, v0);
    // The edge goes with its last triangle, and its use list is empty then.
    while (EdgeUse* eu = edge->uses.head)
        RemoveTriangle(r, eu->faceUse);
    Merge(r, v0, q);
}

void Merge(Reducer* r, MeshVertex* v, MeshVertex* t) {
    if (v == t) return;
    while (VertexUse* vu = v->uses.head) {
        v->uses.Remove(vu);
        vu->vPtr = t;
        t->uses.Append(vu);
        EdgeUse* eu = vu->edgeUse;
        MeshVertex* other = eu->vuPtr[0] == vu ? eu->vuPtr[1]->vPtr : eu->vuPtr[0]->vPtr;
        LeaveEdge(r, eu);
        eu->edge = FindOrNewEdge(r, EdgeKey(t->index, other->index));
        eu->edge->uses.Append(eu);
        // Corners still on v are on t once the merge is over.
        FaceUse* fu = eu->faceUse;
        for (MeshVertex*& c : fu->corner)
            if (c == v) c = t;
        uint64_t key = FaceKey(fu->corner[0]->index, fu->corner[1]->index, fu->corner[2]->index);
        if (fu->face->key == key) continue;
        LeaveFace(r, fu);
        fu->face = UseFace(r, key);
    }
    AddQuadric(&t->quadric, v->quadric);
    AddTexQuadric(&t->texQuadric, v->texQuadric);
    uint32_t mark = ++r->visit;
    for (VertexUse* vu = t->uses.head; vu; vu = UseList<VertexUse>::Next(vu)) {
        MeshEdge* edge = vu->edgeUse->edge;
        if (edge->visit == mark) continue;
        edge->visit = mark;
        Cost(r, edge);
        if (!edge->queueNode.IsLinked()) r->queue.Add(edge);
    }
}

// Into the scratch list: the edges between the seam groups of the two ends, each with the end it moves.
void CollectPartners(Reducer* r, MeshEdge* edge) {
    const EdgeUse* eu = edge->uses.head;
    MeshVertex* a0 = eu->vuPtr[0]->vPtr;
    MeshVertex* a1 = eu->vuPtr[1]->vPtr;
    bool movesA0 = edge->collapseVertex == a0;
    r->scratch.Trunc(0);
    if (!a0->shared && !a1->shared) {
        r->scratch.Add({edge->key, edge->collapseVertex->index});
        return;
    }
    const uint16_t self0 = (uint16_t)a0->index, self1 = (uint16_t)a1->index;
    unsigned count0 = a0->shared ? a0->shared->count : 1, count1 = a1->shared ? a1->shared->count : 1;
    const uint16_t* group0 = a0->shared ? a0->shared->members : &self0;
    const uint16_t* group1 = a1->shared ? a1->shared->members : &self1;
    for (unsigned i = 0; i < count0; ++i) {
        for (unsigned j = 0; j < count1; ++j) {
            uint16_t x = group0[i], y = group1[j];
            if (x == y) continue;
            uint32_t key = EdgeKey(x, y);
            if (FindEdge(r, key)) r->scratch.Add({key, movesA0 ? x : y});
        }
    }
}

// t first; a live member replaces it only when strictly nearer in texture space.
MeshVertex* NearestMember(Reducer* r, MeshVertex* m, MeshVertex* t) {
    if (!t->shared) return t;
    MeshVertex* best = t;
    float bestDistance = TexDistanceSq(*r, m, t);
    for (unsigned i = 0; i < t->shared->count; ++i) {
        MeshVertex* x = VertexAt(r, t->shared->members[i]);
        if (x == t || !x->uses.head) continue;
        float distance = TexDistanceSq(*r, m, x);
        if (distance < bestDistance) {
            best = x;
            bestDistance = distance;
        }
    }
    return best;
}

void Step(Reducer* r, MeshEdge* edge) {
    MeshVertex* v = edge->collapseVertex;
    const EdgeUse* eu = edge->uses.head;
    ASSERT(v == eu->vuPtr[0]->vPtr || v == eu->vuPtr[1]->vPtr);
    MeshVertex* t = OtherEnd(edge, v);
    // A partner collapse can free and reuse the records of the others: find each again by its key.
    for (unsigned i = 0; i < r->scratch.Count(); ++i) {
        const Partner& partner = r->scratch[i];
        MeshEdge* e = FindEdge(r, partner.key);
        if (!e) continue;
        e->collapseVertex = VertexAt(r, partner.mover);
        Collapse(r, e);
    }
    unsigned count = v->shared ? v->shared->count : 1;
    for (unsigned i = 0; i < count; ++i) {
        MeshVertex* m = v->shared ? VertexAt(r, v->shared->members[i]) : v;
        if (m->uses.head) Merge(r, m, NearestMember(r, m, t));
    }
}

void Reduce(Reducer* r, bool byCount, float threshold, unsigned budget) {
    // In the order the build made them: none has gone yet.
    for (MeshEdge* edge = r->edges.Ptr(); edge != r->edges.Term(); ++edge) {
        Cost(r, edge);
        if (!edge->queueNode.IsLinked()) r->queue.Add(edge);
    }
    while (MeshEdge* edge = r->queue.Head()) {
        if (byCount ? !budget : !(edge->queueNode.m_priority < threshold)) break;
        r->queue.Remove(0);
        float priority = edge->queueNode.m_priority;
        if (priority == INF) break;
        CollectPartners(r, edge);
        float highest = priority;
        for (unsigned i = 0; i < r->scratch.Count(); ++i) {
            float other = FindEdge(r, r->scratch[i].key)->queueNode.m_priority;
            if (other > highest) highest = other;
        }
        if (highest > priority) { // waits for its dearest partner
            edge->queueNode.m_priority = highest;
            r->queue.Add(edge);
            continue;
        }
        Step(r, edge);
        if (byCount) --budget;
    }
}

void ReadOut(const Reducer& r, TArray<uint16_t>* output) {
    for (unsigned t = 0; t < r.faceUses.Count(); ++t) {
        const FaceUse& fu = r.faceUses[t];
        if (!fu.face) continue;
        for (const MeshVertex* corner : fu.corner)
            output->Add((uint16_t)corner->index);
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
