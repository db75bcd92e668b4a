// The task queues, the budget, the camera step and active rectangle, chunks built and installed by the runner,
// and a flight over rough terrain.
#include <gtest/gtest.h>

#include <functional>

#include <vector>

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Map/MapVisLocal.h"
#include "Engine/Map/Terrain/TrnChunkFixture.h"
#include "Support/LogCapture.h"

namespace TrnTaskTestFile {

using namespace ITerrain;

TEST(TrnTaskTest, OldestStampRunsFirstAndTiesGoToTheLowerKind) {
    TaskMgr mgr;
    TrnTaskMgrInit(&mgr);
    EXPECT_EQ(TrnTaskPeek(&mgr), 0u);
    EXPECT_EQ(mgr.m_activeTask, TASK_NONE);
    TrnTaskAdd(&mgr, TASK_TEXTURE, 3, 0, 0);
    TrnTaskAdd(&mgr, TASK_BUILD, 4, 0, 0);
    EXPECT_EQ(TrnTaskPeek(&mgr), 3u);
    EXPECT_EQ(mgr.m_activeTask, TASK_TEXTURE);
    TrnTaskPopHead(&mgr, TASK_TEXTURE);
    EXPECT_EQ(mgr.m_activeTask, TASK_BUILD);
    EXPECT_EQ(TrnTaskPeek(&mgr), 4u);
    TrnTaskAdd(&mgr, TASK_TEXTURE, 4, 1, 0);
    TrnTaskAdd(&mgr, TASK_TEXTURE, 4, 2, 0);
    TrnTaskAdd(&mgr, TASK_TEXTURE, 4, 1, 0);
    TrnTaskAddDecimate(&mgr, TASK_DECIMATE, 4);
    // Work of one stamp runs kind by kind.
    TrnTaskPopHead(&mgr, TASK_BUILD);
    EXPECT_EQ(mgr.m_activeTask, TASK_DECIMATE);
    TrnTaskRemoveChunk(&mgr, TASK_TEXTURE, 1, 0);
    EXPECT_EQ(mgr.queues[TASK_TEXTURE].count, 1u);
    EXPECT_EQ(mgr.queues[TASK_TEXTURE].head->x, 2u);
    EXPECT_EQ(mgr.total, 2u);
    TrnTaskPopHead(&mgr, TASK_DECIMATE);
    EXPECT_EQ(mgr.m_activeTask, TASK_TEXTURE);
    TrnTaskPopHead(&mgr, TASK_TEXTURE);
    EXPECT_EQ(mgr.m_activeTask, TASK_NONE);
    EXPECT_EQ(mgr.activeStamp, 0u);
    TrnTaskMgrDestroy(&mgr);
}

struct TerrainGuard {
    Terrain* terrain;
    ~TerrainGuard() { TrnDestroy(terrain); }
};

float Flat(unsigned, unsigned) {
    return 0;
}

TEST(TrnTaskTest, BudgetIsCountedInUnitsAndStopsShortOfAStep) {
    TerrainGuard guard = {TrnTestTerrain({64, 64}, Flat)};
    Terrain* terrain = guard.terrain;
    // Until the map sets a budget the terrain runs 3 thousand units.
    EXPECT_EQ(terrain->m_update.m_budget, 3u);
    EXPECT_EQ(terrain->m_update.m_boost, 3u);
    // Predecimate steps of chunks that do not exist cost 45 units each: index 0 with boost 3 gives 3,000,000
    // units, which run 66,666 of them, and the 30 units left stop the next.
    TrnSetBudget(terrain, 0);
    for (unsigned i = 0; i < 66670; ++i)
        TrnTaskAdd(&terrain->m_taskMgr, TASK_PREDECIMATE, 1, 0, 0);
    TrnRunTasks(terrain, 0);
    EXPECT_EQ(terrain->m_taskMgr.total, 4u);
    // The largest budget passes 32 bits once counted in units.
    TrnSetBudget(terrain, 2);
    TrnRunTasks(terrain, 0);
    EXPECT_EQ(terrain->m_taskMgr.total, 0u);
    EXPECT_EQ(terrain->m_update.m_stamp, 0u);
}

TEST(TrnTaskTest, CameraJumpsBoostTheBudget) {
    TerrainGuard guard = {TrnTestTerrain({256, 256}, Flat)};
    Terrain* terrain = guard.terrain;
    TrnEnableTasks(terrain, false);
    float camera[3];
    TrnTestCamera(terrain, 40, 40, 0, camera);
    TrnUpdate(terrain, camera, nullptr, true);
    EXPECT_EQ(terrain->m_update.m_boost, 5000u);
    EXPECT_EQ(terrain->m_update.m_stamp, 1u);
    EXPECT_TRUE(terrain->m_update.m_flags & UPDATE_FLAG_REEVALUATE);
    struct Step {
        float dx;
        bool run;
        unsigned boost;
    };
    // A run decays the boost; a skipped run keeps the larger of the two boosts for the next update.
    const Step steps[] = {{1536, true, 3}, {1537, true, 5000}, {0, false, 3}, {1537, false, 5000}, {0, true, 5000}};
    for (const Step& step : steps) {
        camera[0] += step.dx;
        if (step.boost == 3 && step.run) {
            TrnEnableTasks(terrain, true);
            TrnRunTasks(terrain, 1);
            TrnEnableTasks(terrain, false);
        }
        TrnUpdate(terrain, camera, nullptr, step.run);
        EXPECT_EQ(terrain->m_update.m_boost, step.boost) << step.dx << " " << step.run;
    }
}

TEST(TrnTaskTest, ActiveRectangleFollowsRadiusAndDetail) {
    const unsigned savedDetail = s_trn.detail;
    TerrainGuard guard = {TrnTestTerrain({1024, 1024}, Flat)};
    Terrain* terrain = guard.terrain;
    TrnEnableTasks(terrain, false);
    struct Case {
        float x, y;
        unsigned detail;
        TrnRect rect;
    };
    const Case cases[] = {{10.5f, 10.5f, 1, {2, 2, 19, 19}},
                          {0.5f, 31.5f, 1, {0, 23, 9, 32}},
                          {15.5f, 15.5f, 2, {3, 3, 28, 28}},
                          {16.5f, 15.5f, 1, {8, 7, 25, 24}}};
    for (const Case& c : cases) {
        TrnSetDetail(c.detail);
        float camera[3];
        TrnTestCamera(terrain, c.x * 32, c.y * 32, 0, camera);
        TrnUpdate(terrain, camera, nullptr, false);
        const TrnRect& rect = terrain->m_update.m_activeRect;
        EXPECT_EQ(std::vector<unsigned>({rect.x0, rect.y0, rect.x1, rect.y1}),
                  std::vector<unsigned>({c.rect.x0, c.rect.y0, c.rect.x1, c.rect.y1}));
        unsigned live = 0;
        for (Chunk* chunk : std::vector<Chunk*>(terrain->m_chunkMgr.grid.Ptr(),
                                                terrain->m_chunkMgr.grid.Ptr() + terrain->m_chunkMgr.grid.Count()))
            live += chunk != nullptr;
        EXPECT_EQ(live, (rect.x1 - rect.x0) * (rect.y1 - rect.y0));
        EXPECT_EQ(terrain->m_taskMgr.queues[TASK_BUILD].count, live);
    }
    s_trn.detail = savedDetail;
}

// A device on the recording back end, for the chunks' geosets, materials and models.
// A solid material as the chunk's pending one, as the texture task's install leaves it.
void GiveMaterial(Chunk* chunk) {
    HGrTexture texture;
    HGrMaterial material = TrnTexSolidMaterial(0xFF808080, &texture);
    TrnChunkSetTexture(chunk, texture);
    TrnChunkSetMaterial(chunk, material);
    HandleClose(material);
    HandleClose(texture);
}

class TrnChunkDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        m_device = m_recorder.CreateDevice();
        m_terrain = TrnTestTerrain({128, 96}, [](unsigned x, unsigned y) { return (float)((x * 7 + y * 13) % 50); });
    }
    void TearDown() override {
        TrnDestroy(m_terrain);
        HandleClose(m_device);
    }
    void Drain() {
        for (unsigned run = 0; run < 100 && m_terrain->m_taskMgr.total; ++run)
            TrnFlushTasks(m_terrain);
        ASSERT_EQ(m_terrain->m_taskMgr.total, 0u);
    }
    Chunk* At(unsigned x, unsigned y) { return TrnChunkGet(&m_terrain->m_chunkMgr, x, y); }
    DdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
    Terrain* m_terrain = nullptr;
};

