// The terrain chunk: expansion of the Stripped form, import of the Bloated form, and both through the map's chunk
// table.
#include <gtest/gtest.h>

#include <cmath>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Map/Terrain/TerrainFixture.h"
#include "Support/LogCapture.h"

namespace TrnDataTestFile {

// Offset of the packed header word in the Stripped form: 4 + 1 + 1 bytes precede it.
constexpr size_t STRIP_PACKED = 6;           // signature, version, tag
// The Bloated form has a 4-byte version, and each section opens with a 1-byte tag and a 4-byte
// length, hence the 5 that recurs in the offsets of these tests.
constexpr size_t BLOAT_HEADER = 8 + 5;       // signature, version, tag and length
// The 31 is the whole header section, its own 5 bytes included, so the header content is 26 bytes
// long. The last 5 belong to the heights section, whose length field therefore lies at
// BLOAT_HEIGHTS - 4.
constexpr size_t BLOAT_HEIGHTS = 8 + 31 + 5; // the heights' content

// Runs TrnCreate on Bloated bytes with the fixture's rectangle, and gives null for empty data
// without calling it. Because the rectangle comes from the fixture and not from the data, a test
// can make the two disagree. The caller destroys the terrain it gets.
ITerrain::Terrain* Import(const TerrainFixture& fixture, const MapBytes& data, uint32_t flags = 0,
                          const std::vector<std::u16string>& names = {}) {
    float rect[4];
    fixture.Rect(rect);
    MapNameList list;
    // The names go in as one run of characters, each closed by its null; the extra null after the
    // loop ends the list, and is all there is when no names are given.
    for (const std::u16string& name : names)
        for (char16_t c : name + u'\0')
            list.Add(c);
    list.Add(0);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    ITerrain::Terrain* terrain =
        data.empty() ? nullptr : TrnCreate(rect, flags, (unsigned)data.size(), data.data(), &list, &progress);
    // Success and refusal alike must leave the single task that MsProgressInit set up, so anything
    // the import adds has to be gone again.
    EXPECT_EQ(progress.m_tasks.Count(), 1u);
    progress.m_tasks.Free();
    list.Free();
    return terrain;
}

// Reads a little-endian float at any offset. The bits are copied byte by byte into the float
// because section contents need not be aligned.
float F32At(const MapBytes& data, size_t offset) {
    uint32_t bits = ReadLe32(data.data() + offset);
    float value;
    MemCopy(&value, &bits, 4);
    return value;
}

// A terrain of 3 by 2 chunks, which makes a mix-up of columns and rows visible. Six shadow bitmaps
// go with the six chunks, and only that of chunk 4 has bits set. Tile ids run from 0 to 2,
// matching the three entries in the type and flag lists.
TerrainFixture Seeded() {
    TerrainFixture fixture;
    fixture.dims = {96, 64};
    fixture.height = [](unsigned x, unsigned y) {
        // Smooth ground with cliffs whose coefficients need escapes, and some noise.
        unsigned noise = (x * 73856093u ^ y * 19349663u) % 400;
        // The cliff cells are 7 by 5 samples and so do not line up with the 4 by 4 height blocks;
        // many steps of 6000 fall inside a block, where they make large coefficients.
        float cliff = (x / 7 + y / 5) % 4 == 0 ? 6000.0f : 0.0f;
        return 200 * std::sin(x * 0.1f) * std::cos(y * 0.07f) + cliff - 12000 + (float)noise;
    };
    fixture.tileId = [](unsigned x, unsigned y) { return (uint8_t)((x / 8 + y / 8) % 3); };
    fixture.tileTypes = {0, 1, 3};
    fixture.tileFlags = {0x04, 0x3C, 0x24};
    fixture.shadows.assign(6, std::vector<uint8_t>(SHADOW_BYTES));
    fixture.shadows[4][100] = 0xF0;
    fixture.shadows[4][5000] = 0x0F;
    return fixture;
}

} // namespace TrnDataTestFile

using namespace TrnDataTestFile;

