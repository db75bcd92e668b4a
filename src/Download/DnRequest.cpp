/*
 * Turns lists of file ids into file client tasks and tells waiting code when they are through.
 * DownloadRequest gathers ids in the batch or issues them at once; Flush issues the batch, and
 * functions that depend on the full set of requests call it first. Requests with a cancelable flag
 * leave a record, from which a pause cancels and a resume issues them anew. Busy is set by Issue
 * and cleared only in CheckComplete, so stored callbacks run when someone asks for the progress.
 * All of it shares the one State.
 */
#include <atomic>
#include <initializer_list>
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Const/Const.h"
#include "Download/DnLocal.h"
#include "Download/DnTrack.h"
#include "Download/Download.h"
#include "Net/FileCli/FileCli.h"

// The queue of the game's content requests: a batch while batching, two lists of requests that may be cancelled,
// paused and issued again, and the callbacks that wait for the downloads.

namespace {

constexpr int DN_TASK_WAITING = -1; // until the pause ends

#ifdef VANDREL_TEST_HOOKS
std::atomic<DownloadRequestObserverForTest> s_observer;
#endif

struct DnRequest {
    TArray<uint32_t> ids;
    unsigned flags;
    TLink<DnRequest> link;
    int task;
};

using RequestList = TListDeclare<DnRequest, &DnRequest::link>;

struct State {
    bool busy;
    bool paused;
    // 0 issues requests at once; any other mode gathers them.
    unsigned batchMode;
    TArray<uint32_t> batch;
    // One set for the whole batch, so a request with other flags flushes it first.
    unsigned batchFlags;
    RequestList cancelable;
    RequestList extra;
    TArray<DownloadCallback> idle;     // sorted by address
    TArray<DownloadCallback> complete; // sorted by address
};
State s;

void FreeList(RequestList* list) {
    while (DnRequest* request = list->Head()) {
        list->Unlink(request);
        // Built with placement new, so the destructor runs by hand before the memory goes. The
        // tasks are left alone.
        request->~DnRequest();
        MemFree(request);
    }
}

int Issue(unsigned count, const uint32_t* ids, unsigned flags) {
    ASSERT(count && DownloadIsEnabled());
    ASSERT(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) ||
           (flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA)));
    ASSERT(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive());
    // A cancelable request made during a pause gets no task yet; the resume issues it. Other
    // requests go through.
    if (s.paused && (flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA))) return DN_TASK_WAITING;
    // High priority wins over low: 2 for high, else 0 for low, else 1. The option bits are then
    // added to that number.
    unsigned fileFlags = (flags & DOWNLOAD_FLAG_HIGH_PRIORITY) ? 2u : (flags & DOWNLOAD_FLAG_LOW_PRIORITY) ? 0u : 1u;
    if (flags & DOWNLOAD_FLAG_NO_DEPENDENCIES) fileFlags |= FILECLI_REQUEST_NO_DEPENDENCIES;
    if (flags & DOWNLOAD_FLAG_ALL_FILES) fileFlags |= FILECLI_REQUEST_WHOLE_TABLE;
    int task = (int)FileCliRequest(ids, count, fileFlags);
    s.busy = true;
    return task;
}

// Issues the request and keeps it in its list, when it has one.
void IssueAndKeep(unsigned count, const uint32_t* ids, unsigned flags) {
    int task = Issue(count, ids, flags);
    // The extra list wins when both flags are set. A request with neither leaves no record, so a
    // pause or a cancel cannot reach it.
    RequestList* list = (flags & DOWNLOAD_FLAG_CANCELABLE_EXTRA) ? &s.extra
                        : (flags & DOWNLOAD_FLAG_CANCELABLE)     ? &s.cancelable
                                                                 : nullptr;
    if (!list) return;
    DnRequest* request = new (ALLOCZERO(sizeof(DnRequest))) DnRequest();
    request->ids.SetGrowthStep(64);
    // Copied, as a resume needs the ids after the batch or the caller's array is gone.
    for (unsigned i = 0; i < count; ++i)
        request->ids.Add(ids[i]);
    request->flags = flags;
    request->task = task;
    list->Link(request, LIST_LINK_BEFORE, nullptr);
}

void Flush() {
    if (!s.batch.Count()) return;
    IssueAndKeep(s.batch.Count(), s.batch.Ptr(), s.batchFlags);
    s.batch.SetCount(0);
    if (s.batchFlags & DOWNLOAD_FLAG_TRACK) DnTrackReleaseHold();
}

