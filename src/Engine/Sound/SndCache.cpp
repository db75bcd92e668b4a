/*
 * Keeps loaded sound files in memory so that repeated requests share one decoded buffer, script or
 * locked stream source. A request finds or creates the entry for a name and its identity flags,
 * attaches a new sound, then tries to load the entry and start its waiting sounds. Whatever cannot
 * finish at once stays on the pending list, which CacheAdvanceLoads steps again. An entry whose
 * last sound leaves joins the tail of the LRU list, and CacheTrim destroys from its head while the
 * byte total is at or over the budget. Each entry records its share of that total, so the two must
 * change together.
 */
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/SndLocal.h"

using namespace ISnd;

namespace {

constexpr unsigned SND_CACHE_SLOTS = 256;
// The cache budget by the machine's memory.
constexpr unsigned SND_BUDGET_SMALL = 0x1000000;
constexpr unsigned SND_BUDGET_MEDIUM = 0x2000000;
constexpr unsigned SND_BUDGET_LARGE = 0x4000000;
constexpr unsigned SND_BUDGET_SMALL_BELOW_MB = 272;
constexpr unsigned SND_BUDGET_MEDIUM_BELOW_MB = 400;
// A type this quiet (volume 0.01) drops its one-shot effects undecoded.
constexpr int SND_INAUDIBLE_TYPE_VOLUME = -4000;
// Types 0 to 2 may be dropped; music (3) and type 4 are decoded regardless of volume or load.
constexpr unsigned SND_DROPPABLE_TYPES = 3; // types below it

// A failed open clears m_available, and nothing here sets it again, so later requests for the same
// entry neither retry the file nor log again until the entry is destroyed.
void OpenFile(CSndCacheImp* entry) {
    entry->m_file = FileOpen(entry->m_name, FILE_OPEN_READ, nullptr);
    if (entry->m_file) return;
    char16_t* shown = FileDisplayName(entry->m_name);
    LogMsgA(LOG_TYPE_ERROR, "Sound '%S' not found", shown);
    MemFree(shown);
    entry->m_available = false;
}

// The data is unlocked through the file handle, so this has to happen before the handle is closed.
// Calling it with nothing open does no harm to the entry's state, which Destroy relies on.
void ReleaseFile(CSndCacheImp* entry) {
    if (entry->m_data) {
        ASSERT(entry->m_file);
        FileUnlock(entry->m_file, entry->m_data);
        entry->m_data = nullptr;
    }
    HandleCloseSafe(entry->m_file);
    entry->m_file = nullptr;
}

void AddBytes(CSndCacheImp* entry, unsigned bytes) {
    entry->m_cacheBytes += bytes;
    s_snd.cacheBytes += bytes;
}

void TakeBytes(CSndCacheImp* entry, unsigned bytes) {
    ASSERT(s_snd.cacheBytes >= bytes);
    ASSERT(entry->m_cacheBytes >= bytes);
    s_snd.cacheBytes -= bytes;
    entry->m_cacheBytes -= bytes;
}

// A streaming entry counts as loaded although it has no buffer of its own: its sounds each decode
// from the locked file.
bool HasData(const CSndCacheImp* entry) {
    return entry->m_buffer || entry->m_script || (entry->m_flags & SND_FLAG_STREAMING);
}

// One-shot effects of the lower types are not decoded while they cannot be heard or the decoder is busy, so
// bursts of them never queue unbounded decoding.
bool MayDecode(const CSndCacheImp* entry) {
    unsigned type = entry->m_flags & SND_FLAG_TYPE;
    if ((entry->m_flags & SND_FLAG_LOOPING) || type >= SND_DROPPABLE_TYPES) return true;
    // The volume limit itself still decodes: a total of -4000 passes and -4001 does not. With
    // maxDecodes at 4, three running decodes let another start and four do not.
    return SndGetTypeVolume(type) >= SND_INAUDIBLE_TYPE_VOLUME && s_snd.decodesInProgress < s_snd.row.maxDecodes;
}

// Takes the entry one state further: the file read, then sound script, stream or decoding. False while it waits
// for its file or its decoding.
bool Load(CSndCacheImp* entry) {
    // An entry that failed also reports true, which lets Process take it off the pending list
    // instead of polling it forever.
    if (HasData(entry) || !entry->m_available) return true;
    // An existing task means an earlier call already locked the file and started decoding, so only
    // the poll below remains.
    if (!entry->m_task) {
        if (!entry->m_file) {
            entry->m_available = false;
            return false;
        }
        if (!FileIsReady(entry->m_file)) return false;
        entry->m_data = FileLock(entry->m_file, &entry->m_dataBytes);
        if (RiffGetType(entry->m_dataBytes, entry->m_data) == SND_RIFF_TYPE_SCRIPT) {
            entry->m_script = ScriptCodeCreate(entry->m_name, entry->m_data, entry->m_dataBytes);
            if (entry->m_script)
                AddBytes(entry, entry->m_dataBytes);
            else
                entry->m_available = false;
            ReleaseFile(entry);
            return true;
        }
        // Dropping the file leaves m_available set, so the entry is not marked as failed and
        // CacheRequest can open the file again.
        if (!MayDecode(entry)) {
            ReleaseFile(entry);
            return true;
        }
        if (entry->m_flags & SND_FLAG_LEVEL) entry->m_filter = FilterCreate();
        // The file is deliberately not released here, since StartStream later decodes from m_data
        // and m_file.
        if (DecodeIsStreamed(entry->m_data, entry->m_dataBytes, entry->m_flags)) {
            entry->m_flags |= SND_FLAG_STREAMING;
            return true;
        }
        entry->m_task = DecodeStart(entry->m_file, entry->m_data, entry->m_dataBytes, entry->m_flags, entry->m_filter);
    }
    CSndBuffer* buffer;
    unsigned bytes;
    WAVEFORMATEX format = {};
    if (!DecodePoll(&entry->m_task, &buffer, &bytes, &format)) return false;
    entry->m_buffer = buffer;
    entry->m_bufferSize = bytes;
    entry->m_format = format;
    if (!buffer) entry->m_available = false;
    AddBytes(entry, bytes);
    // The decode task was given the locked data, so the file is let go only after the poll reports
    // the task finished.
    ReleaseFile(entry);
    return true;
}

bool IsWaiting(CSound* sound) {
    return !sound->GetBuffer() && !sound->GetScriptContext() && !sound->IsVirtual();
}

// Starts what waits on the data; true when some stream is not ready yet.
bool StartWaiting(CSndCacheImp* entry) {
    bool waiting = false;
    CSound* next;
    // The next sound is fetched first because the current one may be destroyed in the loop.
    for (CSound* sound = entry->m_sounds.Head(); sound; sound = next) {
        next = entry->m_sounds.Next(sound);
        if (!IsWaiting(sound)) continue;
        if (entry->m_flags & SND_FLAG_STREAMING) {
            if (!sound->StartStreaming()) waiting = true;
        } else if (entry->m_script) {
            sound->AttachScript(entry->m_script);
        } else if (!sound->Start()) {
            sound->Destroy();
        }
    }
    return waiting;
}

// An entry still loading stays pending; once loaded, it stays pending while a stream of it is not ready.
void Process(CSndCacheImp* entry) {
    CacheState& cache = s_snd.cache;
    // The short circuit matters: no sound is started while Load still returns false.
    bool pending = !Load(entry) || StartWaiting(entry);
    if (!pending)
        entry->m_pendingLink.Unlink();
    else if (!cache.pending.IsLinked(entry))
        cache.pending.Link(entry, LIST_LINK_BEFORE, nullptr);
    if (entry->m_filter) FilterReset(entry->m_filter);
}

// The entry must have no sounds left. It was built by placement new in pool memory, so its
// destructor is run by hand before the memory goes back to the pool, and it is first taken out of
// the table and both lists so that none keeps a dangling link.
void Destroy(CSndCacheImp* entry) {
    CacheState& cache = s_snd.cache;
    ASSERT(!entry->m_sounds.Head());
    if (entry->m_buffer) SndGetDevice()->ReleaseSound(entry->m_buffer);
    ASSERT(s_snd.cacheBytes >= entry->m_cacheBytes);
    s_snd.cacheBytes -= entry->m_cacheBytes;
    ReleaseFile(entry);
    HandleCloseSafe(entry->m_script);
    HandleCloseSafe(entry->m_task);
    if (entry->m_filter) entry->m_filter->Release();
    cache.table.Remove(entry);
    entry->m_pendingLink.Unlink();
    entry->m_lruLink.Unlink();
    entry->~CSndCacheImp();
    cache.pool.Free(entry);
}

} // namespace

