// The terrain as the map file's Terrain chunk kind and as the map core's terrain: the map core runs these operations
// and passes its terrain calls on once they are registered at start-up.
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

static void MapRect(const MapParams& params, float rect[4]) {
    rect[0] = params.left;
    rect[1] = params.top;
    rect[2] = params.right;
    rect[3] = params.bottom;
}

static void TerrainCreate(const float*, unsigned type, unsigned, MsProgress*, CMap* map) {
    if (type == MAP_TYPE_SERVER) FATAL("Client cannot create server maps");
    if (type != MAP_TYPE_CLIENT) return;
    float rect[4];
    MapRect(map->params, rect);
    map->terrain = TrnCreateEmpty(rect, map->params.flags);
    ASSERT(map->terrain && "map->terrain");
}

static void TerrainDestroy(unsigned, CMap* map) {
    ASSERT(map->terrain && "map->terrain");
    TrnDestroy((Terrain*)map->terrain);
    map->terrain = nullptr;
}

// A kind without dependency names gets an empty list.
static const MapNameList* NamesOrEmpty(const MapNameList* names, MapNameList* empty) {
    return names ? names : empty;
}

static bool TerrainLoad(unsigned stage, const char16_t*, unsigned type, unsigned bytes, const void* data,
                        const MapNameList* names, MsProgress* progress, CMap* map) {
    if (stage != MAP_STAGE_BLOATED) ASSERT_SWITCH(stage);
    ASSERT(!map->terrain && "!map->terrain");
    if (type == MAP_TYPE_SERVER) FATAL("Clients cannot create server maps");
    if (type != MAP_TYPE_CLIENT || !bytes || !data) return false;
    float rect[4];
    MapRect(map->params, rect);
    MapNameList empty;
    map->terrain = TrnCreate(rect, map->params.flags, bytes, data, NamesOrEmpty(names, &empty), progress);
    return map->terrain != nullptr;
}

// The terrain made from the expanded data stays in the state for the kinds expanded after it.
static bool TerrainBloat(unsigned stage, unsigned type, unsigned bytes, const void* data, const MapNameList* names,
                         MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer) {
    if (stage != MAP_STAGE_BLOATED) return true;
    if (type != MAP_TYPE_CLIENT && type != MAP_TYPE_ALL) FATAL("Clients cannot bloat server maps");
    unsigned depth = progress->m_tasks.Count();
    MsProgressPush(progress, 0.5f);
    if (!TrnBloat(state, bytes, data, progress, buffer)) {
        progress->m_tasks.Trunc(depth);
        return false;
    }
    MsProgressPop(progress);
    MsProgressPush(progress, 0.5f);
    float rect[4];
    MapRect(state->params, rect);
    MapNameList empty;
    state->terrain =
        TrnCreate(rect, state->params.flags, buffer->Count(), buffer->Ptr(), NamesOrEmpty(names, &empty), progress);
    if (!state->terrain) {
        progress->m_tasks.Trunc(depth);
        return false;
    }
    MsProgressPop(progress);
    return true;
}

static void TerrainRelease(MapBloatState* state) {
    if (state->terrain) TrnDestroy((Terrain*)state->terrain);
    state->terrain = nullptr;
}

namespace {

Terrain* Current() {
    CMap* map = MapGet();
    return map ? (Terrain*)map->terrain : nullptr;
}

// The map core's terrain calls, on the current map's terrain.
class TrnMapSeams final : public MapSeams {
public:
    // The view record is kept for the chunks' visibility, which the map does not serve yet.
    void TrnUpdate(const Vec3& eye, const Vec3&, bool run) override {
        const float camera[3] = {eye.x, eye.y, eye.z};
        if (Terrain* terrain = Current()) ::TrnUpdate(terrain, camera, nullptr, run);
    }
    void TrnGetModels(bool, TArray<HGrModel>* models) override {
        if (Terrain* terrain = Current()) ::TrnGetModels(terrain, models);
    }
    void TrnSetPref(unsigned id, unsigned value) override { ::TrnSetPref(id, value); }
    unsigned TrnGetPref(unsigned id) override { return ::TrnGetPref(id); }
    void TrnSetDetail(unsigned factor) override { ::TrnSetDetail(factor); }
    void TrnSetLodScale(float scale) override { ::TrnSetLodScale(Current(), scale); }
    void TrnApplyPrefs() override {
        if (Terrain* terrain = Current()) ::TrnApplyPrefs(terrain);
    }
    void TrnSetBudget(unsigned budget) override {
        if (Terrain* terrain = Current()) ::TrnSetBudget(terrain, budget);
    }
    void TrnEnableTasks(bool enable) override {
        if (Terrain* terrain = Current()) ::TrnEnableTasks(terrain, enable);
    }
    void TrnReadHeights(unsigned x0, unsigned y0, unsigned x1, unsigned y1, float* heights) override {
        Terrain* terrain = Current();
        if (!terrain) return std::fill(heights, heights + (x1 - x0) * (y1 - y0), 0.0f);
        TrnGridCursor<float> cursor = TrnMapHeightCursor(terrain, {x0, y0, x1, y1});
        while (cursor.Next(heights))
            ++heights;
    }
};

TrnMapSeams s_seams;

} // namespace

static bool Register() {
    MapDataRegisterKind(MAP_CHUNK_TERRAIN, {TerrainCreate, TerrainDestroy, TerrainLoad, TerrainBloat, u"Terrain"},
                        TerrainRelease);
    MapSeamsRegister(MAP_CHUNK_TERRAIN, &s_seams);
    return true;
}
// Named by the link of every program that has a terrain, so the linker keeps it.
extern const bool g_trnMapKind;
const bool g_trnMapKind = Register();
