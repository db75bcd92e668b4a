// The props as the map file's Props chunk kind and as the map's answers to its props calls: the map core runs
// these once they are registered at start-up.
#include "Base/Rtl/Error.h"
#include "Engine/Map/Props/PrLocal.h"

// Connects the props to the map core through two registrations made during static initialization:
// a chunk kind, whose callbacks create, load, expand and destroy the props, and a module object
// that answers the map's calls. Loading leaves the props in CMap; expansion imports its own output
// and leaves those props in MapBloatState until PropsRelease. The module holds nothing itself:
// apart from the detail setting, a call looks up the current map's props and, without them, does
// nothing or returns a neutral value.
static void PropsCreate(const float*, unsigned, unsigned, MsProgress*, CMap* map) {
    float rect[4];
    MapParamsGetRect(map->params, rect);
    map->props = PrCreate(rect);
}

static void PropsDestroy(unsigned, CMap* map) {
    ASSERT(map->props);
    PrDestroy((Props*)map->props);
    // Cleared because PropsLoad asserts that the map has no props yet.
    map->props = nullptr;
}

static bool PropsLoad(unsigned stage, const char16_t*, unsigned, unsigned bytes, const void* data,
                      const MapNameList* names, MsProgress*, CMap* map) {
    // Another stage here is a caller's error, not bad data, so it asserts instead of returning
    // false.
    if (stage != MAP_STAGE_BLOATED) ASSERT_SWITCH(stage);
    ASSERT(!map->props);
    if (!bytes || !data) return false;
    float rect[4];
    MapParamsGetRect(map->params, rect);
    // With false the outline arrays are checked but not kept, so PrGetOutlinePoints adds nothing
    // for a loaded map.
    map->props = PrImport(rect, bytes, data, names, false);
    return map->props != nullptr;
}

// The props imported from the expanded data stay in the state for the path and sight expansions after them.
static bool PropsBloat(unsigned stage, unsigned type, unsigned bytes, const void* data, const MapNameList* names,
                       MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer) {
    // Other stages and server maps succeed with nothing written and no props put in the state.
    if (stage != MAP_STAGE_BLOATED || type == MAP_TYPE_SERVER) return true;
    if (!bytes || !data) return false;
    // Both marks are taken before the work starts: depth lets a failure drop the tasks still
    // pushed, and kept is where this chunk begins in a buffer that may already hold data.
    unsigned depth = progress->m_tasks.Count();
    unsigned kept = buffer->Count();
    MsProgressPush(progress, 0.9f);
    if (!PrBloat(bytes, data, names, progress, buffer)) {
        progress->m_tasks.Trunc(depth);
        return false;
    }
    MsProgressPop(progress);
    MsProgressPush(progress, 0.1f);
    float rect[4];
    MapParamsGetRect(state->params, rect);
    // Imports the bytes just written, which also shows that the expansion's output can be read.
    // The outlines are kept this time.
    state->props = PrImport(rect, buffer->Count() - kept, buffer->Ptr() + kept, names, true);
    if (!state->props) {
        progress->m_tasks.Trunc(depth);
        return false;
    }
    MsProgressPop(progress);
    return true;
}

static void PropsRelease(MapBloatState* state) {
    // The expansion may have been skipped or have failed, leaving no props here.
    if (state->props) PrDestroy((Props*)state->props);
    state->props = nullptr;
}

