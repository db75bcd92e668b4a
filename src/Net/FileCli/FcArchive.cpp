#include <algorithm>
#include <atomic>
#include <new>

#include "Base/Compress/Cmp.h"
#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/Exe/ExeTimer.h"
#include "Base/Os/OsLock.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Download/Bloat/DnBloat.h"
#include "Engine/Event/Event.h"
#include "Net/FileCli/FcForTest.h"
#include "Net/FileCli/FcLocal.h"

// Landing received files: a work record per file in flight, in one of two lanes (the client context's, served by
// FileCliPump, and the background timer's), each ordered by priority and then by arrival, so that a file lands
// after the files it needs. One pass steps the records of a lane in order, with the lock released around each
// step; the pump, the timer, the quit handler and the shutdown never run passes at once (the guard).

namespace {

enum : unsigned {
    LANE_FG = 0, // the client context's
    LANE_BG = 1,
    LANES = 2,
};

enum : unsigned {
    STEP_IDLE = 0,   // nothing to do now
    STEP_DONE = 1,   // landed or parked: free the record
    STEP_WAIT = 2,   // the archive is reading, or an expansion goes on
    STEP_CLIENT = 3, // must run on the client context
};

enum : unsigned {
    PASS_COMPLETED = 1,
    PASS_AGAIN = 2,
};

constexpr unsigned KIND_UNKNOWN = 0x80000000u;
constexpr unsigned PARK_TRAILER_BYTES = 12; // crc, output bytes, compressed bytes
constexpr unsigned PARK_STREAM = 255;
constexpr unsigned MAX_FILE_BYTES = 66060288; // what a server may send
constexpr uint32_t SCRUB_FIRST_ID = 8192;
constexpr unsigned PREPARE_MAX_STEPS = 64; // each step removes an id; more means the archive misbehaves

struct FcArchiveRec {
    uint32_t fileId; // first word: the pending table's key; 0 for a lane marker or a pass cursor
    THashLink<FcArchiveRec> link;
    TLink<FcArchiveRec> workLink;
    unsigned priority;
    unsigned lane;
    uint32_t baseId;
    // Under the lock, also while a step runs: what checks report.
    bool busy;        // a step runs on it without the lock
    bool held;        // its data wait, in memory or parked
    uint32_t deltaId; // the older file id whose saved copy is the delta source
    // The step's own while it runs; under the lock otherwise. A step that gives up the data clears held as its
    // last act, and from then on a delivery may fill them again.
    unsigned deltaFileOpened;
    unsigned savedFileOpened;
    bool savedDataOnDisk;
    uint32_t crc; // of the output bytes followed by the file id
    unsigned outputBytes;
    unsigned compressedBytes; // 0 once decompressed
    DnBloatJob* incrementalBloat;
    uint8_t* data;
    unsigned bloatKind;
};

struct State {
    CCritSect lock;
    ExeFileArchive* archive;
    ExeFileArchive* staticArchive;
    THashTableDeclare<FcArchiveRec, &FcArchiveRec::link> pending;
    // A lane holds each priority's records before that priority's marker: [2 ...] M2 [1 ...] M1 [0 ...] M0.
    TListDeclare<FcArchiveRec, &FcArchiveRec::workLink> lanes[LANES];
    FcArchiveRec markers[LANES][FILECLI_NUM_PRIORITY];
    ExeTimer* bgTimer;
    std::atomic<EventContext*> clientContext;
    std::atomic<bool> guard; // a pass runs
    unsigned threshold;      // received data below it wait on disk
    bool backgroundExclusive;
};
State s;

thread_local unsigned t_lockDepth;
#ifdef VANDREL_TEST_HOOKS
std::atomic<FcArchiveHookForTest> s_hook;
std::atomic<unsigned> s_changes;
#endif

void Lock() {
    s.lock.Enter();
    ++t_lockDepth;
}

void Unlock() {
    --t_lockDepth;
    s.lock.Leave();
}

class CArcScope {
public:
    CArcScope() { Lock(); }
    ~CArcScope() { Unlock(); }
    CArcScope(const CArcScope&) = delete;
    CArcScope& operator=(const CArcScope&) = delete;
};

void TakeGuard() {
    while (s.guard.exchange(true))
        ExeSleep(1);
}

FcArchiveRec* Find(uint32_t fileId) {
    return s.pending.SlotCount() ? s.pending.Find(fileId) : nullptr;
}

void Kick() {
    if (s.bgTimer) ExeTimerSet(s.bgTimer, 0, 0);
}

// Every change the landing makes to the archive passes here first.
void Change() {
#ifdef VANDREL_TEST_HOOKS
    unsigned index = s_changes++;
    if (FcArchiveHookForTest hook = s_hook) hook(index);
#endif
}

void Delete(uint32_t id) {
    Change();
    ExeFileDelete(s.archive, id);
}

bool Link(uint32_t linkId, uint32_t existingId) {
    Change();
    return ExeFileLink(s.archive, linkId, existingId);
}

void Write(uint32_t fileId, unsigned stream, const void* data, unsigned bytes, unsigned flags) {
    Change();
    unsigned opened = 0;
    ExeFileOpen(s.archive, fileId, stream, FILE_OPEN_WRITE, &opened);
    ExeFileWrite(s.archive, fileId, stream, data, bytes, flags, &opened);
    ExeFileClose(s.archive, fileId, stream, &opened);
}

void Commit() {
    Change();
    ExeFileSetAutoCommit(s.archive, true);
}

// The saved copy takes the id's data, and the plain id goes.
void SaveId(uint32_t id) {
    Link(id | FC_SAVED_ID, id);
    Delete(id);
}

bool InArchive(ExeFileArchive* archive, uint32_t fileId, uint32_t baseId) {
    uint32_t lowest, highest;
    return ExeFileExists(archive, fileId, 0) && ExeFileGetLinkRange(archive, fileId, &lowest, &highest) &&
           lowest == baseId && highest == fileId;
}

// Under the lock. Looks at the ids sharing data with the base id, then at those sharing the base's saved id:
// older ids go, plain ones are saved, and a stored older version becomes the delta source (its plain id).
uint32_t Prepare(uint32_t fileId, uint32_t baseId) {
    uint32_t id = baseId;
    for (unsigned step = 0; step < PREPARE_MAX_STEPS; ++step) {
        uint32_t lowest, highest;
        if (!ExeFileGetLinkRange(s.archive, id, &lowest, &highest)) {
            if (id & FC_SAVED_ID) return 0;
            id = baseId | FC_SAVED_ID;
            continue;
        }
        uint32_t low = lowest & ~FC_SAVED_ID;
        uint32_t high = highest & ~FC_SAVED_ID;
        if (low < baseId) {
            Delete(lowest);
        } else if (high > fileId) {
            Delete(highest); // a newer version is never kept
        } else if (!(lowest & FC_SAVED_ID) && lowest != fileId) {
            SaveId(lowest);
        } else if (!(highest & FC_SAVED_ID) && highest != fileId) {
            SaveId(highest);
        } else if (high == fileId) {
            return 0;
        } else if (high == baseId) {
            Delete(highest); // data of an unknown version: no server can send a delta against it
        } else if (!ExeFileExists(s.archive, highest, 0)) {
            Delete(highest);
        } else {
            return high < fileId ? high : low < fileId ? low : 0;
        }
    }
    LogMsgA(LOG_TYPE_ERROR, "FcArchive: the older versions of %#08x stay in the archive", baseId);
    return 0;
}

// Under the lock: to the end of its priority in its lane.
void Place(FcArchiveRec* rec, unsigned priority) {
    rec->priority = priority;
    s.lanes[rec->lane].Link(rec, LIST_LINK_BEFORE, &s.markers[rec->lane][priority]);
}

// Under the lock: the record and what it needs, not yet at the priority, move up to it in dependency order.
bool Raise(FcDepSortContext** sortContext, FcArchiveRec* rec, unsigned priority) {
    if (rec->priority >= priority) return false;
    TArray<FcDepPair> pairs;
    pairs.Add({rec->fileId, rec->baseId});
    FcDepExpand(&pairs, sortContext, false);
    for (unsigned i = 0; i < pairs.Count(); ++i) {
        FcArchiveRec* dep = Find(pairs[i].fileId);
        if (dep && dep != rec && dep->priority < priority) Place(dep, priority);
    }
    Place(rec, priority);
    return true;
}

void CloseDelta(FcArchiveRec* rec) {
    ExeFileClose(s.archive, rec->deltaId | FC_SAVED_ID, 0, &rec->deltaFileOpened);
}

// From a step: what checks may read changes under the lock.
void Publish(FcArchiveRec* rec) {
    CArcScope scope;
    rec->held = rec->data || rec->savedDataOnDisk;
}

void SetDelta(FcArchiveRec* rec, uint32_t deltaId) {
    CArcScope scope;
    rec->deltaId = deltaId;
}

// Under the lock (or from the record's step).
void Free(FcArchiveRec* rec) {
    CloseDelta(rec);
    ExeFileClose(s.archive, rec->fileId, PARK_STREAM, &rec->savedFileOpened);
    ASSERT(!rec->incrementalBloat);
    MemFree(rec->data);
    s.lanes[rec->lane].Unlink(rec);
    s.pending.Remove(rec);
    rec->~FcArchiveRec();
    MemFree(rec);
}

// Parks the data in stream 255 (zero-padded to a multiple of 4, then the trailer) unless they are there, and
// frees them.
void SaveData(FcArchiveRec* rec) {
    if (!rec->data) return;
    if (!rec->savedDataOnDisk) {
        unsigned bytes = rec->compressedBytes ? rec->compressedBytes : rec->outputBytes;
        unsigned padded = (bytes + 3) & ~3u;
        uint8_t* parked = (uint8_t*)ALLOCZERO(padded + PARK_TRAILER_BYTES);
        MemCopy(parked, rec->data, bytes);
        WriteLe32(parked + padded, rec->crc);
        WriteLe32(parked + padded + 4, rec->outputBytes);
        WriteLe32(parked + padded + 8, rec->compressedBytes);
        Write(rec->fileId, PARK_STREAM, parked, padded + PARK_TRAILER_BYTES, FILE_WRITE_AS_IS);
        MemFree(parked);
        rec->savedDataOnDisk = true;
    }
    MemFree(rec->data);
    rec->data = nullptr;
}

// The parked data back in memory; false when stream 255 holds no valid trailer and data.
bool Unpark(FcArchiveRec* rec) {
    unsigned bytes;
    const uint8_t* parked = (const uint8_t*)ExeFileRead(s.archive, rec->fileId, PARK_STREAM, &bytes);
    bool valid = bytes > PARK_TRAILER_BYTES;
    if (valid) {
        const uint8_t* trailer = parked + bytes - PARK_TRAILER_BYTES;
        uint32_t outputBytes = ReadLe32(trailer + 4);
        uint32_t compressedBytes = ReadLe32(trailer + 8);
        uint32_t dataBytes = compressedBytes ? compressedBytes : outputBytes;
        valid = dataBytes && dataBytes <= bytes - PARK_TRAILER_BYTES && outputBytes - 1 < MAX_FILE_BYTES &&
                compressedBytes <= MAX_FILE_BYTES;
        if (valid) {
            rec->crc = ReadLe32(trailer);
            rec->outputBytes = outputBytes;
            rec->compressedBytes = compressedBytes;
            rec->data = (uint8_t*)ALLOC(dataBytes);
            MemCopy(rec->data, parked, dataBytes);
        }
    }
    if (!valid) LogMsgA(LOG_TYPE_ERROR, "FcArchive: parked data of %#08x unusable (%u bytes)", rec->fileId, bytes);
    ExeFileBufferRelease(parked);
    return valid;
}

// After a manifest that came as a delta: base ids the new table no longer lists leave the archive, with their
// file ids and saved copies.
void DropUnlisted(const void* oldData, unsigned oldBytes, const void* newData, unsigned newBytes) {
    TArray<FcDepPair> before;
    TArray<FcDepPair> after;
    if (FcDepParsePairs(oldBytes, oldData, &before) || FcDepParsePairs(newBytes, newData, &after)) return;
    auto byBase = [](const FcDepPair& a, const FcDepPair& b) { return a.baseId < b.baseId; };
    std::sort(before.Ptr(), before.Term(), byBase);
    std::sort(after.Ptr(), after.Term(), byBase);
    before.Add({0xFFFFFFFF, 0xFFFFFFFF});
    after.Add({0xFFFFFFFF, 0xFFFFFFFF});
    for (unsigned i = 0, j = 0; before[i].baseId != 0xFFFFFFFF;) {
        if (after[j].baseId < before[i].baseId) {
            ++j;
            continue;
        }
        const FcDepPair& old = before[i++];
        if (after[j].baseId == old.baseId || (old.fileId | old.baseId) & FC_SAVED_ID) continue;
        Delete(old.fileId);
        Delete(old.baseId);
        Delete(old.baseId | FC_SAVED_ID);
        Delete(old.fileId | FC_SAVED_ID);
    }
}

// Decompresses against the delta source and checks the CRC; the compressed data go either way.
bool Decompress(FcArchiveRec* rec) {
    const void* old = nullptr;
    unsigned oldBytes = 0;
    if (rec->deltaId) old = ExeFileRead(s.archive, rec->deltaId | FC_SAVED_ID, 0, &oldBytes);
    uint8_t* output = (uint8_t*)ALLOC(rec->outputBytes);
    bool ok = CmpDecompress(output, rec->outputBytes, rec->data, rec->compressedBytes, old, oldBytes);
    if (ok) {
        uint8_t id[4];
        WriteLe32(id, rec->fileId);
        uint32_t crc = Crc32(Crc32(0, output, rec->outputBytes), id, sizeof id);
        ok = crc == rec->crc;
        if (!ok)
            LogMsgA(LOG_TYPE_ERROR, "FcArchive: file %#08x has CRC %08x, expected %08x", rec->fileId, crc, rec->crc);
    } else {
        LogMsgA(LOG_TYPE_ERROR, "FcArchive: file %#08x does not decompress (delta %#08x)", rec->fileId, rec->deltaId);
    }
    if (ok && old && (rec->baseId == FC_BASE_ID_MANIFEST || rec->baseId == FC_BASE_ID_DEP_TABLE))
        DropUnlisted(old, oldBytes, output, rec->outputBytes);
    if (old) ExeFileBufferRelease(old);
    CloseDelta(rec);
    MemFree(rec->data);
    rec->data = nullptr;
    if (!ok) {
        MemFree(output);
        return false;
    }
    rec->data = output;
    rec->compressedBytes = 0;
    return true;
}

// From a step, as its last act: the data go, the file id with whatever was written of it, and the file is asked
// for again.
void GiveUp(FcArchiveRec* rec) {
    MemFree(rec->data);
    rec->data = nullptr;
    rec->savedDataOnDisk = false;
    Delete(rec->fileId);
    Publish(rec);
    FcApiRerequest(rec->fileId, rec->baseId);
}

// Under the lock: an id in use as another record's delta source stays.
bool IsDeltaSource(const FcArchiveRec* self, uint32_t savedId) {
    for (FcArchiveRec* rec = s.pending.Head(); rec; rec = s.pending.Next(rec)) {
        if (rec != self && rec->deltaId && (rec->deltaId | FC_SAVED_ID) == savedId) return true;
    }
    return false;
}

// Expands, writes stream 0 and links the base id: true when done. A map's stream 0 goes first: its expansion
// adds stream 1 beside it.
bool Land(FcArchiveRec* rec, bool heavyHeld, bool flush) {
    bool map = DnBloatGetFileType(rec->outputBytes, rec->data) == DN_BLOAT_TYPE_MAP;
    if (!rec->incrementalBloat) {
        ASSERT(!rec->savedFileOpened);
        CloseDelta(rec);
        SetDelta(rec, 0);
        rec->savedDataOnDisk = false;
        Delete(rec->fileId);
        if (map) Write(rec->fileId, 0, rec->data, rec->outputBytes, 0);
    }
    TArray<uint8_t> expanded;
    bool failed = false;
    DnBloatJob** job = rec->incrementalBloat || heavyHeld ? &rec->incrementalBloat : nullptr;
    do {
        expanded.SetCount(0);
        DnBloatFile(rec->fileId, rec->outputBytes, rec->data, &failed, &expanded, job);
    } while (flush && rec->incrementalBloat);
    if (rec->incrementalBloat) return false;
    if (failed) {
        LogMsgA(LOG_TYPE_ERROR, "FcArchive: file %#08x could not be expanded", rec->fileId);
        GiveUp(rec);
        return false;
    }
    if (!map) {
        bool replaced = expanded.Count() != 0;
        Write(rec->fileId, 0, replaced ? expanded.Ptr() : rec->data, replaced ? expanded.Count() : rec->outputBytes, 0);
    }
    // A full disk: the file would be gone at the next start, so it counts as a failed delivery.
    if (ExeFileWriteFailed(s.archive)) {
        LogMsgA(LOG_TYPE_ERROR, "FcArchive: file %#08x not stored: the archive cannot be written", rec->fileId);
        GiveUp(rec);
        return false;
    }
    for (;;) {
        uint32_t lowest, highest;
        if (!ExeFileGetLinkRange(s.archive, rec->baseId | FC_SAVED_ID, &lowest, &highest) || highest <= rec->fileId)
            break;
        {
            CArcScope scope;
            if (IsDeltaSource(rec, highest)) break;
        }
        Delete(highest);
    }
    if (rec->fileId != rec->baseId && !Link(rec->baseId, rec->fileId)) {
        LogMsgA(LOG_TYPE_ERROR, "FcArchive: base %#08x could not be linked to %#08x", rec->baseId, rec->fileId);
        GiveUp(rec);
        return false;
    }
    if (rec->baseId == FC_BASE_ID_MANIFEST || rec->baseId == FC_BASE_ID_DEP_TABLE) {
        unsigned error = FcApiDepTableLanded(rec->baseId, rec->outputBytes, rec->data);
        if (error) {
            FcApiCheckDepTable(rec->fileId, rec->baseId, error);
            GiveUp(rec);
            return false;
        }
    }
    return true;
}

// One step on a busy record, without the lock.
unsigned Step(FcArchiveRec* rec, bool heavyHeld, bool flush) {
    ASSERT(!t_lockDepth);
    if (flush && !rec->incrementalBloat) {
        SaveData(rec);
        return STEP_DONE;
    }
    if (rec->savedDataOnDisk && !rec->data) {
        if (!rec->savedFileOpened &&
            !ExeFileOpen(s.archive, rec->fileId, PARK_STREAM, FILE_OPEN_READ, &rec->savedFileOpened)) {
            rec->savedDataOnDisk = false;
            Publish(rec);
            return STEP_IDLE;
        }
        if (!ExeFileIsReady(s.archive, rec->fileId, PARK_STREAM)) return STEP_WAIT;
        bool restored = Unpark(rec);
        ExeFileClose(s.archive, rec->fileId, PARK_STREAM, &rec->savedFileOpened);
        if (!restored) {
            GiveUp(rec);
            return STEP_IDLE;
        }
    }
    if (rec->data && rec->compressedBytes) {
        if (rec->deltaId && !rec->deltaFileOpened &&
            !ExeFileOpen(s.archive, rec->deltaId | FC_SAVED_ID, 0, FILE_OPEN_READ, &rec->deltaFileOpened))
            SetDelta(rec, 0);
        if (rec->deltaId && !ExeFileIsReady(s.archive, rec->deltaId | FC_SAVED_ID, 0)) return STEP_WAIT;
        if (!Decompress(rec)) {
            GiveUp(rec);
            return STEP_IDLE;
        }
    }
    if (!rec->data) return STEP_IDLE;
    if (rec->bloatKind == KIND_UNKNOWN) rec->bloatKind = DnBloatFileKind(rec->outputBytes, rec->data);
    if (rec->bloatKind & DN_BLOAT_KIND_CLIENT_CONTEXT) {
        EventContext* client = s.clientContext;
        if (!client) {
            SaveData(rec);
            return STEP_DONE;
        }
        if (!PropContextGet() || EventContextGetActive() != client) return STEP_CLIENT;
    }
    if (heavyHeld && (rec->bloatKind & DN_BLOAT_KIND_HEAVY)) return STEP_IDLE;
    return Land(rec, heavyHeld, flush) ? STEP_DONE : STEP_WAIT;
}

// Under the lock, held once: the lock is released around the step.
unsigned RunStep(FcArchiveRec* rec, bool heavyHeld, bool flush) {
    // A record with nothing waiting is not handed to a step, so a delivery never meets one at work.
    if (!rec->held && !rec->incrementalBloat) return flush ? STEP_DONE : STEP_IDLE;
    ASSERT(t_lockDepth == 1);
    rec->busy = true;
    Unlock();
    unsigned result = Step(rec, heavyHeld, flush);
    Lock();
    rec->busy = false;
    return result;
}

// Under the lock. Records land strictly in lane order, at most one per pass.
unsigned Pass(unsigned lane, bool flush) {
    TList<FcArchiveRec>& list = s.lanes[lane];
    FcArchiveRec cursor = {};
    for (FcArchiveRec* rec = list.Head(); rec;) {
        if (!rec->fileId) {
            rec = list.Next(rec);
            continue;
        }
        if (!flush &&
            ((s.backgroundExclusive && (rec->bloatKind & DN_BLOAT_KIND_HEAVY)) || rec->priority < s.threshold))
            return 0;
        // The cursor keeps the place while the lock is released: the record itself may move meanwhile.
        list.Link(&cursor, LIST_LINK_AFTER, rec);
        unsigned result = RunStep(rec, s.backgroundExclusive && !flush, flush);
        FcArchiveRec* next = list.Next(&cursor);
        list.Unlink(&cursor);
        switch (result) {
        case STEP_IDLE:
            if (!flush) return 0;
            Free(rec);
            return PASS_COMPLETED | PASS_AGAIN;
        case STEP_DONE: Free(rec); return PASS_COMPLETED | PASS_AGAIN;
        case STEP_WAIT: return PASS_AGAIN;
        case STEP_CLIENT:
            ASSERT(lane == LANE_BG);
            s.lanes[LANE_BG].Unlink(rec);
            rec->lane = LANE_FG;
            Place(rec, rec->priority);
            rec = next;
            break;
        default: ASSERT_SWITCH(result);
        }
    }
    return 0;
}

int BgProc(void*) {
    if (s.guard.exchange(true)) return 1;
    unsigned result;
    bool exclusive;
    {
        CArcScope scope;
        result = s.archive ? Pass(LANE_BG, false) : 0;
        exclusive = s.backgroundExclusive;
    }
    FcApiAfterWork((result & PASS_COMPLETED) != 0);
    s.guard = false;
    if (!(result & PASS_AGAIN)) return -1; // until kicked
    return exclusive ? 1 : 0;
}

// The client context ends: what its lane holds is parked, to land after the next start.
void QuitProc(const EventHdr*, const void*) {
    TakeGuard();
    {
        CArcScope scope;
        TList<FcArchiveRec>& list = s.lanes[LANE_FG];
        for (FcArchiveRec* rec = list.Head(); rec;) {
            if (!rec->fileId) {
                rec = list.Next(rec);
                continue;
            }
            if (RunStep(rec, false, true) == STEP_WAIT) {
                Unlock();
                ExeSleep(1);
                Lock();
            } else {
                Free(rec);
            }
            rec = list.Head();
        }
        s.clientContext = nullptr;
    }
    s.guard = false;
}

} // namespace

