// The current map of the calling thread's property context and the expansion of downloaded maps.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrMatrix.h"

template <typename T> class TArray;
template <typename T> struct TrnGridCursor; // the terrain's walk over a sample rectangle

// Told of new progress values (0.0 to 1.0); the first argument is null.
using MapProgressProc = void (*)(void* reserved, unsigned user, float progress);

// Makes the map file (a path, an archive file id's path, or "(null)") current; a file that cannot be loaded even
// after one expansion of its downloaded form gives the empty default map. The old map stays current until the
// new one is built. Always true.
bool MapCreate(const char16_t* name, MapProgressProc callback, unsigned user);
// At start-up: every map part above the map core has registered its module and its chunk operations.
void MapModulesCheck();
void MapDestroy();
bool MapIsCreated();
void MapSetId(unsigned mapId);
// Also called MapGetMapId.
unsigned MapGetId();
void MapEnterCinematic();
void MapLeaveCinematic();

enum : unsigned {
    MAP_PREF_DEBUG_VIS = 0,
    MAP_PREF_REFLECTIONS = 1, // 0 to 3
    MAP_PREF_TEX_QUALITY = 2, // 0 to 4
    MAP_PREF_HIGH_DETAIL = 3, // set only
};
unsigned MapGetPref(unsigned id);
void MapSetPref(unsigned id, unsigned value); // unknown ids are ignored
void MapApplyTerrainPrefs();
void MapSetTerrainBudget(unsigned budget); // 0 to 2
void MapEnableTerrainTasks(bool enable);

// Once a frame, with the camera (z points down, so the game's up is (0, 0, -1)) and the elapsed time: drives
// every module of the map in a fixed order and writes the unit view direction.
// Also called MapUpdateCamera.
void MapUpdate(float seconds, const Vec3& eye, const Vec3& target, const Vec3& up, Vec3* dir);
// Appends the map's render models; the clear flag (which needs the colour) is set and the colour is the fog
// colour, so that a frame is cleared even where no sky dome covers it. The extra models are bound to the view frustum
// with the map's.
void MapGetModels(float seconds, TArray<HGrModel>* models, TArray<HGrModel>* extra, bool* clear, uint32_t* clearColor);
// The water reflection, with the caller's models (agents) in it where the reflection level allows.
void MapRenderReflection(float seconds, unsigned count, const HGrModel* models);
// A frame of the game's view, at the camera of the last MapUpdate with its view and projection loaded. The world
// pass draws the water's reflection, with the models given reflected in it where the reflection level allows (none:
// the map alone), and appends the map's models to the frame's scene; the clear flag and colour as MapGetModels.
void MapRenderWorld(float seconds, const HGrModel* reflected, unsigned count, TArray<HGrModel>* scene, bool* clear,
                    uint32_t* clearColor);
// The overlay pass appends the models of the map's overlays (the path view among them); true when it added any.
bool MapRenderOverlays(float seconds, TArray<HGrModel>* scene);
// The whole map from one camera through the post-processing chain, into the texture or the back buffer (null);
// the map's own camera is kept.
void MapRenderView(const Vec3& eye, const Vec3& target, const Vec3& up, HGrTexture renderTarget);
// A developer view of the path data's walkable tiles on the terrain.
void MapTogglePathOverlay();
void MapGetView(Vec3* eye, Vec3* target);
// One view update at a camera (environment, shore, visibility, terrain, ground cover); with a list, the map then
// gathers its visible content into it so that its textures are requested.
void MapUpdateView(const Vec3& eye, const Vec3& target, TArray<HGrModel>* gather);
// While on, the agent views add the models they draw to the frame's render list.
void MapSetModelCollect(bool on);
bool MapGetModelCollect();

// The map's placed points: two lists (kinds 0 and 1).
struct MapLocation {
    int32_t x, y;
    float value;
    float direction; // radians
};
unsigned MapGetLocationCount(unsigned kind);
// Also called MapGetPoint.
const MapLocation* MapGetLocation(unsigned kind, unsigned index); // null past the end

// The environment cube texture nearest to a point (not a new handle); the flagged one of kind 1 (a new handle,
// or null, also without a map).
HGrTexture MapGetCubeMap(const Vec3& position);
HGrTexture MapGetCubeMapByIndex(unsigned index);
// Also called MapDebugOcclusionNotice.
void MapShowOccluders();

// Expands a downloaded map (archive file id, stripped bytes) and stores the expanded form in stream 1 of its
// archive entry, beside the stripped stream 0. The output array and the callback may be null.
bool MapBloat(uint32_t fileId, unsigned bytes, const void* data, TArray<uint8_t>* output, MapProgressProc callback,
              unsigned user);
// Converts a downloaded terrain texture into its stored tile form.
bool MapBloatTerrainTexture(unsigned bytes, const void* data, TArray<uint8_t>* output);

// A point of the map: plane 0 is the ground, a plane above 0 the walkable surface of one prop layer; node is the
// path data's reference for the point, which path queries fill and everything else carries along.
struct MapPosition {
    float x, y;
    unsigned plane;
    unsigned node;
};

