// The map file's chunk table and the four dispatches over it: load, create, bloat and destroy.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/Riff.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/PathEngine/Pe.h"

static void ParamsCreate(const float size[2], unsigned, unsigned, MsProgress*, CMap* map) {
    MapParamsCreate(&map->params, size);
}

static bool ParamsLoad(unsigned, const char16_t* name, unsigned, unsigned bytes, const void* data, const MapNameList*,
                       MsProgress*, CMap* map) {
    return data && MapParamsImport(&map->params, name, bytes, data);
}

static bool ParamsBloat(unsigned stage, unsigned, unsigned bytes, const void* data, const MapNameList*,
                        MapBloatState* state, MsProgress*, TArray<uint8_t>* buffer) {
    if (stage != MAP_STAGE_BLOATED) return true;
    if (!data) return false;
    buffer->AddBytes(data, bytes);
    return MapParamsImport(&state->params, u"FILT", bytes, data);
}

static void MissionCreate(const float*, unsigned, unsigned, MsProgress*, CMap* map) {
    MapMissionCreate(&map->mission);
}

static bool MissionLoad(unsigned stage, const char16_t*, unsigned, unsigned bytes, const void* data, const MapNameList*,
                        MsProgress*, CMap* map) {
    if (stage != MAP_STAGE_BLOATED) ASSERT_SWITCH(stage);
    return data && MapMissionImport(&map->mission, bytes, data);
}

static void CollisionCreate(const float*, unsigned, unsigned, MsProgress*, CMap* map) {
    map->collision = CollCreate();
}

static void CollisionDestroy(unsigned stage, CMap* map) {
    if (stage != MAP_STAGE_BLOATED) ASSERT_SWITCH(stage);
    ASSERT(map->collision);
    CollDestroy(map->collision);
    map->collision = nullptr;
}

static bool CollisionLoad(unsigned stage, const char16_t*, unsigned, unsigned bytes, const void* data,
                          const MapNameList*, MsProgress*, CMap* map) {
    if (stage != MAP_STAGE_BLOATED) ASSERT_SWITCH(stage);
    ASSERT(!map->collision);
    map->collision = CollImport(bytes, data, 0);
    return true;
}

static bool CollisionBloat(unsigned stage, unsigned type, unsigned bytes, const void* data, const MapNameList*,
                           MapBloatState* state, MsProgress*, TArray<uint8_t>* buffer) {
    if (stage != MAP_STAGE_BLOATED) return true;
    if (type != MAP_TYPE_CLIENT && type != MAP_TYPE_ALL) FATAL("Cannot bloat server collision data");
    if (!data) return false;
    buffer->AddBytes(data, bytes);
    state->collision = CollImport(bytes, data, 1);
    return state->collision != nullptr;
}

// The operations of a kind whose module keeps one object in a member of the map.
template <typename T, T* CMap::*member, T* (*make)()>
static void MemberCreate(const float*, unsigned, unsigned, MsProgress*, CMap* map) {
    map->*member = make();
}

template <typename T, T* CMap::*member, void (*free)(T*), bool anyStage = false>
static void MemberDestroy(unsigned stage, CMap* map) {
    if (!anyStage && stage != MAP_STAGE_BLOATED) ASSERT_SWITCH(stage);
    free(map->*member);
    map->*member = nullptr;
}

template <typename T, T* CMap::*member, T* (*import)(unsigned, const void*, const MapNameList*)>
static bool MemberLoad(unsigned stage, const char16_t*, unsigned, unsigned bytes, const void* data,
                       const MapNameList* names, MsProgress*, CMap* map) {
    if (stage != MAP_STAGE_BLOATED) ASSERT_SWITCH(stage);
    ASSERT(!(map->*member));
    map->*member = import(bytes, data, names);
    return map->*member != nullptr;
}

static MapLocations* LocationsImport(unsigned bytes, const void* data, const MapNameList*) {
    return LocImport(bytes, data);
}

