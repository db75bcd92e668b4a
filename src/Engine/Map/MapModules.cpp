// The modules of the chunk kinds above the map core: their registration, the start-up check, and the calls that
// reach several of them. With the test hooks, a kind no module registered answers as a map without that part.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/MapForTest.h"

// Keeps one module pointer per chunk kind and hands them out as a set through MapModulesGet, so
// that callers work on interfaces and not on concrete modules. Modules have to register first;
// MapModulesCheck then tests that the set is complete and that the data of those kinds is
// registered too. Without the test hooks, MapModulesGet repeats the completeness test and returns
// the registered set itself. With them it merges test overrides into the set, and the seam
// templates supply create, destroy, load and bloat functions that store mere marker pointers in
// the map.
bool MapBloatTerrainTexture(unsigned bytes, const void* data, TArray<uint8_t>* output) {
    return MapModulesGet().terrain->TrnBloatTexture(bytes, data, output);
}

// Gives the address of the map's slot for a kind, so generic code can test, set or clear it
// without knowing its type. An unknown kind gives null. The seam templates dereference the result
// unchecked, which holds because they are instantiated for kinds listed here.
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
    // Tasks are switched on when leaving; entering makes no matching call and changes the terrain
    // through its budget alone.
    if (!enter) modules.terrain->TrnEnableTasks(true);
    modules.props->PrSetOccluderFade(!enter);
    modules.zones->ZnEnable(!enter);
}

// These pointers are borrowed: nothing here deletes a module, so it has to outlive its use.
// Registering a kind again replaces the earlier pointer.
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
    // MAP_CHUNK_PATHENGINE has a slot in the map but takes no part in this check.
    for (unsigned kind : {MAP_CHUNK_TERRAIN, MAP_CHUNK_ZONES, MAP_CHUNK_PROPS, MAP_CHUNK_WATER, MAP_CHUNK_PATH,
                          MAP_CHUNK_ENVIRONMENT, MAP_CHUNK_SHORE, MAP_CHUNK_SIGHT})
        ASSERT(MapDataKindRegistered(kind));
}

#ifdef VANDREL_TEST_HOOKS
namespace {

CMapAbsentModules s_absent;
MapModules s_test;
MapModules s_current;

} // namespace

// The set is copied, so the caller's struct may go away while the modules it points to may not.
// Null clears the overrides of all kinds.
void MapModulesSetForTest(const MapModules* modules) {
    s_test = modules ? *modules : MapModules{};
}

void MapModulesSetAllForTest(CMapAbsentModules* modules) {
    const MapModules all = modules ? modules->All() : MapModules{};
    MapModulesSetForTest(&all);
}

// Each kind is chosen on its own: the test override, else the registered module, else s_absent, so
// no pointer in the result is null. The result lives in the shared s_current and is refilled on
// each call, so a reference kept from an earlier call changes with the next one.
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
// This start value is one past the last marker index, so no kind fails until a test picks one.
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
    // Without keep, a failing load leaves the slot null. With keep, it stores the marker and still
    // returns false, which lets a test see how a part that failed halfway is cleaned up.
    if (kind == s_failKind && !s_failKeeps) return false;
    *member = &s_markers[kind];
    return kind != s_failKind;
}

template <unsigned kind>
bool MapSeamBloat(unsigned, unsigned, unsigned, const void*, const MapNameList*, MapBloatState*, MsProgress*,
                  TArray<uint8_t>*) {
    return kind != s_failKind;
}

// Instantiating the templates here, where their bodies are, lets other files link against the
// declarations alone.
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
