// A packed geoset rebuilt as the loader reads it: interleaved vertices from the decoded streams, and the reduced
// index lists of detail levels 1 and 2 where they save more than a tenth of the triangles.
#include <initializer_list>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/ModelExpand.h"
#include "Engine/Model/ModelExpandLocal.h"
#include "Engine/Model/ModelVertex.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

using IModelExpand::AppendLe16;
using IModelExpand::AppendLe32;
using IModelExpand::Fail;

namespace {

constexpr unsigned MDLEXP_GEOSET_MAX_TRIS = 65535; // index count of a reduced list, exclusive
constexpr float WELD_TOLERANCE = 0.1f;
constexpr float BORDER_WEIGHT = 100.0f;
constexpr float SEAM_WEIGHT = 100.0f;

// The two NO_LEVEL bits work by turning the target of their level into 0, which Reduce skips.
enum : uint32_t {
    GEOSET_NO_LEVEL_1 = 0x2,
    GEOSET_NO_LEVEL_2 = 0x4,
    GEOSET_TANGENTS = 0x8,
    GEOSET_BITANGENTS = 0x10,
    GEOSET_MARKED = 0x20,
};

// A view of one packed geoset. The pointers lead into the source chunk, so the struct is usable
// just as long as that chunk stays locked.
struct PackedGeoset {
    uint32_t flags, material, indexCount, vertexCount, sets, groups, bones, tails;
    const uint8_t* indices;
    const uint8_t* positions;
    const uint8_t* normals;
    const uint8_t* tangents;
    const uint8_t* bitangents;
    uint32_t uRunCount, vRunCount;
    const uint8_t* runs; // u lengths, v lengths, u integers, v integers
    const uint8_t* fractions;
    const uint8_t* groupData; // sizes (u16), bones per group (u8), bone palette (u8)
    const uint8_t* tailData;
};

// Takes the parts in the order they are stored and checks sizes and vertex numbers, so that the
// later steps can index without tests. On success the reader stands behind this geoset, where the
// next one starts.
unsigned Parse(Reader* reader, PackedGeoset* g) {
    const uint8_t* head = reader->Take(32);
    if (!head) return Fail("geoset head does not fit");
    g->flags = ReadLe32(head);
    g->material = ReadLe16(head + 4);
    g->indexCount = ReadLe32(head + 8);
    g->vertexCount = ReadLe32(head + 12);
    g->sets = ReadLe32(head + 16);
    g->groups = ReadLe32(head + 20);
    g->bones = ReadLe32(head + 24);
    g->tails = ReadLe32(head + 28);
    // 64 bits wide, so that 12 * v cannot wrap for a large count and seem to fit.
    uint64_t v = g->vertexCount;
    if (!g->indexCount || !v) return Fail("geoset of %u indices and %u vertices", g->indexCount, g->vertexCount);
    if (g->indexCount % 3) return Fail("geoset of %u indices, not whole triangles", g->indexCount);
    if (g->sets > 8) return Fail("geoset of %u texture sets (at most 8)", g->sets);
    if (!(g->indices = reader->Take(2 * (uint64_t)g->indexCount)) || !(g->positions = reader->Take(12 * v)) ||
        !(g->normals = reader->Take(4 * v)))
        return Fail("geoset of %u indices and %u vertices does not fit", g->indexCount, g->vertexCount);
    g->tangents = g->flags & GEOSET_TANGENTS ? reader->Take(4 * v) : nullptr;
    g->bitangents = g->flags & GEOSET_BITANGENTS ? reader->Take(4 * v) : nullptr;
    // Null is right for a part that is not flagged; the two sides differ just when a flagged part
    // did not fit.
    if (!g->tangents != !(g->flags & GEOSET_TANGENTS) || !g->bitangents != !(g->flags & GEOSET_BITANGENTS))
        return Fail("geoset tangents do not fit");
    const uint8_t* runCounts = reader->Take(4);
    if (!runCounts) return Fail("geoset run counts do not fit");
    g->uRunCount = ReadLe16(runCounts);
    g->vRunCount = ReadLe16(runCounts + 2);
    // A run takes 4 bytes, a length and an integer. 2 groups with 5 bones take 3 * 2 + 5 = 11
    // bytes.
    if (!(g->runs = reader->Take(4 * (uint64_t)(g->uRunCount + g->vRunCount))) ||
        !(g->fractions = reader->Take(4 * (uint64_t)g->sets * v)) ||
        !(g->groupData = reader->Take(3 * (uint64_t)g->groups + g->bones)) ||
        !(g->tailData = reader->Take(12 * (uint64_t)g->tails)))
        return Fail("geoset texture coordinates, groups or tail records do not fit");
    // These indices and the vertices of the tail records go on to the reducer and the output, so
    // numbers out of range are refused here.
    for (uint32_t i = 0; i < g->indexCount; ++i) {
        unsigned vertex = ReadLe16(g->indices + 2 * i);
        if (vertex >= v) return Fail("geoset index %u names vertex %u of %u", i, vertex, g->vertexCount);
    }
    for (uint32_t i = 0; i < g->tails; ++i) {
        unsigned vertex = ReadLe16(g->tailData + 12 * i);
        if (vertex >= v) return Fail("geoset tail record %u locks vertex %u of %u", i, vertex, g->vertexCount);
    }
    return 1;
}

uint64_t RunTotal(const uint8_t* lengths, unsigned count) {
    uint64_t total = 0;
    for (unsigned i = 0; i < count; ++i)
        total += ReadLe16(lengths + 2 * i);
    return total;
}

// A run of length L covers the next L entries; the u and v runs advance independently.
struct RunCursor {
    const uint8_t* lengths;
    const uint8_t* integers;
    unsigned run, left;

