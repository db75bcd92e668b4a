// The terrain as the map core reaches it: a map created from the archive whose frame updates build the terrain's
// chunks and whose model collection draws them, and the map's budget, task, cinematic and preference calls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Map/MapFrameFixture.h"
#include "Engine/Map/MapVisLocal.h"
#include "Engine/Map/Terrain/TerrainFixture.h"
#include "Support/ArchiveClose.h"
#include "Support/CallLines.h"
#include "Support/TempDir.h"

namespace TrnMapFrameTestFile {

using namespace ITerrain;

constexpr uint32_t kMapId = 0x12b;
const Vec3 kUp = {0, 0, -1};

// A 3 x 2 chunk terrain (map rectangle -3072 to 6144 by -3072 to 3072) stored Stripped in a temporary archive,
// created through the map core as the client does.
class TrnMapFrameTest : public MapFrameFixture {
protected:
    // The whole window counts as in view: the frames here load no view transform for the frustum to cull by.
    static void AllSpans(int, GrCullSpan spans[IMapVis::MAP_CY]) {
        for (unsigned i = 0; i < IMapVis::MAP_CY; ++i)
            spans[i] = {INT32_MIN / 2, INT32_MAX / 2};
    }
    void SetUp() override {
        MapFrameFixture::SetUp();
        MapVisSetSpansForTest(AllSpans);
        m_archive = FileOpenArchiveFile(m_dir.FileW("content.dat").c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        FileSetDefaultArchive(m_archive);
        TerrainFixture fixture;
        fixture.dims = {96, 64};
        fixture.height = [](unsigned x, unsigned y) { return 300 * std::sin(x * 0.2f) * std::cos(y * 0.15f); };
        Write(0, fixture.MapFile());
        Write(1, {0}); // no usable expansion yet: the map core expands the Stripped stream on load
        char16_t name[FILE_ID_PATH_CHARS];
        FileIdToPath(kMapId, name);
        ASSERT_TRUE(MapCreate(name, nullptr, 0));
        m_terrain = (Terrain*)MapGet()->terrain;
        ASSERT_TRUE(m_terrain);
        // The stored map, not the default one.
        ASSERT_EQ(m_terrain->m_chunkMgr.m_gridDims.x * 10 + m_terrain->m_chunkMgr.m_gridDims.y, 32u);
        ASSERT_EQ(m_terrain->mapMgr.heights.At(5, 3), fixture.Heights()[3 * 96 + 5]);
        ASSERT_NE(fixture.Heights()[3 * 96 + 5], 0.0f);
        CallLogClear();
    }
    void TearDown() override {
        MapVisSetSpansForTest(nullptr);
        MapDestroy();
        FileSetDefaultArchive(nullptr);
        CloseArchiveIdle(m_archive);
        MapFrameFixture::TearDown();
    }
    static void Write(unsigned stream, const MapBytes& bytes) {
        HFile file = FileOpenArchive(nullptr, kMapId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), (unsigned)bytes.size());
        HandleClose(file);
    }
    static void Frame(const Vec3& eye) {
        Vec3 dir;
        MapUpdate(0.05f, eye, {eye.x + 500, eye.y, 0}, kUp, &dir);
    }
    // Map frames at the camera until the terrain's queues are empty; false if they never empty.
    bool FlyTo(const Vec3& eye) {
        for (unsigned frame = 0; frame < 50; ++frame) {
            Frame(eye);
            if (frame && !m_terrain->m_taskMgr.total) return true;
        }
        return false;
    }
    Chunk* At(unsigned x, unsigned y) { return TrnChunkGet(&m_terrain->m_chunkMgr, x, y); }

