// Tile texture files in an archive (conversion, write-back, refusal), the atlas and its cell coordinates, and the
// low-detail blend of far chunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Terrain/TrnChunkFixture.h"
#include "Support/ArchiveClose.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace TrnTexFileTestFile {

using Bytes = std::vector<uint8_t>;

// A DXT3 image of one opaque colour per 4 x 4 block: red from the block column, blue from the block row.
uint8_t** Pattern(GrFormat format, ImgDims dims) {
    uint8_t** bits = GrImageAlloc(format, dims, 1, nullptr);
    unsigned columns = dims.x / 4, rows = dims.y / 4, bytes = format == GR_FORMAT_DXT1 ? 8 : 16;
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < columns; ++c) {
            uint8_t* block = bits[0] + (r * columns + c) * bytes;
            MemZero(block, bytes);
            if (bytes == 16) MemSet(block, 0xFF, 8);
            uint16_t color = (uint16_t)((c & 31) << 11 | (r & 31));
            WriteLe16(block + bytes - 8, color);
            WriteLe16(block + bytes - 6, color);
        }
    }
    return bits;
}

Bytes Saved(const char16_t* name, GrFormat format, ImgDims dims) {
    uint8_t** bits = Pattern(format, dims);
    TArray<uint8_t> file;
    EXPECT_TRUE(GrImageSave(&file, name, bits, nullptr, format, dims, 1));
    GrImageFree(bits);
    return Bytes(file.Ptr(), file.Ptr() + file.Count());
}

// A terrain, so a texturing state, with the tile files in a fresh default archive.
class TileFiles : public ::testing::Test {
protected:
    TileFiles() {
        unsigned error = 0;
        m_archive = FileOpenArchiveFile(m_dir.FileW("tiles.dat").c_str(), FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_TRUE(m_archive) << error;
        FileSetDefaultArchive(m_archive);
    }
    ~TileFiles() override {
        TrnDestroy(m_terrain);
        CloseArchiveIdle(m_archive);
    }
    void Put(uint32_t id, const Bytes& bytes) {
        HFile file = FileOpenId(id, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), (unsigned)bytes.size());
        HandleClose(file);
    }
    Bytes Get(uint32_t id) {
        HFile file = FileOpenId(id, FILE_OPEN_READ, nullptr);
        EXPECT_TRUE(file);
        unsigned bytes = 0;
        const uint8_t* data = (const uint8_t*)FileLock(file, &bytes);
        Bytes out(data, data + bytes);
        FileUnlock(file, data);
        HandleClose(file);
        return out;
    }
    // Sets one tile texture, the file of the id, and returns the log.
    std::vector<std::u16string> Load(uint32_t id) {
        char16_t name[FILE_ID_PATH_CHARS + 1] = {};
        FileIdToPath(id, name);
        CLogCapture log;
        TrnTexSetTileTextures(&m_terrain->m_tex, 1, name);
        return log.Lines();
    }
    const ITerrain::TileRecord* Tile() const { return m_terrain->m_tex.atlas.tiles[0]; }

    CTempDir m_dir;
    HArchive m_archive = nullptr;
    ITerrain::Terrain* m_terrain = TrnTestTerrain({64, 64}, [](unsigned, unsigned) { return 0.0f; });
};

