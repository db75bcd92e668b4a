// The map's query interface: what agents, game state and windows ask of the current map, combined from the
// answers of its terrain, props and path data.
#include <cfloat>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapVisLocal.h"
#include "Engine/Map/PathEngine/Pe.h"

// Answers questions about the current map by passing them to its terrain, prop, path, sight, water
// and environment modules, and merges the answers where more than one has a say. Path queries
// prefer the navigation mesh in several places when the map has one, and fall back to the path
// module otherwise. Plane 0 means the terrain and any other plane a layer of a prop, which the
// path module translates to and from prop and layer. Ray and segment queries pass a distance from
// one module to the next or compare two, so that the nearest hit wins. Heights use a z axis that
// points down.
constexpr float MAP_RAY_RANGE = 25000;
// Added to the caller's limit when MapGetPathDistance searches, so a limit of 1000 searches to
// 1500; the result is still capped afterwards.
constexpr float MAP_PATH_SEARCH_WIDENING = 500;
constexpr unsigned MAP_PATH_DISTANCE_POINTS = 20;
// Bit in the flags of MapTraceSight that adds the terrain to the test. The sight module receives
// the same flags whole.
constexpr unsigned MAP_SIGHT_TEST_TERRAIN = 0x10;
static const float s_elementSize[MAP_ELEMENTS] = {3072, 96};

// The modules of the current map: every query but the path's needs one.
static const MapModules& Modules() {
    MapGetCurrent();
    return MapModulesGet();
}

// A position that is not finite is found nowhere, before any grid index is formed from it.
static bool Finite(const MapPosition& position) {
    return std::isfinite(position.x) && std::isfinite(position.y);
}

static float Distance2d(float x0, float y0, float x1, float y1) {
    return std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
}

#ifdef VANDREL_TEST_HOOKS
// While set, this object answers obstacle, free point, move, path and path distance queries in
// place of the real modules. MapIsOnPath and the altitude queries do not consult it.
static IMapPathForTest* s_testPath;

void MapSetPathForTest(IMapPathForTest* path) {
    s_testPath = path;
}
#endif

float MapTraceObstacle(const float start[2], const float direction[2], float radius, const float clipRect[4],
                       float center[2], float* obstacleRadius) {
    ASSERT(center);
    ASSERT(obstacleRadius);
#ifdef VANDREL_TEST_HOOKS
    if (s_testPath) return s_testPath->TraceObstacle(start, direction, radius, clipRect, center, obstacleRadius);
#endif
    return MapModulesGet().path->PathObstacleQuery(start, direction, radius, clipRect, center, obstacleRadius);
}

bool MapIsPathPointFree(const MapPosition& position) {
#ifdef VANDREL_TEST_HOOKS
    if (s_testPath) return s_testPath->IsPathPointFree(position);
#endif
    return Finite(position) && MapModulesGet().path->PathIsPointFree(position);
}

bool MapIsOnPath(const MapPosition& position) {
    return Finite(position) && MapModulesGet().path->PathIsPointOnMap(position);
}

// The current map's navigation mesh, when it has one.
static const PeHolder* Mesh() {
    // MapGet() may return null, so a query made with no map simply finds no mesh here.
    CMap* map = MapGet();
    const auto* holder = map ? (const PeHolder*)map->pathEngine : nullptr;
    return PeHasMesh(holder) ? holder : nullptr;
}

// Path answers go into the caller's array of maxCount points and never write more.
static void CheckPathOutput(unsigned maxCount, const unsigned* count, const MapPosition* points) {
    ASSERT(maxCount);
    ASSERT_TEXT(count, "pathCount");
    ASSERT_TEXT(points, "pathArray");
}

