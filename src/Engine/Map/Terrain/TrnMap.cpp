// The terrain's map store: paged grids of heights, tile ids and intensities with a border column and row, the tile
// table, the tile variations, the chunks' height ranges and the compressed shadows of every chunk.
#include <cmath>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

// Keeps a terrain's per-vertex and per-cell data in blocks of 32 x 32 elements, reached through a
// table of block pointers. An extra column and row repeat the last real ones, so code working on a
// cell or chunk can read its far edge without a special case. Loading copies blocks straight from
// the input and then refills that border, which the height ranges depend on. Readers take a cursor
// and its end, and move the cursor only on success. Shadows are kept as one run of variable-length
// codes, with a start and length per chunk, beside fixed-size masks.
static unsigned CeilDiv(unsigned value, unsigned by) {
    return (value + by - 1) / by;
}

// The border column's blocks lie one element apart in shared spare blocks, 32 block rows to a spare block; the
// border row's lie 32 elements apart, 32 block columns to a spare block.
template <typename T> static void GridInit(Grid<T>* grid, TrnDims dims) {
    // For 96 x 64, bx is 3 and by is 2: six full blocks, one column spare and one row spare make 8
    // * 1024 elements, with 4 * 3 block pointers.
    unsigned bx = dims.x / CHUNK_SIZE, by = dims.y / CHUNK_SIZE;
    // The row spares count bx + 1 blocks because the corner block belongs to the border row.
    unsigned columnSpares = CeilDiv(by, 32), rowSpares = CeilDiv(bx + 1, 32);
    unsigned full = bx * by;
    grid->blockCols = bx + 1;
    // The block table points into this storage, so the storage must not be resized while the table
    // is in use.
    grid->storage.SetCountExact((full + columnSpares + rowSpares) * CHUNK_SAMPLES);
    T* spare = grid->storage.Ptr() + (size_t)full * CHUNK_SAMPLES;
    // Only the spare blocks are cleared here; the full blocks are given no values by this
    // function.
    MemZero(spare, (size_t)(columnSpares + rowSpares) * CHUNK_SAMPLES * sizeof(T));
    grid->blocks.SetCountExact((bx + 1) * (by + 1));
    T** blocks = grid->blocks.Ptr();
    for (unsigned y = 0; y < by; ++y) {
        for (unsigned x = 0; x < bx; ++x)
            blocks[y * (bx + 1) + x] = grid->storage.Ptr() + (size_t)(y * bx + x) * CHUNK_SAMPLES;
        // A border block uses only its first column, whose elements lie 32 apart. Blocks starting
        // one element apart therefore interleave without overlap, 32 of them filling one spare
        // block.
        blocks[y * (bx + 1) + bx] = spare + (y / 32) * CHUNK_SAMPLES + y % 32;
    }
    T* rowSpare = spare + (size_t)columnSpares * CHUNK_SAMPLES;
    // Here only the first row of each block is used, 32 elements in sequence, so the starts lie 32
    // apart.
    for (unsigned x = 0; x <= bx; ++x)
        blocks[by * (bx + 1) + x] = rowSpare + (x / 32) * CHUNK_SAMPLES + (x % 32) * 32;
}

template <typename T> static void GridFree(Grid<T>* grid) {
    grid->blocks.Free();
    grid->storage.Free();
}

// The column must be filled before the row: the second loop runs to dims.x inclusive and takes the
// corner from the border element the first loop has just written. The border is a copy, so it goes
// stale when the last real column or row changes.
template <typename T> static void GridFillBorder(Grid<T>* grid, TrnDims dims) {
    for (unsigned y = 0; y < dims.y; ++y)
        grid->At(dims.x, y) = grid->At(dims.x - 1, y);
    for (unsigned x = 0; x <= dims.x; ++x)
        grid->At(x, dims.y) = grid->At(x, dims.y - 1);
}

