// The terrain as the map file's Terrain chunk kind and as the map core's terrain: the map core runs these operations
// and passes its terrain calls on once they are registered at start-up.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

// Only the client type gets a terrain here. A server map stops the program, and other types return
// with map->terrain left as it was, so a map can go on without one.
static void TerrainCreate(const float*, unsigned type, unsigned, MsProgress*, CMap* map) {
    if (type == MAP_TYPE_SERVER) FATAL("Client cannot create server maps");
    if (type != MAP_TYPE_CLIENT) return;
    float rect[4];
    MapParamsGetRect(map->params, rect);
    // An empty terrain needs only the map's rectangle and flags. TerrainLoad takes the same two
    // and adds the chunk's data and names.
    map->terrain = TrnCreateEmpty(rect, map->params.flags);
    ASSERT(map->terrain);
}

static void TerrainDestroy(unsigned, CMap* map) {
    // Destroying requires a terrain to be there, so this must not be called for a map that never
    // got one or has already given it up.
    ASSERT(map->terrain);
    TrnDestroy((Terrain*)map->terrain);
    // Clearing the pointer makes Current() report no terrain, and lets TerrainLoad's check for an
    // unset terrain pass again.
    map->terrain = nullptr;
}

// A kind without dependency names gets an empty list.
static const MapNameList* NamesOrEmpty(const MapNameList* names, MapNameList* empty) {
    return names ? names : empty;
}

static bool TerrainLoad(unsigned stage, const char16_t*, unsigned type, unsigned bytes, const void* data,
                        const MapNameList* names, MsProgress* progress, CMap* map) {
    if (stage != MAP_STAGE_BLOATED) ASSERT_SWITCH(stage);
    // A terrain already in place would be overwritten without being destroyed, so loading requires
    // an empty slot.
    ASSERT(!map->terrain);
    if (type == MAP_TYPE_SERVER) FATAL("Clients cannot create server maps");
    // An empty chunk counts as a failed load and not as a flat terrain. The server case has to be
    // tested before this, or it would end here as a plain false.
    if (type != MAP_TYPE_CLIENT || !bytes || !data) return false;
    float rect[4];
    MapParamsGetRect(map->params, rect);
    // The list is declared out here because TrnCreate gets a pointer to it, which has to stay
    // valid for the whole call.
    MapNameList empty;
    map->terrain = TrnCreate(rect, map->params.flags, bytes, data, NamesOrEmpty(names, &empty), progress);
    return map->terrain != nullptr;
}

// The terrain made from the expanded data stays in the state for the kinds expanded after it.
static bool TerrainBloat(unsigned stage, unsigned type, unsigned bytes, const void* data, const MapNameList* names,
                         MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer) {
    // At other stages there is nothing to expand, and that is reported as success so the caller
    // does not take it for a failure.
    if (stage != MAP_STAGE_BLOATED) return true;
    if (type != MAP_TYPE_CLIENT && type != MAP_TYPE_ALL) FATAL("Clients cannot bloat server maps");
    // The depth of the task stack is kept because a failure can leave tasks pushed. Cutting back
    // to it gives the caller the stack as it was on entry.
    unsigned depth = progress->m_tasks.Count();
    // Expanding takes the first half of the progress and building the terrain the second, each
    // pushed as 0.5 and popped on success.
    MsProgressPush(progress, 0.5f);
    if (!TrnBloat(state, bytes, data, progress, buffer)) {
        progress->m_tasks.Trunc(depth);
        return false;
    }
    MsProgressPop(progress);
    MsProgressPush(progress, 0.5f);
    float rect[4];
    MapParamsGetRect(state->params, rect);
    MapNameList empty;
    // The order matters: TrnBloat has filled the buffer by now, and the terrain is built from
    // those expanded bytes, not from the chunk's original data.
    state->terrain =
        TrnCreate(rect, state->params.flags, buffer->Count(), buffer->Ptr(), NamesOrEmpty(names, &empty), progress);
    if (!state->terrain) {
        progress->m_tasks.Trunc(depth);
        return false;
    }
    MsProgressPop(progress);
    return true;
}

