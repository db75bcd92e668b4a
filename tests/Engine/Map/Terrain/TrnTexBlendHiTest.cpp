// Full-detail cells: corner order, layer codes and the atlas's slot grid; and the light settings they draw with.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Map/Terrain/TrnChunkFixture.h"

namespace TrnTexBlendHiTestFile {

TEST(TrnTexBlendHiTest, AtlasSlotsHoldTheTilesAndTheDefault) {
    const struct {
        unsigned count, x, y;
    } cases[] = {{0, 1, 1}, {1, 2, 1}, {5, 4, 2}, {7, 4, 2}, {8, 4, 4}, {63, 8, 8}};
    for (const auto& c : cases) {
        TrnDims dims = TrnAtlasTileDims(c.count);
        EXPECT_EQ(dims.x, c.x) << c.count;
        EXPECT_EQ(dims.y, c.y) << c.count;
    }
}

TEST(TrnTexBlendHiTest, CornerOrderSortsByType) {
    const struct {
        uint8_t types[4];
        uint8_t order;
    } cases[] = {
        {{2, 2, 2, 2}, 0xE4}, // ties keep the corner order
        {{7, 1, 7, 1}, 0x2D}, // corners 1, 3, 2, 0
        {{4, 3, 2, 1}, 0x1B},
        {{1, 9, 5, 5}, 0x78}, // 0, 2, 3, 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrnTexCornerOrder(c.types), c.order) << (unsigned)c.order;
}

TEST(TrnTexBlendHiTest, CornerOrderTableFollowsTheChunk) {
    ITerrain::Terrain* terrain = TrnTestTerrain({64, 64}, [](unsigned, unsigned) { return 0.0f; });
    ITerrain::MapStore* store = &terrain->mapMgr;
    const uint8_t types[2] = {0, 5};
    TrnMapSetTileTypes(store, 2, types);
    for (unsigned y = 0; y <= 64; ++y)
        for (unsigned x = 0; x <= 64; ++x)
            store->tileIds.At(x, y) = x >= 40;
    TrnTexComputeCornerOrder(terrain, 1, 0);
    const uint8_t* order = terrain->m_tex.cornerOrder;
    EXPECT_EQ(order[0], 0xE4);
    EXPECT_EQ(order[7], 0xD8);  // corners 0, 2 then 1, 3
    EXPECT_EQ(order[31], 0xE4); // the border column serves the last cell
    // Cached for the same chunk; another chunk reads the grid again.
    store->tileIds.At(32, 0) = 1;
    TrnTexComputeCornerOrder(terrain, 1, 0);
    EXPECT_EQ(order[0], 0xE4);
    TrnTexComputeCornerOrder(terrain, 0, 0);
    EXPECT_EQ(order[31], 0x78); // only the top-right corner of type 5
    TrnDestroy(terrain);
}

struct Cell {
    uint8_t ids[4];
    unsigned variation;
    uint32_t layers[3];
    bool fits;
};

TEST(TrnTexBlendHiTest, CellLayersFromCornerTypes) {
    // Tile id n has type types[n]; tiles 1 and 3 share type 1.
    const uint8_t types[5] = {0, 1, 2, 1, 3};
    const uint32_t E = TRN_LAYER_EMPTY;
    const Cell cells[] = {
        // One type: layer 0 only, variation 2 as given.
        {{2, 2, 2, 2}, 2, {0x20002, E, E}, true},
        // Base tile 0 at top-left; tile 2 on the right column (mask 10: 0x8002), tile 4 bottom-left (mask 4).
        {{0, 2, 4, 2}, 1, {0x10000, 0x80020002, 0x80010004}, true},
        // Three types, tile 0 on the top row: tile 1 bottom-left (mask 4), tile 2 bottom-right (mask 8: 0x3).
        {{0, 0, 1, 2}, 3, {0x30000, 0x80010001, 0x30002}, true},
        // Equal types from different tiles group under the first sorted corner's tile (order 0, 3, 2, 1: tile 3),
        // a diagonal pair (mask 6) taking two codes.
        {{0, 1, 3, 0}, 1, {0x10000, 0x80010003, 0x10003}, true},
        // A diagonal pair of the top type over a third type needs three upper layers: the lowest three are kept.
        {{0, 2, 2, 1}, 1, {0x10000, 0x30001, 0x80010002}, false},
    };
    for (const Cell& cell : cells) {
        uint8_t cornerTypes[4];
        for (unsigned i = 0; i < 4; ++i)
            cornerTypes[i] = types[cell.ids[i]];
        CRandom random;
        uint32_t out[3];
        EXPECT_EQ(TrnTexCellLayers(cell.ids, types, TrnTexCornerOrder(cornerTypes), cell.variation, &random, out),
                  cell.fits);
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(out[i], cell.layers[i]) << std::hex << cell.layers[0] << " layer " << i;
    }
}

TEST(TrnTexBlendHiTest, VariationZeroDrawsOnePerCell) {
    const uint8_t types[1] = {0}, ids[4] = {0, 0, 0, 0};
    CRandom random, expected;
    random.Seed(5 << 16 ^ 9);
    expected.Seed(5 << 16 ^ 9);
    for (unsigned cell = 0; cell < 8; ++cell) {
        uint32_t out[3];
        TrnTexCellLayers(ids, types, 0xE4, cell & 1 ? 2 : 0, &random, out);
        unsigned drawn = expected.GetUnsigned(); // drawn also where the variation is given
        EXPECT_EQ(out[0] >> 16, cell & 1 ? 2 : drawn & 3) << cell;
    }
}

TEST(TrnTexBlendHiTest, BaseColourAndLightDirection) {
    ITerrain::Terrain* terrain = TrnTestTerrain({32, 32}, [](unsigned, unsigned) { return 0.0f; });
    const ITerrain::TexState* tex = &terrain->m_tex;
    const struct {
        uint8_t bgr[3];
        uint32_t word;
    } cases[] = {{{20, 20, 20}, 0x10A210A2}, {{0, 0, 255}, 0x28002800}, {{0, 0, 0}, 0}};
    for (const auto& c : cases) {
        TrnTexSetBaseColorRgb(terrain, c.bgr);
        EXPECT_EQ(tex->baseColor, c.word);
    }
    TrnTexSetElevation(terrain, (float)M_PI / 2);
    EXPECT_NEAR(tex->lightDir[0], 0, 1e-7);
    EXPECT_EQ(tex->lightDir[1], 0);
    EXPECT_FLOAT_EQ(tex->lightDir[2], 1);
    TrnDestroy(terrain);
}

} // namespace TrnTexBlendHiTestFile
