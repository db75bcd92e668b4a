// The modules of the chunk kinds above the map core: their registration, the start-up check, and the calls that
// reach several of them. With the test hooks, a kind no module registered answers as a map without that part.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/MapLocal.h"

bool MapBloatTerrainTexture(unsigned bytes, const void* data, TArray<uint8_t>* output) {
    return MapModulesGet().terrain->TrnBloatTexture(bytes, data, output);
}

void** MapMember(unsigned kind, CMap* map) {
    switch (kind) {
    case MAP_CHUNK_TERRAIN: return &map->terrain;
    case MAP_CHUNK_ZONES: return &map->zones;
    case MAP_CHUNK_PROPS: return &map->props;
    case MAP_CHUNK_WATER: return &map->water;
    case MAP_CHUNK_PATH: return &map->path;
    case MAP_CHUNK_ENVIRONMENT: return &map->environment;
    case MAP_CHUNK_SHORE: return &map->shore;
    case MAP_CHUNK_SIGHT: return &map->sight;
    case MAP_CHUNK_PATHENGINE: return &map->pathEngine;
    default: return nullptr;
    }
}

void MapModulesSetHighDetail(bool on) {
    const MapModules& modules = MapModulesGet();
    modules.env->EnvSetDetailScale(on ? 1.55f : 1.0f);
    modules.zones->ZnSetDetailScale(on ? 2u : 1u);
    modules.props->PrSetDetail(on ? 2u : 1u);
    modules.terrain->TrnSetDetail(on ? 2u : 1u);
    modules.terrain->TrnSetLodScale(on ? 10.0f : 1.0f);
}

void MapModulesCinematic(bool enter) {
    const MapModules& modules = MapModulesGet();
    modules.terrain->TrnSetBudget(enter ? 1 : 0);
    if (!enter) modules.terrain->TrnEnableTasks(true);
    modules.props->PrSetOccluderFade(!enter);
    modules.zones->ZnEnable(!enter);
}

static MapModules s_registered;

void MapModuleRegister(IMapTerrain* module) {
    s_registered.terrain = module;
}
void MapModuleRegister(IMapZones* module) {
    s_registered.zones = module;
}
void MapModuleRegister(IMapProps* module) {
    s_registered.props = module;
}
void MapModuleRegister(IMapWater* module) {
    s_registered.water = module;
}
void MapModuleRegister(IMapPath* module) {
    s_registered.path = module;
}
void MapModuleRegister(IMapEnv* module) {
    s_registered.env = module;
}
void MapModuleRegister(IMapShore* module) {
    s_registered.shore = module;
}
void MapModuleRegister(IMapSight* module) {
    s_registered.sight = module;
}

static bool Complete(const MapModules& modules) {
    return modules.terrain && modules.zones && modules.props && modules.water && modules.path && modules.env &&
           modules.shore && modules.sight;
}

void MapModulesCheck() {
    ASSERT(Complete(s_registered));
    for (unsigned kind : {MAP_CHUNK_TERRAIN, MAP_CHUNK_ZONES, MAP_CHUNK_PROPS, MAP_CHUNK_WATER, MAP_CHUNK_PATH,
                          MAP_CHUNK_ENVIRONMENT, MAP_CHUNK_SHORE, MAP_CHUNK_SIGHT})
        ASSERT(MapDataKindRegistered(kind));
}

