// A cloth hangs from its locked vertices: a triangle not joined to one of them through edges would fall away.
#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/ModelExpand.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;

struct ClothEdge {
    uint16_t v0, v1; // v0 < v1 (or a degenerate triangle's v0 == v1); together the table key v0 | v1 << 16
    uint32_t reached;
    uint32_t next0, next1; // next edge in the chains of v0 and v1
    THashLink<ClothEdge> link;
};

struct Validator {
    TArray<ClothEdge> edges; // sized once: the table links them by address
    THashTableDeclare<ClothEdge, &ClothEdge::link> table;
    TArray<uint32_t> chains; // m_table: per vertex its first edge
    TArray<uint8_t> visited;

    ~Validator() { table.Destroy(); }
};

void AddEdge(Validator* w, uint16_t a, uint16_t b) {
    uint16_t v0 = a < b ? a : b, v1 = a < b ? b : a;
    uint32_t key = v0 | (uint32_t)v1 << 16;
    if (w->table.Find(key)) return;
    ASSERT_TEXT(a < w->chains.Count(), "a < m_table.Count()");
    ASSERT_TEXT(b < w->chains.Count(), "b < m_table.Count()");
    auto index = (uint32_t)w->edges.Count();
    ClothEdge* edge = w->edges.Push();
    MemZero(edge, sizeof *edge);
    edge->v0 = v0;
    edge->v1 = v1;
    edge->next0 = w->chains[v0];
    w->chains[v0] = index;
    if (v1 != v0) {
        edge->next1 = w->chains[v1];
        w->chains[v1] = index;
    }
    w->table.Add(edge, HashDword(&key));
}

// Depth first from the vertex, on a stack of its own: a long strip must not exhaust the thread's stack.
void Walk(Validator* w, uint32_t start, TArray<uint32_t>* stack) {
    stack->Add(start);
    while (stack->Count()) {
        uint32_t vertex = stack->Top();
        stack->Trunc(stack->Count() - 1);
        if (w->visited[vertex]) continue;
        w->visited[vertex] = 1;
        for (uint32_t at = w->chains[vertex]; at != NONE;) {
            ClothEdge& curr = w->edges[at];
            ASSERT_TEXT(curr.v0 == vertex || curr.v1 == vertex, "curr->v0 == vertex || curr->v1 == vertex");
            at = curr.v0 == vertex ? curr.next0 : curr.next1;
            if (curr.reached) continue;
            curr.reached = 1;
            uint32_t other = curr.v0 == vertex ? curr.v1 : curr.v0;
            if (!w->visited[other]) stack->Add(other);
        }
    }
}

} // namespace

bool MdlClothValidate(unsigned vertexCount, unsigned indexCount, const uint16_t* indices, unsigned lockedCount) {
    ASSERT_TEXT(indexCount && indices, "indexCount && index");
    ASSERT(indexCount % 3 == 0);
    ASSERT_TEXT(lockedCount, "lockCount");
    TArray<uint8_t> used;
    used.SetCountExact(lockedCount);
    MemZero(used.Ptr(), lockedCount);
    for (unsigned i = 0; i < indexCount; ++i)
        if (indices[i] < lockedCount) used[indices[i]] = 1;
    for (unsigned i = 0; i < lockedCount; ++i)
        if (!used[i]) return false;

    Validator w;
    w.edges.SetAllocExact(indexCount, 0);
    w.table.SetSlotCount(8);
    w.table.SetMaxSlotCount(1u << 16);
    w.chains.SetCountExact(vertexCount);
    MemSet(w.chains.Ptr(), 0xFF, (size_t)vertexCount * sizeof(uint32_t));
    w.visited.SetCountExact(vertexCount);
    MemZero(w.visited.Ptr(), vertexCount);
    for (unsigned i = 0; i < indexCount; i += 3) {
        AddEdge(&w, indices[i], indices[i + 1]);
        AddEdge(&w, indices[i + 1], indices[i + 2]);
        AddEdge(&w, indices[i + 2], indices[i]);
    }
    TArray<uint32_t> stack;
    for (unsigned locked = 0; locked < lockedCount; ++locked)
        Walk(&w, locked, &stack);
    for (unsigned i = 0; i < w.edges.Count(); ++i) {
        if (w.edges[i].reached) continue;
        LogMsgA(LOG_TYPE_ERROR, "Cloth edge (%u, %u) is not connected to a locked vertex.", w.edges[i].v0,
                w.edges[i].v1);
        return false;
    }
    return true;
}
