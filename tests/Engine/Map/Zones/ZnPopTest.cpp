// Ground-cover population over a real terrain and the visible grid's windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Map/Zones/ZonesLocal.h"
#include "Support/LogCapture.h"

using namespace IZones;

namespace zn_pop_test {

// Level-0 cells are 96 units wide, 64 each way, and the side doubles with each level: 16 cells
// each way at level 2.
constexpr float kRect[4] = {0, 0, 6144, 6144};

using Vertices = std::vector<std::pair<float, float>>;

Vertices Box(float x0, float y0, float x1, float y1) {
    return {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
}

// One layer at every level, each with another pattern and two models of different flags.
MapZonesChunk AllLevels() {
    auto layer = [](float spacing, uint8_t pattern, float scale, uint32_t flags) {
        return MapZoneLayer{1, spacing, spacing, 0.9f, scale, pattern, {{0.5f, flags}, {1, flags | 0x4}}};
    };
    // The spacing picks the level: 5, 12, 25, 50 and 100 fall in levels 0 to 4, and the rocks' 30
    // in level 2 again.
    MapZonesChunk chunk;
    chunk.defs = {{1,
                   u"all",
                   {layer(5, 3, 0.5f, 0x800), layer(12, 0, 0.25f, 0x20), layer(25, 1, 0, 0x8 | 0x1),
                    layer(50, 2, 0.5f, 0x10), layer(100, 4, 0.1f, 0x40 | 0x1)}},
                  {2, u"rocks", {layer(30, 0, 0.5f, 0x200)}}};
    chunk.models = {{0, 4}, {1, 6}}; // the level-0 models make clusters
    // The rocks lie wholly inside the first zone, so cells there are fed by two zones. 6000 is
    // 62.5 cells, so the first zone's far edges cut through level-0 cells.
    chunk.zones = {{1, 7, Box(96, 96, 6000, 6000), 40000}, {2, 200, Box(700, 900, 2600, 2300), 40000}};
    return chunk;
}

// The map's file list: one name per model entry of the definitions, then an empty name.
std::u16string Names() {
    std::u16string list;
    // Twelve is six layers of two models each. Names are taken in definition order, one per model
    // entry, so a layer added to AllLevels needs more of them here.
    for (char16_t i = 0; i < 12; ++i)
        list += std::u16string(u"m") + (char16_t)(u'a' + i) + u".mdl" + u'\0';
    return list + u'\0';
}

// Heights grow downward: a ridge across the map so that slopes and normals vary.
void Shape(ITerrain::Terrain* terrain) {
    ITerrain::MapStore& store = terrain->mapMgr;
    // Sample indexes run up to and including dims. The modulus varies the ground by up to 44
    // units: x 1, y 0 gives 37 % 23 = 14 and so -128. Past column 32 it is 300 higher, since more
    // negative is up.
    for (unsigned y = 0; y <= store.dims.y; ++y)
        for (unsigned x = 0; x <= store.dims.x; ++x)
            store.heights.At(x, y) = -100.0f - (float)((x * 37 + y * 11) % 23) * 2.0f - (x > 32 ? 300.0f : 0.0f);
}

class ZnPopTest : public ::testing::Test {
protected:
    void SetUp() override {
        terrain = TrnCreateEmpty(kRect, 0);
        Shape(terrain);
    }
    void TearDown() override {
        // The zones go before the terrain that Load gave them; the pointer is null if the import
        // failed.
        if (zones) ZnDestroy(zones);
        TrnDestroy(terrain);
        ZnSetDetailScale(1);
    }
    // Goes the whole way from the stripped form: ZnBloat expands it and computes the coverage,
    // then ZnImport reads the result. The object lands in a member because the ASSERT macros need
    // a function returning void.
    void Load(const MapZonesChunk& chunk) {
        CLogCapture log;
        MapBytes stripped = MapZonesStripped(chunk);
        TArray<uint8_t> buffer;
        ASSERT_TRUE(ZnBloat(kRect, 0, (unsigned)stripped.size(), stripped.data(), &buffer));
        std::u16string names = Names();
        zones = ZnImport(kRect, 0, buffer.Count(), buffer.Ptr(), names.c_str());
        std::vector<std::u16string> lines = log.Lines();
        ASSERT_TRUE(zones) << (lines.empty() ? "" : std::string(lines[0].begin(), lines[0].end()));
        ZnSetTerrain(zones, terrain);
    }
    // The props of the windows, one line each, in window order.
    std::string Dump() {
        std::ostringstream out;
        char line[256];
        for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
            // The window is low x, low y, high x, high y, with the high ends excluded. The golden
            // file is compared as one text, so reordering these loops breaks the match.
            const int32_t* w = zones->grid.levels[level].window;
            for (int32_t cy = w[1]; cy < w[3]; ++cy) {
                for (int32_t cx = w[0]; cx < w[2]; ++cx) {
                    if (level < 2 && (cx % 4 || cy % 4)) continue; // a sample keeps the file small
                    unsigned count, slots;
                    const Prop* p = ZnGridCellProps(zones, level, cx, cy, &count, &slots);
                    for (unsigned i = 0; p && i < count; ++i, ++p) {
                        // Nine significant digits bring a float back exactly, so equal text means
                        // equal values.
                        snprintf(line, sizeof line,
                                 "%u %d %d %02x %u %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", level, cx, cy,
                                 slots, p->modelIndex, p->position[0], p->position[1], p->position[2], p->forward[0],
                                 p->forward[1], p->forward[2], p->up[0], p->up[1], p->up[2], p->scale);
                        out << line;
                    }
                }
            }
        }
        return out.str();
    }
    ITerrain::Terrain* terrain = nullptr;
    CZones* zones = nullptr;
};

TEST_F(ZnPopTest, PlacementsOfASyntheticMapMatchTheGoldenFile) {
    Load(AllLevels());
    const float camera[3] = {3072, 3072, 0}, target[3] = {3100, 3072, 0};
    ZnUpdate(zones, camera, target);
    std::string dump = Dump();
    // The newline put in front lets the first line match too, so a level number is found only at
    // the start of a line. A level without props fails here even if the golden file agrees.
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level)
        EXPECT_NE(("\n" + dump).find("\n" + std::to_string(level) + " "), std::string::npos)
            << "no props at level " << level;
    std::ifstream file(std::string(ZN_GOLDEN_DIR) + "/ZnPopulation.txt");
    std::stringstream golden;
    golden << file.rdbuf();
    if (golden.str() != dump) {
        std::ofstream("ZnPopulation.txt") << dump;
        FAIL() << "the placements differ from the golden file; they are in ZnPopulation.txt";
    }
}