#ifdef VANDREL_TEST_HOOKS
namespace {

// What the map core asks of a kind that no module registered: a map without that part.
class CAbsentModules final : public IMapEnv,
                             public IMapWater,
                             public IMapShore,
                             public IMapTerrain,
                             public IMapProps,
                             public IMapZones,
                             public IMapPath,
                             public IMapSight {
public:
    void EnvUpdate(float, const Vec3&, const Vec3&) override {}
    float EnvGetWaterLevel() override { return 0; }
    void EnvGetLight(MapLight* light, Vec3* dir) override {
        *light = {};
        *dir = {0, 0, 1};
    }
    void EnvGetGlobalLight(MapLight* light) override { *light = {}; }
    float EnvGetPropRange() override { return 0; }
    float EnvGetZoneRange() override { return 0; }
    void EnvGetSkyModels(const Vec3&, const Vec3&, const Vec3&, TArray<HGrModel>*) override {}
    void EnvSetLightMode(unsigned) override {}
    bool EnvHasReflection() override { return false; }
    unsigned EnvGetReflectFlags() override { return 0; }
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
    bool TrnBloatTexture(unsigned, const void*, TArray<uint8_t>*) override { return true; }
    void TrnUpdate(const Vec3&, const Vec3&, bool) override {}
    void TrnGetModels(bool, TArray<HGrModel>*) override {}
    void TrnSetPref(unsigned id, unsigned value) override {
        if (id == MAP_PREF_TEX_QUALITY) m_texQuality = value;
    }
    unsigned TrnGetPref(unsigned) override { return m_texQuality; }
    void TrnSetDetail(unsigned) override {}
    void TrnSetLodScale(float) override {}
    void TrnApplyPrefs() override {}
    void TrnSetBudget(unsigned) override {}
    void TrnEnableTasks(bool) override {}
    void TrnSetOverlayTexture(HGrTexture) override {}
    void TrnSetDisplayMode(unsigned) override {}
    void TrnToggleDebugDraw() override {}
    bool TrnQueryAltitude(float, float, float, float*, Vec3*) override { return false; }
    bool TrnQueryIntersectRay(const Vec3&, const Vec3&, float*) override { return false; }
    bool TrnQueryIntersectSegment(const Vec3&, const Vec3&, float*) override { return false; }
    bool TrnQueryLine(const float start[2], const float end[2], TArray<Vec3>* lineVertices) override {
        lineVertices->Trunc(0);
        lineVertices->Add({start[0], start[1], 0});
        lineVertices->Add({end[0], end[1], 0});
        return false;
    }
    bool TrnGetTileFlags(float, float, unsigned*) override { return false; }
    void TrnQueryNormal(float, float, float, Vec3* normal) override { *normal = {0, 0, -1}; }
    void TrnQueryGeoCircle(float, float, float, HGrGeoset* geoset, uint32_t* checksum, unsigned* changed) override {
        NoGeometry(geoset, checksum, changed);
    }
    void TrnQueryGeoQuad(const float (*)[2], HGrGeoset* geoset, uint32_t* checksum, unsigned* changed) override {
        NoGeometry(geoset, checksum, changed);
    }
    // The ground is flat at altitude 0.
    void TrnReadHeights(unsigned x0, unsigned y0, unsigned x1, unsigned y1, float* heights) override {
        std::fill(heights, heights + (x1 - x0) * (y1 - y0), 0.0f);
    }
    void TrnReadTileIds(unsigned x0, unsigned y0, unsigned x1, unsigned y1, uint8_t* ids) override {
        std::fill(ids, ids + (x1 - x0) * (y1 - y0), (uint8_t)0);
    }
    void TrnGetDims(unsigned dims[2]) override { dims[0] = dims[1] = 0; }
    bool TrnQueryVertexRect(const float*, unsigned, unsigned*, unsigned*, unsigned*) override { return false; }
    void TrnBeginHeightWalk(TrnGridCursor<float>*, const unsigned*) override { FATAL("terrain"); }
    void TrnBeginTileIdWalk(TrnGridCursor<uint8_t>*, const unsigned*) override { FATAL("terrain"); }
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
        points[0] = {start.x + dir.x * distance, start.y + dir.y * distance, start.plane, 0};
        *count = 1;
    }
    void PathFindPoints(const MapPosition&, const MapPosition& end, float, unsigned, unsigned* count,
                        MapPosition* points) override {
        points[0] = end;
        *count = 1;
    }
    bool PathIsPointFree(const MapPosition&) override { return true; }
    bool PathIsPointOnMap(const MapPosition&) override { return true; }
    float PathObstacleQuery(const float*, const float*, float, const float*, float center[2],
                            float* obstacleRadius) override {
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
        dims[0] = dims[1] = 0;
        return nullptr;
    }