static bool LocationsBloat(unsigned stage, unsigned type, unsigned bytes, const void* data, const MapNameList*,
                           MapBloatState*, MsProgress*, TArray<uint8_t>* buffer) {
    if (stage != MAP_STAGE_BLOATED) return true;
    if (type == MAP_TYPE_SERVER) FATAL("Only servers can bloat server maps");
    return LocBloat(bytes, data, buffer);
}

// A Light chunk's set is kept whatever the load's result, so the failed load's destroy frees it.
static bool LightLoad(unsigned, const char16_t*, unsigned, unsigned bytes, const void* data, const MapNameList*,
                      MsProgress*, CMap* map) {
    ASSERT(!map->light);
    map->light = MapLightCreate();
    return data && MapLightImport(map->light, bytes, data);
}

static void LightDestroy(unsigned, CMap* map) {
    if (map->light) MapLightDestroy(map->light);
    map->light = nullptr;
}

// A map without visibility heights (no chunk, or a bad one) draws from the terrain alone.
static void VisDataCreate(const float*, unsigned, unsigned, MsProgress*, CMap* map) {
    map->visData = nullptr;
}

static bool VisDataLoad(unsigned, const char16_t*, unsigned, unsigned bytes, const void* data, const MapNameList*,
                        MsProgress*, CMap* map) {
    ASSERT(!map->visData);
    map->visData = data ? MapVisDataImport(&map->params, bytes, data) : nullptr;
    return true;
}

static void VisDataDestroy(unsigned, CMap* map) {
    if (map->visData) MapVisDataDestroy(map->visData);
    map->visData = nullptr;
}

// The sound is made for the environment.
static void SoundCreate(const float*, unsigned, unsigned, MsProgress*, CMap* map) {
    ASSERT(map->environment);
    map->sound = MapSoundCreate();
}

static void PathEngineCreate(const float*, unsigned, unsigned, MsProgress*, CMap* map) {
    ASSERT(!map->pathEngine);
    map->pathEngine = PeCreate();
}

static bool PathEngineLoad(unsigned stage, const char16_t*, unsigned, unsigned bytes, const void* data,
                           const MapNameList*, MsProgress*, CMap* map) {
    if (stage != MAP_STAGE_BLOATED) ASSERT_SWITCH(stage);
    ASSERT(!map->pathEngine);
    map->pathEngine = PeImport(data ? bytes : 0, data);
    return map->pathEngine != nullptr;
}

static void PathEngineDestroy(unsigned, CMap* map) {
    PeDestroy((PeHolder*)map->pathEngine);
    map->pathEngine = nullptr;
}

// Expansion copies the mesh as it stands.
static bool PathEngineBloat(unsigned, unsigned, unsigned, const void*, const MapNameList*, MapBloatState*, MsProgress*,
                            TArray<uint8_t>*) {
    return true;
}

