// Level of detail: a chunk's texture level from its camera distance, its quadtree boxes from the corner metric
// and its roughness, and the triangulation of its leaf boxes stitched to finer boxes inside the chunk and across
// chunk edges, then the index list of the result.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

namespace {
// Picks how finely each chunk is drawn and turns that choice into triangle indices. The distance
// step sets the flags that the box step reads; the box step rebuilds the quadtree and queues the
// chunk, and any neighbour it affects, for triangulation. TrnDecimate then works through the
// queues in three resumable phases: triangulate, stitch across chunk edges, write indices. Working
// arrays are shared between chunks, so chunks must be handled one at a time.
struct QueuedTri {
    uint16_t tri, box;
    unsigned edge;
};
// Asks the leaf that covers node to split until it meets node's finer boxes along the edge.
struct ForcedSplit {
    uint16_t node;
    unsigned edge;
};
// Shared by every chunk's triangulation; the last terrain that goes frees it.
struct TriScratch {
    unsigned users;
    TArray<QueuedTri> queue;
    TArray<ForcedSplit> forced;
    TArray<uint16_t> oldEdges[DIRECTIONS];
    TArray<uint16_t> indices;
};
TriScratch s_scratch;
} // namespace

void TrnScratchAddUser() {
    ++s_scratch.users;
}

// Must pair with TrnScratchAddUser; releasing more often than adding trips the assertion.
void TrnScratchRelease() {
    ASSERT(s_scratch.users);
    if (--s_scratch.users) return;
    s_scratch.queue.Free();
    s_scratch.forced.Free();
    for (TArray<uint16_t>& edges : s_scratch.oldEdges)
        edges.Free();
    s_scratch.indices.Free();
}

static const float s_texLevelBias[2] = {1535.69287109375f, 3071.69287109375f};

// Returns 0 when nothing changed, 1 when the chunk enters or leaves full boxes at quality 2 or
// more, and 2 when another change of texture level was found.
unsigned TrnChunkEvalDistance(Chunk* chunk, const Terrain* terrain, const float camera[3]) {
    float x0 = chunk->m_origin[0], y0 = chunk->m_origin[1];
    float dx = camera[0] > x0 + CHUNK_DIMS ? camera[0] - (x0 + CHUNK_DIMS) : camera[0] < x0 ? x0 - camera[0] : 0;
    float dy = camera[1] > y0 ? camera[1] - y0 : camera[1] < y0 - CHUNK_DIMS ? (y0 - CHUNK_DIMS) - camera[1] : 0;
    // The larger of the two horizontal gaps is used, not their diagonal, and camera height plays
    // no part. Above or inside the chunk's square it is 0.
    chunk->m_lodDistance = (dx > dy ? dx : dy) * s_trn.lodFactor;
    unsigned quality = terrain->m_tex.quality;
    unsigned level = 0;
    if (chunk->m_lodDistance != 0) {
        float over = chunk->m_lodDistance - s_texLevelBias[quality >= 2 ? 1 : 0];
        float steps = (over > 0 ? over : 0) / CHUNK_DIMS;
        // Rounds up by hand: 2.25 steps give level 3, exactly 2 give level 2. The next line caps
        // the level at 3.
        level = (unsigned)steps + ((float)(unsigned)steps < steps ? 1 : 0);
        level = level < 3 ? level : 3;
    }
    const uint32_t lodFlags = CHUNK_FLAG_FULL_BOXES | CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_DETAIL_PENDING;
    uint32_t before = chunk->m_flags;
    unsigned code;
    if (quality < 2) {
        chunk->m_flags &= ~lodFlags;
        if (!level) chunk->m_flags |= CHUNK_FLAG_FULL_BOXES;
        code = level != chunk->m_texLevel ? 2 : 0;
    } else if (!level) {
        chunk->m_flags |= CHUNK_FLAG_FULL_BOXES | CHUNK_FLAG_FULL_DETAIL;
        // Pending is set only on entry into full detail, judged by the flags saved before this
        // call changed them.
        if (!(before & CHUNK_FLAG_FULL_DETAIL)) chunk->m_flags |= CHUNK_FLAG_DETAIL_PENDING;
        code = before & CHUNK_FLAG_FULL_BOXES ? 0 : 1;
    } else {
        chunk->m_flags &= ~lodFlags;
        code = before & CHUNK_FLAG_FULL_BOXES ? 1 : level != chunk->m_texLevel ? 2 : 0;
    }
    // Stored last, because the comparisons above need the former level.
    chunk->m_texLevel = level;
    return code;
}

