#include <new>

#include "Base/Os/Linux/Exe/ExeTimer.h"
#include "Base/Os/OsLock.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Net/FileCli/FcForTest.h"
#include "Net/FileCli/FcLocal.h"

// The request bookkeeping: tasks name base ids for a caller, requests name the files in flight (shared by every
// task that needs one), and the sent list holds what the current server was asked for, in order.

namespace {

enum : unsigned {
    FC_FLAG_SERVER = 0x1,           // a server is current
    FC_FLAG_MANIFESTS = 0x2,        // a server announced the program file and the dependency table
    FC_FLAG_REQUESTED = 0x4,        // a task was asked for
    FC_FLAG_DEP_LOAD_STARTED = 0x8, //
    FC_FLAG_DEP_LOADED = 0x10,      // requests may be scheduled
};

enum : unsigned {
    FC_TASK_NO_DEPENDENCIES = 0x1,
    FC_TASK_POST_DONE = 0x2,
    FC_TASK_WHOLE_TABLE = 0x4,
};

enum : unsigned {
    FC_REQ_DOWNLOADED = 0x80000000u, // counted in the download index
    FC_REQ_RETRIED = 0x40000000,     // asked for again once after a corrupt delivery
    FC_REQ_WHOLE = 0x20000000,       // corrupt twice: asked for without a delta source
};

constexpr unsigned FC_MAX_OUTSTANDING = 32;
constexpr unsigned FC_CHECK_ALL = 0xFFFFFFFF;

// A property context's slot: the last task id it handed out. Tasks name it as their owner.
struct FcOwner {
    uint32_t lastTaskId;
};

struct FcRequest {
    uint32_t fileId; // first word: the request table's key; 0 for a cancel marker
    THashLink<FcRequest> link;
    TLink<FcRequest> reqLink; // the sent list
    unsigned refs;            // tasks and the sent list
    uint32_t baseId;
    uint32_t deltaIdSent;
    unsigned flags;
};

struct FcTask {
    TLink<FcTask> link;
    unsigned priority;
    uint32_t id;
    unsigned scanIndex;
    EventContext* ownerEvent; // null: nobody hears of the end
    FcOwner* owner;
    unsigned flags;
    bool expanded;
    TArray<uint32_t> baseIds;
    TArray<FcRequest*> requests; // in dependency order
};

struct State {
    CCritSect lock;
    TListDeclare<FcTask, &FcTask::link> tasks; // descending priority, first come first within one
    THashTableDeclare<FcRequest, &FcRequest::link> requests;
    TListDeclare<FcRequest, &FcRequest::reqLink> sent;
    unsigned sentCount; // sent entries with a file id
    unsigned flags;
    PropContext* property; // the file client's own, for its timers
    ExeFileArchive* archive;
    ExeFileArchive* staticArchive;
    uint32_t programFileId; // both from the first current server
    uint32_t depTableFileId;
    unsigned indexTotal;
    unsigned downloadIndex;
    unsigned skipped;
    unsigned bloatIndex;
    ExeTimer* depLoadTimer;
    FcDepSortContext* sortContext;
};
State s;

// The lock order: FcArchive and FcSrv release their locks before they call in here.
class CApiScope {
public:
    CApiScope() {
        ASSERT(!FcArchiveIsLockHeld());
        s.lock.Enter();
    }
    ~CApiScope() { s.lock.Leave(); }
    CApiScope(const CApiScope&) = delete;
    CApiScope& operator=(const CApiScope&) = delete;
};

bool ValidId(uint32_t id) {
    return id && !(id & FC_SAVED_ID);
}

FcOwner* Owner(bool create) {
    if (PropContextGet() == PROP_CONTEXT_NONE) return nullptr;
    FcOwner* owner = (FcOwner*)PropGet(PROP_SLOT_FILE_CLIENT);
    if (!owner && create) {
        owner = (FcOwner*)ALLOCZERO(sizeof(FcOwner));
        PropSet(PROP_SLOT_FILE_CLIENT, owner);
    }
    return owner;
}

FcTask* TaskFind(uint32_t id, const FcOwner* owner) {
    for (FcTask* task = s.tasks.Head(); task; task = s.tasks.Next(task)) {
        if (task->id == id && task->owner == owner) return task;
    }
    return nullptr;
}

FcRequest* FindRequest(uint32_t fileId) {
    return s.requests.SlotCount() ? s.requests.Find(fileId) : nullptr;
}

void MarkDownloaded(FcRequest* req) {
    if (req->flags & FC_REQ_DOWNLOADED) return;
    req->flags |= FC_REQ_DOWNLOADED;
    ++s.downloadIndex;
}

void Release(FcRequest* req) {
    ASSERT(req->refs);
    if (--req->refs) return;
    ASSERT(!req->reqLink.IsLinked());
    s.requests.Remove(req);
    if (req->fileId) {
        ++s.bloatIndex;
        if (!(req->flags & FC_REQ_DOWNLOADED)) {
            ++s.downloadIndex;
            ++s.skipped;
            FcArchiveForget(req->fileId);
        }
    }
    req->~FcRequest();
    MemFree(req);
}

FcRequest* NewRequest(uint32_t fileId, uint32_t baseId) {
    if (!s.requests.SlotCount()) s.requests.SetSlotCount(64);
    FcRequest* req = new (ALLOCZERO(sizeof(FcRequest))) FcRequest();
    req->fileId = fileId;
    req->baseId = baseId;
    s.requests.Add(req, HashDword(&req->fileId));
    return req;
}

void LinkSent(FcRequest* req) {
    ++req->refs;
    s.sent.Link(req, LIST_LINK_BEFORE, nullptr);
    if (req->fileId && !s.sentCount++) FcSrvSetRequestsOutstanding(true);
}

void UnlinkSent(FcRequest* req) {
    s.sent.Unlink(req);
    if (req->fileId && !--s.sentCount) FcSrvSetRequestsOutstanding(false);
    Release(req);
}

void FreeTask(FcTask* task) {
    s.tasks.Unlink(task);
    for (unsigned i = 0; i < task->requests.Count(); ++i)
        Release(task->requests[i]);
    task->~FcTask();
    MemFree(task);
}

// Owned by the calling thread's property context; at the head of the list, or after every task of its priority.
FcTask* CreateTask(unsigned priority, unsigned flags, bool atHead) {
    FcOwner* owner = Owner(true);
    ASSERT(owner);
    uint32_t id = owner->lastTaskId == 0xFFFFFFFF ? 1 : owner->lastTaskId + 1;
    ASSERT(!TaskFind(id, owner));
    owner->lastTaskId = id;
    FcTask* task = new (ALLOCZERO(sizeof(FcTask))) FcTask();
    task->priority = priority;
    task->id = id;
    task->ownerEvent = PropContextGet() ? EventContextGetActive() : nullptr;
    task->owner = owner;
    task->flags = flags;
    FcTask* before = nullptr;
    if (!atHead) {
        for (before = s.tasks.Head(); before && before->priority >= priority; before = s.tasks.Next(before)) {
        }
    } else {
        before = s.tasks.Head();
    }
    s.tasks.Link(task, LIST_LINK_BEFORE, before);
    return task;
}

// A file the archive already holds is not asked for.
void AddRequest(FcTask* task, uint32_t fileId, uint32_t baseId) {
    if (!fileId) return;
    // Versions take ids above their base: one below could never count as landed.
    if (!ValidId(fileId) || !ValidId(baseId) || fileId < baseId) {
        LogMsgA(LOG_TYPE_ERROR, "File client: file %#x of base %#x refused", fileId, baseId);
        return;
    }
    uint32_t deltaId;
    bool dataAtHand;
    if (FcArchiveCheckFile(&s.sortContext, task->priority, fileId, baseId, &deltaId, &dataAtHand)) return;
    FcRequest* req = FindRequest(fileId);
    if (!req) {
        req = NewRequest(fileId, baseId);
        ++s.indexTotal;
        if (dataAtHand) {
            MarkDownloaded(req);
            ++s.skipped;
        }
    }
    ++req->refs;
    task->requests.Add(req);
}

// False while the dependency table is missing.
bool Expand(FcTask* task) {
    if (task->expanded) return true;
    if (!(s.flags & FC_FLAG_DEP_LOADED)) return false;
    TArray<FcDepPair> pairs;
    if (task->flags & FC_TASK_WHOLE_TABLE) {
        FcDepListAll(&pairs);
    } else {
        for (unsigned i = 0; i < task->baseIds.Count(); ++i)
            pairs.Add({0, task->baseIds[i]});
    }
    FcDepExpand(&pairs, &s.sortContext, (task->flags & FC_TASK_NO_DEPENDENCIES) != 0);
    task->baseIds.Free();
    task->expanded = true;
    for (unsigned i = 0; i < pairs.Count(); ++i)
        AddRequest(task, pairs[i].fileId, pairs[i].baseId);
    return true;
}

// Requests travel in batches of up to 16, a new batch only while 16 of the 32 slots are free.
void Schedule() {
    if (!(s.flags & FC_FLAG_SERVER)) return;
    FcRequestEntry batch[FC_MAX_REQUESTS_PER_PACKET];
    unsigned count = 0;
    for (FcTask* task = s.tasks.Head(); task; task = s.tasks.Next(task)) {
        if (!Expand(task)) break;
        unsigned i = task->scanIndex;
        for (; i < task->requests.Count(); ++i) {
            FcRequest* req = task->requests[i];
            uint32_t deltaId;
            bool dataAtHand;
            if (FcArchiveCheckFile(&s.sortContext, task->priority, req->fileId, req->baseId, &deltaId, &dataAtHand) ||
                dataAtHand || req->reqLink.IsLinked())
                continue;
            if (s.sentCount >= FC_MAX_OUTSTANDING ||
                (!count && FC_MAX_OUTSTANDING - s.sentCount < FC_MAX_REQUESTS_PER_PACKET))
                break;
            req->deltaIdSent = (req->flags & FC_REQ_WHOLE) ? 0 : deltaId;
            LinkSent(req);
            batch[count++] = {req->fileId, req->deltaIdSent};
            if (count == FC_MAX_REQUESTS_PER_PACKET) {
                FcSrvSendRequests(count, batch);
                count = 0;
            }
        }
        task->scanIndex = i;
    }
    if (count) FcSrvSendRequests(count, batch);
}

// Drops the requests whose files are in the archive, up to the scan index or minIndex; a task left with none
// is finished and its owner hears of it.
void Complete(unsigned minIndex) {
    FcTask* next;
    for (FcTask* task = s.tasks.Head(); task; task = next) {
        next = s.tasks.Next(task);
        if (!task->expanded) continue;
        unsigned limit = task->scanIndex > minIndex ? task->scanIndex : minIndex;
        if (limit > task->requests.Count()) limit = task->requests.Count();
        for (unsigned i = 0; i < limit;) {
            FcRequest* req = task->requests[i];
            uint32_t deltaId;
            bool dataAtHand;
            if (!FcArchiveCheckFile(&s.sortContext, task->priority, req->fileId, req->baseId, &deltaId, &dataAtHand)) {
                ++i;
                continue;
            }
            task->requests.DeleteOrdered(i);
            if (i < task->scanIndex) --task->scanIndex;
            --limit;
            Release(req);
        }
        if (task->requests.Count()) continue;
        if (task->ownerEvent) {
            EventPostSyncMark(task->ownerEvent, task->id);
            if (task->flags & FC_TASK_POST_DONE) EventPostMsg(task->ownerEvent, nullptr, 0, &task->id, sizeof task->id);
        }
        // Freeing may free the next task's requests but never the next task.
        FreeTask(task);
    }
}

void ResetScans() {
    for (FcTask* task = s.tasks.Head(); task; task = s.tasks.Next(task))
        task->scanIndex = 0;
}

void FinishDepLoad() {
    FcArchiveScrub();
    s.flags |= FC_FLAG_DEP_LOADED;
}

// The dependency table from the static archive, else the primary archive, else the server. A damaged copy in
// the primary archive is deleted and fetched again.
int DepLoadProc(void*) {
    CApiScope scope;
    if (!s.archive) return -1;
    uint32_t fileId = s.depTableFileId;
    if (!ValidId(fileId)) {
        LogMsgA(LOG_TYPE_ERROR, "File client: no dependency table can be had (file %#x)", fileId);
        return -1;
    }
    TArray<uint8_t> data;
    bool loaded = false;
    if (s.staticArchive && FcArchiveReadFile(s.staticArchive, fileId, &data)) {
        loaded = !FcDepLoad(data.Count(), data.Ptr());
        if (!loaded)
            LogMsgA(LOG_TYPE_ERROR,
                    "Static archive contained corrupt depend table for file %u. Attempting to load from primary "
                    "archive.",
                    fileId);
    }
    if (!loaded && FcArchiveReadFile(s.archive, fileId, &data)) {
        unsigned error = FcDepLoad(data.Count(), data.Ptr());
        loaded = !error;
        if (error) FcApiCheckDepTable(fileId, FC_BASE_ID_DEP_TABLE, error);
        if (loaded) FcArchiveLinkBase(fileId, FC_BASE_ID_DEP_TABLE);
    }
    if (loaded) {
        FinishDepLoad();
    } else {
        FcTask* task = CreateTask(FILECLI_NUM_PRIORITY - 1, 0, true);
        task->expanded = true;
        AddRequest(task, fileId, FC_BASE_ID_DEP_TABLE);
    }
    Schedule();
    Complete(0);
    return -1;
}

void StartDepLoad() {
    s.flags |= FC_FLAG_DEP_LOAD_STARTED;
    ExeTimerCreate(&s.depLoadTimer, DepLoadProc, 0, nullptr, s.property);
}

// A property context that ends takes its tasks along.
void SlotDestroy(void* value) {
    {
        CApiScope scope;
        FcTask* next;
        for (FcTask* task = s.tasks.Head(); task; task = next) {
            next = s.tasks.Next(task);
            if (task->owner == value) FreeTask(task);
        }
    }
    MemFree(value);
}

[[maybe_unused]] const unsigned s_slotRegistered = PropRegisterDestroy(PROP_SLOT_FILE_CLIENT, SlotDestroy);

} // namespace

