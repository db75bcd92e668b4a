// The water as the map file's Water chunk kind and as the map's answers to its water calls: the map core runs these
// once they are registered at start-up.
#include "Base/Rtl/Error.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Water/Water.h"

static void WaterCreate(const float*, unsigned, unsigned, MsProgress*, CMap* map) {
    map->water = MapWaterCreate();
}

static void WaterDestroy(unsigned, CMap* map) {
    MapWaterDestroy((MapWater*)map->water);
    map->water = nullptr;
}

static bool WaterLoad(unsigned stage, const char16_t*, unsigned, unsigned bytes, const void* data,
                      const MapNameList* names, MsProgress*, CMap* map) {
    if (stage != MAP_STAGE_BLOATED) ASSERT_SWITCH(stage);
    ASSERT(!map->water);
    map->water = MapWaterImport(bytes, data, names ? names->Ptr() : nullptr);
    return true;
}

namespace {

MapWater* Current() {
    CMap* map = MapGet();
    return map ? (MapWater*)map->water : nullptr;
}

class WaterMapModule final : public IMapWater {
public:
    float WaterGetHeight() override {
        MapWater* water = Current();
        return water ? MapWaterGetHeight(water) : 0;
    }
    void WaterGetModels(TArray<HGrModel>* models) override {
        if (MapWater* water = Current()) MapWaterGetModels(water, models);
    }
    void WaterRenderReflection(TArray<HGrModel>* models) override {
        if (MapWater* water = Current()) MapWaterRenderReflection(water, models->Count(), models->Ptr());
    }
};

WaterMapModule s_module;

} // namespace

static bool Register() {
    MapDataRegisterKind(MAP_CHUNK_WATER, {WaterCreate, WaterDestroy, WaterLoad, nullptr, u"Water"}, nullptr);
    MapModuleRegister(&s_module);
    return true;
}
// Named by the link of every program that has water, so the linker keeps it.
extern const bool g_waterMapKind;
const bool g_waterMapKind = Register();