static float CornerMetric(float x, float y, float height, const float camera[3]) {
    float dx = x - camera[0], dy = y - camera[1], dz = height - camera[2];
    float squared = dx * dx + dy * dy + dz * dz, distance = squared;
    MathSqrt(&distance);
    float k = s_trn.lodFactor * 5000;
    MathRecip(&k);
    // The second term is the fourth power of the distance. With a lodFactor of 1, a distance of
    // 10000 gives (10000 + 1000) / 5000 = 2.2 and 20000 gives 7.2, so coarsening speeds up far
    // away.
    return (distance + squared * squared * 1e-13f) * k;
}

// Does not test the flag itself. Callers do, so that a chunk stands in the list only once.
static void QueueTriangulation(Terrain* terrain, Chunk* chunk) {
    chunk->m_flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
    terrain->m_update.m_decimateList.Add({chunk->m_coord[0], chunk->m_coord[1]});
}

void TrnChunkChooseBoxes(Terrain* terrain, Chunk* chunk, const float camera[3]) {
    // The former tree is kept for comparison; the mask gathers the chunk edges along which it
    // differs from the new one.
    TrnBoxCopy(&chunk->m_prevBox, &chunk->m_box);
    bool changed;
    unsigned mask = 0;
    if (chunk->FlagTest(CHUNK_FLAG_FULL_BOXES)) {
        TrnBoxFill(&chunk->m_box);
        changed = chunk->m_box.hash != chunk->m_prevBox.hash;
        mask = changed ? 15 : 0;
    } else {
        float x0 = chunk->m_origin[0], y0 = chunk->m_origin[1];
        const float m0 = CornerMetric(x0, y0, chunk->m_cornerHeight[0], camera);
        const float m1 = CornerMetric(x0 + CHUNK_DIMS, y0, chunk->m_cornerHeight[1], camera);
        // The metrics go round the square while the corner heights run row by row, hence index 3
        // before index 2.
        const float m2 = CornerMetric(x0 + CHUNK_DIMS, y0 - CHUNK_DIMS, chunk->m_cornerHeight[3], camera);
        const float m3 = CornerMetric(x0, y0 - CHUNK_DIMS, chunk->m_cornerHeight[2], camera);
        TrnBoxEmpty(&chunk->m_box);
        uint16_t stack[BOX_SPLIT_NODES];
        unsigned depth = 0;
        stack[depth++] = 0;
        const uint8_t* error = chunk->m_errorField;
        while (depth) {
            unsigned node = stack[--depth], size = s_lod.s_boxSize[node];
            ASSERT_TEXT(size >= 2, "boxSize >= 2");
            // The box's position as a fraction of the chunk; the four corner metrics are blended
            // there, first along x and then along y.
            float a = (float)s_lod.s_boxPos[node][0] / 32, b = (float)s_lod.s_boxPos[node][1] / 32;
            float top = m0 + a * (m1 - m0), bottom = m3 + a * (m2 - m3);
            float value = (top + b * (bottom - top)) * 0.6666667f;
            // A far camera gives metrics beyond any box size (and beyond what converts to an integer).
            value = value < 65536.0f ? (value > 0.0f ? value : 0.0f) : 65536.0f;
            // The largest power of two within 2 * floor(value) + 1: 0.5 gives 1, 1.5 gives 2 and
            // 3.7 gives 4.
            unsigned wanted = 1u << MathHighBitPos(2 * (unsigned)value + 1);
            unsigned candidate = node;
            if (wanted > size) {
                wanted = size;
            } else {
                // Goes down by first children to the box of the wanted size: from size 8 to 2
                // takes two steps.
                for (unsigned s = size; s > wanted; s /= 2)
                    candidate = 4 * candidate + 1;
            }
            // Coarsen while the smaller boxes would add nothing the parent lacks.
            while (wanted < size && candidate && (candidate - 1) % 4 == 0) {
                unsigned parent = (candidate - 1) / 4;
                bool flat = true;
                for (unsigned k = 1; k <= 4; ++k) {
                    int childError = wanted == 1 ? 0 : error[4 * parent + k];
                    int difference = (int)error[parent] - childError;
                    // A child counts as flat when its error is at most the parent's and no more
                    // than 6 below it. For a parent of 10, children from 4 to 10 pass.
                    flat &= difference >= 0 && difference <= 6;
                }
                if (!flat) break;
                candidate = parent;
                wanted *= 2;
            }
            // A rough box, with an error above 40, is split even when distance alone would leave
            // it whole.
            if (wanted < size || error[node] > 40) {
                if (TrnBoxIsSplit(&chunk->m_box, node)) continue;
                TrnBoxSplit(&chunk->m_box, node);
                // Only a box on the chunk's rim concerns a neighbour, and s_boxEdges gives the
                // edges it touches. A box that was split before and no longer is counts in the
                // same way below.
                if (!TrnBoxIsSplit(&chunk->m_prevBox, node)) mask |= s_lod.s_boxEdges[node];
                // Boxes of size 1 cannot split and never enter the stack. Pushing from 4 down to 1
                // makes the first child come off first.
                if (size > 2)
                    for (unsigned k = 4; k >= 1; --k)
                        stack[depth++] = (uint16_t)(4 * node + k);
            } else if (TrnBoxIsSplit(&chunk->m_prevBox, node)) {
                mask |= s_lod.s_boxEdges[node];
            }
        }
        changed = !TrnBoxEqual(&chunk->m_box, &chunk->m_prevBox);
    }
    ASSERT_TEXT(!chunk->m_splitsToBeSent, "!m_splitsToBeSent");
    if (chunk->FlagTest(CHUNK_FLAG_INSTALLED_NEW)) {
        chunk->m_flags &= ~CHUNK_FLAG_INSTALLED_NEW;
        changed = true;
    }
    if (chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED)) mask = 15;
    if (changed) {
        // Until TrnChunkTriangulate has run, m_curBox names the former tree, the one that matches
        // the existing triangles.
        chunk->m_curBox = &chunk->m_prevBox;
        if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) QueueTriangulation(terrain, chunk);
    } else {
        // The tree was rebuilt but came out the same, so it takes over the former leaf list
        // instead of having it collected again.
        TrnBoxTakeLeaves(&chunk->m_box, &chunk->m_prevBox);
    }
    for (unsigned d = 0; d < DIRECTIONS; ++d) {
        Chunk* neighbour = chunk->m_neighbour[d];
        if (!(mask & (1u << d)) || !ChunkIsBuilt(neighbour) || neighbour->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
            continue;
        QueueTriangulation(terrain, neighbour);
    }
}

