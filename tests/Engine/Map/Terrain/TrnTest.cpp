// The terrain object: its rectangle, the empty terrain, settings, light intensities and the shadow phase.
#include <gtest/gtest.h>

#include <cmath>

#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Terrain/TerrainFixture.h"
#include "Support/LogCapture.h"

namespace TrnTestFile {

// Turns a fixture into a terrain by way of its unpacked bytes, giving null when the fixture yields
// none, so callers assert the result before using it. The caller owns the terrain and ends it with
// TrnDestroy.
ITerrain::Terrain* Import(const TerrainFixture& fixture) {
    float rect[4];
    fixture.Rect(rect);
    MapBytes bloated = fixture.Bloated();
    MapNameList names;
    names.Add(0);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    ITerrain::Terrain* terrain =
        bloated.empty() ? nullptr : TrnCreate(rect, 0, (unsigned)bloated.size(), bloated.data(), &names, &progress);
    progress.m_tasks.Free();
    names.Free();
    return terrain;
}

// Lights a block of heights from a direction in the x-z plane, tilted up by the elevation in
// radians. The copy skips the one byte put in beforehand, so an output that replaced the array
// instead of appending would come back one sample short and fail the comparison.
std::vector<uint8_t> Intensities(TrnDims dims, const std::vector<float>& blockHeights, float elevation) {
    const float light[3] = {std::cos(elevation), 0, std::sin(elevation)};
    TArray<uint8_t> out;
    out.Add(0xEE); // appended after what is there
    TrnComputeIntensity(dims, blockHeights.data(), light, &out);
    std::vector<uint8_t> result(out.Ptr() + 1, out.Term());
    out.Free();
    return result;
}

// Restores the process-wide settings a test changes.
struct SettingsGuard {
    // Copied when the guard is constructed, so the guard has to be declared before the first
    // setter runs.
    ITerrain::Globals saved = ITerrain::s_trn;
    ~SettingsGuard() { ITerrain::s_trn = saved; }
};

} // namespace TrnTestFile

using namespace TrnTestFile;

// A tile is 96 units and a chunk 32 tiles, 3072 units. The left and top edges stay put while the
// right and bottom ones move: a height of 7000 is 2.28 chunks, so it becomes 3, or 96 tiles, and
// the bottom drops to 7000 - 9216 = -2216. The third rectangle is under one tile both ways and
// comes out as 64 by 64.
TEST(Trn, AdjustRectGivesWholeChunksFromTheTopLeftCorner) {
    struct Case {
        float rect[4];
        TrnDims dims;
        float adjusted[4];
    } cases[] = {
        {{-3072, -3072, 3072, 3072}, {64, 64}, {-3072, -3072, 3072, 3072}},
        {{0, 0, 100, 7000}, {32, 96}, {0, 7000 - 96 * 96, 32 * 96, 7000}},
        {{10, 20, 50, 30}, {64, 64}, {10, 30 - 64 * 96, 10 + 64 * 96, 30}},
    };
    for (const Case& c : cases) {
        TrnDims dims;
        float rect[4];
        TrnAdjustRect(c.rect, &dims, rect);
        EXPECT_EQ(dims.x, c.dims.x);
        EXPECT_EQ(dims.y, c.dims.y);
        EXPECT_EQ(std::vector<float>(rect, rect + 4), std::vector<float>(c.adjusted, c.adjusted + 4));
    }
    // Wider than the terrain can be: cut to its limit rather than ended.
    CLogCapture log;
    const float huge[4] = {0, 0, 4097 * 96, 96};
    TrnDims dims;
    float rect[4];
    TrnAdjustRect(huge, &dims, rect);
    EXPECT_EQ(dims.x, TRN_MAX_DIMS);
    EXPECT_EQ(rect[2], 4096.0f * 96);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(Trn, EmptyTerrainIsLevelAtMinus100AndFullyLit) {
    const float mapRect[4] = {-3072, -3072, 3072, 3072};
    ITerrain::Terrain* terrain = TrnCreateEmpty(mapRect, 0);
    const ITerrain::MapStore& store = terrain->mapMgr;
    // The bounds are inclusive because 64 tiles have 65 samples a side, counting the border column
    // and row.
    for (unsigned y = 0; y <= 64; ++y) {
        for (unsigned x = 0; x <= 64; ++x) {
            ASSERT_EQ(store.heights.At(x, y), -100.0f);
            ASSERT_EQ(store.intensities.At(x, y), 255);
        }
    }
    EXPECT_EQ(TrnGetTileFlags(terrain, 64, 64), 0u);
    // Filled with ones first, so the comparison with zeros shows that the decode writes every
    // byte.
    std::vector<uint8_t> bitmap(SHADOW_BYTES, 1);
    EXPECT_TRUE(TrnMapDecodeChunkShadow(&store, 1, 0, bitmap.data()));
    EXPECT_EQ(bitmap, std::vector<uint8_t>(SHADOW_BYTES));
    EXPECT_EQ(terrain->m_update.m_radius, 8u);
    EXPECT_EQ(terrain->m_tex.baseColor, 0u);
    TrnDestroy(terrain);
}

// Intensity is not proportional to the sine: at 30 degrees the sine is 0.5, yet the sample gets
// 239 rather than about 128.
TEST(Trn, FlatGroundIsLitBySinOfTheElevation) {
    struct Case {
        float elevation;
        uint8_t intensity;
    } cases[] = {{1.5707963705062866f, 255}, {0.7853982f, 253}, {0.6981317f, 251}, {0.5235988f, 239}};
    std::vector<float> flat(CHUNK_SAMPLES * 2, 37.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elevation);
        EXPECT_EQ(Intensities({64, 32}, flat, c.elevation), std::vector<uint8_t>(CHUNK_SAMPLES * 2, c.intensity));
    }
}