void FcArchiveInit(ExeFileArchive* archive, ExeFileArchive* staticArchive, PropContext* context) {
    {
        CArcScope scope;
        ASSERT(!s.archive && !s.pending.Head());
        s.archive = archive;
        s.staticArchive = staticArchive;
        if (!s.pending.SlotCount()) s.pending.SetSlotCount(64);
        for (unsigned lane = 0; lane < LANES; ++lane) {
            for (unsigned priority = FILECLI_NUM_PRIORITY; priority--;) {
                FcArchiveRec& marker = s.markers[lane][priority];
                marker.priority = priority;
                marker.lane = lane;
                s.lanes[lane].Link(&marker, LIST_LINK_BEFORE, nullptr);
            }
        }
        s.threshold = 0;
        s.backgroundExclusive = false;
    }
    ExeTimer* timer;
    ExeTimerCreate(&timer, BgProc, -1, nullptr, context);
    CArcScope scope;
    s.bgTimer = timer;
    Kick();
}

void FcArchiveBindContext() {
    s.clientContext = EventContextGetActive();
    EventRegister(EVENT_QUIT, QuitProc, 0);
}

unsigned FcArchiveCheckFile(FcDepSortContext** sortContext, unsigned priority, uint32_t fileId, uint32_t baseId,
                            uint32_t* deltaId, bool* dataAtHand) {
    ASSERT(priority < FILECLI_NUM_PRIORITY);
    ASSERT(fileId && !(fileId & FC_SAVED_ID) && baseId && !(baseId & FC_SAVED_ID));
    CArcScope scope;
    *deltaId = 0;
    *dataAtHand = false;
    if (!s.archive) return 0;
    if (FcArchiveRec* rec = Find(fileId)) {
        if (Raise(sortContext, rec, priority)) Kick();
        *deltaId = rec->deltaId;
        *dataAtHand = rec->held;
        return 0;
    }
    if (InArchive(s.archive, fileId, baseId) || (s.staticArchive && InArchive(s.staticArchive, fileId, baseId)))
        return 1;
    uint32_t delta = Prepare(fileId, baseId);
    FcArchiveRec* rec = new (ALLOCZERO(sizeof(FcArchiveRec))) FcArchiveRec();
    rec->fileId = fileId;
    rec->baseId = baseId;
    rec->deltaId = delta;
    rec->lane = LANE_BG;
    rec->bloatKind = KIND_UNKNOWN;
    s.pending.Add(rec, HashDword(&rec->fileId));
    Place(rec, priority);
    *deltaId = delta;
    if (ExeFileExists(s.archive, fileId, PARK_STREAM)) {
        rec->savedDataOnDisk = true;
        rec->held = true;
        *dataAtHand = true;
        if (priority >= s.threshold) Kick();
    }
    return 0;
}