TEST_F(ZnPopTest, ACellPopulatedTwiceGivesTheSameProps) {
    Load(AllLevels());
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        SCOPED_TRACE(level);
        // The cell around x = y = 2880 at each level: 30, 15, 7, 3 and 1.
        int32_t c = 30 >> level;
        Prop a[SLOTS_PER_CHUNK], b[SLOTS_PER_CHUNK];
        unsigned slotsA, slotsB;
        unsigned count = ZnPopulateCell(zones, level, c, c, a, &slotsA);
        // Other cells in between draw from their own sequences only.
        ZnPopulateCell(zones, level, c + 1, c, b, &slotsB);
        ASSERT_EQ(ZnPopulateCell(zones, level, c, c, b, &slotsB), count);
        EXPECT_EQ(slotsA, slotsB);
        for (unsigned i = 0; i < count; ++i) {
            EXPECT_EQ(0, memcmp(a[i].position, b[i].position, sizeof a[i].position));
            EXPECT_EQ(0, memcmp(a[i].forward, b[i].forward, sizeof a[i].forward));
            EXPECT_EQ(0, memcmp(a[i].up, b[i].up, sizeof a[i].up));
            EXPECT_EQ(a[i].scale, b[i].scale);
            EXPECT_EQ(a[i].modelIndex, b[i].modelIndex);
        }
    }
}