TEST(TrnData, SeededHeightsRoundTripThroughExpansionAndImport) {
    TerrainFixture fixture = Seeded();
    MapBytes bloated = fixture.Bloated();
    ASSERT_FALSE(bloated.empty());
    // Stripped lists carry 7 bits; a Bloated flags byte may have the eighth set.
    size_t samples = fixture.dims.x * fixture.dims.y;
    // Walks the sections up to the tile flags: heights, tile ids, then the types as 5 + 1 + 3
    // (section head, count, entries), then the flags' own head and count. With 6144 samples this
    // is 30784, and the next byte belongs to tile 1.
    size_t flags = BLOAT_HEIGHTS + 4 * samples + 5 + samples + (5 + 1 + 3) + 5 + 1;
    ASSERT_EQ(bloated[flags + 1], 0x3C);
    bloated[flags + 1] = 0xBC;
    ITerrain::Terrain* terrain = Import(fixture, bloated);
    ASSERT_TRUE(terrain);
    TrnDims dims;
    TArray<float> heights;
    TrnGetHeights(terrain, &dims, &heights);
    EXPECT_EQ(dims.x, 96u);
    EXPECT_EQ(dims.y, 64u);
    EXPECT_EQ(std::vector<float>(heights.Ptr(), heights.Term()), fixture.Heights());
    heights.Free();
    const ITerrain::MapStore& store = terrain->mapMgr;
    // Ids are looked up by sample column and row, so these two also check that the stored order
    // was turned back into a grid.
    EXPECT_EQ(store.tileIds.At(17, 9), fixture.tileId(17, 9));
    EXPECT_EQ(store.tileIds.At(95, 63), fixture.tileId(95, 63));
    EXPECT_EQ(std::vector<uint8_t>(store.tileTypes.Ptr(), store.tileTypes.Term()), fixture.tileTypes);
    // Sample (8, 0) has the tile id (8 / 8 + 0) % 3 = 1, the tile whose flags were patched above.
    EXPECT_EQ(TrnGetTileFlags(terrain, 8, 0), 0x3Cu); // 0xBC keeps its low seven bits
    EXPECT_EQ(store.variations[1], 7);
    // The shadows of chunk 4 (column 1, row 1) come back as they went in.
    std::vector<uint8_t> bitmap(SHADOW_BYTES);
    // Chunks are numbered row by row: row 1 times 3 columns plus column 1 is 4.
    ASSERT_TRUE(TrnMapDecodeChunkShadow(&store, 1, 1, bitmap.data()));
    EXPECT_EQ(bitmap, fixture.shadows[4]);
    // Each chunk has its own stretch of SHADOW_MASK_BYTES in the masks; byte 100 of chunk 4's
    // stretch equals byte 100 of its bitmap.
    EXPECT_EQ(store.shadows.masks[4 * SHADOW_MASK_BYTES + 100], 0xF0);
    // Intensities are those of the expanded heights, in the grid at their samples.
    std::vector<float> rows = fixture.Heights();
    std::vector<float> blocks(rows.size());
    // TrnComputeIntensity wants the heights in the order of the file, chunk by chunk, while the
    // fixture gives them row by row over the whole terrain.
    TrnRowsToBlocks(dims, (const uint32_t*)rows.data(), (uint32_t*)blocks.data());
    TArray<uint8_t> expected;
    TrnComputeIntensity(dims, blocks.data(), terrain->m_tex.lightDir, &expected);
    // Sample (33, 1) lies in chunk 1 at local (1, 1). Chunk 0 takes the first 32 * 32 = 1024
    // entries, so the index is 1024 + 32 + 1 = 1057.
    EXPECT_EQ(store.intensities.At(33, 1), expected[1024 + 1 * 32 + 1]);
    // Past the tile ids come the type and flag sections of 9 bytes each, a section with one byte
    // for every four samples, and the head of the intensities: 32333 in all. The bytes there must
    // equal the computed ones, still in chunk order.
    size_t intensity = BLOAT_HEIGHTS + 4 * samples + 5 + samples + 2 * (5 + 1 + 3) + 5 + samples / 4 + 5;
    EXPECT_EQ(MemCmp(expected.Ptr(), bloated.data() + intensity, samples), 0);
    expected.Free();
    EXPECT_EQ(terrain->m_update.m_radius, 4u);
    EXPECT_EQ(terrain->m_tex.baseColor, 0x12341234u);
    TrnDestroy(terrain);
}

