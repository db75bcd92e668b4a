// Game types of the maps, and the manifests: per map the list of content files it needs, sent in two phases
// and handed to the downloads. A day-long cache in the archive remembers which maps' manifests are complete, so
// that only the changed ones are asked for.
#include <algorithm>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Types.h"
#include "Base/Services/Riff.h"
#include "Composite/Composite.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"
#include "Download/Download.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/Msg.h"

namespace {

// Turns the server's manifest messages into download requests and remembers which maps are
// complete. MissionCliManifestMsg is the entry for the messages: a phase message opens one of two
// buffers, data messages fill it, and the closing message decodes both buffers into file ids and
// requests them. When the downloads run idle, OnDownloaded records the map in the cache and, for
// type 3, asks for the next queued map. Version messages fill that queue, and
// MissionCliManifestContinue takes one map from it per call or sends the finished mask once it is
// empty. Everything lives in the mission context, which holds a single pending manifest at a time.
constexpr uint32_t MANIFEST_CACHE_FILE_ID = 5;
constexpr unsigned MANIFEST_CACHE_RIFF_TYPE = 4;
// 24 * 60 * 60 = 86,400 seconds, times 10,000,000 file-time ticks of 100 ns each.
constexpr uint64_t MANIFEST_CACHE_LIFETIME = 864000000000; // a day in file-time units
// One past the last valid type, so it must not be used to index s_types; HasPending is the test to
// make first.
constexpr uint32_t NO_TYPE = MANIFEST_TYPES;
constexpr unsigned PHASE_MAX_BYTES = 1u << 22; // far above any map's manifest
constexpr unsigned VERSION_PAIRS = 16;

// {game type, flag zero, mission type}: the first row whose flag-zero and mission type match wins.
const uint8_t s_gameTypes[][3] = {
    {5, 1, 1},  {5, 1, 0}, {5, 1, 6},  {5, 1, 7},  {5, 1, 15}, {15, 1, 19}, {0, 1, 13}, {3, 1, 5},
    {3, 1, 8},  {3, 1, 9}, {3, 1, 10}, {3, 1, 11}, {3, 1, 13}, {2, 1, 4},   {7, 1, 12}, {16, 0, 20},
    {6, 0, 16}, {6, 0, 1}, {6, 0, 0},  {6, 0, 6},  {6, 0, 7},  {4, 0, 5},   {4, 0, 8},  {4, 0, 9},
    {4, 0, 11}, {1, 0, 2}, {1, 0, 14}, {1, 0, 18}, {10, 0, 3}, {8, 0, 12},
};

// The row index is the type number that message 406 carries. A higher priority displaces a pending
// manifest of a lower one, and callWhenIdle decides whether OnDownloaded is registered at all.
struct ManifestType {
    unsigned downloadFlags, priority;
    bool callWhenIdle, whenIdleList;
};
const ManifestType s_types[MANIFEST_TYPES] = {
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_TRACK, 3, true, true},
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_HIGH_PRIORITY, 2, true, true},
    {DOWNLOAD_FLAG_CANCELABLE, 3, false, true},
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_LOW_PRIORITY, 1, true, false},
};

// Mirrors the definition of message 414, R(16), H, U: a count, then up to 16 pairs whose fields
// are widened to 32 bits.
struct VersionsMsg {
    uint32_t msgId, count;
    struct {
        uint32_t map, version;
    } pairs[VERSION_PAIRS];
};
// Mirrors the definition of message 405, A(1024), VAR: the byte count, then the data it covers.
struct DataMsg {
    uint32_t msgId, bytes;
    uint8_t data[1024];
};

MissionCliManifestState& State() {
    return MissionCliContextGet()->manifest;
}

void DropPhases() {
    State().phaseData[0].Free();
    State().phaseData[1].Free();
}

bool HasPending() {
    return State().pendingType != NO_TYPE;
}

void ClearPending() {
    MissionCliManifestState& m = State();
    m.pendingType = NO_TYPE;
    m.pendingMap = MISSIONS;
    m.pendingVersion = 0;
}

void OnDownloaded();

// The callback has to go together with the manifest it stands for. OnDownloaded marks whatever the
// pending fields name when it runs, so one left registered could mark the next manifest's map
// before its files are there.
void CancelPending() {
    DownloadCancelWhenIdle(OnDownloaded);
    DownloadCancelQueued();
    ClearPending();
}

// The cache ---------------------------------------------------------------------------------------------------

MissionCliManifestCache& Cache() {
    return MissionCliContextGet()->manifestCache;
}