// The kinds of the modules above the map core take their operations from the module's registration.
#ifdef VANDREL_TEST_HOOKS
#define SEAM(kind)                                                                                                     \
    {                                                                                                                  \
        MapSeamCreate<kind>, MapSeamDestroy<kind>, MapSeamLoad<kind>, MapSeamBloat<kind>
#define SEAM_NO_BLOAT(kind)                                                                                            \
    {                                                                                                                  \
        MapSeamCreate<kind>, MapSeamDestroy<kind>, MapSeamLoad<kind>, nullptr
#else
#define SEAM(kind)                                                                                                     \
    {                                                                                                                  \
        nullptr, nullptr, nullptr, nullptr
#define SEAM_NO_BLOAT(kind) SEAM(kind)
#endif
static const MapChunkInfo s_chunkInfo[MAP_CHUNK_KINDS] = {{nullptr, nullptr, MapHeaderLoad, nullptr, u"Header"},
                                                          {nullptr, nullptr, nullptr, nullptr, u"Editor (old)"},
                                                          SEAM(MAP_CHUNK_TERRAIN),
                                                          u"Terrain"},
                          SEAM(MAP_CHUNK_ZONES), u"Zones"
}
, SEAM(MAP_CHUNK_PROPS), u"Props"
}
, {nullptr, nullptr, nullptr, nullptr, u"Obsolete (1)"}, SEAM_NO_BLOAT(MAP_CHUNK_WATER), u"Water"
}
, {MissionCreate, nullptr, MissionLoad, nullptr, u"Mission"}, SEAM(MAP_CHUNK_PATH), u"Path"
}
, SEAM_NO_BLOAT(MAP_CHUNK_ENVIRONMENT), u"Environment"
}
,
    {MemberCreate<MapLocations, &CMap::locations, LocCreate>,
     MemberDestroy<MapLocations, &CMap::locations, LocDestroy, true>,
     MemberLoad<MapLocations, &CMap::locations, LocationsImport>, LocationsBloat, u"Locations"},
    {nullptr, nullptr, nullptr, nullptr, u"Obsolete (2)"},
    {ParamsCreate, nullptr, ParamsLoad, ParamsBloat, u"Map Parameters"},
    {nullptr, nullptr, nullptr, nullptr, u"Editor"},
    {CollisionCreate, CollisionDestroy, CollisionLoad, CollisionBloat, u"Collision"},
    {MemberCreate<MapLightSet, &CMap::light, MapLightCreate>, LightDestroy, LightLoad, nullptr, u"Light"},
    SEAM_NO_BLOAT(MAP_CHUNK_SHORE), u"Shore"
}
, SEAM(MAP_CHUNK_SIGHT), u"Sight"
}
,
    {SoundCreate, MemberDestroy<MapSound, &CMap::sound, MapSoundDestroy>,
     MemberLoad<MapSound, &CMap::sound, MapSoundImport>, nullptr, u"Sound"},
    {MemberCreate<CubeMapSet, &CMap::cubeMap, CubeMapCreate>, MemberDestroy<CubeMapSet, &CMap::cubeMap, CubeMapDestroy>,
     MemberLoad<CubeMapSet, &CMap::cubeMap, CubeMapImport>, nullptr, u"CubeMap"},
    {VisDataCreate, VisDataDestroy, VisDataLoad, nullptr, u"VisData"},
    {MemberCreate<OccluderSet, &CMap::occluders, OccCreate>, MemberDestroy<OccluderSet, &CMap::occluders, OccDestroy>,
     MemberLoad<OccluderSet, &CMap::occluders, OccImport>, nullptr, u"Occluders"},
    {PathEngineCreate, PathEngineDestroy, PathEngineLoad, PathEngineBloat, u"PathEngine"},
}
;
#undef SEAM
#undef SEAM_NO_BLOAT

// The map lives in the calling thread's property context; its queries need nothing more of the map module.
CMap* MapGet() {
    return (CMap*)PropGet(PROP_SLOT_MAP);
}

CMap* MapGetCurrent() {
    CMap* map = MapGet();
    ASSERT(map);
    return map;
}

static const char16_t* const s_stageText[MAP_STAGES] = {u"Raw", u"Stripped", u"Bloated"};
static const char16_t* const s_typeText[MAP_CHUNK_TYPES] = {u"Data", u"Dependencies"};

struct MapTypeChunk {
    unsigned id;
    unsigned flags;
};
struct MapTypeInfo {
    unsigned count;
    const MapTypeChunk* chunks;
    unsigned stage;
    unsigned riffType;
};

static const MapTypeChunk s_clientChunks[] = {{0, 0},  {12, 0}, {4, 0},  {3, 0},  {14, 0}, {19, 0}, {2, 0},
                                              {7, 0},  {6, 0},  {8, 0},  {9, 0},  {10, 0}, {15, 0}, {16, 0},
                                              {17, 0}, {18, 0}, {20, 0}, {21, 0}, {22, 0}};
static const MapTypeChunk s_editChunks[] = {{0, 0},  {12, 0}, {1, 0},  {4, 0},  {3, 0},  {14, 0}, {19, 0},
                                            {2, 0},  {7, 0},  {6, 0},  {8, 0},  {9, 0},  {10, 0}, {15, 0},
                                            {16, 0}, {17, 0}, {18, 0}, {20, 0}, {21, 0}, {22, 0}, {13, 0}};
static const MapTypeChunk s_serverChunks[] = {
    {0, 0},  {12, 0}, {4, MAP_CHUNK_FLAG_NO_DEPS}, {2, MAP_CHUNK_FLAG_NO_DEPS}, {7, 0}, {8, 0}, {10, 0},
    {17, 0}, {22, 0}};