namespace {

// Directions are numbered left 0, right 1, top 2, bottom 3, so d ^ 1 is the opposite one
// throughout.
unsigned EdgeDirection(unsigned edge) {
    switch (edge) {
    case EDGE_LEFT: return 0;
    case EDGE_RIGHT: return 1;
    case EDGE_TOP: return 2;
    case EDGE_BOTTOM: return 3;
    default: FATAL("Unknown edge type.");
    }
}
// The edge that the box or chunk beyond turns towards us; s_edgeOf gives our own edge for the same
// direction.
const unsigned s_dirEdge[DIRECTIONS] = {EDGE_RIGHT, EDGE_LEFT, EDGE_BOTTOM, EDGE_TOP};
const unsigned s_edgeOf[DIRECTIONS] = {EDGE_LEFT, EDGE_RIGHT, EDGE_TOP, EDGE_BOTTOM};

// The chunk being triangulated and the grid it lies in.
struct TriContext {
    Terrain* terrain;
    Chunk* chunk;
};

void SetTri(ChunkBox* box, unsigned node, unsigned tri) {
    unsigned bit = s_lod.s_boxBitOffset[node] + tri;
    box->m_boxMap[BOX_TRI_BYTE + bit / 8] |= (uint8_t)(1 << (bit % 8));
}

// Splits the triangle, first splitting its nearest existing ancestor when it does not exist; true when that was
// needed.
bool SplitTri(ChunkBox* box, unsigned node, unsigned tri) {
    ASSERT_TEXT(!TrnTriIsSplit(box, node, tri), "!triMap.IsTriSplit(triIndex)");
    bool ancestor = false;
    if (!TrnTriExists(box, node, tri)) {
        ASSERT_TEXT(tri >= 2, "success");
        SplitTri(box, node, tri / 2 - 1);
        ancestor = true;
    }
    SetTri(box, node, 2 * tri + 2);
    SetTri(box, node, 2 * tri + 3);
    return ancestor;
}

bool ChunkBeyond(const TriContext& context, unsigned direction) {
    const Chunk* chunk = context.chunk;
    TrnDims grid = context.terrain->m_chunkMgr.m_gridDims;
    switch (direction) {
    case 0: return chunk->m_coord[0] > 0;
    case 1: return chunk->m_coord[0] + 1 < grid.x;
    case 2: return chunk->m_coord[1] > 0;
    default: return chunk->m_coord[1] + 1 < grid.y;
    }
}

// Passes a split on to the box across the edge. Inside the chunk it becomes a forced split; on the
// rim it is kept in m_edgeSplits for the neighbour chunk to be stitched later.
void RecordSplit(const TriContext& context, unsigned node, unsigned tri) {
    static const unsigned childEdge[4][2] = {
        {EDGE_LEFT, EDGE_TOP}, {EDGE_TOP, EDGE_RIGHT}, {EDGE_BOTTOM, EDGE_LEFT}, {EDGE_RIGHT, EDGE_BOTTOM}};
    unsigned edge = childEdge[(node - 1) % 4][tri & 1];
    unsigned direction = EdgeDirection(edge);
    Chunk* chunk = context.chunk;
    unsigned adjacent = s_lod.s_boxAdjacent[node][direction];
    if (s_lod.s_boxEdges[node] & (1u << direction)) {
        if (!ChunkBeyond(context, direction)) return;
        chunk->m_edgeSplits[direction].nodes.Add((uint16_t)adjacent);
        // The neighbour notes the side the splits come from, so it can ask for them again after
        // its own triangulation.
        if (ChunkIsBuilt(chunk->m_neighbour[direction]))
            chunk->m_neighbour[direction]->m_edgeIn |= (uint8_t)(1 << (direction ^ 1));
        // The bit keeps an edge from being queued twice before it is stitched.
        if (!(chunk->m_splitsToBeSent & (1u << direction))) {
            chunk->m_splitsToBeSent |= (uint8_t)(1 << direction);
            context.terrain->m_update.m_edgeList.Add({chunk->m_coord[0], chunk->m_coord[1], direction});
        }
        return;
    }
    // A box that is split itself is already fine enough here.
    if (TrnBoxIsSplit(&chunk->m_box, adjacent)) return;
    s_scratch.forced.Add({(uint16_t)adjacent, s_edgeOf[direction ^ 1]});
}

bool IsTopLeftOrBottomRight(unsigned node) {
    unsigned position = (node - 1) % 4;
    return position == 0 || position == 3;
}

// Gives the coarser leaf the vertices that node's edge demands. A node that is itself a leaf needs
// nothing.
void ForceSplit(const TriContext& context, unsigned node, unsigned edge) {
    ChunkBox* box = &context.chunk->m_box;
    unsigned leaf = TrnBoxLeafOf(box, node);
    if (leaf == node) return;
    ASSERT_TEXT(leaf < node, "leafBoxIndex < boxIndex");
    unsigned square = (node - 1) / 4;
    unsigned code = 0;
    if (square != leaf) {
        unsigned path[CHUNK_SIZE_LOG2], count = 0;
        // Collects the steps upwards, then folds them downwards into the square's index as if the
        // leaf were the root. For leaf 2 and square 11 the one step is (11 - 1) % 4 = 2, so the
        // code is 3.
        for (unsigned box = square; box != leaf; box = (box - 1) / 4) {
            ASSERT_TEXT(count < CHUNK_SIZE_LOG2, "pathPtr - s_path < CHUNK_SIZE_LOG2");
            path[count++] = (box - 1) % 4;
        }
        while (count)
            code = 4 * code + 1 + path[--count];
    }
    bool diagonalFirst = square != leaf && IsTopLeftOrBottomRight(square);
    bool vertical = (edge & EDGE_VERTICAL) != 0;
    bool second =
        diagonalFirst ? (edge == EDGE_RIGHT || edge == EDGE_TOP) : (edge == EDGE_RIGHT || edge == EDGE_BOTTOM);
    unsigned f = s_lod.s_pathTri[code][second ? 1 : 0];
    // From 6 on a triangle has a grandparent: for 14 it is 2. If that is unsplit, the next coarser
    // square is forced first, so that the refinement spreads one level at a time.
    if (f >= 6) {
        unsigned grand = (f / 2 - 1) / 2 - 1;
        if (!TrnTriIsSplit(box, leaf, grand)) ForceSplit(context, square, edge);
    }
    if (!TrnTriIsSplit(box, leaf, f)) {
        SplitTri(box, leaf, f);
        unsigned partner = s_lod.s_triPartner[f];
        // The partner shares the long side and must split too, or a vertex would lie in the middle
        // of its edge. If that needed an ancestor split, the change is passed on.
        if (!TrnTriIsSplit(box, leaf, partner) && SplitTri(box, leaf, partner)) RecordSplit(context, square, f);
    }
    unsigned child = 2 * f + 2;
    if (diagonalFirst ? vertical : !vertical) ++child;
    if (!TrnTriIsSplit(box, leaf, child)) SplitTri(box, leaf, child);
}

void ApplyForced(const TriContext& context) {
    // Forcing a split can append more entries, so the count is read afresh each time and the entry
    // is copied before use.
    for (unsigned i = 0; i < s_scratch.forced.Count(); ++i) {
        ForcedSplit split = s_scratch.forced[i];
        ForceSplit(context, split.node, split.edge);
    }
}

// Whether the hypotenuse of the triangle lies on the given edge of the box, in 32nds of a sample.
bool HypotenuseOn(unsigned leaf, unsigned tri, unsigned box, unsigned edge) {
    unsigned leafSize = s_lod.s_boxSize[leaf], size = s_lod.s_boxSize[box];
    unsigned direction = EdgeDirection(edge);
    unsigned axis = direction < 2 ? 0 : 1;
    // Worked example: a box at 8 of size 8 has its right line at 32 * 16 = 512. A leaf at 0 of
    // size 16 with a vertex at 32 also comes to 512.
    unsigned line = 32 * (s_lod.s_boxPos[box][axis] + (direction & 1 ? size : 0));
    for (unsigned v = 1; v < 3; ++v) {
        const uint8_t* xy = s_lod.s_vertexXY[s_lod.s_triVerts[tri][v]];
        if (32 * s_lod.s_boxPos[leaf][axis] + xy[axis] * leafSize != line) return false;
    }
    return true;
}

unsigned EdgeChild(unsigned leaf, unsigned tri, unsigned box, unsigned edge) {
    bool first = HypotenuseOn(leaf, 2 * tri + 2, box, edge), second = HypotenuseOn(leaf, 2 * tri + 3, box, edge);
    if (first && second) return edge & EDGE_VERTICAL ? 2 * tri + 2 : 2 * tri + 3;
    return first ? 2 * tri + 2 : 2 * tri + 3;
}

// Starts the leaf again from its two root triangles and refines along each side where the box
// across is split. Earlier splits in the leaf are wiped.
void TriangulateLeaf(const TriContext& context, unsigned leaf) {
    ChunkBox* box = &context.chunk->m_box;
    unsigned size = s_lod.s_boxSize[leaf], offset = s_lod.s_boxBitOffset[leaf], bits = 4 * size * size - 2;
    uint8_t* triBits = box->m_boxMap + BOX_TRI_BYTE;
    if (offset % 8) {
        ASSERT_TEXT(offset % 8 == 4, "m_bitOffset % 8 == 4");
        ASSERT_TEXT(bits == 2, "nodeCount == 2");
        // A size 1 leaf may start in the middle of a byte; the lower half belongs to another box
        // and must survive.
        triBits[offset / 8] &= 0x0F;
    } else {
        for (unsigned bit = offset; bit < offset + bits; ++bit)
            triBits[bit / 8] &= (uint8_t) ~(1 << (bit % 8));
    }
    SetTri(box, leaf, 0);
    SetTri(box, leaf, 1);
    if (size == 1) return;
    TArray<QueuedTri>& queue = s_scratch.queue;
    queue.Trunc(0);
    // Triangle 0 owns the left and top sides, triangle 1 the right and bottom ones.
    queue.Add({0, (uint16_t)leaf, EDGE_LEFT});
    queue.Add({0, (uint16_t)leaf, EDGE_TOP});
    queue.Add({1, (uint16_t)leaf, EDGE_RIGHT});
    queue.Add({1, (uint16_t)leaf, EDGE_BOTTOM});
    for (unsigned i = 0; i < queue.Count(); ++i) {
        QueuedTri entry = queue[i];
        unsigned direction = EdgeDirection(entry.edge);
        const ChunkBox* otherBox = &context.chunk->m_box;
        if (s_lod.s_boxEdges[entry.box] & (1u << direction)) {
            const Chunk* neighbour = ChunkBeyond(context, direction) ? context.chunk->m_neighbour[direction] : nullptr;
            if (!neighbour) continue;
            // On the rim the neighbour's newly chosen tree is consulted, whether or not it has
            // been triangulated yet.
            otherBox = &neighbour->m_box;
        }
        if (!TrnBoxIsSplit(otherBox, s_lod.s_boxAdjacent[entry.box][direction])) continue;
        unsigned tri = entry.tri;
        if (!TrnTriIsSplit(box, leaf, tri)) {
            SplitTri(box, leaf, tri);
            unsigned partner = s_lod.s_triPartner[tri];
            if (!TrnTriIsSplit(box, leaf, partner) && SplitTri(box, leaf, partner))
                RecordSplit(context, entry.box, tri);
        }
        // Splitting the triangle adds a vertex at the middle of its long side; splitting the child
        // along the edge adds the one at the middle of that edge.
        unsigned child = EdgeChild(leaf, tri, entry.box, entry.edge);
        SplitTri(box, leaf, child);
        if (s_lod.s_boxSize[entry.box] == 2) continue;
        // The halves of the box along the edge, in the order the child's two children lie along it.
        static const uint8_t halves[DIRECTIONS][2] = {{2, 0}, {1, 3}, {0, 1}, {3, 2}};
        // Both halves of the edge are queued with the matching grandchildren, so the check repeats
        // at half the size until size 2.
        for (unsigned k = 0; k < 2; ++k)
            queue.Add(
                {(uint16_t)(2 * child + 2 + k), (uint16_t)(4 * entry.box + 1 + halves[direction][k]), entry.edge});
    }
}

void ReturnEdges(TArray<uint16_t>* list) {
    list->Trunc(0);
}

} // namespace