// Leaves the flags alone, since CacheLoad and MissionCliManifestReset set them differently
// afterwards.
void CacheEmpty(MissionCliManifestCache& cache) {
    MemZero(cache.versions, sizeof cache.versions);
    MemZero(cache.mask, sizeof cache.mask);
    cache.time = 0;
}

// Versions, mask and time when the file holds all three at their sizes.
bool CacheRead(MissionCliManifestCache& cache) {
    if (!FileHasDefaultArchive()) return false;
    HFile file = FileOpenId(MANIFEST_CACHE_FILE_ID, FILE_OPEN_READ | FILE_OPEN_READONLY, nullptr);
    if (!file) return false;
    unsigned bytes = 0;
    const void* data = FileLock(file, &bytes);
    bool read = false;
    // Opened without a copy, the riff reads from the locked file data. Hence the order below:
    // values are copied out first, then the chunks are released, the riff closed and the file
    // unlocked last.
    HRiff riff = data && RiffGetType(bytes, data) == MANIFEST_CACHE_RIFF_TYPE ? RiffOpen(RIFF_OPEN_NO_COPY, bytes, data)
                                                                              : nullptr;
    if (riff) {
        unsigned head = 0, mask = 0, versions = 0;
        const uint8_t* h = (const uint8_t*)RiffLockChunk(riff, 0, &head);
        const uint8_t* m = (const uint8_t*)RiffLockChunk(riff, 1, &mask);
        const uint8_t* v = (const uint8_t*)RiffLockChunk(riff, 2, &versions);
        // The head chunk is 12 bytes: 8 for the time and 4 for the number of maps. Its size is
        // tested first, which keeps the read at h + 8 inside the chunk, and the sizes start at 0,
        // so a missing chunk fails here. A file saved with another number of maps is refused as a
        // whole.
        read = head == 12 && ReadLe32(h + 8) == MISSIONS && mask == MISSION_MASK_BYTES &&
               versions == MISSIONS * sizeof(uint32_t);
        if (read) {
            cache.time = ReadLe64(h);
            MemCopy(cache.mask, m, sizeof cache.mask);
            for (unsigned i = 0; i < MISSIONS; ++i)
                cache.versions[i] = ReadLe32(v + 4 * i);
        }
        for (uint32_t chunk : {0u, 1u, 2u}) {
            if (chunk == 0 ? h : chunk == 1 ? m : v) RiffUnlockChunk(riff, chunk);
        }
        HandleClose(riff);
    }
    if (data) FileUnlock(file, data);
    HandleClose(file);
    return read;
}

// Reads the file at the first need and not again until a reset drops the loaded flag. Code that
// touches the mask or the versions calls this first.
void CacheLoad() {
    MissionCliManifestCache& cache = Cache();
    if (cache.flags & MANIFEST_CACHE_LOADED) return;
    uint64_t now = TimeGetFileTime();
    if (!CacheRead(cache)) {
        CacheEmpty(cache);
        // After a day just the mask is cleared. The versions stay, so OnVersions can set a map's
        // bit again without a download if the server still names the same version. The difference
        // is unsigned: a saved time that lies ahead of now wraps to a huge number and counts as
        // expired too.
        cache.flags |= MANIFEST_CACHE_CHANGED;
    } else if (now - cache.time > MANIFEST_CACHE_LIFETIME) {
        MemZero(cache.mask, sizeof cache.mask);
        cache.time = now;
        cache.flags |= MANIFEST_CACHE_CHANGED;
    } else {
        cache.flags &= ~MANIFEST_CACHE_CHANGED;
    }
    cache.flags |= MANIFEST_CACHE_LOADED;
}