TEST_F(TrnChunkDeviceTest, RunnerBuildsLinksAndInstallsEveryChunk) {
    float camera[3];
    TrnTestCamera(m_terrain, 16, 16, -300, camera);
    TrnUpdate(m_terrain, camera, nullptr, false);
    Drain();
    EXPECT_EQ(m_terrain->m_update.m_stamp, 0u);
    EXPECT_EQ(m_terrain->m_update.m_installList.Count(), 0u);
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 4; ++x) {
            Chunk* chunk = At(x, y);
            ASSERT_TRUE(ChunkIsBuilt(chunk));
            EXPECT_TRUE(chunk->m_model) << x << "," << y;
            EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED | CHUNK_FLAG_AWAITING_INSTALL));
            EXPECT_EQ(chunk->m_neighbour[0] == nullptr, x == 0);
            EXPECT_EQ(chunk->m_neighbour[1] == nullptr, x == 3);
            EXPECT_EQ(chunk->m_neighbour[3] == nullptr, y == 2);
            EXPECT_EQ(chunk->m_origin[0], 3072.0f * x);
            EXPECT_EQ(chunk->m_origin[1], 96.0f * 96 - 3072.0f * y);
        }
    // The camera's chunk is full detail: its geoset carries the fixed quad indices and no list of its own.
    Chunk* near = At(0, 0);
    EXPECT_TRUE(near->FlagTest(CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_MODEL_FULL));
    EXPECT_EQ(IGrGeosetGetIndexCount(IGrGeosetResolve(near->m_geoset)), 6144u);
    EXPECT_EQ(near->m_indexBuffer.indices, nullptr);
    // A far chunk takes the index list made by modeling, reaching only the vertices it uses.
    Chunk* far = At(3, 2);
    EXPECT_FALSE(far->FlagTest(CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_MODEL_FULL));
    GrGeoset* geoset = IGrGeosetResolve(far->m_geoset);
    EXPECT_EQ(IGrGeosetGetIndexCount(geoset), 3 * far->m_triCount);
    EXPECT_GT(far->m_triCount, 0u);
    EXPECT_LE(IGrGeosetGetVertexCount(geoset), 1089u);
    TArray<HGrModel> models;
    MapVisSetAllVisible();
    TrnGetModels(m_terrain, MAP_VIS_TYPE_VIEW, &models);
    EXPECT_EQ(models.Count(), 12u);
    // A chunk the map's visibility grid hides is left out.
    const int* cameraChunk = m_terrain->m_update.m_cameraChunk;
    IMapVis::s_vis.levels[MAP_VIS_TYPE_VIEW][IMapVis::LevelStart(4) + 12 - cameraChunk[1]] &=
        ~(1u << (12 - cameraChunk[0]));
    models.Trunc(0);
    TrnGetModels(m_terrain, MAP_VIS_TYPE_VIEW, &models);
    EXPECT_EQ(models.Count(), 11u);
    MapVisSetAllVisible();
    // Debug drawing adds one ribbon model per chunk, with a second ribbon set in the second and second-to-last
    // columns and rows away from the corners; switched off, they go.
    TrnToggleDebugDraw(m_terrain);
    models.Trunc(0);
    TrnGetModels(m_terrain, MAP_VIS_TYPE_VIEW, &models);
    EXPECT_EQ(models.Count(), 24u);
    EXPECT_EQ(IGrModelResolve(At(0, 0)->m_debugModel)->m_submodel.Count(), 1u);
    EXPECT_EQ(IGrModelResolve(At(1, 1)->m_debugModel)->m_submodel.Count(), 2u);
    EXPECT_EQ(IGrModelResolve(At(2, 0)->m_debugModel)->m_submodel.Count(), 1u);
    TrnToggleDebugDraw(m_terrain);
    models.Trunc(0);
    TrnGetModels(m_terrain, MAP_VIS_TYPE_VIEW, &models);
    EXPECT_EQ(models.Count(), 12u);
    EXPECT_FALSE(At(1, 1)->m_debugModel);
    models.Free();
}

