// Seams of the map modules that are not built yet: the chunk kinds' stand-ins, the terrain, environment, zones and
// props calls of the preferences, the terrain texture expansion and the path queries.
#include <cmath>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Error.h"
#include "Engine/Map/MapLocal.h"

bool MapBloatTerrainTexture(unsigned bytes, const void*, TArray<uint8_t>*) {
    CallLogAdd("MapBloatTerrainTexture %u", bytes);
    return true;
}

void** MapMember(unsigned kind, CMap* map) {
    switch (kind) {
    case MAP_CHUNK_TERRAIN: return &map->terrain;
    case MAP_CHUNK_ZONES: return &map->zones;
    case MAP_CHUNK_PROPS: return &map->props;
    case MAP_CHUNK_WATER: return &map->water;
    case MAP_CHUNK_PATH: return &map->path;
    case MAP_CHUNK_ENVIRONMENT: return &map->environment;
    case MAP_CHUNK_LOCATIONS: return &map->locations;
    case MAP_CHUNK_LIGHT: return &map->light;
    case MAP_CHUNK_SHORE: return &map->shore;
    case MAP_CHUNK_SIGHT: return &map->sight;
    case MAP_CHUNK_SOUND: return &map->sound;
    case MAP_CHUNK_CUBEMAP: return &map->cubeMap;
    case MAP_CHUNK_VISDATA: return &map->visData;
    case MAP_CHUNK_OCCLUDERS: return &map->occluders;
    case MAP_CHUNK_PATHENGINE: return &map->pathEngine;
    default: return nullptr;
    }
}

// The names of each stand-in kind's create, destroy, load and bloat.
struct SeamNames {
    const char* ops[4];
};
static SeamNames SeamNamesOf(unsigned kind) {
    switch (kind) {
    case MAP_CHUNK_TERRAIN: return {{"TrnCreateEmpty", "TrnDestroy", "TrnCreate", "TrnBloat"}};
    case MAP_CHUNK_ZONES: return {{"ZnCreate", "ZnDestroy", "ZnImport", "ZnBloat"}};
    case MAP_CHUNK_PROPS: return {{"PrCreate", "PrDestroy", "PrImport", "PrBloat"}};
    case MAP_CHUNK_WATER: return {{"MapWaterCreate", "MapWaterDestroy", "MapWaterImport", ""}};
    case MAP_CHUNK_PATH: return {{"PathCreate", "PathFree", "PathImport", "PathBloat"}};
    case MAP_CHUNK_ENVIRONMENT: return {{"EnvCreate", "EnvDestroy", "EnvImport", ""}};
    case MAP_CHUNK_LOCATIONS: return {{"LocCreate", "LocDestroy", "LocImport", "LocBloat"}};
    case MAP_CHUNK_LIGHT: return {{"MapLightCreate", "MapLightDestroy", "MapLightImport", ""}};
    case MAP_CHUNK_SHORE: return {{"ShrCreate", "ShrDestroy", "ShrImport", ""}};
    case MAP_CHUNK_SIGHT: return {{"StCreate", "StDestroy", "StImport", "StBloat"}};
    case MAP_CHUNK_SOUND: return {{"MapSoundCreate", "MapSoundDestroy", "MapSoundImport", ""}};
    case MAP_CHUNK_CUBEMAP: return {{"CubeMapCreate", "CubeMapDestroy", "CubeMapImport", ""}};
    case MAP_CHUNK_VISDATA: return {{"MapVisDataCreate", "MapVisDataDestroy", "MapVisDataImport", ""}};
    case MAP_CHUNK_OCCLUDERS: return {{"OccCreate", "OccDestroy", "OccImport", ""}};
    default: return {{"PeCreate", "PeDestroy", "PeImport", "PeBloat"}};
    }
}

// What the stand-ins store: one marker byte per kind.
static char s_markers[MAP_CHUNK_KINDS];

#ifdef VANDREL_TEST_HOOKS
static unsigned s_failKind = MAP_CHUNK_KINDS;
static bool s_failKeeps;

void MapSeamFailKindForTest(unsigned kind, bool keep) {
    s_failKind = kind;
    s_failKeeps = keep;
}
static bool SeamFails(unsigned kind) {
    return kind == s_failKind;
}
static bool SeamKeeps() {
    return s_failKeeps;
}
#else
static bool SeamFails(unsigned) {
    return false;
}
static bool SeamKeeps() {
    return false;
}
#endif

template <unsigned kind> void MapSeamCreate(const float*, unsigned, unsigned, MsProgress*, CMap* map) {
    CallLogAdd("%s", SeamNamesOf(kind).ops[0]);
    *MapMember(kind, map) = &s_markers[kind];
}

template <unsigned kind> void MapSeamDestroy(unsigned, CMap* map) {
    CallLogAdd("%s", SeamNamesOf(kind).ops[1]);
    void** member = MapMember(kind, map);
    ASSERT(*member);
    *member = nullptr;
}

template <unsigned kind>
bool MapSeamLoad(unsigned, const char16_t*, unsigned, unsigned bytes, const void*, const MapNameList* names,
                 MsProgress*, CMap* map) {
    CallLogAdd("%s %u%s", SeamNamesOf(kind).ops[2], bytes, names ? " names" : "");
    void** member = MapMember(kind, map);
    ASSERT(!*member);
    if (SeamFails(kind) && !SeamKeeps()) return false;
    *member = &s_markers[kind];
    return !SeamFails(kind);
}