void CacheSave() {
    MissionCliManifestCache& cache = Cache();
    const uint32_t both = MANIFEST_CACHE_LOADED | MANIFEST_CACHE_CHANGED;
    // Both flags are required. A cache that was never loaded may carry the changed flag, as it
    // does after creation and after a reset, and writing it would replace the file with empty
    // data.
    if ((cache.flags & both) != both) return;
    // Cleared before the write is tried, so a failed write is not repeated until something changes
    // again.
    cache.flags &= ~MANIFEST_CACHE_CHANGED;
    if (!FileHasDefaultArchive()) return;
    HRiff riff = RiffCreate(MANIFEST_CACHE_RIFF_TYPE);
    TArray<uint8_t>* chunk = RiffWriteChunkBegin(riff, 0);
    chunk->SetCount(12);
    WriteLe64(chunk->Ptr(), cache.time);
    WriteLe32(chunk->Ptr() + 8, MISSIONS);
    RiffWriteChunkEnd(riff, 0);
    chunk = RiffWriteChunkBegin(riff, 1);
    chunk->AddBytes(cache.mask, sizeof cache.mask);
    RiffWriteChunkEnd(riff, 1);
    chunk = RiffWriteChunkBegin(riff, 2);
    chunk->SetCount(MISSIONS * sizeof(uint32_t));
    for (unsigned i = 0; i < MISSIONS; ++i)
        WriteLe32(chunk->Ptr() + 4 * i, cache.versions[i]);
    RiffWriteChunkEnd(riff, 2);
    TArray<uint8_t> saved;
    RiffSave(riff, &saved);
    HandleClose(riff);
    HFile file = FileOpenId(MANIFEST_CACHE_FILE_ID, FILE_OPEN_WRITE | FILE_OPEN_CUT, nullptr);
    if (!file) {
        LogMsgA(LOG_TYPE_ERROR, "Mission: the manifest cache cannot be written");
        return;
    }
    FileWrite(file, saved.Ptr(), saved.Count());
    HandleClose(file);
}

// Sets the map's mask bit and version. Map 19, for example, is bit 3 (0x08) of byte 2. If both
// already hold, the changed flag stays as it is and the CacheSave that follows has nothing new to
// write.
void MarkKnown(uint32_t map, uint32_t version) {
    if (map >= MISSIONS) return;
    CacheLoad();
    MissionCliManifestCache& cache = Cache();
    uint8_t bit = (uint8_t)(1u << (map % 8));
    if ((cache.mask[map / 8] & bit) && cache.versions[map] == version) return;
    cache.mask[map / 8] |= bit;
    cache.versions[map] = version;
    cache.flags |= MANIFEST_CACHE_CHANGED;
}

// The manifests -----------------------------------------------------------------------------------------------

void OnDownloaded() {
    MissionCliContext* c = MissionCliContextGet();
    MissionCliManifestState& m = c->manifest;
    // Type 3 drives the check queue: each finished manifest is recorded and the next map is asked
    // for, until the queue is empty and the mask goes out.
    if (m.pendingType == 3) {
        MarkKnown(m.pendingMap, m.pendingVersion);
        CacheSave();
        MissionCliManifestContinue();
    } else if (m.pendingType == 0) {
        // Type 0 is recorded on a game map alone, but message 136 is sent for other map kinds as
        // well.
        if (c->mapKind == MISSION_MAP_GAME) {
            MarkKnown(m.pendingMap, m.pendingVersion);
            CacheSave();
            if (m.skillFiles.Count()) {
                struct {
                    uint32_t count;
                    const uint32_t* ids;
                } list = {m.skillFiles.Count(), m.skillFiles.Ptr()};
                // The list sits on the stack and points into skillFiles, which is freed right
                // after. Receivers must copy what they want to keep.
                FrameBroadcastMsg(UI_MSG_MAP_FILE_LIST, &list, nullptr);
                m.skillFiles.Free();
            }
        }
        MissionCliSendWords({136});
    }
    // Comes last because MarkKnown above reads the pending map and version.
    ClearPending();
}

// Phase 0 collects composite ids and phase 1 file ids. Opening a phase discards what it held
// before and leaves the other one untouched.
void OnPhase(uint32_t phase) {
    if (phase > 1) {
        LogMsgA(LOG_TYPE_ERROR, "Mission: manifest phase %u refused", phase);
        return;
    }
    State().phaseData[phase].Free();
    State().phase = phase;
}

void OnData(const DataMsg& msg) {
    MissionCliManifestState& m = State();
    // The phase is checked before it is used as an index. A block that would push the buffer past
    // the cap is dropped whole.
    if (m.phase == MANIFEST_PHASE_NONE || m.phaseData[m.phase].Count() + msg.bytes > PHASE_MAX_BYTES) {
        LogMsgA(LOG_TYPE_ERROR, "Mission: manifest data refused");
        return;
    }
    m.phaseData[m.phase].AddBytes(msg.data, msg.bytes);
}

