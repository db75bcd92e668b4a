// Welding and neighbours: vertices within the tolerance share a weld record, found through cells of the sum
// x + y + z; each triangle edge then finds the triangle across it by vertex indices and by weld records.
#include <cmath>
#include <cstring>

#include "Engine/Services/MeshReduce/MeshReduce.h"
#include "Engine/Services/MeshReduce/MeshReduceLocal.h"

using namespace IMeshReduce;

namespace {

constexpr uint32_t NONE = NO_INDEX;
// Seam group members are u16, and u16 indices reach no vertex beyond.
constexpr unsigned MAX_VERTICES = 0x10000;
constexpr unsigned MAX_GROUP = 0xFFFF;
// Cells of the sum keys that keep clear of the clamped outermost ones.
constexpr int32_t KEY_LIMIT = 999999998;

// Records are made in vertex order, which is the order the seam groups list them in.
struct WeldRecord {
    int32_t key;
    float position[3];
    uint32_t firstVertex; // through the vertex links; the most recently welded first
    uint32_t vertexCount;
    uint32_t earlierWithKey; // the record made before this one with the same key
    uint32_t earlierInCell;  // the record made before this one in the same grid cell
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
    TKeyIndex<uint32_t> latestWithKey; // cell key to the latest record made with it
    TArray<VertexWeld> welds;
    // A key holds a slice of space through the whole mesh, so walking it to find the record within the tolerance
    // reads far more records than lie near. Records with usable positions are also found through a grid of cubes
    // eight tolerances wide; the keys remain for positions beyond it.
    bool gridded;
    double gridCell;
    double reach; // how far a welded position can lie on any axis, with room for rounding
    double limit; // a position whose coordinates stay below it finds every record it can weld through the grid
    TKeyIndex<uint64_t> latestInCell;
};

// Truncated toward zero; positions beyond the key range (or not numbers) share the outermost cells, which keep
// clear of the ends so that the neighbouring keys exist.
int32_t CellKey(float sum, float cellSize) {
    float cell = sum / cellSize;
    if (!(cell > -1e9f)) return -1000000000;
    if (!(cell < 1e9f)) return 1000000000;
    return (int32_t)cell;
}

int32_t GridCell(const Welder& w, double value) {
    return (int32_t)std::floor(value / w.gridCell);
}

// Cells far apart may share a key: their records only become extra candidates.
uint64_t GridKey(int32_t x, int32_t y, int32_t z) {
    constexpr uint64_t MASK = 0x1FFFFF;
    return ((uint32_t)x & MASK) | ((uint32_t)y & MASK) << 21 | ((uint32_t)z & MASK) << 42;
}

bool Within(const float* position, double limit) {
    return std::fabs(position[0]) < limit && std::fabs(position[1]) < limit && std::fabs(position[2]) < limit;
}

bool Welds(const Welder& w, const WeldRecord& record, const float* position) {
    float dx = record.position[0] - position[0], dy = record.position[1] - position[1];
    float dz = record.position[2] - position[2];
    return !(dx * dx + dy * dy + dz * dz > w.toleranceSq);
}

// The candidate keys are tried in order, and under a key the records in the order they were made: the record taken
// is the first candidate key's earliest that welds.
uint32_t FindByKey(const Welder& w, const float* position, int32_t cell) {
    const WeldRecord* records = w.records.Ptr();
    for (int32_t key = cell - 1; key <= cell + 1; ++key) {
        uint32_t found = NONE;
        for (uint32_t at = w.latestWithKey.Find((uint32_t)key); at != NONE; at = records[at].earlierWithKey)
            if (Welds(w, records[at], position)) found = at;
        if (found != NONE) return found;
    }
    return NONE;
}

// The same record, found through the grid cells that a position within the tolerance can lie in. Only a position
// whose key keeps clear of the outermost ones comes here, so no record made from a position that is not a number
// is a candidate, and a record within the tolerance lies inside the grid.
uint32_t FindNear(const Welder& w, const float* position, int32_t cell) {
    const WeldRecord* records = w.records.Ptr();
    int32_t lo[3], hi[3];
    for (unsigned i = 0; i < 3; ++i) {
        lo[i] = GridCell(w, position[i] - w.reach);
        hi[i] = GridCell(w, position[i] + w.reach);
    }
    uint32_t found = NONE;
    int32_t foundRank = 3;
    for (int32_t x = lo[0]; x <= hi[0]; ++x) {
        for (int32_t y = lo[1]; y <= hi[1]; ++y) {
            for (int32_t z = lo[2]; z <= hi[2]; ++z) {
                uint32_t at = w.latestInCell.Find(GridKey(x, y, z));
                for (; at != NONE; at = records[at].earlierInCell) {
                    int64_t rank = (int64_t)records[at].key - (cell - 1);
                    if (rank < 0 || rank > foundRank || (rank == foundRank && at > found)) continue;
                    if (!Welds(w, records[at], position)) continue;
                    found = at;
                    foundRank = (int32_t)rank;
                }
            }
        }
    }
    return found;
}

void Weld(Welder* w, uint32_t vertex, const float* position) {
    int32_t cell = CellKey(position[0] + position[1] + position[2], w->cellSize);
    bool near = w->gridded && cell > -KEY_LIMIT && cell < KEY_LIMIT && Within(position, w->limit);
    uint32_t at = near ? FindNear(*w, position, cell) : FindByKey(*w, position, cell);
    if (at != NONE) {
        WeldRecord* record = &w->records[at];
        w->welds[vertex] = {at, record->firstVertex};
        record->firstVertex = vertex;
        ++record->vertexCount;
        return;
    }
    // A new record takes the first candidate key, so a later vertex one cell above it starts a record of its own.
    uint32_t index = w->records.Count();
    WeldRecord* record = w->records.Push();
    *record = {cell - 1, {position[0], position[1], position[2]}, vertex, 1, NONE, NONE};
    record->earlierWithKey = w->latestWithKey.Exchange((uint32_t)record->key, index);
    // Twice the limit: every record within the tolerance of a position below the limit.
    if (w->gridded && Within(position, 2 * w->limit)) {
        uint64_t key = GridKey(GridCell(*w, position[0]), GridCell(*w, position[1]), GridCell(*w, position[2]));
        record->earlierInCell = w->latestInCell.Exchange(key, index);
    }
    w->welds[vertex] = {index, NONE};
}

// Directed edges by their start, each list in triangle order: a start's edge uses (3 t + k) in order of its
// place, for ids that count from 0 to count - 1.
struct EdgeLists {
    TArray<uint32_t> from; // from[id] .. from[id + 1]: the places of the id's edge uses in uses
    TArray<uint32_t> uses;
};

uint32_t NextCorner(uint32_t edgeUse) {
    return edgeUse % 3 == 2 ? edgeUse - 2 : edgeUse + 1;
}

// ids[e] is the id of corner e; byEnd lists the edge uses by the id of their end instead of their start.
void ListEdges(const TArray<uint32_t>& ids, unsigned count, bool byEnd, EdgeLists* lists) {
    const uint32_t* id = ids.Ptr();
    unsigned edgeUses = ids.Count();
    lists->from.SetCountExact(count + 1);
    lists->uses.SetCountExact(edgeUses);
    uint32_t* from = lists->from.Ptr();
    uint32_t* uses = lists->uses.Ptr();
    MemZero(from, (count + 1) * sizeof(uint32_t));
    for (unsigned e = 0; e < edgeUses; ++e)
        ++from[id[byEnd ? NextCorner(e) : e] + 1];
    for (unsigned i = 0; i < count; ++i)
        from[i + 1] += from[i];
    // Each start moves to its list's end, which is where the next list starts.
    for (unsigned e = 0; e < edgeUses; ++e)
        uses[from[id[byEnd ? NextCorner(e) : e]]++] = e;
    memmove(from + 1, from, count * sizeof(uint32_t));
    from[0] = 0;
}

// For every edge use (a, b) of the ids, the first triangle holding (b, a), or -1; answers 1 when a directed edge
// occurs twice.
unsigned FindNeighbours(const TArray<uint32_t>& ids, unsigned count, TArray<int32_t>* neighbours) {
    EdgeLists out, in;
    ListEdges(ids, count, false, &out);
    ListEdges(ids, count, true, &in);
    // For the id being walked (stamp = id + 1): the first triangle of the edge from it to each other id.
    TArray<uint32_t> stamp, first;
    stamp.SetCountExact(count);
    first.SetCountExact(count);
    MemZero(stamp.Ptr(), count * sizeof(uint32_t));
    neighbours->SetCountExact(ids.Count());
    const uint32_t* id = ids.Ptr();
    int32_t* across = neighbours->Ptr();
    unsigned twice = 0;
    for (uint32_t walked = 0; walked < count; ++walked) {
        for (uint32_t at = out.from[walked]; at < out.from[walked + 1]; ++at) {
            uint32_t e = out.uses[at];
            uint32_t end = id[NextCorner(e)];
            if (stamp[end] == walked + 1) {
                twice = 1; // the first triangle keeps the edge
                continue;
            }
            stamp[end] = walked + 1;
            first[end] = e / 3;
        }
        // The edge uses that end here look up the edge back to their start.
        for (uint32_t at = in.from[walked]; at < in.from[walked + 1]; ++at) {
            uint32_t e = in.uses[at];
            uint32_t start = id[e];
            across[e] = stamp[start] == walked + 1 ? (int32_t)first[start] : -1;
        }
    }
    return twice;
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
    // Outside these tolerances a square can round to 0 or overflow, and the grid could miss a record that welds.
    w.gridded = tolerance >= 1e-15f && tolerance <= 1e15f;
    w.gridCell = 8.0 * tolerance;
    w.reach = 1.01 * tolerance;
    w.limit = w.gridCell * (1 << 28);
    unsigned welded = vertexCount < MAX_VERTICES ? vertexCount : MAX_VERTICES;
    // Sized once: a push never moves the records under the walk.
    w.records.SetAllocExact(welded, 0);
    w.latestWithKey.Reserve(welded);
    if (w.gridded) w.latestInCell.Reserve(welded);
    w.welds.SetCountExact(welded);
    for (unsigned v = 0; v < welded; ++v) {
        float position[3];
        memcpy(position, (const uint8_t*)vertices + (size_t)vertexSize * v, sizeof position);
        Weld(&w, v, position);
    }

    TArray<uint32_t> ids;
    ids.SetCountExact(indexCount);
    for (unsigned e = 0; e < indexCount; ++e)
        ids[e] = indices[e];
    FindNeighbours(ids, welded, &result->rawNeighbours);
    for (unsigned e = 0; e < indexCount; ++e)
        ids[e] = w.welds[indices[e]].record;
    unsigned answer = FindNeighbours(ids, w.records.Count(), &result->weldedNeighbours);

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