void FcArchiveReceive(uint32_t fileId, uint32_t deltaIdSent, uint32_t crc, unsigned outputBytes,
                      unsigned compressedBytes, uint8_t* data) {
    CArcScope scope;
    FcArchiveRec* rec = s.archive ? Find(fileId) : nullptr;
    if (!rec || rec->held) {
        if (s.archive) LogMsgA(LOG_TYPE_ERROR, "FcArchive: file %#08x arrived with no place to land", fileId);
        MemFree(data);
        return;
    }
    if (rec->deltaId != deltaIdSent) {
        CloseDelta(rec);
        rec->deltaId = deltaIdSent;
    }
    // The delta source is read meanwhile.
    if (rec->deltaId && !rec->deltaFileOpened)
        ExeFileOpen(s.archive, rec->deltaId | FC_SAVED_ID, 0, FILE_OPEN_READ, &rec->deltaFileOpened);
    rec->crc = crc;
    rec->outputBytes = outputBytes;
    rec->compressedBytes = compressedBytes;
    rec->data = data;
    rec->held = true;
    rec->bloatKind = KIND_UNKNOWN;
    if (rec->priority < s.threshold)
        SaveData(rec);
    else
        Kick();
}

void FcArchiveSetMode(unsigned threshold, bool backgroundExclusive) {
    CArcScope scope;
    s.threshold = threshold;
    s.backgroundExclusive = backgroundExclusive;
    Kick();
}