void TrnChunkTriangulate(Terrain* terrain, Chunk* chunk) {
    ASSERT_TEXT(chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION), "FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)");
    TrnBoxCollectLeaves(&chunk->m_box);
    for (unsigned d = 0; d < DIRECTIONS; ++d) {
        ASSERT_TEXT(!s_scratch.oldEdges[d].Count(), "!m_count");
        TArray<uint16_t>& old = s_scratch.oldEdges[d];
        // The splits sent last time are copied before the lists are cleared, for the comparison at
        // the end.
        for (unsigned i = 0; i < chunk->m_edgeSplits[d].nodes.Count(); ++i)
            old.Add(chunk->m_edgeSplits[d].nodes[i]);
        chunk->m_edgeSplits[d].nodes.Trunc(0);
        // Withdraws our mark from the neighbour; RecordSplit sets it again if this run still sends
        // splits that way.
        if (chunk->m_neighbour[d]) chunk->m_neighbour[d]->m_edgeIn &= (uint8_t) ~(1 << (d ^ 1));
    }
    TriContext context = {terrain, chunk};
    if (!chunk->FlagTest(CHUNK_FLAG_FULL_BOXES)) {
        s_scratch.forced.Trunc(0);
        uint16_t leaves[CHUNK_SAMPLES];
        unsigned count = TrnChainRead(&chunk->m_box.leaves, leaves);
        for (unsigned i = 0; i < count; ++i)
            TriangulateLeaf(context, leaves[i]);
        // Must wait for the last leaf, because TriangulateLeaf clears its leaf's bits and would
        // wipe a split forced earlier.
        ApplyForced(context);
    }
    for (unsigned d = 0; d < DIRECTIONS; ++d) {
        TArray<uint16_t>& old = s_scratch.oldEdges[d];
        Chunk* neighbour = chunk->m_neighbour[d];
        if (ChunkIsBuilt(neighbour) && !neighbour->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
            const TArray<uint16_t>& now = chunk->m_edgeSplits[d].nodes;
            // A shorter list must have lost something. Otherwise each old split is looked up: from
            // {5, 9} to {9, 12} loses 5, while {5, 9, 12} loses nothing.
            bool lost = now.Count() < old.Count();
            for (unsigned i = 0; i < old.Count() && !lost; ++i) {
                bool found = false;
                for (unsigned j = 0; j < now.Count() && !found; ++j)
                    found = now[j] == old[i];
                lost = !found;
            }
            // Stitching only adds splits: a neighbour that lost one is triangulated afresh.
            if (lost) QueueTriangulation(terrain, neighbour);
        }
        ReturnEdges(&old);
    }
    chunk->m_flags &= ~(CHUNK_FLAG_AWAITING_TRIANGULATION | CHUNK_FLAG_UNTRIANGULATED);
    chunk->m_curBox = &chunk->m_box;
    TrnChainClear(&chunk->m_prevBox.leaves);
}