void TrnMapInit(MapStore* store, TrnDims dims) {
    // The block counts are plain divisions by 32, so a size that is not a multiple would lose its
    // remainder.
    ASSERT(dims.x && dims.y && dims.x % CHUNK_SIZE == 0 && dims.y % CHUNK_SIZE == 0);
    store->dims = dims;
    GridInit(&store->heights, dims);
    unsigned chunks = dims.x / CHUNK_SIZE * (dims.y / CHUNK_SIZE);
    store->chunkRanges.SetCountExact(chunks);
    MemZero(store->chunkRanges.Ptr(), chunks * sizeof(ChunkRange));
    GridInit(&store->tileIds, dims);
    GridInit(&store->intensities, dims);
    TrnShadowStoreInit(&store->shadows, chunks);
    store->variationDims = dims;
    // A variation takes two bits, four cells to a byte: 96 x 64 cells need 1536 bytes.
    store->variations.SetCountExact(dims.x * dims.y / 4);
    MemZero(store->variations.Ptr(), store->variations.Count());
}

void TrnMapFree(MapStore* store) {
    GridFree(&store->heights);
    store->chunkRanges.Free();
    GridFree(&store->tileIds);
    store->tileFlags.Free();
    store->tileTypes.Free();
    GridFree(&store->intensities);
    TrnShadowStoreFree(&store->shadows);
    store->variations.Free();
}

void TrnMapFillBorder(MapStore* store) {
    GridFillBorder(&store->heights, store->dims);
    GridFillBorder(&store->tileIds, store->dims);
    GridFillBorder(&store->intensities, store->dims);
}

// The input holds whole blocks in row order of chunks, without the border, so each is one straight
// copy. Short input returns false before the grid or the cursor changes.
template <typename T> static bool GridRead(Grid<T>* grid, TrnDims dims, const uint8_t** cursor, const uint8_t* end) {
    size_t bytes = (size_t)dims.x * dims.y * sizeof(T);
    if ((size_t)(end - *cursor) < bytes) return false;
    unsigned bx = dims.x / CHUNK_SIZE, by = dims.y / CHUNK_SIZE;
    const uint8_t* at = *cursor;
    for (unsigned y = 0; y < by; ++y) {
        for (unsigned x = 0; x < bx; ++x, at += CHUNK_SAMPLES * sizeof(T))
            MemCopy(grid->blocks[y * (bx + 1) + x], at, CHUNK_SAMPLES * sizeof(T));
    }
    GridFillBorder(grid, dims);
    *cursor += bytes;
    return true;
}

bool TrnGridReadFloat(MapStore* store, Grid<float>* grid, const uint8_t** cursor, const uint8_t* end) {
    return GridRead(grid, store->dims, cursor, end);
}

bool TrnGridReadByte(MapStore* store, Grid<uint8_t>* grid, const uint8_t** cursor, const uint8_t* end) {
    return GridRead(grid, store->dims, cursor, end);
}

// The rectangle counts chunks and excludes x1 and y1. Each chunk covers 33 x 33 vertices, so the
// borders must be filled first, and a height changed on a shared edge affects the ranges on both
// sides of it.
void TrnMapComputeChunkRanges(MapStore* store, const TrnRect& chunks) {
    unsigned columns = store->dims.x / CHUNK_SIZE;
    for (unsigned cy = chunks.y0; cy < chunks.y1; ++cy) {
        for (unsigned cx = chunks.x0; cx < chunks.x1; ++cx) {
            // Starting from the infinities lets the first ordinary height replace both ends.
            ChunkRange range = {HUGE_VALF, -HUGE_VALF};
            for (unsigned y = cy * CHUNK_SIZE; y <= (cy + 1) * CHUNK_SIZE; ++y) {
                for (unsigned x = cx * CHUNK_SIZE; x <= (cx + 1) * CHUNK_SIZE; ++x) {
                    float h = store->heights.At(x, y);
                    range.lowest = h < range.lowest ? h : range.lowest;
                    range.highest = h > range.highest ? h : range.highest;
                }
            }
            store->chunkRanges[cy * columns + cx] = range;
        }
    }
}

// Rows run downwards from the upper edge mapRect[3] while the box's y grows upwards, so row 0 has
// its maximum y there. The first three values are the minimum corner, the last three the maximum.
void TrnMapGetChunkBounds(const MapStore* store, const float mapRect[4], unsigned column, unsigned row, float box[6]) {
    const ChunkRange& range = store->chunkRanges[row * (store->dims.x / CHUNK_SIZE) + column];
    box[0] = mapRect[0] + (float)column * CHUNK_DIMS;
    box[3] = box[0] + CHUNK_DIMS;
    box[4] = mapRect[3] - (float)row * CHUNK_DIMS;
    box[1] = box[4] - CHUNK_DIMS;
    box[2] = range.lowest;
    box[5] = range.highest;
}

