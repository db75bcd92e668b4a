// Test hooks of the map core: modules a test scripts in place of the registered ones.
#pragma once
#include "Engine/Map/MapLocal.h"

#ifdef VANDREL_TEST_HOOKS
// What the map core asks of a kind that no module registered: a map without that part. Tests derive their own
// modules from it and answer what they script.
class CMapAbsentModules : public IMapEnv,
                          public IMapWater,
                          public IMapShore,
                          public IMapTerrain,
                          public IMapProps,
                          public IMapZones,
                          public IMapPath,
                          public IMapSight {
public:
    // Virtual, so a module a test derives from this class is destroyed completely through a
    // pointer to it.
    virtual ~CMapAbsentModules() = default;
    // Every part answered by this object (MapModulesSetForTest).
    MapModules All() { return {this, this, this, this, this, this, this, this}; }

    void EnvUpdate(float, const Vec3&, const Vec3&) override {}
    // Together with WaterGetHeight's 0, this makes the difference that UpdateModules hands to
    // MapVisUpdate 0 as well.
    float EnvGetWaterLevel() override { return 0; }
    // The light is value-initialised, but the direction is a unit vector along z rather than zero,
    // because UpdateModules passes it straight on to the terrain and the shore.
    void EnvGetLight(MapLight* light, Vec3* dir) override {
        *light = {};
        *dir = {0, 0, 1};
    }
    void EnvGetGlobalLight(MapLight* light) override { *light = {}; }
    float EnvGetPropRange() override { return 0; }
    float EnvGetZoneRange() override { return 0; }
    void EnvGetSkyModels(const Vec3&, const Vec3&, const Vec3&, TArray<HGrModel>*) override {}
    void EnvSetLightMode(unsigned) override {}
    // False ends MapRenderReflection before it changes the view transform or fills the map's
    // shared model list, so WaterRenderReflection is not reached until a test overrides this.
    bool EnvHasReflection() override { return false; }
    unsigned EnvGetReflectFlags() override { return 0; }
    // GatherModels adds full alpha to this, so the frame is cleared with 0xFF000000, opaque black.
    uint32_t EnvGetFogColor() override { return 0; }
    unsigned EnvGetWaterKind() override { return 0; }
    void EnvFade(uint32_t, uint32_t, float) override {}
    void EnvSetDetailScale(float) override {}
    void EnvFireworksStart(const char16_t* const*, const char16_t*, const char16_t*, uint32_t) override {}
    void EnvFireworksStop() override {}

    float WaterGetHeight() override { return 0; }
    void WaterGetModels(TArray<HGrModel>*) override {}
    void WaterRenderReflection(TArray<HGrModel>*) override {}

    void ShrUpdate(float, float, const Vec3&) override {}
    void ShrSetLight(const Vec3&, const uint8_t*, float, const uint8_t*, float) override {}
    void ShrGetModels(TArray<HGrModel>*) override {}

    void TrnSetLight(const uint8_t*, float, const uint8_t*, float, const Vec3&) override {}
    // Reports success but leaves the output array as the caller passed it.
    bool TrnBloatTexture(unsigned, const void*, TArray<uint8_t>*) override { return true; }
    void TrnUpdate(const Vec3&, const Vec3&, bool) override {}
    void TrnGetModels(bool, TArray<HGrModel>*) override {}
    // Only the texture quality is kept; a value set for another id is dropped.
    void TrnSetPref(unsigned id, unsigned value) override {
        if (id == MAP_PREF_TEX_QUALITY) m_texQuality = value;
    }
    // The id is not looked at: whatever is asked for, the answer is the stored texture quality,
    // which is 0 until one is set.
    unsigned TrnGetPref(unsigned) override { return m_texQuality; }
    void TrnSetDetail(unsigned) override {}
    void TrnSetLodScale(float) override {}
    void TrnApplyPrefs() override {}
    void TrnSetBudget(unsigned) override {}
    void TrnEnableTasks(bool) override {}
    void TrnSetOverlayTexture(HGrTexture) override {}
    void TrnSetDisplayMode(unsigned) override {}
    void TrnToggleDebugDraw() override {}
    // The altitude and normal are not written, so a caller must test the result before reading
    // them. The same goes for the ray and segment queries below.
    bool TrnQueryAltitude(float, float, float, float*, Vec3*) override { return false; }
    bool TrnQueryIntersectRay(const Vec3&, const Vec3&, float*) override { return false; }
    bool TrnQueryIntersectSegment(const Vec3&, const Vec3&, float*) override { return false; }
    // The array is emptied and given the straight line although the answer is false. From (1, 2)
    // to (5, 2) it holds (1, 2, 0) and (5, 2, 0), so a caller that ignores the result still has
    // two vertices.
    bool TrnQueryLine(const float start[2], const float end[2], TArray<Vec3>* lineVertices) override {
        lineVertices->Trunc(0);
        lineVertices->Add({start[0], start[1], 0});
        lineVertices->Add({end[0], end[1], 0});
        return false;
    }
    bool TrnGetTileFlags(float, float, unsigned*) override { return false; }
    // The flat ground's normal points along negative z, the same direction MapRenderReflection
    // uses as its camera's up.
    void TrnQueryNormal(float, float, float, Vec3* normal) override { *normal = {0, 0, -1}; }
    void TrnQueryGeoCircle(float, float, float, HGrGeoset* geoset, uint32_t* checksum, unsigned* changed) override {
        NoGeometry(geoset, checksum, changed);
    }
    void TrnQueryGeoQuad(const float (*)[2], HGrGeoset* geoset, uint32_t* checksum, unsigned* changed) override {
        NoGeometry(geoset, checksum, changed);
    }
    // The ground is flat at altitude 0.
    void TrnReadHeights(unsigned x0, unsigned y0, unsigned x1, unsigned y1, float* heights) override {
        // The rectangle is half-open: x1 and y1 are excluded, so x from 2 to 5 and y from 1 to 3
        // writes 3 * 2 = 6 heights. The subtraction is unsigned, so the first corner must not lie
        // beyond the second.
        std::fill(heights, heights + (x1 - x0) * (y1 - y0), 0.0f);
    }
    void TrnReadTileIds(unsigned x0, unsigned y0, unsigned x1, unsigned y1, uint8_t* ids) override {
        // Counts as TrnReadHeights does, one byte for each tile of the half-open rectangle.
        std::fill(ids, ids + (x1 - x0) * (y1 - y0), (uint8_t)0);
    }
    void TrnGetDims(unsigned dims[2]) override { dims[0] = dims[1] = 0; }
    void TrnGetLatticeBounds(MapLatticeBounds* bounds) override { *bounds = {}; }
    bool TrnQueryVertexRect(const float*, unsigned, unsigned*, unsigned*, unsigned*) override { return false; }
    // A walk needs stored data for its cursor to stand on and there is none, so both walks stop
    // the program instead of returning an empty answer. A test that reaches them must override
    // them.
    void TrnBeginHeightWalk(TrnGridCursor<float>*, const unsigned*) override { FATAL("terrain"); }
    void TrnBeginTileIdWalk(TrnGridCursor<uint8_t>*, const unsigned*) override { FATAL("terrain"); }
    // The null table is paired with a count of 0, so a caller that loops by the count never
    // dereferences it. TrnGetTileColors keeps the same pairing.
    const uint32_t* TrnGetTileFlagTable(unsigned* count) override {
        *count = 0;
        return nullptr;
    }
    const uint16_t* TrnGetTileColors(unsigned* count) override {
        *count = 0;
        return nullptr;
    }
    HGrTexture TrnGetLightTexture(const unsigned*) override { return nullptr; }

    void PrUpdate(const Vec3&, const Vec3&, float, bool) override {}
    void PrGetModels(bool, float, unsigned, TArray<HGrModel>*, TArray<HGrModel>*) override {}
    // Negative, so that it cannot be mistaken for the index of a first prop; PrGetCount answers 0
    // to match.
    int PrFindById(unsigned) override { return -1; }
    bool PrQueryAltitude(unsigned, unsigned, const Vec3&, float, float*) override { return false; }
    bool PrIntersectRay(const Vec3&, const Vec3&, float*, unsigned*, unsigned*) override { return false; }
    bool PrGetModelFlags(unsigned, uint32_t*) override { return false; }
    unsigned PrGetCount() override { return 0; }
    bool PrIntersectBound(unsigned, const Vec3&, const Vec3&, float*) override { return false; }
    bool PrIntersectProp(unsigned, const Vec3&, const Vec3&, float*) override { return false; }
    const char16_t* PrGetName(unsigned) override { return nullptr; }
    HModel PrGetModel(unsigned) override { return nullptr; }
    void PrSetTexture(unsigned, unsigned) override {}
    void PrSetSequence(unsigned, uint32_t, uint32_t) override {}
    void PrSetColor(unsigned, const float*) override {}
    void PrSetVariant(unsigned, uint32_t, MapPropVariantProc) override {}
    void PrCycleVisMode() override {}
    void PrSetDetail(unsigned) override {}
    void PrSetOccluderFade(bool) override {}

    void ZnUpdate(const Vec3&, const Vec3&) override {}
    void ZnGetModels(bool, float, float, unsigned, TArray<HGrModel>*) override {}
    void ZnSetDetailScale(unsigned) override {}
    void ZnEnable(bool) override {}

    // Open ground everywhere.
    void PathTrace(const MapPosition& start, const Vec2& dir, float distance, unsigned, unsigned, unsigned* count,
                   MapPosition* points) override {
        // The trace is never blocked: its single point lies at dir times distance from the start,
        // in the start's plane. From (10, 20) with dir (1, 0) and distance 5 it is (15, 20). The
        // distance is a true length only if dir has unit length, and the array needs room for one
        // point.
        points[0] = {start.x + dir.x * distance, start.y + dir.y * distance, start.plane, 0};
        *count = 1;
    }
    void PathFindPoints(const MapPosition&, const MapPosition& end, float, unsigned, unsigned* count,
                        MapPosition* points) override {
        // The path goes straight to its goal: one point, the end itself, with the start left out.
        points[0] = end;
        *count = 1;
    }
    bool PathIsPointFree(const MapPosition&) override { return true; }
    bool PathIsPointOnMap(const MapPosition&) override { return true; }
    float PathObstacleQuery(const float*, const float*, float, const float*, float center[2],
                            float* obstacleRadius) override {
        // No obstacle is expressed as an infinitely distant one. The returned distance compares
        // greater than any finite range, and the centre must not be used in arithmetic that
        // expects finite values.
        center[0] = center[1] = HUGE_VALF;
        *obstacleRadius = 0;
        return HUGE_VALF;
    }
    bool PathGetProp(unsigned, unsigned*, unsigned*) override { return false; }
    unsigned PathGetMapIndex(unsigned, unsigned) override { return 0; }
    void PathSetMapDisabled(unsigned, bool) override {}
    bool PathIsInSync() override { return true; }
    void PathToggleDebugView(uint32_t) override {}
    void PathAddDebugModel(TArray<HGrModel>*) override {}
    const uint8_t* PathGetTileMap(unsigned dims[2]) override {
        // MapTogglePathOverlay checks both the pointer and the dimensions, so with this answer it
        // builds no texture and only switches the display mode.
        dims[0] = dims[1] = 0;
        return nullptr;
    }

    // The float output is left unwritten when nothing is hit, which here is the case for every
    // line.
    bool StTraceLine(const Vec3&, const Vec3&, unsigned, float*, float) override { return false; }
    void StSetState(uint32_t, uint32_t) override {}

protected:
    // The handle is both input and output: a geoset the caller still holds from an earlier query
    // is released and replaced by null. A first call with a live handle reports changed as 1, and
    // a repeat with the now null handle reports 0.
    static void NoGeometry(HGrGeoset* geoset, uint32_t* checksum, unsigned* changed) {
        *changed = *geoset != nullptr;
        // This must follow the test for changed, which looks at the handle the caller came in
        // with.
        if (*geoset) HandleClose(*geoset);
        *geoset = nullptr;
        *checksum = 0;
    }

    // Written by TrnSetPref and read by TrnGetPref; protected so that a test's own module can
    // reach it.
    unsigned m_texQuality = 0;
};

// A test's modules in place of the registered ones: each set entry answers until the hook is called again (null:
// the registered modules again). A kind that no module registered answers as a map without that part.
void MapModulesSetForTest(const MapModules* modules);
// Every part answered by the one object; null: the registered modules again.
void MapModulesSetAllForTest(CMapAbsentModules* modules);
unsigned MapSoundNameRefsForTest(const char16_t* text);
// Without a registered module a kind's chunk is kept as a marker. Its load and bloat fail until the hook is called
// again with MAP_CHUNK_KINDS; a failing load stores its marker first when keep is set.
void MapSeamFailKindForTest(unsigned kind, bool keep = false);
#endif