    // Lengths {2, 0, 3} with integers {5, 9, -1} give 5, 5, -1, -1, -1: the loop passes over the
    // empty run. There is no end test, so the caller must not ask for more entries than the
    // lengths add up to.
    float Next() {
        while (!left)
            left = ReadLe16(lengths + 2 * ++run);
        --left;
        return (float)(int16_t)ReadLe16(integers + 2 * run);
    }
};

// sets x vertices pairs, set after set; false when the runs cover fewer entries.
bool ExpandTexCoords(const PackedGeoset& g, float* out) {
    uint64_t entries = (uint64_t)g.sets * g.vertexCount;
    const uint8_t* uLengths = g.runs;
    const uint8_t* vLengths = uLengths + 2 * g.uRunCount;
    // This keeps the cursors from walking past the last run. Without texture sets entries is 0,
    // the test passes and no length is read.
    if (RunTotal(uLengths, g.uRunCount) < entries || RunTotal(vLengths, g.vRunCount) < entries) return false;
    const uint8_t* uIntegers = vLengths + 2 * g.vRunCount;
    RunCursor u = {uLengths, uIntegers, 0, entries ? ReadLe16(uLengths) : 0u};
    RunCursor v = {vLengths, uIntegers + 2 * g.uRunCount, 0, entries ? ReadLe16(vLengths) : 0u};
    constexpr float FRACTION = 1.0f / 65535.0f;
    for (uint64_t i = 0; i < entries; ++i) {
        // Integer -2 with fraction 32768 gives about -1.5. The fractions are stored as pairs, u
        // before v, one pair per entry.
        out[2 * i] = u.Next() + (float)ReadLe16(g.fractions + 4 * i) * FRACTION;
        out[2 * i + 1] = v.Next() + (float)ReadLe16(g.fractions + 4 * i + 2) * FRACTION;
    }
    return true;
}

void AppendIndices(TArray<uint8_t>* out, const TArray<uint16_t>& list) {
    for (unsigned i = 0; i < list.Count(); ++i)
        AppendLe16(out, list[i]);
}

// Reduced lists, kept only where they drop more than a tenth of the indices.
unsigned Reduce(const PackedGeoset& g, uint32_t fvf, unsigned stride, const uint8_t* vertices,
                const TArray<uint16_t>& indices, float target1, float target2, TArray<uint16_t> lists[2],
                uint32_t counts[2]) {
    // Starting value for both levels: the full count stands for a level without a list of its own.
    counts[0] = counts[1] = g.indexCount;
    if (target1 == 0 && target2 == 0) return 1;
    MeshAdjacency adjacency;
    MeshReduceBuildAdjacency(stride, g.vertexCount, vertices, g.indexCount, indices.Ptr(), WELD_TOLERANCE, &adjacency);
    TArray<uint16_t> locked;
    for (uint32_t i = 0; i < g.tails; ++i)
        locked.Add(ReadLe16(g.tailData + 12 * i));
    const float targets[2] = {target1, target2};
    for (unsigned level = 0; level < 2; ++level) {
        // Unless its own list is kept, level 2 falls back to the choice made for level 1, not to
        // the full list.
        if (level) counts[1] = counts[0];
        if (targets[level] == 0) continue;
        // Both levels are reduced from the full list, so level 2 does not build on the result of
        // level 1.
        MeshReduceToCost(fvf, g.vertexCount, vertices, g.indexCount, indices.Ptr(), g.tails, locked.Ptr(), adjacency,
                         targets[level], BORDER_WEIGHT, SEAM_WEIGHT, &lists[level]);
        if (lists[level].Count() >= MDLEXP_GEOSET_MAX_TRIS)
            return Fail("geoset level %u keeps %u indices", level + 1, lists[level].Count());
        // Of 3000 indices, a list of 2697 is kept and one of 2703 is not. The length limit above
        // applies in either case.
        if ((float)lists[level].Count() < 0.9f * (float)g.indexCount) counts[level] = lists[level].Count();
    }
    return 1;
}

} // namespace

