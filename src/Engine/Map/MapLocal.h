// The map core's own records: the current map, its file's chunk table and the services every chunk module shares
// (tagged sections, nested progress, dependency names), and the chunk kinds of the map core itself.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

enum : unsigned {
    MAP_STAGE_RAW = 0,
    MAP_STAGE_STRIP = 1,
    MAP_STAGE_BLOATED = 2,
    MAP_STAGES = 3,
};
enum : unsigned {
    MAP_CHUNK_TYPE_DATA = 0,
    MAP_CHUNK_TYPE_DEPS = 1,
    MAP_CHUNK_TYPES = 2,
};
constexpr unsigned TYPE_SHIFT = 24;
constexpr unsigned MAP_STAGE_SHIFT = 28;
enum MapChunkKind : unsigned {
    MAP_CHUNK_HEADER = 0,
    MAP_CHUNK_EDITOR_OLD = 1,
    MAP_CHUNK_TERRAIN = 2,
    MAP_CHUNK_ZONES = 3,
    MAP_CHUNK_PROPS = 4,
    MAP_CHUNK_OBSOLETE1 = 5,
    MAP_CHUNK_WATER = 6,
    MAP_CHUNK_MISSION = 7,
    MAP_CHUNK_PATH = 8,
    MAP_CHUNK_ENVIRONMENT = 9,
    MAP_CHUNK_LOCATIONS = 10,
    MAP_CHUNK_OBSOLETE2 = 11,
    MAP_CHUNK_PARAMS = 12,
    MAP_CHUNK_EDITOR = 13,
    MAP_CHUNK_COLLISION = 14,
    MAP_CHUNK_LIGHT = 15,
    MAP_CHUNK_SHORE = 16,
    MAP_CHUNK_SIGHT = 17,
    MAP_CHUNK_SOUND = 18,
    MAP_CHUNK_CUBEMAP = 19,
    MAP_CHUNK_VISDATA = 20,
    MAP_CHUNK_OCCLUDERS = 21,
    MAP_CHUNK_PATHENGINE = 22,
    MAP_CHUNK_KINDS = 23,
};
enum : unsigned {
    MAP_TYPE_CLIENT = 0,
    MAP_TYPE_EDIT = 1,
    MAP_TYPE_SERVER = 2,
    MAP_TYPE_ALL = 3,
    MAP_TYPES = 4,
};
constexpr unsigned MAP_CHUNK_FLAG_NO_DEPS = 1;

inline uint32_t MapChunkId(unsigned kind, unsigned type, unsigned stage) {
    return kind | type << TYPE_SHIFT | stage << MAP_STAGE_SHIFT;
}

constexpr uint32_t MAP_HEADER_MAGIC = 0x39871124;
constexpr uint32_t MAP_HEADER_VERSION = 3;
constexpr uint32_t MAP_PATH_SIGNATURE = 0x29939830;
constexpr uint32_t MAP_PATH_SIGNATURE_OLD = 0x76981124;
constexpr unsigned MAP_PATH_MAX_CHARS = 260; // a name has fewer characters
constexpr uint32_t MAP_PARAMS_MAGIC = 0x5943EEEF;
constexpr unsigned MAP_PARAMS_BYTES = 36;
constexpr uint32_t MAP_MISSION_MAGIC = 0x40010020;
constexpr uint32_t COLL_MAGIC = 0xFA9A8550;
constexpr float CHUNK_DIMS = 3072;
constexpr float MAP_DEFAULT_SIZE = 6144;
constexpr uint32_t MAP_FLAG_LEVEL3 = 0x20;
enum : unsigned { MAP_MISSION_START_TYPES = 3 };

struct MapParams {
    float left, top, right, bottom;
    uint32_t flags; // top byte: the format level
    uint32_t guid[4];
};

inline void MapParamsGetRect(const MapParams& params, float rect[4]) {
    rect[0] = params.left;
    rect[1] = params.top;
    rect[2] = params.right;
    rect[3] = params.bottom;
}

struct MapMission {
    TArray<MapMissionStart> starts[MAP_MISSION_START_TYPES];
    float cameraPosition[3];
    float cameraDirection[3];
};

