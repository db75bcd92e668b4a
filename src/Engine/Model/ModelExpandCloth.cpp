// Packed cloths expanded into what the cloth simulation takes ready-made: the distance constraints of the full
// mesh and of a reduced second level, that level's mesh over renumbered vertices (the locked ones first, then
// those the second level keeps), and the barycentric rebuild of the vertices it drops.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/ModelExpand.h"
#include "Engine/Model/ModelExpandLocal.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

using IModelExpand::AppendLe16;
using IModelExpand::AppendLe32;
using IModelExpand::Fail;

namespace {

// Turns each packed cloth into a record the simulation can load directly. Parse checks the bounds
// and leaves pointers into the source bytes; ExpandCloth copies what will change into an Expanded,
// has BuildLevel1 derive the reduced mesh, collects the constraints of level 0 and passes the
// whole to Write. Renumbering comes before both constraint lists and the rebuild table, because
// these store vertex numbers and read the moved vertices. PackedCloth keeps the packed numbering
// throughout, so its soft-lock entries need translating once vertices have moved.
constexpr unsigned PACKED_HEAD = 31;
constexpr uint32_t NONE = 0xFFFFFFFF;
constexpr unsigned MAX_COUNT = 0xFFFF; // counts the expanded head keeps in 16 bits
constexpr float WELD_TOLERANCE = 0.1f;
constexpr float BORDER_WEIGHT = 100.0f;
constexpr float SEAM_WEIGHT = 100.0f;
constexpr float MIN_REST_LENGTH = 0.001f;

// The first bit may arrive in the packed head, and it is also set during expansion when no second
// level results, so that the written flags agree with the zero level-1 counts. The second decides
// how many group words are stored: one per vertex, or one per locked vertex.
enum : uint8_t {
    CLOTH_SINGLE_LEVEL = 0x2,
    CLOTH_GROUP_WORD_PER_VERTEX = 0x40,
};

// Every pointer borrows the reader's bytes, so the source buffer has to outlive this struct. The
// vertex numbers inside indices and softLockData are those of the packed file.
struct PackedCloth {
    const uint8_t* head;
    uint8_t flags;
    bool bend;
    unsigned sets, vertexCount, indexCount, lockedCount, colliders, softLocks, groupWords, vertexSize;
    const uint8_t* groupTables;
    uint64_t groupTableBytes;
    const uint8_t* words;
    const uint8_t* vertices;
    const uint8_t* indices;
    const uint8_t* colliderData;
    const uint8_t* softLockData;
};

// Takes the head and then the arrays in stored order. Each Take advances the cursor, so the order
// of the chained calls below is the file layout and can't be rearranged.
unsigned Parse(Reader* reader, PackedCloth* c) {
    const uint8_t* head = c->head = reader->Take(PACKED_HEAD);
    if (!head) return Fail("cloth head does not fit");
    // Widened first, since two 32-bit counts can exceed 32 bits together; the sum times four still
    // fits 64 bits.
    uint64_t tables = (uint64_t)ReadLe32(head) + ReadLe32(head + 4);
    c->flags = head[12];
    c->bend = head[18] != 0;
    c->sets = head[19];
    c->vertexCount = ReadLe16(head + 20);
    c->indexCount = ReadLe32(head + 22);
    c->lockedCount = ReadLe16(head + 26);
    c->colliders = head[28];
    c->softLocks = ReadLe16(head + 29);
    c->groupWords = c->flags & CLOTH_GROUP_WORD_PER_VERTEX ? c->vertexCount : c->lockedCount;
    // Three floats of position and two per texture set: 2 sets make 28 bytes.
    c->vertexSize = 12 + 8 * c->sets;
    // Whole triangles are required because the later loops step by three and read all three
    // corners without a further check.
    if (!c->vertexCount || !c->indexCount || c->indexCount % 3)
        return Fail("cloth of %u vertices and %u indices", c->vertexCount, c->indexCount);
    if (c->sets > 8) return Fail("cloth of %u texture sets (at most 8)", c->sets);
    if (c->lockedCount > c->vertexCount)
        return Fail("cloth locks %u of its %u vertices", c->lockedCount, c->vertexCount);
    c->groupTableBytes = 4 * tables;
    if (!(c->groupTables = reader->Take(c->groupTableBytes)) ||
        !(c->words = reader->Take(4 * (uint64_t)c->groupWords)) ||
        !(c->vertices = reader->Take((uint64_t)c->vertexSize * c->vertexCount)) ||
        !(c->indices = reader->Take(2 * (uint64_t)c->indexCount)) ||
        !(c->colliderData = reader->Take(36 * (uint64_t)c->colliders)) ||
        !(c->softLockData = reader->Take(3 * (uint64_t)c->softLocks)))
        return Fail("cloth of %u vertices and %u indices does not fit", c->vertexCount, c->indexCount);
    // The one check of the indices. Everything after it uses them unguarded to address positions
    // and the renumbering table.
    for (unsigned i = 0; i < c->indexCount; ++i)
        if (ReadLe16(c->indices + 2 * i) >= c->vertexCount)
            return Fail("cloth index %u names vertex %u of %u", i, ReadLe16(c->indices + 2 * i), c->vertexCount);
    // A soft lock names an unlocked vertex, so vertex - lockedCount is a valid place in a weight
    // array of vertexCount - lockedCount entries.
    for (unsigned i = 0; i < c->softLocks; ++i) {
        unsigned vertex = ReadLe16(c->softLockData + 3 * i);
        if (vertex < c->lockedCount || vertex >= c->vertexCount)
            return Fail("cloth soft lock of vertex %u outside [%u, %u)", vertex, c->lockedCount, c->vertexCount);
    }
    return 1;
}

// Parallel arrays: lengths[i] is the rest length of pairs[i], so both grow together.
struct Constraints {
    TArray<uint32_t> pairs; // smaller vertex << 16 | larger vertex
    TArray<float> lengths;
};

const float* Position(const TArray<uint8_t>& vertices, unsigned vertexSize, unsigned vertex) {
    return (const float*)(vertices.Ptr() + (size_t)vertexSize * vertex);
}

float Distance(const float* a, const float* b) {
    float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The order of the arguments doesn't matter: (3, 7) and (7, 3) both give 0x00030007, which lets
// duplicates be found by comparing keys.
uint32_t PairKey(uint16_t a, uint16_t b) {
    return a < b ? (uint32_t)a << 16 | b : (uint32_t)b << 16 | a;
}

// Every distinct edge and, with bend, the two vertices opposite each edge shared by two triangles; pairs of two
// locked vertices need no constraint. A pair without a usable rest length is dropped.
void CollectConstraints(const TArray<uint16_t>& indices, unsigned vertexCount, const TArray<uint8_t>& vertices,
                        unsigned vertexSize, unsigned locked, bool bend, Constraints* out) {
    TArray<uint32_t> keys;
    const uint16_t* corner = indices.Ptr();
    for (unsigned i = 0; i < indices.Count(); i += 3)
        for (unsigned k = 0; k < 3; ++k)
            keys.Add(PairKey(corner[i + k], corner[i + (k + 1) % 3]));
    if (bend) {
        // Neighbours that share the edge's vertices: the particles the simulation joins.
        MeshAdjacency adjacency;
        // The result is read per triangle edge: rawNeighbours[i] is the number of the triangle
        // across the edge that starts at corner i, or negative when there is none.
        MeshReduceBuildAdjacency(vertexSize, vertexCount, vertices.Ptr(), indices.Count(), corner, WELD_TOLERANCE,
                                 &adjacency);
        for (unsigned i = 0; i < indices.Count(); ++i) {
            int32_t across = adjacency.rawNeighbours[i];
            if (across < 0) continue;
            // Edge i runs from corner k to the next one of the triangle starting at t. For i = 7,
            // t is 6 and k is 1: the edge joins corners 7 and 8, and corner 6 lies opposite.
            unsigned t = i - i % 3, k = i % 3;
            uint16_t a = corner[t + k], b = corner[t + (k + 1) % 3], opposite = corner[t + (k + 2) % 3];
            const uint16_t* other = corner + 3 * across;
            // A neighbour with the same winding runs the shared edge backwards, from b to a, and
            // its remaining corner is the other end of the bend pair. Triangles (0, 1, 2) and (2,
            // 1, 3) share edge 1-2 and give the pair (0, 3). When no reversed edge is found, no
            // pair is added.
            for (unsigned j = 0; j < 3; ++j) {
                if (other[j] != b || other[(j + 1) % 3] != a) continue;
                // Two triangles over the same three vertices, back to back, would otherwise pair a
                // vertex with itself.
                if (other[(j + 2) % 3] != opposite) keys.Add(PairKey(opposite, other[(j + 2) % 3]));
                break;
            }
        }
    }
    // An inner edge was added once by each of its triangles, and a bend pair once from each side.
    // Sorting puts equal keys next to each other, so comparing with the previous key is enough,
    // and it fixes the output order.
    std::sort(keys.Ptr(), keys.Term());
    for (unsigned i = 0; i < keys.Count(); ++i) {
        uint32_t key = keys[i];
        if (i && key == keys[i - 1]) continue;
        unsigned v0 = key >> 16, v1 = key & 0xFFFF;
        // Locked vertices hold the numbers below locked, which is why this test works both before
        // and after renumbering.
        if (v0 < locked && v1 < locked) continue;
        float length = Distance(Position(vertices, vertexSize, v0), Position(vertices, vertexSize, v1));
        // Written as a negated range so that a NaN length, for which every comparison is false, is
        // dropped along with tiny and infinite ones.
        if (!(length > MIN_REST_LENGTH && length < std::numeric_limits<float>::infinity())) {
            LogMsgA(LOG_TYPE_ERROR, "Model expand: cloth constraint (%u, %u) of rest length %g dropped", v0, v1,
                    (double)length);
            continue;
        }
        out->pairs.Add(key);
        out->lengths.Add(length);
    }
}

// Half the length of the cross product of two edges, hence never negative and 0 for points on one
// line.
float Area(const float* a, const float* b, const float* c) {
    float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    return 0.5f * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// The second level of detail.
struct Level1 {
    // One past the highest number a level-1 triangle uses; vertices from here on are the dropped
    // ones. 0 when there is no second level.
    unsigned vertexCount = 0; // m
    TArray<uint16_t> indices;
    Constraints constraints;
    TArray<float> rebuildWeights;     // 3 per dropped vertex
    TArray<uint16_t> rebuildVertices; // 3 per dropped vertex
};

// Each dropped vertex as the weighted corners of the level-1 triangle whose weighted point lies nearest to it.
void BuildRebuildTable(const TArray<uint8_t>& vertices, unsigned vertexSize, unsigned vertexCount, Level1* level) {
    const TArray<uint16_t>& list = level->indices;
    // Entries follow vertex order without storing the vertex number: vertex v owns the three
    // weights and corners from 3 * (v - level->vertexCount).
    for (unsigned v = level->vertexCount; v < vertexCount; ++v) {
        const float* p = Position(vertices, vertexSize, v);
        float best = std::numeric_limits<float>::infinity();
        float weights[3] = {0, 0, 0};
        uint16_t corners[3] = {0, 0, 0};
        for (unsigned i = 0; i < list.Count(); i += 3) {
            const float* q[3] = {Position(vertices, vertexSize, list[i]), Position(vertices, vertexSize, list[i + 1]),
                                 Position(vertices, vertexSize, list[i + 2])};
            // Each area is that of p with one side and becomes the weight of the corner facing
            // that side. For corners (0,0), (1,0), (0,1) and p = (0.25, 0.25), o is 0.25 and t and
            // u are 0.125, so the weights are 0.5, 0.25 and 0.25 and give p back.
            float t = Area(p, q[2], q[0]), o = Area(p, q[1], q[2]), u = Area(p, q[0], q[1]);
            // For p outside the triangle the areas add up to more than the triangle's own.
            // Dividing by their sum keeps the weights between 0 and 1, so the weighted point stays
            // on the triangle and its distance to p tells how well the triangle fits.
            float sum = o + t + u;
            float w[3] = {o / sum, t / sum, u / sum};
            float point[3];
            for (unsigned axis = 0; axis < 3; ++axis)
                point[axis] = w[0] * q[0][axis] + w[1] * q[1][axis] + w[2] * q[2][axis];
            float distanceSq = (point[0] - p[0]) * (point[0] - p[0]) + (point[1] - p[1]) * (point[1] - p[1]) +
                               (point[2] - p[2]) * (point[2] - p[2]);
            // When all three areas are 0 the weights are NaN, and so is the distance; the negated
            // test skips such a triangle. On a tie the earlier triangle stays.
            if (!(distanceSq < best)) continue;
            best = distanceSq;
            for (unsigned k = 0; k < 3; ++k) {
                weights[k] = w[k];
                corners[k] = list[i + k];
            }
        }
        for (unsigned k = 0; k < 3; ++k) {
            level->rebuildWeights.Add(weights[k]);
            level->rebuildVertices.Add(corners[k]);
        }
    }
}

// The cloth as written: vertices, group words, soft-lock weights and level 0 in their final numbering.
struct Expanded {
    // Kept apart from the head's byte because expansion may add CLOTH_SINGLE_LEVEL.
    uint8_t flags;
    TArray<uint8_t> vertices;
    TArray<uint8_t> words;
    TArray<uint16_t> indices;
    // One weight per unlocked vertex, beginning with vertex lockedCount; empty when the cloth has
    // no soft locks.
    TArray<float> softLock;
    Constraints constraints;
    Level1 level1;
};

// Locked vertices keep their numbers; then come the vertices in order of first use by level 1, then by level 0,
// then any no triangle uses.
void Renumber(const PackedCloth& c, Expanded* e) {
    TArray<uint32_t> numbers;
    numbers.SetCountExact(c.vertexCount);
    // Bytes of 0xFF make every entry NONE, the mark for a vertex without a new number.
    MemSet(numbers.Ptr(), 0xFF, (size_t)c.vertexCount * sizeof(uint32_t));
    unsigned next = 0;
    for (; next < c.lockedCount; ++next)
        numbers[next] = next;
    // Only the first use assigns a number, so the table ends as a permutation of all vertices.
    // With 2 locked vertices and level-1 indices 0, 1, 4, old vertex 4 becomes 2 and the next new
    // vertex becomes 3.
    auto number = [&](uint16_t v) {
        if (numbers[v] == NONE) numbers[v] = next++;
    };
    for (unsigned i = 0; i < e->level1.indices.Count(); ++i)
        number(e->level1.indices[i]);
    for (unsigned i = 0; i < e->indices.Count(); ++i)
        number(e->indices[i]);
    for (unsigned v = 0; v < c.vertexCount; ++v)
        number((uint16_t)v);

    // Moved through a second buffer, since writing in place would overwrite vertices that have yet
    // to be moved.
    TArray<uint8_t> moved;
    moved.SetCountExact(e->vertices.Count());
    for (unsigned v = 0; v < c.vertexCount; ++v)
        MemCopy(moved.Ptr() + (size_t)c.vertexSize * numbers[v], e->vertices.Ptr() + (size_t)c.vertexSize * v,
                c.vertexSize);
    MemCopy(e->vertices.Ptr(), moved.Ptr(), moved.Count());
    for (unsigned i = 0; i < e->indices.Count(); ++i)
        e->indices[i] = (uint16_t)numbers[e->indices[i]];
    unsigned highest = 0;
    for (unsigned i = 0; i < e->level1.indices.Count(); ++i) {
        e->level1.indices[i] = (uint16_t)numbers[e->level1.indices[i]];
        highest = std::max<unsigned>(highest, e->level1.indices[i]);
    }
    e->level1.vertexCount = e->level1.indices.Count() ? highest + 1 : 0;
    // Words stored per vertex travel with their vertices. Words for the locked vertices alone can
    // stay, as those keep their numbers. The scratch buffer is large enough: a word takes 4 bytes
    // and a vertex at least 12.
    if (c.groupWords == c.vertexCount) {
        MemCopy(moved.Ptr(), e->words.Ptr(), e->words.Count());
        for (unsigned v = 0; v < c.vertexCount; ++v)
            MemCopy(e->words.Ptr() + 4 * (size_t)numbers[v], moved.Ptr() + 4 * (size_t)v, 4);
    }
    // The entries still name packed vertices, so they go through the table. Locked vertices map to
    // themselves, which keeps the new number of an unlocked one at or above lockedCount. The byte
    // becomes a fraction: 51 gives 0.2.
    for (unsigned i = 0; i < c.softLocks; ++i) {
        const uint8_t* entry = c.softLockData + 3 * i;
        e->softLock[numbers[ReadLe16(entry)] - c.lockedCount] = (float)entry[2] / 255.0f;
    }
}

// The reduced level, kept when the validation accepts it.
void BuildLevel1(const PackedCloth& c, Expanded* e) {
    uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(c.sets);
    MeshAdjacency adjacency;
    MeshReduceBuildAdjacency(c.vertexSize, c.vertexCount, e->vertices.Ptr(), c.indexCount, e->indices.Ptr(),
                             WELD_TOLERANCE, &adjacency);
    TArray<uint16_t> locked;
    for (unsigned v = 0; v < c.lockedCount; ++v)
        locked.Add((uint16_t)v);
    // The target passed, indexCount / 6, is half the number of triangles: 600 indices are 200
    // triangles, and 100 is passed. Vertices, indices and adjacency must still share the packed
    // numbering here, so this precedes Renumber.
    MeshReduceByCount(fvf, c.vertexCount, e->vertices.Ptr(), c.indexCount, e->indices.Ptr(), c.lockedCount,
                      locked.Ptr(), adjacency, c.indexCount / 6, BORDER_WEIGHT, SEAM_WEIGHT, &e->level1.indices);
    // Needed before the validation, which expects the locked vertices first and takes the vertex
    // count that Renumber derives. It also moves level 0 and the soft locks, and that numbering
    // stays even if the level is refused.
    Renumber(c, e);
    Level1& level = e->level1;
    // A level without triangles or without a locked vertex to hang from cannot pass.
    bool valid = level.indices.Count() && c.lockedCount &&
                 MdlClothValidate(level.vertexCount, level.indices.Count(), level.indices.Ptr(), c.lockedCount);
    // Clearing the count and indices makes Write emit an empty level; its constraints and rebuild
    // table haven't been filled yet.
    if (!valid) {
        level.vertexCount = 0;
        level.indices.Free();
        e->flags |= CLOTH_SINGLE_LEVEL;
        return;
    }
    CollectConstraints(level.indices, level.vertexCount, e->vertices, c.vertexSize, c.lockedCount, c.bend,
                       &level.constraints);
    BuildRebuildTable(e->vertices, c.vertexSize, c.vertexCount, &level);
}

// All counts come first, then the arrays in a fixed order. The locked and collider counts grow to
// 32 bits, so the written head is 46 bytes against 31 packed ones.
void Write(const PackedCloth& c, const Expanded& e, TArray<uint8_t>* out) {
    const uint8_t* head = c.head;
    out->AddBytes(head, 12); // group table counts and the kept word
    out->Add(e.flags);
    out->AddBytes(head + 13, 7); // kept float and byte, bend flag, texture sets
    AppendLe16(out, c.vertexCount);
    AppendLe32(out, c.indexCount);
    AppendLe32(out, c.lockedCount);
    AppendLe32(out, c.colliders);
    // Not the packed number of entries: the list is written dense, one weight per unlocked vertex,
    // or none at all.
    AppendLe16(out, e.softLock.Count());
    // Both constraint counts are narrowed to 16 bits here; ExpandCloth has refused larger ones.
    AppendLe16(out, e.constraints.pairs.Count());
    AppendLe16(out, e.level1.constraints.pairs.Count());
    AppendLe16(out, e.level1.vertexCount);
    AppendLe32(out, e.level1.indices.Count());
    out->AddBytes(c.groupTables, (unsigned)c.groupTableBytes);
    out->AddBytes(e.words.Ptr(), e.words.Count());
    out->AddBytes(e.vertices.Ptr(), e.vertices.Count());
    for (unsigned i = 0; i < e.indices.Count(); ++i)
        AppendLe16(out, e.indices[i]);
    out->AddBytes(c.colliderData, 36 * c.colliders);
    for (unsigned i = 0; i < e.softLock.Count(); ++i)
        AppendLe32(out, std::bit_cast<uint32_t>(e.softLock[i]));
    // For each level all pairs come before all lengths, and level 0 is complete before level 1
    // starts.
    for (const Constraints* constraints : {&e.constraints, &e.level1.constraints}) {
        for (unsigned i = 0; i < constraints->pairs.Count(); ++i) {
            AppendLe16(out, constraints->pairs[i] >> 16);
            AppendLe16(out, constraints->pairs[i] & 0xFFFF);
        }
        for (unsigned i = 0; i < constraints->lengths.Count(); ++i)
            AppendLe32(out, std::bit_cast<uint32_t>(constraints->lengths[i]));
    }
    for (unsigned i = 0; i < e.level1.indices.Count(); ++i)
        AppendLe16(out, e.level1.indices[i]);
    // No count is written for the rebuild table. With a second level it follows from the two
    // vertex counts: 10 vertices of which level 1 uses 6 leave 4 dropped, hence 12 weights and
    // then 12 corners.
    for (unsigned i = 0; i < e.level1.rebuildWeights.Count(); ++i)
        AppendLe32(out, std::bit_cast<uint32_t>(e.level1.rebuildWeights[i]));
    for (unsigned i = 0; i < e.level1.rebuildVertices.Count(); ++i)
        AppendLe16(out, e.level1.rebuildVertices[i]);
}

// Nothing reaches out until every check has passed, so a refused cloth adds no bytes of its own.
unsigned ExpandCloth(Reader* reader, TArray<uint8_t>* out) {
    PackedCloth c = {};
    if (!Parse(reader, &c)) return 0;
    Expanded e;
    e.flags = c.flags;
    e.vertices.AddBytes(c.vertices, c.vertexSize * c.vertexCount);
    e.words.AddBytes(c.words, 4 * c.groupWords);
    for (unsigned i = 0; i < c.indexCount; ++i)
        e.indices.Add(ReadLe16(c.indices + 2 * i));
    if (c.softLocks) {
        // Sized for all unlocked vertices and zeroed, so those without an entry get weight 0.
        e.softLock.SetCountExact(c.vertexCount - c.lockedCount);
        MemZero(e.softLock.Ptr(), e.softLock.Count() * sizeof(float));
    }
    // With every vertex locked there is nothing left to reduce.
    if (c.vertexCount == c.lockedCount) e.flags |= CLOTH_SINGLE_LEVEL;
    // Without a second level the packed numbering stays and the weights are stored directly.
    // Otherwise Renumber, called by BuildLevel1, stores them under the new numbers.
    if (e.flags & CLOTH_SINGLE_LEVEL) {
        for (unsigned i = 0; i < c.softLocks; ++i) {
            const uint8_t* entry = c.softLockData + 3 * i;
            e.softLock[ReadLe16(entry) - c.lockedCount] = (float)entry[2] / 255.0f;
        }
    } else {
        BuildLevel1(c, &e);
    }
    // Must follow BuildLevel1, which may have moved the vertices and rewritten the indices.
    CollectConstraints(e.indices, c.vertexCount, e.vertices, c.vertexSize, c.lockedCount, c.bend, &e.constraints);
    if (e.constraints.pairs.Count() > MAX_COUNT || e.level1.constraints.pairs.Count() > MAX_COUNT)
        return Fail("cloth of %u and %u constraints", e.constraints.pairs.Count(), e.level1.constraints.pairs.Count());
    Write(c, e, out);
    return 1;
}

} // namespace

unsigned ModelExpandCloths(Reader* reader, TArray<uint8_t>* output) {
    const uint8_t* head = reader->Take(8);
    if (!head) return Fail("cloth section head does not fit");
    uint32_t bytes = ReadLe32(head), count = ReadLe32(head + 4);
    const uint8_t* data = reader->Take(bytes);
    if (!count || !data) return Fail("%u cloths in %u bytes do not fit", count, bytes);
    // A reader of its own holds the cloths to the declared section length, so a damaged cloth
    // can't consume what follows the section.
    Reader cloths = {data, data + bytes};
    // An offset instead of a pointer, because appending can move the array's storage.
    unsigned start = output->Count();
    AppendLe32(output, 0); // the expanded length, once known
    AppendLe32(output, count);
    for (uint32_t i = 0; i < count; ++i)
        if (!ExpandCloth(&cloths, output)) return Fail("cloth %u of %u refused", i, count);
    if (cloths.Left()) return Fail("%llu bytes after the last cloth", (unsigned long long)cloths.Left());
    // The length leaves out itself and the count, the 8 bytes at start.
    WriteLe32(output->Ptr() + start, output->Count() - start - 8);
    return 1;
}
