// Full-detail cells: which tile lies in which of a cell's three atlas layers, from the types of its corners, and
// the slot grid of the atlas that holds every tile.
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

// Turns the tile ids at a cell's four corners into three layer codes, then into texture
// coordinates, and fills the atlas those coordinates point into. TrnTexCornerOrder sorts the
// corners by type, TrnTexCornerGroups gathers equal types into masks, TrnTexCellLayers turns the
// masks into tile and quadrant codes, and TrnTexCellEmit writes the coordinates. TrnAtlasReset has
// to run before TrnAtlasAddTile, which relies on the slot size and write position set there.
constexpr unsigned SLOT_TEXELS = 256;
constexpr unsigned ATLAS_LEVELS = 6;
constexpr uint32_t ATLAS_FLAGS =
    GR_TEXTURE_HIGH_PRIORITY | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_NO_LOD_SKIP;

// Per corner mask (bit n = corner n: top-left, top-right, bottom-left, bottom-right) the one or two quadrant codes
// of an upper layer; bit 15 turns the quadrant by 180 degrees, -1 is none.
static const int32_t s_cornerPatterns[16][2] = {
    {0x8000, 0}, {0x8003, -1},  {0x1, -1},    {0x8000, -1},  {0x8001, -1}, {0x2, -1},     {0x8001, 0x1}, {0x2, 0x1},
    {0x3, -1},   {0x8003, 0x3}, {0x8002, -1}, {0x8000, 0x3}, {0x0, -1},    {0x0, 0x8003}, {0x0, 0x1},    {0x8002, 0x2},
};

// Finds the smallest power of two that holds count tiles plus slot 0; an odd exponent makes the
// grid wider than high. Five tiles need 6 slots, so b is 3 and the grid is 4 x 2; zero tiles give
// 1 x 1.
TrnDims TrnAtlasTileDims(unsigned count) {
    ASSERT(count <= MAP_TILE_MAX_COUNT);
    unsigned b = 0;
    while (1u << b < count + 1)
        ++b;
    return {1u << (b - b / 2), 1u << (b / 2)};
}

// Sorts the corners by rising type and packs their numbers two bits each, lowest type in the low
// bits. Types {5, 1, 1, 1} give corners 1, 2, 3, 0, packed as 0x39. The exchange sort can reverse
// equal types: {2, 1, 1, 0} gives 3, 2, 1, 0. That order decides which tile id stands for a group,
// so another sort could change the picture.
uint8_t TrnTexCornerOrder(const uint8_t types[4]) {
    uint8_t type[4] = {types[0], types[1], types[2], types[3]}, corner[4] = {0, 1, 2, 3};
    static const uint8_t pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (const uint8_t* p : pairs) {
        if (type[p[0]] <= type[p[1]]) continue;
        uint8_t t = type[p[0]], c = corner[p[0]];
        type[p[0]] = type[p[1]], corner[p[0]] = corner[p[1]];
        type[p[1]] = t, corner[p[1]] = c;
    }
    return (uint8_t)(corner[0] | corner[1] << 2 | corner[2] << 4 | corner[3] << 6);
}

void TrnTexComputeCornerOrder(Terrain* terrain, unsigned column, unsigned row) {
    TexState* tex = &terrain->m_tex;
    // The table holds one chunk at a time and is keyed by position alone, so code that changes
    // tile ids or types has to invalidate cornerChunk.
    if (tex->cornerChunk[0] == (int)column && tex->cornerChunk[1] == (int)row) return;
    const MapStore* store = &terrain->mapMgr;
    ASSERT_TEXT(store->tileTypes.Count(), "tileTypes");
    const uint8_t* types = store->tileTypes.Ptr();
    for (unsigned y = 0; y < CHUNK_SIZE; ++y) {
        for (unsigned x = 0; x < CHUNK_SIZE; ++x) {
            uint8_t ids[4];
            TrnMapGetCellTiles(store, column * CHUNK_SIZE + x, row * CHUNK_SIZE + y, ids);
            const uint8_t corners[4] = {types[ids[0]], types[ids[1]], types[ids[2]], types[ids[3]]};
            tex->cornerOrder[y * CHUNK_SIZE + x] = TrnTexCornerOrder(corners);
        }
    }
    tex->cornerChunk[0] = (int)column;
    tex->cornerChunk[1] = (int)row;
}

