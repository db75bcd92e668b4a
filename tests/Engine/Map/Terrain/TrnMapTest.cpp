// The terrain's map store: paged grids with their border, chunk ranges, tiles, variations and the shadow store.
#include <gtest/gtest.h>

#include "Engine/Map/Terrain/TerrainFixture.h"

namespace TrnMapTestFile {

// Owns one terrain for a test's scope, so the pointer from Store() is good only while this object
// lives. The world rectangle starts at 0, 0 and gives each sample XY_DIST on both axes.
struct TerrainPtr {
    ITerrain::Terrain* terrain;
    explicit TerrainPtr(TrnDims dims) {
        const float rect[4] = {0, 0, (float)(dims.x * XY_DIST), (float)(dims.y * XY_DIST)};
        terrain = TrnAlloc(dims, 0, rect);
    }
    ~TerrainPtr() { TrnDestroy(terrain); }
    ITerrain::MapStore* Store() { return &terrain->mapMgr; }
};

// Element values that name their place: y * 10000 + x, written in chunk-block order.
std::vector<float> BlockOrdered(TrnDims dims, float (*value)(unsigned x, unsigned y)) {
    // Blocks of 32 x 32 samples come row by row, each finished before the next begins. For 64 x 64
    // samples, entry 1024 is the value at (32, 0) and entry 2048 the one at (0, 32). The
    // dimensions must be multiples of 32, as the divisions drop a remainder.
    std::vector<float> out;
    for (unsigned cy = 0; cy < dims.y / 32; ++cy)
        for (unsigned cx = 0; cx < dims.x / 32; ++cx)
            for (unsigned y = cy * 32; y < cy * 32 + 32; ++y)
                for (unsigned x = cx * 32; x < cx * 32 + 32; ++x)
                    out.push_back(value(x, y));
    return out;
}

// The value is unique while x stays below 10000, and exact as a float up to 2^24; the largest grid
// here reaches 1055 * 10000 + 63 = 10550063.
float Place(unsigned x, unsigned y) {
    return (float)(y * 10000 + x);
}

// Hands the floats over as raw bytes, four to a value, with an end pointer that bounds the read.
// The advanced cursor is dropped, so callers learn only whether the read succeeded.
bool ReadHeights(ITerrain::MapStore* store, const std::vector<float>& values) {
    const uint8_t* cursor = (const uint8_t*)values.data();
    return TrnGridReadFloat(store, &store->heights, &cursor, cursor + values.size() * 4);
}

} // namespace TrnMapTestFile

using namespace TrnMapTestFile;

