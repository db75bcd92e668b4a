// Full-detail cells: which tile lies in which of a cell's three atlas layers, from the types of its corners, and
// the slot grid of the atlas that holds every tile.
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

// Per corner mask (bit n = corner n: top-left, top-right, bottom-left, bottom-right) the one or two quadrant codes
// of an upper layer; bit 15 turns the quadrant by 180 degrees, -1 is none.
static const int32_t s_cornerPatterns[16][2] = {
    {0x8000, 0}, {0x8003, -1},  {0x1, -1},    {0x8000, -1},  {0x8001, -1}, {0x2, -1},     {0x8001, 0x1}, {0x2, 0x1},
    {0x3, -1},   {0x8003, 0x3}, {0x8002, -1}, {0x8000, 0x3}, {0x0, -1},    {0x0, 0x8003}, {0x0, 0x1},    {0x8002, 0x2},
};

TrnDims TrnAtlasTileDims(unsigned count) {
    ASSERT(count <= MAP_TILE_MAX_COUNT);
    unsigned b = 0;
    while (1u << b < count + 1)
        ++b;
    return {1u << (b - b / 2), 1u << (b / 2)};
}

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
    if (tex->cornerChunk[0] == (int)column && tex->cornerChunk[1] == (int)row) return;
    const MapStore* store = &terrain->mapMgr;
    ASSERT(store->tileTypes.Count() && "tileTypes");
    const uint8_t* types = store->tileTypes.Ptr();
    for (unsigned y = 0; y < CHUNK_SIZE; ++y) {
        for (unsigned x = 0; x < CHUNK_SIZE; ++x) {
            unsigned sx = column * CHUNK_SIZE + x, sy = row * CHUNK_SIZE + y;
            const uint8_t corners[4] = {types[store->tileIds.At(sx, sy)], types[store->tileIds.At(sx + 1, sy)],
                                        types[store->tileIds.At(sx, sy + 1)], types[store->tileIds.At(sx + 1, sy + 1)]};
            tex->cornerOrder[y * CHUNK_SIZE + x] = TrnTexCornerOrder(corners);
        }
    }
    tex->cornerChunk[0] = (int)column;
    tex->cornerChunk[1] = (int)row;
}

bool TrnTexCellLayers(const uint8_t tileIds[4], const uint8_t* tileTypes, uint8_t order, unsigned variation,
                      CRandom* random, uint32_t out[3]) {
    unsigned corner[4];
    for (unsigned k = 0; k < 4; ++k)
        corner[k] = order >> (2 * k) & 3;
    unsigned drawn = random->GetUnsigned();
    unsigned v = variation ? variation : drawn & 3;
    out[0] = tileIds[corner[0]] | v << 16;
    out[1] = out[2] = TRN_LAYER_EMPTY;
    unsigned type0 = tileTypes[tileIds[corner[0]]], next = 1;
    unsigned k = 1;
    while (k < 4 && tileTypes[tileIds[corner[k]]] == type0)
        ++k;
    bool fits = true;
    while (k < 4) {
        unsigned first = k, type = tileTypes[tileIds[corner[k]]], mask = 0;
        for (; k < 4 && tileTypes[tileIds[corner[k]]] == type; ++k)
            mask |= 1u << corner[k];
        for (int32_t code : s_cornerPatterns[mask]) {
            if (code < 0) continue;
            if (next == 3) {
                fits = false;
                break;
            }
            out[next++] = tileIds[corner[first]] | (uint32_t)code << 16;
        }
    }
    return fits;
}
