// The level-of-detail tables every terrain shares: quadtree boxes, the triangle bintree and its vertex numbering,
// the leaf order and the texture coordinates of the shared vertices.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

// Fills one static set of tables, which code elsewhere reads through a const reference. The
// triangle step splits two root triangles down to single cells, numbering each vertex when first
// met, then derives partners, border flags and sizes from the indices. The box step lays a
// quadtree over the same 32 x 32 cells and orders each node's children along a closed curve. It
// also looks up the triangle pair covering each split node, so it must run second. Until the init
// call the tables hold zeros.
static LodTables s_tables;
const LodTables& ITerrain::s_lod = s_tables;

// Level L starts at index (2 << L) - 2, giving 0-1, 2-5, 6-13 and so on; the loop stops at the
// last start not above tri, so 6 yields 2.
static unsigned TriLevel(unsigned tri) {
    unsigned level = 0;
    while ((2u << (level + 1)) - 2 <= tri)
        ++level;
    return level;
}

static void BuildTriangles(LodTables* t) {
    static const uint8_t corners[4][2] = {{0, 32}, {0, 0}, {32, 0}, {32, 32}};
    uint16_t numberAt[CHUNK_VERTICES];
    for (uint16_t& number : numberAt)
        number = 0xFFFF;
    unsigned count = 0;
    // Numbers vertices in the order they are first met. A midpoint on a hypotenuse shared by two
    // triangles is asked for twice, and the second call returns the number already given.
    auto number = [&](unsigned x, unsigned y) {
        uint16_t& slot = numberAt[y * (CHUNK_SIZE + 1) + x];
        if (slot == 0xFFFF) {
            t->s_vertexXY[count][0] = (uint8_t)x;
            t->s_vertexXY[count][1] = (uint8_t)y;
            slot = (uint16_t)count++;
        }
        return slot;
    };
    for (const auto& corner : corners)
        number(corner[0], corner[1]);
    // Vertices are stored as A, B, C with the right angle at A. Root 0 is (0,0), (32,0), (0,32),
    // using the corner numbers just assigned.
    const uint16_t roots[2][3] = {{1, 2, 0}, {3, 0, 2}};
    MemCopy(t->s_triVerts, roots, sizeof roots);
    // Children split the hypotenuse B-C at its midpoint; the order of the two alternates by level so that every
    // triangle keeps the winding of triangle 0.
    for (unsigned level = 1; level <= 10; ++level) {
        for (unsigned parent = (1u << level) - 2; parent < (2u << level) - 2; ++parent) {
            const uint16_t* abc = t->s_triVerts[parent];
            const uint8_t* b = t->s_vertexXY[abc[1]];
            const uint8_t* c = t->s_vertexXY[abc[2]];
            // The halving is exact: the last split, at level 10, cuts axis-aligned hypotenuses of
            // length 2.
            uint16_t m = number((b[0] + c[0]) / 2, (b[1] + c[1]) / 2);
            uint16_t* first = t->s_triVerts[2 * parent + 2];
            uint16_t* second = t->s_triVerts[2 * parent + 3];
            const uint16_t mca[3] = {m, abc[2], abc[0]}, mab[3] = {m, abc[0], abc[1]};
            MemCopy(first, level & 1 ? mca : mab, sizeof mca);
            MemCopy(second, level & 1 ? mab : mca, sizeof mab);
        }
    }
    ASSERT(count == CHUNK_VERTICES);
    t->vertexCount = count;
    MemCopy(t->s_vertexNumber, numberAt, sizeof numberAt);

    static const uint16_t rootPartner[6] = {1, 0, 4, 5, 2, 3};
    for (unsigned tri = 0; tri < TRI_COUNT; ++tri) {
        // The first two levels are seeded because their triangles have no grandparent. Level 1
        // hypotenuses are chunk sides, so left triangle 2 pairs with right triangle 4 of the chunk
        // beside it.
        if (tri < 6) {
            t->s_triPartner[tri] = rootPartner[tri];
            t->s_triEdge[tri] = 1;
            t->s_triSize[tri] = 32;
            continue;
        }
        unsigned parent = tri / 2 - 1, grand = parent / 2 - 1, level = TriLevel(tri);
        bool triOdd = tri & 1, parentOdd = parent & 1;
        // The grandchildren of g are 4g + 6 to 4g + 9. The outer two pair with the opposite outer
        // one under g's partner, the inner two with each other: 6 gets 4 * 1 + 9 = 13, while 7
        // gets 8.
        if (triOdd == parentOdd)
            t->s_triPartner[tri] = (uint16_t)(4 * t->s_triPartner[grand] + (triOdd ? 6 : 9));
        else
            t->s_triPartner[tri] = (uint16_t)(triOdd ? tri + 1 : tri - 1);
        // Marks triangles with a side on the chunk border. On odd levels only one child takes over
        // the parent's border leg, as its hypotenuse; on even levels both halves of a border
        // hypotenuse stay on the border.
        t->s_triEdge[tri] = triOdd == parentOdd || !(level & 1) ? t->s_triEdge[parent] : 0;
        t->s_triSize[tri] = (uint8_t)(32 >> (level / 2));
    }
}

