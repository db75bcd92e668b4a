// The environment as the map file's Environment chunk kind (no expansion of its own) and as the map's answers to
// its environment calls, registered at start-up.
#include <cstring>

#include "Base/Rtl/Error.h"
#include "Engine/Map/Env/EnvLocal.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"

// Ties the environment to the map in two ways: as callbacks that create, load and destroy
// map->environment with the map's data, and as a module object that answers the map's environment
// calls. The module keeps no state: a call looks up the current map's environment and forwards to
// the global function of the same name, or reads the record directly. Without an environment,
// queries return zeros or a default and commands do nothing. Both registrations run from the
// initialiser of g_envMapKind.
static void EnvironmentCreate(const float*, unsigned, unsigned, MsProgress*, CMap* map) {
    float rect[4];
    MapParamsGetRect(map->params, rect);
    map->environment = EnvCreate(rect);
}

static void EnvironmentDestroy(unsigned, CMap* map) {
    EnvDestroy((Environment*)map->environment);
    // Current() hands out this pointer as it stands and EnvironmentLoad asserts that it is null,
    // so it may not outlive the object.
    map->environment = nullptr;
}

static bool EnvironmentLoad(unsigned, const char16_t*, unsigned, unsigned bytes, const void* data,
                            const MapNameList* names, MsProgress*, CMap* map) {
    ASSERT(!map->environment);
    float rect[4];
    MapParamsGetRect(map->params, rect);
    // The import receives the terrain and water the map holds at this moment, so both have to be
    // in place before this chunk is loaded. A null result is reported as a failed load.
    map->environment = EnvImport(rect, bytes, data, names ? names->Ptr() : nullptr,
                                 (const ITerrain::Terrain*)map->terrain, map->water);
    return map->environment != nullptr;
}

namespace {

// Null both without a map and for a map that has no environment, so callers need a single test.
Environment* Current() {
    CMap* map = MapGet();
    return map ? (Environment*)map->environment : nullptr;
}

// Copies three bytes per colour, still blue first; the pad byte stays behind.
void LightOf(const EnvParams& p, MapLight* light) {
    memcpy(light->dualColor, p.lightDualColor, 3);
    light->dualIntensity = p.lightDualIntensity;
    memcpy(light->color, p.lightColor, 3);
    light->intensity = p.lightIntensity;
    light->angle = p.lightAngle;
}

// The leading :: in the methods is needed: inside the class the bare name would find the method
// itself, not the global function.
class EnvMapModule final : public IMapEnv {
public:
    void EnvUpdate(float seconds, const Vec3& target, const Vec3& dir) override {
        // MapGet() needs no test of its own here, since Current() returns non-null only when there
        // is a map.
        if (Environment* env = Current()) ::EnvUpdate(env, MapGet()->water, seconds, target, dir);
    }
    float EnvGetWaterLevel() override {
        Environment* env = Current();
        return env ? ::EnvGetWaterLevel(env) : 0;
    }
    // Reports the blended light, whereas EnvGetGlobalLight reads the global record whatever the
    // blend.
    void EnvGetLight(MapLight* light, Vec3* dir) override {
        Environment* env = Current();
        if (!env) {
            *light = {};
            *dir = {0, 0, 1};
            return;
        }
        LightOf(env->blend, light);
        *dir = EnvGetLightDir(env);
    }
    void EnvGetGlobalLight(MapLight* light) override {
        Environment* env = Current();
        if (!env) {
            *light = {};
            return;
        }
        LightOf(env->envGlobal.p, light);
    }
    float EnvGetPropRange() override {
        Environment* env = Current();
        return env ? ::EnvGetPropRange(env) : 0;
    }
    float EnvGetZoneRange() override {
        Environment* env = Current();
        return env ? ::EnvGetZoneRange(env) : 0;
    }
    bool EnvHasReflection() override {
        Environment* env = Current();
        return env && ::EnvHasReflection(env);
    }
    unsigned EnvGetReflectFlags() override {
        Environment* env = Current();
        return env ? ::EnvGetReflectFlags(env) : 0;
    }
    uint32_t EnvGetFogColor() override {
        Environment* env = Current();
        return env ? ::EnvGetFogColor(env) : 0;
    }
    unsigned EnvGetWaterKind() override {
        Environment* env = Current();
        return env ? ::EnvGetWaterKind(env) : 0;
    }
    void EnvGetSkyModels(const Vec3& eye, const Vec3&, const Vec3&, TArray<HGrModel>* models) override {
        if (Environment* env = Current()) ::EnvGetSkyModels(env, eye, models);
    }
    // The one call that does not depend on a current environment.
    void EnvSetDetailScale(float scale) override { ::EnvSetDetailScale(scale); }
    void EnvSetLightMode(unsigned mode) override {
        if (Environment* env = Current()) ::EnvSetLightMode(env, mode);
    }
    void EnvFade(uint32_t fromTag, uint32_t toTag, float seconds) override {
        if (Environment* env = Current()) ::EnvFade(env, fromTag, toTag, seconds);
    }
    void EnvFireworksStart(const char16_t* const textures[4], const char16_t* skyTexture, const char16_t* sound,
                           uint32_t palette) override {
        if (Environment* env = Current()) ::EnvFireworksStart(env, textures, skyTexture, sound, palette);
    }
    void EnvFireworksStop() override {
        if (Environment* env = Current()) ::EnvFireworksStop(env);
    }
};

// Defined above g_envMapKind because objects in one source file are initialised in order of
// definition, and Register passes on this one's address.
EnvMapModule s_module;

} // namespace

static bool Register() {
    MapDataRegisterKind(MAP_CHUNK_ENVIRONMENT,
                        {EnvironmentCreate, EnvironmentDestroy, EnvironmentLoad, nullptr, u"Environment"}, nullptr);
    MapModuleRegister(&s_module);
    return true;
}
// Named by the link of every program that has environments, so the linker keeps it.
extern const bool g_envMapKind;
// A const at namespace scope is local to its file by default; the extern declaration above makes
// the name visible to the linker.
const bool g_envMapKind = Register();
