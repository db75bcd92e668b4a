// The shore as the map file's Shore chunk kind (which has no expansion of its own) and as the map's answers to its
// shore calls: the map core runs these once they are registered at start-up.
#include "Base/Rtl/Error.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Shore/Shore.h"

static void ShoreCreate(const float*, unsigned, unsigned, MsProgress*, CMap* map) {
    float rect[4];
    MapParamsGetRect(map->params, rect);
    map->shore = ShrCreate(rect);
}

static void ShoreDestroy(unsigned, CMap* map) {
    ShrDestroy((CShore*)map->shore);
    map->shore = nullptr;
}

static bool ShoreLoad(unsigned stage, const char16_t*, unsigned, unsigned bytes, const void* data,
                      const MapNameList* names, MsProgress*, CMap* map) {
    if (stage != MAP_STAGE_BLOATED) ASSERT_SWITCH(stage);
    ASSERT(!map->shore);
    float rect[4];
    MapParamsGetRect(map->params, rect);
    map->shore = ShrImport(rect, bytes, data, names ? names->Ptr() : nullptr);
    return map->shore != nullptr;
}

namespace {

CShore* Current() {
    CMap* map = MapGet();
    return map ? (CShore*)map->shore : nullptr;
}

class ShrMapModule final : public IMapShore {
public:
    void ShrUpdate(float seconds, float waterHeight, const Vec3& eye) override {
        const float camera[3] = {eye.x, eye.y, eye.z};
        if (CShore* shore = Current()) ::ShrUpdate(shore, seconds, waterHeight, camera);
    }
    void ShrSetLight(const Vec3& dir, const uint8_t ambient[3], float ambientIntensity, const uint8_t diffuse[3],
                     float diffuseIntensity) override {
        const float light[3] = {dir.x, dir.y, dir.z};
        if (CShore* shore = Current())
            ::ShrSetLight(shore, light, ambient, ambientIntensity, diffuse, diffuseIntensity);
    }
    void ShrGetModels(TArray<HGrModel>* models) override {
        if (CShore* shore = Current()) ::ShrGetModels(shore, models);
    }
};

ShrMapModule s_module;

} // namespace

static bool Register() {
    MapDataRegisterKind(MAP_CHUNK_SHORE, {ShoreCreate, ShoreDestroy, ShoreLoad, nullptr, u"Shore"}, nullptr);
    MapModuleRegister(&s_module);
    return true;
}
// Named by the link of every program that has shores, so the linker keeps it.
extern const bool g_shrMapKind;
const bool g_shrMapKind = Register();