TEST_F(TileFiles, FirstLoadConvertsAndWritesBackLaterLoadsReadTheStoredForm) {
    Put(5, Saved(u"t.attx", GR_FORMAT_DXT3, {256, 256}));
    EXPECT_EQ(Load(5), (std::vector<std::u16string>{u"1:Bloating terrain texture: '0x000005'"}));
    Bytes stored = Get(5);
    ASSERT_GT(stored.size(), 12u);
    const uint8_t* trailer = stored.data() + stored.size() - 12;
    EXPECT_EQ(ReadLe32(trailer + 4), 0u);
    EXPECT_EQ(ReadLe32(trailer + 8), 0x41545458u);
    uint32_t offset = ReadLe32(trailer);
    EXPECT_EQ(RiffGetType((unsigned)(stored.size() - 12 - offset), stored.data() + offset), 7u);
    ASSERT_TRUE(Tile()->lowDetail);
    EXPECT_FALSE(Tile()->highDetail); // given to the atlas
    uint16_t color = m_terrain->m_tex.tileColors[0];
    EXPECT_NE(color, 0xFFFF);

    // The low-detail mosaic, in the blend's order: cell 12 is the level-2 image's top-left quadrant, cell 3 the
    // same quadrant turned by 180 degrees (block order and texel order reversed, colours kept).
    uint8_t** image = nullptr;
    GrFormat format;
    ImgDims dims;
    unsigned levels;
    ASSERT_TRUE(GrImageLoadFromMemory(offset, stored.data(), &image, nullptr, &format, &dims, &levels));
    ASSERT_EQ(levels, 9u);
    const uint8_t* cells = Tile()->lowDetail[0];
    for (unsigned b = 0; b < 64; ++b) {
        const uint8_t* source = image[2] + ((b / 8) * 16 + b % 8) * 16;
        EXPECT_EQ(Bytes(cells + (12 * 64 + b) * 16, cells + (12 * 64 + b + 1) * 16), Bytes(source, source + 16)) << b;
        const uint8_t* turned = cells + (3 * 64 + 63 - b) * 16;
        EXPECT_EQ(ReadLe32(turned + 8), ReadLe32(source + 8)) << b;
        for (unsigned t = 0; t < 16; ++t) {
            unsigned from = ReadLe32(source + 12) >> (2 * t) & 3, to = ReadLe32(turned + 12) >> (2 * (15 - t)) & 3;
            EXPECT_EQ(from, to) << b << " " << t;
        }
    }
    GrImageFree(image);

    EXPECT_TRUE(Load(5).empty());
    EXPECT_EQ(Get(5), stored);
    EXPECT_EQ(m_terrain->m_tex.tileColors[0], color);
    EXPECT_EQ(Tile()->averageColor, color);
}

// Files that cannot serve give the white default tile and are left as they were.
TEST_F(TileFiles, FilesThatAreNoTileTextureGiveTheWhiteTile) {
    Bytes converted;
    {
        TArray<uint8_t> out;
        Bytes source = Saved(u"t.attx", GR_FORMAT_DXT3, {256, 256});
        ASSERT_TRUE(TrnTexBloatFile((unsigned)source.size(), source.data(), &out));
        converted.assign(out.Ptr(), out.Ptr() + out.Count());
    }
    // The stored form with a container that lacks chunk 2.
    Bytes noColor(converted.begin(), converted.begin() + ReadLe32(converted.data() + converted.size() - 12));
    {
        TArray<uint8_t> riff;
        HRiff container = RiffCreate(7);
        RiffWriteChunkBegin(container, 1)->Add(0);
        RiffWriteChunkEnd(container, 1);
        RiffSave(container, &riff);
        HandleClose(container);
        uint32_t offset = (uint32_t)noColor.size();
        noColor.insert(noColor.end(), riff.Ptr(), riff.Ptr() + riff.Count());
        uint8_t trailer[12];
        WriteLe32(trailer, offset);
        WriteLe32(trailer + 4, 0);
        WriteLe32(trailer + 8, 0x41545458);
        noColor.insert(noColor.end(), trailer, trailer + 12);
    }
    const struct {
        const char* what;
        Bytes file;
        bool converting;
    } cases[] = {
        {"damaged", Bytes(300, 0x5A), true},
        {"DXT1", Saved(u"t.dds", GR_FORMAT_DXT1, {256, 256}), true},
        {"128 x 128", Saved(u"t.attx", GR_FORMAT_DXT3, {128, 128}), true},
        {"no chunk 2", noColor, false},
    };
    for (const auto& c : cases) {
        Put(9, c.file);
        std::vector<std::u16string> expected;
        if (c.converting) expected.push_back(u"1:Bloating terrain texture: '0x000009'");
        expected.push_back(u"2:Terrain texture '0x000009' failed to load.Solid texture substituted.");
        EXPECT_EQ(Load(9), expected) << c.what;
        EXPECT_EQ(Get(9), c.file) << c.what;
        EXPECT_EQ(m_terrain->m_tex.tileColors[0], 0xFFFF) << c.what;
        EXPECT_EQ(Tile()->lowDetail[0][8], 0xFF) << c.what;
    }
    char16_t missing[FILE_ID_PATH_CHARS];
    FileIdToPath(11, missing);
    CLogCapture log;
    TrnTexSetTileTextures(&m_terrain->m_tex, 1, missing);
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:Terrain texture '0x00000b' failed to load.Solid "
                                                        u"texture substituted."}));
}

