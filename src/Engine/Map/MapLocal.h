// The map core's own records: the current map, its file's chunk table and the services every chunk module shares
// (tagged sections, nested progress, dependency names), and the chunk kinds of the map core itself.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Map/Map.h"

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

struct MapMissionStart {
    float x, y;
    float direction; // radians
    uint32_t value;
};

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

// Kinds not built yet are held as the seams' markers.
struct CMap {
    unsigned type;
    MapParams params;
    void* locations;
    MapMission mission;
    void* path;
    void* pathEngine;
    void* props;
    void* sight;
    void* terrain;
    CollObject* collision;
    unsigned mapId;
    unsigned frame;
    float eye[3], target[3], up[3];
    unsigned listenerAtEye;
    unsigned stateFlags;
    void* cubeMap;
    unsigned pathOverlay;
    void* environment;
    void* light;
    unsigned renderFlags;
    TArray<void*> renderModels;
    void* occluders;
    void* shore;
    void* sound;
    void* visData;
    void* water;
    void* zones;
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
// The current map of the calling thread's context, null when none.
CMap* MapGet();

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
// Calls into the terrain, environment, zones, props, map sound and visibility modules.
void MapSeamSetHighDetail(bool on, CMap* map);
void MapSeamSetTerrainPref(unsigned id, unsigned value);
unsigned MapSeamGetTerrainPref(unsigned id);
void MapSeamTerrainCall(const char* call, unsigned value);
void MapSeamCinematic(bool enter, CMap* map);
void MapSeamResetVisibility();
void MapSeamReleaseVisibility();

// The map preferences, which outlive every map.
struct MapPrefState {
    unsigned debugVis;
    unsigned reflections;
    unsigned texQuality;
    bool highDetail;
};

#ifdef VANDREL_TEST_HOOKS
// The stand-in load and bloat of the kind fail until the hook is called again with MAP_CHUNK_KINDS; a failing load
// stores its marker first when keep is set.
void MapSeamFailKindForTest(unsigned kind, bool keep = false);
#endif
