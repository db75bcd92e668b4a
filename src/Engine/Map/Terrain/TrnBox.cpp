// Box maps: which quadtree nodes of a chunk are split, which triangles of each leaf exist, and the leaf list in
// the order of the leaf curve. Leaf lists live in blocks of one buffer shared by the chunk grid.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

// Keeps a chunk's quadtree as bits in one byte map and its leaves as a chain of 16-bit node
// numbers. The children of node n are 4n + 1 to 4n + 4, so splitting a node, testing it and
// climbing to its parent are plain arithmetic. Splitting changes only the map, the count and the
// hash; TrnBoxCollectLeaves must run afterwards to bring the leaf chain up to date. A chain holds
// its first four values itself and the rest in blocks, which return to a free list when the chain
// is cleared.
constexpr unsigned CHAIN_BLOCK_VALUES = 16;
constexpr unsigned CHAIN_INLINE = 4;

void TrnChainBufferInit(ChainBuffer* buffer) {
    buffer->blocks.SetGrowthStep(1024);
    // Block 0 is never handed out, so index 0 can mean both the end of a chain and an empty free
    // list.
    buffer->blocks.SetCount(1);
    buffer->blocks[0].link = 0;
    buffer->freeHead = 0;
}

// Rounds up to whole blocks, so 17 values take two and 0 values take none and return 0. Freed
// blocks are used before the buffer grows.
uint16_t TrnChainAlloc(ChainBuffer* buffer, unsigned count) {
    uint16_t first = 0, last = 0;
    for (unsigned blocks = (count + CHAIN_BLOCK_VALUES - 1) / CHAIN_BLOCK_VALUES; blocks; --blocks) {
        uint16_t index = buffer->freeHead;
        if (index) {
            ASSERT_TEXT(index < buffer->blocks.Count(), "index < m_chunkBuffer.Count()");
            buffer->freeHead = buffer->blocks[index].link;
        } else {
            // Links are 16 bits wide, so the buffer must stop growing while a new index still
            // fits.
            ASSERT_TEXT(buffer->blocks.Count() < (1 << 16) - 1, "m_chunkBuffer.Count() < (1 << 16) - 1");
            index = (uint16_t)buffer->blocks.Count();
            buffer->blocks.SetCount(index + 1u);
        }
        // A block from the free list still links to the next free one; without this reset the
        // chain would run on into the free list.
        buffer->blocks[index].link = 0;
        if (last)
            buffer->blocks[last].link = index;
        else
            first = index;
        last = index;
    }
    return first;
}

void TrnChainFree(ChainBuffer* buffer, uint16_t first) {
    while (first) {
        ASSERT_TEXT(first < buffer->blocks.Count(), "index < m_chunkBuffer.Count()");
        // The link is about to be reused for the free list, so the next block has to be read
        // first.
        uint16_t next = buffer->blocks[first].link;
        buffer->blocks[first].link = buffer->freeHead;
        buffer->freeHead = first;
        first = next;
    }
}

void TrnChainClear(Chain* chain) {
    TrnChainFree(chain->allocator, chain->first);
    chain->first = 0;
    chain->count = 0;
}

// The output must have room for the chain's full count. A chain of 30 values is read as 4 from the
// chain itself, then 16 and 10 from two blocks.
unsigned TrnChainRead(const Chain* chain, uint16_t* out) {
    unsigned inlineCount = chain->count < CHAIN_INLINE ? chain->count : CHAIN_INLINE;
    MemCopy(out, chain->values, inlineCount * sizeof(uint16_t));
    unsigned done = inlineCount;
    for (uint16_t block = chain->first; done < chain->count; block = chain->allocator->blocks[block].link) {
        ASSERT_TEXT(block && block < chain->allocator->blocks.Count(), "index < m_chunkBuffer.Count()");
        unsigned take = chain->count - done < CHAIN_BLOCK_VALUES ? chain->count - done : CHAIN_BLOCK_VALUES;
        MemCopy(out + done, chain->allocator->blocks[block].values, take * sizeof(uint16_t));
        done += take;
    }
    return chain->count;
}

// Hands over the blocks without copying them. The source ends up empty, so no block has two owners
// and none is freed twice. Both chains need the same buffer, since a block index means nothing in
// another one.
static void ChainMove(Chain* target, Chain* source) {
    ASSERT_TEXT(source->allocator == target->allocator, "rhs->m_allocator == m_allocator");
    TrnChainClear(target);
    MemCopy(target->values, source->values, sizeof target->values);
    target->first = source->first;
    target->count = source->count;
    source->first = 0;
    source->count = 0;
}

void TrnBoxInit(ChunkBox* box, ChainBuffer* buffer) {
    // Zeroed rather than left as they come, so a leaf's triangles never start from stale memory.
    box->m_boxMap = (uint8_t*)ALLOCZERO(BOX_MAP_BYTES);
    box->leaves = {};
    box->leaves.allocator = buffer;
    TrnBoxEmpty(box);
}

void TrnBoxFree(ChunkBox* box) {
    TrnChainClear(&box->leaves);
    MemFree(box->m_boxMap);
    box->m_boxMap = nullptr;
}

// Leaves the root as the only leaf. Triangle bits beyond the node bits and the leaf chain keep
// what they held.
void TrnBoxEmpty(ChunkBox* box) {
    box->count = 1;
    box->hash = 0;
    box->m_boxMap[0] = 255;
    MemZero(box->m_boxMap + 1, BOX_TRI_BYTE - 1);
}

// Splits the tree down to all 1024 smallest leaves and marks all triangles as present. The hash is
// a fixed value, not the sum that TrnBoxSplit would build up, and the leaf chain is not touched.
void TrnBoxFill(ChunkBox* box) {
    MemSet(box->m_boxMap, 255, BOX_MAP_BYTES);
    box->count = 1024;
    box->hash = 0xFFFFFFFF;
}