void TrnMapSetTileTypes(MapStore* store, unsigned count, const uint8_t* types) {
    store->tileTypes.SetCountExact(count);
    // An empty table skips the copy, so types may be null when count is 0.
    if (count) MemCopy(store->tileTypes.Ptr(), types, count);
}

void TrnMapSetTileFlags(MapStore* store, unsigned count, const uint32_t* flags) {
    store->tileFlags.SetCountExact(count);
    if (count) MemCopy(store->tileFlags.Ptr(), flags, count * sizeof(uint32_t));
}

// The input goes chunk by chunk, 32 rows of 8 bytes, while the store keeps whole map rows. On a
// map 96 wide the stride is 24, so row 2 of chunk (1, 0) lands at 2 * 24 + 8 = 56.
bool TrnMapReadVariations(MapStore* store, const uint8_t** cursor, const uint8_t* end) {
    TrnDims dims = store->variationDims;
    unsigned bytes = dims.x * dims.y / 4;
    if ((size_t)(end - *cursor) < bytes) return false;
    unsigned stride = dims.x / 4;
    const uint8_t* at = *cursor;
    for (unsigned cy = 0; cy < dims.y / CHUNK_SIZE; ++cy) {
        for (unsigned cx = 0; cx < dims.x / CHUNK_SIZE; ++cx) {
            for (unsigned row = 0; row < CHUNK_SIZE; ++row, at += 8)
                MemCopy(store->variations.Ptr() + (cy * CHUNK_SIZE + row) * stride + 8 * cx, at, 8);
        }
    }
    *cursor += bytes;
    return true;
}

// Element e of chunk (cx, cy), row r, column c lies at ((cy * columns + cx) * 32 + r) * 32 + c in block order.
static size_t BlockIndex(TrnDims dims, unsigned x, unsigned y) {
    unsigned columns = dims.x / CHUNK_SIZE;
    // On a map 64 wide, (33, 2) lies in chunk 1 and gives (1 * 32 + 2) * 32 + 1 = 1089.
    return ((size_t)((y / CHUNK_SIZE) * columns + x / CHUNK_SIZE) * CHUNK_SIZE + y % CHUNK_SIZE) * CHUNK_SIZE +
           x % CHUNK_SIZE;
}

// Both arrays hold dims.x * dims.y elements without a border, and must not overlap because
// elements change places as they are copied. TrnRowsToBlocks is the exact inverse.
void TrnBlocksToRows(TrnDims dims, const uint32_t* blocks, uint32_t* rows) {
    for (unsigned y = 0; y < dims.y; ++y)
        for (unsigned x = 0; x < dims.x; ++x)
            rows[(size_t)y * dims.x + x] = blocks[BlockIndex(dims, x, y)];
}

void TrnRowsToBlocks(TrnDims dims, const uint32_t* rows, uint32_t* blocks) {
    for (unsigned y = 0; y < dims.y; ++y)
        for (unsigned x = 0; x < dims.x; ++x)
            blocks[BlockIndex(dims, x, y)] = rows[(size_t)y * dims.x + x];
}

void TrnShadowStoreInit(ShadowStore* store, unsigned count) {
    store->count = count;
    store->entries.SetCountExact(count);
    MemZero(store->entries.Ptr(), count * sizeof(ShadowEntry));
    // The masks are sized but not cleared here; reading or resetting the shadows fills them.
    store->masks.SetCountExact(count * SHADOW_MASK_BYTES);
    store->m_shadowData.SetGrowthStep(256);
}

void TrnShadowStoreFree(ShadowStore* store) {
    store->entries.Free();
    store->m_shadowData.Free();
    store->masks.Free();
}