static const MapTypeInfo s_typeInfo[MAP_TYPES] = {
    {19, s_clientChunks, MAP_STAGE_BLOATED, 3},
    {21, s_editChunks, MAP_STAGE_RAW, 1},
    {9, s_serverChunks, MAP_STAGE_BLOATED, 1},
    {21, s_editChunks, MAP_STAGE_BLOATED, 1},
};

// The kinds whose modules lie above the map core, as they registered; a kind without a name is not registered.
static MapChunkInfo s_registeredInfo[MAP_CHUNK_KINDS];
static void (*s_releaseState[MAP_CHUNK_KINDS])(MapBloatState* state);

void MapDataRegisterKind(unsigned kind, const MapChunkInfo& info, void (*release)(MapBloatState* state)) {
    ASSERT(kind < MAP_CHUNK_KINDS && info.name);
    s_registeredInfo[kind] = info;
    s_releaseState[kind] = release;
}

bool MapDataKindRegistered(unsigned kind) {
    ASSERT(kind < MAP_CHUNK_KINDS);
    return s_registeredInfo[kind].name != nullptr;
}

static const MapChunkInfo& ChunkInfo(const MapTypeChunk& entry) {
    ASSERT_TEXT(entry.id < MAP_CHUNK_KINDS, "ptr->id < arrsize(s_chunkInfo)");
    return s_registeredInfo[entry.id].name ? s_registeredInfo[entry.id] : s_chunkInfo[entry.id];
}

static bool RiffTypeValid(const char16_t* name, unsigned bytes, const void* data) {
    unsigned riffType = RiffGetType(bytes, data);
    if (riffType == 1 || riffType == 3) return true;
    char16_t* display = FileDisplayName(name);
    LogMsg(LOG_TYPE_ERROR, u"Map '%s' is not a valid riff type", display);
    MemFree(display);
    return false;
}

// Reads the kind's dependency chunk, if any, into names (terminated); false when it is unreadable.
static bool ReadDeps(HRiff riff, unsigned kind, unsigned stage, MapNameList* names) {
    names->Trunc(0);
    uint32_t id = MapChunkId(kind, MAP_CHUNK_TYPE_DEPS, stage);
    unsigned bytes;
    const void* data = RiffLockChunk(riff, id, &bytes);
    if (!data) return true;
    bool read = MapPathRead(bytes, data, names);
    RiffUnlockChunk(riff, id);
    if (read) names->Add(0);
    return read;
}

static const MapNameList* NamesOrNull(const MapNameList& names) {
    return names.Count() > 1 ? &names : nullptr;
}

bool MapHasMember(unsigned kind, const CMap* map) {
    switch (kind) {
    case MAP_CHUNK_COLLISION: return map->collision != nullptr;
    case MAP_CHUNK_LOCATIONS: return map->locations != nullptr;
    case MAP_CHUNK_SOUND: return map->sound != nullptr;
    case MAP_CHUNK_CUBEMAP: return map->cubeMap != nullptr;
    case MAP_CHUNK_OCCLUDERS: return map->occluders != nullptr;
    case MAP_CHUNK_LIGHT: return map->light != nullptr;
    case MAP_CHUNK_VISDATA: return map->visData != nullptr;
    default: break;
    }
    void* const* member = MapMember(kind, const_cast<CMap*>(map));
    return member && *member;
}

static void MapDataFree(CMap* map) {
    MapMissionFree(&map->mission);
    map->renderModels.Free();
    delete map;
}

static void DestroyMembers(const MapTypeInfo& info, unsigned count, CMap* map) {
    for (unsigned i = count; i-- > 0;) {
        const MapChunkInfo& chunk = ChunkInfo(info.chunks[i]);
        if (chunk.destroy) chunk.destroy(info.stage, map);
    }
}

static CMap* NewMap(unsigned type) {
    CMap* map = new CMap();
    map->type = type;
    map->renderFlags = ~0u;
    map->viewDir = {0, 1, 0};
    map->up = {0, 0, -1}; // the game's up, for a view gathered before the first update (the start view)
    map->renderModels.SetGrowthStep(64);
    return map;
}