TEST(TrnTexFile, AverageColourIsThePaletteEntryOfTheFirstIndex) {
    uint8_t block[16] = {};
    WriteLe16(block + 8, 0xF800);
    WriteLe16(block + 10, 0x001F);
    const struct {
        uint8_t index;
        uint16_t color;
    } cases[] = {{0, 0xF800}, {1, 0x001F}, {2, 0xA80A}, {3, 0x5015}};
    for (const auto& c : cases) {
        block[12] = (uint8_t)(0xFC | c.index);
        EXPECT_EQ(TrnTexAverageColor(block), c.color) << (int)c.index;
    }
}

// Each level of the low-detail image is stored tile by tile: a tile's blocks, row by row, before the next tile's.
TEST(TrnTexFile, BlendOrderStoresEachLevelTileByTile) {
    uint8_t** image = GrImageAlloc(GR_FORMAT_DXT3, {128, 128}, 4, nullptr);
    uint8_t** out = GrImageAlloc(GR_FORMAT_DXT3, {128, 128}, 4, nullptr);
    for (unsigned level = 0; level < 4; ++level) {
        unsigned side = 32 >> level;
        for (unsigned b = 0; b < side * side; ++b)
            WriteLe16(image[level] + 16 * b, (uint16_t)b);
    }
    TrnTexToBlendOrder(image, out);
    // Level 0: tiles of 8 x 8 blocks. The second block is (1, 0), the ninth (0, 1), the 65th the next tile's first.
    EXPECT_EQ(ReadLe16(out[0] + 16 * 1), 1);
    EXPECT_EQ(ReadLe16(out[0] + 16 * 8), 32);
    EXPECT_EQ(ReadLe16(out[0] + 16 * 64), 8);
    EXPECT_EQ(ReadLe16(out[0] + 16 * 4 * 64), 8 * 32);
    // Level 3: one block per tile, so the level's own order.
    for (unsigned b = 0; b < 16; ++b)
        EXPECT_EQ(ReadLe16(out[3] + 16 * b), b);
    GrImageFree(out);
    GrImageFree(image);
}

TEST(TrnTexFile, AtlasSlotsAndCellCoordinates) {
    ITerrain::Atlas atlas = {};
    TrnAtlasReset(&atlas, 5);
    EXPECT_EQ(atlas.m_tileDims.x, 4u);
    EXPECT_EQ(atlas.m_tileDims.y, 2u);
    EXPECT_EQ(atlas.m_advTilePos.x, 1u); // slot 0 holds the default tile
    EXPECT_TRUE(atlas.texture);
    ITerrain::TileRecord* record = new ITerrain::TileRecord();
    TrnTexFileDefault(record);
    atlas.tiles.Add(record);
    TrnAtlasAddTile(&atlas, record);
    EXPECT_FLOAT_EQ(record->atlasOrigin[0], 0.25f);
    EXPECT_FLOAT_EQ(record->atlasOrigin[1], 0.0f);
    EXPECT_EQ(atlas.m_advTilePos.x, 2u);

    float vertices[4 * FULL_FLOATS] = {};
    const uint32_t codes[3] = {TRN_LAYER_EMPTY, 1u << 16, 0x8003u << 16};
    TrnTexCellEmit(&atlas, codes, vertices);
    auto uv = [&](unsigned vertex, unsigned layer) {
        const float* p = vertices + vertex * FULL_FLOATS + 6 + 2 * layer;
        return std::vector<float>{p[0], p[1]};
    };
    const float tu = 1.0f / 1024, tv = 1.0f / 512, du = 0.125f - 17 * tu, dv = 0.25f - 17 * tv;
    // Empty: a texel at the centre of slot 0.
    EXPECT_EQ(uv(0, 0), (std::vector<float>{0.125f, 0.25f}));
    EXPECT_EQ(uv(3, 0), (std::vector<float>{0.125f + tu, 0.25f + tv}));
    // Quadrant 1 (top right) of the tile, 8.5 texels in.
    float a = 0.25f + 136.5f * tu, b = 8.5f * tv;
    EXPECT_FLOAT_EQ(uv(0, 1)[0], a);
    EXPECT_FLOAT_EQ(uv(0, 1)[1], b);
    EXPECT_FLOAT_EQ(uv(3, 1)[0], a + du);
    EXPECT_FLOAT_EQ(uv(3, 1)[1], b + dv);
    // Quadrant 3 turned: vertex 0 takes the far corner.
    a = 0.25f + 136.5f * tu, b = 136.5f * tv;
    EXPECT_FLOAT_EQ(uv(0, 2)[0], a + du);
    EXPECT_FLOAT_EQ(uv(0, 2)[1], b + dv);
    EXPECT_FLOAT_EQ(uv(3, 2)[0], a);
    EXPECT_FLOAT_EQ(uv(3, 2)[1], b);
    TrnAtlasFree(&atlas);
}