enum : unsigned {
    MAP_TRACE_SLIDE = 0,    // slides along the walls it meets
    MAP_TRACE_STRAIGHT = 1, // stops at the first wall
};

// Path queries of the current map.

// Where a circle of the radius moving from start along direction first touches a static obstacle within the clip
// rectangle {x0, y0, x1, y1}, as a multiple of the direction: 0 when it touches one already, +infinity (centre
// (+infinity, +infinity), radius 0) when none. The obstacle's centre and radius are written out.
float MapTraceObstacle(const float start[2], const float direction[2], float radius, const float clipRect[4],
                       float center[2], float* obstacleRadius);
// On the walkable area exactly (not moved onto it) and outside every static obstacle.
bool MapIsPathPointFree(const MapPosition& position);
// Traces a move from start and writes up to maxCount points (wall contacts, plane changes, the end) with their
// planes; count 0 when the start is off the path data.
void MapTraceMove(const MapPosition& start, const float move[2], unsigned mode, unsigned maxCount, unsigned* count,
                  MapPosition* points);
// A path of up to maxCount points from start to end whose cost stays below range; count 0 when none.
void MapFindPath(const MapPosition& start, const MapPosition& end, float range, unsigned maxCount, unsigned* count,
                 MapPosition* points);
// The walking distance between two points, at most maxDistance + 1 (which also means unreachable); straight: the
// distance as the crow flies.
float MapGetPathDistance(const MapPosition& a, const MapPosition& b, float maxDistance, bool straight);

bool MapIsOnPath(const MapPosition& position);

// The ground under a point: the altitude (z grows downward) within the radius, on the terrain or on a prop
// plane's surface when that is higher; false when there is none (also for a point that is not finite).
bool MapQueryAltitude(const MapPosition& position, float radius, float* altitude, Vec3* normal);
float MapGetAltitude(const MapPosition& position, float radius); // 0 when there is none
float MapGetTerrainAltitude(float x, float y, float radius);
// A hit on props or terrain within 25000 units: the point and the path plane it lies on.
// Also called MapRayPick.
bool MapIntersectRay(const Vec3& origin, const Vec3& dir, Vec3* hit, unsigned* plane);
bool MapIntersectTerrain(const Vec3& origin, const Vec3& dir, float* distance);
// The footstep surface code of the ground or the prop plane under a point.
unsigned MapGetSurface(const MapPosition& position);
// The terrain's surface points along the segment, in order from its start, always at least the two ends (at z 0
// where no live terrain lies under them); false when the walk missed the terrain.
bool MapTraceTerrainLine(const Vec2& start, const Vec2& end, TArray<Vec3>* points);
enum : unsigned {
    MAP_SEGMENT_TERRAIN = 0x10, // the terrain blocks a segment too
};
// The props' collision between the ends, and the terrain's with MAP_SEGMENT_TERRAIN: on a hit the fraction (0 to 1)
// of the segment before the nearest one. Other flag bits are the caller's own. Equal ends hit nothing.
bool MapTraceSegment(const Vec3& start, const Vec3& end, unsigned flags, float* fraction);

// The terrain's height lattice: corner (column c, row r) lies at x = left + 96 c, y = bottom - 96 r of the map
// rectangle; its corners are columns [first column, first column + columns) by rows likewise. No terrain: none.
struct MapLatticeBounds {
    unsigned firstColumn, firstRow;
    unsigned columns, rows;
};
void MapGetLatticeBounds(MapLatticeBounds* bounds);
// Corners [column0, column1) x [row0, row1) of the lattice, read at once into the record, which holds at most
// MAP_LATTICE_READ_CORNERS of them.
constexpr unsigned MAP_LATTICE_READ_CORNERS = 64;
struct MapLatticeRange {
    unsigned column0, row0, column1, row1;
};
struct MapHeightLattice {
    MapLatticeRange range;
    float heights[MAP_LATTICE_READ_CORNERS]; // row by row
    float At(unsigned column, unsigned row) const {
        return heights[(row - range.row0) * (range.column1 - range.column0) + column - range.column0];
    }
};
void MapGetHeightLattice(MapHeightLattice* lattice, const MapLatticeRange& range);
// True when the line between the points is blocked, with the distance of the block; flag 0x10 tests the
// terrain too.
bool MapTraceSight(const Vec3& from, const Vec3& to, unsigned flags, float* distance, float further);
// The sound system's line of sight: non-zero when blocked, with the fraction of the nearest hit.
int MapRayHit(const float from[3], const float to[3], unsigned testFlags, float* fraction, float width);
// The queries above as the sound system asks them (SndSetMap).
class ISndMap;
ISndMap* MapGetSoundQueries();

enum : unsigned {
    MAP_ELEMENT_CHUNK = 0, // 3072 units
    MAP_ELEMENT_TILE = 1,  // 96 units
    MAP_ELEMENTS = 2,
};
void MapGetElementSize(float size[2], unsigned element);
void MapGetRect(float rect[4]); // left, top, right, bottom
float MapGetWaterHeight();
// Up (0, 0, -1) on a prop plane, else the terrain's normal around the point.
void MapGetGroundNormal(float x, float y, unsigned plane, float radius, Vec3* normal);
// The nearest prop the ray hits within the distance (which it shortens); false when none.
bool MapIntersectProps(const Vec3& origin, const Vec3& dir, float* distance, unsigned* prop);
// Also called MapSightSetPropState.
void MapSetSightState(uint32_t key, uint32_t value);