    CTempDir m_dir;
    HArchive m_archive = nullptr;
    Terrain* m_terrain = nullptr;
};

TEST_F(TrnMapFrameTest, FramesBuildTheTerrainAndTheMapDrawsItsChunks) {
    MapSetTerrainBudget(2);
    EXPECT_EQ(m_terrain->m_update.m_budget, 5000000u);
    const Vec3 eye = {-1500, 1500, -400};
    ASSERT_TRUE(FlyTo(eye));
    EXPECT_EQ(std::vector<float>(m_terrain->m_update.m_camera, m_terrain->m_update.m_camera + 3),
              std::vector<float>({eye.x, eye.y, eye.z}));
    std::vector<HGrModel> chunks;
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 3; ++x) {
            ASSERT_TRUE(At(x, y) && At(x, y)->m_model) << x << "," << y;
            chunks.push_back(At(x, y)->m_model);
        }
    EXPECT_TRUE(At(0, 0)->FlagTest(CHUNK_FLAG_FULL_DETAIL));
    // Nothing else draws here: the map's models are the terrain's chunks, in grid order.
    TArray<HGrModel> models;
    MapGetModels(0.05f, &models, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::vector<HGrModel>(models.Ptr(), models.Term()), chunks);
    models.Free();
    // The visibility grid's developer display adds its map image after the ground and its block boxes after the
    // sky pass.
    MapSetPref(MAP_PREF_DEBUG_VIS, 1);
    Frame(eye);
    MapGetModels(0.05f, &models, nullptr, nullptr, nullptr);
    MapSetPref(MAP_PREF_DEBUG_VIS, 0);
    ASSERT_EQ(models.Count(), chunks.size() + 2);
    EXPECT_EQ(std::vector<HGrModel>(models.Ptr(), models.Ptr() + chunks.size()), chunks);
    const GrModel* lines = IGrModelResolve(models.Top());
    ASSERT_EQ(lines->m_submodel.Count(), 1u);
    EXPECT_GT(lines->m_submodel[0].dynaset->GetVertexCount(), 0u);
    models.Free();
}

TEST_F(TrnMapFrameTest, CinematicsTaskSwitchAndPreferencesReachTheTerrain) {
    // The level-of-detail scale and the detail are the process's: the tests after this one find them as they were.
    struct SettingsGuard {
        Globals saved = s_trn;
        ~SettingsGuard() { s_trn = saved; }
    } guard;
    ASSERT_TRUE(FlyTo({-1500, 1500, -400}));
    MapEnterCinematic();
    EXPECT_EQ(m_terrain->m_update.m_budget, 5000u);
    // With the tasks off the camera still moves, but the chunk it reaches gets no full detail.
    MapEnableTerrainTasks(false);
    const Vec3 far = {4500, -1500, -400};
    for (unsigned frame = 0; frame < 3; ++frame)
        Frame(far);
    EXPECT_EQ(m_terrain->m_update.m_camera[0], far.x);
    EXPECT_FALSE(At(2, 1)->FlagTest(CHUNK_FLAG_FULL_DETAIL));
    MapLeaveCinematic();
    EXPECT_EQ(m_terrain->m_update.m_budget, 3000u);
    EXPECT_FALSE(m_terrain->m_update.m_flags & UPDATE_FLAG_TASKS_DISABLED);
    ASSERT_TRUE(FlyTo(far));
    EXPECT_TRUE(At(2, 1)->FlagTest(CHUNK_FLAG_FULL_DETAIL));
    EXPECT_FALSE(At(0, 0)->FlagTest(CHUNK_FLAG_FULL_DETAIL));

    // The texture quality is the terrain's, clamped, and applied on request.
    const unsigned savedQuality = MapGetPref(MAP_PREF_TEX_QUALITY);
    MapSetPref(MAP_PREF_TEX_QUALITY, 9);
    EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), 4u);
    MapApplyTerrainPrefs();
    EXPECT_EQ(m_terrain->m_tex.quality, 4u);
    MapSetPref(MAP_PREF_TEX_QUALITY, savedQuality);
    // High detail doubles the detail and scales the current terrain's level of detail by 10.
    MapSetPref(MAP_PREF_HIGH_DETAIL, 1);
    EXPECT_EQ(s_trn.detail, 2u);
    EXPECT_NEAR(s_trn.lodFactor, 0.1f, 0.001f);
    EXPECT_TRUE(m_terrain->m_update.m_flags & UPDATE_FLAG_REEVALUATE);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 0);
    EXPECT_EQ(s_trn.detail, 1u);
    EXPECT_NEAR(s_trn.lodFactor, 1.0f, 0.01f);
}