TEST(TrnMap, GridsRepeatTheLastColumnAndRowInTheirBorder) {
    // 32 block columns fill a spare block of the border row, 33 block rows overflow one of the border column.
    for (TrnDims dims : {TrnDims{64, 64}, TrnDims{1024, 32}, TrnDims{64, 1056}}) {
        SCOPED_TRACE(dims.x);
        TerrainPtr t(dims);
        ITerrain::MapStore* store = t.Store();
        // Ranges exist for real chunks only, while the height blocks gain one border column and
        // row: 64 x 64 samples give 4 ranges but 9 blocks.
        EXPECT_EQ(store->chunkRanges.Count(), dims.x / 32 * (dims.y / 32));
        EXPECT_EQ(store->heights.blocks.Count(), (dims.x / 32 + 1) * (dims.y / 32 + 1));
        std::vector<float> values = BlockOrdered(dims, Place);
        // One float too few must make the read fail rather than leave the last block partly
        // filled.
        EXPECT_FALSE(ReadHeights(store, std::vector<float>(values.begin(), values.end() - 1)));
        ASSERT_TRUE(ReadHeights(store, values));
        for (unsigned y = 0; y <= dims.y; ++y) {
            for (unsigned x = 0; x <= dims.x; ++x) {
                // Clamping yields the border's expected value: in the 64 x 64 grid, (64, 64)
                // repeats (63, 63), which is 630063.
                float expected = Place(x < dims.x ? x : dims.x - 1, y < dims.y ? y : dims.y - 1);
                ASSERT_EQ(store->heights.At(x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST(TrnMap, ChunkRangesTakeTheNeighboursFirstColumnAndRow) {
    TerrainPtr t({64, 64});
    ITerrain::MapStore* store = t.Store();
    // Column 32 is 9 down to row 32 and row 40 is -3, so each special value lies in known chunks
    // and the rest is 5.
    std::vector<float> values = BlockOrdered({64, 64}, [](unsigned x, unsigned y) {
        return x == 32 && y < 33 ? 9.0f : y == 40 ? -3.0f : 5.0f;
    });
    ASSERT_TRUE(ReadHeights(store, values));
    TrnMapComputeChunkRanges(store, {0, 0, 2, 2});
    // Chunk 0 owns columns 0 to 31, so its 9 can come only from column 32, its right neighbour's
    // first. Row 40 lies beyond its reach, which keeps its lowest at 5.
    EXPECT_EQ(store->chunkRanges[0].lowest, 5.0f);
    EXPECT_EQ(store->chunkRanges[0].highest, 9.0f);
    EXPECT_EQ(store->chunkRanges[1].highest, 9.0f);
    EXPECT_EQ(store->chunkRanges[2].lowest, -3.0f);
    const float rect[4] = {-100, -200, 6044, 5944};
    float box[6];
    TrnMapGetChunkBounds(store, rect, 1, 1, box);
    // The box holds the three minimums, then the three maximums. A chunk spans 3072 units, so x
    // starts at -100 + 3072 = 2972. Chunk rows run down from the rectangle's upper y: 5944 - 3072
    // = 2872 is the top of row 1 and -200 its bottom.
    EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{2972, -200, -3, 6044, 2872, 9}));
}

TEST(TrnMap, CursorsWalkRowsAndTheBorder) {
    TerrainPtr t({64, 64});
    ASSERT_TRUE(ReadHeights(t.Store(), BlockOrdered({64, 64}, Place)));
    // The rectangle's ends are exclusive: columns 62 to 64 of rows 10 and 11. Column 64 is the
    // border, hence each row's repeated last value.
    TrnGridCursor<float> cursor = TrnMapHeightCursor(t.terrain, {62, 10, 65, 12});
    std::vector<float> seen;
    for (float h; cursor.Next(&h);)
        seen.push_back(h);
    EXPECT_EQ(seen, (std::vector<float>{100062, 100063, 100063, 110062, 110063, 110063}));
    // Equal x bounds make a valid but empty walk, even though the rectangle spans four rows.
    TrnGridCursor<uint8_t> empty = TrnMapTileIdCursor(t.terrain, {5, 5, 5, 9});
    uint8_t id;
    EXPECT_FALSE(empty.Next(&id));
}

TEST(TrnMapDeathTest, CursorPastTheBorderIsFatal) {
    TerrainPtr t({64, 64});
    // With 64 samples the exclusive end may be 65, which takes in the border; 66 is the first
    // value refused.
    EXPECT_DEATH(TrnMapHeightCursor(t.terrain, {0, 0, 66, 1}), "rect.x1 <= terrain->dims.x \\+ 1");
    EXPECT_DEATH(TrnMapTileIdCursor(t.terrain, {0, 3, 1, 2}), "rect.y0 <= rect.y1");
}

TEST(TrnMap, TileFlagsAndVariationsFollowTheirSamples) {
    TerrainPtr t({64, 32});
    ITerrain::MapStore* store = t.Store();
    const uint8_t types[4] = {0, 1, 2, 3};
    const uint32_t flags[4] = {0, 0, 0, 0x24};
    TrnMapSetTileTypes(store, 4, types);
    TrnMapSetTileFlags(store, 4, flags);
    store->tileIds.At(40, 7) = 3;
    store->tileIds.At(41, 7) = 0;
    // The flags are found through the tile id stored at the sample, not by position: id 3 selects
    // the table's last entry.
    EXPECT_EQ(TrnGetTileFlags(t.terrain, 40, 7), 0x24u);
    EXPECT_EQ(TrnGetTileFlags(t.terrain, 41, 7), 0u);
    unsigned count;
    EXPECT_EQ(TrnGetTileFlagTable(t.terrain, &count)[3], 0x24u);
    EXPECT_EQ(count, 4u);
    // Chunk-block order: chunk 0's 32 rows of 8 bytes, then chunk 1's.
    std::vector<uint8_t> bytes(64 * 32 / 4);
    for (unsigned i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8_t)i;
    const uint8_t* cursor = bytes.data();
    ASSERT_TRUE(TrnMapReadVariations(store, &cursor, bytes.data() + bytes.size()));
    // The file goes chunk by chunk, but the store keeps whole rows of 16 bytes, four samples to a
    // byte. Byte 8 of row 0 is therefore chunk 1's first, number 256 in the file, while row 1
    // begins with file byte 8.
    EXPECT_EQ(store->variations[0 * 16 + 8], 256 % 256);
    EXPECT_EQ(store->variations[1 * 16 + 0], 8);
    EXPECT_EQ(store->variations[31 * 16 + 15], 255);
    cursor = bytes.data();
    EXPECT_FALSE(TrnMapReadVariations(store, &cursor, bytes.data() + bytes.size() - 1));
}

TEST(TrnMapDeathTest, TileIdPastTheTileTableIsFatal) {
    TerrainPtr t({32, 32});
    const uint8_t types[1] = {0};
    const uint32_t flags[1] = {0};
    TrnMapSetTileTypes(t.Store(), 1, types);
    TrnMapSetTileFlags(t.Store(), 1, flags);
    // A table of one type makes 0 the only valid id, so 1 is the smallest that must stop the
    // lookup.
    t.Store()->tileIds.At(0, 0) = 1;
    EXPECT_DEATH(TrnGetTileFlags(t.terrain, 0, 0), "tileId < terrain->mapMgr.GetTileCount\\(\\)");
}

TEST(TrnMap, ShadowStoreKeepsEachChunksCodeAndRefusesWhatRunsPastItsBytes) {
    ITerrain::ShadowStore store;
    TrnShadowStoreInit(&store, 2);
    MapBytes section;
    for (unsigned chunk = 0; chunk < 2; ++chunk) {
        // Each chunk's record is a length, that many code bytes and then its mask. The different
        // lengths, 3 and 2, show that the second code is found by the first one's length.
        MapPutU32(&section, chunk ? 2 : 3);
        for (uint8_t b : chunk ? std::vector<uint8_t>{0x88, 0x88} : std::vector<uint8_t>{0x00, 0xFF, 0x12})
            section.push_back(b);
        for (unsigned i = 0; i < SHADOW_MASK_BYTES; ++i)
            section.push_back((uint8_t)(chunk * 100 + i));
    }
    const uint8_t* cursor = section.data();
    ASSERT_TRUE(TrnMapReadShadows(&store, &cursor, section.data() + section.size()));
    EXPECT_EQ(cursor, section.data() + section.size());
    // The codes lie together without their lengths, 3 + 2 bytes, and the masks in an array of
    // their own.
    EXPECT_EQ(store.m_shadowData.Count(), 5u);
    EXPECT_EQ(store.masks[SHADOW_MASK_BYTES + 1], 101);
    TArray<uint8_t> written;
    TrnMapWriteShadows(&store, &written);
    // Writing has to restore the lengths and the interleaved order, giving back the same bytes.
    EXPECT_EQ(MapBytes(written.Ptr(), written.Term()), section);
    written.Free();
    // Every cut of the section fails, whichever field it falls in.
    for (size_t cut : {section.size() - 1, section.size() - SHADOW_MASK_BYTES, (size_t)4 + 3 + 128 + 2, (size_t)2}) {
        cursor = section.data();
        EXPECT_FALSE(TrnMapReadShadows(&store, &cursor, section.data() + cut)) << cut;
    }
    MapBytes huge = section;
    // Changing the outer bytes of the first length makes it far larger than the section, so the
    // reader must refuse it by the bytes that remain.
    huge[0] = 0xFF;
    huge[3] = 0x7F;
    cursor = huge.data();
    EXPECT_FALSE(TrnMapReadShadows(&store, &cursor, huge.data() + huge.size()));
    // This store belongs to no terrain, so the test frees it itself.
    TrnShadowStoreFree(&store);
}

TEST(TrnMap, ResetShadowsGiveEveryChunkOneEmptyCode) {
    TerrainPtr t({64, 64});
    TrnMapResetShadows(&t.Store()->shadows);
    EXPECT_EQ(t.Store()->shadows.m_shadowData.Count(), 2u * SHADOW_BITS);
    // The nonzero fill shows that decoding writes every byte of the bitmap, even for an empty
    // shadow.
    std::vector<uint8_t> bitmap(SHADOW_BYTES, 0xEE);
    // Chunk (1, 1) is the last of four, so its code is reached only if the three before it are
    // stepped over correctly.
    ASSERT_TRUE(TrnMapDecodeChunkShadow(t.Store(), 1, 1, bitmap.data()));
    EXPECT_EQ(bitmap, std::vector<uint8_t>(SHADOW_BYTES, 0));
    for (unsigned i = 0; i < t.Store()->shadows.masks.Count(); ++i)
        ASSERT_EQ(t.Store()->shadows.masks[i], 0);
}