// Nothing is appended until the last check has passed, so a geoset that fails leaves output as it
// was. A target of 0 switches its detail level off.
unsigned ModelExpandGeoset(Reader* reader, TArray<uint8_t>* output, bool forceGroup, float target1, float target2) {
    PackedGeoset g = {};
    if (!Parse(reader, &g)) return 0;
    uint32_t modelFlags;
    unsigned stride;
    ModelVertexGetGeosetFormat(true, g.tangents, g.bitangents, forceGroup, g.sets, g.groups, &modelFlags, &stride);
    uint32_t fvf = ModelVertexToFvf(modelFlags);
    uint32_t v = g.vertexCount;
    // Bytes per vertex in both buffers together: the stride, 48 for positions, normals, tangents
    // and bitangents as floats, and 8 for each texture set. Tested before the 32-bit products
    // below are formed.
    if (!IModelExpand::Fits(v, stride + 12 + 36 + 8 * g.sets))
        return Fail("geoset of %u vertices of %u bytes", v, stride);

    TArray<float> streams;
    // One block for the decoded streams. With 4 vertices and 1 set it has 56 floats: normals start
    // at 12, tangents at 24, bitangents at 36, texture coordinates at 48. Room for tangents is
    // kept even when the geoset has none.
    streams.SetCountExact(12 * v + 2 * g.sets * v);
    float* positions = streams.Ptr();
    float* normals = positions + 3 * v;
    float* tangents = normals + 3 * v;
    float* bitangents = tangents + 3 * v;
    float* texCoords = bitangents + 3 * v;
    MemCopy(positions, g.positions, 12 * (size_t)v);
    ModelExpandNormals(v, g.normals, normals);
    if (g.tangents) ModelExpandNormals(v, g.tangents, tangents);
    if (g.bitangents) ModelExpandNormals(v, g.bitangents, bitangents);
    if (!ExpandTexCoords(g, texCoords)) return Fail("geoset texture coordinate runs cover too few entries");
    TArray<uint16_t> groupSizes;
    for (uint32_t i = 0; i < g.groups; ++i)
        groupSizes.Add(ReadLe16(g.groupData + 2 * i));
    ModelVertexStreams source = {
        positions, normals,         g.tangents ? tangents : nullptr, g.bitangents ? bitangents : nullptr, {},
        g.groups,  groupSizes.Ptr()};
    for (uint32_t set = 0; set < g.sets; ++set)
        source.texCoords[set] = texCoords + 2 * (size_t)set * v;
    TArray<uint8_t> vertices;
    vertices.SetCountExact(stride * v);
    // Makes any vertex byte that the interleaving does not write 0 instead of a chance value.
    MemZero(vertices.Ptr(), (size_t)stride * v);
    ModelVertexInterleave(vertices.Ptr(), fvf, stride, v, source);

    TArray<uint16_t> indices;
    for (uint32_t i = 0; i < g.indexCount; ++i)
        indices.Add(ReadLe16(g.indices + 2 * i));
    TArray<uint16_t> lists[2];
    uint32_t counts[2];
    if (!Reduce(g, fvf, stride, vertices.Ptr(), indices, g.flags & GEOSET_NO_LEVEL_1 ? 0 : target1,
                g.flags & GEOSET_NO_LEVEL_2 ? 0 : target2, lists, counts))
        return 0;

    AppendLe16(output, g.material);
    AppendLe16(output, g.flags & GEOSET_MARKED ? 1 : 0);
    // With the two 16-bit words before them these make a head of 36 bytes. The three index counts
    // also tell which of the reduced lists follow.
    for (uint32_t word : {g.indexCount, counts[0], counts[1], v, modelFlags, g.groups, g.bones, g.tails})
        AppendLe32(output, word);
    output->AddBytes(g.indices, 2 * g.indexCount);
    // An equal count means that the level shares the list before it, so nothing is written for it.
    if (counts[0] != g.indexCount) AppendIndices(output, lists[0]);
    if (counts[1] != counts[0]) AppendIndices(output, lists[1]);
    output->AddBytes(vertices.Ptr(), vertices.Count());
    // Bone counts, and the palette after them, are widened from 8 to 32 bits. The group sizes
    // stored in front of them are not written out; they were passed to the interleaving.
    for (uint32_t i = 0; i < g.groups; ++i)
        AppendLe32(output, g.groupData[2 * g.groups + i]);
    for (uint32_t i = 0; i < g.bones; ++i)
        AppendLe32(output, g.groupData[3 * g.groups + i]);
    output->AddBytes(g.tailData, 12 * g.tails);
    return 1;
}
