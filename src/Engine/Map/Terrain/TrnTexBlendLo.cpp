// Low-detail chunk textures (texture phases 3 and 4): every cell blends the low-detail images of its corners' tiles
// into a DXT1 image, row steps at a time, for the chunk's texture level up to level 3; the smaller levels are
// halved from there.
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

namespace {

// Builds a chunk's low-detail DXT1 texture in slices paid for from a time budget.
// TrnTexBlendLoStep blends a few cell rows per call, through BlendCell, until every level up to 3
// is drawn, then moves the task to phase 4. TrnTexBlendLoMips derives the remaining levels in one
// go and sets phase 5. Both work on the head of the texture queue and share loResBuffer, which the
// first step allocates.
constexpr unsigned TILE_LEVELS = 4;
constexpr unsigned s_rowsPerStep[TILE_LEVELS] = {1, 4, 16, 32};
constexpr unsigned s_rowBlocks[TILE_LEVELS] = {2048, 512, 128, 32};
constexpr unsigned s_costFactor[TILE_LEVELS] = {700, 748, 983, 1147};
constexpr unsigned s_variationCell[4] = {12, 2, 5, 8};
constexpr int64_t MIPS_COST = 265;

// One cell of (8 >> level)^2 blocks; rowBytes is the output's bytes per block row.
void BlendCell(Terrain* terrain, unsigned level, unsigned x, unsigned y, uint8_t* out, unsigned rowBytes) {
    // Needs the corner order of the chunk that holds x and y, which TrnTexBlendLoStep computes
    // beforehand.
    ASSERT(level < TILE_LEVELS);
    TexState* tex = &terrain->m_tex;
    const MapStore* store = &terrain->mapMgr;
    ASSERT_TEXT(store->tileTypes.Count(), "tileType");
    uint8_t ids[4];
    TrnMapGetCellTiles(store, x, y, ids);
    uint8_t order = tex->cornerOrder[(y % CHUNK_SIZE) * CHUNK_SIZE + x % CHUNK_SIZE];
    TrnCornerGroup groups[4];
    unsigned count = TrnTexCornerGroups(ids, store->tileTypes.Ptr(), order, groups);
    // Groups run from lowest to highest type, so cutting the count drops the highest one.
    if (count > 3) {
        TrnTexFourthLayer(tex, x, y);
        count = 3;
    }
    unsigned drawn = tex->random.GetUnsigned();
    unsigned v = TrnMapGetVariation(store, x, y);
    v = v ? v : drawn & 3;
    unsigned side = 8 >> level, cellBytes = side * side * 16;
    const uint8_t* source[3] = {};
    for (unsigned g = 0; g < count; ++g) {
        // Upper groups pick the mosaic tile numbered by their corner mask. The base takes one of
        // the tiles 12, 2, 5 and 8, which are the four plain quadrants.
        unsigned cell = g ? groups[g].mask : s_variationCell[v];
        source[g] = TrnTexTile(&tex->atlas, groups[g].tileId)->lowDetail[level] + cell * cellBytes;
    }
    TrnBlendLayer layers[3] = {};
    for (unsigned by = 0; by < side; ++by) {
        for (unsigned bx = 0; bx < side; ++bx) {
            for (unsigned g = 0; g < count; ++g) {
                // Each 16-byte DXT3 block gives its alpha half as weights and its colour half as a
                // DXT1 block. Blocks of a tile lie in drawing order, so the pointer just moves on.
                // Layers past count keep a zero mask and are skipped.
                layers[g].mask = ReadLe64(source[g]);
                MemCopy(layers[g].block, source[g] + 8, 8);
                source[g] += 16;
            }
            TrnDxtBlendSelect(layers, out + by * rowBytes + bx * 8);
        }
    }
}

Chunk* HeadChunk(Terrain* terrain, TextureTask** task) {
    *task = terrain->m_taskMgr.queues[TASK_TEXTURE].head;
    ASSERT_TEXT(*task, "task");
    Chunk* chunk = TrnChunkGet(&terrain->m_chunkMgr, (*task)->x, (*task)->y);
    ASSERT(chunk);
    return chunk;
}

// Levels of 2 and 1 texels still take a whole block.
unsigned BlocksPerSide(unsigned texels) {
    return texels > 4 ? texels / 4 : 1;
}

} // namespace

