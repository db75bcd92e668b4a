// The map core's own records: the current map, its file's chunk table and the services every chunk module shares
// (tagged sections, nested progress, dependency names), and the chunk kinds of the map core itself.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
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

// Kinds not built yet are held as the seams' markers.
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

// Stand-ins for the chunk kinds built later (instantiated for those kinds only): create stores a marker in the
// kind's member, load accepts, bloat asks for a copy; each call adds its operation's name to the call log.
template <unsigned kind>
void MapSeamCreate(const float size[2], unsigned type, unsigned stage, MsProgress* progress, CMap* map);
template <unsigned kind> void MapSeamDestroy(unsigned stage, CMap* map);
template <unsigned kind>
bool MapSeamLoad(unsigned stage, const char16_t* name, unsigned type, unsigned bytes, const void* data,
                 const MapNameList* names, MsProgress* progress, CMap* map);
template <unsigned kind>
bool MapSeamBloat(unsigned stage, unsigned type, unsigned bytes, const void* data, const MapNameList* names,
                  MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer);
// The modules of later steps as the map core reaches them until they are built: the map's terrain, props, zones,
// environment, water, shore, visibility, overlays, path data and sight. Each call adds its line to the call log
// and answers as an empty module would; tests put scripted answers in their place (MapSeamsSetForTest).
enum : unsigned {
    MAP_VIS_REBUILT = 0x1,
    MAP_VIS_WATER = 0x2,
};
enum : unsigned {
    ENV_REFLECT_CALLER = 0x1,
    ENV_REFLECT_PROPS = 0x2,
    ENV_REFLECT_TERRAIN = 0x4,
};
class MapSeams {
public:
    virtual ~MapSeams() = default;

    virtual void EnvUpdate(float seconds, const Vec3& target, const Vec3& dir);
    virtual float EnvGetWaterLevel();
    virtual void EnvGetLight(MapLight* light, Vec3* dir);
    virtual void EnvGetGlobalLight(MapLight* light);
    virtual float EnvGetPropRange();
    virtual float EnvGetZoneRange();
    virtual void EnvGetSkyModels(const Vec3& eye, const Vec3& target, const Vec3& up, TArray<HGrModel>* models);
    virtual void EnvSetLightMode(unsigned mode);
    virtual bool EnvHasReflection();
    virtual unsigned EnvGetReflectFlags(); // ENV_REFLECT_
    virtual uint32_t EnvGetFogColor();     // 0xRRGGBB
    virtual unsigned EnvGetWaterKind();
    virtual void EnvFade(uint32_t fromTag, uint32_t toTag, float seconds);
    virtual void EnvSetDetailScale(float scale);

    virtual float WaterGetHeight();
    virtual void WaterGetModels(TArray<HGrModel>* models);
    virtual void WaterRenderReflection(TArray<HGrModel>* models);

    virtual void ShrUpdate(float seconds, float waterHeight, const Vec3& eye);
    virtual void ShrSetLight(const Vec3& dir, const uint8_t ambient[3], float ambientIntensity,
                             const uint8_t diffuse[3], float diffuseIntensity);
    virtual void ShrGetModels(TArray<HGrModel>* models);

    // The visibility grid (MapVis.h) answers these; tests may script them.
    virtual unsigned VisUpdate(const Vec3& eye, float waterZ); // MAP_VIS_
    virtual void VisSetAllVisible();
    virtual void VisDebugUpdate();
    virtual void VisGetDebugModels(unsigned set, TArray<HGrModel>* models);
    virtual void VisToggleOption(); // and clears the cell cache

    virtual void TrnSetLight(const uint8_t diffuse[3], float diffuseIntensity, const uint8_t ambient[3],
                             float ambientIntensity, const Vec3& dir);
    // The stored form of a downloaded tile texture (MapBloatTerrainTexture).
    virtual bool TrnBloatTexture(unsigned bytes, const void* data, TArray<uint8_t>* output);
    virtual void TrnUpdate(const Vec3& eye, const Vec3& target, bool run);
    virtual void TrnGetModels(bool reflection, TArray<HGrModel>* models);
    // The preferences and the detail factor are process-wide; the rest act on the current map's terrain.
    virtual void TrnSetPref(unsigned id, unsigned value);
    virtual unsigned TrnGetPref(unsigned id);
    virtual void TrnSetDetail(unsigned factor);
    virtual void TrnSetLodScale(float scale); // also without a map
    virtual void TrnApplyPrefs();
    virtual void TrnSetBudget(unsigned budget);
    virtual void TrnEnableTasks(bool enable);
    virtual void TrnSetOverlayTexture(HGrTexture texture);
    virtual void TrnSetDisplayMode(unsigned mode);
    virtual bool TrnQueryAltitude(float x, float y, float radius, float* altitude, Vec3* normal);
    virtual bool TrnQueryIntersectRay(const Vec3& origin, const Vec3& dir, float* distance); // at most 40000
    virtual bool TrnQueryIntersectSegment(const Vec3& from, const Vec3& to, float* distance);
    virtual bool TrnGetTileFlags(float x, float y, unsigned* flags); // of the tile sampled at the point
    virtual void TrnQueryNormal(float x, float y, float radius, Vec3* normal);
    // The heights (z) of the samples [x0, x1) x [y0, y1) row by row; the border column and row may be included.
    // The displayed ground triangles under a circle or a quad (corners in decal order): changed is 0 when they are
    // those of the checksum; none release the geoset.
    virtual void TrnQueryGeoCircle(float x, float y, float radius, HGrGeoset* geoset, uint32_t* checksum,
                                   unsigned* changed);
    virtual void TrnQueryGeoQuad(const float corners[4][2], HGrGeoset* geoset, uint32_t* checksum, unsigned* changed);
    virtual void TrnReadHeights(unsigned x0, unsigned y0, unsigned x1, unsigned y1, float* heights);
    // The samples as the map's height lattice, and the line over the displayed ground (MapGetTerrainProfile).
    virtual void TrnGetLatticeBounds(MapLatticeBounds* bounds);
    virtual bool TrnQueryLine(const Vec2& start, const Vec2& end, TArray<Vec3>* points);