void FileCliSetArchives(ExeFileArchive* archive, ExeFileArchive* staticArchive, unsigned dnsFlags) {
    ASSERT(archive);
    FcArchiveBindContext();
    PropContext* property = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
    {
        CApiScope scope;
        ASSERT(!s.archive);
        s.archive = archive;
        s.staticArchive = staticArchive;
        s.property = property;
        s.flags = 0;
        s.programFileId = 0;
        s.depTableFileId = 0;
        s.indexTotal = s.downloadIndex = s.skipped = s.bloatIndex = 0;
    }
    FcArchiveInit(archive, staticArchive, property);
    FcSrvInit(dnsFlags, property);
}

void FileCliShutdown() {
    // Each of these waits for timers and callbacks that take the file-client lock.
    FcSrvShutdown();
    ExeTimer* timer;
    {
        CApiScope scope;
        timer = s.depLoadTimer;
        s.depLoadTimer = nullptr;
    }
    if (timer) ExeTimerDelete(timer, EXE_TIMER_WAIT);
    FcArchiveShutdown();
    {
        CApiScope scope;
        while (FcRequest* req = s.sent.Head())
            UnlinkSent(req);
        while (FcTask* task = s.tasks.Head())
            FreeTask(task);
        ASSERT(!s.requests.Head());
        s.requests.Destroy();
        if (s.property) PropContextDestroy(s.property);
        s.property = nullptr;
        s.archive = nullptr;
        s.staticArchive = nullptr;
        s.programFileId = 0;
        s.depTableFileId = 0;
        s.flags = 0;
        FcDepFreeContext(s.sortContext);
        s.sortContext = nullptr;
    }
    FcDepClear();
}