bool Pending(const DnRequest* request) {
    // The waiting mark is no task number, so it is tested before the file client is asked.
    return request->task != DN_TASK_WAITING && FileCliGetTaskState((uint32_t)request->task) < FC_STATE_DONE;
}

void CancelPending(RequestList* list) {
    for (DnRequest* request = list->Head(); request; request = list->Next(request)) {
        if (Pending(request)) FileCliCancelTask((uint32_t)request->task);
    }
    FreeList(list);
}

bool Remove(TArray<DownloadCallback>* callbacks, DownloadCallback callback) {
    for (unsigned i = 0; i < callbacks->Count(); ++i) {
        if ((*callbacks)[i] != callback) continue;
        // Keeps the address order that Insert relies on.
        callbacks->DeleteOrdered(i);
        return true;
    }
    return false;
}

void Insert(TArray<DownloadCallback>* callbacks, DownloadCallback callback) {
    unsigned i = 0;
    // Stops at the first address not below the new one: between 0x100 and 0x300, 0x200 goes in at
    // index 1. A callback already there is not added twice.
    while (i < callbacks->Count() && (uintptr_t)(*callbacks)[i] < (uintptr_t)callback)
        ++i;
    if (i < callbacks->Count() && (*callbacks)[i] == callback) return;
    *callbacks->InsertAt(i) = callback;
}

// From the end: a callback may register more.
void RunAll(TArray<DownloadCallback>* callbacks) {
    while (callbacks->Count()) {
        // Taken out before it runs, so a callback can change the array without upsetting an index
        // here.
        DownloadCallback callback = callbacks->Top();
        callbacks->Trunc(callbacks->Count() - 1);
        callback();
    }
}

} // namespace

void DownloadRequest(unsigned count, const uint32_t* ids, unsigned flags) {
#ifdef VANDREL_TEST_HOOKS
    // Sees the ids even while downloads are disabled; the local copy holds if another thread
    // clears s_observer meanwhile.
    if (DownloadRequestObserverForTest observer = s_observer)
        for (unsigned i = 0; i < count; ++i)
            observer(ids[i]);
#endif
    if (count && DownloadIsEnabled()) {
        if (s.batch.Count() && (!s.batchMode || flags != s.batchFlags)) Flush();
        if (s.batchMode) {
            s.batch.SetGrowthStep(64);
            for (unsigned i = 0; i < count; ++i)
                s.batch.Add(ids[i]);
            s.batchFlags = flags;
            // Flush releases the track hold once the batch goes out.
            return;
        }
        IssueAndKeep(count, ids, flags);
    }
    if (flags & DOWNLOAD_FLAG_TRACK) DnTrackReleaseHold();
}

void DownloadCancelQueued() {
    Flush();
    CancelPending(&s.cancelable);
    CancelPending(&s.extra);
}

// A record whose task a pause cancelled waits (task -1) for the resume, however many pauses come before it.
void DownloadSetPaused(bool paused) {
    if (paused) {
        for (RequestList* list : {&s.cancelable, &s.extra}) {
            DnRequest* next;
            for (DnRequest* request = list->Head(); request; request = next) {
                // Read first, because a finished request is freed below.
                next = list->Next(request);
                if (request->task == DN_TASK_WAITING) continue;
                if (FileCliGetTaskState((uint32_t)request->task) >= FC_STATE_DONE) {
                    list->Unlink(request);
                    request->~DnRequest();
                    MemFree(request);
                    continue;
                }
                FileCliCancelTask((uint32_t)request->task);
                request->task = DN_TASK_WAITING;
            }
        }
        s.paused = true;
        return;
    }
    // Must come before the loop: while paused is set, Issue hands back the waiting mark and
    // nothing would start.
    s.paused = false;
    for (RequestList* list : {&s.cancelable, &s.extra}) {
        for (DnRequest* request = list->Head(); request; request = list->Next(request)) {
            if (request->task == DN_TASK_WAITING)
                request->task = Issue(request->ids.Count(), request->ids.Ptr(), request->flags);
        }
    }
}

void DownloadSetMode(unsigned mode) {
    // The gathered batch goes out under the old mode and priority.
    Flush();
    unsigned fileMode;
    switch (mode) {
    case 0:
    case 3: fileMode = 1; break;
    case 1:
    case 2: fileMode = FILECLI_MODE_BG_EXCLUSIVE | 2; break;
    case 4: fileMode = FILECLI_MODE_FAST_WINDOW | FILECLI_MODE_BG_EXCLUSIVE | 2; break;
    default: ASSERT_SWITCH(mode);
    }
    // Modes 0 and 3 give the same file mode, but only 0 turns batching off.
    s.batchMode = mode;
    FileCliSetPriorityMode(fileMode);
}