// Walks from start along move and returns the points passed. A start or move that is not finite
// gives zero points, which callers must expect. The navigation mesh, when present, takes the query
// before the zero-length case and is told only whether the mode is straight.
void MapTraceMove(const MapPosition& start, const float move[2], unsigned mode, unsigned maxCount, unsigned* count,
                  MapPosition* points) {
    CheckPathOutput(maxCount, count, points);
#ifdef VANDREL_TEST_HOOKS
    if (s_testPath) {
        // A default answer is in place before the call, so a test object that writes nothing
        // yields one unobstructed step.
        points[0] = {start.x + move[0], start.y + move[1], start.plane, 0};
        *count = 1;
        s_testPath->TraceMove(start, move, mode, maxCount, count, points);
        ASSERT(*count <= maxCount);
        return;
    }
#endif
    *count = 0;
    if (!Finite(start) || !std::isfinite(move[0]) || !std::isfinite(move[1])) return;
    if (const PeHolder* mesh = Mesh())
        return PeTraceMove(mesh, start, move, mode == MAP_TRACE_STRAIGHT, maxCount, count, points);
    float length = std::sqrt(move[0] * move[0] + move[1] * move[1]);
    // Without this case the division below would turn the direction into NaN.
    if (length == 0) {
        points[0] = start;
        *count = 1;
        return;
    }
    Vec2 dir = {move[0] / length, move[1] / length};
    // The trace gets a unit direction and half a unit of extra length: a move of (30, 40) becomes
    // direction (0.6, 0.8) and length 50.5.
    MapModulesGet().path->PathTrace(start, dir, length + 0.5f, mode, maxCount, count, points);
    ASSERT_TEXT(*count <= maxCount, "*pathCount <= maxCount");
}

// A straight trace that reaches the end (on its plane, at a free point) ends exactly there; the trace's last
// points at the same spot merge into it.
static bool StraightPath(const MapPosition& start, const MapPosition& end, unsigned maxCount, unsigned* count,
                         MapPosition* points) {
    const MapModules& modules = MapModulesGet();
    float distance = Distance2d(start.x, start.y, end.x, end.y);
    // The distance cannot be zero here, because MapFindPath has already answered for ends that
    // coincide.
    Vec2 dir = {(end.x - start.x) / distance, (end.y - start.y) / distance};
    // The extra half unit lets the trace reach the end despite rounding; the check below rejects a
    // last point that is nearer than the full distance.
    modules.path->PathTrace(start, dir, distance + 0.5f, MAP_TRACE_STRAIGHT, maxCount, count, points);
    if (!*count) return false;
    MapPosition& last = points[*count - 1];
    // On failure count and points still hold the partial trace, so the caller must not use them as
    // a path; it goes on to the full search with the same outputs.
    if (Distance2d(start.x, start.y, last.x, last.y) < distance || last.plane != end.plane ||
        !modules.path->PathIsPointFree(end))
        return false;
    // last refers into points and is overwritten next, so the old coordinates have to be copied
    // for the comparison in the loop.
    float lastX = last.x, lastY = last.y;
    last = end;
    // With three points of which the last two share a spot, points[1] becomes the end and the
    // count drops to 2; then points[0] is compared. The count never falls below 1.
    while (*count > 1 && points[*count - 2].x == lastX && points[*count - 2].y == lastY) {
        points[*count - 2] = end;
        --*count;
    }
    return true;
}

// Tries the cheap answers before the search: one point for ends that coincide, then the mesh if
// there is one, then a straight trace, and only then the path module's search. The range matters
// only to that last search.
void MapFindPath(const MapPosition& start, const MapPosition& end, float range, unsigned maxCount, unsigned* count,
                 MapPosition* points) {
    CheckPathOutput(maxCount, count, points);
#ifdef VANDREL_TEST_HOOKS
    if (s_testPath) {
        points[0] = end;
        *count = 1;
        s_testPath->FindPath(start, end, range, maxCount, count, points);
        ASSERT(*count <= maxCount);
        return;
    }
#endif
    *count = 0;
    if (!Finite(start) || !Finite(end)) return;
    float dx = end.x - start.x, dy = end.y - start.y;
    // The squared distance is compared, so ends closer than about 0.00035 units count as one
    // place. Planes are not looked at.
    if (dx * dx + dy * dy <= FLT_EPSILON) {
        points[0] = end;
        *count = 1;
        return;
    }
    if (const PeHolder* mesh = Mesh()) return PeFindPath(mesh, start, end, maxCount, count, points);
    if (StraightPath(start, end, maxCount, count, points)) return;
    MapModulesGet().path->PathFindPoints(start, end, range, maxCount, count, points);
    ASSERT(*count <= maxCount);
}