uint32_t FileCliRequest(const uint32_t* baseIds, unsigned count, unsigned flags) {
    ASSERT(baseIds);
    CApiScope scope;
    s.flags |= FC_FLAG_REQUESTED;
    if ((s.flags & FC_FLAG_MANIFESTS) && !(s.flags & FC_FLAG_DEP_LOAD_STARTED)) StartDepLoad();
    unsigned taskFlags = ((flags & FILECLI_REQUEST_NO_DEPENDENCIES) ? FC_TASK_NO_DEPENDENCIES : 0u) |
                         ((flags & FILECLI_REQUEST_POST_DONE) ? FC_TASK_POST_DONE : 0u) |
                         ((flags & FILECLI_REQUEST_WHOLE_TABLE) ? FC_TASK_WHOLE_TABLE : 0u);
    unsigned priority = flags & FILECLI_REQUEST_PRIORITY;
    ASSERT(priority < FILECLI_NUM_PRIORITY);
    FcTask* task = CreateTask(priority, taskFlags, false);
    for (unsigned i = 0; i < count; ++i) {
        ASSERT(baseIds[i]);
        task->baseIds.Add(baseIds[i]);
    }
    task->expanded = !count && !(taskFlags & FC_TASK_WHOLE_TABLE);
    uint32_t id = task->id;
    Schedule();
    Complete(0);
    return id;
}

