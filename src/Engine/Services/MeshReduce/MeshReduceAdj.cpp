// Welding and neighbours: vertices within the tolerance share a weld record, found through cells of the sum
// x + y + z; each triangle edge then finds the triangle across it by vertex indices and by weld records.
#include <cstring>

#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;
// Seam group members are u16, and u16 indices reach no vertex beyond.
constexpr unsigned MAX_VERTICES = 0x10000;
constexpr unsigned MAX_GROUP = 0xFFFF;

struct WeldRecord {
    int32_t key;
    float position[3];
    uint32_t firstVertex; // through the vertex links; the most recently welded first
    uint32_t vertexCount;
    THashLink<WeldRecord> link;
};

struct VertexWeld {
    uint32_t record;
    uint32_t next; // next vertex of the same record
};

struct WeldedEdge {
    uint32_t first, second; // weld records
    int32_t triangle;
    THashLink<WeldedEdge> link;
};

struct RawEdge {
    uint32_t key; // first << 16 | second
    int32_t triangle;
    THashLink<RawEdge> link;
};

// One call's working data: nothing outlives the call, nothing is shared between calls.
struct Welder {
    float toleranceSq;
    float cellSize;
    TArray<WeldRecord> records; // sized once: records are linked by address
    THashTableDeclare<WeldRecord, &WeldRecord::link> recordTable;
    TArray<VertexWeld> welds;
    TArray<WeldedEdge> weldedEdges;
    THashTableDeclare<WeldedEdge, &WeldedEdge::link> weldedTable;
    TArray<RawEdge> rawEdges;
    THashTableDeclare<RawEdge, &RawEdge::link> rawTable;

    ~Welder() {
        recordTable.Destroy();
        weldedTable.Destroy();
        rawTable.Destroy();
    }
};

// About two nodes per slot from the start: growing a table rebuilds every slot list.
template <typename Table> void StartTable(Table* table, unsigned nodes) {
    unsigned slots = 8;
    while (2 * slots < nodes && slots < (1u << 19))
        slots *= 2;
    table->SetMaxSlotCount(slots);
    table->SetSlotCount(slots);
}

template <typename T> T* ZeroedRecords(TArray<T>* records, unsigned count) {
    records->SetAllocExact(count, 0);
    MemZero(records->Ptr(), (size_t)count * sizeof(T));
    return records->Ptr();
}

// Truncated toward zero; positions beyond the key range (or not numbers) share the outermost cells, which keep
// clear of the ends so that the neighbouring keys exist.
int32_t CellKey(float sum, float cellSize) {
    float cell = sum / cellSize;
    if (!(cell > -1e9f)) return -1000000000;
    if (!(cell < 1e9f)) return 1000000000;
    return (int32_t)cell;
}

void Weld(Welder* w, uint32_t vertex, const float* position) {
    int32_t cell = CellKey(position[0] + position[1] + position[2], w->cellSize);
    for (int32_t key = cell - 1; key <= cell + 1; ++key) {
        auto hashKey = (uint32_t)key;
        WeldRecord* record = w->recordTable.FindIf(HashDword(&hashKey), [&](const WeldRecord* r) {
            float dx = r->position[0] - position[0], dy = r->position[1] - position[1];
            float dz = r->position[2] - position[2];
            return r->key == key && dx * dx + dy * dy + dz * dz <= w->toleranceSq;
        });
        if (record) {
            w->welds[vertex] = {(uint32_t)(record - w->records.Ptr()), record->firstVertex};
            record->firstVertex = vertex;
            ++record->vertexCount;
            return;
        }
    }
    // A new record takes the first candidate key, so a later vertex one cell above it starts a record of its own.
    WeldRecord* record = w->records.Push();
    record->key = cell - 1;
    memcpy(record->position, position, sizeof record->position);
    record->firstVertex = vertex;
    record->vertexCount = 1;
    auto hashKey = (uint32_t)record->key;
    w->recordTable.Add(record, HashDword(&hashKey));
    w->welds[vertex] = {(uint32_t)(record - w->records.Ptr()), NONE};
}