// Corners of equal type are neighbours in order, so one pass collects them. A group keeps the tile
// id of its first corner even if the others have different ids of the same type. With order 0x39
// and types {5, 1, 1, 1} the masks are 14 and 1. Returns 1 to 4 groups.
unsigned TrnTexCornerGroups(const uint8_t tileIds[4], const uint8_t* tileTypes, uint8_t order, TrnCornerGroup out[4]) {
    unsigned count = 0, lastType = 0;
    for (unsigned k = 0; k < 4; ++k) {
        unsigned corner = order >> (2 * k) & 3, type = tileTypes[tileIds[corner]];
        // The test of count opens the first group even when its type is 0, the start value of
        // lastType.
        if (!count || type != lastType) out[count++] = {tileIds[corner], 0};
        out[count - 1].mask |= (uint8_t)(1u << corner);
        lastType = type;
    }
    return count;
}

bool TrnTexCellLayers(const uint8_t tileIds[4], const uint8_t* tileTypes, uint8_t order, unsigned variation,
                      CRandom* random, uint32_t out[3]) {
    TrnCornerGroup groups[4];
    unsigned count = TrnTexCornerGroups(tileIds, tileTypes, order, groups);
    // Drawn even when the map fixes the variation, so each cell uses up one number and later cells
    // do not shift.
    unsigned drawn = random->GetUnsigned();
    unsigned v = variation ? variation : drawn & 3;
    // The lowest type fills the whole cell, so its quadrant comes from the variation and not from
    // its mask.
    out[0] = groups[0].tileId | v << 16;
    out[1] = out[2] = TRN_LAYER_EMPTY;
    unsigned next = 1;
    for (unsigned g = 1; g < count; ++g) {
        for (int32_t code : s_cornerPatterns[groups[g].mask]) {
            if (code < 0) continue;
            // Only two codes fit above the base. Four groups always need three, and so do three
            // groups when an upper one covers a diagonal (mask 6 or 9). The codes already written
            // stay valid.
            if (next == 3) return false;
            out[next++] = groups[g].tileId | (uint32_t)code << 16;
        }
    }
    return true;
}

static void CopyToSlot(Atlas* atlas, uint8_t** bits) {
    ASSERT_TEXT(atlas->m_advTilePos.x < atlas->m_tileDims.x, "m_advTilePos.x < m_tileDims.x");
    ASSERT_TEXT(atlas->m_advTilePos.y < atlas->m_tileDims.y, "m_advTilePos.y < m_tileDims.y");
    if (!atlas->texture) return;
    HGrTexture slot = GrTextureCreate(bits, GR_FORMAT_DXT3, {SLOT_TEXELS, SLOT_TEXELS}, 9, 0);
    GrTextureCopy(atlas->texture, {SLOT_TEXELS * atlas->m_advTilePos.x, SLOT_TEXELS * atlas->m_advTilePos.y}, slot, 0);
    HandleClose(slot);
}

// Slots fill row by row. After the last one y equals the grid height, and the asserts in
// CopyToSlot stop a further tile.
static void Advance(Atlas* atlas) {
    if (++atlas->m_advTilePos.x < atlas->m_tileDims.x) return;
    atlas->m_advTilePos.x = 0;
    ++atlas->m_advTilePos.y;
}