// Each chunk takes 4 + m + 128 bytes; every field is checked against the end, so codes and masks never run past
// the section.
bool TrnMapReadShadows(ShadowStore* store, const uint8_t** cursor, const uint8_t* end) {
    const uint8_t* at = *cursor;
    size_t left = (size_t)(end - at);
    // Codes are appended below, so those of an earlier load have to go first.
    store->m_shadowData.Trunc(0);
    // Reserves the most the codes can take: the remaining bytes less the fixed 132 per chunk. With
    // two chunks and 1000 bytes left that is 736. The allocation is cut to the real count at the
    // end.
    if (left > (size_t)store->count * (4 + SHADOW_MASK_BYTES))
        store->m_shadowData.SetAllocExact((unsigned)(left - (size_t)store->count * (4 + SHADOW_MASK_BYTES)), 0);
    for (unsigned i = 0; i < store->count; ++i) {
        // A failure here or below leaves the cursor alone, but the entries, codes and masks
        // already read have replaced the old ones.
        if ((size_t)(end - at) < 4) return false;
        uint32_t bytes = ReadLe32(at);
        at += 4;
        if ((size_t)(end - at) < (size_t)bytes + SHADOW_MASK_BYTES) return false;
        // The count before appending is where this chunk's code starts, so the entry must be
        // recorded first.
        store->entries[i] = {bytes, store->m_shadowData.Count()};
        store->m_shadowData.AddBytes(at, bytes);
        at += bytes;
        MemCopy(store->masks.Ptr() + (size_t)i * SHADOW_MASK_BYTES, at, SHADOW_MASK_BYTES);
        at += SHADOW_MASK_BYTES;
    }
    store->m_shadowData.SetAllocExact(store->m_shadowData.Count(), store->m_shadowData.Count());
    *cursor = at;
    return true;
}

// Writes the layout TrnMapReadShadows expects: length, code, mask. Chunks sharing one code after a
// reset each write their own copy, so reading the result back gives them separate codes.
void TrnMapWriteShadows(const ShadowStore* store, TArray<uint8_t>* buffer) {
    for (unsigned i = 0; i < store->count; ++i) {
        const ShadowEntry& entry = store->entries[i];
        uint8_t bytes[4];
        WriteLe32(bytes, entry.bytes);
        buffer->AddBytes(bytes, 4);
        if (entry.bytes) buffer->AddBytes(store->m_shadowData.Ptr() + entry.start, entry.bytes);
        buffer->AddBytes(store->masks.Ptr() + (size_t)i * SHADOW_MASK_BYTES, SHADOW_MASK_BYTES);
    }
}

// Every chunk shares the one code of an empty bitmap.
void TrnMapResetShadows(ShadowStore* store) {
    static const uint8_t s_empty[SHADOW_BYTES] = {};
    // The array is first sized as a full bitmap to give the encoder room, then cut to the length
    // it reports.
    store->m_shadowData.SetCountExact(SHADOW_BYTES);
    unsigned bytes = TrnShadowEncodeMap(s_empty, SHADOW_BITS, SHADOW_STRIDE, SHADOW_BITS, store->m_shadowData.Ptr(),
                                        store->m_shadowData.Term());
    ASSERT_TEXT(bytes, "result");
    store->m_shadowData.SetAllocExact(bytes, bytes);
    MemZero(store->masks.Ptr(), store->masks.Count());
    for (unsigned i = 0; i < store->count; ++i)
        store->entries[i] = {bytes, 0};
}

// Column and row count chunks. The bitmap belongs to the caller, and the decoder's verdict is
// passed on, so the result needs checking.
bool TrnMapDecodeChunkShadow(const MapStore* store, unsigned column, unsigned row, uint8_t bitmap[SHADOW_BYTES]) {
    unsigned index = row * (store->dims.x / CHUNK_SIZE) + column;
    ASSERT(index < store->shadows.count);
    const ShadowEntry& entry = store->shadows.entries[index];
    return TrnShadowDecodeMap(entry.bytes, store->shadows.m_shadowData.Ptr() + entry.start, bitmap, SHADOW_BITS,
                              SHADOW_STRIDE, SHADOW_BITS);
}