TEST(Trn, EdgesUseTheSamplesOwnHeightForMissingNeighbours) {
    // A single row takes its own height above and below: as the middle of rows that are all alike.
    std::vector<float> row(32), rows(CHUNK_SAMPLES);
    // The slope of 3x² grows with x, so the two ends of the row are lit differently and a constant
    // result cannot pass.
    for (unsigned x = 0; x < 32; ++x)
        row[x] = (float)(x * x * 3);
    for (unsigned i = 0; i < CHUNK_SAMPLES; ++i)
        rows[i] = row[i % 32];
    std::vector<uint8_t> single = Intensities({32, 1}, row, 0.6f);
    std::vector<uint8_t> many = Intensities({32, 32}, rows, 0.6f);
    // Row 7 has equal rows above and below, so its vertical slope is zero, which is also what the
    // single row gets by standing in for its own neighbours.
    EXPECT_EQ(single, std::vector<uint8_t>(many.begin() + 32 * 7, many.begin() + 32 * 8));
    EXPECT_NE(single[0], single[31]);
}

TEST(Trn, IntensityUpdateMatchesTheExpansion) {
    TerrainFixture fixture;
    fixture.dims = {64, 96};
    // Heights vary along both axes, so a wrong neighbour in either direction would change the
    // result.
    fixture.height = [](unsigned x, unsigned y) { return 900 * std::sin(x * 0.2f) + 700 * std::cos(y * 0.3f); };
    fixture.elevation = 100;
    ITerrain::Terrain* terrain = Import(fixture);
    ASSERT_TRUE(terrain);
    ITerrain::Grid<uint8_t>& grid = terrain->mapMgr.intensities;
    // The border column and row, copies at load, are left out: the update lights them as samples of their own.
    std::vector<uint8_t> expanded;
    for (unsigned y = 0; y < 96; ++y)
        for (unsigned x = 0; x < 64; ++x)
            expanded.push_back(grid.At(x, y));
    for (unsigned y = 0; y <= 96; ++y)
        for (unsigned x = 0; x <= 64; ++x)
            grid.At(x, y) = 0;
    // The two rectangles meet at column 32 and reach past the 64 by 96 terrain, so this covers
    // both the seam, where neighbours lie in the other rectangle, and the clipping.
    TrnUpdateIntensity(terrain, {0, 0, 32, 200});
    TrnUpdateIntensity(terrain, {32, 0, 99, 99});
    std::vector<uint8_t> updated;
    for (unsigned y = 0; y < 96; ++y)
        for (unsigned x = 0; x < 64; ++x)
            updated.push_back(grid.At(x, y));
    EXPECT_EQ(updated, expanded);
    // Guards against a uniform grid, which would make the comparison above meaningless.
    EXPECT_NE(expanded[0], expanded[70]);
    EXPECT_NE(grid.At(64, 96), 0);
    TrnDestroy(terrain);
}

TEST(Trn, ShadowPhaseDecodesTheChunksShadowsWithinItsBudget) {
    TerrainFixture fixture;
    fixture.shadows.assign(4, std::vector<uint8_t>(SHADOW_BYTES));
    // Entry 3 is chunk (1, 1) in a grid two chunks wide: 1 * 2 + 1. One marked byte tells its
    // bitmap from the three blank ones.
    fixture.shadows[3][17] = 0x3C;
    ITerrain::Terrain* terrain = Import(fixture);
    ASSERT_TRUE(terrain);
    TrnChunkCreate(&terrain->m_chunkMgr, 1, 1);
    ITerrain::TextureTask task = {0, 1, 1, 1, 5, nullptr};
    // The phase costs 300 units. With 299 it returns 0 and leaves budget and task untouched, so it
    // can be tried again later; 1000 leaves 700.
    int64_t budget = 299;
    EXPECT_EQ(TrnTexShadowPhase(terrain, &task, &budget), 0u);
    EXPECT_EQ(budget, 299);
    EXPECT_EQ(task.phase, 1u);
    budget = 1000;
    EXPECT_EQ(TrnTexShadowPhase(terrain, &task, &budget), 1u);
    EXPECT_EQ(budget, 700);
    EXPECT_EQ(task.phase, 2u);
    EXPECT_EQ(task.step, 0u);
    EXPECT_EQ(std::vector<uint8_t>(terrain->m_tex.shadowBitmap, terrain->m_tex.shadowBitmap + SHADOW_BYTES),
              fixture.shadows[3]);
    // A damaged code leaves the chunk lit.
    terrain->mapMgr.shadows.entries[3].bytes -= 1;
    CLogCapture log;
    budget = 300;
    // A failed decode still returns 1, so the task is not held up, and the bitmap is cleared,
    // leaving nothing of the earlier decode's byte 17.
    EXPECT_EQ(TrnTexShadowPhase(terrain, &task, &budget), 1u);
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:Shadow decompression failure"}));
    EXPECT_EQ(std::vector<uint8_t>(terrain->m_tex.shadowBitmap, terrain->m_tex.shadowBitmap + SHADOW_BYTES),
              std::vector<uint8_t>(SHADOW_BYTES));
    TrnDestroy(terrain);
}