TEST_F(TrnChunkDeviceTest, NewTextureQualityRebuildsTheLiveChunks) {
    const unsigned saved = TrnGetPref(TRN_PREF_TEX_QUALITY);
    float camera[3];
    TrnTestCamera(m_terrain, 16, 16, -300, camera);
    TrnUpdate(m_terrain, camera, nullptr, false);
    Drain();
    TrnApplyPrefs(m_terrain);
    EXPECT_EQ(m_terrain->m_taskMgr.total, 0u);
    // Quality 0: every chunk is rebuilt in the flush, and the camera's chunk leaves full detail.
    TrnSetPref(TRN_PREF_TEX_QUALITY, 0);
    TrnApplyPrefs(m_terrain);
    EXPECT_EQ(m_terrain->m_tex.quality, 0u);
    Drain();
    EXPECT_FALSE(At(0, 0)->FlagTest(CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_MODEL_FULL));
    EXPECT_TRUE(At(0, 0)->FlagTest(CHUNK_FLAG_FULL_BOXES));
    EXPECT_EQ(IGrGeosetGetIndexCount(IGrGeosetResolve(At(0, 0)->m_geoset)), 3 * At(0, 0)->m_triCount);
    TrnSetPref(TRN_PREF_TEX_QUALITY, saved);
}