uint32_t FileCliRequestProgramFile() {
    CApiScope scope;
    ASSERT(s.programFileId);
    FcTask* task = CreateTask(FILECLI_NUM_PRIORITY - 1, 0, true);
    task->expanded = true;
    AddRequest(task, s.programFileId, FC_BASE_ID_PROGRAM);
    uint32_t id = task->id;
    Schedule();
    Complete(0);
    return id;
}

void FileCliCancelTask(uint32_t taskId) {
    CApiScope scope;
    FcOwner* owner = Owner(false);
    FcTask* task = owner ? TaskFind(taskId, owner) : nullptr;
    if (!task) return;
    FreeTask(task);
    if (!s.tasks.Head()) {
        FcRequest* marker = NewRequest(0, 0);
        LinkSent(marker);
        FcSrvSendCancel();
    }
    // The remaining tasks' checks raise their own work again.
    FcArchiveLowerAll();
    Complete(FC_CHECK_ALL);
}

unsigned FileCliGetTaskState(uint32_t taskId) {
    CApiScope scope;
    FcOwner* owner = Owner(false);
    bool exists = taskId ? owner && TaskFind(taskId, owner) : s.tasks.Head() != nullptr;
    return exists ? FcSrvGetState() : FC_STATE_DONE;
}

unsigned FileCliGetManifestState(uint32_t* programFileId) {
    CApiScope scope;
    *programFileId = s.programFileId;
    return s.programFileId ? FC_STATE_DONE : FcSrvGetState();
}