struct CollVertex {
    float x, y;
    uint32_t flags;
};
struct CollShape {
    unsigned index;
    unsigned vertexCount;
    CollVertex* vertices; // into the object's shared array
    unsigned one;
};
struct CollObject {
    TArray<CollShape*> shapes;
    TArray<CollVertex> vertices;
};
// One record of the path data build's edge list.
struct CollEdgeRecord {
    float x, y;
    uint32_t zero[2];
    uint32_t flags;
    uint16_t edgeId;
    uint16_t pad;
};
struct CollPoint {
    float x, y;
};

constexpr unsigned MAP_LOCATION_LISTS = 2;
struct MapLocations {
    TArray<MapLocation> lists[MAP_LOCATION_LISTS];
};

struct CubeMapSample {
    float x, y, z;
    HGrTexture texture;
    uint32_t flags; // bit 0: the sample MapGetCubeMapByIndex answers
};
struct CubeMapSet {
    TArray<CubeMapSample> samples;
    HGrTexture defaultTexture; // made on first use
};

struct Occluder {
    uint32_t value;
    TArray<Vec3> points;
    Vec3 centroid;
};
struct OccNode {
    Occluder* planes[2];
    float radius[2];
    OccNode* child[2]; // child 0 belongs to plane 0
};
struct OccluderSet {
    TArray<Occluder*> occluders;
    OccNode* root;
    bool dirty;
};

// One placed sound emitter; the names are shared (MapSoundNameIntern).
struct MapSoundEmitter {
    const char16_t* blendSound;
    const char16_t* focusSound;
    float x, y;
    float innerSq, middleSq, outerSq;
};
struct MapSoundEntry {
    uint32_t failed;
    uint32_t stamp;
    int32_t key; // emitter index, -1 for the group's global sound
    const char16_t* name;
    HSound sound;
    float weight;
};
struct MapSoundGroup {
    uint32_t enabled;
    uint32_t stamp;
    TArray<MapSoundEntry> entries;
};
struct MapSound {
    MapSoundEmitter global; // only its two names are used
    TArray<MapSoundEmitter> emitters;
    MapSoundGroup blend;
    MapSoundGroup focus;
};
// What the Sound chunk's readers work on.
struct MapSoundReader {
    unsigned stage;
    MapSound* sound;
    const TArray<const char16_t*>* names;
};

struct MapLightSet;
struct MapVisData;

// The map's overlays, in creation order; time runs from when the list last became non-empty.
struct MapOverlay;
struct MapOverlayManager {
    double time;
    MapOverlay* head;
    MapOverlay* tail;
    uint32_t cameraMoved;
};
void MapOverlayManagerFree(MapOverlayManager* manager); // fatal while an overlay is left
void MapOverlayGetModels(MapOverlayManager* manager, float seconds, TArray<HGrModel>* models);

// The chunk kinds' parts, each owned by its module (with the test hooks, a kind no module registered holds a marker).
struct CMap {
    unsigned type;
    MapParams params;
    MapLocations* locations;
    MapMission mission;
    void* path;
    void* pathEngine;
    void* props;
    void* sight;
    void* terrain;
    CollObject* collision;
    unsigned mapId;
    unsigned frame;
    Vec3 eye, target, up;
    unsigned listenerAtEye;
    unsigned stateFlags;
    CubeMapSet* cubeMap;
    unsigned pathOverlay;
    MapOverlayManager overlays;
    void* environment;
    MapLightSet* light;
    unsigned renderFlags;
    TArray<HGrModel> renderModels;
    OccluderSet* occluders;
    void* shore;
    MapSound* sound;
    MapVisData* visData; // null without the chunk or for a bad one
    void* water;
    void* zones;
    Vec3 viewDir; // kept when the camera's eye and target meet
    bool modelCollect;
};
enum : unsigned {
    MAP_STATE_UPDATED = 0x1,
    MAP_STATE_DEVICE_RESET = 0x2,
    MAP_RENDER_OVERLAYS = 0x1,
    MAP_RENDER_WATER = 0x2,
};

// Nested progress of a load, create or bloat run.
struct MsProgressTask {
    float start, end;
};
struct MsProgress {
    MapProgressProc callback;
    unsigned user;
    float current;
    float nextStart;
    float lastReported;
    TArray<MsProgressTask> m_tasks;
};