// Walks down from the root, bit 0 of k choosing the right half and bit 1 the lower. For (20, 5) at
// size 8 it passes node 2 and returns 4 * 2 + 1 = 9.
static unsigned NodeAt(unsigned x, unsigned y, unsigned size) {
    unsigned node = 0, nodeSize = CHUNK_SIZE, px = 0, py = 0;
    while (nodeSize > size) {
        nodeSize /= 2;
        unsigned k = (x >= px + nodeSize ? 1 : 0) + (y >= py + nodeSize ? 2 : 0);
        px += k & 1 ? nodeSize : 0;
        py += k & 2 ? nodeSize : 0;
        node = 4 * node + 1 + k;
    }
    return node;
}

// A Hilbert curve over a square from corner square a to the adjacent corner square b (corners as 0/1 pairs).
static void Hilbert(unsigned x, unsigned y, unsigned size, const unsigned a[2], const unsigned b[2], uint16_t** out) {
    if (size == 1) {
        *(*out)++ = (uint16_t)(y * CHUNK_SIZE + x);
        return;
    }
    unsigned half = size / 2;
    unsigned side = a[0] == b[0] ? 0 : 1; // the axis along which the near side lies away from the far side
    unsigned awayA[2] = {a[0], a[1]}, awayB[2] = {b[0], b[1]};
    awayA[side] ^= 1;
    awayB[side] ^= 1;
    const unsigned* quadrant[4] = {a, awayA, awayB, b};
    // Each quadrant's exit corner touches the next one's entry corner, which keeps the curve
    // unbroken.
    const unsigned* from[4] = {a, a, a, awayB};
    const unsigned* to[4] = {awayA, b, b, b};
    for (unsigned q = 0; q < 4; ++q)
        Hilbert(x + quadrant[q][0] * half, y + quadrant[q][1] * half, half, from[q], to[q], out);
}

