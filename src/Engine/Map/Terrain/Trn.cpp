// The terrain object: its record, creation from data or empty, destruction, and the process-wide settings.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

// Builds, configures and tears down terrains around one process-wide settings block. TrnCreate
// hands its data to TrnImportData, while TrnCreateEmpty sizes the map itself, gets a terrain from
// TrnAlloc and fills it with level ground. Settings are stored first and reach a terrain
// afterwards: TrnApplyPrefs compares the stored texture quality with the terrain's own, and
// TrnSetLodScale raises a flag in the terrain's update state. TrnAlloc registers a user of the
// shared scratch memory and TrnDestroy releases it, so the two must stay paired.
Globals ITerrain::s_trn = {{2, 1}, 1, 1.0f, {1, 1, 1}, 0x180};

// Returns its argument, so the check can stand inside an expression, as in TrnToggleDebugDraw.
Terrain* TrnCheck(Terrain* terrain) {
    ASSERT_TEXT(terrain, "terrainPtr");
    ASSERT_TEXT(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    return terrain;
}

static void UpdateInit(UpdateState* update) {
    update->m_lastStamp = 0;
    update->m_activeRect = {0, 0, 0, 0};
    update->m_stamp = 0;
    update->m_boost = 3;
    update->m_budget = 3;
    // Chunk 0 and cell 0 are real places, so these indices and the camera ones below start far
    // outside the grid instead of at zero.
    update->m_vertexChunk[0] = update->m_vertexChunk[1] = ~0u;
    update->m_camera[0] = -50000;
    update->m_camera[1] = 50000;
    update->m_camera[2] = 0;
    update->m_view[0] = update->m_view[1] = update->m_view[2] = 0;
    update->m_cameraChunk[0] = update->m_cameraChunk[1] = INT32_MIN;
    update->m_cameraCell[0] = update->m_cameraCell[1] = INT32_MIN;
    update->m_flags = 0;
    update->decimationProgress[0] = update->decimationProgress[1] = update->decimationProgress[2] = 0;
    update->m_installList.SetGrowthStep(32);
    update->m_decimatedList.SetGrowthStep(32);
    update->m_edgeList.SetGrowthStep(21);
    update->m_decimateList.SetGrowthStep(32);
    update->m_radius = 8; // round(25000 / 3072) until the data gives one
}

Terrain* TrnAlloc(TrnDims dims, uint32_t flags, const float rect[4]) {
    TrnLodTablesInit();
    TrnScratchAddUser();
    Terrain* terrain = new Terrain();
    // TrnApplyPrefs runs TrnCheck on this terrain further down, so the type has to be set before
    // that call.
    terrain->type = TERRAIN_TYPE_CLIENT;
    terrain->dims = dims;
    terrain->m_chunkDims = {dims.x / CHUNK_SIZE, dims.y / CHUNK_SIZE};
    terrain->m_createFlags = flags;
    for (unsigned i = 0; i < 4; ++i)
        terrain->m_rect[i] = rect[i];
    TrnMapInit(&terrain->mapMgr, dims);
    terrain->m_debugDraw = 0;
    TrnChunkMgrInit(&terrain->m_chunkMgr, dims);
    TrnTaskMgrInit(&terrain->m_taskMgr);
    TrnTexInit(&terrain->m_tex);
    UpdateInit(&terrain->m_update);
    // Comes after the task, texture and update state are set up, because it may change the texture
    // quality, read the active rectangle, set an update flag and flush tasks.
    TrnApplyPrefs(terrain);
    if (flags & TRN_FLAG_ALT_MATERIAL) terrain->m_tex.altMaterial = 1;
    return terrain;
}

// Turns a distance into whole chunks, rounded to the nearest, with a floor of 3. With chunks 3072
// wide, 25000 gives 8, while 6000 rounds to 2 and is raised to 3.
void TrnSetRadius(UpdateState* update, float radius) {
    unsigned chunks = MathRoundUnsigned(radius / CHUNK_DIMS);
    update->m_radius = chunks > 3 ? chunks : 3;
}

// Returns null, after logging, when the import fails, so the caller has to test the result.
Terrain* TrnCreate(const float mapRect[4], uint32_t flags, unsigned bytes, const void* data, const MapNameList* names,
                   MsProgress* progress) {
    ASSERT_TEXT(bytes, "bloatDataLength");
    ASSERT_TEXT(data, "bloatData");
    ASSERT_TEXT(names, "deps");
    ASSERT(progress);
    Terrain* terrain = TrnImportData(mapRect, flags, bytes, data, names, progress);
    if (!terrain) LogMsg(LOG_TYPE_ERROR, u"Terrain: Failed to import data.");
    return terrain;
}

// Rounds a side up to whole chunks. With 32 samples to a chunk, 32 samples stay 32 and 33 become
// 64. A side that rounds to no samples gets 64, so the map is never empty.
static unsigned AdjustSide(float extent) {
    unsigned samples = MathRoundUnsigned(extent / XY_DIST);
    if (!samples) return 64;
    return (samples + CHUNK_SIZE - 1) / CHUNK_SIZE * CHUNK_SIZE;
}

// Fits the map to whole chunks while keeping its x0 and y1 edges fixed; x1 and y0 move to match
// the new size. A map 33 samples high grows to 64, for example, and its y0 edge drops by 31 sample
// distances. A side cut to TRN_MAX_DIMS shrinks the rectangle in the same way.
void TrnAdjustRect(const float mapRect[4], TrnDims* dims, float rect[4]) {
    ASSERT_TEXT(mapRect[2] - mapRect[0] >= 0, "mapRect.x1 - mapRect.x0 >= 0");
    ASSERT_TEXT(mapRect[3] - mapRect[1] >= 0, "mapRect.y1 - mapRect.y0 >= 0");
    TrnDims adjusted = {AdjustSide(mapRect[2] - mapRect[0]), AdjustSide(mapRect[3] - mapRect[1])};
    if (adjusted.x > TRN_MAX_DIMS || adjusted.y > TRN_MAX_DIMS) {
        LogMsg(LOG_TYPE_ERROR, u"Terrain: map of %u x %u samples cut to %u", adjusted.x, adjusted.y, TRN_MAX_DIMS);
        adjusted.x = adjusted.x > TRN_MAX_DIMS ? TRN_MAX_DIMS : adjusted.x;
        adjusted.y = adjusted.y > TRN_MAX_DIMS ? TRN_MAX_DIMS : adjusted.y;
    }
    *dims = adjusted;
    rect[0] = mapRect[0];
    rect[1] = mapRect[3] - (float)(adjusted.y * XY_DIST);
    rect[2] = mapRect[0] + (float)(adjusted.x * XY_DIST);
    rect[3] = mapRect[3];
}

Terrain* TrnCreateEmpty(const float mapRect[4], uint32_t flags) {
    TrnDims dims;
    float rect[4];
    TrnAdjustRect(mapRect, &dims, rect);
    Terrain* terrain = TrnAlloc(dims, flags, rect);
    MapStore* store = &terrain->mapMgr;
    const TexState& tex = terrain->m_tex;
    // On level ground the normal points straight up, so the diffuse term needs only the z part of
    // the light direction. With ambient 0.5, diffuse 0.3 and z 1 the light is 0.8, stored as 204.
    // The cap at 1 keeps bright settings from wrapping around in the byte.
    float light = tex.ambient + tex.diffuse * tex.lightDir[2];
    uint8_t intensity = (uint8_t)MathRoundUnsigned((light < 1.0f ? light : 1.0f) * 255);
    for (unsigned y = 0; y < dims.y; ++y) {
        for (unsigned x = 0; x < dims.x; ++x) {
            store->heights.At(x, y) = -100.0f;
            store->tileIds.At(x, y) = 0;
            store->intensities.At(x, y) = intensity;
        }
    }
    // The border repeats the edge, so the edge chunks stay level too.
    TrnMapFillBorder(store);
    // Each sample was given tile id 0 above, so tables with a single entry cover the whole map.
    const uint8_t zeroType = 0;
    const uint32_t zeroFlags = 0;
    TrnMapSetTileTypes(store, 1, &zeroType);
    TrnMapSetTileFlags(store, 1, &zeroFlags);
    TrnMapResetShadows(&store->shadows);
    TrnTexSetTileNames(&terrain->m_tex, 0, nullptr, 0);
    const uint8_t black[3] = {};
    TrnTexSetBaseColorRgb(terrain, black);
    return terrain;
}

void TrnDestroy(Terrain* terrain) {
    ASSERT(terrain);
    UpdateState* update = &terrain->m_update;
    // Tasks are flushed before anything is freed, while the chunks, textures and arrays they may
    // work on still exist.
    TrnFlushTasks(terrain);
    TrnTaskMgrDestroy(&terrain->m_taskMgr);
    update->m_vertices.Free();
    update->m_fullVertices.Free();
    update->m_decimateList.Free();
    update->m_edgeList.Free();
    update->m_decimatedList.Free();
    update->m_installList.Free();
    TrnTexFree(&terrain->m_tex);
    TrnChunkMgrDestroy(&terrain->m_chunkMgr);
    TrnMapFree(&terrain->mapMgr);
    delete terrain;
    // Gives back the user added in TrnAlloc. The query buffers released after it are not part of
    // the terrain record, so deleting the record would leave them allocated.
    TrnScratchRelease();
    TrnQueryGeoFree();
    s_trnQuery.linePoints.Free();
}

// Does nothing when the terrain already has the stored quality, so it is cheap to call again.
// Otherwise the texture quality changes first, so that the chunks queued next are built with the
// new value, and the closing flush finishes the queued work.
void TrnApplyPrefs(Terrain* terrain) {
    TrnCheck(terrain);
    if (s_trn.s_prefs.texQuality == terrain->m_tex.quality) return;
    TrnTexSetQuality(&terrain->m_tex, s_trn.s_prefs.texQuality);
    // Every live chunk is rebuilt for the new quality.
    TrnRequeueActive(terrain, terrain->m_update.m_activeRect, 0);
    terrain->m_update.m_flags |= UPDATE_FLAG_REEVALUATE;
    TrnFlushTasks(terrain);
}

unsigned TrnGetPref(unsigned id) {
    switch (id) {
    case TRN_PREF_REFLECTIONS: return s_trn.s_prefs.reflections;
    case TRN_PREF_TEX_QUALITY: return s_trn.s_prefs.texQuality;
    default: ASSERT_SWITCH("Invalid pref");
    }
}

// Stored values come from preferences, so they are clamped rather than checked.
void TrnSetPref(unsigned id, unsigned value) {
    // Only the shared settings change here; a terrain that already exists takes up a new texture
    // quality at its next TrnApplyPrefs. With a limit of 3, a value of 7 is stored as 2. Unknown
    // ids are ignored, whereas TrnGetPref asserts on them.
    switch (id) {
    case TRN_PREF_TEX_QUALITY:
        s_trn.s_prefs.texQuality = value < MAP_PREF_TEX_QUALITY_TERM ? value : MAP_PREF_TEX_QUALITY_TERM - 1;
        break;
    case TRN_PREF_REFLECTIONS:
        s_trn.s_prefs.reflections = value < MAP_PREF_REFLECTIONS_TERM ? value : MAP_PREF_REFLECTIONS_TERM - 1;
        break;
    default: break;
    }
}

void TrnSetDetail(unsigned factor) {
    // Zero is stored as 1, so the factor is at least 1.
    s_trn.detail = factor ? factor : 1;
}

// Stores the reciprocal of the scale: 0.5 gives a factor of about 2. The floor of 0.1 rules out a
// division by zero and limits the factor to about 10. The terrain may be null, in which case only
// the shared factor changes.
void TrnSetLodScale(Terrain* terrain, float scale) {
    float factor = scale < 0.1f ? 0.1f : scale;
    MathRecip(&factor);
    s_trn.lodFactor = factor;
    if (terrain) TrnCheck(terrain)->m_update.m_flags |= UPDATE_FLAG_REEVALUATE;
}

void TrnToggleDebugDraw(Terrain* terrain) {
    TrnCheck(terrain)->m_debugDraw = terrain->m_debugDraw ? 0 : 1;
}