// Each patch spoils one thing in a chunk that otherwise expands, as the first row proves. The
// fixture writes bits 6-7 as 10, so flipping both gives 01. The rectangle in the state stays as it
// was, which is why one more chunk row no longer fits.
TEST(TrnData, StrippedHeaderAndListsAreChecked) {
    struct Case {
        const char* what;
        void (*patch)(TerrainFixture* fixture, MapBytes* stripped);
        bool bloats;
    } cases[] = {
        {"as written", [](TerrainFixture*, MapBytes*) {}, true},
        {"bits 6-7 of 01", [](TerrainFixture*, MapBytes* s) { (*s)[STRIP_PACKED] ^= 0xC0; }, false},
        {"bits 6-7 of 11", [](TerrainFixture*, MapBytes* s) { (*s)[STRIP_PACKED] |= 0xC0; }, false},
        {"bits 8-15 of 95", [](TerrainFixture*, MapBytes* s) { (*s)[STRIP_PACKED + 1] = 95; }, false},
        {"version 16", [](TerrainFixture*, MapBytes* s) { (*s)[4] = 16; }, false},
        {"one chunk row more than the rectangle", [](TerrainFixture*, MapBytes* s) { (*s)[STRIP_PACKED + 2]++; },
         false},
        {"cut inside the heights", [](TerrainFixture*, MapBytes* s) { s->resize(60); }, false},
        {"cut before the end tag", [](TerrainFixture*, MapBytes* s) { s->pop_back(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerrainFixture fixture;
        MapBytes stripped = fixture.Stripped();
        c.patch(&fixture, &stripped);
        MapBloatState state = fixture.BloatState();
        MsProgress progress;
        MsProgressInit(&progress, nullptr, 0);
        TArray<uint8_t> buffer;
        EXPECT_EQ(TrnBloat(&state, (unsigned)stripped.size(), stripped.data(), &progress, &buffer), c.bloats);
        // Refused chunks must leave the progress as balanced as accepted ones do.
        EXPECT_EQ(progress.m_tasks.Count(), 1u);
        buffer.Free();
        progress.m_tasks.Free();
    }
    EXPECT_EQ(TerrainPackList({1, 2, 3}, 2).size(), 3u);
    EXPECT_EQ(TerrainPackList({}, 2).size(), 1u);
}

// A chunk that ends inside its height stream, with the rest of the file right behind it, never expands: nothing
// from beyond the chunk's end is read or copied.
TEST(TrnData, AChunkCutInItsHeightsReadsNothingBeyondIt) {
    TerrainFixture fixture = Seeded();
    MapBytes stripped = fixture.Stripped();
    // The height stream starts 9 packed bytes and one tag byte after STRIP_PACKED. Decoding it
    // once from the whole data moves this pointer to the stream's end, from which the cuts below
    // are counted.
    const uint8_t* heightsEnd = stripped.data() + STRIP_PACKED + 9 + 1;
    TArray<uint8_t> heights;
    ASSERT_TRUE(TrnCodecHeightDecode(fixture.dims, &heightsEnd, stripped.data() + stripped.size(), &heights));
    heights.Free();
    // Tries each of the last 64 lengths that end inside the stream. Only the size passed to
    // TrnBloat shrinks; the bytes behind the cut are still there and valid, so reading on would
    // not fail by itself.
    for (size_t cut = heightsEnd - stripped.data() - 64; stripped.data() + cut < heightsEnd; ++cut) {
        MapBloatState state = fixture.BloatState();
        MsProgress progress;
        MsProgressInit(&progress, nullptr, 0);
        TArray<uint8_t> buffer;
        EXPECT_FALSE(TrnBloat(&state, (unsigned)cut, stripped.data(), &progress, &buffer)) << cut;
        buffer.Free();
        progress.m_tasks.Free();
    }
}

// Elevation expands as value * (pi / 2) / 254, so 127 gives pi / 4 and 255 lands just above pi /
// 2. Ambient expands as value * 2 / 255. The expansion accepts all three rows; the import refuses
// the elevation above pi / 2.
TEST(TrnData, ExpandedHeaderValuesAndWhatTheImportMakesOfThem) {
    struct Case {
        uint8_t elevation, ambient;
        float bloatedElevation, bloatedAmbient;
        bool imports;
    } cases[] = {
        {254, 0, 1.5707963705062866f, 0.0f, true},
        {127, 255, 0.7853982f, 2.0f, true},
        {255, 1, 1.5769806f, 2.0f / 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elevation);
        TerrainFixture fixture;
        fixture.elevation = c.elevation;
        fixture.ambient = c.ambient;
        MapBytes bloated = fixture.Bloated();
        ASSERT_FALSE(bloated.empty());
        EXPECT_FLOAT_EQ(F32At(bloated, BLOAT_HEADER + 12), c.bloatedElevation);
        if (c.elevation == 254) {
            // EXPECT_FLOAT_EQ lets a few units in the last place pass, but the steepest accepted
            // elevation has to be this very float.
            EXPECT_EQ(F32At(bloated, BLOAT_HEADER + 12), 1.5707963705062866f); // exactly
        }
        EXPECT_EQ(F32At(bloated, BLOAT_HEADER + 18), c.bloatedAmbient);
        // The capture must exist before the import, whose message it collects.
        CLogCapture log;
        ITerrain::Terrain* terrain = Import(fixture, bloated);
        EXPECT_EQ(terrain != nullptr, c.imports);
        if (!terrain) {
            EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:Terrain: Failed to import data."}));
            continue;
        }
        // An ambient of 0 is stored as 0 in the Bloated form and raised to 0.01 only by the
        // import.
        EXPECT_EQ(terrain->m_tex.ambient, c.ambient ? c.bloatedAmbient : 0.01f);
        EXPECT_EQ(terrain->m_tex.elevation, c.bloatedElevation);
        TrnDestroy(terrain);
    }
}

TEST(TrnData, ImportRefusesDataThatDoesNotFitItsTerrain) {
    // change alters the fixture before expansion and patch the Bloated bytes after it. In the
    // header content the dims are at 0 and 4 and the radius at 8, so the top bit of byte 11 is the
    // radius's sign. The shadow patch steps back over the 5 closing bytes and four chunks of 4 + 2
    // * 272 + 128 = 676 bytes, to the first chunk's code length; 5000 exceeds the 2704 bytes left
    // there.
    struct Case {
        const char* what;
        void (*change)(TerrainFixture* fixture);
        void (*patch)(MapBytes* bloated);
    } cases[] = {
        {"no tile types", [](TerrainFixture* f) { f->tileTypes.clear(); }, [](MapBytes*) {}},
        {"fewer tile flags than types",
         [](TerrainFixture* f) {
             f->tileTypes = {0, 1};
         },
         [](MapBytes*) {}},
        {"a tile id past the tiles",
         [](TerrainFixture* f) { f->tileId = [](unsigned x, unsigned y) { return (uint8_t)(x == 9 && y == 63); }; },
         [](MapBytes*) {}},
        {"a NaN height", [](TerrainFixture*) {},
         [](MapBytes* b) { WriteLe32(b->data() + BLOAT_HEIGHTS + 40, 0x7FC00000); }},
        {"an infinite height", [](TerrainFixture*) {},
         [](MapBytes* b) { WriteLe32(b->data() + BLOAT_HEIGHTS + 4 * 4095, 0xFF800000); }},
        {"a rectangle of other dims", [](TerrainFixture*) {}, [](MapBytes* b) { (*b)[BLOAT_HEADER] = 32; }},
        {"dims of 0", [](TerrainFixture*) {}, [](MapBytes* b) { WriteLe32(b->data() + BLOAT_HEADER + 4, 0); }},
        {"a negative radius", [](TerrainFixture*) {}, [](MapBytes* b) { (*b)[BLOAT_HEADER + 11] |= 0x80; }},
        {"a radius beyond the map", [](TerrainFixture*) {},
         [](MapBytes* b) { WriteLe32(b->data() + BLOAT_HEADER + 8, 0x7E967699); }}, // 1e38
        {"a shadow code past its section", [](TerrainFixture*) {},
         [](MapBytes* b) { WriteLe32(b->data() + b->size() - 5 - 4 * (4 + 2 * SHADOW_BITS + 128), 5000); }},
        {"heights section longer than the data", [](TerrainFixture*) {},
         [](MapBytes* b) { WriteLe32(b->data() + BLOAT_HEIGHTS - 4, 0x7FFFFFFF); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerrainFixture fixture;
        fixture.shadows.assign(4, std::vector<uint8_t>(SHADOW_BYTES));
        c.change(&fixture);
        MapBytes bloated = fixture.Bloated();
        // The expansion has to succeed even for the changed fixtures, so that the refusal below is
        // the import's own.
        ASSERT_FALSE(bloated.empty());
        c.patch(&bloated);
        CLogCapture log;
        EXPECT_FALSE(Import(fixture, bloated));
        EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:Terrain: Failed to import data."}));
    }
}

TEST(TrnData, ShinyParametersAndNamesReachTheTexturing) {
    TerrainFixture fixture;
    fixture.shiny = true;
    MapBytes bloated = fixture.Bloated();
    // With TRN_FLAG_SHINY_NAME the first name in the list is the shiny texture's, and tile names
    // are counted from the second one on: three names give two tiles.
    ITerrain::Terrain* terrain = Import(fixture, bloated, TRN_FLAG_SHINY_NAME | TRN_FLAG_ALT_MATERIAL,
                                        {u"shiny.tex", u"grass.tex", u"rock.tex"});
    ASSERT_TRUE(terrain);
    const ITerrain::TexState& tex = terrain->m_tex;
    EXPECT_EQ(tex.normalScale, 2.0f);
    EXPECT_EQ(tex.shinyHeight, -50.0f);
    EXPECT_EQ(tex.shinyScale, 0.25f);
    EXPECT_EQ(tex.shinyStrength, 0.75f);
    EXPECT_EQ(std::u16string(tex.shinyName.Ptr()), u"shiny.tex");
    EXPECT_EQ(tex.tileNameCount, 2u);
    // The tile names lie one after another, each with its null, so reading from the start yields
    // just the first.
    EXPECT_EQ(std::u16string(tex.tileNames.Ptr()), u"grass.tex");
    EXPECT_EQ(tex.altMaterial, 1u);
    TrnDestroy(terrain);
    // Without the flag every name is a tile texture's, and the shiny values stay at their defaults.
    fixture.shiny = false;
    // The count is 2 again, but now because "shiny.tex" itself is taken as a tile name.
    terrain = Import(fixture, fixture.Bloated(), 0, {u"shiny.tex", u"grass.tex"});
    ASSERT_TRUE(terrain);
    EXPECT_EQ(terrain->m_tex.tileNameCount, 2u);
    EXPECT_EQ(terrain->m_tex.shinyStrength, 0.0f);
    EXPECT_EQ(terrain->m_tex.normalScale, 1.0f);
    TrnDestroy(terrain);
}

TEST(TrnData, SixtyFourTileNamesRefuseTheTerrain) {
    TerrainFixture fixture;
    MapBytes bloated = fixture.Bloated();
    // Exactly MAP_TILE_MAX_COUNT names are still accepted; the same Bloated data with one name
    // more is refused, so the list alone decides.
    std::vector<std::u16string> names(MAP_TILE_MAX_COUNT, u"grass.tex");
    ITerrain::Terrain* terrain = Import(fixture, bloated, 0, names);
    ASSERT_TRUE(terrain);
    EXPECT_EQ(terrain->m_tex.tileNameCount, MAP_TILE_MAX_COUNT);
    TrnDestroy(terrain);
    names.push_back(u"rock.tex");
    CLogCapture log;
    EXPECT_FALSE(Import(fixture, bloated, 0, names));
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:Terrain: Failed to import data."}));
}

// Takes a whole map file through MapDataBloat and MapDataLoad, so the terrain is reached by its
// entry in the chunk table and not by direct calls. The progress is set up anew before each step,
// and its tasks are freed once at the end.
TEST(TrnData, MapsExpandAndLoadTheirTerrainThroughTheChunkTable) {
    TerrainFixture fixture = Seeded();
    MapBytes file = fixture.MapFile();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    TArray<uint8_t> bloated;
    ASSERT_TRUE(MapDataBloat(u"test.map", (unsigned)file.size(), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOATED,
                             &progress, &bloated));
    MsProgressInit(&progress, nullptr, 0);
    CMap* map = MapDataLoad(MAP_TYPE_CLIENT, u"test.map", bloated.Count(), bloated.Ptr(), &progress);
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->terrain);
    TrnDims dims;
    TArray<float> heights;
    TrnGetHeights((ITerrain::Terrain*)map->terrain, &dims, &heights);
    EXPECT_EQ(std::vector<float>(heights.Ptr(), heights.Term()), fixture.Heights());
    heights.Free();
    MapDataDestroy(map);
    bloated.Free();
    // A terrain that the expansion refuses names the chunk; a map without terrain gets a level one.
    fixture.tileFlags = {0};
    file = fixture.MapFile();
    CLogCapture log;
    MsProgressInit(&progress, nullptr, 0);
    EXPECT_FALSE(MapDataBloat(u"test.map", (unsigned)file.size(), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOATED,
                              &progress, &bloated));
    // The terrain reports first and the map second, adding the file and chunk name that the
    // terrain's own message lacks.
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:Terrain: Failed to import data.",
                                                        u"2:Map 'test.map' corrupt chunk 'Terrain Stripped Data'"}));
    const float size[2] = {6144, 6144};
    MsProgressInit(&progress, nullptr, 0);
    map = MapDataCreate(MAP_TYPE_CLIENT, size, &progress);
    ASSERT_TRUE(map->terrain);
    // The level ground of a created map lies at -100, not at 0.
    EXPECT_EQ(((ITerrain::Terrain*)map->terrain)->mapMgr.heights.At(5, 5), -100.0f);
    MapDataDestroy(map);
    bloated.Free();
    progress.m_tasks.Free();
}