template <unsigned kind>
bool MapSeamBloat(unsigned, unsigned, unsigned bytes, const void*, const MapNameList*, MapBloatState*, MsProgress*,
                  TArray<uint8_t>*) {
    CallLogAdd("%s %u", SeamNamesOf(kind).ops[3], bytes);
    return !SeamFails(kind);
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
SEAM_KIND(MAP_CHUNK_LOCATIONS)
SEAM_KIND(MAP_CHUNK_LIGHT)
SEAM_KIND(MAP_CHUNK_SHORE)
SEAM_KIND(MAP_CHUNK_SIGHT)
SEAM_KIND(MAP_CHUNK_SOUND)
SEAM_KIND(MAP_CHUNK_CUBEMAP)
SEAM_KIND(MAP_CHUNK_VISDATA)
SEAM_KIND(MAP_CHUNK_OCCLUDERS)
SEAM_KIND(MAP_CHUNK_PATHENGINE)
#undef SEAM_KIND

// The terrain keeps the texture quality the map hands it.
static unsigned s_terrainTexQuality;

void MapSeamSetTerrainPref(unsigned id, unsigned value) {
    CallLogAdd("TrnSetPref %u %u", id, value);
    if (id == 2) s_terrainTexQuality = value;
}

unsigned MapSeamGetTerrainPref(unsigned) {
    return s_terrainTexQuality;
}

void MapSeamSetHighDetail(bool on, CMap* map) {
    CallLogAdd("EnvSetDetailScale %.2f", on ? 1.55 : 1.0);
    CallLogAdd("ZnSetDetail %u", on ? 2u : 1u);
    CallLogAdd("PrSetDetail %u", on ? 2u : 1u);
    CallLogAdd("TrnSetDetail %u", on ? 2u : 1u);
    CallLogAdd("TrnSetLodScale %s %.1f", map && map->terrain ? "terrain" : "none", on ? 10.0 : 1.0);
}

void MapSeamTerrainCall(const char* call, unsigned value) {
    CallLogAdd("%s %u", call, value);
}

void MapSeamCinematic(bool enter, CMap* map) {
    MapSeamTerrainCall("TrnSetBudget", enter ? 1 : 0);
    if (!enter) MapSeamTerrainCall("TrnEnableTasks", 1);
    CallLogAdd("PrSetOccluderFade %u", enter ? 0 : 1);
    CallLogAdd("ZnEnable %u", enter ? 0 : 1);
    CallLogAdd("MapSoundEnable %s %u 1", map->sound ? "sound" : "none", enter ? 0 : 1);
}

void MapSeamResetVisibility() {
    CallLogAdd("MapVisResetCache");
}

void MapSeamReleaseVisibility() {
    CallLogAdd("MapVisReleaseDebug");
}

#ifdef VANDREL_TEST_HOOKS
static IMapPathForTest* s_testPath;

void MapSetPathForTest(IMapPathForTest* path) {
    s_testPath = path;
}
#endif

float MapTraceObstacle(const float start[2], const float direction[2], float radius, const float clipRect[4],
                       float center[2], float* obstacleRadius) {
    ASSERT(center);
    ASSERT(obstacleRadius);
#ifdef VANDREL_TEST_HOOKS
    if (s_testPath) return s_testPath->TraceObstacle(start, direction, radius, clipRect, center, obstacleRadius);
#endif
    (void)start, (void)direction, (void)radius, (void)clipRect;
    center[0] = center[1] = HUGE_VALF;
    *obstacleRadius = 0;
    return HUGE_VALF;
}

bool MapIsPathPointFree(const MapPosition& position) {
#ifdef VANDREL_TEST_HOOKS
    if (s_testPath) return s_testPath->IsPathPointFree(position);
#endif
    (void)position;
    return true;
}

// Path answers go into the caller's array of maxCount points and never write more.
static void CheckPathOutput(unsigned maxCount, const unsigned* count, const MapPosition* points) {
    ASSERT(maxCount);
    ASSERT(count);
    ASSERT(points);
}

void MapTraceMove(const MapPosition& start, const float move[2], unsigned mode, unsigned maxCount, unsigned* count,
                  MapPosition* points) {
    CheckPathOutput(maxCount, count, points);
    points[0] = {start.x + move[0], start.y + move[1], start.plane, 0};
    *count = 1;
#ifdef VANDREL_TEST_HOOKS
    if (s_testPath) s_testPath->TraceMove(start, move, mode, maxCount, count, points);
#endif
    (void)mode;
    ASSERT(*count <= maxCount);
}

void MapFindPath(const MapPosition& start, const MapPosition& end, float range, unsigned maxCount, unsigned* count,
                 MapPosition* points) {
    CheckPathOutput(maxCount, count, points);
    points[0] = end;
    *count = 1;
#ifdef VANDREL_TEST_HOOKS
    if (s_testPath) s_testPath->FindPath(start, end, range, maxCount, count, points);
#endif
    (void)start, (void)range;
    ASSERT(*count <= maxCount);
}

float MapGetPathDistance(const MapPosition& a, const MapPosition& b, float maxDistance, bool straight) {
#ifdef VANDREL_TEST_HOOKS
    if (s_testPath) return s_testPath->GetPathDistance(a, b, maxDistance, straight);
#endif
    (void)straight;
    float distance = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    return distance < maxDistance + 1 ? distance : maxDistance + 1;
}