void FcArchiveLowerAll() {
    CArcScope scope;
    for (unsigned lane = 0; lane < LANES; ++lane) {
        TList<FcArchiveRec>& list = s.lanes[lane];
        for (FcArchiveRec* rec = list.Head(); rec; rec = list.Next(rec)) {
            if (rec->fileId) rec->priority = 0;
        }
        // Every record now lies between the marker of priority 1 and that of priority 0.
        list.Link(&s.markers[lane][1], LIST_LINK_AFTER, nullptr);
        list.Link(&s.markers[lane][2], LIST_LINK_AFTER, nullptr);
    }
}

void FcArchiveScrub() {
    CArcScope scope;
    if (!s.archive) return;
    TArray<FcDepPair> pairs;
    FcDepListAll(&pairs);
    std::sort(pairs.Ptr(), pairs.Term(), [](const FcDepPair& a, const FcDepPair& b) { return a.baseId < b.baseId; });
    TArray<FileRecord> records;
    ExeFileEnumIds(s.archive, &records);
    std::sort(records.Ptr(), records.Term(),
              [](const FileRecord& a, const FileRecord& b) { return a.lowestId < b.lowestId; });
    ExeFileSetAutoCommit(s.archive, false);
    uint32_t last = 0;
    for (unsigned i = 0; i < records.Count(); ++i) {
        uint32_t lowest = records[i].lowestId;
        uint32_t highest = records[i].highestId;
        if (lowest < SCRUB_FIRST_ID || (lowest & FC_SAVED_ID) || lowest == last) continue;
        last = lowest;
        const FcDepPair* pair = std::lower_bound(pairs.Ptr(), pairs.Term(), lowest,
                                                 [](const FcDepPair& a, uint32_t key) { return a.baseId < key; });
        if (pair == pairs.Term() || pair->baseId != lowest || pair->fileId == highest) continue;
        if (Find(highest)) continue; // in flight: its landing decides
        SaveId(lowest);
        if (highest != lowest && !(highest & FC_SAVED_ID)) SaveId(highest);
    }
    Commit();
}