// A terrain whose one tile has a low-detail image with a different colour in every cell, so the random
// variations show in the blend.
struct BlendFixture {
    ITerrain::Terrain* terrain = TrnTestTerrain({64, 64}, [](unsigned, unsigned) { return 0.0f; });
    BlendFixture() {
        ITerrain::TileRecord* tile = terrain->m_tex.atlas.tiles[0];
        for (unsigned level = 0; level < 4; ++level) {
            unsigned cellBlocks = (8 >> level) * (8 >> level);
            for (unsigned b = 0; b < 16 * cellBlocks; ++b) {
                uint8_t* block = tile->lowDetail[level] + 16 * b;
                MemSet(block, 0xFF, 8);
                uint16_t color = (uint16_t)(b / cellBlocks * 0x0841);
                WriteLe16(block + 8, color);
                WriteLe16(block + 10, color);
                WriteLe32(block + 12, 0);
            }
        }
    }
    ~BlendFixture() { TrnDestroy(terrain); }
    // Phases 3 and 4 of the chunk at its level; the finished image's bytes.
    Bytes Build(unsigned x, unsigned y, unsigned level) {
        ITerrain::Chunk* chunk = TrnChunkCreate(&terrain->m_chunkMgr, x, y);
        chunk->m_texBuildLevel = level;
        TrnTaskAdd(&terrain->m_taskMgr, TASK_TEXTURE, 1, x, y);
        ITerrain::TextureTask* task = terrain->m_taskMgr.queues[TASK_TEXTURE].head;
        task->phase = 3;
        steps = 0;
        while (task->phase == 3) {
            int64_t budget = 1000;
            EXPECT_TRUE(TrnTexBlendLoStep(terrain, &budget));
            ++steps;
        }
        int64_t budget = 264;
        EXPECT_FALSE(TrnTexBlendLoMips(terrain, &budget));
        budget = 265;
        EXPECT_TRUE(TrnTexBlendLoMips(terrain, &budget));
        EXPECT_EQ(budget, 0);
        EXPECT_EQ(task->phase, 5u);
        unsigned side = 1024 >> level;
        uint8_t** image = terrain->m_tex.loResBuffer;
        Bytes out;
        for (unsigned k = 0; k <= 10 - level; ++k) {
            unsigned blocks = (side >> k) > 4 ? (side >> k) / 4 : 1;
            out.insert(out.end(), image[k], image[k] + 8 * blocks * blocks);
        }
        TrnTexFreePending(&terrain->m_tex);
        TrnTaskRemoveChunk(&terrain->m_taskMgr, TASK_TEXTURE, x, y);
        TrnChunkDestroy(&terrain->m_chunkMgr, x, y);
        return out;
    }
    unsigned steps = 0;
};

TEST(TrnTexBlendLo, LevelThreeIsOneStepThenHalvedLevels) {
    BlendFixture f;
    Bytes image = f.Build(1, 0, 3);
    EXPECT_EQ(f.steps, 1u);
    EXPECT_EQ(image.size(), 8u * (32 * 32 + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1 + 1 + 1));
    // Every cell is one of the variation cells 12, 2, 5 and 8, whose colour is its number times 0x0841.
    for (unsigned b = 0; b < 32 * 32; ++b) {
        uint16_t color = ReadLe16(image.data() + 8 * b);
        EXPECT_TRUE(color == 12 * 0x0841 || color == 2 * 0x0841 || color == 5 * 0x0841 || color == 8 * 0x0841)
            << b << " " << color;
    }
    // Level 1 at eight steps of four rows, then the levels down to 3 and the halved ones.
    f.Build(1, 0, 1);
    EXPECT_EQ(f.steps, 8u + 2 + 1);
}