    bool StTraceLine(const Vec3&, const Vec3&, unsigned, float*, float) override { return false; }
    void StSetState(uint32_t, uint32_t) override {}

private:
    static void NoGeometry(HGrGeoset* geoset, uint32_t* checksum, unsigned* changed) {
        *changed = *geoset != nullptr;
        if (*geoset) HandleClose(*geoset);
        *geoset = nullptr;
        *checksum = 0;
    }

    unsigned m_texQuality = 0;
};

CAbsentModules s_absent;
MapModules s_test;
MapModules s_current;

} // namespace

void MapModulesSetForTest(const MapModules* modules) {
    s_test = modules ? *modules : MapModules{};
}

const MapModules& MapModulesGet() {
    auto pick = [](auto* test, auto* registered) -> decltype(registered) {
        if (test) return test;
        if (registered) return registered;
        return &s_absent;
    };
    s_current = {pick(s_test.terrain, s_registered.terrain), pick(s_test.zones, s_registered.zones),
                 pick(s_test.props, s_registered.props),     pick(s_test.water, s_registered.water),
                 pick(s_test.path, s_registered.path),       pick(s_test.env, s_registered.env),
                 pick(s_test.shore, s_registered.shore),     pick(s_test.sight, s_registered.sight)};
    return s_current;
}

// What the stand-ins of unregistered chunk kinds store: one marker byte per kind.
static char s_markers[MAP_CHUNK_KINDS];
static unsigned s_failKind = MAP_CHUNK_KINDS;
static bool s_failKeeps;

void MapSeamFailKindForTest(unsigned kind, bool keep) {
    s_failKind = kind;
    s_failKeeps = keep;
}

template <unsigned kind> void MapSeamCreate(const float*, unsigned, unsigned, MsProgress*, CMap* map) {
    *MapMember(kind, map) = &s_markers[kind];
}

template <unsigned kind> void MapSeamDestroy(unsigned, CMap* map) {
    void** member = MapMember(kind, map);
    ASSERT(*member);
    *member = nullptr;
}

template <unsigned kind>
bool MapSeamLoad(unsigned, const char16_t*, unsigned, unsigned, const void*, const MapNameList*, MsProgress*,
                 CMap* map) {
    void** member = MapMember(kind, map);
    ASSERT(!*member);
    if (kind == s_failKind && !s_failKeeps) return false;
    *member = &s_markers[kind];
    return kind != s_failKind;
}

template <unsigned kind>
bool MapSeamBloat(unsigned, unsigned, unsigned, const void*, const MapNameList*, MapBloatState*, MsProgress*,
                  TArray<uint8_t>*) {
    return kind != s_failKind;
}

#define SEAM_KIND(kind)                                                                                                \
    template void MapSeamCreate<kind>(const float*, unsigned, unsigned, MsProgress*, CMap*);                           \
    template void MapSeamDestroy<kind>(unsigned, CMap*);                                                               \
    template bool MapSeamLoad<kind>(unsigned, const char16_t*, unsigned, unsigned, const void*, const MapNameList*,    \
                                    MsProgress*, CMap*);                                                               \
    template bool MapSeamBloat<kind>(unsigned, unsigned, unsigned, const void*, const MapNameList*, MapBloatState*,    \
                                     MsProgress*, TArray<uint8_t>*);
SEAM_KIND(MAP_CHUNK_TERRAIN)
SEAM_KIND(MAP_CHUNK_ZONES)
SEAM_KIND(MAP_CHUNK_PROPS)
SEAM_KIND(MAP_CHUNK_WATER)
SEAM_KIND(MAP_CHUNK_PATH)
SEAM_KIND(MAP_CHUNK_ENVIRONMENT)
SEAM_KIND(MAP_CHUNK_SHORE)
SEAM_KIND(MAP_CHUNK_SIGHT)
#undef SEAM_KIND
#else
const MapModules& MapModulesGet() {
    ASSERT(Complete(s_registered));
    return s_registered;
}
#endif