unsigned FileCliGetProgress(FileCliProgress* progress) {
    ASSERT(progress);
    CApiScope scope;
    *progress = {};
    FcSrvGetProgress(progress);
    progress->downloadIndex = s.downloadIndex;
    progress->skipped = s.skipped;
    progress->bloatIndex = s.bloatIndex;
    progress->indexTotal = s.indexTotal;
    bool unexpanded = false;
    for (FcTask* task = s.tasks.Head(); task; task = s.tasks.Next(task))
        unexpanded |= !task->expanded;
    progress->busy = unexpanded || !s.programFileId;
    if (s.programFileId && !s.tasks.Head() && !s.requests.Head()) return FC_STATE_DONE;
    return FcSrvGetState();
}

void FileCliSetPriorityMode(unsigned mode) {
    FcArchiveSetMode(mode & FILECLI_MODE_THRESHOLD, (mode & FILECLI_MODE_BG_EXCLUSIVE) != 0);
    FcSrvSetWindowMode((mode & FILECLI_MODE_FAST_WINDOW) ? 1 : 0);
}

void FcApiOnServer(uint32_t programFileId, uint32_t depTableFileId) {
    CApiScope scope;
    if (!s.archive) return;
    if (programFileId) {
        if (!s.programFileId) {
            s.programFileId = programFileId;
            s.depTableFileId = depTableFileId;
        }
        s.flags |= FC_FLAG_SERVER | FC_FLAG_MANIFESTS;
        if ((s.flags & FC_FLAG_REQUESTED) && !(s.flags & FC_FLAG_DEP_LOAD_STARTED)) StartDepLoad();
        Schedule();
        Complete(0);
        return;
    }
    // Everything still needed goes to the next server.
    s.flags &= ~FC_FLAG_SERVER;
    ResetScans();
    while (FcRequest* req = s.sent.Head())
        UnlinkSent(req);
}