void CSndCacheImp::AddSound(CSound* sound) {
    // An entry in use must not be on the LRU list, or CacheTrim could destroy it under its sounds.
    m_lruLink.Unlink();
    m_sounds.Link(sound, LIST_LINK_BEFORE, nullptr);
}

void CSndCacheImp::RemoveSound(CSound* sound) {
    m_sounds.Unlink(sound);
    if (!m_sounds.Head()) s_snd.cache.lru.Link(this, LIST_LINK_BEFORE, nullptr);
}

// A device that cannot duplicate the buffer loses it: the entry loads its file again at its next request.
CSndBuffer* CSndCacheImp::GetBuffer() {
    ASSERT(!(m_flags & SND_FLAG_STREAMING));
    if (!m_available || !m_buffer) return nullptr;
    ISndDevice* device = SndGetDevice();
    // The entry keeps its own buffer as the master and hands out duplicates.
    if (CSndBuffer* duplicate = device->DuplicateSound(m_buffer)) return duplicate;
    device->ReleaseSound(m_buffer);
    m_buffer = nullptr;
    TakeBytes(this, m_bufferSize);
    return nullptr;
}

HDecodeTask CSndCacheImp::StartStream(uint32_t flags) {
    ASSERT(m_flags & SND_FLAG_STREAMING);
    return DecodeStart(m_file, m_data, m_dataBytes, flags | SND_FLAG_STREAMING, m_filter);
}