// Dependency file names, each with its NUL, ended by an empty name.
using MapNameList = TArray<char16_t>;

struct MapBloatState {
    MapParams params;
    void* props;
    void* zones;
    void* terrain;
    CollObject* collision;
};

using MapCreateProc = void (*)(const float size[2], unsigned type, unsigned stage, MsProgress* progress, CMap* map);
using MapDestroyProc = void (*)(unsigned stage, CMap* map);
using MapLoadProc = bool (*)(unsigned stage, const char16_t* name, unsigned type, unsigned bytes, const void* data,
                             const MapNameList* names, MsProgress* progress, CMap* map);
using MapBloatProc = bool (*)(unsigned stage, unsigned type, unsigned bytes, const void* data, const MapNameList* names,
                              MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer);
struct MapChunkInfo {
    MapCreateProc create;
    MapDestroyProc destroy;
    MapLoadProc load;
    MapBloatProc bloat;
    const char16_t* name;
};

// MapData: the chunk table and its dispatch.
CMap* MapDataLoad(unsigned type, const char16_t* name, unsigned bytes, const void* data, MsProgress* progress);
CMap* MapDataCreate(unsigned type, const float size[2], MsProgress* progress);
bool MapDataBloat(const char16_t* name, unsigned bytes, const void* data, unsigned type, unsigned stage,
                  MsProgress* progress, TArray<uint8_t>* output);
void MapDataDestroy(CMap* map);
// A kind whose module lies above the map core hands over its operations at start-up; release frees what its bloat
// left in the bloat state at the end of each run.
void MapDataRegisterKind(unsigned kind, const MapChunkInfo& info, void (*release)(MapBloatState* state));
bool MapDataKindRegistered(unsigned kind);
void MapDataLogChunk(unsigned logType, const char16_t* name, const char16_t* problem, const char16_t* kindName,
                     unsigned stage, unsigned chunkType);
// The member that holds a kind built later (null for the map core's own kinds), and whether a kind's member is set.
void** MapMember(unsigned kind, CMap* map);
bool MapHasMember(unsigned kind, const CMap* map);
// The current map of the calling thread's context, null when none; MapGetCurrent is fatal without one.
CMap* MapGet();
CMap* MapGetCurrent();

// Tagged sections.
bool MsChunkReadTag(unsigned stage, const uint8_t** cursor, const uint8_t* end, unsigned tag, unsigned* length);
bool MsChunkReadAnyTag(unsigned stage, const uint8_t** cursor, const uint8_t* end, unsigned* tag, unsigned* length);
bool MsChunkSkipSection(unsigned stage, const uint8_t** cursor, const uint8_t* end);
void MsChunkWriteTag(unsigned stage, unsigned tag, uint32_t length, unsigned* lengthPos, TArray<uint8_t>* buffer);
void MsChunkEndSection(unsigned stage, unsigned lengthPos, TArray<uint8_t>* buffer);
void MsChunkWriteU16(TArray<uint8_t>* buffer, uint16_t value);

void MsProgressInit(MsProgress* progress, MapProgressProc callback, unsigned user);
void MsProgressPush(MsProgress* progress, float cost);
void MsProgressPop(MsProgress* progress);
void MsProgressUpdate(MsProgress* progress, float fraction);

bool MapPathRead(unsigned bytes, const void* data, MapNameList* names);
void MapPathWrite(const MapNameList* names, TArray<uint8_t>* buffer);
bool MapHeaderLoad(unsigned stage, const char16_t* name, unsigned type, unsigned bytes, const void* data,
                   const MapNameList* names, MsProgress* progress, CMap* map);

// Map parameters and mission.
void MapParamsCreate(MapParams* params, const float size[2]);
bool MapParamsImport(MapParams* params, const char16_t* name, unsigned bytes, const void* data);
void MapParamsApply(const MapParams* params);
void MapParamsReset();
void MapMissionCreate(MapMission* mission);
bool MapMissionImport(MapMission* mission, unsigned bytes, const void* data);
void MapMissionFree(MapMission* mission);
void MapMissionGetCamera(const MapMission* mission, float position[3], float direction[3]);
const MapMissionStart* MapMissionGetStart(const MapMission* mission, unsigned type, unsigned index);
unsigned MapMissionGetStartCount(const MapMission* mission, unsigned type);