// A fresh triangulation has dropped what neighbours stitched in, so each edge marked in m_edgeIn
// is queued again, seen from the neighbour's side.
void TrnChunkRequestSplits(Terrain* terrain, Chunk* chunk) {
    for (unsigned d = 0; d < DIRECTIONS; ++d) {
        Chunk* neighbour = chunk->m_neighbour[d];
        if (!(chunk->m_edgeIn & (1u << d)) || !ChunkIsBuilt(neighbour) ||
            (neighbour->m_splitsToBeSent & (1u << (d ^ 1))))
            continue;
        neighbour->m_splitsToBeSent |= (uint8_t)(1 << (d ^ 1));
        terrain->m_update.m_edgeList.Add({neighbour->m_coord[0], neighbour->m_coord[1], d ^ 1});
    }
}

void TrnChunkStitch(Terrain* terrain, Chunk* chunk, Chunk* neighbour, unsigned direction) {
    ASSERT(direction < DIRECTIONS);
    // Cleared before stitching, so that later splits can queue this edge again.
    chunk->m_splitsToBeSent &= (uint8_t) ~(1 << direction);
    s_scratch.forced.Trunc(0);
    // The context is the neighbour, since its triangles are the ones that change.
    TriContext context = {terrain, neighbour};
    const TArray<uint16_t>& nodes = chunk->m_edgeSplits[direction].nodes;
    for (unsigned i = 0; i < nodes.Count(); ++i)
        ForceSplit(context, nodes[i], s_dirEdge[direction]);
    ApplyForced(context);
}