void FcArchiveForget(uint32_t fileId) {
    CArcScope scope;
    FcArchiveRec* rec = s.archive ? Find(fileId) : nullptr;
    if (rec && !rec->busy && !rec->held && !rec->incrementalBloat) Free(rec);
}

void FcArchiveShutdown() {
    ASSERT(!s.clientContext);
    ExeTimer* timer;
    {
        CArcScope scope;
        timer = s.bgTimer;
        s.bgTimer = nullptr;
    }
    if (timer) ExeTimerDelete(timer, EXE_TIMER_WAIT);
    TakeGuard();
    for (unsigned lane : {LANE_BG, LANE_FG}) {
        for (;;) {
            unsigned result;
            {
                CArcScope scope;
                result = s.archive ? Pass(lane, true) : 0;
            }
            if (!result) break;
            if (result == PASS_AGAIN) ExeSleep(1);
        }
    }
    {
        CArcScope scope;
        ASSERT(!s.pending.Head());
        s.pending.Destroy();
        for (unsigned lane = 0; lane < LANES; ++lane)
            s.lanes[lane].UnlinkAll();
        s.archive = nullptr;
        s.staticArchive = nullptr;
    }
    s.guard = false;
}

void FcArchiveDeleteIds(uint32_t fileId, uint32_t baseId) {
    CArcScope scope;
    if (!s.archive) return;
    Delete(fileId);
    Delete(baseId);
    Commit();
}

