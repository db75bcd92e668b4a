// The shore chunk, the lit wave colour and the grid of cells around the camera.
#include <gtest/gtest.h>

#include <set>

#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/MapVisLocal.h"
#include "Engine/Map/Shore/ShoreLocal.h"
#include "Support/LogCount.h"

namespace {

// Names are separated by a null and the list ends with an empty one. It is joined from pieces
// because a literal converted to a string stops at its first null. Sand is texture 0, foam 1.
const std::u16string kShoreNames = std::u16string(u"sand.tex") + u'\0' + u"foam.tex" + u'\0' + u'\0';
// Two by two cells of 3072 units, small enough for the window around the camera to cover the whole
// map.
constexpr float k2x2[4] = {0, 0, 6144, 6144};

CShore* ImportShore(const float rect[4], const MapBytes& bytes) {
    return ShrImport(rect, (unsigned)bytes.size(), bytes.data(), kShoreNames.c_str());
}

// The window's cells with the chains each one collected.
std::set<std::pair<int, int>> Cells(CShore* shore) {
    std::set<std::pair<int, int>> cells;
    // The window holds the first x and y and then the ends, which are exclusive. A window whose
    // start equals its end gives an empty set.
    for (int32_t y = shore->window[1]; y < shore->window[3]; ++y) {
        for (int32_t x = shore->window[0]; x < shore->window[2]; ++x)
            cells.insert({x, y});
    }
    return cells;
}

TEST(ShoreTest, ChunkChainsAndRefusals) {
    // The last number of each chain is its index into the names, so the first chain uses foam and
    // the second sand.
    std::vector<MapShoreChain> chains = {{1, 5, 0.5f, 0.25f, {{100, 100}, {4000, 200}, {300, 900}}, 1},
                                         {0, 2, 1, 0, {{5000, 5000}}, 0}};
    CShore* shore = ImportShore(k2x2, MapShoreBytes(chains));
    ASSERT_TRUE(shore);
    ASSERT_EQ(shore->chains.Count(), 2u);
    const CShoreChain* chain = shore->chains[0];
    EXPECT_TRUE(chain->loop);
    EXPECT_EQ(std::u16string(chain->texture), u"foam.tex");
    // The box is the least and greatest of the three points on each axis: x from 100 to 4000, y
    // from 100 to 900.
    EXPECT_EQ(std::vector<float>(chain->bounds, chain->bounds + 4), (std::vector<float>{100, 100, 4000, 900}));
    // Points are stored flat as x, y pairs, so three points make six floats.
    EXPECT_EQ(chain->points.Count(), 6u);
    ShrDestroy(shore);

    MapBytes good = MapShoreBytes(chains);
    struct Case {
        const char* what;
        MapBytes bytes;
    } cases[] = {
        {"alpha 1.5", MapShoreBytes({{0, 0, 1.5f, 0, {{1, 1}}, 0}})},
        {"no points", MapShoreBytes({{0, 0, 1, 0, {}, 0}})},
        {"texture past the names", MapShoreBytes({{0, 0, 1, 0, {{1, 1}}, 2}})},
        {"version 2", MapShoreBytes(chains, 2)},
        {"no end section", MapBytes(good.begin(), good.end() - 5)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCount errors(LOG_TYPE_ERROR);
        // A refused chunk gives no shore, so there is nothing to destroy in this loop.
        EXPECT_FALSE(ImportShore(k2x2, c.bytes));
        // Exactly one error per refusal: the import reports the first thing it rejects and stops
        // there.
        EXPECT_EQ(errors.Count(), 1u);
    }
    // Cuts the good chunk at each length short of the full one, so that every field is once the
    // place where the data ends. None of these may be accepted.
    for (size_t size = 0; size < good.size(); ++size) {
        CLogCount errors(LOG_TYPE_ERROR);
        MapBytes cut(good.begin(), good.begin() + (ptrdiff_t)size);
        ASSERT_FALSE(ImportShore(k2x2, cut)) << size;
        ASSERT_EQ(errors.Count(), 1u);
    }
}

TEST(ShoreTest, GridFollowsTheCameraWithinTheMap) {
    // A flat chain (one y) overlaps no cell and is never built.
    std::vector<MapShoreChain> chains = {{0, 0, 1, 0, {{100, 100}, {7000, 3500}}, 0},
                                         {0, 0, 1, 0, {{100, 400}, {2000, 400}}, 0}};
    CShore* shore = ImportShore(k2x2, MapShoreBytes(chains));
    ASSERT_TRUE(shore);
    // The window is empty until the first update gives it a camera.
    EXPECT_TRUE(Cells(shore).empty());
    // Cameras far outside, on two corners and in the middle must all give the same four cells,
    // because the window is held within the map.
    for (auto [x, y] : {std::pair{-90000.0f, 50000.0f}, {0.0f, 0.0f}, {6144.0f, 6144.0f}, {3000.0f, 3100.0f}}) {
        const float camera[3] = {x, y, 0};
        ShrUpdate(shore, 0.1f, 0, camera);
        EXPECT_EQ(Cells(shore), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    }
    // Both chains have points in this cell, but only the sloping one is counted; the other's box
    // has no height.
    EXPECT_EQ(ShrGetCell(shore, 0, 0)->chains.Count(), 1u);
    EXPECT_EQ(ShrGetCell(shore, 1, 1)->chains.Count(), 1u);
    ShrDestroy(shore);

    // On a large map the window is ten cells; a move inside the camera's cell changes nothing.
    const float large[4] = {0, 0, 30 * 3072, 30 * 3072};
    shore = ImportShore(
        large, MapShoreBytes({{0, 0, 1, 0, {{20 * 3072 + 10, 20 * 3072 + 10}, {20 * 3072 + 900, 20 * 3072 + 50}}, 0}}));
    ASSERT_TRUE(shore);
    const float camera[3] = {20 * 3072 + 100, 20 * 3072 + 100, 0};
    ShrUpdate(shore, 0.1f, 0, camera);
    // The camera is in cell 20 on both axes. The window runs from 20 - 5 = 15 up to 20 + 5 = 25,
    // the end not included.
    EXPECT_EQ(std::vector<int32_t>(shore->window, shore->window + 4), (std::vector<int32_t>{15, 15, 25, 25}));
    const TArray<unsigned>& built = ShrGetCell(shore, 20, 20)->chains;
    ASSERT_EQ(built.Count(), 1u);
    // Remembers where the cell's list is stored. The same address after a move is the sign that
    // the cell was kept and not built anew.
    const unsigned* kept = built.Ptr();
    // 3000 is still below the cell size of 3072, so this camera has moved far but not left cell
    // 20.
    const float nearby[3] = {20 * 3072 + 3000, 20 * 3072 + 5, 0};
    ShrUpdate(shore, 0.1f, 0, nearby);
    EXPECT_EQ(std::vector<int32_t>(shore->window, shore->window + 4), (std::vector<int32_t>{15, 15, 25, 25}));
    EXPECT_EQ(ShrGetCell(shore, 20, 20)->chains.Ptr(), kept);
    const float next[3] = {21 * 3072 + 1, 20 * 3072 + 5, 0};
    ShrUpdate(shore, 0.1f, 0, next);
    // One cell to the right drops column 15 and brings in column 25. The rows stay, since y is
    // still in cell 20.
    EXPECT_EQ(std::vector<int32_t>(shore->window, shore->window + 4), (std::vector<int32_t>{16, 15, 26, 25}));
    EXPECT_EQ(ShrGetCell(shore, 20, 20)->chains.Ptr(), kept);
    EXPECT_EQ(ShrGetCell(shore, 15, 20)->chains.Count(), 0u); // released; its slot now holds cell 26
    ShrDestroy(shore);
}

TEST(ShoreTest, CellsDrawTheirStripsAsTwoWaveLayers) {
    // A loop with waves every 4 seconds and an open chain without waves, both in cell (0, 0).
    std::vector<MapShoreChain> chains = {{1, 5, 1, 0.25f, {{100, 100}, {900, 150}, {500, 800}}, 0},
                                         {0, 5, 1, 0, {{1000, 1000}, {1500, 1300}, {2000, 1200}}, 1}};
    CShore* shore = ImportShore(k2x2, MapShoreBytes(chains));
    ASSERT_TRUE(shore);
    const float camera[3] = {100, 100, 0};
    {
        CLogCount errors(LOG_TYPE_ERROR);
        ShrUpdate(shore, 1.0f, -20, camera);
        EXPECT_GE(errors.Count(), 2u); // the textures are missing: 128 x 128 is assumed
    }
    EXPECT_EQ(shore->chains[0]->textureHeight, 128u);
    const ShoreCell* cell = ShrGetCell(shore, 0, 0);
    // Both chains start in this cell and share its models: each chain is one submodel, in the
    // order of the chains.
    ASSERT_EQ(cell->waveCount, 2u);
    ASSERT_TRUE(cell->waveA && cell->waveB);
    // The period is the inverse of the chain's wave rate: 1 / 0.25 = 4 seconds. A rate of 0 is
    // stored as period 0 and means no waves.
    EXPECT_EQ(cell->periods[0], 4.0f);
    EXPECT_EQ(cell->periods[1], 0.0f);
    TArray<HGrModel> models;
    MapVisSetAllVisible();
    ShrGetModels(shore, &models);
    // One model for each wave layer of the single cell that has strips.
    EXPECT_EQ(models.Count(), 2u);
    // A cell the visibility grid hides (level 4: a bit per chunk, the camera's chunk in the middle) draws nothing.
    IMapVis::s_vis.levels[MAP_VIS_TYPE_VIEW][IMapVis::LevelStart(MAP_VIS_MIP_LEVELS - 1) + MAP_VIS_CAMERA_CHUNK] &=
        ~(1u << MAP_VIS_CAMERA_CHUNK);
    TArray<HGrModel> hidden;
    ShrGetModels(shore, &hidden);
    EXPECT_EQ(hidden.Count(), 0u);
    // The visibility grid is shared static state, so the bit cleared above must be set again
    // before other tests use it.
    MapVisSetAllVisible();

    // At t = 1 the loop's layer A is a quarter through its period, layer B three quarters; the open chain rests.
    struct Case {
        HGrModel model;
        unsigned submodel;
        double phase;
        bool layerB;
    } cases[] = {{cell->waveA, 0, 0.25, false},
                 {cell->waveB, 0, 0.75, true},
                 {cell->waveA, 1, 0.5, false},
                 {cell->waveB, 1, 0.5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        GrModel* model = IGrModelResolve(c.model);
        unsigned alpha;
        float u, v;
        ShrWave(c.phase, c.layerB, &alpha, &u, &v);
        // The light was never set, so the colour is still white and only the alpha comes from the
        // wave.
        EXPECT_EQ(model->m_submodel[c.submodel].color, alpha << 24 | 0xFFFFFF);
        const GrMatrix& shift = model->m_localTransforms[c.submodel];
        EXPECT_FLOAT_EQ(shift.m[0][3], u);
        EXPECT_FLOAT_EQ(shift.m[1][3], v);
        EXPECT_EQ(model->m_combiner.m_world[0].m[2][3], -20.0f); // on the water, which lies above 0
    }
    // Fixed numbers beside the comparison with ShrWave above, which alone would not notice if the
    // wave function itself changed.
    EXPECT_EQ(IGrModelResolve(cell->waveA)->m_submodel[0].color >> 24, 127u);
    EXPECT_EQ(IGrModelResolve(cell->waveA)->m_submodel[1].color >> 24, 0u);
    // A time step of 0 leaves the waves where they are, so only the water height changes. Positive
    // z is down, hence 30 is below 0.
    ShrUpdate(shore, 0.0f, 30, camera); // water below 0 keeps the strips at 0
    EXPECT_EQ(IGrModelResolve(cell->waveB)->m_combiner.m_world[0].m[2][3], 0.0f);
    ShrDestroy(shore);
}

// The two-pass material is asked of the device once: kept when it draws it, else never tried again.
TEST(ShoreTest, DevicesThatCannotDrawTheTwoPassMaterialGetThePlainOne) {
    // The second chain starts at x = 3200, past the border at 3072, so two cells build strips and
    // each could ask the device about the material.
    const std::vector<MapShoreChain> chains = {{0, 5, 1, 0.25f, {{100, 100}, {900, 150}}, 0},
                                               {0, 5, 1, 0.25f, {{3200, 100}, {3900, 150}}, 0}};
    struct Case {
        bool refuse;
        uint32_t programs;
    } cases[] = {{false, SHORE_PROGRAMS_WORK}, {true, 0}};
    for (const Case& c : cases) {
        DdiRecorder recorder;
        HGrDevice device = recorder.CreateDevice();
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(device));
        // Forgets the commands recorded while the device was set up, so the count below covers the
        // shore alone.
        recorder.Clear();
        // Only the first answer is a failure. A second attempt would show up as a second command
        // in the count.
        if (c.refuse) recorder.AnswerOnce(DDI_CMD_VALIDATE_SHADER, DDI_RESULT_FAILED);
        CShore* shore = ImportShore(k2x2, MapShoreBytes(chains));
        ASSERT_TRUE(shore);
        const float camera[3] = {100, 100, 0};
        {
            CLogCount errors(LOG_TYPE_ERROR);
            ShrUpdate(shore, 0.1f, 0, camera); // two cells with a strip each
        }
        EXPECT_EQ(recorder.Count(DDI_CMD_VALIDATE_SHADER), 1u) << c.refuse;
        EXPECT_EQ(shore->programs, c.programs);
        // Both cells must have their models in either case; a refused material costs the programs,
        // not the strips.
        EXPECT_TRUE(ShrGetCell(shore, 0, 0)->waveA && ShrGetCell(shore, 1, 0)->waveA);
        // The shore goes before the device it drew its shader check from.
        ShrDestroy(shore);
        HandleClose(device);
    }
}

TEST(ShoreTest, LightAddsDiffuseToAmbientWithinAByte) {
    CShore* shore = ShrCreate(k2x2);
    EXPECT_EQ(std::vector<uint8_t>(shore->color, shore->color + 3), (std::vector<uint8_t>{255, 255, 255}));
    const uint8_t ambient[3] = {100, 250, 0}, diffuse[3] = {60, 100, 255};
    // Each channel is ambient × 0.9 plus z × diffuse × 0.333, cut to a whole number and held
    // within 0 to 255. Red with z = 1: 90 + 19.98 gives 109, with z = -1: 70. Green reaches 258.3
    // and stops at 255; blue falls to -84.9 and stops at 0.
    struct {
        float z;
        uint8_t expected[3];
    } cases[] = {{1, {109, 255, 84}}, {-1, {70, 191, 0}}};
    for (const auto& c : cases) {
        const float dir[3] = {0, 0, c.z};
        ShrSetLight(shore, dir, ambient, 0.9f, diffuse, 0.333f);
        EXPECT_EQ(std::vector<uint8_t>(shore->color, shore->color + 3),
                  std::vector<uint8_t>(c.expected, c.expected + 3))
            << c.z;
    }
    ShrDestroy(shore);
}

} // namespace
