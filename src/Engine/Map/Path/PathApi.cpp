// The path interface: the queries on a map's path data, the prop planes and their switches, and the path data as
// the map file's Path chunk kind, whose calls the map core passes on once registered at start-up.
#include <cmath>
#include <cstring>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Path/PathBuildLocal.h"
#include "Engine/Map/Path/PathLocal.h"

using namespace IPath;

// Outside an event context (tools, tests) nothing plays back.
bool IPath::InPlayback() {
    return PropContextGet() && EventContextGetActive() && EventContextIsPlayback();
}

unsigned PathGetPlaneCount(PathState* state) {
    return PlaneCount(state);
}

// A plane beyond the plane count from a caller is taken as plane 0.
static unsigned CheckPlane(PathState* state, unsigned plane, const char* operation) {
    // Without planes the answer is 0 and nothing is logged, so a caller that indexes by plane must
    // still compare with the count.
    if (plane < PlaneCount(state) || !PlaneCount(state)) return plane < PlaneCount(state) ? plane : 0;
    LogMsgA(LOG_TYPE_ERROR, "%s: plane %u of %u", operation, plane, PlaneCount(state));
    return 0;
}

static Position ToPosition(PathState* state, const MapPosition& p, const char* operation) {
    // x, y and the plane carry over; the caller's node field is ignored.
    return {p.x, p.y, CheckPlane(state, p.plane, operation), nullptr};
}

void PathFindPoints(PathState* state, const MapPosition& start, const MapPosition& goal, float limit, unsigned maxCount,
                    unsigned* count, MapPosition* points) {
    ASSERT_TEXT(count, "pathCount");
    ASSERT_TEXT(points, "pathArray");
    *count = 0;
    if (!maxCount) return;
    PathSearch(state, ToPosition(state, start, "PathFindPoints"), ToPosition(state, goal, "PathFindPoints"), limit,
               maxCount, count, points);
}

void PathSetMapRect(PathState* state, const float rect[4]) {
    // The size comes from the member, because the parameter is really a pointer and its sizeof
    // would be a pointer's.
    memcpy(state->rect, rect, sizeof state->rect);
}

void PathTrace(PathState* state, const MapPosition& start, const float direction[2], float distance, bool straight,
               unsigned maxCount, unsigned* count, MapPosition* points) {
    ASSERT_TEXT(count, "pathCount");
    ASSERT_TEXT(points, "pathArray");
    *count = 0;
    if (!maxCount) return;
    Position from = ToPosition(state, start, "PathTrace");
    if (straight)
        PathTraceStraight(state, from, direction[0], direction[1], distance, maxCount, count, points);
    else
        PathTraceSlide(state, from, direction[0], direction[1], distance, maxCount, count, points);
}

bool PathIsPointOnMap(PathState* state, const MapPosition& point) {
    Position p = ToPosition(state, point, "PathIsPointOnMap"), placed;
    // Being located is enough here, even at a position other than the one asked for, which
    // PathIsPointFree refuses.
    return PathLocate(state, p.x, p.y, p.plane, &placed) != nullptr;
}

bool PathIsPointFree(PathState* state, const float rect[4], const MapPosition& point) {
    Position p = ToPosition(state, point, "PathIsPointFree"), placed;
    // The located position must equal the point exactly; one that came back different does not
    // count as free. The obstacles are tested last, in the caller's rectangle, which must be the
    // one the grid was laid out over.
    return PathLocate(state, p.x, p.y, p.plane, &placed) && placed.x == p.x && placed.y == p.y &&
           !PathObstacleContains(state->staticData->obstacles, rect, p.x, p.y);
}

void PathGetProp(PathState* state, unsigned plane, unsigned* propIndex, unsigned* propLayer) {
    ASSERT(propIndex && propLayer);
    const StaticData* data = state->staticData;
    if (plane >= data->map.Count()) {
        LogMsgA(LOG_TYPE_PERF, "PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", plane, data->guid[0], data->guid[1],
                data->guid[2], data->guid[3]);
        LogMsgA(LOG_TYPE_PERF, "PathGetProp: mission=%d map=%d", MapGetId(), plane);
        // A plane beyond the count is answered with plane 0's entry, and with PATH_NO_PROP twice
        // when there is no plane at all.
        plane = 0;
        if (!data->map.Count()) {
            *propIndex = *propLayer = PATH_NO_PROP;
            return;
        }
    }
    *propIndex = data->map[plane]->propIndex;
    *propLayer = data->map[plane]->propLayer;
}