unsigned WeldedHash(uint32_t first, uint32_t second) {
    uint32_t mixed = first * 0x9E3779B1u ^ second;
    return HashDword(&mixed);
}

WeldedEdge* FindWelded(const Welder& w, uint32_t first, uint32_t second) {
    return w.weldedTable.FindIf(WeldedHash(first, second),
                                [&](const WeldedEdge* e) { return e->first == first && e->second == second; });
}

uint32_t RawKey(uint16_t first, uint16_t second) {
    return (uint32_t)first << 16 | second;
}

} // namespace

unsigned MeshReduceBuildAdjacency(unsigned vertexSize, unsigned vertexCount, const void* vertices, unsigned indexCount,
                                  const uint16_t* indices, float tolerance, MeshAdjacency* result) {
    ASSERT(vertexSize >= 3 * sizeof(float));
    ASSERT(indexCount % 3 == 0);
    ASSERT(vertexCount && vertices);
    ASSERT(indexCount && indices);
    ASSERT(result);
    for (unsigned i = 0; i < indexCount; ++i)
        ASSERT(indices[i] < vertexCount);

    Welder w;
    w.toleranceSq = tolerance * tolerance;
    w.cellSize = 10 * tolerance;
    unsigned welded = vertexCount < MAX_VERTICES ? vertexCount : MAX_VERTICES;
    ZeroedRecords(&w.records, welded);
    StartTable(&w.recordTable, welded);
    w.welds.SetCountExact(welded);
    for (unsigned v = 0; v < welded; ++v) {
        float position[3];
        memcpy(position, (const uint8_t*)vertices + (size_t)vertexSize * v, sizeof position);
        Weld(&w, v, position);
    }

    unsigned answer = 0;
    ZeroedRecords(&w.weldedEdges, indexCount);
    ZeroedRecords(&w.rawEdges, indexCount);
    StartTable(&w.weldedTable, indexCount);
    StartTable(&w.rawTable, indexCount);
    for (unsigned t = 0; t < indexCount / 3; ++t) {
        const uint16_t* corner = indices + 3 * t;
        for (unsigned k = 0; k < 3; ++k) {
            uint16_t a = corner[k], b = corner[(k + 1) % 3];
            uint32_t ra = w.welds[a].record, rb = w.welds[b].record;
            if (FindWelded(w, ra, rb)) {
                answer = 1; // the first triangle keeps the edge
            } else {
                WeldedEdge* edge = w.weldedEdges.Push();
                edge->first = ra;
                edge->second = rb;
                edge->triangle = (int32_t)t;
                w.weldedTable.Add(edge, WeldedHash(ra, rb));
            }
            uint32_t key = RawKey(a, b);
            if (!w.rawTable.Find(key)) {
                RawEdge* edge = w.rawEdges.Push();
                edge->key = key;
                edge->triangle = (int32_t)t;
                w.rawTable.Add(edge, HashDword(&key));
            }
        }
    }

    result->rawNeighbours.SetCountExact(indexCount);
    result->weldedNeighbours.SetCountExact(indexCount);
    for (unsigned t = 0; t < indexCount / 3; ++t) {
        const uint16_t* corner = indices + 3 * t;
        for (unsigned k = 0; k < 3; ++k) {
            uint16_t a = corner[k], b = corner[(k + 1) % 3];
            const RawEdge* raw = w.rawTable.Find(RawKey(b, a));
            const WeldedEdge* across = FindWelded(w, w.welds[b].record, w.welds[a].record);
            result->rawNeighbours[3 * t + k] = raw ? raw->triangle : -1;
            result->weldedNeighbours[3 * t + k] = across ? across->triangle : -1;
        }
    }

    result->seamGroups.Free();
    for (WeldRecord* record = w.recordTable.Head(); record; record = w.recordTable.Next(record)) {
        if (record->vertexCount < 2) continue;
        unsigned members = record->vertexCount < MAX_GROUP ? record->vertexCount : MAX_GROUP;
        result->seamGroups.Add((uint16_t)members);
        uint32_t vertex = record->firstVertex;
        for (unsigned i = 0; i < members; ++i, vertex = w.welds[vertex].next)
            result->seamGroups.Add((uint16_t)vertex);
    }
    return answer;
}
