// Welding and neighbours: vertices within the tolerance share a weld record, found through cells of the sum
// x + y + z; each triangle edge then finds the triangle across it by vertex indices and by weld records.
#include <cstring>

#include "Engine/Services/MeshReduce/MeshReduce.h"
#include "Engine/Services/MeshReduce/MeshReduceLocal.h"

using namespace IMeshReduce;

namespace {

constexpr uint32_t NONE = NO_INDEX;
// Seam group members are u16, and u16 indices reach no vertex beyond.
constexpr unsigned MAX_VERTICES = 0x10000;
constexpr unsigned MAX_GROUP = 0xFFFF;

// Records are made in vertex order, which is the order the seam groups list them in.
struct WeldRecord {
    int32_t key;
    float position[3];
    uint32_t firstVertex; // through the vertex links; the most recently welded first
    uint32_t vertexCount;
    uint32_t nextWithKey; // the next record made with the same key
    uint32_t lastWithKey; // on the first record of a key: the last made with it
};

struct VertexWeld {
    uint32_t record;
    uint32_t next; // next vertex of the same record
};

// One call's working data: nothing outlives the call, nothing is shared between calls.
struct Welder {
    float toleranceSq;
    float cellSize;
    TArray<WeldRecord> records;
    TKeyIndex<uint32_t> firstWithKey; // cell key to its first record
    TArray<VertexWeld> welds;
    TKeyIndex<uint64_t> weldedEdges; // first << 32 | second weld record to the first triangle with that edge
    TKeyIndex<uint32_t> rawEdges;    // first << 16 | second vertex to the first triangle with that edge
};

// Truncated toward zero; positions beyond the key range (or not numbers) share the outermost cells, which keep
// clear of the ends so that the neighbouring keys exist.
int32_t CellKey(float sum, float cellSize) {
    float cell = sum / cellSize;
    if (!(cell > -1e9f)) return -1000000000;
    if (!(cell < 1e9f)) return 1000000000;
    return (int32_t)cell;
}

// The records of a key are tried in the order they were made.
void Weld(Welder* w, uint32_t vertex, const float* position) {
    int32_t cell = CellKey(position[0] + position[1] + position[2], w->cellSize);
    WeldRecord* records = w->records.Ptr();
    for (int32_t key = cell - 1; key <= cell + 1; ++key) {
        for (uint32_t at = w->firstWithKey.Find((uint32_t)key); at != NONE; at = records[at].nextWithKey) {
            WeldRecord* record = &records[at];
            float dx = record->position[0] - position[0], dy = record->position[1] - position[1];
            float dz = record->position[2] - position[2];
            if (dx * dx + dy * dy + dz * dz > w->toleranceSq) continue;
            w->welds[vertex] = {at, record->firstVertex};
            record->firstVertex = vertex;
            ++record->vertexCount;
            return;
        }
    }
    // A new record takes the first candidate key, so a later vertex one cell above it starts a record of its own.
    uint32_t index = w->records.Count();
    WeldRecord* record = w->records.Push();
    *record = {cell - 1, {position[0], position[1], position[2]}, vertex, 1, NONE, index};
    uint32_t first = w->firstWithKey.Find((uint32_t)record->key);
    if (first == NONE) {
        w->firstWithKey.Add((uint32_t)record->key, index);
    } else {
        records[records[first].lastWithKey].nextWithKey = index;
        records[first].lastWithKey = index;
    }
    w->welds[vertex] = {index, NONE};
}

uint64_t WeldedKey(uint32_t first, uint32_t second) {
    return (uint64_t)first << 32 | second;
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
    // Sized once: a push never moves the records under the walk.
    w.records.SetAllocExact(welded, 0);
    w.firstWithKey.Reserve(welded);
    w.welds.SetCountExact(welded);
    for (unsigned v = 0; v < welded; ++v) {
        float position[3];
        memcpy(position, (const uint8_t*)vertices + (size_t)vertexSize * v, sizeof position);
        Weld(&w, v, position);
    }

    unsigned answer = 0;
    w.weldedEdges.Reserve(indexCount);
    w.rawEdges.Reserve(indexCount);
    for (unsigned t = 0; t < indexCount / 3; ++t) {
        const uint16_t* corner = indices + 3 * t;
        for (unsigned k = 0; k < 3; ++k) {
            uint16_t a = corner[k], b = corner[(k + 1) % 3];
            uint64_t welded = WeldedKey(w.welds[a].record, w.welds[b].record);
            if (w.weldedEdges.Find(welded) != NONE)
                answer = 1; // the first triangle keeps the edge
            else
                w.weldedEdges.Add(welded, t);
            uint32_t raw = RawKey(a, b);
            if (w.rawEdges.Find(raw) == NONE) w.rawEdges.Add(raw, t);
        }
    }

    result->rawNeighbours.SetCountExact(indexCount);
    result->weldedNeighbours.SetCountExact(indexCount);
    for (unsigned t = 0; t < indexCount / 3; ++t) {
        const uint16_t* corner = indices + 3 * t;
        for (unsigned k = 0; k < 3; ++k) {
            uint16_t a = corner[k], b = corner[(k + 1) % 3];
            result->rawNeighbours[3 * t + k] = (int32_t)w.rawEdges.Find(RawKey(b, a));
            result->weldedNeighbours[3 * t + k] =
                (int32_t)w.weldedEdges.Find(WeldedKey(w.welds[b].record, w.welds[a].record));
        }
    }

    result->seamGroups.Free();
    for (unsigned at = 0; at < w.records.Count(); ++at) {
        const WeldRecord& record = w.records[at];
        if (record.vertexCount < 2) continue;
        unsigned members = record.vertexCount < MAX_GROUP ? record.vertexCount : MAX_GROUP;
        result->seamGroups.Add((uint16_t)members);
        uint32_t vertex = record.firstVertex;
        for (unsigned i = 0; i < members; ++i, vertex = w.welds[vertex].next)
            result->seamGroups.Add((uint16_t)vertex);
    }
    return answer;
}