bool TrnTexBlendLoStep(Terrain* terrain, int64_t* budget) {
    TextureTask* task;
    Chunk* chunk = HeadChunk(terrain, &task);
    TexState* tex = &terrain->m_tex;
    // The step packs the level relative to base in its high half and the next cell row in its low
    // half; level itself counts from the 1024-texel size.
    unsigned k = task->step >> 16, row = task->step & 0xFFFF, base = chunk->m_texBuildLevel, level = base + k;
    ASSERT(level < TILE_LEVELS);
    uint64_t product = (uint64_t)s_costFactor[level] * s_rowBlocks[level] * s_rowsPerStep[level];
    // The cap is 1000. Level 0 gives 700 * 2048 * 1 / 1024 = 1400, and levels 1 to 3 also exceed
    // it, so each step costs 1000 with these tables.
    int64_t cost = product < 0xFA400 ? (int64_t)(product / 1024) : 1000;
    // Nothing has changed yet, so the same step can be tried again with a larger budget.
    if (*budget < cost) return false;
    *budget -= cost;
    TrnTexComputeCornerOrder(terrain, task->x, task->y);
    // Step 0 occurs only at the first rows of the base level; later steps have a row or a level
    // above zero.
    if (!task->step) {
        TrnTexSeedChunk(tex, chunk);
        ASSERT_TEXT(!tex->loResBuffer, "!m_loResBuffer");
        tex->loResBuffer = GrImageAlloc(GR_FORMAT_DXT1, {1024u >> base, 1024u >> base}, 0, nullptr);
    }
    unsigned cellBlocks = 8 >> level, rowBytes = (256 >> level) * 8;
    uint8_t* image = tex->loResBuffer[k];
    unsigned last = row + s_rowsPerStep[level];
    for (; row < last; ++row)
        for (unsigned c = 0; c < CHUNK_SIZE; ++c)
            BlendCell(terrain, level, task->x * CHUNK_SIZE + c, task->y * CHUNK_SIZE + row,
                      image + row * cellBlocks * rowBytes + c * cellBlocks * 8, rowBytes);
    if (row < CHUNK_SIZE) {
        task->step = k << 16 | row;
        return true;
    }
    // Every level draws the same variations.
    TrnTexSeedChunk(tex, chunk);
    if (level == TILE_LEVELS - 1) {
        task->step = 0;
        task->phase = 4;
    } else {
        task->step = (k + 1) << 16;
    }
    return true;
}

bool TrnTexBlendLoMips(Terrain* terrain, int64_t* budget) {
    TextureTask* task;
    Chunk* chunk = HeadChunk(terrain, &task);
    if (*budget < MIPS_COST) return false;
    *budget -= MIPS_COST;
    unsigned base = chunk->m_texBuildLevel, size = 1024 >> base;
    uint8_t** image = terrain->m_tex.loResBuffer;
    // With base 0 this covers levels 4 to 10, from 64 texels down to 1. Each level reads the one
    // before it, so the order matters.
    for (unsigned i = TILE_LEVELS - base; i <= 10 - base; ++i) {
        unsigned from = BlocksPerSide(size >> (i - 1)), to = BlocksPerSide(size >> i);
        for (unsigned y = 0; y < to; ++y) {
            for (unsigned x = 0; x < to; ++x) {
                uint8_t* out = image[i] + (y * to + x) * 8;
                if (from > 1) {
                    TrnDxtReduceBlocks(image[i - 1] + (2 * y * from + 2 * x) * 8, from * 8, out);
                    continue;
                }
                // One block left: it stands for all four.
                uint8_t square[32];
                for (unsigned q = 0; q < 4; ++q)
                    MemCopy(square + 8 * q, image[i - 1], 8);
                TrnDxtReduceBlocks(square, 16, out);
            }
        }
    }
    task->phase = 5;
    return true;
}
