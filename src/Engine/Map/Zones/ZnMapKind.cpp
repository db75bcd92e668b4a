// The ground cover as the map file's Zones chunk kind and as the map's answers to its ground-cover calls: the map
// core runs these once they are registered at start-up.
#include "Base/Rtl/Error.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Zones/ZonesLocal.h"

static const char16_t* FirstName(const MapNameList* names) {
    return names ? names->Ptr() : nullptr;
}

static void ZonesCreate(const float*, unsigned, unsigned, MsProgress*, CMap* map) {
    float rect[4];
    MapParamsGetRect(map->params, rect);
    map->zones = ZnCreate(rect, map->params.flags);
}

static void ZonesDestroy(unsigned, CMap* map) {
    ZnDestroy((CZones*)map->zones);
    map->zones = nullptr;
}

static bool ZonesLoad(unsigned stage, const char16_t*, unsigned, unsigned bytes, const void* data,
                      const MapNameList* names, MsProgress*, CMap* map) {
    if (stage != MAP_STAGE_BLOATED) ASSERT_SWITCH(stage);
    ASSERT(!map->zones);
    float rect[4];
    MapParamsGetRect(map->params, rect);
    map->zones = ZnImport(rect, map->params.flags, bytes, data, FirstName(names));
    return map->zones != nullptr;
}

// The zones imported from the expanded bytes stay in the state for the kinds expanded after them.
static bool ZonesBloat(unsigned stage, unsigned, unsigned bytes, const void* data, const MapNameList* names,
                       MapBloatState* state, MsProgress*, TArray<uint8_t>* buffer) {
    if (stage != MAP_STAGE_BLOATED) return true;
    float rect[4];
    MapParamsGetRect(state->params, rect);
    unsigned kept = buffer->Count();
    if (!ZnBloat(rect, state->params.flags, bytes, data, buffer)) return false;
    state->zones = ZnImport(rect, state->params.flags, buffer->Count() - kept, buffer->Ptr() + kept, FirstName(names));
    return state->zones != nullptr;
}

static void ZonesRelease(MapBloatState* state) {
    if (state->zones) ZnDestroy((CZones*)state->zones);
    state->zones = nullptr;
}

namespace {

CMap* CurrentWithZones() {
    CMap* map = MapGet();
    return map && map->zones ? map : nullptr;
}

class ZnMapModule final : public IMapZones {
public:
    // The terrain and environment are built after the zones chunk and may be rebuilt: attached as they stand.
    void ZnUpdate(const Vec3& eye, const Vec3& target) override {
        CMap* map = CurrentWithZones();
        if (!map) return;
        CZones* zones = (CZones*)map->zones;
        if (zones->set.terrain != map->terrain) ::ZnSetTerrain(zones, map->terrain);
        if (zones->set.environment != map->environment) ::ZnSetEnvironment(zones, map->environment);
        const float camera[3] = {eye.x, eye.y, eye.z}, looked[3] = {target.x, target.y, target.z};
        ::ZnUpdate(zones, camera, looked);
    }
    void ZnGetModels(bool reflection, float seconds, float windRate, unsigned frame,
                     TArray<HGrModel>* models) override {
        if (CMap* map = CurrentWithZones())
            ::ZnGetModels((CZones*)map->zones, reflection ? 1 : 0, seconds, windRate, frame, models);
    }
    void ZnSetDetailScale(unsigned scale) override { ::ZnSetDetailScale(scale); }
    void ZnEnable(bool on) override {
        if (CMap* map = CurrentWithZones()) ::ZnEnable((CZones*)map->zones, on);
    }
};

ZnMapModule s_module;

} // namespace

static bool Register() {
    MapDataRegisterKind(MAP_CHUNK_ZONES, {ZonesCreate, ZonesDestroy, ZonesLoad, ZonesBloat, u"Zones"}, ZonesRelease);
    MapModuleRegister(&s_module);
    return true;
}
// Named by the link of every program that has ground cover, so the linker keeps it.
extern const bool g_znMapKind;
const bool g_znMapKind = Register();
