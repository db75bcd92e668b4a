// The sight object, placement states, and the sight as the map file's Sight chunk kind and as the map's answers
// to its line-of-sight calls.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Engine/Map/Sight/StLocal.h"

using namespace IStSight;

StSight* StCreate(const uint32_t guid[4], const float rect[4]) {
    StSight* sight = new StSight;
    for (unsigned i = 0; i < 4; ++i) {
        sight->data.guid[i] = guid[i];
        sight->data.rect[i] = rect[i];
    }
    return sight;
}

void StDestroy(StSight* sight) {
    if (!sight) return;
    sight->data.ids.Destroy();
    delete sight;
}

void StSetState(StSight* sight, uint32_t id, uint32_t state) {
    ASSERT(sight);
    if (const StIdNode* node = sight->data.ids.Find(id)) sight->states[node->index] = state;
}

static void SightCreate(const float*, unsigned, unsigned, MsProgress*, CMap* map) {
    float rect[4];
    MapParamsGetRect(map->params, rect);
    map->sight = StCreate(map->params.guid, rect);
}

static void SightDestroy(unsigned, CMap* map) {
    StDestroy((StSight*)map->sight);
    map->sight = nullptr;
}

static bool SightLoad(unsigned, const char16_t*, unsigned, unsigned bytes, const void* data, const MapNameList*,
                      MsProgress*, CMap* map) {
    ASSERT(!map->sight);
    float rect[4];
    MapParamsGetRect(map->params, rect);
    map->sight = StImport(map->params.guid, rect, data ? bytes : 0, data);
    return map->sight != nullptr;
}

// Built from the props and zones that the same expansion imported before.
static bool SightBloat(unsigned stage, unsigned type, unsigned bytes, const void* data, const MapNameList*,
                       MapBloatState* state, MsProgress*, TArray<uint8_t>* buffer) {
    if (stage != MAP_STAGE_BLOATED || type == MAP_TYPE_SERVER) return true;
    return StBloat(state, data ? bytes : 0, data, (const Props*)state->props, state->zones, buffer) == 1;
}

namespace {

StSight* Current() {
    CMap* map = MapGet();
    return map ? (StSight*)map->sight : nullptr;
}

class StMapModule final : public IMapSight {
public:
    // The map asks for a distance along the line; the sight answers a fraction of it.
    bool StTraceLine(const Vec3& from, const Vec3& to, unsigned flags, float* distance, float further) override {
        StSight* sight = Current();
        float fraction;
        if (!sight || !::StTraceLine(sight, from, to, flags, &fraction, further)) return false;
        float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
        *distance = fraction * std::sqrt(dx * dx + dy * dy + dz * dz);
        return true;
    }
    void StSetState(uint32_t key, uint32_t value) override {
        if (StSight* sight = Current()) ::StSetState(sight, key, value);
    }
};

StMapModule s_module;

} // namespace

static bool Register() {
    MapDataRegisterKind(MAP_CHUNK_SIGHT, {SightCreate, SightDestroy, SightLoad, SightBloat, u"Sight"}, nullptr);
    MapModuleRegister(&s_module);
    return true;
}
// Named by the link of every program that has line of sight, so the linker keeps it.
extern const bool g_stMapKind;
const bool g_stMapKind = Register();