// The terrain's tiles (one per 96-unit sample) and samples. Rectangles are {x0, y0, x1, y1}, ends excluded.
void MapGetTileBounds(unsigned rect[4]); // the samples with the border column and row
// The samples of a world rectangle snapped to the lattice, its ends widened to the alignment (a power of two);
// centre and counts may be null. False when empty.
bool MapGetTerrainVertices(const float worldRect[4], unsigned alignment, unsigned vertexRect[4], unsigned centre[2],
                           unsigned counts[2]);
void MapBeginHeightWalk(TrnGridCursor<float>* walker, const unsigned rect[4]);
void MapBeginTileIdWalk(TrnGridCursor<uint8_t>* walker, const unsigned rect[4]);
const uint32_t* MapGetTileFlagTable(unsigned* count);
const uint16_t* MapGetTerrainTileColors(unsigned* count);      // the average 5:6:5 colour of each tile id
HGrTexture MapGetTerrainLightTexture(const unsigned chunk[2]); // a new handle, or null
// Also called MapDebugToggleTerrain.
void MapToggleTerrainDebug();

// Switches the walkable surface of one layer of a prop (found by its id) on or off.
void MapEnablePropPath(unsigned propId, unsigned layer, bool enable);
// False while the path data is known to differ from the server's.
bool MapIsPathInSync();
void MapTogglePathDebug(uint32_t color);

// Props by their id; an id no prop has is ignored.
void MapSetPropTexture(unsigned propId, unsigned texture);
// Also called MapPropSetSequence.
void MapSetPropSequence(unsigned propId, uint32_t sequence, uint32_t flags);
// Five floats of the colour adjustment (ConstColorGetTeamTint's form); the prop is rebuilt when it changes.
// Also called MapPropSetTint.
void MapSetPropColor(unsigned propId, const float tint[5]);
// Runs on the prop's own copy of its slot 2 texture (slot2 true), else of slot 1, when its model is made.
using MapPropVariantProc = void (*)(HGrTexture texture, uint32_t key, bool slot2);
// A key of 0 clears the variant.
void MapSetPropVariant(unsigned propId, uint32_t key, MapPropVariantProc procedure);
// Also called MapDebugCyclePropVis.
void MapCyclePropVisMode();
const char16_t* MapGetPropName(unsigned prop); // the name of the prop's model, or null

// The environment's light: a colour and intensity with a second (dual) pair.
struct MapLight {
    uint8_t dualColor[3];
    float dualIntensity;
    uint8_t color[3];
    float intensity;
    float angle; // the sun's elevation, radians
};
enum : unsigned {
    MAP_LIGHT_CURRENT = 0,
    MAP_LIGHT_GLOBAL = 1,
};
// Also called MapGetEnvLight.
void MapGetLight(unsigned type, MapLight* light);
void MapSetEnvLightMode(unsigned mode);
unsigned MapGetWaterKind();
void MapEnvFade(uint32_t fromTag, uint32_t toTag, float seconds);
// A night with fireworks until the stop: the four particle layers' textures, the sky's, the looping sound (may be
// null) and the palette.
// Also called MapFireworksStart.
void MapStartFireworks(const char16_t* const textures[4], const char16_t* skyTexture, const char16_t* sound,
                       uint32_t palette);
// Also called MapFireworksStop.
void MapStopFireworks();
void MapToggleVisOption();

// The mission's camera and start points (types 0 to 2; null past the count).
struct MapMissionStart {
    float x, y;
    float direction; // radians
    uint32_t value;
};
void MapGetMissionCamera(float position[3], float direction[3]);
const MapMissionStart* MapGetMissionStart(unsigned type, unsigned index);
unsigned MapGetMissionStartCount(unsigned type);

#ifdef VANDREL_TEST_HOOKS
// A test's map behind the five path queries.
class IMapPathForTest {
public:
    virtual float TraceObstacle(const float start[2], const float direction[2], float radius, const float clipRect[4],
                                float center[2], float* obstacleRadius) = 0;
    virtual bool IsPathPointFree(const MapPosition& position) = 0;
    virtual void TraceMove(const MapPosition& start, const float move[2], unsigned mode, unsigned maxCount,
                           unsigned* count, MapPosition* points) = 0;
    virtual void FindPath(const MapPosition& start, const MapPosition& end, float range, unsigned maxCount,
                          unsigned* count, MapPosition* points) = 0;
    virtual float GetPathDistance(const MapPosition& a, const MapPosition& b, float maxDistance, bool straight) = 0;

protected:
    ~IMapPathForTest() = default;
};
// The path queries answer from path until it is replaced; null: the map's own answers again.
void MapSetPathForTest(IMapPathForTest* path);
#endif