void OnComplete(uint32_t type, uint32_t map, uint32_t version) {
    MissionCliContext* c = MissionCliContextGet();
    MissionCliManifestState& m = c->manifest;
    // MISSION_MAPS is the map kind of a context without a map. The type check guards the index
    // into s_types.
    if (c->mapKind == MISSION_MAPS || type >= MANIFEST_TYPES) {
        LogMsgA(LOG_TYPE_ERROR, "Mission: manifest of type %u for map %u refused", type, map);
        return DropPhases();
    }
    const ManifestType& t = s_types[type];
    if ((t.downloadFlags & DOWNLOAD_FLAG_LOW_PRIORITY) && DownloadIsLoadingScreenActive()) return DropPhases();
    // With type 1 (priority 2) pending, type 3 (priority 1) is dropped, while type 0 (priority 3)
    // cancels it. At equal priority nothing is cancelled; the new manifest takes over the pending
    // fields.
    if (HasPending()) {
        unsigned pending = s_types[m.pendingType].priority;
        if (t.priority < pending) return DropPhases();
        if (t.priority > pending) CancelPending();
    }
    // Both lists are decoded before any file is requested, so one broken list requests nothing. A
    // phase without data decodes to no ids and is accepted.
    TArray<uint32_t> files, composites;
    if (!MissionCliDecodeIdList(m.phaseData[1].Ptr(), m.phaseData[1].Count(), &files) ||
        !MissionCliDecodeIdList(m.phaseData[0].Ptr(), m.phaseData[0].Count(), &composites)) {
        LogMsgA(LOG_TYPE_ERROR, "Mission: manifest of map %u holds a broken id list", map);
        m.phase = MANIFEST_PHASE_NONE;
        return DropPhases();
    }
    if (type == 0 && c->mapKind == MISSION_MAP_OUTPOST) CompositeEnumAllFiles(&files);
    // Composite ids are not file ids; this expands them and appends their files to the list.
    CompositeEnumManifestFiles(composites.Count(), composites.Ptr(), &files);
    // Collects the skill files among the requested ones for the broadcast in OnDownloaded. The
    // binary search needs skillFileSet sorted, as MissionCliManifestFillSkillFiles leaves it.
    if (type != 2 && c->mapKind == MISSION_MAP_GAME) {
        for (unsigned i = 0; i < files.Count(); ++i) {
            if (std::binary_search(m.skillFileSet.Ptr(), m.skillFileSet.Term(), files[i])) m.skillFiles.Add(files[i]);
        }
    }
    // The pending fields are set before the request and the callback registration, so OnDownloaded
    // finds this manifest however soon it is called.
    m.pendingVersion = version;
    m.pendingMap = map;
    m.phase = MANIFEST_PHASE_NONE;
    m.pendingType = type;
    DownloadRequest(files.Count(), files.Ptr(), t.downloadFlags);
    if (t.callWhenIdle) DownloadWhenIdle(OnDownloaded, t.whenIdleList);
    DropPhases();
}

void OnVersions(const VersionsMsg& msg) {
    MissionCliManifestState& m = State();
    // The count comes from the message, so the loop is also bounded by the size of the array.
    for (unsigned i = 0; i < msg.count && i < VERSION_PAIRS; ++i) {
        CacheLoad();
        uint32_t map = msg.pairs[i].map;
        if (map >= MISSIONS) {
            LogMsgA(LOG_TYPE_ERROR, "Mission: manifest version of map %u refused", map);
            continue;
        }
        // With version 7 in the cache, a 7 from the server sets the mask bit without a download. A
        // 9 puts the map in the queue, once, however often it is named.
        if (msg.pairs[i].version == Cache().versions[map])
            MarkKnown(map, msg.pairs[i].version);
        else if (std::find(m.checkQueue.Ptr(), m.checkQueue.Term(), map) == m.checkQueue.Term())
            m.checkQueue.Add(map);
    }
    CacheSave();
    MissionCliManifestContinue();
}

} // namespace

// The flag is matched inverted: flag 0 looks at rows whose second column is 1. Mission type 1
// gives game type 5 with flag 0 and 6 with any other flag. Type 13 has two rows for flag 0, and
// the earlier one yields 0. GAME_TYPES means no row or no such map.
uint32_t MissionCliGetGameType(uint32_t map, uint32_t flag) {
    const MissionClientData* data = MissionCliGetMissionData(map);
    if (!data) return GAME_TYPES;
    for (const uint8_t* row : s_gameTypes) {
        if (row[1] == (flag == 0) && row[2] == data->type) return row[0];
    }
    return GAME_TYPES;
}

void MissionCliErrorRedirect(uint32_t map) {
    const MissionClientData* data = MissionCliGetMissionData(map);
    uint32_t type = data ? data->type : 0;
    // These three mission types have rows only for a nonzero flag; type 2 then yields game type 1.
    // An unknown map passes here as type 0, but the lookup below returns GAME_TYPES for it and it
    // is logged.
    uint32_t flag = type == 2 || type == 14 || type == 18;
    uint32_t gameType = MissionCliGetGameType(map, flag);
    if (gameType == GAME_TYPES) {
        LogMsgA(LOG_TYPE_ERROR, "OnErrorRedirect: ms%d mp%d", (int)map, (int)flag);
        return;
    }
    MissionCliRedirectMission(gameType, map, -3, 0, -1);
}