bool CSndCacheImp::PollStream(HDecodeTask* task, CSndBuffer** buffer) {
    unsigned bytes;
    WAVEFORMATEX format;
    if (!DecodePoll(task, buffer, &bytes, &format)) return false;
    // The local format is uninitialised, so it is copied only when a buffer has arrived.
    if (*buffer) {
        m_format = format;
        m_bufferSize = bytes;
    }
    return true;
}

// Must be paired with ReleaseStreamBytes while m_bufferSize is unchanged, otherwise the byte
// totals drift.
void CSndCacheImp::AddStreamBytes() {
    AddBytes(this, m_bufferSize);
}

void CSndCacheImp::ReleaseStreamBytes() {
    TakeBytes(this, m_bufferSize);
}

void CSndCacheImp::StepLevel(unsigned ms) {
    if (!m_filter) return;
    FilterSetAdvance(m_filter, ms);
    m_level = FilterReadLevel(m_filter);
}

// An entry that dropped its file undecoded, or lost its buffer, opens the file again.
CSndCacheImp* ISnd::CacheRequest(const char16_t* name, CSoundHandle* handle, uint32_t flags, const SndPlayInfo* info) {
    CacheState& cache = s_snd.cache;
    char16_t key[MAX_PATH];
    StrCopy(key, name, MAX_PATH);
    unsigned hash = PathKeyHash(key);
    // The same file requested with different identity flags gets a separate entry.
    uint32_t identity = flags & SND_FLAG_CACHE_IDENTITY;
    CSndCacheImp* entry = cache.table.FindIf(hash, [&](const CSndCacheImp* node) {
        return (node->m_flags & SND_FLAG_CACHE_IDENTITY) == identity && PathKeyEqual(node->m_name, key);
    });
    if (entry) {
        // Returns before SoundCreate, so the request adds no second sound and the handle is not
        // touched.
        if ((flags & SND_FLAG_IF_NOT_PLAYING) && entry->m_sounds.Head()) return entry;
        if (entry->m_available && !entry->m_file && !entry->m_task && !HasData(entry)) OpenFile(entry);
    } else {
        entry = new (cache.pool.Alloc(sizeof(CSndCacheImp), "CSndCacheImp")) CSndCacheImp;
        entry->m_flags = flags;
        StrCopy(entry->m_name, key, MAX_PATH);
        if (!cache.table.SlotCount()) cache.table.SetSlotCount(SND_CACHE_SLOTS);
        cache.table.Add(entry, hash);
        OpenFile(entry);
        cache.pending.Link(entry, LIST_LINK_BEFORE, nullptr);
    }
    // The sound is attached before Process so that data already loaded can start it within this
    // same call.
    SoundCreate(entry, handle, flags, info);
    Process(entry);
    return entry;
}