TEST(TrnTexBlendLo, AChunkRebuiltDrawsTheSameVariationsAnotherChunkOthers) {
    BlendFixture f;
    Bytes first = f.Build(1, 1, 3);
    EXPECT_EQ(f.Build(1, 1, 3), first);
    EXPECT_NE(f.Build(0, 1, 3), first);
}

// Full-detail cells carry their layers' atlas coordinates: tile 1 over tile 0 on the cells where the ids meet.
TEST(TrnTexBlendLo, FullDetailVerticesCarryTheLayersAtlasCoordinates) {
    BlendFixture f;
    ITerrain::MapStore* store = &f.terrain->mapMgr;
    const uint8_t types[2] = {0, 1};
    TrnMapSetTileTypes(store, 2, types);
    for (unsigned y = 0; y <= 64; ++y)
        for (unsigned x = 0; x <= 64; ++x)
            store->tileIds.At(x, y) = x > 4 ? 1 : 0;
    f.terrain->m_tex.cornerChunk[0] = -1;
    const ITerrain::Atlas& atlas = f.terrain->m_tex.atlas;
    TrnChunkCreate(&f.terrain->m_chunkMgr, 0, 0);
    TrnBuildFullVertices(f.terrain, 0, 0);
    const float* vertices = (const float*)f.terrain->m_update.m_fullVertices.Ptr();
    auto uv = [&](unsigned cell, unsigned vertex, unsigned layer) {
        const float* p = vertices + FULL_FLOATS * (4 * cell + vertex) + 6 + 2 * layer;
        return std::vector<float>{p[0], p[1]};
    };
    const std::vector<float> empty = {atlas.emptyOrigin[0], atlas.emptyOrigin[1]};
    // Cell 0 is tile 0 alone. Cell 4's right corners are tile 1 (mask 0b1010): quadrant 2 turned, so vertex 3 takes
    // the quadrant's origin. Tile 1 has no texture of its own here and draws tile 0's.
    EXPECT_EQ(uv(0, 0, 1), empty);
    EXPECT_EQ(uv(0, 0, 2), empty);
    const float* origin = TrnTexTile(&atlas, 0)->atlasOrigin;
    const float quadrant = atlas.patternOrigin[2][1] + origin[1];
    EXPECT_FLOAT_EQ(uv(4, 3, 1)[0], atlas.patternOrigin[2][0] + origin[0]);
    EXPECT_FLOAT_EQ(uv(4, 3, 1)[1], quadrant);
    EXPECT_EQ(uv(4, 0, 2), empty);
    TrnChunkDestroy(&f.terrain->m_chunkMgr, 0, 0);
}

// Corners of four types: the three lowest are drawn, and the terrain says so once.
TEST(TrnTexBlendLo, CellsOfFourTypesDrawThreeAndAreLoggedOnce) {
    BlendFixture f;
    ITerrain::MapStore* store = &f.terrain->mapMgr;
    const uint8_t types[4] = {0, 1, 2, 3};
    TrnMapSetTileTypes(store, 4, types);
    for (unsigned y = 0; y <= 64; ++y)
        for (unsigned x = 0; x <= 64; ++x)
            store->tileIds.At(x, y) = (uint8_t)(x % 2 + 2 * (y % 2));
    f.terrain->m_tex.cornerChunk[0] = -1;
    CLogCapture log;
    f.Build(0, 0, 3);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::u16string>{
                  u"2:Terrain: the cell at sample (0, 0) has four tile types; the highest is not drawn."}));
    uint32_t codes[3];
    CRandom random;
    const uint8_t ids[4] = {0, 1, 2, 3};
    EXPECT_FALSE(TrnTexCellLayers(ids, types, TrnTexCornerOrder(types), 1, &random, codes));
    EXPECT_EQ(codes[0], 0x10000u);
    EXPECT_EQ(codes[1] & 0xFFFF, 1u);
    EXPECT_EQ(codes[2] & 0xFFFF, 2u);
}

} // namespace TrnTexFileTestFile