// Collision.
CollObject* CollCreate();
CollObject* CollImport(unsigned bytes, const void* data, unsigned parse);
void CollDestroy(CollObject* object);
void CollAppendEdges(const CollObject* object, TArray<CollEdgeRecord>* records, TArray<CollPoint>* segments);

enum : unsigned {
    ENV_REFLECT_CALLER = 0x1,
    ENV_REFLECT_PROPS = 0x2,
    ENV_REFLECT_TERRAIN = 0x4,
};

// The chunk kinds whose modules lie above the map core answer its calls through these interfaces: each module
// implements its own whole and registers it at start-up (MapModuleRegister), together with its chunk operations
// (MapDataRegisterKind); the program checks at start-up that every kind has both (MapModulesCheck). Every call acts
// on the current map's part, and answers as a map without that part when there is none.
class IMapEnv {
public:
    virtual void EnvUpdate(float seconds, const Vec3& target, const Vec3& dir) = 0;
    virtual float EnvGetWaterLevel() = 0;
    virtual void EnvGetLight(MapLight* light, Vec3* dir) = 0;
    virtual void EnvGetGlobalLight(MapLight* light) = 0;
    virtual float EnvGetPropRange() = 0;
    virtual float EnvGetZoneRange() = 0;
    virtual void EnvGetSkyModels(const Vec3& eye, const Vec3& target, const Vec3& up, TArray<HGrModel>* models) = 0;
    virtual void EnvSetLightMode(unsigned mode) = 0;
    virtual bool EnvHasReflection() = 0;
    virtual unsigned EnvGetReflectFlags() = 0; // ENV_REFLECT_
    virtual uint32_t EnvGetFogColor() = 0;     // 0xRRGGBB
    virtual unsigned EnvGetWaterKind() = 0;
    virtual void EnvFade(uint32_t fromTag, uint32_t toTag, float seconds) = 0;
    virtual void EnvSetDetailScale(float scale) = 0; // for environments created afterwards
    virtual void EnvFireworksStart(const char16_t* const textures[4], const char16_t* skyTexture, const char16_t* sound,
                                   uint32_t palette) = 0;
    virtual void EnvFireworksStop() = 0;

protected:
    ~IMapEnv() = default;
};

class IMapWater {
public:
    virtual float WaterGetHeight() = 0;
    virtual void WaterGetModels(TArray<HGrModel>* models) = 0;
    virtual void WaterRenderReflection(TArray<HGrModel>* models) = 0;

protected:
    ~IMapWater() = default;
};

class IMapShore {
public:
    virtual void ShrUpdate(float seconds, float waterHeight, const Vec3& eye) = 0;
    virtual void ShrSetLight(const Vec3& dir, const uint8_t ambient[3], float ambientIntensity,
                             const uint8_t diffuse[3], float diffuseIntensity) = 0;
    virtual void ShrGetModels(TArray<HGrModel>* models) = 0;

protected:
    ~IMapShore() = default;
};