static void MapSize(const CMap* map, float size[2]) {
    size[0] = map->params.right - map->params.left;
    size[1] = map->params.bottom - map->params.top;
}

CMap* MapDataLoad(unsigned type, const char16_t* name, unsigned bytes, const void* data, MsProgress* progress) {
    ASSERT(type < MAP_TYPES);
    ASSERT(name);
    ASSERT(bytes);
    ASSERT(data);
    if (!RiffTypeValid(name, bytes, data)) return nullptr;
    HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, bytes, data);
    if (!riff) return nullptr;
    const MapTypeInfo& info = s_typeInfo[type];
    CMap* map = NewMap(type);
    float cost = 1.0f / (float)info.count;
    unsigned depth = progress->m_tasks.Count();
    MapNameList names;
    for (unsigned i = 0; i < info.count; ++i) {
        const MapChunkInfo& chunk = ChunkInfo(info.chunks[i]);
        unsigned kind = info.chunks[i].id;
        ASSERT(chunk.load);
        MsProgressPush(progress, cost);
        const char16_t* problem = nullptr;
        unsigned chunkType = MAP_CHUNK_TYPE_DATA;
        if (!ReadDeps(riff, kind, info.stage, &names)) {
            problem = u"corrupt";
            chunkType = MAP_CHUNK_TYPE_DEPS;
        } else {
            uint32_t id = MapChunkId(kind, MAP_CHUNK_TYPE_DATA, info.stage);
            unsigned chunkBytes;
            const void* chunkData = RiffLockChunk(riff, id, &chunkBytes);
            if (!chunkData && !names.Count()) {
                // Without its parameters a map has no rectangle to build the other kinds for.
                if (!chunk.create || kind == MAP_CHUNK_PARAMS) {
                    problem = u"missing";
                } else {
                    float size[2];
                    MapSize(map, size);
                    chunk.create(size, type, info.stage, progress, map);
                }
            } else {
                bool loaded =
                    chunk.load(info.stage, name, type, chunkBytes, chunkData, NamesOrNull(names), progress, map);
                if (chunkData) RiffUnlockChunk(riff, id);
                if (!loaded) problem = u"corrupt";
            }
        }
        if (problem) {
            MapDataLogChunk(LOG_TYPE_ERROR, name, problem, chunk.name, info.stage, chunkType);
            // A load that failed may have stored its object before it failed.
            DestroyMembers(info, i, map);
            if (chunk.destroy && MapHasMember(kind, map)) chunk.destroy(info.stage, map);
            MapDataFree(map);
            HandleClose(riff);
            progress->m_tasks.Trunc(depth);
            return nullptr;
        }
        MsProgressPop(progress);
    }
    HandleClose(riff);
    MapParamsApply(&map->params);
    return map;
}

CMap* MapDataCreate(unsigned type, const float size[2], MsProgress* progress) {
    ASSERT(type < MAP_TYPES);
    const MapTypeInfo& info = s_typeInfo[type];
    CMap* map = NewMap(type);
    float cost = 1.0f / (float)info.count;
    for (unsigned i = 0; i < info.count; ++i) {
        const MapChunkInfo& chunk = ChunkInfo(info.chunks[i]);
        MsProgressPush(progress, cost);
        if (chunk.create) chunk.create(size, type, info.stage, progress, map);
        MsProgressPop(progress);
    }
    MapParamsApply(&map->params);
    return map;
}