void FcArchiveLinkBase(uint32_t fileId, uint32_t baseId) {
    CArcScope scope;
    if (!s.archive || fileId == baseId || InArchive(s.archive, fileId, baseId)) return;
    Delete(baseId);
    if (!Link(baseId, fileId))
        LogMsgA(LOG_TYPE_ERROR, "FcArchive: base %#08x could not be linked to %#08x", baseId, fileId);
}

bool FcArchiveReadFile(ExeFileArchive* archive, uint32_t fileId, TArray<uint8_t>* data) {
    unsigned opened = 0;
    if (!ExeFileOpen(archive, fileId, 0, FILE_OPEN_READ, &opened) || !opened) return false;
    while (!ExeFileIsReady(archive, fileId, 0))
        ExeSleep(1);
    unsigned bytes;
    const void* contents = ExeFileRead(archive, fileId, 0, &bytes);
    data->SetCount(0);
    data->AddBytes(contents, bytes);
    ExeFileBufferRelease(contents);
    ExeFileClose(archive, fileId, 0, &opened);
    return true;
}

bool FcArchiveIsLockHeld() {
    return t_lockDepth != 0;
}

unsigned FileCliPump() {
    {
        CArcScope scope;
        if (!s.archive) return 0;
        ASSERT(s.clientContext && s.clientContext == EventContextGetActive());
    }
    if (s.guard.exchange(true)) return 0;
    unsigned result;
    {
        CArcScope scope;
        result = Pass(LANE_FG, false);
    }
    s.guard = false;
    bool completed = (result & PASS_COMPLETED) != 0;
    FcApiAfterWork(completed);
    return completed;
}

#ifdef VANDREL_TEST_HOOKS
void FcArchiveSetHookForTest(FcArchiveHookForTest hook) {
    s_hook = hook;
    s_changes = 0;
}

unsigned FcArchiveGetPriorityForTest(uint32_t fileId) {
    CArcScope scope;
    FcArchiveRec* rec = Find(fileId);
    return rec ? rec->priority : FILECLI_NUM_PRIORITY;
}

unsigned FcArchiveGetLaneForTest(uint32_t fileId) {
    CArcScope scope;
    FcArchiveRec* rec = Find(fileId);
    return rec ? rec->lane : LANES;
}
#endif