// Layout: a 2-byte count, the first id in 4 bytes, then one step per further id. The bytes 02 00,
// 0A 00 00 00, 04 give ids 10 and 15. Ids are appended to the list, and on failure those already
// decoded stay in it, so the caller must discard it.
bool MissionCliDecodeIdList(const uint8_t* data, unsigned bytes, TArray<uint32_t>* ids) {
    if (!bytes) return true;
    if (bytes < 2) return false;
    if (!ReadLe16(data)) return true; // the count only reserved room
    if (bytes < 6) return false;
    // Ids climb from a nonzero first one: a step past 2^32 would name file 0 or an earlier file.
    uint64_t id = ReadLe32(data + 2);
    if (!id) return false;
    ids->Add((uint32_t)id);
    for (unsigned at = 6; at < bytes;) {
        uint8_t step = data[at++];
        // Steps up to 253 stand for distances 1 to 254. A 254 is followed by 16 bits that count
        // from 255, so FE 01 00 adds 256. A 255 is followed by the full 32-bit distance.
        if (step <= 253) {
            id += step + 1u;
        } else if (step == 254) {
            if (bytes - at < 2) return false;
            id += ReadLe16(data + at) + 255u;
            at += 2;
        } else {
            if (bytes - at < 4) return false;
            id += ReadLe32(data + at);
            at += 4;
        }
        // The sum is kept in 64 bits, where one more step cannot overflow, so passing the 32-bit
        // range shows up here.
        if (id > UINT32_MAX) return false;
        ids->Add((uint32_t)id);
    }
    return true;
}

void MissionCliManifestMsg(const uint32_t* w) {
    switch (w[0]) {
    case 400: return MissionCliErrorRedirect(w[1]);
    case 405: return OnData(*(const DataMsg*)w);
    case 406: return OnComplete(w[1], w[2], w[3]);
    case 407: return OnPhase(w[1]);
    case 414: return OnVersions(*(const VersionsMsg*)w);
    }
}

void MissionCliManifestContinue() {
    CacheLoad();
    MissionCliManifestState& m = State();
    // An empty queue means there is nothing left to ask, and the server gets the mask of complete
    // maps. Without a connection nothing is sent.
    if (!m.checkQueue.Count()) {
        struct {
            uint32_t msgId, bytes;
            uint8_t mask[MISSION_MASK_BYTES];
        } msg = {146, MISSION_MASK_BYTES, {}};
        MemCopy(msg.mask, Cache().mask, sizeof msg.mask);
        if (MsgConn* conn = GcGameConnGet()) MsgConnSend(conn, sizeof msg, &msg);
        return;
    }
    uint32_t map = m.checkQueue[0];
    m.checkQueue.DeleteOrdered(0);
    MissionCliSendWords({147, map});
}

// Saves first, then empties the memory. Assigning the flags drops the loaded one, so the emptied
// cache cannot be written and the next CacheLoad reads the file again.
void MissionCliManifestReset() {
    if (HasPending()) CancelPending();
    CacheSave();
    MissionCliManifestCache& cache = Cache();
    CacheEmpty(cache);
    cache.flags = MANIFEST_CACHE_CHANGED;
}

void MissionCliManifestInvalidate() {
    // Needed before the change: CacheSave ignores a cache that is not loaded, and the versions to
    // be kept have to be in memory.
    CacheLoad();
    MissionCliManifestCache& cache = Cache();
    MemZero(cache.mask, sizeof cache.mask);
    cache.time = TimeGetFileTime();
    cache.flags |= MANIFEST_CACHE_CHANGED;
    CacheSave();
}

void MissionCliManifestFillSkillFiles() {
    TArray<uint32_t>& set = State().skillFileSet;
    if (set.Count()) return;
    set.SetCount(SKILLS, 0);
    for (SkillId skill = 0; skill < SKILLS; ++skill) {
        const SkillData* data = ConstSkillGetData(skill);
        for (uint32_t file : {data->icon, data->iconLarge, data->iconAlt})
            if (file) set.Add(file);
    }
    // Sorting brings duplicates together for std::unique and gives the order that the binary
    // search in OnComplete relies on.
    std::sort(set.Ptr(), set.Term());
    set.Trunc((unsigned)(std::unique(set.Ptr(), set.Term()) - set.Ptr()));
}