TEST_F(TrnChunkDeviceTest, DisplayModeRetexturesOnlyWhenItChanges) {
    float camera[3];
    TrnTestCamera(m_terrain, 16, 16, -300, camera);
    TrnUpdate(m_terrain, camera, nullptr, false);
    Drain();
    const HGrMaterial before = At(0, 0)->m_material;
    ASSERT_TRUE(before);
    TrnSetDisplayMode(m_terrain, 0);
    EXPECT_EQ(At(0, 0)->m_material, before);
    EXPECT_FALSE(At(0, 0)->m_pendingMaterial);
    TrnSetDisplayMode(m_terrain, 3);
    EXPECT_EQ(m_terrain->m_tex.displayMode, 3u);
    Drain();
    EXPECT_NE(At(0, 0)->m_material, before);
}

// The alternative material rebuilds the live chunks with its recipes, only when it changes; mode 4 has a recipe
// of its own for each setting.
TEST_F(TrnChunkDeviceTest, AltMaterialRebuildsOnlyWhenItChanges) {
    float camera[3];
    TrnTestCamera(m_terrain, 16, 16, -300, camera);
    TrnUpdate(m_terrain, camera, nullptr, false);
    Drain();
    // The materials of modes 0 and 4 with either setting, all different: each is kept alive by a reference of the
    // test, so that a new material can never take the place of one the chunk let go.
    std::vector<HandleObject*> seen;
    for (unsigned mode : {0u, 4u}) {
        TrnSetDisplayMode(m_terrain, mode);
        Drain();
        for (unsigned alt : {0u, 1u}) {
            TrnTexSetAltMaterial(m_terrain, alt);
            Drain();
            ASSERT_TRUE(At(0, 0)->m_material);
            HandleObject* material = HandleGetObject(At(0, 0)->m_material, GR_MATERIAL_KEY);
            for (HandleObject* other : seen)
                EXPECT_NE(material, other) << mode << ", " << alt;
            material->AddRef();
            seen.push_back(material);
        }
        TrnTexSetAltMaterial(m_terrain, 0);
        Drain();
        TrnTexSetAltMaterial(m_terrain, 0);
        EXPECT_FALSE(m_terrain->m_taskMgr.total);
    }
    for (HandleObject* material : seen)
        material->Release();
}