// The rectangle excludes x1 and y1, so the largest allowed values, dims + 1, take in the border
// column and row. Equal ends are accepted and yield no elements.
template <typename T> static TrnGridCursor<T> GridCursor(const Terrain* terrain, const TrnRect& rect) {
    ASSERT(rect.x1 <= terrain->dims.x + 1);
    ASSERT(rect.y1 <= terrain->dims.y + 1);
    ASSERT(rect.x0 <= rect.x1);
    ASSERT(rect.y0 <= rect.y1);
    return {terrain, rect, rect.x0, rect.y0};
}

TrnGridCursor<float> TrnMapHeightCursor(const Terrain* terrain, const TrnRect& rect) {
    ASSERT(terrain);
    return GridCursor<float>(terrain, rect);
}

TrnGridCursor<uint8_t> TrnMapTileIdCursor(const Terrain* terrain, const TrnRect& rect) {
    return GridCursor<uint8_t>(terrain, rect);
}

// The unnamed pointer is never read; its type alone picks the overload, so Next reaches the
// heights with a float and the tile ids with a byte.
static const Grid<float>& CursorGrid(const Terrain* terrain, float*) {
    return terrain->mapMgr.heights;
}
static const Grid<uint8_t>& CursorGrid(const Terrain* terrain, uint8_t*) {
    return terrain->mapMgr.tileIds;
}

// Goes along each row, then down. With x from 1 to 3 and y from 0 to 2 it gives (1,0), (2,0),
// (1,1), (2,1), then false; further calls stay false and leave the value untouched.
template <typename T> bool TrnGridCursor<T>::Next(T* value) {
    if (x >= rect.x1) {
        x = rect.x0;
        ++y;
    }
    // Without the test for equal x ends, a rectangle with no columns would still read an element
    // at x0.
    if (y >= rect.y1 || rect.x0 == rect.x1) return false;
    *value = CursorGrid(terrain, value).At(x++, y);
    return true;
}
// The body of Next is defined in this source file, so other sources can link only against the
// types instantiated here.
template struct TrnGridCursor<float>;
template struct TrnGridCursor<uint8_t>;

TrnDims TrnGetDims(const Terrain* terrain) {
    return terrain->dims;
}

// Copies the heights in row order without the border, replacing whatever the array held.
void TrnGetHeights(const Terrain* terrain, TrnDims* dims, TArray<float>* heights) {
    ASSERT(terrain);
    *dims = terrain->dims;
    heights->SetCount(dims->x * dims->y);
    for (unsigned y = 0; y < dims->y; ++y)
        for (unsigned x = 0; x < dims->x; ++x)
            (*heights)[y * dims->x + x] = terrain->mapMgr.heights.At(x, y);
}

uint32_t TrnGetTileFlags(const Terrain* terrain, unsigned x, unsigned y) {
    ASSERT(terrain);
    // Equality is allowed because the border column and row hold tile ids too.
    ASSERT(x <= terrain->dims.x && y <= terrain->dims.y);
    unsigned tileId = terrain->mapMgr.tileIds.At(x, y);
    ASSERT(tileId < terrain->mapMgr.GetTileCount());
    return terrain->mapMgr.tileFlags[tileId];
}

// The pointer leads into the store's own array, so it should not be kept across TrnMapSetTileFlags
// or TrnMapFree.
const uint32_t* TrnGetTileFlagTable(const Terrain* terrain, unsigned* count) {
    ASSERT(terrain);
    ASSERT(count);
    *count = terrain->mapMgr.GetTileCount();
    return terrain->mapMgr.tileFlags.Ptr();
}

unsigned TrnMapGetVariation(const MapStore* store, unsigned x, unsigned y) {
    // The shift binds before the mask. For x = 6 this takes byte 1 of the row and shifts it by 4.
    // There is no border here, so x and y must stay below the map size.
    return store->variations[y * (store->dims.x / 4) + x / 4] >> (2 * (x % 4)) & 3;
}

// The order is upper left, upper right, lower left, lower right. Cells in the last column or row
// get their far corners from the border.
void TrnMapGetCellTiles(const MapStore* store, unsigned x, unsigned y, uint8_t ids[4]) {
    ids[0] = store->tileIds.At(x, y);
    ids[1] = store->tileIds.At(x + 1, y);
    ids[2] = store->tileIds.At(x, y + 1);
    ids[3] = store->tileIds.At(x + 1, y + 1);
}