unsigned FcApiOnFileReceived(uint32_t fileId, uint32_t crc, unsigned outputBytes, unsigned compressedBytes,
                             uint8_t* data) {
    ASSERT(data && outputBytes && compressedBytes);
    CApiScope scope;
    FcRequest* req = fileId ? FindRequest(fileId) : nullptr;
    if (!req) {
        MemFree(data);
        return 0;
    }
    FcArchiveReceive(fileId, req->deltaIdSent, crc, outputBytes, compressedBytes, data);
    MarkDownloaded(req);
    if (req->reqLink.IsLinked()) UnlinkSent(req);
    Schedule();
    Complete(0);
    return 1;
}

// The server stops sending: the file it was sending stays asked for, the rest before the cancel goes.
void FcApiOnCancelReply(uint32_t fileId) {
    CApiScope scope;
    FcRequest* marker = s.sent.Head();
    FcRequest* kept = nullptr;
    for (; marker && marker->fileId; marker = s.sent.Next(marker)) {
        if (!kept && fileId && marker->fileId == fileId) kept = marker;
    }
    FcRequest* end = marker ? s.sent.Next(marker) : nullptr;
    for (FcRequest* req = kept ? s.sent.Next(kept) : s.sent.Head(); req != end;) {
        FcRequest* next = s.sent.Next(req);
        UnlinkSent(req);
        req = next;
    }
    ResetScans();
    // What is still needed goes out again now, not at the next delivery.
    Schedule();
    Complete(0);
}

void FcApiRerequest(uint32_t fileId, uint32_t baseId) {
    PropContext* context = PropContextGet();
    if (!context || context == PROP_CONTEXT_NONE) return;
    CApiScope scope;
    if (!s.archive) return;
    FcRequest* req = FindRequest(fileId);
    if (req && (req->flags & FC_REQ_RETRIED)) {
        req->flags |= FC_REQ_WHOLE;
        FcSrvDropCurrent();
    } else if (req) {
        req->flags |= FC_REQ_RETRIED;
    }
    FcTask* task = CreateTask(FILECLI_NUM_PRIORITY - 1, 0, true);
    task->expanded = true;
    AddRequest(task, fileId, baseId);
    // A request made just now counts this delivery as its first.
    if (!req && (req = FindRequest(fileId))) req->flags |= FC_REQ_RETRIED;
    Schedule();
    Complete(0);
}

unsigned FcApiDepTableLanded(uint32_t baseId, unsigned bytes, const void* data) {
    CApiScope scope;
    if (baseId != FC_BASE_ID_DEP_TABLE) {
        LogMsgA(LOG_TYPE_ERROR, "File client: base id %#x is no dependency table; stored unread", baseId);
        return 0;
    }
    if (s.flags & FC_FLAG_DEP_LOADED) return 0; // one table per run
    unsigned error = FcDepLoad(bytes, data);
    if (!error) FinishDepLoad();
    return error;
}

void FcApiCheckDepTable(uint32_t fileId, uint32_t baseId, unsigned error) {
    if (!error) return;
    LogMsgA(LOG_TYPE_ERROR, "File %#x:%#x corrupt (%u)", fileId, baseId, error);
    FcArchiveDeleteIds(fileId, baseId);
}

void FcApiAfterWork(bool completed) {
    CApiScope scope;
    Schedule();
    if (completed) Complete(0);
}

#ifdef VANDREL_TEST_HOOKS
void FcApiSetLastTaskIdForTest(uint32_t taskId) {
    CApiScope scope;
    Owner(true)->lastTaskId = taskId;
}
#endif