bool MapDataBloat(const char16_t* name, unsigned bytes, const void* data, unsigned type, unsigned stage,
                  MsProgress* progress, TArray<uint8_t>* output) {
    ASSERT(name);
    ASSERT(bytes);
    ASSERT(data);
    ASSERT(type < MAP_TYPES);
    ASSERT(stage < MAP_STAGES);
    ASSERT(type != MAP_TYPE_EDIT || stage == MAP_STAGE_RAW);
    ASSERT(output);
    output->SetGrowthStep(0x20000);
    if (!RiffTypeValid(name, bytes, data)) return false;
    unsigned srcStage = stage ? stage - 1 : 0;
    HRiff src = RiffOpen(RIFF_OPEN_NO_COPY, bytes, data);
    if (!src) return false;
    const MapTypeInfo& info = s_typeInfo[type];
    HRiff dst = RiffCreate(info.riffType);
    MapBloatState state{};
    float cost = 1.0f / (float)info.count;
    unsigned depth = progress->m_tasks.Count();
    MapNameList names;
    bool ok = true;
    for (unsigned i = 0; i < info.count && ok; ++i) {
        const MapChunkInfo& chunk = ChunkInfo(info.chunks[i]);
        unsigned kind = info.chunks[i].id;
        MsProgressPush(progress, cost);
        names.Trunc(0);
        if (!(info.chunks[i].flags & MAP_CHUNK_FLAG_NO_DEPS) && !ReadDeps(src, kind, srcStage, &names)) {
            MapDataLogChunk(LOG_TYPE_ERROR, name, u"corrupt", chunk.name, srcStage, MAP_CHUNK_TYPE_DEPS);
            ok = false;
            break;
        }
        uint32_t srcId = MapChunkId(kind, MAP_CHUNK_TYPE_DATA, srcStage);
        unsigned chunkBytes;
        const void* chunkData = RiffLockChunk(src, srcId, &chunkBytes);
        if (!chunkData && !names.Count()) {
            if (!chunk.create) {
                MapDataLogChunk(LOG_TYPE_ERROR, name, u"missing", chunk.name, srcStage, MAP_CHUNK_TYPE_DATA);
                ok = false;
                break;
            }
            MsProgressPop(progress);
            continue;
        }
        uint32_t dstId = MapChunkId(kind, MAP_CHUNK_TYPE_DATA, stage);
        TArray<uint8_t>* buffer = RiffWriteChunkBegin(dst, dstId);
        ASSERT_TEXT(buffer, "dstBuffer");
        buffer->SetGrowthStep(0x20000);
        bool result = !chunk.bloat ||
                      chunk.bloat(stage, type, chunkBytes, chunkData, NamesOrNull(names), &state, progress, buffer);
        if (result && !buffer->Count() && chunkBytes) buffer->AddBytes(chunkData, chunkBytes);
        if (chunkData) RiffUnlockChunk(src, srcId);
        RiffWriteChunkEnd(dst, dstId);
        if (!result) {
            MapDataLogChunk(LOG_TYPE_ERROR, name, u"corrupt", chunk.name, srcStage, MAP_CHUNK_TYPE_DATA);
            ok = false;
            break;
        }
        if (names.Count()) {
            uint32_t depsId = MapChunkId(kind, MAP_CHUNK_TYPE_DEPS, stage);
            MapPathWrite(&names, RiffWriteChunkBegin(dst, depsId));
            RiffWriteChunkEnd(dst, depsId);
        }
        MsProgressPop(progress);
    }
    if (ok) RiffSave(dst, output);
    progress->m_tasks.Trunc(depth);
    for (auto release : s_releaseState)
        if (release) release(&state);
    // The stand-ins of the kinds built later keep nothing in the state.
    if (state.collision) CollDestroy(state.collision);
    HandleClose(dst);
    HandleClose(src);
    return ok;
}

void MapDataDestroy(CMap* map) {
    ASSERT(map);
    MapParamsReset();
    MapOverlayManagerFree(&map->overlays);
    const MapTypeInfo& info = s_typeInfo[map->type];
    DestroyMembers(info, info.count, map);
    MapDataFree(map);
}

void MapDataLogChunk(unsigned logType, const char16_t* name, const char16_t* problem, const char16_t* kindName,
                     unsigned stage, unsigned chunkType) {
    ASSERT_TEXT(stage < MAP_STAGES, "mapStage < arrsize(s_stageText)");
    ASSERT_TEXT(chunkType < MAP_CHUNK_TYPES, "chunkType < arrsize(s_typeText)");
    char16_t* display = FileDisplayName(name);
    LogMsg((int)logType, u"Map '%s' %s chunk '%s %s %s'", display, problem, kindName, s_stageText[stage],
           s_typeText[chunkType]);
    MemFree(display);
}