class IMapTerrain {
public:
    virtual void TrnSetLight(const uint8_t diffuse[3], float diffuseIntensity, const uint8_t ambient[3],
                             float ambientIntensity, const Vec3& dir) = 0;
    // The stored form of a downloaded tile texture (MapBloatTerrainTexture).
    virtual bool TrnBloatTexture(unsigned bytes, const void* data, TArray<uint8_t>* output) = 0;
    virtual void TrnUpdate(const Vec3& eye, const Vec3& target, bool run) = 0;
    virtual void TrnGetModels(bool reflection, TArray<HGrModel>* models) = 0;
    // The preferences and the detail factor are process-wide; the rest act on the current map's terrain.
    virtual void TrnSetPref(unsigned id, unsigned value) = 0;
    virtual unsigned TrnGetPref(unsigned id) = 0;
    virtual void TrnSetDetail(unsigned factor) = 0;
    virtual void TrnSetLodScale(float scale) = 0; // also without a map
    virtual void TrnApplyPrefs() = 0;
    virtual void TrnSetBudget(unsigned budget) = 0;
    virtual void TrnEnableTasks(bool enable) = 0;
    virtual void TrnSetOverlayTexture(HGrTexture texture) = 0;
    virtual void TrnSetDisplayMode(unsigned mode) = 0;
    virtual void TrnToggleDebugDraw() = 0;
    virtual bool TrnQueryAltitude(float x, float y, float radius, float* altitude, Vec3* normal) = 0;
    virtual bool TrnQueryIntersectRay(const Vec3& origin, const Vec3& dir, float* distance) = 0; // at most 40000
    virtual bool TrnQueryIntersectSegment(const Vec3& from, const Vec3& to, float* distance) = 0;
    virtual bool TrnQueryLine(const float start[2], const float end[2], TArray<Vec3>* lineVertices) = 0;
    virtual bool TrnGetTileFlags(float x, float y, unsigned* flags) = 0; // of the tile sampled at the point
    virtual void TrnQueryNormal(float x, float y, float radius, Vec3* normal) = 0;
    // The displayed ground triangles under a circle or a quad (corners in decal order): changed is 0 when they are
    // those of the checksum; none release the geoset.
    virtual void TrnQueryGeoCircle(float x, float y, float radius, HGrGeoset* geoset, uint32_t* checksum,
                                   unsigned* changed) = 0;
    virtual void TrnQueryGeoQuad(const float corners[4][2], HGrGeoset* geoset, uint32_t* checksum,
                                 unsigned* changed) = 0;
    // The heights (z) of the samples [x0, x1) x [y0, y1) row by row; the border column and row may be included.
    virtual void TrnReadHeights(unsigned x0, unsigned y0, unsigned x1, unsigned y1, float* heights) = 0;
    virtual void TrnReadTileIds(unsigned x0, unsigned y0, unsigned x1, unsigned y1, uint8_t* ids) = 0;
    // Samples in x and y, the border excluded; 0 without a terrain.
    virtual void TrnGetDims(unsigned dims[2]) = 0;
    // The samples as the map's height lattice (MapGetLatticeBounds).
    virtual void TrnGetLatticeBounds(MapLatticeBounds* bounds) = 0;
    virtual bool TrnQueryVertexRect(const float worldRect[4], unsigned alignment, unsigned vertexRect[4],
                                    unsigned centre[2], unsigned counts[2]) = 0;
    virtual void TrnBeginHeightWalk(TrnGridCursor<float>* walker, const unsigned rect[4]) = 0;
    virtual void TrnBeginTileIdWalk(TrnGridCursor<uint8_t>* walker, const unsigned rect[4]) = 0;
    virtual const uint32_t* TrnGetTileFlagTable(unsigned* count) = 0;
    virtual const uint16_t* TrnGetTileColors(unsigned* count) = 0;
    virtual HGrTexture TrnGetLightTexture(const unsigned sample[2]) = 0; // a new handle, or null

protected:
    ~IMapTerrain() = default;
};

class IMapProps {
public:
    // fade: the props between eye and target fade (not when the two meet).
    virtual void PrUpdate(const Vec3& eye, const Vec3& target, float range, bool fade) = 0;
    virtual void PrGetModels(bool reflection, float seconds, unsigned frame, TArray<HGrModel>* models,
                             TArray<HGrModel>* extra) = 0;
    virtual int PrFindById(unsigned id) = 0; // -1 when none
    virtual bool PrQueryAltitude(unsigned prop, unsigned layer, const Vec3& point, float radius, float* altitude) = 0;
    virtual bool PrIntersectRay(const Vec3& origin, const Vec3& dir, float* distance, unsigned* prop,
                                unsigned* layer) = 0;
    virtual bool PrGetModelFlags(unsigned prop, uint32_t* geometryFlags) = 0; // false without a model
    virtual unsigned PrGetCount() = 0;
    virtual bool PrIntersectBound(unsigned prop, const Vec3& origin, const Vec3& dir, float* distance) = 0;
    virtual bool PrIntersectProp(unsigned prop, const Vec3& origin, const Vec3& dir, float* distance) = 0;
    virtual const char16_t* PrGetName(unsigned prop) = 0; // of the prop's model, or null
    virtual HModel PrGetModel(unsigned prop) = 0;         // a new handle, or null
    virtual void PrSetTexture(unsigned prop, unsigned texture) = 0;
    virtual void PrSetSequence(unsigned prop, uint32_t sequence, uint32_t flags) = 0;
    virtual void PrSetColor(unsigned prop, const float tint[5]) = 0;
    virtual void PrSetVariant(unsigned prop, uint32_t key, MapPropVariantProc procedure) = 0;
    virtual void PrCycleVisMode() = 0;
    virtual void PrSetDetail(unsigned detail) = 0;   // for maps created afterwards
    virtual void PrSetOccluderFade(bool enable) = 0; // of the current map's props

protected:
    ~IMapProps() = default;
};

