// Seams of the map modules that are not built yet: the chunk kinds' stand-ins, the calls of the frame, queries and
// preferences into the later modules (passed on to the terrain and the props once they register, and answered by
// the visibility grid), the terrain texture expansion.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/MapVis.h"

// Passes calls meant for the map modules to whichever module has registered for a chunk kind, and
// gives a plain answer or a log line while none has. MapSeamsGet hands out the object to call; a
// forwarding method checks its kind's slot in s_modules, which MapSeamsRegister fills, at the
// moment of each call. Separately, the MapSeam templates stand in for the kinds' create, load,
// bloat and destroy functions, marking the kind's CMap member as present and logging the call.
// Visibility updates go to the grid, and overlay calls go to the current map's overlays.
bool MapBloatTerrainTexture(unsigned bytes, const void* data, TArray<uint8_t>* output) {
    return MapSeamsGet()->TrnBloatTexture(bytes, data, output);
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

// The names of each stand-in kind's create, destroy, load and bloat.
struct SeamNames {
    const char* ops[4];
};
// The templates index these names by position: 0 for create, 1 for destroy, 2 for load, 3 for
// bloat. The default row serves MAP_CHUNK_SIGHT, the one instantiated kind without a case, so a
// new kind needs its own row or it logs under the St names.
static SeamNames SeamNamesOf(unsigned kind) {
    switch (kind) {
    case MAP_CHUNK_TERRAIN: return {{"TrnCreateEmpty", "TrnDestroy", "TrnCreate", "TrnBloat"}};
    case MAP_CHUNK_ZONES: return {{"ZnCreate", "ZnDestroy", "ZnImport", "ZnBloat"}};
    case MAP_CHUNK_PROPS: return {{"PrCreate", "PrDestroy", "PrImport", "PrBloat"}};
    case MAP_CHUNK_WATER: return {{"MapWaterCreate", "MapWaterDestroy", "MapWaterImport", ""}};
    case MAP_CHUNK_PATH: return {{"PathCreate", "PathFree", "PathImport", "PathBloat"}};
    case MAP_CHUNK_ENVIRONMENT: return {{"EnvCreate", "EnvDestroy", "EnvImport", ""}};
    case MAP_CHUNK_SHORE: return {{"ShrCreate", "ShrDestroy", "ShrImport", ""}};
    default: return {{"StCreate", "StDestroy", "StImport", "StBloat"}};
    }
}

// What the stand-ins store: one marker byte per kind.
static char s_markers[MAP_CHUNK_KINDS];

#ifdef VANDREL_TEST_HOOKS
// Kinds index s_markers, which has MAP_CHUNK_KINDS slots, so this starting value matches no kind
// and nothing fails until a test asks for it.
static unsigned s_failKind = MAP_CHUNK_KINDS;
// Tells whether a failing load still leaves its marker in the map member. Bloating ignores it.
static bool s_failKeeps;

// The choice is static and lasts until the next call; passing MAP_CHUNK_KINDS as the kind turns
// failures off again.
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

// The member receives the address of a marker byte, not an object. It serves null tests, such as
// the asserts in load and destroy, and must not be cast to module data.
template <unsigned kind> void MapSeamCreate(const float*, unsigned, unsigned, MsProgress*, CMap* map) {
    CallLogAdd("%s", SeamNamesOf(kind).ops[0]);
    *MapMember(kind, map) = &s_markers[kind];
}

// Only clears the member, since the marker is static storage and there is nothing to free. A later
// load relies on the null left here.
template <unsigned kind> void MapSeamDestroy(unsigned, CMap* map) {
    CallLogAdd("%s", SeamNamesOf(kind).ops[1]);
    void** member = MapMember(kind, map);
    // Destroying a kind that was not created or loaded, or destroying it twice, stops here.
    ASSERT(*member);
    *member = nullptr;
}

// The log line comes before the outcome is decided, so a failed load is logged too. For
// MAP_CHUNK_TERRAIN, 128 bytes with a name list log as "TrnCreate 128 names". The data itself is
// not read.
template <unsigned kind>
bool MapSeamLoad(unsigned, const char16_t*, unsigned, unsigned bytes, const void*, const MapNameList* names,
                 MsProgress*, CMap* map) {
    CallLogAdd("%s %u%s", SeamNamesOf(kind).ops[2], bytes, names ? " names" : "");
    void** member = MapMember(kind, map);
    // Loading needs an empty member: a second load without a destroy in between stops here.
    ASSERT(!*member);
    // This way of failing leaves the member null. With the keep setting the code runs on, stores
    // the marker and returns false, so the caller then has something to destroy.
    if (SeamFails(kind) && !SeamKeeps()) return false;
    *member = &s_markers[kind];
    return !SeamFails(kind);
}

// Logs the size and leaves the output array as it was, on success too. The keep setting plays no
// part, because bloating touches no map member.
template <unsigned kind>
bool MapSeamBloat(unsigned, unsigned, unsigned bytes, const void*, const MapNameList*, MapBloatState*, MsProgress*,
                  TArray<uint8_t>*) {
    CallLogAdd("%s %u", SeamNamesOf(kind).ops[3], bytes);
    return !SeamFails(kind);
}

// The template bodies are in this .cpp, so other files can link only to the kinds instantiated
// here. The signatures must match the templates exactly; a new kind also needs its entries in
// MapMember and SeamNamesOf.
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

void MapSeamSetHighDetail(bool on) {
    // All five values are written on each call, so none is left over from the other setting. On
    // sends 1.55 to the environment, 2 to zones, props and terrain, and 10 as the terrain's LOD
    // scale; off sends 1 to each.
    MapSeams* seams = MapSeamsGet();
    seams->EnvSetDetailScale(on ? 1.55f : 1.0f);
    seams->ZnSetDetailScale(on ? 2u : 1u);
    seams->PrSetDetail(on ? 2u : 1u);
    seams->TrnSetDetail(on ? 2u : 1u);
    seams->TrnSetLodScale(on ? 10.0f : 1.0f);
}

// Entering sets the terrain budget to 1 and turns the occluder fade and the zones off; leaving
// sets 0 and turns both on. The values are fixed, not saved and restored, so zones that were
// already off before entering come on when leaving.
void MapSeamCinematic(bool enter) {
    MapSeams* seams = MapSeamsGet();
    seams->TrnSetBudget(enter ? 1 : 0);
    // Entering does not stop the tasks here; leaving switches them on whatever their state was.
    if (!enter) seams->TrnEnableTasks(true);
    seams->PrSetOccluderFade(!enter);
    seams->ZnEnable(!enter);
}

// The chunk kinds' modules that answer their calls once they have registered.
static MapSeams* s_modules[MAP_CHUNK_KINDS];

// These names are references to slots of s_modules, so a module stored by MapSeamsRegister shows
// through them at once. A null slot means that the kind has no module.
static MapSeams*& s_terrain = s_modules[MAP_CHUNK_TERRAIN];
static MapSeams*& s_props = s_modules[MAP_CHUNK_PROPS];
static MapSeams*& s_zones = s_modules[MAP_CHUNK_ZONES];
static MapSeams*& s_shore = s_modules[MAP_CHUNK_SHORE];
static MapSeams*& s_env = s_modules[MAP_CHUNK_ENVIRONMENT];
static MapSeams*& s_path = s_modules[MAP_CHUNK_PATH];
static MapSeams*& s_sight = s_modules[MAP_CHUNK_SIGHT];
static MapSeams*& s_water = s_modules[MAP_CHUNK_WATER];

// Stores the pointer without owning it, so the module must outlive its registration. A second
// module for the same kind replaces the first, and null brings back the plain answers.
void MapSeamsRegister(unsigned kind, MapSeams* module) {
    ASSERT(kind < MAP_CHUNK_KINDS);
    s_modules[kind] = module;
}

// The modules of later steps, empty: nothing to draw, no ground, open ground for the path data.
void MapSeams::EnvUpdate(float seconds, const Vec3& target, const Vec3& dir) {
    // The module is a MapSeams too. Where only the slot is tested, as here, it must have its own
    // version of the method, or the call would come back to this body and repeat without end.
    // Methods that also compare this with the slot can be reached by the module itself.
    if (s_env) return s_env->EnvUpdate(seconds, target, dir);
    CallLogAdd("EnvUpdate %g (%g, %g, %g)", seconds, target.x, target.y, target.z);
}
// Without an environment the level is 0, the same height that WaterGetHeight and the flat ground
// of TrnReadHeights give.
float MapSeams::EnvGetWaterLevel() {
    if (s_env) return s_env->EnvGetWaterLevel();
    return 0;
}
void MapSeams::EnvGetLight(MapLight* light, Vec3* dir) {
    // When the environment module itself runs this version, the comparison with this stops it from
    // calling itself, and it gets a default light with a direction along positive z.
    if (s_env && this != s_env) return s_env->EnvGetLight(light, dir);
    *light = {};
    *dir = {0, 0, 1};
}
void MapSeams::EnvGetGlobalLight(MapLight* light) {
    if (s_env && this != s_env) return s_env->EnvGetGlobalLight(light);
    *light = {};
}
float MapSeams::EnvGetPropRange() {
    if (s_env) return s_env->EnvGetPropRange();
    return 0;
}
float MapSeams::EnvGetZoneRange() {
    if (s_env) return s_env->EnvGetZoneRange();
    return 0;
}
void MapSeams::EnvGetSkyModels(const Vec3&, const Vec3&, const Vec3&, TArray<HGrModel>*) {
    CallLogAdd("EnvGetSkyModels");
}
void MapSeams::EnvSetLightMode(unsigned mode) {
    if (s_env) return s_env->EnvSetLightMode(mode);
    CallLogAdd("EnvSetLightMode %u", mode);
}
bool MapSeams::EnvHasReflection() {
    if (s_env) return s_env->EnvHasReflection();
    return false;
}
unsigned MapSeams::EnvGetReflectFlags() {
    if (s_env) return s_env->EnvGetReflectFlags();
    return 0;
}
uint32_t MapSeams::EnvGetFogColor() {
    if (s_env) return s_env->EnvGetFogColor();
    return 0;
}
unsigned MapSeams::EnvGetWaterKind() {
    if (s_env) return s_env->EnvGetWaterKind();
    return 0;
}
void MapSeams::EnvFade(uint32_t fromTag, uint32_t toTag, float seconds) {
    if (s_env) return s_env->EnvFade(fromTag, toTag, seconds);
    CallLogAdd("EnvFade %u %u %g", fromTag, toTag, seconds);
}
void MapSeams::EnvSetDetailScale(float scale) {
    if (s_env) return s_env->EnvSetDetailScale(scale);
    CallLogAdd("EnvSetDetailScale %.2f", scale);
}

float MapSeams::WaterGetHeight() {
    if (s_water) return s_water->WaterGetHeight();
    return 0;
}
void MapSeams::WaterGetModels(TArray<HGrModel>* models) {
    if (s_water) return s_water->WaterGetModels(models);
    CallLogAdd("MapWaterGetModels");
}
void MapSeams::WaterRenderReflection(TArray<HGrModel>* models) {
    if (s_water) return s_water->WaterRenderReflection(models);
    // Logs how many models the caller's list already holds and leaves the list unchanged, so the
    // pointer must be valid here.
    CallLogAdd("MapWaterRenderReflection %u", models->Count());
}

void MapSeams::ShrUpdate(float seconds, float waterHeight, const Vec3& eye) {
    if (s_shore) return s_shore->ShrUpdate(seconds, waterHeight, eye);
    CallLogAdd("ShrUpdate %g %g", seconds, waterHeight);
}
void MapSeams::ShrSetLight(const Vec3& dir, const uint8_t ambient[3], float ambientIntensity, const uint8_t diffuse[3],
                           float diffuseIntensity) {
    if (s_shore) return s_shore->ShrSetLight(dir, ambient, ambientIntensity, diffuse, diffuseIntensity);
    CallLogAdd("ShrSetLight ambient %02x%02x%02x %g diffuse %02x%02x%02x %g", ambient[0], ambient[1], ambient[2],
               ambientIntensity, diffuse[0], diffuse[1], diffuse[2], diffuseIntensity);
}
void MapSeams::ShrGetModels(TArray<HGrModel>* models) {
    if (s_shore) return s_shore->ShrGetModels(models);
    CallLogAdd("ShrGetModels");
}

// Packs the two results into flag bits: a new sweep with no water in view returns MAP_VIS_REBUILT
// alone. The locals need no starting value, because MapVisUpdate writes both.
unsigned MapSeams::VisUpdate(const Vec3& eye, float waterZ) {
    bool changed, water;
    MapVisUpdate(eye.x, eye.y, eye.z, waterZ, &changed, &water);
    return (changed ? (unsigned)MAP_VIS_REBUILT : 0u) | (water ? (unsigned)MAP_VIS_WATER : 0u);
}
void MapSeams::VisSetAllVisible() {
    MapVisSetAllVisible();
}
// FIXME: the visibility grid's debug display (MapVisDebug.cpp).
void MapSeams::VisDebugUpdate() {
    CallLogAdd("MapVisDebugUpdate");
}
void MapSeams::VisGetDebugModels(unsigned set, TArray<HGrModel>*) {
    CallLogAdd("MapVisGetDebugModels %u", set);
}
void MapSeams::VisToggleOption() {
    MapVisToggleOption();
}

// Takes diffuse before ambient and the direction last, while ShrSetLight takes the direction first
// and ambient before diffuse. The colours share a type, so the compiler does not notice a swap.
void MapSeams::TrnSetLight(const uint8_t diffuse[3], float diffuseIntensity, const uint8_t ambient[3],
                           float ambientIntensity, const Vec3& dir) {
    if (s_terrain) return s_terrain->TrnSetLight(diffuse, diffuseIntensity, ambient, ambientIntensity, dir);
    CallLogAdd("TrnSetLight diffuse %02x%02x%02x %g ambient %02x%02x%02x %g", diffuse[0], diffuse[1], diffuse[2],
               diffuseIntensity, ambient[0], ambient[1], ambient[2], ambientIntensity);
}
// Without a terrain this reports success although nothing is added to the output.
bool MapSeams::TrnBloatTexture(unsigned bytes, const void* data, TArray<uint8_t>* output) {
    if (s_terrain) return s_terrain->TrnBloatTexture(bytes, data, output);
    CallLogAdd("MapBloatTerrainTexture %u", bytes);
    return true;
}
void MapSeams::TrnUpdate(const Vec3& eye, const Vec3& target, bool run) {
    if (s_terrain) return s_terrain->TrnUpdate(eye, target, run);
    CallLogAdd("TrnUpdate %u", run);
}
void MapSeams::TrnGetModels(bool reflection, TArray<HGrModel>* models) {
    if (s_terrain) return s_terrain->TrnGetModels(reflection, models);
    CallLogAdd("TrnGetModels %u", reflection);
}

// Without the terrain the texture quality handed to it is kept here.
static unsigned s_terrainTexQuality;

// Only the texture quality is remembered; other ids are just logged. MapSeamsRegister does not
// hand the remembered value to a terrain that registers later.
void MapSeams::TrnSetPref(unsigned id, unsigned value) {
    if (s_terrain) return s_terrain->TrnSetPref(id, value);
    CallLogAdd("TrnSetPref %u %u", id, value);
    if (id == MAP_PREF_TEX_QUALITY) s_terrainTexQuality = value;
}
unsigned MapSeams::TrnGetPref(unsigned id) {
    if (s_terrain) return s_terrain->TrnGetPref(id);
    return s_terrainTexQuality;
}
void MapSeams::TrnSetDetail(unsigned factor) {
    if (s_terrain) return s_terrain->TrnSetDetail(factor);
    CallLogAdd("TrnSetDetail %u", factor);
}
void MapSeams::TrnSetLodScale(float scale) {
    if (s_terrain) return s_terrain->TrnSetLodScale(scale);
    CMap* map = MapGet();
    CallLogAdd("TrnSetLodScale %s %.1f", map && map->terrain ? "terrain" : "none", scale);
}
void MapSeams::TrnApplyPrefs() {
    if (s_terrain) return s_terrain->TrnApplyPrefs();
    CallLogAdd("TrnApplyPrefs 0");
}
void MapSeams::TrnSetBudget(unsigned budget) {
    if (s_terrain) return s_terrain->TrnSetBudget(budget);
    CallLogAdd("TrnSetBudget %u", budget);
}
void MapSeams::TrnEnableTasks(bool enable) {
    if (s_terrain) return s_terrain->TrnEnableTasks(enable);
    CallLogAdd("TrnEnableTasks %u", enable);
}
void MapSeams::TrnSetOverlayTexture(HGrTexture texture) {
    if (s_terrain) return s_terrain->TrnSetOverlayTexture(texture);
    CallLogAdd("TrnSetOverlayTexture");
}
void MapSeams::TrnSetDisplayMode(unsigned mode) {
    if (s_terrain) return s_terrain->TrnSetDisplayMode(mode);
    CallLogAdd("TrnSetDisplayMode %u", mode);
}
// Without a terrain the result is false and the altitude and normal stay unwritten, so the caller
// must test the result before reading them. The ray, segment and tile flag queries below behave
// the same way.
bool MapSeams::TrnQueryAltitude(float x, float y, float radius, float* altitude, Vec3* normal) {
    return s_terrain && s_terrain->TrnQueryAltitude(x, y, radius, altitude, normal);
}
bool MapSeams::TrnQueryIntersectRay(const Vec3& origin, const Vec3& dir, float* distance) {
    return s_terrain && s_terrain->TrnQueryIntersectRay(origin, dir, distance);
}
bool MapSeams::TrnQueryIntersectSegment(const Vec3& from, const Vec3& to, float* distance) {
    return s_terrain && s_terrain->TrnQueryIntersectSegment(from, to, distance);
}
bool MapSeams::TrnGetTileFlags(float x, float y, unsigned* flags) {
    return s_terrain && s_terrain->TrnGetTileFlags(x, y, flags);
}
// There is no result to test here, so a normal is written in either case; flat ground gets (0, 0,
// -1).
void MapSeams::TrnQueryNormal(float x, float y, float radius, Vec3* normal) {
    if (s_terrain) return s_terrain->TrnQueryNormal(x, y, radius, normal);
    *normal = {0, 0, -1};
}
// Without a terrain there are no ground triangles to lay overlays on.
void MapSeams::TrnQueryGeoCircle(float x, float y, float radius, HGrGeoset* geoset, uint32_t* checksum,
                                 unsigned* changed) {
    // The terrain module can run this version itself to clear a result. The changed flag is taken
    // before the handle is dropped: a caller that held a geoset gets 1, and 0 on the next call
    // with the null it got back. On entry the geoset must be null or an open handle.
    if (s_terrain && this != s_terrain) return s_terrain->TrnQueryGeoCircle(x, y, radius, geoset, checksum, changed);
    *changed = *geoset != nullptr;
    // The handle is closed before null overwrites it, as the caller would otherwise lose its only
    // way to close it.
    if (*geoset) HandleClose(*geoset);
    *geoset = nullptr;
    *checksum = 0;
}
void MapSeams::TrnQueryGeoQuad(const float corners[4][2], HGrGeoset* geoset, uint32_t* checksum, unsigned* changed) {
    // Clears the caller's geoset under the same rules as the circle query.
    if (s_terrain && this != s_terrain) return s_terrain->TrnQueryGeoQuad(corners, geoset, checksum, changed);
    *changed = *geoset != nullptr;
    if (*geoset) HandleClose(*geoset);
    *geoset = nullptr;
    *checksum = 0;
}
// Without a terrain the ground is flat at altitude 0.
void MapSeams::TrnReadHeights(unsigned x0, unsigned y0, unsigned x1, unsigned y1, float* heights) {
    if (s_terrain) return s_terrain->TrnReadHeights(x0, y0, x1, y1, heights);
    // The end coordinates are exclusive: x from 2 to 5 and y from 1 to 3 fill 3 * 2 = 6 floats.
    // The differences are unsigned, so x1 and y1 must not be below x0 and y0.
    std::fill(heights, heights + (x1 - x0) * (y1 - y0), 0.0f);
}

void MapSeams::TrnGetLatticeBounds(MapLatticeBounds* bounds) {
    if (s_terrain) return s_terrain->TrnGetLatticeBounds(bounds);
    *bounds = {};
}
// Without a terrain the line is its two ends on the ground at 0.
bool MapSeams::TrnQueryLine(const Vec2& start, const Vec2& end, TArray<Vec3>* points) {
    if (s_terrain && this != s_terrain) return s_terrain->TrnQueryLine(start, end, points);
    // Emptying the list first keeps points of an earlier query out. A line from (1, 2) to (4, 6)
    // gives (1, 2, 0) and (4, 6, 0); the result is false even though the points are filled in.
    points->Trunc(0);
    points->Add({start.x, start.y, 0});
    points->Add({end.x, end.y, 0});
    return false;
}

void MapSeams::PrUpdate(const Vec3& eye, const Vec3& target, float range, bool fade) {
    if (s_props) return s_props->PrUpdate(eye, target, range, fade);
    CallLogAdd("PrUpdate %g %u", range, fade);
}
void MapSeams::PrGetModels(bool reflection, float seconds, unsigned frame, TArray<HGrModel>* models,
                           TArray<HGrModel>* extra) {
    if (s_props) return s_props->PrGetModels(reflection, seconds, frame, models, extra);
    CallLogAdd("PrGetModels %u", reflection);
}
// The -1 for a missing prop must be tested before the value goes to the other prop calls, whose
// index is unsigned.
int MapSeams::PrFindById(unsigned id) {
    return s_props ? s_props->PrFindById(id) : -1;
}
bool MapSeams::PrQueryAltitude(unsigned prop, unsigned layer, const Vec3& point, float radius, float* altitude) {
    return s_props && s_props->PrQueryAltitude(prop, layer, point, radius, altitude);
}
bool MapSeams::PrIntersectRay(const Vec3& origin, const Vec3& dir, float* distance, unsigned* prop, unsigned* layer) {
    return s_props && s_props->PrIntersectRay(origin, dir, distance, prop, layer);
}
bool MapSeams::PrGetModelFlags(unsigned prop, uint32_t* geometryFlags) {
    return s_props && s_props->PrGetModelFlags(prop, geometryFlags);
}
// A count of 0 keeps loops over the props from running while no props module has registered.
unsigned MapSeams::PrGetCount() {
    return s_props ? s_props->PrGetCount() : 0;
}
bool MapSeams::PrIntersectBound(unsigned prop, const Vec3& origin, const Vec3& dir, float* distance) {
    return s_props && s_props->PrIntersectBound(prop, origin, dir, distance);
}
bool MapSeams::PrIntersectProp(unsigned prop, const Vec3& origin, const Vec3& dir, float* distance) {
    return s_props && s_props->PrIntersectProp(prop, origin, dir, distance);
}
// The name is null without a props module, as is the handle from PrGetModel, so callers have to
// test both.
const char16_t* MapSeams::PrGetName(unsigned prop) {
    return s_props ? s_props->PrGetName(prop) : nullptr;
}
HModel MapSeams::PrGetModel(unsigned prop) {
    if (s_props) return s_props->PrGetModel(prop);
    return nullptr;
}
void MapSeams::PrSetTexture(unsigned prop, unsigned texture) {
    if (s_props) return s_props->PrSetTexture(prop, texture);
    CallLogAdd("PrSetTexture %u %u", prop, texture);
}
void MapSeams::PrSetSequence(unsigned prop, uint32_t sequence, uint32_t flags) {
    if (s_props) return s_props->PrSetSequence(prop, sequence, flags);
    CallLogAdd("PrSetSequence %u %u %u", prop, sequence, flags);
}
void MapSeams::PrCycleVisMode() {
    if (s_props) return s_props->PrCycleVisMode();
    CallLogAdd("PrCycleVisMode");
}
void MapSeams::PrSetDetail(unsigned detail) {
    if (s_props) return s_props->PrSetDetail(detail);
    CallLogAdd("PrSetDetail %u", detail);
}
void MapSeams::PrSetOccluderFade(bool enable) {
    if (s_props) return s_props->PrSetOccluderFade(enable);
    CallLogAdd("PrSetOccluderFade %u", enable);
}

void MapSeams::ZnUpdate(const Vec3& eye, const Vec3& target) {
    if (s_zones) return s_zones->ZnUpdate(eye, target);
    CallLogAdd("ZnUpdate");
}
void MapSeams::ZnGetModels(bool reflection, float seconds, float range, unsigned frame, TArray<HGrModel>* models) {
    if (s_zones) return s_zones->ZnGetModels(reflection, seconds, range, frame, models);
    CallLogAdd("ZnGetModels %u %g", reflection, range);
}
void MapSeams::ZnSetDetailScale(unsigned scale) {
    if (s_zones) return s_zones->ZnSetDetailScale(scale);
    // The logged name is shorter than the method's, which matters to whoever compares log text.
    CallLogAdd("ZnSetDetail %u", scale);
}
void MapSeams::ZnEnable(bool on) {
    if (s_zones) return s_zones->ZnEnable(on);
    CallLogAdd("ZnEnable %u", on);
}

// The flag is part of the current map's overlays, the same ones OverlayGetModels draws from. Both
// calls use the map pointer directly, so a map must be current.
void MapSeams::OverlaySetCameraMoved() {
    MapGetCurrent()->overlays.cameraMoved = 1;
}
void MapSeams::OverlayGetModels(float seconds, TArray<HGrModel>* models) {
    MapOverlayGetModels(&MapGetCurrent()->overlays, seconds, models);
}

void MapSeams::PathTrace(const MapPosition& start, const Vec2& dir, float distance, unsigned mode, unsigned maxCount,
                         unsigned* count, MapPosition* points) {
    if (s_path) return s_path->PathTrace(start, dir, distance, mode, maxCount, count, points);
    // On open ground the trace runs its full length and stays on the starting plane: from (10, 20)
    // along (1, 0) for 5 it ends at (15, 20). One point is written without looking at maxCount, so
    // the array needs room for it.
    points[0] = {start.x + dir.x * distance, start.y + dir.y * distance, start.plane, 0};
    *count = 1;
}
void MapSeams::PathFindPoints(const MapPosition& start, const MapPosition& end, float range, unsigned maxCount,
                              unsigned* count, MapPosition* points) {
    if (s_path) return s_path->PathFindPoints(start, end, range, maxCount, count, points);
    // With nothing in the way the route is the end point alone; the start is not part of it, and
    // range does not shorten it.
    points[0] = end;
    *count = 1;
}
bool MapSeams::PathIsPointFree(const MapPosition& position) {
    if (s_path) return s_path->PathIsPointFree(position);
    return true;
}
bool MapSeams::PathIsPointOnMap(const MapPosition& position) {
    if (s_path) return s_path->PathIsPointOnMap(position);
    return true;
}
float MapSeams::PathObstacleQuery(const float* start, const float* direction, float radius, const float* clipRect,
                                  float center[2], float* obstacleRadius) {
    // The path module answers here itself when it has no path data.
    if (s_path && this != s_path)
        return s_path->PathObstacleQuery(start, direction, radius, clipRect, center, obstacleRadius);
    // Infinity for both the distance and the centre, with radius 0, stands for no obstacle, so a
    // comparison for the nearest one never picks it.
    center[0] = center[1] = HUGE_VALF;
    *obstacleRadius = 0;
    return HUGE_VALF;
}
// A false result leaves prop and layer unwritten.
bool MapSeams::PathGetProp(unsigned plane, unsigned* prop, unsigned* layer) {
    if (s_path) return s_path->PathGetProp(plane, prop, layer);
    return false;
}
unsigned MapSeams::PathGetMapIndex(unsigned prop, unsigned layer) {
    if (s_path) return s_path->PathGetMapIndex(prop, layer);
    return 0;
}
void MapSeams::PathSetMapDisabled(unsigned index, bool disabled) {
    if (s_path) return s_path->PathSetMapDisabled(index, disabled);
    CallLogAdd("PathSetMapDisabled %u %u", index, disabled);
}
// With no path module there is nothing to wait for, so the answer is true.
bool MapSeams::PathIsInSync() {
    if (s_path) return s_path->PathIsInSync();
    return true;
}
void MapSeams::PathToggleDebugView(uint32_t color) {
    if (s_path) return s_path->PathToggleDebugView(color);
    CallLogAdd("PathToggleDebugView %08x", color);
}
void MapSeams::PathAddDebugModel(TArray<HGrModel>* models) {
    if (s_path) return s_path->PathAddDebugModel(models);
    CallLogAdd("PathAddDebugModel");
}
const uint8_t* MapSeams::PathGetTileMap(unsigned dims[2]) {
    dims[0] = dims[1] = 0;
    return nullptr;
}

// Without the sight module the result is false and distance stays unwritten.
bool MapSeams::StTraceLine(const Vec3& from, const Vec3& to, unsigned flags, float* distance, float further) {
    return s_sight && s_sight->StTraceLine(from, to, flags, distance, further);
}
void MapSeams::StSetState(uint32_t key, uint32_t value) {
    if (s_sight) return s_sight->StSetState(key, value);
    CallLogAdd("StSetState %u %u", key, value);
}

static MapSeams s_seams;
#ifdef VANDREL_TEST_HOOKS
static MapSeams* s_testSeams;

// The given object answers every caller of MapSeamsGet until null brings s_seams back. It is not
// owned, so a test must reset it before the object goes away. Modules in s_modules stay registered
// meanwhile.
void MapSeamsSetForTest(MapSeams* seams) {
    s_testSeams = seams;
}
MapSeams* MapSeamsGet() {
    return s_testSeams ? s_testSeams : &s_seams;
}
#else
MapSeams* MapSeamsGet() {
    return &s_seams;
}
#endif