    // fade: the props between eye and target fade (not when the two meet).
    virtual void PrUpdate(const Vec3& eye, const Vec3& target, float range, bool fade);
    virtual void PrGetModels(bool reflection, float seconds, unsigned frame, TArray<HGrModel>* models,
                             TArray<HGrModel>* extra);
    virtual int PrFindById(unsigned id); // -1 when none
    virtual bool PrQueryAltitude(unsigned prop, unsigned layer, const Vec3& point, float radius, float* altitude);
    virtual bool PrIntersectRay(const Vec3& origin, const Vec3& dir, float* distance, unsigned* prop, unsigned* layer);
    virtual bool PrGetModelFlags(unsigned prop, uint32_t* geometryFlags); // false without a model
    virtual unsigned PrGetCount();
    virtual bool PrIntersectBound(unsigned prop, const Vec3& origin, const Vec3& dir, float* distance);
    virtual bool PrIntersectProp(unsigned prop, const Vec3& origin, const Vec3& dir, float* distance);
    virtual const char16_t* PrGetName(unsigned prop); // of the prop's model, or null
    virtual HModel PrGetModel(unsigned prop);         // a new handle, or null
    virtual void PrSetTexture(unsigned prop, unsigned texture);
    virtual void PrSetSequence(unsigned prop, uint32_t sequence, uint32_t flags);
    virtual void PrCycleVisMode();
    virtual void PrSetDetail(unsigned detail);   // for maps created afterwards
    virtual void PrSetOccluderFade(bool enable); // of the current map's props

    virtual void ZnUpdate(const Vec3& eye, const Vec3& target);
    virtual void ZnGetModels(bool reflection, float seconds, float range, unsigned frame, TArray<HGrModel>* models);
    virtual void ZnSetDetailScale(unsigned scale); // for zones created afterwards
    virtual void ZnEnable(bool on);                // of the current map's ground cover

    virtual void OverlaySetCameraMoved();
    virtual void OverlayGetModels(float seconds, TArray<HGrModel>* models);

    virtual void PathTrace(const MapPosition& start, const Vec2& dir, float distance, unsigned mode, unsigned maxCount,
                           unsigned* count, MapPosition* points);
    virtual void PathFindPoints(const MapPosition& start, const MapPosition& end, float range, unsigned maxCount,
                                unsigned* count, MapPosition* points);
    virtual bool PathIsPointFree(const MapPosition& position);
    virtual bool PathIsPointOnMap(const MapPosition& position);
    virtual float PathObstacleQuery(const float start[2], const float direction[2], float radius,
                                    const float clipRect[4], float center[2], float* obstacleRadius);
    virtual bool PathGetProp(unsigned plane, unsigned* prop, unsigned* layer);
    virtual unsigned PathGetMapIndex(unsigned prop, unsigned layer); // 0: none
    virtual void PathSetMapDisabled(unsigned index, bool disabled);
    virtual bool PathIsInSync();
    virtual void PathToggleDebugView(uint32_t color);
    virtual void PathAddDebugModel(TArray<HGrModel>* models);
    // One byte per 96-unit tile of the map rectangle, or null.
    virtual const uint8_t* PathGetTileMap(unsigned dims[2]);

    virtual bool StTraceLine(const Vec3& from, const Vec3& to, unsigned flags, float* distance, float further);
    virtual void StSetState(uint32_t key, uint32_t value);
};
MapSeams* MapSeamsGet();
// A chunk kind's module (terrain, props) registers its answers to its calls at start-up; the seams pass those
// calls on to it.
void MapSeamsRegister(unsigned kind, MapSeams* module);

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
void MapSeamSetHighDetail(bool on);
void MapSeamCinematic(bool enter);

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

#ifdef VANDREL_TEST_HOOKS
// Null: the built-in seams again.
void MapSeamsSetForTest(MapSeams* seams);
unsigned MapSoundNameRefsForTest(const char16_t* text);
// The stand-in load and bloat of the kind fail until the hook is called again with MAP_CHUNK_KINDS; a failing load
// stores its marker first when keep is set.
void MapSeamFailKindForTest(unsigned kind, bool keep = false);
#endif