class IMapZones {
public:
    virtual void ZnUpdate(const Vec3& eye, const Vec3& target) = 0;
    virtual void ZnGetModels(bool reflection, float seconds, float range, unsigned frame, TArray<HGrModel>* models) = 0;
    virtual void ZnSetDetailScale(unsigned scale) = 0; // for zones created afterwards
    virtual void ZnEnable(bool on) = 0;                // of the current map's ground cover

protected:
    ~IMapZones() = default;
};

class IMapPath {
public:
    virtual void PathTrace(const MapPosition& start, const Vec2& dir, float distance, unsigned mode, unsigned maxCount,
                           unsigned* count, MapPosition* points) = 0;
    virtual void PathFindPoints(const MapPosition& start, const MapPosition& end, float range, unsigned maxCount,
                                unsigned* count, MapPosition* points) = 0;
    virtual bool PathIsPointFree(const MapPosition& position) = 0;
    virtual bool PathIsPointOnMap(const MapPosition& position) = 0;
    virtual float PathObstacleQuery(const float start[2], const float direction[2], float radius,
                                    const float clipRect[4], float center[2], float* obstacleRadius) = 0;
    virtual bool PathGetProp(unsigned plane, unsigned* prop, unsigned* layer) = 0;
    virtual unsigned PathGetMapIndex(unsigned prop, unsigned layer) = 0; // 0: none
    virtual void PathSetMapDisabled(unsigned index, bool disabled) = 0;
    virtual bool PathIsInSync() = 0;
    virtual void PathToggleDebugView(uint32_t color) = 0;
    virtual void PathAddDebugModel(TArray<HGrModel>* models) = 0;
    // One byte per 96-unit tile of the map rectangle, or null.
    virtual const uint8_t* PathGetTileMap(unsigned dims[2]) = 0;

protected:
    ~IMapPath() = default;
};

class IMapSight {
public:
    virtual bool StTraceLine(const Vec3& from, const Vec3& to, unsigned flags, float* distance, float further) = 0;
    virtual void StSetState(uint32_t key, uint32_t value) = 0;

protected:
    ~IMapSight() = default;
};

struct MapModules {
    IMapTerrain* terrain;
    IMapZones* zones;
    IMapProps* props;
    IMapWater* water;
    IMapPath* path;
    IMapEnv* env;
    IMapShore* shore;
    IMapSight* sight;
};
void MapModuleRegister(IMapTerrain* module);
void MapModuleRegister(IMapZones* module);
void MapModuleRegister(IMapProps* module);
void MapModuleRegister(IMapWater* module);
void MapModuleRegister(IMapPath* module);
void MapModuleRegister(IMapEnv* module);
void MapModuleRegister(IMapShore* module);
void MapModuleRegister(IMapSight* module);
// Every entry is set.
const MapModules& MapModulesGet();
#ifdef VANDREL_TEST_HOOKS
// The chunk operations of a kind no module registered (instantiated for the module kinds only): create stores a
// marker in the kind's member, load accepts, bloat asks for a copy.
template <unsigned kind>
void MapSeamCreate(const float size[2], unsigned type, unsigned stage, MsProgress* progress, CMap* map);
template <unsigned kind> void MapSeamDestroy(unsigned stage, CMap* map);
template <unsigned kind>
bool MapSeamLoad(unsigned stage, const char16_t* name, unsigned type, unsigned bytes, const void* data,
                 const MapNameList* names, MsProgress* progress, CMap* map);