float MapGetPathDistance(const MapPosition& a, const MapPosition& b, float maxDistance, bool straight) {
#ifdef VANDREL_TEST_HOOKS
    if (s_testPath) return s_testPath->GetPathDistance(a, b, maxDistance, straight);
#endif
    // One more than the limit stands for no path and is also the cap. With a limit of 1000, a
    // length of 1000.4 is returned as it is and 1002 comes back as 1001, so callers should compare
    // the result with their limit.
    float unreachable = maxDistance + 1;
    if (!Finite(a) || !Finite(b)) return unreachable;
    // The ends in a fixed order, so the answer does not depend on the order of the arguments.
    bool aFirst = a.plane != b.plane ? a.plane > b.plane : a.y != b.y ? a.y > b.y : a.x >= b.x;
    const MapPosition& s = aFirst ? a : b;
    const MapPosition& e = aFirst ? b : a;
    float q = (e.x - s.x) * (e.x - s.x) + (e.y - s.y) * (e.y - s.y);
    float r;
    // q is a squared distance, so this means within 1 unit on the same plane. Asking for straight
    // skips the search whatever the planes are.
    if ((s.plane == e.plane && q <= 1) || straight) {
        r = std::sqrt(q);
    } else {
        MapPosition points[MAP_PATH_DISTANCE_POINTS];
        unsigned count = 0;
        MapModulesGet().path->PathFindPoints(s, e, maxDistance + MAP_PATH_SEARCH_WIDENING, MAP_PATH_DISTANCE_POINTS,
                                             &count, points);
        if (!count) return unreachable;
        // The legs from s to the first point and from the last point to e are added, and cost
        // nothing if the path already includes the ends. From (0, 0) through (3, 4) to (3, 10) the
        // sum is 5 + 6 = 11. Height plays no part.
        r = Distance2d(s.x, s.y, points[0].x, points[0].y);
        for (unsigned i = 1; i < count; ++i)
            r += Distance2d(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
        r += Distance2d(points[count - 1].x, points[count - 1].y, e.x, e.y);
    }
    return r < unreachable ? r : unreachable;
}

// Gives the ground height at a position, and for a prop's plane the higher of terrain and prop
// surface. Both outputs may be null. With a navigation mesh, the radius goes unused and the normal
// points straight up.
bool MapQueryAltitude(const MapPosition& position, float radius, float* altitude, Vec3* normal) {
    CMap* map = MapGetCurrent();
    const MapModules& modules = MapModulesGet();
    if (altitude) *altitude = 0;
    if (!Finite(position)) return false;
    if (const PeHolder* mesh = Mesh()) {
        if (normal) *normal = {0, 0, -1};
        float ground;
        bool found = PeQueryAltitude(mesh, position, &ground);
        if (altitude) *altitude = ground;
        return found;
    }
    const MapParams& rect = map->params;
    float x = position.x, y = position.y;
    // A point outside the map is logged but still answered, from a place one unit inside the
    // nearest edge: with right at 3072, x = 5000 becomes 3071. The negated form sends any failed
    // comparison here.
    if (!(rect.left <= x && x <= rect.right && rect.top <= y && y <= rect.bottom)) {
        LogMsg(LOG_TYPE_ERROR, u"MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)", (double)x,
               (double)y, position.plane, (double)rect.left, (double)rect.top, (double)rect.right, (double)rect.bottom);
        float mx = std::fmin(1, rect.right - rect.left), my = std::fmin(1, rect.bottom - rect.top);
        x = std::fmin(rect.right - mx, std::fmax(rect.left + mx, x));
        y = std::fmin(rect.bottom - my, std::fmax(rect.top + my, y));
    }
    float ground = 0;
    bool onGround = modules.terrain->TrnQueryAltitude(x, y, radius, &ground, normal);
    if (!onGround) ground = 0;
    if (position.plane == 0) {
        if (altitude) *altitude = ground;
        return onGround;
    }
    // Replaces the normal the terrain has just written: on a prop's plane it is straight up,
    // whatever the slope below.
    if (normal) *normal = {0, 0, -1};
    if (altitude) *altitude = ground;
    // Without an altitude to fill, the prop is never asked and the result tells only whether the
    // terrain has ground. With one, the terrain height is stored first and stays there if the prop
    // lookup fails.
    if (!altitude) return onGround;
    unsigned prop, layer;
    float surface;
    if (!modules.path->PathGetProp(position.plane, &prop, &layer) ||
        !modules.props->PrQueryAltitude(prop, layer, {x, y, ground}, radius, &surface))
        return false;
    // z points down: the higher surface has the smaller z.
    *altitude = std::fmin(ground, surface);
    return true;
}

// Returns 0 on failure, even where MapQueryAltitude left a terrain height in its output. A result
// of 0 can therefore also be a real height.
float MapGetAltitude(const MapPosition& position, float radius) {
    float altitude = 0;
    return MapQueryAltitude(position, radius, &altitude, nullptr) ? altitude : 0;
}

float MapGetTerrainAltitude(float x, float y, float radius) {
    float altitude = 0;
    // Scripts from the server ask for any point: one without ground is logged and answered as 0.
    if (Modules().terrain->TrnQueryAltitude(x, y, radius, &altitude, nullptr)) return altitude;
    LogMsg(LOG_TYPE_ERROR, u"MapGetTerrainAltitude() no ground at (%f,%f)", (double)x, (double)y);
    return 0;
}

// Finds what a ray meets within 25000 times the length of dir, and on which plane. One t serves
// both tests: a prop hit sets it, and the terrain then starts from that value and takes over the
// plane if it reports a hit. Props must therefore be tested first.
bool MapIntersectRay(const Vec3& origin, const Vec3& dir, Vec3* hit, unsigned* plane) {
    const MapModules& modules = Modules();
    float t = MAP_RAY_RANGE;
    unsigned prop, layer;
    bool hitProp = modules.props->PrIntersectRay(origin, dir, &t, &prop, &layer);
    // The layer from the ray test is one higher than the layer PathGetMapIndex takes.
    if (hitProp) *plane = modules.path->PathGetMapIndex(prop, layer - 1);
    bool hitTerrain = modules.terrain->TrnQueryIntersectRay(origin, dir, &t);
    if (hitTerrain) *plane = 0;
    if (!hitProp && !hitTerrain) {
        *plane = 0;
        *hit = {0, 0, 0};
        return false;
    }
    *hit = {origin.x + dir.x * t, origin.y + dir.y * t, origin.z + dir.z * t};
    return true;
}

bool MapIntersectTerrain(const Vec3& origin, const Vec3& dir, float* distance) {
    return Modules().terrain->TrnQueryIntersectRay(origin, dir, distance);
}

// On a prop the first matching flag wins, so model flags 0x110 give 28, not 40. On terrain the
// code is bits 2 to 5 of the tile flags, left unshifted: 0x4D gives 12, and an empty field becomes
// 4. A result of 0 covers failed lookups as well as props with none of the three flags.
unsigned MapGetSurface(const MapPosition& position) {
    const MapModules& modules = Modules();
    if (!Finite(position)) return 0;
    if (position.plane) {
        unsigned prop, layer;
        uint32_t flags;
        if (!modules.path->PathGetProp(position.plane, &prop, &layer) || !modules.props->PrGetModelFlags(prop, &flags))
            return 0;
        if (flags & 0x100) return 28;
        if (flags & 0x10) return 40;
        return flags & 0x80 ? 12 : 0;
    }
    unsigned flags;
    if (!modules.terrain->TrnGetTileFlags(position.x, position.y, &flags)) return 0;
    unsigned surface = flags & 0x3C;
    return surface ? surface : 4;
}

bool MapTraceTerrainLine(const Vec2& start, const Vec2& end, TArray<Vec3>* points) {
    const float from[2] = {start.x, start.y}, to[2] = {end.x, end.y};
    return Modules().terrain->TrnQueryLine(from, to, points);
}

// The fraction runs from 0 at start to 1 at end and is written only on a hit. The terrain takes
// part only if flags ask for it.
bool MapTraceSegment(const Vec3& start, const Vec3& end, unsigned flags, float* fraction) {
    const MapModules& modules = Modules();
    const Vec3 d = {end.x - start.x, end.y - start.y, end.z - start.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negation so that a NaN length is refused too; a zero length would make dir
    // meaningless.
    if (!(length > 0) || !std::isfinite(length)) return false;
    const Vec3 dir = {d.x / length, d.y / length, d.z / length};
    float distance = length;
    unsigned prop, layer;
    bool hit = modules.props->PrIntersectRay(start, dir, &distance, &prop, &layer);
    // The terrain gets its own distance to compare: on a segment of 200 units, a prop at 150 and
    // ground at 50 give a fraction of 0.25.
    float terrain = length;
    if ((flags & MAP_SEGMENT_TERRAIN) && modules.terrain->TrnQueryIntersectSegment(start, end, &terrain) &&
        (!hit || terrain < distance)) {
        distance = terrain;
        hit = true;
    }
    if (hit) *fraction = distance / length;
    return hit;
}

void MapGetLatticeBounds(MapLatticeBounds* bounds) {
    Modules().terrain->TrnGetLatticeBounds(bounds);
}

void MapGetHeightLattice(MapHeightLattice* lattice, const MapLatticeRange& range) {
    MapLatticeBounds bounds;
    MapGetLatticeBounds(&bounds);
    ASSERT(range.column0 <= range.column1 && range.row0 <= range.row1);
    ASSERT(bounds.firstColumn <= range.column0 && range.column1 <= bounds.firstColumn + bounds.columns);
    ASSERT(bounds.firstRow <= range.row0 && range.row1 <= bounds.firstRow + bounds.rows);
    // The second column and row are exclusive, so columns 4 to 8 by rows 0 to 3 make 12 heights.
    // The limit bounds what is read into lattice->heights.
    ASSERT((range.column1 - range.column0) * (range.row1 - range.row0) <= MAP_LATTICE_READ_CORNERS);
    lattice->range = range;
    Modules().terrain->TrnReadHeights(range.column0, range.row0, range.column1, range.row1, lattice->heights);
}

// Callers should set *distance to the length of the line first, as MapRayHit does, since it is
// handed to the sight module and then seeds the terrain test. The nearer of the two hits is kept.
bool MapTraceSight(const Vec3& from, const Vec3& to, unsigned flags, float* distance, float further) {
    const MapModules& modules = Modules();
    if (from.x == to.x && from.y == to.y && from.z == to.z) return false;
    bool blocked = modules.sight->StTraceLine(from, to, flags, distance, further);
    if (!(flags & MAP_SIGHT_TEST_TERRAIN)) return blocked;
    float terrain = *distance;
    if (modules.terrain->TrnQueryIntersectSegment(from, to, &terrain) && (!blocked || terrain < *distance)) {
        *distance = terrain;
        return true;
    }
    return blocked;
}

int MapRayHit(const float from[3], const float to[3], unsigned testFlags, float* fraction, float width) {
    Vec3 a = {from[0], from[1], from[2]}, b = {to[0], to[1], to[2]};
    float length = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
    float distance = length;
    // MapGet() is tested before MapTraceSight, which needs a current map, so this query can be
    // made without one and answers 0. The fraction is left alone unless something is hit.
    if (!MapGet() || !(length > 0) || !MapTraceSight(a, b, testFlags, &distance, width)) return 0;
    *fraction = distance / length;
    return 1;
}

void MapGetTileBounds(unsigned rect[4]) {
    unsigned dims[2];
    Modules().terrain->TrnGetDims(dims);
    rect[0] = rect[1] = 0;
    rect[2] = dims[0] + 1;
    rect[3] = dims[1] + 1;
}

bool MapGetTerrainVertices(const float worldRect[4], unsigned alignment, unsigned vertexRect[4], unsigned centre[2],
                           unsigned counts[2]) {
    ASSERT(vertexRect);
    return Modules().terrain->TrnQueryVertexRect(worldRect, alignment, vertexRect, centre, counts);
}

void MapBeginHeightWalk(TrnGridCursor<float>* walker, const unsigned rect[4]) {
    Modules().terrain->TrnBeginHeightWalk(walker, rect);
}

void MapBeginTileIdWalk(TrnGridCursor<uint8_t>* walker, const unsigned rect[4]) {
    Modules().terrain->TrnBeginTileIdWalk(walker, rect);
}

const uint32_t* MapGetTileFlagTable(unsigned* count) {
    return Modules().terrain->TrnGetTileFlagTable(count);
}

const uint16_t* MapGetTerrainTileColors(unsigned* count) {
    return Modules().terrain->TrnGetTileColors(count);
}

HGrTexture MapGetTerrainLightTexture(const unsigned chunk[2]) {
    const unsigned sample[2] = {chunk[0] * IMapVis::MAP_CHUNK_SIZE, chunk[1] * IMapVis::MAP_CHUNK_SIZE};
    return Modules().terrain->TrnGetLightTexture(sample);
}

void MapToggleTerrainDebug() {
    Modules().terrain->TrnToggleDebugDraw();
}

void MapGetElementSize(float size[2], unsigned element) {
    ASSERT(element < MAP_ELEMENTS);
    size[0] = size[1] = s_elementSize[element];
}

void MapGetRect(float rect[4]) {
    MapParamsGetRect(MapGetCurrent()->params, rect);
}

float MapGetWaterHeight() {
    return Modules().water->WaterGetHeight();
}

// Any plane but 0 answers straight up, without looking at the prop's real slope.
void MapGetGroundNormal(float x, float y, unsigned plane, float radius, Vec3* normal) {
    const MapModules& modules = Modules();
    if (plane)
        *normal = {0, 0, -1};
    else
        modules.terrain->TrnQueryNormal(x, y, radius, normal);
}

// Every prop is tried, the exact test only after the bound's; each hit shortens the distance, so the last prop
// that hits is the nearest.
bool MapIntersectProps(const Vec3& origin, const Vec3& dir, float* distance, unsigned* prop) {
    const MapModules& modules = Modules();
    bool hit = false;
    unsigned count = modules.props->PrGetCount();
    for (unsigned i = 0; i < count; ++i) {
        // A copy, so the bound's test cannot shorten the caller's distance; only an exact hit may
        // do that. On entry *distance has to hold the range of the ray.
        float bound = *distance;
        if (!modules.props->PrIntersectBound(i, origin, dir, &bound) ||
            !modules.props->PrIntersectProp(i, origin, dir, distance))
            continue;
        *prop = i;
        hit = true;
    }
    return hit;
}

void MapSetSightState(uint32_t key, uint32_t value) {
    Modules().sight->StSetState(key, value);
}

// The path module stores whether a plane is disabled, hence the inversion. An unknown prop id or a
// layer with no plane of its own is ignored, since index 0 is the terrain.
void MapEnablePropPath(unsigned propId, unsigned layer, bool enable) {
    const MapModules& modules = Modules();
    int prop = modules.props->PrFindById(propId);
    if (prop < 0) return;
    unsigned index = modules.path->PathGetMapIndex((unsigned)prop, layer);
    if (index) modules.path->PathSetMapDisabled(index, !enable);
}

bool MapIsPathInSync() {
    return Modules().path->PathIsInSync();
}

void MapTogglePathDebug(uint32_t color) {
    Modules().path->PathToggleDebugView(color);
}

// Takes the prop's id, not its index, and looks it up on each call. A negative result means no
// such prop, and the request is dropped without a message, as in the setters that follow.
void MapSetPropTexture(unsigned propId, unsigned texture) {
    const MapModules& modules = Modules();
    int prop = modules.props->PrFindById(propId);
    if (prop >= 0) modules.props->PrSetTexture((unsigned)prop, texture);
}

void MapSetPropSequence(unsigned propId, uint32_t sequence, uint32_t flags) {
    const MapModules& modules = Modules();
    int prop = modules.props->PrFindById(propId);
    if (prop >= 0) modules.props->PrSetSequence((unsigned)prop, sequence, flags);
}

void MapSetPropColor(unsigned propId, const float tint[5]) {
    const MapModules& modules = Modules();
    int prop = modules.props->PrFindById(propId);
    if (prop >= 0) modules.props->PrSetColor((unsigned)prop, tint);
}

void MapSetPropVariant(unsigned propId, uint32_t key, MapPropVariantProc procedure) {
    const MapModules& modules = Modules();
    int prop = modules.props->PrFindById(propId);
    if (prop >= 0) modules.props->PrSetVariant((unsigned)prop, key, procedure);
}

void MapCyclePropVisMode() {
    Modules().props->PrCycleVisMode();
}

// Takes an index, such as MapIntersectProps gives, and not the id that the setters above look up.
const char16_t* MapGetPropName(unsigned prop) {
    return Modules().props->PrGetName(prop);
}

void MapGetLight(unsigned type, MapLight* light) {
    const MapModules& modules = Modules();
    // EnvGetLight also hands out a direction, which is not passed on to the caller.
    Vec3 dir;
    switch (type) {
    case MAP_LIGHT_CURRENT: modules.env->EnvGetLight(light, &dir); break;
    case MAP_LIGHT_GLOBAL: modules.env->EnvGetGlobalLight(light); break;
    default: ASSERT_SWITCH(type);
    }
}

void MapSetEnvLightMode(unsigned mode) {
    Modules().env->EnvSetLightMode(mode);
}

unsigned MapGetWaterKind() {
    return Modules().env->EnvGetWaterKind();
}

void MapEnvFade(uint32_t fromTag, uint32_t toTag, float seconds) {
    Modules().env->EnvFade(fromTag, toTag, seconds);
}

void MapStartFireworks(const char16_t* const textures[4], const char16_t* skyTexture, const char16_t* sound,
                       uint32_t palette) {
    Modules().env->EnvFireworksStart(textures, skyTexture, sound, palette);
}

void MapStopFireworks() {
    Modules().env->EnvFireworksStop();
}

void MapToggleVisOption() {
    MapGetCurrent();
    MapVisToggleOption();
}

void MapGetMissionCamera(float position[3], float direction[3]) {
    MapMissionGetCamera(&MapGetCurrent()->mission, position, direction);
}

// Null past the last start. The entry belongs to the current map's mission, so it must not outlive
// that.
const MapMissionStart* MapGetMissionStart(unsigned type, unsigned index) {
    return MapMissionGetStart(&MapGetCurrent()->mission, type, index);
}

unsigned MapGetMissionStartCount(unsigned type) {
    return MapMissionGetStartCount(&MapGetCurrent()->mission, type);
}

// Draws nothing: the call only leaves a line in the log.
void MapShowOccluders() {
    LogMsg(LOG_TYPE_DEBUG, u"Occlusion plane rendering is only enabled for Dev. build versions.");
}