bool DownloadIsBusy() {
    return s.busy;
}

void DownloadPump() {
    ASSERT(PropIsInteractive());
    Flush();
    FileCliPump();
}

void DownloadPumpFileClient() {
    // Unlike DownloadPump, this leaves the batch gathering.
    FileCliPump();
}

void DownloadWhenIdle(DownloadCallback callback, bool whenComplete) {
    // Batched ids do not count as busy until issued; without the flush the callback could run at
    // once, ahead of them.
    Flush();
    if (!s.busy) {
        callback();
        return;
    }
    Insert(whenComplete ? &s.complete : &s.idle, callback);
}

void DownloadCancelWhenIdle(DownloadCallback callback) {
    Flush();
    Remove(&s.idle, callback);
    Remove(&s.complete, callback);
}

namespace {

// Flushes the batch and reads the file client's progress.
unsigned ReadProgress(FileCliProgress* progress) {
    Flush();
    FileCliPump();
    return FileCliGetProgress(progress);
}

// Every request counted: the idle callbacks run; everything complete: the complete callbacks too.
void CheckComplete(unsigned state, const FileCliProgress& progress) {
    if (progress.downloadIndex != progress.indexTotal) return;
    s.busy = false;
    RunAll(&s.idle);
    if (state != FC_STATE_DONE) return;
    // During a pause the records stay, since the resume issues the waiting ones from them.
    if (!s.paused) {
        FreeList(&s.cancelable);
        FreeList(&s.extra);
    }
    RunAll(&s.complete);
}

} // namespace

void DownloadGetProgress(unsigned* bytesDone) {
    FileCliProgress progress;
    unsigned state = ReadProgress(&progress);
    *bytesDone = DnTrackGetBytes(state, progress);
    // Comes last, as callbacks may make new requests; the caller's number is settled before.
    CheckComplete(state, progress);
}

void DownloadGetProgressEx(unsigned* stamp, unsigned* percent, unsigned* phase, unsigned* bytesDone,
                           unsigned* bytesPerSecond, unsigned* filesRemaining) {
    FileCliProgress progress;
    unsigned state = ReadProgress(&progress);
    DnTrackDetail detail;
    DnTrackGetDetail(state, progress, &detail);
    *stamp = detail.stamp;
    *percent = detail.percent;
    *phase = detail.phase;
    *bytesDone = detail.bytes;
    *bytesPerSecond = detail.rate;
    *filesRemaining = detail.filesRemaining;
    CheckComplete(state, progress);
}

void DownloadTrackStart(bool hold, bool loadingScreen) {
    // Requests gathered so far go out before tracking begins.
    Flush();
    DnTrackStart(hold, loadingScreen);
}

void DownloadTrackStop() {
    DnTrackStop();
}

bool DownloadIsLoadingScreenActive() {
    return ITrackIsLoadingScreenActive();
}

void DownloadRequestManifests() {
    CancelPending(&s.extra);
    unsigned count = 0;
    const uint32_t* ids = ConstManifestGetName(CONST_MANIFEST_CONTENT, &count);
    DownloadRequest(count, ids, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    ids = ConstManifestGetName(CONST_MANIFEST_BACKGROUND, &count);
    // Low priority is allowed only with a cancelable flag, as Issue asserts.
    DownloadRequest(count, ids, DOWNLOAD_FLAG_CANCELABLE_EXTRA | DOWNLOAD_FLAG_LOW_PRIORITY);
}

void DownloadRequestManifest() {
    CancelPending(&s.extra);
    unsigned count = 0;
    const uint32_t* ids = ConstManifestGetName(CONST_MANIFEST_CONTENT, &count);
    // With no flags no record is kept, so a pause leaves this request running.
    DownloadRequest(count, ids, 0);
}

void DnRequestDropAll() {
    // A batch left here would meet the DownloadIsEnabled assertion in Issue at the next Flush.
    // Busy and the callbacks stay as they are.
    s.batch.SetCount(0);
    FreeList(&s.cancelable);
    FreeList(&s.extra);
}

#ifdef VANDREL_TEST_HOOKS
void DownloadSetRequestObserverForTest(DownloadRequestObserverForTest observer) {
    s_observer = observer;
}

unsigned DownloadGetModeForTest() {
    return s.batchMode;
}
#endif