// By memory, 271 MB gives 0x1000000 bytes, 272 MB gives 0x2000000 and 400 MB gives 0x4000000;
// choosing OpenAL forces the smallest, so the device choice has to be set first.
void ISnd::CacheChooseBudget() {
    unsigned mb;
#ifdef VANDREL_TEST_HOOKS
    mb = s_snd.cache.physicalMbForTest;
    if (!mb)
#endif
    {
        ExeMemoryStatus status;
        ExeGetMemoryStatus(&status);
        mb = status.totalPhysMb;
    }
    if (mb < SND_BUDGET_SMALL_BELOW_MB || s_snd.deviceChoice == SND_DEVICE_OPENAL)
        s_snd.cacheBudget = SND_BUDGET_SMALL;
    else if (mb < SND_BUDGET_MEDIUM_BELOW_MB)
        s_snd.cacheBudget = SND_BUDGET_MEDIUM;
    else
        s_snd.cacheBudget = SND_BUDGET_LARGE;
}

void ISnd::CacheAdvanceLoads() {
    CacheState& cache = s_snd.cache;
    CSndCacheImp* next;
    for (CSndCacheImp* entry = cache.pending.Head(); entry; entry = next) {
        // Process may unlink the entry, so its successor is read beforehand.
        next = cache.pending.Next(entry);
        Process(entry);
    }
}

// Entries without sounds go, the least recently used first.
void ISnd::CacheTrim() {
    CacheState& cache = s_snd.cache;
    // The budget is a soft limit, as entries with sounds are not on this list. For example, with a
    // budget of 0x1000000 and 0x1080000 bytes held, destroying a head entry of 0x100000 leaves
    // 0xF80000 and the loop stops.
    while (s_snd.cacheBytes >= s_snd.cacheBudget && cache.lru.Head())
        Destroy(cache.lru.Head());
}

// The sound scripts stay: the sounds that run them restart on the new device.
void ISnd::CacheDropUnscripted() {
    CacheState& cache = s_snd.cache;
    unsigned kept = 0;
    CSndCacheImp* next;
    // Buffers and streams alike are destroyed here, so the sounds using them must already be gone.
    for (CSndCacheImp* entry = cache.table.Head(); entry; entry = next) {
        next = cache.table.Next(entry);
        if (entry->m_script)
            kept += entry->m_cacheBytes;
        else
            Destroy(entry);
    }
    ASSERT(s_snd.cacheBytes == kept);
}

void ISnd::CacheFree() {
    CacheState& cache = s_snd.cache;
    // Destroy removes the entry from the table, which is what ends this loop.
    while (CSndCacheImp* entry = cache.table.Head())
        Destroy(entry);
    ASSERT(!cache.pending.Head());
    ASSERT(!cache.lru.Head());
    cache.table.Destroy();
    cache.pool.FreeAll();
}

#ifdef VANDREL_TEST_HOOKS
// Takes effect at the next CacheChooseBudget; 0 goes back to the machine's real memory size.
void SndSetPhysicalMemoryForTest(unsigned mb) {
    s_snd.cache.physicalMbForTest = mb;
}
#endif