void TrnChunkModel(Chunk* chunk) {
    ASSERT_TEXT(chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING), "FlagTest(CHUNK_FLAG_AWAITING_MODELING)");
    ASSERT_TEXT(!chunk->m_indexBuffer.indices, "!m_indexBuffer.indices");
    chunk->m_flags &= ~CHUNK_FLAG_AWAITING_MODELING;
    if (chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL)) {
        // Full detail gets no index list of its own, only a count with a null pointer.
        chunk->m_indexBuffer = {CHUNK_SAMPLES * 4, 0, nullptr};
        return;
    }
    TArray<uint16_t>& out = s_scratch.indices;
    out.Trunc(0);
    unsigned highest = 0;
    uint16_t leaves[CHUNK_SAMPLES];
    unsigned count = TrnChainRead(&chunk->m_box.leaves, leaves);
    const ChunkBox* box = &chunk->m_box;
    for (unsigned i = 0; i < count; ++i) {
        unsigned leaf = leaves[i], size = s_lod.s_boxSize[leaf], scale = CHUNK_SIZE / size;
        // Triangles from this index on have no room for children. A size 2 leaf has 14 triangles,
        // and 6 to 13 form its last level.
        unsigned lastLevel = 2 * size * size - 2;
        uint16_t stack[64];
        unsigned depth = 0;
        stack[depth++] = 1;
        stack[depth++] = 0;
        while (depth) {
            unsigned tri = stack[--depth];
            if (tri < lastLevel && TrnTriIsSplit(box, leaf, tri)) {
                stack[depth++] = (uint16_t)(2 * tri + 3);
                stack[depth++] = (uint16_t)(2 * tri + 2);
                continue;
            }
            for (unsigned v = 0; v < 3; ++v) {
                const uint8_t* xy = s_lod.s_vertexXY[s_lod.s_triVerts[tri][v]];
                // Vertex positions are stored for a box of full chunk size and scaled down to the
                // leaf. With a CHUNK_SIZE of 32 and a leaf of 8 the divisor is 4, so 32 becomes 8.
                unsigned x = s_lod.s_boxPos[leaf][0] + xy[0] / scale, y = s_lod.s_boxPos[leaf][1] + xy[1] / scale;
                uint16_t number = s_lod.s_vertexNumber[y * (CHUNK_SIZE + 1) + x];
                highest = number > highest ? number : highest;
                out.Add(number);
            }
        }
    }
    chunk->m_indexBuffer.count = out.Count();
    chunk->m_indexBuffer.vertexCount = highest + 1;
    chunk->m_indexBuffer.indices = (uint16_t*)ALLOC(out.Count() * sizeof(uint16_t));
    MemCopy(chunk->m_indexBuffer.indices, out.Ptr(), out.Count() * sizeof(uint16_t));
}

