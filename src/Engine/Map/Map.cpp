// The current map of a property context: creation from a map file (expanding a downloaded map once, falling back
// to the default map), destruction, the expansion entry of the content download, and the map preferences.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

// The preferences outlive every map.
static MapPrefState s_prefs;

// The content download expands maps on a thread with no event context, which never replays a record.
static bool Replaying() {
    // The slot is tested first, so a thread without an event context never asks
    // EventContextIsPlayback.
    return PropGet(PROP_SLOT_EVENT) && EventContextIsPlayback();
}

// FileDisplayName's string belongs to this function, which frees it after logging; during a replay
// it returns before making one.
static void LogUnlessPlayback(int type, const char16_t* format, const char16_t* name) {
    if (Replaying()) return;
    char16_t* display = FileDisplayName(name);
    LogMsg(type, format, display);
    MemFree(display);
}

// The whole contents of a file or of one stream of an archive entry, handed to use; false when there are none.
template <typename Use> static bool WithContents(const char16_t* name, uint32_t fileId, unsigned stream, Use use) {
    // A non-zero id picks the archive entry and the stream; with id 0 the name is opened and the
    // stream is ignored.
    HFile file = fileId ? FileOpenArchive(nullptr, fileId, stream, FILE_OPEN_READ, nullptr)
                        : FileOpen(name, FILE_OPEN_READ, nullptr);
    if (!file) return false;
    bool result = false;
    unsigned bytes = 0;
    const void* data = FileLock(file, &bytes);
    // A file of zero bytes counts as having no contents: use is not called and the result stays
    // false, but a lock that gave a pointer is still released below.
    if (data && bytes) result = use(bytes, data);
    if (data) FileUnlock(file, data);
    HandleClose(file);
    return result;
}

// Also called MapFileBloat.
static bool MapBloatFile(uint32_t fileId, unsigned type, unsigned bytes, const void* data, TArray<uint8_t>* output,
                         MsProgress* progress) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    // MapDataBloat saves into the array only when it succeeds, so emptying it first means a failed
    // expansion leaves no earlier contents behind.
    output->Trunc(0);
    if (!MapDataBloat(path, bytes, data, type, MAP_STAGE_BLOATED, progress, output)) return false;
    // Stream 1 is opened for writing only after the expansion has succeeded, so bad source data
    // leaves the stored form untouched.
    HFile file = FileOpenArchive(nullptr, fileId, 1, FILE_OPEN_WRITE, nullptr);
    if (!file) {
        LogUnlessPlayback(LOG_TYPE_ERROR, u"Map '%s' could not be opened for writing", path);
        return false;
    }
    FileWrite(file, output->Ptr(), output->Count());
    HandleClose(file);
    return true;
}

// Attempt 1 reads stream 1. If that gives no map, stream 0 is expanded into stream 1 and attempt 2
// reads it again. A name without an archive id has nothing to expand and ends after attempt 1.
// Null means that the caller has to supply a map itself.
static CMap* MapLoad(const char16_t* name, unsigned type, MsProgress* progress) {
    const float size[2] = {MAP_DEFAULT_SIZE, MAP_DEFAULT_SIZE};
    if (StrCmp(name, u"(null)") == 0) {
        CMap* map = MapDataCreate(type, size, progress);
        ASSERT(map);
        return map;
    }
    uint32_t fileId = FileIdFromPath(name);
    for (unsigned attempt = 1;; ++attempt) {
        CMap* map = nullptr;
        // The result is ignored because map alone tells the outcome: it stays null when the file
        // is absent, empty or rejected by MapDataLoad.
        WithContents(name, fileId, 1, [&](unsigned bytes, const void* data) {
            map = MapDataLoad(type, name, bytes, data, progress);
            return true;
        });
        if (map) return map;
        if (attempt == 2 || !fileId) break;
        LogUnlessPlayback(LOG_TYPE_PERF, u"Map file '%s' failed to load.  Attempting to re-bloat.", name);
        bool bloated = WithContents(name, fileId, 0, [&](unsigned bytes, const void* data) {
            TArray<uint8_t> scratch;
            scratch.SetGrowthStep(0x100);
            // A separate progress without a callback keeps the expansion's steps off the caller's
            // task stack, which belongs to the load.
            MsProgress quiet;
            MsProgressInit(&quiet, nullptr, 0);
            return MapBloatFile(fileId, type, bytes, data, &scratch, &quiet);
        });
        if (!bloated) break;
    }
    LogUnlessPlayback(LOG_TYPE_ERROR, u"Map '%s' failed to load", name);
    return nullptr;
}

// The new map is built while the old one still holds the property slot, so two maps exist for a
// while. A load failure never reaches the caller, since the default map takes its place.
bool MapCreate(const char16_t* name, MapProgressProc callback, unsigned user) {
    ASSERT_TEXT(name, "filename");
    MapVisResetCache();
    MsProgress progress;
    MsProgressInit(&progress, callback, user);
    CMap* map = MapLoad(name, MAP_TYPE_CLIENT, &progress);
    if (!map) {
        if (!Replaying()) LogMsg(LOG_TYPE_ERROR, u"Creating default map");
        // The failed load may already have reported some progress, so the value goes back to 0
        // before the default map's chunks count up again.
        MsProgressUpdate(&progress, 0);
        const float size[2] = {MAP_DEFAULT_SIZE, MAP_DEFAULT_SIZE};
        map = MapDataCreate(MAP_TYPE_CLIENT, size, &progress);
        ASSERT(map);
    }
    // The old map's destroy resets what the new map's parameters set, so they are applied again after it.
    if (CMap* old = MapGet()) {
        MapDataDestroy(old);
        MapParamsApply(&map->params);
    }
    PropSet(PROP_SLOT_MAP, map);
    progress.m_tasks.Free();
    return true;
}