unsigned PathGetMapIndex(PathState* state, unsigned propIndex, unsigned propLayer) {
    // Index in the high half, layer in the low: prop 3, layer 2 gives 0x00030002. A layer above
    // 65,535 would run into the index bits.
    uint32_t key = propIndex << 16 | propLayer;
    const PropEntry* entry =
        state->staticData->propTable.FindIf(key, [key](const PropEntry* node) { return node->key == key; });
    // Plane 0 is the ground and belongs to no prop, so 0 is free to mean none.
    return entry ? entry->plane : 0;
}

void PathDisablePlane(PathState* state, unsigned plane) {
    plane = CheckPlane(state, plane, "PathDisablePlane");
    // The bound matters without planes, when CheckPlane still gives 0 and there may be no flag to
    // set.
    if (plane < state->mapFlags.Count()) state->mapFlags[plane] |= MAP_FLAG_DISABLED;
}

void PathEnablePlane(PathState* state, unsigned plane) {
    plane = CheckPlane(state, plane, "PathEnablePlane");
    if (plane < state->mapFlags.Count()) state->mapFlags[plane] &= ~MAP_FLAG_DISABLED;
}

const uint8_t* PathGetTileMap(PathState* state, unsigned dims[2]) {
    ASSERT_TEXT(dims, "tileDims");
    const float* r = state->rect;
    // Rounded to whole tiles, so 1000 units give 10 tiles and 3072 give 32. They stay floats until
    // the range test, which is written so that a NaN fails it too; casting a huge value to
    // unsigned first would be undefined.
    float width = std::round((r[2] - r[0]) / 96), height = std::round((r[3] - r[1]) / 96);
    // A rectangle that is not set (or absurd) gives no map rather than an enormous one.
    if (!(width >= 1 && height >= 1 && width * height <= (float)(1u << 26))) {
        dims[0] = dims[1] = 0;
        return nullptr;
    }
    dims[0] = (unsigned)width;
    dims[1] = (unsigned)height;
    state->tileMap.SetCountExact(dims[0] * dims[1]);
    // Every tile starts as blocked; the flood then marks the ones that can be walked. It gets the
    // left edge and the largest y, the corner of row 0.
    memset(state->tileMap.Ptr(), 1, state->tileMap.Count());
    PathFloodMarkTiles(state, r[0], r[3], dims, state->tileMap.Ptr());
    return state->tileMap.Ptr();
}

bool PathIsInSync(PathState* state) {
    return !state->staticData->outOfSync;
}