// The atlas texture exists only where graphics objects are made; the slot layout always does.
void TrnAtlasReset(Atlas* atlas, unsigned count) {
    if (atlas->texture) HandleClose(atlas->texture);
    atlas->texture = nullptr;
    TrnDims dims = TrnAtlasTileDims(count);
    atlas->m_tileDims = dims;
    ImgDims size = {SLOT_TEXELS * dims.x, SLOT_TEXELS * dims.y};
    // With four slots across, the atlas is 1024 texels wide: quadrant 1 starts at 136.5 texels and
    // spans 128 - 17 = 111, ending at 247.5, which is 8.5 short of the slot's edge.
    for (unsigned axis = 0; axis < 2; ++axis) {
        float texel = 1.0f / (float)(axis ? size.y : size.x);
        atlas->slotSize[axis] = 1.0f / (float)(axis ? dims.y : dims.x);
        // Quadrants are sampled 8.5 texels inside their edges, so filtering and mip levels stay in the quadrant.
        atlas->patternCell[axis] = atlas->slotSize[axis] / 2 - 17 * texel;
        for (unsigned q = 0; q < 4; ++q)
            atlas->patternOrigin[q][axis] = (float)(SLOT_TEXELS / 2 * (axis ? q >> 1 : q & 1)) * texel + 8.5f * texel;
        // Slot 0 lies at the atlas origin, so half a slot is its centre, far from any neighbouring
        // tile.
        atlas->emptyOrigin[axis] = atlas->slotSize[axis] / 2;
        atlas->emptySize[axis] = texel;
    }
    if (PropIsInteractive()) atlas->texture = GrTextureCreateEmpty(GR_FORMAT_DXT3, size, ATLAS_LEVELS, ATLAS_FLAGS);
    // Slot 0: transparent mid-grey, under every empty layer.
    static const uint8_t grey[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    uint8_t** bits = TrnTexSolidImage({SLOT_TEXELS, SLOT_TEXELS}, 9, grey);
    atlas->m_advTilePos = {0, 0};
    CopyToSlot(atlas, bits);
    GrImageFree(bits);
    Advance(atlas);
}

// The origin has to be taken before Advance moves the position. The full-detail image is released
// here even when there is no texture, and the null pointer keeps TrnTexRecordFree from freeing it
// again.
void TrnAtlasAddTile(Atlas* atlas, TileRecord* record) {
    record->atlasOrigin[0] = (float)atlas->m_advTilePos.x * atlas->slotSize[0];
    record->atlasOrigin[1] = (float)atlas->m_advTilePos.y * atlas->slotSize[1];
    CopyToSlot(atlas, record->highDetail);
    Advance(atlas);
    GrImageFree(record->highDetail);
    record->highDetail = nullptr;
}

void TrnAtlasFree(Atlas* atlas) {
    if (atlas->texture) HandleClose(atlas->texture);
    atlas->texture = nullptr;
    for (unsigned i = 0; i < atlas->tiles.Count(); ++i)
        TrnTexRecordFree(atlas->tiles[i]);
    atlas->tiles.Free();
}

// An id past the end falls back to tile 0, so at least one tile must be loaded.
const TileRecord* TrnTexTile(const Atlas* atlas, unsigned tileId) {
    return atlas->tiles[tileId < atlas->tiles.Count() ? tileId : 0];
}

void TrnTexFourthLayer(TexState* tex, unsigned x, unsigned y) {
    if (tex->fourthLayerLogged) return;
    tex->fourthLayerLogged = true;
    LogMsg(LOG_TYPE_ERROR, u"Terrain: the cell at sample (%u, %u) has four tile types; the highest is not drawn.", x,
           y);
}

void TrnTexCellEmit(const Atlas* atlas, const uint32_t codes[3], float* vertices) {
    for (unsigned layer = 0; layer < 3; ++layer) {
        uint32_t code = codes[layer];
        float pairs[4][2];
        // Tested before decoding: bit 31 is also set in turned codes, so TRN_LAYER_EMPTY has to
        // lie above every real code.
        if (code >= TRN_LAYER_EMPTY) {
            const float *e = atlas->emptyOrigin, *size = atlas->emptySize;
            const float empty[4][2] = {
                {e[0], e[1]}, {e[0] + size[0], e[1]}, {e[0], e[1] + size[1]}, {e[0] + size[0], e[1] + size[1]}};
            MemCopy(pairs, empty, sizeof pairs);
        } else {
            unsigned quadrant = code >> 16 & 0x7FFF;
            ASSERT(quadrant < 4);
            const TileRecord* record = TrnTexTile(atlas, code & 0xFFFF);
            float a = record->atlasOrigin[0] + atlas->patternOrigin[quadrant][0];
            float b = record->atlasOrigin[1] + atlas->patternOrigin[quadrant][1];
            float du = atlas->patternCell[0], dv = atlas->patternCell[1];
            const float quad[4][2] = {{a, b}, {a + du, b}, {a, b + dv}, {a + du, b + dv}};
            // Bit 31 turns the quadrant by 180 degrees: the corners in reverse order.
            for (unsigned v = 0; v < 4; ++v)
                MemCopy(pairs[v], quad[code >> 31 ? 3 - v : v], sizeof pairs[v]);
        }
        for (unsigned v = 0; v < 4; ++v) {
            // Floats 6 to 11 of each vertex hold the three coordinate pairs; the vertices come in
            // corner order, top-left to bottom-right.
            float* uv = vertices + v * FULL_FLOATS + 6 + 2 * layer;
            uv[0] = pairs[v][0];
            uv[1] = pairs[v][1];
        }
    }
}