// EXPECT_DEATH runs its statement in a child process, so the terrain here survives each check.
// Chunk (1, 0) is inside the grid but was never created, while x = 2 is outside the two columns
// that 6144 units give.
TEST(TrnDeathTest, ShadowPhaseWantsATaskAndItsChunk) {
    const float mapRect[4] = {0, 0, 6144, 6144};
    ITerrain::Terrain* terrain = TrnCreateEmpty(mapRect, 0);
    ITerrain::TextureTask task = {0, 1, 0, 1, 0, nullptr};
    int64_t budget = 1000;
    EXPECT_DEATH(TrnTexShadowPhase(terrain, nullptr, &budget), "task");
    EXPECT_DEATH(TrnTexShadowPhase(terrain, &task, &budget), "chunk");
    task.x = 2;
    EXPECT_DEATH(TrnTexShadowPhase(terrain, &task, &budget), "coord.x < m_gridDims.x");
    terrain->type = 1;
    EXPECT_DEATH(TrnToggleDebugDraw(terrain), "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    terrain->type = TERRAIN_TYPE_CLIENT;
    EXPECT_DEATH(TrnGetPref(3), "No valid case for switch variable '\"Invalid pref\"'");
    TrnDestroy(terrain);
}

TEST(Trn, SettingsAreClampedAndReachTheTerrain) {
    SettingsGuard guard;
    TrnSetPref(TRN_PREF_TEX_QUALITY, 9);
    TrnSetPref(TRN_PREF_REFLECTIONS, 7);
    TrnSetPref(0, 1);
    EXPECT_EQ(TrnGetPref(TRN_PREF_TEX_QUALITY), 4u);
    EXPECT_EQ(TrnGetPref(TRN_PREF_REFLECTIONS), 3u);
    TrnSetPref(TRN_PREF_TEX_QUALITY, 3);
    const float mapRect[4] = {0, 0, 6144, 6144};
    ITerrain::Terrain* terrain = TrnCreateEmpty(mapRect, TRN_FLAG_ALT_MATERIAL);
    EXPECT_EQ(terrain->m_tex.quality, 3u);
    EXPECT_EQ(terrain->m_tex.altMaterial, 1u);
    // The terrain took quality 3 when it was created, so applying the same value raises no flag;
    // only the change to 1 asks for a re-evaluation.
    TrnApplyPrefs(terrain);
    EXPECT_EQ(terrain->m_update.m_flags, 0u);
    TrnSetPref(TRN_PREF_TEX_QUALITY, 1);
    TrnApplyPrefs(terrain);
    EXPECT_EQ(terrain->m_tex.quality, 1u);
    EXPECT_EQ(terrain->m_update.m_flags, (unsigned)UPDATE_FLAG_REEVALUATE);
    TrnSetDetail(0);
    EXPECT_EQ(ITerrain::s_trn.detail, 1u);
    // The scale is raised to 0.1 and stored as its reciprocal. The expected value goes through
    // MathRecip too, because the comparison is exact.
    TrnSetLodScale(nullptr, 0.05f);
    float tenth = 0.1f;
    MathRecip(&tenth);
    EXPECT_EQ(ITerrain::s_trn.lodFactor, tenth);
    TrnToggleDebugDraw(terrain);
    EXPECT_EQ(terrain->m_debugDraw, 1u);
    TrnToggleDebugDraw(terrain);
    EXPECT_EQ(terrain->m_debugDraw, 0u);
    ITerrain::UpdateState update{};
    // The radius becomes whole chunks of 3072 units, rounded up and at least 3: 12288 is exactly
    // 4, and 30000 is 9.77, so 10.
    for (auto [radius, chunks] : {std::pair{0.0f, 3u}, {12288.0f, 4u}, {30000.0f, 10u}}) {
        TrnSetRadius(&update, radius);
        EXPECT_EQ(update.m_radius, chunks);
    }
    TrnDestroy(terrain);
}