namespace {

Props* Current() {
    CMap* map = MapGet();
    return map ? (Props*)map->props : nullptr;
}

class PrMapModule final : public IMapProps {
public:
    void PrUpdate(const Vec3& eye, const Vec3& target, float range, bool fade) override {
        // The :: is needed in these methods: inside the class the bare name finds the member,
        // which hides the free function.
        if (Props* props = Current()) ::PrUpdate(props, eye, target, range, fade);
    }
    void PrGetModels(bool reflection, float seconds, unsigned frame, TArray<HGrModel>* models,
                     TArray<HGrModel>* extra) override {
        if (Props* props = Current()) ::PrGetModels(props, reflection, seconds, frame, models, extra);
    }
    int PrFindById(unsigned id) override {
        Props* props = Current();
        return props ? ::PrFindById(props, id) : -1;
    }
    bool PrQueryAltitude(unsigned prop, unsigned layer, const Vec3& point, float radius, float* altitude) override {
        Props* props = Current();
        return props && ::PrQueryAltitude(props, prop, layer, point, radius, altitude);
    }
    bool PrIntersectRay(const Vec3& origin, const Vec3& dir, float* distance, unsigned* prop,
                        unsigned* layer) override {
        Props* props = Current();
        return props && ::PrIntersectRay(props, origin, dir, distance, prop, layer);
    }
    bool PrGetModelFlags(unsigned prop, uint32_t* geometryFlags) override {
        Props* props = Current();
        // ::PrGetModel hands out a duplicated handle, or null while the prop has no model; the
        // duplicate is closed once the flags are read.
        HModel model = props ? ::PrGetModel(props, prop) : nullptr;
        if (!model) return false;
        *geometryFlags = ModelGetGeometryFlags(model);
        HandleClose(model);
        return true;
    }
    unsigned PrGetCount() override {
        Props* props = Current();
        return props ? ::PrGetCount(props) : 0;
    }
    bool PrIntersectBound(unsigned prop, const Vec3& origin, const Vec3& dir, float* distance) override {
        Props* props = Current();
        return props && ::PrIntersectBound(props, prop, origin, dir, distance);
    }
    bool PrIntersectProp(unsigned prop, const Vec3& origin, const Vec3& dir, float* distance) override {
        Props* props = Current();
        return props && ::PrIntersectProp(props, prop, origin, dir, distance);
    }
    HModel PrGetModel(unsigned prop) override {
        Props* props = Current();
        return props ? ::PrGetModel(props, prop) : nullptr;
    }
    const char16_t* PrGetName(unsigned prop) override {
        Props* props = Current();
        return props ? ::PrGetModelName(props, prop) : nullptr;
    }
    void PrSetTexture(unsigned prop, unsigned texture) override {
        if (Props* props = Current()) ::PrSetTexture(props, prop, texture);
    }
    void PrSetSequence(unsigned prop, uint32_t sequence, uint32_t flags) override {
        if (Props* props = Current()) ::PrSetSequence(props, prop, sequence, flags);
    }
    void PrSetColor(unsigned prop, const float tint[5]) override {
        if (Props* props = Current()) ::PrSetColor(props, prop, tint);
    }
    void PrSetVariant(unsigned prop, uint32_t key, MapPropVariantProc procedure) override {
        if (Props* props = Current()) ::PrSetVariant(props, prop, key, procedure);
    }
    void PrCycleVisMode() override {
        if (Props* props = Current()) ::PrCycleVisMode(props);
    }
    // Needs no map: the value is kept for the next PrCreate.
    void PrSetDetail(unsigned detail) override { ::PrSetDetail(detail); }
    void PrSetOccluderFade(bool enable) override {
        if (Props* props = Current()) ::PrSetOccluderFade(props, enable);
    }
};

// Defined above g_prMapKind, so within this file it is initialized before Register passes on its
// address.
PrMapModule s_module;

} // namespace

static bool Register() {
    MapDataRegisterKind(MAP_CHUNK_PROPS, {PropsCreate, PropsDestroy, PropsLoad, PropsBloat, u"Props"}, PropsRelease);
    MapModuleRegister(&s_module);
    return true;
}
// Named by the link of every program that has props, so the linker keeps it.
extern const bool g_prMapKind;
// The initializer exists for its side effect. The extern declaration above gives the constant
// external linkage, which a namespace-scope const lacks by default.
const bool g_prMapKind = Register();