TEST(ZnPop, ScalesAndNoise) {
    EXPECT_FLOAT_EQ(ZnPropScale(0.5f, 0x800, 0.25f), 0.624f);
    EXPECT_EQ(ZnPropScale(0, 0, 0.9f), 1.0f);
    // Without flags a spread of 0.5 runs from 1 - 0.5 to 1 + 0.5. The upper end must be reached: a
    // plain 0.5 + 0.99999 is 1.49999, outside the four units in the last place that
    // EXPECT_FLOAT_EQ allows.
    EXPECT_FLOAT_EQ(ZnPropScale(0.5f, 0, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ(ZnPropScale(0.5f, 0, 0.99999f), 1.5f);
    // At lattice points the noise is the table; between them the bilinear mix.
    EXPECT_FLOAT_EQ(ZnNoise(1, 0, 1), 0.5044f);
    // Coordinates wrap every 16, negative ones too: 18 reads column 2 and -15 reads row 1.
    EXPECT_FLOAT_EQ(ZnNoise(16 + 2, -16 + 1, 1), 0.5059f); // row 1, column 2
    EXPECT_FLOAT_EQ(ZnNoise(1, 1, 0.5f), (0.0607f + 0.5044f + 0.8260f + 0.8870f) / 4);
}

TEST_F(ZnPopTest, HostileTerrainRejectsWithoutFaults) {
    MapZonesChunk chunk = AllLevels();
    Load(chunk);
    ITerrain::MapStore& store = terrain->mapMgr;
    // Counts the props of diagonal cells, 10 to 39 at level 0 down to 0 and 1 at level 4. It
    // populates them directly, past the grid, so each run sees the terrain as it is then and not
    // blocks kept from an update.
    auto total = [&] {
        unsigned n = 0;
        for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level)
            for (int32_t c = 10 >> level; c < (40 >> level); ++c) {
                Prop props[SLOTS_PER_CHUNK];
                unsigned slots;
                n += ZnPopulateCell(zones, level, c, c, props, &slots);
            }
        return n;
    };
    unsigned normal = total();
    EXPECT_GT(normal, 0u);
    // All water: the ground lies below every zone's altitude; only models without the height test remain.
    for (unsigned y = 0; y <= store.dims.y; ++y)
        for (unsigned x = 0; x <= store.dims.x; ++x)
            store.heights.At(x, y) = 30000;
    EXPECT_LT(total(), normal);
    // All cliff: surface flag 0x2 everywhere leaves the rocks alone.
    Shape(terrain);
    // Type 0 gets surface flags 0 and type 1 gets 0x2. The heights were restored first, so that
    // the drop below comes from the flag.
    const uint8_t types[2] = {0, 1};
    const uint32_t flags[2] = {0, 0x2};
    TrnMapSetTileTypes(&store, 2, types);
    TrnMapSetTileFlags(&store, 2, flags);
    auto fill = [&](uint8_t id) {
        for (unsigned y = 0; y <= store.dims.y; ++y)
            for (unsigned x = 0; x <= store.dims.x; ++x)
                store.tileIds.At(x, y) = id;
    };
    fill(1);
    EXPECT_LT(total(), normal);
    // A tile type past the flag table rejects the candidate with one line.
    fill(9);
    CLogCapture log;
    EXPECT_EQ(total(), 0u);
    std::vector<std::u16string> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], u"2:Ground cover: terrain tile type 9 past the 2 surface flags");
    fill(0);
}

TEST_F(ZnPopTest, WindowsRecentreAndKeepTheCellsThatStay) {
    Load(AllLevels());
    const float start[3] = {8 * 96 + 10, 3072 + 10, 0};
    ZnUpdate(zones, start, start);
    const LevelWindow& l1 = zones->grid.levels[1];
    EXPECT_EQ(l1.side, 48u);
    // The radius is half the side less one cell: (24 - 1) × 192 = 4416. Level 0 has 23 × 96 = 2208
    // and level 4 has 10 × 1536 = 15360.
    EXPECT_EQ(l1.radius, 4416.0f);
    EXPECT_EQ(zones->grid.levels[0].radius, 2208.0f);
    EXPECT_EQ(zones->grid.levels[4].radius, 15360.0f);
    const int32_t c = 8; // the camera cell
    struct Case {
        float dx;
        int32_t cells;
    } cases[] = {{32 * 96, 32}, {-33 * 96, -33}};
    int32_t at = c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.cells);
        // Every cell of the level-2 window stays (the map is 16 such cells wide) and keeps its block.
        auto blocks = [&] {
            // Cells with n props have their blocks in blocks[n - 1], so count and offset identify
            // a block. An offset still holds if the array's storage moves, unlike a pointer. A
            // null result gives -1, which also avoids the index count - 1 at count 0.
            std::vector<std::pair<unsigned, ptrdiff_t>> found; // count, block offset
            for (int32_t cell = 0; cell < 256; ++cell) {
                unsigned count = 0, slots;
                const Prop* p = ZnGridCellProps(zones, 2, cell % 16, cell / 16, &count, &slots);
                found.push_back({count, p ? p - zones->grid.blocks[count - 1].Ptr() : -1});
            }
            return found;
        };
        std::vector<std::pair<unsigned, ptrdiff_t>> before = blocks();
        // With all 256 cells empty, the comparison at the end would prove nothing.
        ASSERT_NE(std::count(before.begin(), before.end(), std::pair<unsigned, ptrdiff_t>(0, -1)), 256);
        // Here at still holds the previous camera cell. The first pass moves from cell 8 to 40;
        // the second gives x 778 + 32 × 96 - 33 × 96 = 682, which is cell 7.
        float camera[3] = {start[0] + (float)(at - c) * 96 + k.dx, start[1], 0};
        ZnUpdate(zones, camera, camera);
        at += k.cells;
        for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
            const LevelWindow& lw = zones->grid.levels[level];
            // Level 0 recentres in steps of four cells, the other levels on the cell that holds
            // the camera: cell 7 gives centre 4 at level 0 and 3 at level 1. The window is then
            // clipped to the level's bounds.
            int32_t centre = level ? at >> level : at & ~3;
            EXPECT_EQ(lw.window[0], std::max(centre - lw.half, lw.bounds[0])) << level;
            EXPECT_EQ(lw.window[2], std::min(centre + lw.half, lw.bounds[2])) << level;
        }
        EXPECT_EQ(blocks(), before);
    }
}

