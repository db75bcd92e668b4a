// The map's lights and visibility heights, and the visibility grid's window, refresh and horizon sweep over
// scripted terrain heights.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/MapForTest.h"
#include "Engine/Map/MapVisLocal.h"

using namespace IMapVis;

namespace {

struct FileLight {
    int32_t x, y, z;
    uint32_t nearDist, farDist;
    uint8_t color[3];
    uint8_t intensity;
};

MapBytes LightChunk(const std::vector<FileLight>& lights, int count = -1) {
    MapBytes out;
    MapPutU32(&out, 0x4554494C);
    MapPutU8(&out, 2);
    MapPutU16(&out, (uint16_t)(count < 0 ? lights.size() : count));
    for (const FileLight& light : lights) {
        for (int32_t v : {light.x, light.y, light.z})
            MapPutU32(&out, (uint32_t)v);
        MapPutU32(&out, light.nearDist);
        MapPutU32(&out, light.farDist);
        for (uint8_t c : light.color)
            MapPutU8(&out, c);
        MapPutU8(&out, light.intensity);
    }
    return out;
}

// One code stream per chunk (empty: no heights), each after the chunk's base and scale.
MapBytes VisDataChunk(const std::vector<std::vector<uint8_t>>& chunks, float base = -1000, float scale = 1,
                      float margin = 240) {
    MapBytes payload;
    uint32_t at = (uint32_t)(4 * chunks.size());
    for (const std::vector<uint8_t>& codes : chunks) {
        MapPutU32(&payload, codes.empty() ? 0xFFFFFFFF : at);
        if (!codes.empty()) at += 8 + (uint32_t)codes.size();
    }
    for (const std::vector<uint8_t>& codes : chunks) {
        if (codes.empty()) continue;
        MapPutF32(&payload, base);
        MapPutF32(&payload, scale);
        payload.insert(payload.end(), codes.begin(), codes.end());
    }
    MapBytes out;
    MapPutU32(&out, 0x44534956);
    MapPutU32(&out, 0);
    MapPutF32(&out, margin);
    MapPutU32(&out, (uint32_t)payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

CMap* Load(const MapBytes& file) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    CMap* map = MapDataLoad(MAP_TYPE_CLIENT, u"vis.map", (unsigned)file.size(), file.data(), &progress);
    progress.m_tasks.Free();
    return map;
}

TEST(MapLightTest, LightsBecomeOmniLightsAtTheirStoredPositions) {
    GrTestResetTransforms();
    GrTransformTranslate(GR_TRANSFORM_WORLD, {1000, 1000, 1000});
    CMap* map =
        Load(MapFileWriter::Client()
                 .Chunk(MAP_CHUNK_LIGHT,
                        LightChunk({{-5, 6, -7, 100, 900, {10, 20, 30}, 128}, {1, 2, 3, 0, 50, {255, 0, 0}, 255}}))
                 .Save());
    ASSERT_TRUE(map && map->light);
    ASSERT_EQ(map->light->handles.Count(), 2u);
    const MapLightRecord& first = map->light->lights[0];
    EXPECT_EQ(first.intensity, 0.0f);
    EXPECT_EQ(map->light->lights[1].intensity, 29.765625f);
    EXPECT_EQ(first.farDist, 900.0f);
    auto* light = (CIGrLight*)HandleGetObject(map->light->handles[0], GR_LIGHT_KEY);
    ASSERT_TRUE(light);
    EXPECT_TRUE(light->IsOmni());
    EXPECT_EQ(light->m_position.x, -5);
    EXPECT_EQ(light->m_position.z, -7);
    EXPECT_EQ(light->m_nearDist, 100);
    MapDataDestroy(map);
    GrTestResetTransforms();

    map = Load(MapFileWriter::Client().Chunk(MAP_CHUNK_LIGHT, LightChunk({})).Save());
    ASSERT_TRUE(map && map->light);
    EXPECT_EQ(map->light->handles.Count(), 0u);
    MapDataDestroy(map);
    // A count the bytes do not hold fails the map.
    EXPECT_FALSE(Load(MapFileWriter::Client().Chunk(MAP_CHUNK_LIGHT, LightChunk({}, 1)).Save()));
}

// Codes of one chunk on a one-chunk map: which cells take which height.
TEST(MapVisDataTest, CodesRaiseTheirCells) {
    struct Case {
        const char* what;
        std::vector<uint8_t> codes;
        unsigned first, count; // cells raised to base + code of the first raised cell
    } cases[] = {
        {"a pair and a count cover five cells", {5, 5, 3, 0, 0, 249}, 0, 5},
        {"zeros skip", {0, 0, 10, 7, 0, 0, 241}, 12, 1},
        {"no heights", {}, 0, 0},
    };
    MapParams params = {0, 0, 3072, 3072, 0, {}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapBytes chunk = VisDataChunk({c.codes});
        MapVisData* visData = MapVisDataImport(&params, (unsigned)chunk.size(), chunk.data());
        ASSERT_TRUE(visData);
        MapVisCell cells[256];
        for (MapVisCell& cell : cells)
            cell = {-240, 0};
        MapVisDataApply(visData, 0, 0, cells);
        MapVisDataApply(visData, 1, 0, cells); // outside the map: nothing
        for (unsigned i = 0; i < 256; ++i) {
            bool raised = i >= c.first && i < c.first + c.count;
            EXPECT_EQ(cells[i].top, raised ? -1000.0f + c.codes[c.first ? 3 : 0] : -240.0f) << i;
        }
        MapVisDataDestroy(visData);
    }
}

TEST(MapVisDataTest, BadOffsetsAndRunsGiveNoRecord) {
    struct Case {
        const char* what;
        MapBytes chunk;
    } cases[] = {
        {"run past the cells", VisDataChunk({{0, 0, 255}})},
        {"codes end early", VisDataChunk({{0, 0, 200}})},
        {"count missing", VisDataChunk({{0, 0}})},
        {"margin not a number", VisDataChunk({{0, 0, 254}}, -1000, 1, NAN)},
        {"no offset table", VisDataChunk({})},
        {"short header", MapBytes(12)},
    };
    MapBytes offsetPast = VisDataChunk({{0, 0, 254}});
    offsetPast[16] = 200;
    MapParams params = {0, 0, 3072, 3072, 0, {}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(MapVisDataImport(&params, (unsigned)c.chunk.size(), c.chunk.data()));
    }
    EXPECT_FALSE(MapVisDataImport(&params, (unsigned)offsetPast.size(), offsetPast.data()));
    // A bad chunk leaves the map without heights, and so does a missing one.
    CMap* map = Load(MapFileWriter::Client().Chunk(MAP_CHUNK_VISDATA, offsetPast).Save());
    ASSERT_TRUE(map);
    EXPECT_FALSE(map->visData);
    MapDataDestroy(map);
    map = Load(MapFileWriter::Client().Save());
    ASSERT_TRUE(map);
    EXPECT_FALSE(map->visData);
    MapDataDestroy(map);
}

TEST(MapVisDataTest, DebugRemapDarkens) {
    EXPECT_EQ(MapVisDebugRemap(0x3391), 0x2986);
    EXPECT_EQ(MapVisDebugRemap(0), 0);
}

// The grid on a current map whose heights come from a function of the sample; spans cover every block.
class MapVisTest : public ::testing::Test {
protected:
    struct HeightSeams : CMapAbsentModules {
        std::function<float(unsigned, unsigned)> z = [](unsigned, unsigned) { return 0.0f; };
        void TrnReadHeights(unsigned x0, unsigned y0, unsigned x1, unsigned y1, float* heights) override {
            for (unsigned y = y0; y < y1; ++y)
                for (unsigned x = x0; x < x1; ++x)
                    *heights++ = z(x, y);
        }
    };
    static inline int s_firstRow;
    static void AllSpans(int firstRow, GrCullSpan spans[MAP_CY]) {
        s_firstRow = firstRow;
        for (unsigned i = 0; i < MAP_CY; ++i)
            spans[i] = {INT_MIN / 2, INT_MAX / 2};
    }

    void SetUp() override {
        MapModulesSetAllForTest(&m_seams);
        MapVisSetSpansForTest(AllSpans);
    }
    void TearDown() override {
        Use(nullptr);
        MapModulesSetAllForTest(nullptr);
        MapVisSetSpansForTest(nullptr);
        if (s_vis.useData == false) MapVisToggleOption();
    }
    // A square map of the chunks per side, centred on the origin.
    void Use(unsigned chunks, const MapBytes& visData = {}) {
        float half = 1536.0f * (float)chunks;
        MapFileWriter file = MapFileWriter::Client();
        file.Chunk(MAP_CHUNK_PARAMS, MapParamsBytes(-half, -half, half, half));
        if (!visData.empty()) file.Chunk(MAP_CHUNK_VISDATA, visData);
        MapVisResetCache();
        Use(Load(file.Save()));
        ASSERT_TRUE(m_map);
    }
    void Use(CMap* map) {
        PropSet(PROP_SLOT_MAP, map);
        if (m_map) MapDataDestroy(m_map);
        m_map = map;
    }
    static bool Update(float x, float y, float z, float waterZ = 1, bool* water = nullptr) {
        bool changed, waterVisible;
        MapVisUpdate(x, y, z, waterZ, &changed, &waterVisible);
        if (water) *water = waterVisible;
        return changed;
    }
    static bool Bit(unsigned type, unsigned level, unsigned x, unsigned y) {
        const uint32_t* words = MapVisGetLevel(type, level);
        return words[y * LevelWordsPerRow(level) + x / 32] >> (x % 32) & 1;
    }

    HeightSeams m_seams;
    CMap* m_map = nullptr;
};

TEST_F(MapVisTest, WindowOnTheDefaultMap) {
    Use(2);
    Update(0, 0, -100);
    EXPECT_EQ(s_vis.originX, -352);
    EXPECT_EQ(s_vis.originY, -352);
    EXPECT_EQ(s_vis.cornerX, -36864);
    EXPECT_EQ(s_vis.cornerY, 36864);
    EXPECT_EQ(s_vis.cameraBlockX, 192u);
    EXPECT_EQ(s_vis.cameraBlockY, 192u);
    const MapVisIntersection& in = s_vis.intersection;
    EXPECT_EQ(in.x0, 0);
    EXPECT_EQ(in.y0, 0);
    EXPECT_EQ(in.x1, 64);
    EXPECT_EQ(in.y1, 64);
    // The spans asked for: world block rows R - 400 up to R, columns from O.
    EXPECT_EQ(s_firstRow, 192 - 400);
    EXPECT_EQ(std::lround(s_vis.cornerX / 192), -192);
    for (unsigned i : {176u, 207u}) {
        EXPECT_EQ(s_vis.grid[i][i].top, -240.0f);
        EXPECT_EQ(s_vis.grid[i][i].bottom, 0.0f);
    }
    for (unsigned i : {1u, 175u, 208u, 398u})
        EXPECT_EQ(s_vis.grid[i][192].top, -FLT_MAX) << i;
    EXPECT_EQ(s_vis.grid[0][192].top, -HUGE_VALF);
    EXPECT_EQ(s_vis.grid[192][399].bottom, -HUGE_VALF);

    const unsigned words[MAP_VIS_MIP_LEVELS] = {5200, 1400, 400, 100, 25};
    for (unsigned level = 0; level < MAP_VIS_MIP_LEVELS; ++level) {
        const uint32_t* end;
        const uint32_t* start = MapVisGetLevel(MAP_VIS_TYPE_WATER, level, &end);
        EXPECT_EQ((unsigned)(end - start), words[level]);
    }
    EXPECT_EQ(LevelWordsPerRow(4), 1u);

    // A camera that is not a number stands at the map's corner of smallest x and y; its sight lines end.
    Update(NAN, NAN, NAN);
    EXPECT_EQ(s_vis.originX, -384);
    EXPECT_EQ(s_vis.originY, -320);
}

TEST_F(MapVisTest, SweepRerunsOnlyWhenTheCameraRisesOrMoves) {
    Use(2);
    EXPECT_TRUE(Update(0, 0, -100));
    struct Step {
        float x, z;
        bool changed;
    } steps[] = {
        {0, -100, false},  {0, -20, false},  // down within the block
        {0, -140, false},                    // up, but not above the last eye
        {0, -151, true},   {0, -151, false}, // more than 50 above the eye before
        {200, -151, true},                   // another block
    };
    for (const Step& step : steps)
        EXPECT_EQ(Update(step.x, 0, step.z), step.changed) << step.x << " " << step.z;
    MapVisSetAllVisible();
    for (unsigned type = 0; type < MAP_VIS_TYPES; ++type)
        for (unsigned level = 0; level < MAP_VIS_MIP_LEVELS; ++level)
            EXPECT_TRUE(Bit(type, level, 399 >> level, 399 >> level));
}

TEST_F(MapVisTest, ARidgeHidesWhatLiesBehindIt) {
    // A wall 2000 high along sample columns 40 to 42: window blocks 196 and 197 east of the camera.
    m_seams.z = [](unsigned x, unsigned) { return x >= 40 && x <= 42 ? -2000.0f : 0.0f; };
    Use(2);
    Update(0, 0, -100);
    EXPECT_TRUE(Bit(MAP_VIS_TYPE_VIEW, 0, 194, 192));
    EXPECT_TRUE(Bit(MAP_VIS_TYPE_VIEW, 0, 196, 192)); // the ridge's face
    for (unsigned x : {199u, 203u, 207u})
        EXPECT_FALSE(Bit(MAP_VIS_TYPE_VIEW, 0, x, 192)) << x;
    EXPECT_TRUE(Bit(MAP_VIS_TYPE_VIEW, 0, 180, 192)); // the open side
}

TEST_F(MapVisTest, TheMapEdgeAndTheWindowBorder) {
    // Smaller than the window: nothing outside is seen, the edge shows water to descending lines.
    Use(2);
    bool water;
    Update(0, 0, -100, 1, &water);
    EXPECT_TRUE(Bit(MAP_VIS_TYPE_VIEW, 0, 207, 192));
    EXPECT_FALSE(Bit(MAP_VIS_TYPE_WATER, 0, 207, 192));
    EXPECT_FALSE(Bit(MAP_VIS_TYPE_VIEW, 0, 208, 192));
    EXPECT_TRUE(Bit(MAP_VIS_TYPE_WATER, 0, 208, 192));
    EXPECT_FALSE(Bit(MAP_VIS_TYPE_VIEW, 0, 100, 192));
    EXPECT_TRUE(water);

    // Larger than the window: lines stop at the border unmarked; view blocks alone show no water.
    Use(40);
    Update(0, 0, -100, 1, &water);
    EXPECT_TRUE(Bit(MAP_VIS_TYPE_VIEW, 0, 398, 192));
    EXPECT_TRUE(Bit(MAP_VIS_TYPE_VIEW, 0, 1, 192));
    for (unsigned type = 0; type < MAP_VIS_TYPES; ++type) {
        EXPECT_FALSE(Bit(type, 0, 399, 192));
        EXPECT_FALSE(Bit(type, 0, 0, 192));
        EXPECT_FALSE(Bit(type, 0, 192, 399));
    }
    EXPECT_FALSE(water);
    // Water above the ground: the visible blocks show it.
    Update(0, 0, -100, -50, &water);
    EXPECT_TRUE(water);
    EXPECT_TRUE(Bit(MAP_VIS_TYPE_WATER, 0, 300, 192));
}

TEST_F(MapVisTest, VisDataRaisesBlocksUntilSwitchedOff) {
    // Chunk (0, 0) all at 3000 above the base; the margin of the chunk is 100.
    Use(2, VisDataChunk({{200, 200, 254}, {}, {}, {}}, -3200, 1, 100));
    ASSERT_TRUE(m_map->visData);
    Update(0, 0, -100);
    EXPECT_EQ(s_vis.margin, 100);
    EXPECT_EQ(s_vis.grid[176][176].top, -3000);
    EXPECT_EQ(s_vis.grid[176][192].top, -100);
    MapToggleVisOption();
    Update(0, 0, -100);
    EXPECT_EQ(s_vis.margin, 240);
    EXPECT_EQ(s_vis.grid[176][176].top, -240);
}

} // namespace