template <unsigned kind>
bool MapSeamBloat(unsigned stage, unsigned type, unsigned bytes, const void* data, const MapNameList* names,
                  MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer);
#endif

// The Sound and Occluders chunks' readers (stripped section form), which hand their records to
// MapSoundEmitterIntern and OccAdd; false, with one error line, for damaged data.
bool MapSoundReadChunk(MapSoundReader* reader, const uint8_t** cursor, const uint8_t* end);
bool OccReadChunk(OccluderSet* set, const uint8_t** cursor, const uint8_t* end);

// Locations.
MapLocations* LocCreate();
MapLocations* LocImport(unsigned bytes, const void* data);
bool LocBloat(unsigned bytes, const void* data, TArray<uint8_t>* buffer);
void LocDestroy(MapLocations* locations);

// Cube maps and occluders.
CubeMapSet* CubeMapCreate();
// The dependency names are not used.
CubeMapSet* CubeMapImport(unsigned bytes, const void* data, const MapNameList* names);
void CubeMapDestroy(CubeMapSet* set);
HGrTexture CubeMapGetNearest(CubeMapSet* set, const Vec3& position); // not duplicated
HGrTexture CubeMapGetFlagged(const CubeMapSet* set, unsigned kind);  // a new handle, or null
OccluderSet* OccCreate();
OccluderSet* OccImport(unsigned bytes, const void* data, const MapNameList* names);
void OccDestroy(OccluderSet* set);
// Only quads are kept: -1 for any other point count.
int OccAdd(OccluderSet* set, unsigned count, const Vec3* points, uint32_t value);
void OccGetNear(OccluderSet* set, TArray<Occluder*>* list, const Vec3& point);
// The points of the occluders near the camera, four per occluder; returns the occluder count.
unsigned OccGetTestPoints(OccluderSet* set, const Vec3& camera, TArray<Vec3>* points);

// Map sound.
MapSound* MapSoundCreate();
MapSound* MapSoundImport(unsigned bytes, const void* data, const MapNameList* names);
void MapSoundDestroy(MapSound* sound);
void MapSoundEnable(MapSound* sound, bool focusOn, bool blendOn);
void MapSoundUpdate(MapSound* sound, const Vec3& listener);
const char16_t* MapSoundNameIntern(const char16_t* text);
void MapSoundEmitterIntern(MapSoundEmitter* record);

// Calls into the terrain, environment, zones, props and map sound modules.
void MapModulesSetHighDetail(bool on);
void MapModulesCinematic(bool enter);

// The map's placed omni lights, each a graphics light for as long as the map exists.
struct MapLightRecord {
    float x, y, z;
    uint8_t color[3];
    float intensity;
    float nearDist, farDist;
};
struct MapLightSet {
    TArray<MapLightRecord> lights;
    TArray<HGrLight> handles;
};
MapLightSet* MapLightCreate();
bool MapLightImport(MapLightSet* set, unsigned bytes, const void* data);
unsigned MapLightAdd(MapLightSet* set, const MapLightRecord& light);
void MapLightApply(MapLightSet* set, unsigned index);
void MapLightDestroy(MapLightSet* set);

// Height codes of the visibility blocks of each terrain chunk: props and other raised objects as sight blockers.
struct MapVisData {
    unsigned columns, rows; // terrain chunks of the map rectangle
    TArray<uint8_t> heights;
};
struct MapVisCell {
    float top, bottom; // z points down: top <= bottom
};
// Null for a chunk that cannot be read; every offset and run has been checked against the payload.
MapVisData* MapVisDataImport(const MapParams* params, unsigned bytes, const void* data);
// Lowers the tops of one chunk's 16 x 16 block cells (row order) where its codes say so.
void MapVisDataApply(const MapVisData* visData, unsigned column, unsigned row, MapVisCell cells[256]);
void MapVisDataDestroy(MapVisData* visData);

// The map preferences, which outlive every map.
struct MapPrefState {
    unsigned debugVis;
    unsigned reflections;
    unsigned texQuality;
    bool highDetail;
};