TEST_F(ZnPopTest, DrawingWithStaleListsIsFatal) {
    Load(AllLevels());
    TArray<HGrModel> models;
    // No ZnUpdate has run since Load, so the lists are still invalid. EXPECT_DEATH makes the call
    // in a child process, which leaves the fixture's objects whole for TearDown.
    EXPECT_DEATH(ZnGetModels(zones, 0, 0.1f, 1, 7, &models), "m_propsInvalid");
}

} // namespace zn_pop_test

namespace zn_atlas_test {

// A texture is copied and addressed at the size it is placed at: its own, or 8 × 8 for one the atlas refuses
// (size codes up to 2048 × 1024 come from map data).
TEST(ZnAtlas, RefusedSizesArePlacedAsEightByEight) {
    const unsigned cases[][4] = {{256, 128, 256, 128}, {64, 64, 64, 64}, {1024, 512, 8, 8},
                                 {2048, 1024, 8, 8},   {300, 20, 8, 8},  {0, 0, 8, 8}};
    for (const auto& c : cases) {
        unsigned size[2] = {c[0], c[1]};
        ZnAtlasNormalizeSize(size);
        EXPECT_EQ(size[0], c[2]) << c[0] << " x " << c[1];
        EXPECT_EQ(size[1], c[3]) << c[0] << " x " << c[1];
    }
}

TEST(ZnAtlas, PacksSmallestFirstIntoTheSmallestAtlas) {
    struct Case {
        const char* what;
        std::vector<std::array<unsigned, 2>> sizes;
        std::array<unsigned, 2> atlas;
        // Places follow the order of sizes, not of packing: of 64², 32 × 16 and 128² the middle
        // one goes first, to (0, 0), then 64² to x 64 and 128² to x 128. An empty list leaves the
        // places unchecked.
        std::vector<std::array<unsigned, 2>> places;
    } cases[] = {
        {"two 256² and a 512²", {{256, 256}, {256, 256}, {512, 512}}, {1024, 512}, {{0, 0}, {256, 0}, {512, 0}}},
        {"64², 32 × 16, 128²", {{64, 64}, {32, 16}, {128, 128}}, {256, 128}, {{64, 0}, {0, 0}, {128, 0}}},
        {"one 8 × 8", {{8, 8}}, {16, 8}, {{0, 0}}},
        {"five 512²", std::vector<std::array<unsigned, 2>>(5, {512, 512}), {2048, 1024}, {}},
        // Refused because w > 2h (and h < 8): packed as 8 × 8.
        {"300 × 20 refused for w > 2h", {{300, 20}, {8, 8}}, {16, 8}, {{0, 0}, {8, 0}}},
        {"odd sizes count as 8 × 8", {{24, 24}, {0, 0}}, {16, 8}, {{0, 0}, {8, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::array<unsigned, 2>> places(c.sizes.size());
        unsigned atlas[2];
        ZnAtlasPack((unsigned)c.sizes.size(), (const unsigned(*)[2])c.sizes.data(), atlas,
                    (unsigned(*)[2])places.data());
        EXPECT_EQ(atlas[0], c.atlas[0]);
        EXPECT_EQ(atlas[1], c.atlas[1]);
        if (!c.places.empty()) {
            EXPECT_EQ(places, c.places);
        }
    }
    // Seventeen 512² overflow: one error line, everything at (0, 0) of 2048².
    CLogCapture log;
    // Sixteen 512² fill 2048² exactly, so 17 is the fewest that overflow. Places start at (1, 1),
    // so zeros can only come from the packer.
    std::vector<std::array<unsigned, 2>> sizes(17, {512, 512}), places(17, {1, 1});
    unsigned atlas[2];
    ZnAtlasPack(17, (const unsigned(*)[2])sizes.data(), atlas, (unsigned(*)[2])places.data());
    EXPECT_EQ(atlas[0], 2048u);
    EXPECT_EQ(atlas[1], 2048u);
    std::vector<std::array<unsigned, 2>> origin(17, std::array<unsigned, 2>{0, 0});
    EXPECT_EQ(places, origin);
    std::vector<std::u16string> lines = {u"2:Maximum groundcover texture budget exceeded"};
    EXPECT_EQ(log.Lines(), lines);
}

} // namespace zn_atlas_test