static void BuildBoxes(LodTables* t) {
    // Bits 0 to 3 stand for left, right, top and bottom, the order s_boxAdjacent uses. A child
    // keeps only the border sides that its parent has too.
    static const uint8_t childEdges[4] = {5, 6, 9, 10};
    t->s_boxSize[0] = CHUNK_SIZE;
    t->s_boxEdges[0] = 15;
    for (unsigned node = 0; node < BOX_SPLIT_NODES; ++node) {
        unsigned half = t->s_boxSize[node] / 2;
        for (unsigned k = 0; k < 4; ++k) {
            unsigned child = 4 * node + 1 + k;
            t->s_boxSize[child] = (uint8_t)half;
            t->s_boxPos[child][0] = (uint8_t)(t->s_boxPos[node][0] + (k & 1 ? half : 0));
            t->s_boxPos[child][1] = (uint8_t)(t->s_boxPos[node][1] + (k & 2 ? half : 0));
            t->s_boxBitOffset[child] = (uint16_t)(t->s_boxBitOffset[node] + k * 4 * half * half);
            t->s_boxEdges[child] = t->s_boxEdges[node] & childEdges[k];
        }
    }
    for (unsigned node = 0; node < BOX_NODES; ++node) {
        unsigned s = t->s_boxSize[node], x = t->s_boxPos[node][0], y = t->s_boxPos[node][1];
        // The mask wraps positions around the chunk, so a node on the border gets the matching
        // node of the chunk next door, and the root gets itself.
        t->s_boxAdjacent[node][0] = (uint16_t)NodeAt((x - s) & 31, y, s);
        t->s_boxAdjacent[node][1] = (uint16_t)NodeAt((x + s) & 31, y, s);
        t->s_boxAdjacent[node][2] = (uint16_t)NodeAt(x, (y - s) & 31, s);
        t->s_boxAdjacent[node][3] = (uint16_t)NodeAt(x, (y + s) & 31, s);
    }

    // The leaf curve runs through the quadrants top-left, top-right, bottom-right, bottom-left.
    uint16_t curve[CHUNK_SAMPLES];
    uint16_t* cursor = curve;
    // Each quarter ends beside the start of the next, and the last ends at (0,16), beside the
    // first cell (0,15), closing the loop.
    static const unsigned ends[4][2][2] = {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}, {{1, 0}, {0, 0}}, {{1, 0}, {0, 0}}};
    static const unsigned origin[4][2] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
    for (unsigned q = 0; q < 4; ++q)
        Hilbert(origin[q][0], origin[q][1], 16, ends[q][0], ends[q][1], &cursor);
    uint16_t firstVisit[BOX_NODES];
    for (uint16_t& visit : firstVisit)
        visit = 0xFFFF;
    // Running backwards lets the earliest visit overwrite later ones.
    for (unsigned i = CHUNK_SAMPLES; i-- > 0;) {
        unsigned x = curve[i] % CHUNK_SIZE, y = curve[i] / CHUNK_SIZE;
        for (unsigned size = CHUNK_SIZE; size; size /= 2)
            firstVisit[NodeAt(x, y, size)] = (uint16_t)i;
    }
    for (unsigned node = 0; node < BOX_SPLIT_NODES; ++node) {
        unsigned order[4] = {0, 1, 2, 3};
        for (unsigned i = 1; i < 4; ++i)
            for (unsigned j = i; j && firstVisit[4 * node + 1 + order[j]] < firstVisit[4 * node + 1 + order[j - 1]];
                 --j) {
                unsigned swap = order[j];
                order[j] = order[j - 1];
                order[j - 1] = swap;
            }
        t->s_leafFirst[node] = (uint8_t)order[0];
        // The successors form a ring. At the root the order is 0, 1, 3, 2, and 2 leads back to 0.
        for (unsigned i = 0; i < 4; ++i)
            t->s_leafNext[node][order[i]] = (uint8_t)order[(i + 1) % 4];
    }

    // The two triangles of each node's square at bintree level 2 x depth, the one along its left edge first.
    for (unsigned node = 0; node < BOX_SPLIT_NODES; ++node) {
        unsigned s = t->s_boxSize[node], x = t->s_boxPos[node][0], y = t->s_boxPos[node][1];
        unsigned level = 0;
        while ((CHUNK_SIZE >> (level / 2)) > s)
            level += 2;
        unsigned found = 0;
        for (unsigned tri = (2u << level) - 2; tri < (4u << level) - 2; ++tri) {
            unsigned onLeft = 0, inside = 1;
            for (unsigned v = 0; v < 3; ++v) {
                const uint8_t* xy = t->s_vertexXY[t->s_triVerts[tri][v]];
                inside &= xy[0] >= x && xy[0] <= x + s && xy[1] >= y && xy[1] <= y + s;
                onLeft += xy[0] == x;
            }
            if (!inside) continue;
            // The triangle with a leg on the left edge has two vertices there, the other just one.
            t->s_pathTri[node][onLeft == 2 ? 0 : 1] = (uint16_t)tri;
            ++found;
        }
        ASSERT(found == 2);
    }
}

static void Build() {
    LodTables* t = &s_tables;
    BuildTriangles(t);
    BuildBoxes(t);
    // Insets both ends by 1/2048; k = 16 still gives 0.5.
    const float first = 1.0f / 2048, last = 2047.0f / 2048;
    for (unsigned k = 0; k <= CHUNK_SIZE; ++k)
        t->s_chunkTexCoord[k] = first + ((float)k / 32) * (last - first);
}

void TrnLodTablesInit() {
    // A local static's initializer runs once, so repeated calls do not rebuild the tables.
    static const bool built = (Build(), true);
    (void)built;
}