namespace {

void SetRect(CMap* map) {
    const MapParams& p = map->params;
    // bottom goes in as the larger y: PathGetTileMap takes the height as r[3] - r[1] and gives no
    // map when that is negative.
    const float rect[4] = {p.left, p.top, p.right, p.bottom};
    PathSetMapRect((PathState*)map->path, rect);
}

void PathKindCreate(const float*, unsigned, unsigned, MsProgress*, CMap* map) {
    map->path = PathCreate(map->params.guid, 0, nullptr);
    SetRect(map);
}

void PathKindDestroy(unsigned, CMap* map) {
    PathFree((PathState*)map->path);
    // Cleared because PathKindLoad asserts that no path data is there, and Current would otherwise
    // hand out freed data.
    map->path = nullptr;
}

bool PathKindLoad(unsigned stage, const char16_t*, unsigned, unsigned bytes, const void* data, const MapNameList*,
                  MsProgress* progress, CMap* map) {
    ASSERT(!map->path);
    // Only the expanded form can be imported; a stripped chunk has to go through PathKindBloat
    // first.
    if (stage != MAP_STAGE_BLOATED) return false;
    map->path = PathImport(map->params.guid, bytes, data, progress);
    // PathImport gives null for an unreadable chunk, and SetRect would write through it.
    if (map->path) SetRect(map);
    return map->path != nullptr;
}

bool PathKindBloat(unsigned stage, unsigned type, unsigned bytes, const void* data, const MapNameList*,
                   MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer) {
    // Other stages succeed with nothing added to the buffer.
    if (stage != MAP_STAGE_BLOATED) return true;
    if (type == MAP_TYPE_SERVER) {
        LogMsgA(LOG_TYPE_ERROR, "Path: server maps are not expanded here");
        return false;
    }
    return PathBloat(bytes, data, state, progress, buffer);
}

// Null with no map or with a map whose path data is not there, so each module call tests it and
// gives its own answer for that case.
PathState* Current() {
    CMap* map = MapGet();
    return map ? (PathState*)map->path : nullptr;
}

// The map core's path calls, on the current map's path data.
class PathMapModule final : public IMapPath {
public:
    // The :: picks the global function; without it the name would find this member first.
    void PathFindPoints(const MapPosition& start, const MapPosition& end, float range, unsigned maxCount,
                        unsigned* count, MapPosition* points) override {
        *count = 0;
        if (PathState* state = Current()) ::PathFindPoints(state, start, end, range, maxCount, count, points);
    }
    void PathTrace(const MapPosition& start, const Vec2& dir, float distance, unsigned mode, unsigned maxCount,
                   unsigned* count, MapPosition* points) override {
        *count = 0;
        const float direction[2] = {dir.x, dir.y};
        if (PathState* state = Current())
            ::PathTrace(state, start, direction, distance, mode == MAP_TRACE_STRAIGHT, maxCount, count, points);
    }
    float PathObstacleQuery(const float start[2], const float direction[2], float radius, const float clipRect[4],
                            float center[2], float* obstacleRadius) override {
        PathState* state = Current();
        // The same answer as for a ray that hits nothing, with the outputs filled in so the caller
        // reads no stale values.
        if (!state) {
            center[0] = center[1] = HUGE_VALF;
            *obstacleRadius = 0;
            return HUGE_VALF;
        }
        return PathObstacleTrace(state->staticData->obstacles, state->rect, start, direction, radius, clipRect, center,
                                 obstacleRadius);
    }
    bool PathIsPointFree(const MapPosition& position) override {
        PathState* state = Current();
        if (!state) return false;
        return ::PathIsPointFree(state, state->rect, position);
    }
    bool PathIsPointOnMap(const MapPosition& position) override {
        PathState* state = Current();
        return state && ::PathIsPointOnMap(state, position);
    }
    bool PathGetProp(unsigned plane, unsigned* prop, unsigned* layer) override {
        PathState* state = Current();
        // The outputs are left as they were here, so they count only when the result is true.
        if (!state) return false;
        ::PathGetProp(state, plane, prop, layer);
        return *prop != PATH_NO_PROP;
    }
    unsigned PathGetMapIndex(unsigned prop, unsigned layer) override {
        PathState* state = Current();
        return state ? ::PathGetMapIndex(state, prop, layer) : 0;
    }
    void PathSetMapDisabled(unsigned index, bool disabled) override {
        PathState* state = Current();
        if (!state) return;
        if (disabled)
            PathDisablePlane(state, index);
        else
            PathEnablePlane(state, index);
    }
    const uint8_t* PathGetTileMap(unsigned dims[2]) override {
        PathState* state = Current();
        if (!state) {
            dims[0] = dims[1] = 0;
            return nullptr;
        }
        return ::PathGetTileMap(state, dims);
    }
    void PathToggleDebugView(uint32_t color) override {
        if (PathState* state = Current()) ::PathToggleDebugView(state, color);
    }
    void PathAddDebugModel(TArray<HGrModel>* models) override {
        if (PathState* state = Current()) ::PathAddDebugModel(state, models);
    }
    bool PathIsInSync() override {
        PathState* state = Current();
        // Without path data there is nothing to disagree, so this counts as in sync.
        return !state || ::PathIsInSync(state);
    }
};

// Must stay above g_pathMapKind: objects in one source file are initialized in order, and Register
// hands out this one's address.
PathMapModule s_module;

} // namespace

static bool Register() {
    MapDataRegisterKind(MAP_CHUNK_PATH, {PathKindCreate, PathKindDestroy, PathKindLoad, PathKindBloat, u"Path"},
                        nullptr);
    MapModuleRegister(&s_module);
    return true;
}
// Named by the link of every program that has path data, so the linker keeps it.
extern const bool g_pathMapKind;
// Initializing this constant is what runs Register at start-up; the value itself is just true.
const bool g_pathMapKind = Register();