// The root has no bit because it always exists. Node n uses bit n - 1, counted from byte 1, so
// node 6 is bit 5 of that byte.
bool TrnBoxExists(const ChunkBox* box, unsigned node) {
    if (!node) return true;
    unsigned bit = node - 1;
    return (box->m_boxMap[1 + bit / 8] >> (bit % 8)) & 1;
}

// The four child bits of a node fill exactly half a byte. Node 5 has children 21 to 24, which are
// bits 20 to 23, the upper half of byte 3.
bool TrnBoxIsSplit(const ChunkBox* box, unsigned node) {
    return node < BOX_SPLIT_NODES && ((box->m_boxMap[1 + node / 2] >> (node & 1) * 4) & 15);
}

// One leaf turns into four, hence the 3 added to the count. Call it only on a node that is not
// split yet, or the count and hash grow again for the same split. The limit of 341 is the number
// of nodes above the smallest level: 1 + 4 + 16 + 64 + 256.
void TrnBoxSplit(ChunkBox* box, unsigned node) {
    ASSERT_TEXT(TrnBoxExists(box, node), "m_boxMap[offset] & mask");
    ASSERT_TEXT(node < (1024 - 1) / 3, "index < (MathRaise4(CHUNK_SIZE_LOG2) - 1) / 3");
    box->m_boxMap[1 + node / 2] |= (uint8_t)(15 << (node & 1) * 4);
    box->count += 3;
    // Uses the count after the addition, so the order of the splits affects the hash as well as
    // the nodes chosen.
    box->hash += (node ^ box->count) | (node << 16);
}

// Climbs from a node to its nearest existing ancestor. If only the root exists, node 22 goes to 5,
// then 1, then 0. A node that exists is returned as it is, even if it is split.
unsigned TrnBoxLeafOf(const ChunkBox* box, unsigned node) {
    while (node && !TrnBoxExists(box, node))
        node = (node - 1) / 4;
    return node;
}

// The map is copied but the leaf chain is moved, so the source keeps its shape and loses its leaf
// list.
void TrnBoxCopy(ChunkBox* target, ChunkBox* source) {
    ASSERT_TEXT(source != target, "rhs != this");
    target->count = source->count;
    target->hash = source->hash;
    MemCopy(target->m_boxMap, source->m_boxMap, BOX_MAP_BYTES);
    ChainMove(&target->leaves, &source->leaves);
}

void TrnBoxTakeLeaves(ChunkBox* target, ChunkBox* source) {
    ASSERT_TEXT(source != target, "rhs != this");
    ChainMove(&target->leaves, &source->leaves);
}

// Compares only the count and hash, without reading the maps.
bool TrnBoxEqual(const ChunkBox* a, const ChunkBox* b) {
    return a->count == b->count && a->hash == b->hash;
}

// Walks the tree depth first with its own stack and replaces the old chain. The result is gathered
// in a local array first, because the number of blocks is known only at the end.
void TrnBoxCollectLeaves(ChunkBox* box) {
    uint16_t stack[BOX_NODES];
    uint16_t leaves[CHUNK_SAMPLES];
    unsigned depth = 0, count = 0;
    stack[depth++] = 0;
    while (depth) {
        unsigned node = stack[--depth];
        if (!TrnBoxIsSplit(box, node)) {
            leaves[count++] = (uint16_t)node;
            continue;
        }
        // Pushed backwards, so they come out in the order of the leaf curve.
        uint8_t order[4];
        // The tables give the child the curve enters first and, for each child, the one that
        // follows it.
        order[0] = s_lod.s_leafFirst[node];
        for (unsigned i = 1; i < 4; ++i)
            order[i] = s_lod.s_leafNext[node][order[i - 1]];
        for (unsigned i = 4; i-- > 0;)
            stack[depth++] = (uint16_t)(4 * node + 1 + order[i]);
    }
    Chain* chain = &box->leaves;
    TrnChainClear(chain);
    chain->count = (uint16_t)count;
    MemCopy(chain->values, leaves, (count < CHAIN_INLINE ? count : CHAIN_INLINE) * sizeof(uint16_t));
    if (count <= CHAIN_INLINE) return;
    // A full tree of 1024 leaves has 1020 left for blocks, which takes 64 of them, the last
    // holding 12 values.
    chain->first = TrnChainAlloc(chain->allocator, count - CHAIN_INLINE);
    unsigned done = CHAIN_INLINE;
    for (uint16_t block = chain->first; block; block = chain->allocator->blocks[block].link) {
        unsigned take = count - done < CHAIN_BLOCK_VALUES ? count - done : CHAIN_BLOCK_VALUES;
        MemCopy(chain->allocator->blocks[block].values, leaves + done, take * sizeof(uint16_t));
        done += take;
    }
}

// Triangle bits of all nodes lie in one run that starts at BOX_TRI_BYTE; the table gives the place
// of a node's first triangle in it.
static unsigned TriBit(unsigned node, unsigned tri) {
    return s_lod.s_boxBitOffset[node] + tri;
}

bool TrnTriExists(const ChunkBox* box, unsigned node, unsigned tri) {
    unsigned bit = TriBit(node, tri);
    return (box->m_boxMap[BOX_TRI_BYTE + bit / 8] >> (bit % 8)) & 1;
}

// Triangles are numbered as two binary trees with roots 0 and 1, so triangle 0 has halves 2 and 3,
// and triangle 1 has 4 and 5. Both halves must exist for it to count as split.
bool TrnTriIsSplit(const ChunkBox* box, unsigned node, unsigned tri) {
    return TrnTriExists(box, node, 2 * tri + 2) && TrnTriExists(box, node, 2 * tri + 3);
}