// The slot is cleared last, so the chunk kinds' destroy operations still run with this map
// current. Without a map the sounds and the visibility debug data are still dealt with.
void MapDestroy() {
    SndStopAll(500);
    MapVisDebugFree();
    if (CMap* map = MapGet()) MapDataDestroy(map);
    PropSet(PROP_SLOT_MAP, nullptr);
}

bool MapIsCreated() {
    return MapGet() != nullptr;
}

// The id is stored in the map itself, so it must be set after MapCreate: set earlier, it goes to
// the old map or is dropped.
void MapSetId(unsigned mapId) {
    if (CMap* map = MapGet()) map->mapId = mapId;
}

// A result of 0 can mean no map as well as a map whose id is 0; MapIsCreated tells them apart.
unsigned MapGetId() {
    CMap* map = MapGet();
    return map ? map->mapId : 0;
}

// Expands for the client type, the same type MapCreate loads, so a later load finds the result in
// stream 1. A null output is replaced by a local array because MapBloatFile needs one to write
// from.
bool MapBloat(uint32_t fileId, unsigned bytes, const void* data, TArray<uint8_t>* output, MapProgressProc callback,
              unsigned user) {
    MsProgress progress;
    MsProgressInit(&progress, callback, user);
    TArray<uint8_t> scratch;
    scratch.SetGrowthStep(0x100);
    bool result = MapBloatFile(fileId, MAP_TYPE_CLIENT, bytes, data, output ? output : &scratch, &progress);
    progress.m_tasks.Free();
    return result;
}

// MapLeaveCinematic reverses these same steps. The listener flag is kept in the map, so it does
// not carry over to a map created in between.
void MapEnterCinematic() {
    CMap* map = MapGet();
    if (!map) return;
    map->listenerAtEye = 1;
    MapModulesCinematic(true);
    if (map->sound) MapSoundEnable(map->sound, false, true);
}

void MapLeaveCinematic() {
    CMap* map = MapGet();
    if (!map) return;
    map->listenerAtEye = 0;
    MapModulesCinematic(false);
    if (map->sound) MapSoundEnable(map->sound, true, true);
}

unsigned MapGetPref(unsigned id) {
    switch (id) {
    case MAP_PREF_DEBUG_VIS: return s_prefs.debugVis;
    case MAP_PREF_REFLECTIONS: return s_prefs.reflections;
    // The terrain is asked for its own value here; the copy in s_prefs.texQuality is not
    // consulted.
    case MAP_PREF_TEX_QUALITY: return MapModulesGet().terrain->TrnGetPref(MAP_PREF_TEX_QUALITY);
    // MAP_PREF_HIGH_DETAIL lands here as well as unknown ids, since it has no readable value.
    default: ASSERT_SWITCH(pref);
    }
    return 0;
}

void MapSetPref(unsigned id, unsigned value) {
    switch (id) {
    case MAP_PREF_DEBUG_VIS: s_prefs.debugVis = value; break;
    case MAP_PREF_REFLECTIONS:
    case MAP_PREF_TEX_QUALITY:
        (id == MAP_PREF_REFLECTIONS ? s_prefs.reflections : s_prefs.texQuality) = value;
        // The value is both remembered and passed on at once, whether or not a map is current.
        MapModulesGet().terrain->TrnSetPref(id, value);
        break;
    case MAP_PREF_HIGH_DETAIL: {
        // Reduced to on or off before the comparison, so setting 1 and then 5 switches the modules
        // and models once; the second call finds no change and stops.
        bool on = value != 0;
        if (on == s_prefs.highDetail) break;
        s_prefs.highDetail = on;
        MapModulesSetHighDetail(on);
        ModelForceHighDetail(on);
        ModelSuppressImpostors(on);
        break;
    }
    default: break;
    }
}

void MapApplyTerrainPrefs() {
    if (MapGet()) MapModulesGet().terrain->TrnApplyPrefs();
}

void MapSetTerrainBudget(unsigned budget) {
    // The range is checked even when there is no map to receive the budget.
    ASSERT(budget <= 2);
    if (MapGet()) MapModulesGet().terrain->TrnSetBudget(budget);
}

void MapEnableTerrainTasks(bool enable) {
    if (MapGet()) MapModulesGet().terrain->TrnEnableTasks(enable);
}

namespace {

// Keeps no map pointer: each call works on whatever map is current at that moment, so one instance
// serves across map changes.
class CSoundQueries final : public ISndMap {
public:
    bool IsCreated() override { return MapIsCreated(); }
    int RayHit(const float from[3], const float to[3], unsigned testFlags, float* fraction, float width) override {
        return MapRayHit(from, to, testFlags, fraction, width);
    }
};
CSoundQueries s_soundQueries;

} // namespace

// The object is static, so the caller must not free it and may keep the pointer when maps are
// replaced.
ISndMap* MapGetSoundQueries() {
    return &s_soundQueries;
}