// Each lighting setter gives the live chunks new light textures; before any chunk is live nothing is queued.
TEST_F(TrnChunkDeviceTest, LightingSettersRelightTheLiveChunks) {
    TrnTexSetAmbient(m_terrain, 0.4f);
    EXPECT_FALSE(m_terrain->m_taskMgr.total);
    float camera[3];
    TrnTestCamera(m_terrain, 16, 16, -300, camera);
    TrnUpdate(m_terrain, camera, nullptr, false);
    Drain();
    const uint8_t bgr[3] = {0, 0, 255};
    const std::function<void()> setters[] = {
        [&] { TrnTexSetAmbient(m_terrain, 0.3f); }, [&] { TrnTexSetDiffuse(m_terrain, 0.5f); },
        [&] { TrnTexSetElevation(m_terrain, 0.5f); }, [&] { TrnTexSetBaseColor(m_terrain, 0x1234); },
        [&] { TrnTexSetBaseColorRgb(m_terrain, bgr); }};
    for (const auto& set : setters) {
        set();
        EXPECT_TRUE(m_terrain->m_taskMgr.queues[TASK_LIGHT].head);
        Drain();
        EXPECT_TRUE(At(0, 0)->m_texture);
    }
}

TEST_F(TrnChunkDeviceTest, FullDetailGeosetWaitsForItsMaterial) {
    m_terrain->m_tex.quality = 2;
    Chunk* chunk = TrnTestBuildChunk(m_terrain, 1, 1);
    m_terrain->m_update.m_installList.Trunc(0);
    chunk->m_flags &= ~CHUNK_FLAG_AWAITING_INSTALL;
    GiveMaterial(chunk);
    TrnChunkInstall(m_terrain, chunk);
    ASSERT_TRUE(chunk->m_model);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_MODEL_FULL));
    HGrModel coarse = chunk->m_model;
    // Full detail: the new geoset alone changes nothing, the model is rebuilt once the material follows.
    chunk->m_flags |= CHUNK_FLAG_FULL_DETAIL;
    TrnChunkBuild(m_terrain, chunk);
    TrnChunkInstallPrep(m_terrain, chunk);
    EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_GEOSET_FULL));
    chunk->m_indexBuffer = {6, 4, (uint16_t*)ALLOCZERO(12)};
    TrnChunkInstall(m_terrain, chunk);
    EXPECT_EQ(chunk->m_model, coarse);
    EXPECT_TRUE(chunk->m_pendingGeoset);
    // The list modeling made is dropped: full-detail geosets carry their own.
    EXPECT_EQ(chunk->m_indexBuffer.indices, nullptr);
    GiveMaterial(chunk);
    TrnChunkInstall(m_terrain, chunk);
    EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_MODEL_FULL));
    EXPECT_FALSE(chunk->m_pendingGeoset);
    EXPECT_FALSE(chunk->m_pendingMaterial);
    EXPECT_EQ(IGrGeosetGetIndexCount(IGrGeosetResolve(chunk->m_geoset)), 6144u);
}