// Frees the terrain TerrainBloat left in the state. The null test covers a state that never got
// one, and clearing the pointer makes a second call harmless.
static void TerrainRelease(MapBloatState* state) {
    if (state->terrain) TrnDestroy((Terrain*)state->terrain);
    state->terrain = nullptr;
}

namespace {

// Looked up afresh on each call, so the module holds no terrain pointer that could outlive its
// map. Null means either no map or a map without a terrain.
Terrain* Current() {
    CMap* map = MapGet();
    return map ? (Terrain*)map->terrain : nullptr;
}

// The map core's terrain calls, on the current map's terrain.
class TrnMapModule final : public IMapTerrain {
public:
    // The view record is kept for the chunks' visibility, which the map does not serve yet.
    void TrnUpdate(const Vec3& eye, const Vec3&, bool run) override {
        const float camera[3] = {eye.x, eye.y, eye.z};
        if (Terrain* terrain = Current()) ::TrnUpdate(terrain, camera, nullptr, run);
    }
    void TrnGetModels(bool reflection, TArray<HGrModel>* models) override {
        if (Terrain* terrain = Current())
            ::TrnGetModels(terrain, reflection ? MAP_VIS_TYPE_WATER : MAP_VIS_TYPE_VIEW, models);
    }
    // The leading :: is needed here and in the other calls of the same name: without it the name
    // would find this member first, and this one would call itself without end.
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
    // Without a terrain neither output is written. The normal is optional: when the caller passes
    // null, null is handed on instead of the local array.
    bool TrnQueryAltitude(float x, float y, float radius, float* altitude, Vec3* normal) override {
        Terrain* terrain = Current();
        if (!terrain) return false;
        float n[3];
        bool found = ::TrnQueryAltitude(terrain, {x, y, radius}, altitude, normal ? n : nullptr);
        if (normal) *normal = {n[0], n[1], n[2]};
        return found;
    }
    // The distance is read as well as written: it must hold the longest reach wanted before the
    // call, and it receives the hit.
    bool TrnQueryIntersectRay(const Vec3& origin, const Vec3& dir, float* distance) override {
        Terrain* terrain = Current();
        const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {dir.x, dir.y, dir.z};
        return terrain && ::TrnQueryIntersectRay(terrain, o, d, distance);
    }
    // The map measures segments in distance, the terrain in fractions.
    bool TrnQueryIntersectSegment(const Vec3& from, const Vec3& to, float* distance) override {
        Terrain* terrain = Current();
        const float a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
        float fraction;
        if (!terrain || !::TrnQueryIntersectSegment(terrain, a, b, &fraction)) return false;
        // The fraction is scaled by the segment's length. From (0, 0, 0) to (30, 40, 0) the length
        // is 50, so a fraction of 0.25 gives a distance of 12.5. A miss returns earlier and leaves
        // the distance untouched.
        float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
        *distance = fraction * std::sqrt(dx * dx + dy * dy + dz * dz);
        return true;
    }
    bool TrnGetTileFlags(float x, float y, unsigned* flags) override {
        Terrain* terrain = Current();
        unsigned sample[2];
        // The world point is first turned into a sample, which fails for points off the map. The
        // flags are then left unwritten.
        if (!terrain || !TrnQuerySampleAt(terrain, x, y, sample)) return false;
        *flags = ::TrnGetTileFlags(terrain, sample[0], sample[1]);
        return true;
    }
    void TrnQueryGeoCircle(float x, float y, float radius, HGrGeoset* geoset, uint32_t* checksum,
                           unsigned* changed) override {
        if (Terrain* terrain = Current())
            return ::TrnQueryGeoCircle(terrain, {x, y, radius}, geoset, checksum, changed);
        NoGeometry(geoset, checksum, changed);
    }
    void TrnQueryGeoQuad(const float corners[4][2], HGrGeoset* geoset, uint32_t* checksum, unsigned* changed) override {
        if (Terrain* terrain = Current()) return ::TrnQueryGeoQuad(terrain, corners, geoset, checksum, changed);
        NoGeometry(geoset, checksum, changed);
    }
    void TrnQueryNormal(float x, float y, float radius, Vec3* normal) override {
        // This is the answer when there is no terrain: a unit normal along negative z.
        float n[3] = {0, 0, -1};
        if (Terrain* terrain = Current()) TrnQueryGeo(terrain, {x, y, radius}, n);
        *normal = {n[0], n[1], n[2]};
    }
    void TrnSetLight(const uint8_t diffuse[3], float diffuseIntensity, const uint8_t ambient[3], float ambientIntensity,
                     const Vec3& dir) override {
        const float d[3] = {dir.x, dir.y, dir.z};
        ::TrnSetLight(diffuse, diffuseIntensity, ambient, ambientIntensity, d);
    }
    bool TrnBloatTexture(unsigned bytes, const void* data, TArray<uint8_t>* output) override {
        return TrnTexBloatFile(bytes, data, output);
    }
    void TrnSetOverlayTexture(HGrTexture texture) override {
        if (Terrain* terrain = Current()) ::TrnSetOverlayTexture(terrain, texture);
    }
    void TrnSetDisplayMode(unsigned mode) override {
        if (Terrain* terrain = Current()) ::TrnSetDisplayMode(terrain, mode);
    }
    // The lattice is the samples with their border column and row.
    void TrnGetLatticeBounds(MapLatticeBounds* bounds) override {
        const Terrain* terrain = Current();
        // A terrain of 64 by 32 gives the bounds 0, 0, 65, 33. Without a terrain they are all
        // zero, so a loop over them does nothing.
        const TrnDims dims = terrain ? ::TrnGetDims(terrain) : TrnDims{0, 0};
        *bounds = {0, 0, terrain ? dims.x + 1 : 0, terrain ? dims.y + 1 : 0};
    }
    void TrnReadHeights(unsigned x0, unsigned y0, unsigned x1, unsigned y1, float* heights) override {
        Terrain* terrain = Current();
        // The upper bounds are exclusive, so 0, 0, 3, 2 fills six heights. The differences are
        // unsigned, so x1 and y1 must not be below x0 and y0.
        if (!terrain) return std::fill(heights, heights + (x1 - x0) * (y1 - y0), 0.0f);
        TrnGridCursor<float> cursor = TrnMapHeightCursor(terrain, {x0, y0, x1, y1});
        // The cursor writes one value per call until it runs out, so the caller's array must have
        // room for the whole rectangle.
        while (cursor.Next(heights))
            ++heights;
    }
    void TrnReadTileIds(unsigned x0, unsigned y0, unsigned x1, unsigned y1, uint8_t* ids) override {
        Terrain* terrain = Current();
        if (!terrain) return std::fill(ids, ids + (x1 - x0) * (y1 - y0), (uint8_t)0);
        TrnGridCursor<uint8_t> cursor = TrnMapTileIdCursor(terrain, {x0, y0, x1, y1});
        while (cursor.Next(ids))
            ++ids;
    }
    void TrnToggleDebugDraw() override {
        if (Terrain* terrain = Current()) ::TrnToggleDebugDraw(terrain);
    }
    bool TrnQueryLine(const float start[2], const float end[2], TArray<Vec3>* lineVertices) override {
        if (Terrain* terrain = Current()) return ::TrnQueryLine(terrain, start, end, lineVertices);
        // Without a terrain the caller still gets a drawable line, straight between the two points
        // at height 0, with false to tell it apart.
        lineVertices->Trunc(0);
        lineVertices->Add({start[0], start[1], 0});
        lineVertices->Add({end[0], end[1], 0});
        return false;
    }
    void TrnGetDims(unsigned dims[2]) override {
        const Terrain* terrain = Current();
        const TrnDims d = terrain ? ::TrnGetDims(terrain) : TrnDims{0, 0};
        dims[0] = d.x;
        dims[1] = d.y;
    }
    bool TrnQueryVertexRect(const float worldRect[4], unsigned alignment, unsigned vertexRect[4], unsigned centre[2],
                            unsigned counts[2]) override {
        const Terrain* terrain = Current();
        // Filled in a local first, so the caller's vertexRect changes only on success. The centre
        // and counts go straight through and may be written even when the result is false.
        TrnRect rect;
        if (!terrain || !::TrnQueryVertexRect(terrain, worldRect, alignment, &rect, centre, counts)) return false;
        vertexRect[0] = rect.x0;
        vertexRect[1] = rect.y0;
        vertexRect[2] = rect.x1;
        vertexRect[3] = rect.y1;
        return true;
    }
    void TrnBeginHeightWalk(TrnGridCursor<float>* walker, const unsigned rect[4]) override {
        *walker = TrnMapHeightCursor(Existing(), {rect[0], rect[1], rect[2], rect[3]});
    }
    void TrnBeginTileIdWalk(TrnGridCursor<uint8_t>* walker, const unsigned rect[4]) override {
        *walker = TrnMapTileIdCursor(Existing(), {rect[0], rect[1], rect[2], rect[3]});
    }
    const uint32_t* TrnGetTileFlagTable(unsigned* count) override {
        *count = 0;
        // The count is set to zero before the lookup, so a null table comes with a length of 0.
        const Terrain* terrain = Current();
        return terrain ? ::TrnGetTileFlagTable(terrain, count) : nullptr;
    }
    const uint16_t* TrnGetTileColors(unsigned* count) override {
        *count = 0;
        Terrain* terrain = Current();
        return terrain ? ::TrnGetTileColors(terrain, count) : nullptr;
    }
    HGrTexture TrnGetLightTexture(const unsigned sample[2]) override {
        Terrain* terrain = Current();
        return terrain ? ::TrnGetLightTexture(terrain, sample, nullptr) : nullptr;
    }

private:
    // Used when there is no terrain to build from. It reports a change only if the caller still
    // held a geoset, so repeated calls report one change at most. The old handle is closed before
    // it is cleared, as the reference would otherwise be lost.
    static void NoGeometry(HGrGeoset* geoset, uint32_t* checksum, unsigned* changed) {
        *changed = *geoset != nullptr;
        if (*geoset) HandleClose(*geoset);
        *geoset = nullptr;
        *checksum = 0;
    }
    // The walks read the terrain's samples: a map without a terrain has none to walk.
    static const Terrain* Existing() {
        const Terrain* terrain = Current();
        ASSERT(terrain);
        return terrain;
    }
};

// Registered by address, so it has to live as long as the map core uses it. It is defined above
// g_trnMapKind and is therefore ready when Register runs.
TrnMapModule s_module;

} // namespace

// Joins both halves to the map core: the chunk kind's functions, which create, load, expand and
// destroy terrains, and the module, which serves calls on whichever terrain the current map holds.
// The returned true only gives the constant below a value.
static bool Register() {
    MapDataRegisterKind(MAP_CHUNK_TERRAIN, {TerrainCreate, TerrainDestroy, TerrainLoad, TerrainBloat, u"Terrain"},
                        TerrainRelease);
    MapModuleRegister(&s_module);
    return true;
}
// Named by the link of every program that has a terrain, so the linker keeps it.
extern const bool g_trnMapKind;
// Its initializer is what runs Register, during static initialization. The extern declaration
// gives the constant external linkage, which a const at namespace scope would lack.
const bool g_trnMapKind = Register();