// The queues hold coordinates, not pointers, so a chunk that is no longer built by its turn is
// simply passed over.
static Chunk* BuiltChunk(Terrain* terrain, unsigned x, unsigned y) {
    Chunk* chunk = TrnChunkGet(&terrain->m_chunkMgr, x, y);
    return ChunkIsBuilt(chunk) ? chunk : nullptr;
}

static void QueueModeling(Terrain* terrain, Chunk* chunk) {
    if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING)) {
        chunk->m_flags |= CHUNK_FLAG_AWAITING_MODELING;
        terrain->m_update.m_decimatedList.Add({chunk->m_coord[0], chunk->m_coord[1]});
    }
    TrnQueueInstall(terrain, chunk);
}

// False means the units ran out, and the next call resumes at the same entry. True means the
// current phase is finished.
bool TrnDecimate(Terrain* terrain, Task* task, int64_t* units) {
    UpdateState* update = &terrain->m_update;
    unsigned* progress = update->decimationProgress;
    switch (task->phase) {
    case 0:
        // The count is read on each pass because triangulating a chunk may queue neighbours at the
        // end of this same list.
        for (; progress[0] < update->m_decimateList.Count(); ++progress[0]) {
            ChunkCoord coord = update->m_decimateList[progress[0]];
            Chunk* chunk = BuiltChunk(terrain, coord.x, coord.y);
            if (!chunk) continue;
            // A count of 100 costs (143300 + 204800) / 1024 = 339. The cap of 1000 bounds what a
            // single chunk can demand.
            int64_t cost = (chunk->m_box.count * 1433 + 204800) / 1024;
            cost = cost < 1000 ? cost : 1000;
            if (*units < cost) return false;
            *units -= cost;
            TrnChunkTriangulate(terrain, chunk);
            TrnChunkRequestSplits(terrain, chunk);
            QueueModeling(terrain, chunk);
        }
        task->phase = update->m_edgeList.Count() ? 1 : 2;
        return true;
    case 1:
        for (; progress[1] < update->m_edgeList.Count(); ++progress[1]) {
            ChunkEdge edge = update->m_edgeList[progress[1]];
            Chunk* chunk = BuiltChunk(terrain, edge.x, edge.y);
            Chunk* neighbour = chunk ? chunk->m_neighbour[edge.direction] : nullptr;
            if (!ChunkIsBuilt(neighbour)) {
                // Nothing to stitch yet: the neighbour asks for the splits once it is built and triangulated.
                if (chunk) chunk->m_splitsToBeSent &= (uint8_t) ~(1 << edge.direction);
                continue;
            }
            if (*units < 5) return false;
            *units -= 5;
            TrnChunkStitch(terrain, chunk, neighbour, edge.direction);
            QueueModeling(terrain, neighbour);
        }
        task->phase = 2;
        return true;
    case 2:
        for (; progress[2] < update->m_decimatedList.Count(); ++progress[2]) {
            ChunkCoord coord = update->m_decimatedList[progress[2]];
            Chunk* chunk = BuiltChunk(terrain, coord.x, coord.y);
            if (!chunk) continue;
            int64_t cost = chunk->m_box.count + 100;
            cost = cost < 1000 ? cost : 1000;
            if (*units < cost) return false;
            *units -= cost;
            TrnChunkModel(chunk);
        }
        TrnTaskPopHead(&terrain->m_taskMgr, TASK_DECIMATE);
        // The lists are emptied together with their positions only now, since the positions index
        // into them between calls.
        update->m_edgeList.Trunc(0);
        update->m_decimateList.Trunc(0);
        update->m_decimatedList.Trunc(0);
        progress[0] = progress[1] = progress[2] = 0;
        return true;
    default: ASSERT_SWITCH(phase);
    }
}