TEST_F(TrnChunkDeviceTest, ReleaseRemovesTheChunksTasksAndRecyclesIt) {
    TrnActivateRect(m_terrain, {0, 0, 2, 1}, 0);
    // Phase 0 of the first Build (120 units) fits, its phase 1 (970 with the fields) does not.
    TrnRunTasks(m_terrain, 1);
    TaskMgr* tasks = &m_terrain->m_taskMgr;
    ASSERT_EQ(tasks->queues[TASK_BUILD].head->phase, 1u);
    Chunk* chunk = At(0, 0);
    EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_BUILD_PHASE1));
    TrnReleaseRect(m_terrain, {0, 0, 1, 1});
    EXPECT_EQ(At(0, 0), nullptr);
    EXPECT_EQ(tasks->queues[TASK_BUILD].count, 1u);
    EXPECT_EQ(tasks->queues[TASK_BUILD].head->x, 1u);
    EXPECT_EQ(tasks->queues[TASK_BUILD].head->phase, 0u);
    EXPECT_EQ(tasks->queues[TASK_PREDECIMATE].count, 1u);
    EXPECT_EQ(tasks->queues[TASK_TEXTURE].count, 1u);
    // The record comes back from the pool as new.
    Chunk* again = TrnChunkCreate(&m_terrain->m_chunkMgr, 2, 2);
    EXPECT_EQ(again, chunk);
    EXPECT_EQ(again->m_flags, 0xA00u);
    EXPECT_EQ(again->m_box.count, 1u);
}

TEST_F(TrnChunkDeviceTest, CompleteChunkGivesUpWithoutWork) {
    Chunk* chunk = TrnChunkCreate(&m_terrain->m_chunkMgr, 1, 1);
    CLogCapture log;
    TrnCompleteChunk(m_terrain, chunk, 1);
    EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
    EXPECT_EQ(log.Lines().size(), 1u);
    // With work queued it runs until the chunk is triangulated.
    TrnChunkDestroy(&m_terrain->m_chunkMgr, 1, 1);
    TrnEnableTasks(m_terrain, false);
    TrnActivateRect(m_terrain, {0, 0, 3, 3}, 0);
    chunk = At(1, 1);
    TrnCompleteChunk(m_terrain, chunk, 1);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
    EXPECT_TRUE(m_terrain->m_update.m_flags & UPDATE_FLAG_TASKS_DISABLED);
    EXPECT_TRUE(log.Lines().empty());
}

// Seeded rough heights.
float Rough(unsigned x, unsigned y) {
    uint32_t h = (x * 2654435761u) ^ (y * 40503u + 0x9E3779B9u);
    h ^= h >> 15;
    h *= 0x2c1b3c6dU;
    h ^= h >> 12;
    return (float)(h % 600) + 20.0f * (float)((x / 7 + y / 5) % 30);
}

TEST_F(TrnChunkDeviceTest, FlightOverRoughTerrainLeavesEveryChunkTriangulated) {
    TrnDestroy(m_terrain);
    m_terrain = TrnTestTerrain({64 * 32, 64 * 32}, Rough);
    TrnSetBudget(m_terrain, 0);
    float camera[3];
    TrnTestCamera(m_terrain, 300, 400, -800, camera);
    for (unsigned frame = 0; frame < 60; ++frame) {
        camera[0] += 700;
        camera[1] -= 250 + 40.0f * (float)(frame % 7);
        TrnUpdate(m_terrain, camera, nullptr, true);
    }
    Drain();
    const TrnRect& rect = m_terrain->m_update.m_activeRect;
    EXPECT_EQ((rect.x1 - rect.x0) * (rect.y1 - rect.y0), 17u * 17);
    for (unsigned y = rect.y0; y < rect.y1; ++y)
        for (unsigned x = rect.x0; x < rect.x1; ++x) {
            Chunk* chunk = At(x, y);
            ASSERT_TRUE(ChunkIsBuilt(chunk));
            EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED | CHUNK_FLAG_AWAITING_TRIANGULATION |
                                         CHUNK_FLAG_AWAITING_MODELING | CHUNK_FLAG_AWAITING_INSTALL))
                << x << "," << y;
            EXPECT_TRUE(chunk->m_model);
        }
}

} // namespace TrnTaskTestFile