TEST_F(TrnMapFrameTest, MapQueriesAnswerFromTheTerrain) {
    const float x = 1234, y = -567;
    float expected, normal[3];
    ASSERT_TRUE(TrnQueryAltitude(m_terrain, {x, y, 40}, &expected, normal));
    float altitude;
    Vec3 mapNormal;
    ASSERT_TRUE(MapQueryAltitude({x, y, 0, 0}, 40, &altitude, &mapNormal));
    EXPECT_EQ(altitude, expected);
    EXPECT_EQ(mapNormal.z, normal[2]);
    // Straight down from 2000 above the ground's zero.
    float distance = 40000;
    ASSERT_TRUE(MapIntersectTerrain({x, y, -2000}, {0, 0, 1}, &distance));
    float ground;
    TrnQueryAltitude(m_terrain, {x, y, 0}, &ground, nullptr);
    EXPECT_NEAR(distance, 2000 + ground, 1.0);
    // Tile flags 0: the default surface, read through the sample under the point.
    EXPECT_EQ(MapGetSurface({x, y, 0, 0}), 4u);
    TrnQueryGeo(m_terrain, {x, y, 300}, normal);
    MapGetGroundNormal(x, y, 0, 300, &mapNormal);
    EXPECT_EQ(mapNormal.x, normal[0]);
    EXPECT_EQ(mapNormal.y, normal[1]);

    // The terrain's grids through the map: the line over the ground, the sample bounds, the walks and the tables.
    const float from[2] = {-2000, 0}, to[2] = {3000, 1000};
    TArray<Vec3> mapLine, line;
    EXPECT_EQ(MapTraceTerrainLine({from[0], from[1]}, {to[0], to[1]}, &mapLine),
              TrnQueryLine(m_terrain, from, to, &line));
    ASSERT_GE(mapLine.Count(), 2u);
    EXPECT_EQ(mapLine.Count(), line.Count());
    EXPECT_EQ(mapLine[1].z, line[1].z);
    unsigned bounds[4];
    MapGetTileBounds(bounds);
    EXPECT_EQ(std::vector<unsigned>(bounds, bounds + 4), (std::vector<unsigned>{0, 0, 97, 65}));
    const float world[4] = {0, 0, 1000, 500};
    unsigned vertices[4], counts[2];
    TrnRect rect;
    unsigned trnCounts[2];
    ASSERT_EQ(MapGetTerrainVertices(world, 4, vertices, nullptr, counts),
              TrnQueryVertexRect(m_terrain, world, 4, &rect, nullptr, trnCounts));
    EXPECT_EQ(std::vector<unsigned>(vertices, vertices + 4),
              (std::vector<unsigned>{rect.x0, rect.y0, rect.x1, rect.y1}));
    const unsigned walked[4] = {5, 3, 7, 4};
    TrnGridCursor<float> heights;
    MapBeginHeightWalk(&heights, walked);
    float first, second;
    ASSERT_TRUE(heights.Next(&first) && heights.Next(&second));
    EXPECT_EQ(first, m_terrain->mapMgr.heights.At(5, 3));
    EXPECT_EQ(second, m_terrain->mapMgr.heights.At(6, 3));
    EXPECT_FALSE(heights.Next(&first));
    TrnGridCursor<uint8_t> tiles;
    MapBeginTileIdWalk(&tiles, walked);
    uint8_t tile;
    EXPECT_TRUE(tiles.Next(&tile));
    unsigned count, trnCount;
    EXPECT_EQ(MapGetTileFlagTable(&count), TrnGetTileFlagTable(m_terrain, &trnCount));
    EXPECT_EQ(count, trnCount);
    EXPECT_EQ(MapGetTerrainTileColors(&count), TrnGetTileColors(m_terrain, &trnCount));
    EXPECT_EQ(count, trnCount);
    const bool debug = m_terrain->m_debugDraw;
    MapToggleTerrainDebug();
    EXPECT_NE(m_terrain->m_debugDraw, debug);
    MapToggleTerrainDebug();
}

// A built chunk's light texture through the map, by chunk.
TEST_F(TrnMapFrameTest, LightTexturesByChunk) {
    ASSERT_TRUE(FlyTo({-1500, 1500, -400}));
    const unsigned chunk[2] = {0, 0}, sample[2] = {0, 0};
    HGrTexture texture = MapGetTerrainLightTexture(chunk), expected = TrnGetLightTexture(m_terrain, sample, nullptr);
    ASSERT_TRUE(texture);
    EXPECT_EQ(IGrTextureResolve(texture), IGrTextureResolve(expected));
    HandleClose(texture);
    HandleClose(expected);
}

} // namespace TrnMapFrameTestFile
