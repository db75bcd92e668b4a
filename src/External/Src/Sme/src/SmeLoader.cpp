/*
 * Moves a sound's open off the calling thread. SmeLoaderRequest copies what the open needs into a
 * request, links it at the queue's tail and wakes the worker, whose Pass takes requests from the
 * head until none are left. The worker's lock guards just the queue, so callers can add requests
 * while a sound is being opened. Whoever unlinks a request completes and frees it: Pass as a rule,
 * SmeLoaderShutdown for what is left once the thread has stopped.
 */
#include <cstring>
#include <new>

#include "SmeGlobals.h"
#include "SmeLoader.h"
#include "SmeMemory.h"
#include "SmeString.h"
#include "SmeSystem.h"
#include "SmeThread.h"
#include "SmeVoice.h"

namespace {

constexpr int NAME_UNITS = 256;

struct Request {
    SmeListNode link;
    SmeSystem* system;
    SmeSound* sound;
    uint32_t mode;
    const void* data;          // memory opens: the caller's data
    char16_t name[NAME_UNITS]; // other opens: the name, 8-bit names in the low bytes' order as given
    SmeSoundExInfo exInfo;
    bool hasExInfo;
};

struct Worker {
    SmeThread thread;
    SmeCriticalSection* lock = nullptr;
    SmeListNode queue;
};

Worker* g_worker = nullptr;

// The held flag goes up before the open state changes and comes down after the callback has
// returned, so it covers both. The result is stored before the state that announces it.
void Complete(Request* request, SmeResult result) {
    SmeSound* sound = request->sound;
    sound->openResult = result;
    sound->state |= SME_SOUND_HELD;
    sound->openState = result == SME_OK ? SME_OPEN_READY : SME_OPEN_ERROR;
    if (request->hasExInfo && request->exInfo.openedCallback) {
        sound->userData = request->exInfo.userData;
        request->exInfo.openedCallback(sound, result);
    }
    sound->state &= ~SME_SOUND_HELD;
}

SmeResult Pass(void* data) {
    Worker* worker = (Worker*)data;
    for (;;) {
        Request* request = nullptr;
        {
            // The scope ends before the open, so a slow open does not block SmeLoaderRequest.
            SmeCriticalSectionScope held(worker->lock);
            if (SmeListIsEmpty(&worker->queue)) return SME_OK;
            request = (Request*)worker->queue.next->data;
            SmeListRemove(&request->link);
        }
        const void* name = request->data ? request->data : (const void*)request->name;
        SmeSound* sound = request->sound;
        SmeResult result = request->system->CreateSoundInternal(
            name, request->mode, request->hasExInfo ? &request->exInfo : nullptr, &sound);
        Complete(request, result);
        SME_MEM_FREE(request);
    }
}

// g_worker is set only once lock and thread both exist; a failure undoes the rest, so the next
// request starts afresh.
SmeResult StartWorker() {
    if (g_worker) return SME_OK;
    void* memory = SME_MEM_ALLOC(sizeof(Worker));
    if (!memory) return SME_ERR_MEMORY;
    Worker* worker = new (memory) Worker;
    SmeListInit(&worker->queue, nullptr);
    SmeResult result = SmeOsCriticalSectionCreate(&worker->lock, false);
    if (result == SME_OK)
        result = SmeThreadStart(&worker->thread, "SME thread for SME_NONBLOCKING", Pass, worker,
                                SME_THREAD_PRIORITY_ABOVE_NORMAL, 0, 32768, true, 0);
    if (result != SME_OK) {
        if (worker->lock) SmeOsCriticalSectionDelete(worker->lock);
        worker->~Worker();
        SME_MEM_FREE(memory);
        return result;
    }
    g_worker = worker;
    return SME_OK;
}

} // namespace

SmeResult SmeLoaderRequest(SmeSystem* system, SmeSound* sound, const void* nameOrData, uint32_t mode,
                           const SmeSoundExInfo* exInfo) {
    SmeResult result = StartWorker();
    if (result != SME_OK) return result;
    Request* request = (Request*)SME_MEM_CALLOC(sizeof(Request));
    if (!request) return SME_ERR_MEMORY;
    SmeListInit(&request->link, request);
    request->system = system;
    request->sound = sound;
    request->mode = mode;
    if (mode & (SME_MODE_OPEN_MEMORY | SME_MODE_OPEN_MEMORY_POINT)) {
        // Only the pointer is kept, so the caller's data must stay in place until the worker has
        // opened the sound.
        request->data = nameOrData;
    } else if (nameOrData && (mode & SME_MODE_UNICODE)) {
        const char16_t* from = (const char16_t*)nameOrData;
        // Stops at 255 units; the zeroed request supplies the terminator, so a name of 300 units
        // keeps its first 255.
        for (int i = 0; i < NAME_UNITS - 1 && from[i]; ++i)
            request->name[i] = from[i];
    } else if (nameOrData) {
        SmeStrCopyN((char*)request->name, (const char*)nameOrData, sizeof request->name - 1);
    }
    if (exInfo) {
        request->exInfo = *exInfo;
        request->hasExInfo = true;
    }
    {
        SmeCriticalSectionScope held(g_worker->lock);
        SmeListAddTail(&g_worker->queue, &request->link);
    }
    return SmeThreadWake(&g_worker->thread);
}

void SmeLoaderShutdown() {
    Worker* worker = g_worker;
    if (!worker) return;
    SmeThreadStop(&worker->thread);
    // The thread has ended, so the queue is emptied without the lock; opened callbacks still run,
    // now on this thread.
    while (!SmeListIsEmpty(&worker->queue)) {
        Request* request = (Request*)worker->queue.next->data;
        SmeListRemove(&request->link);
        Complete(request, SME_ERR_INTERNAL);
        SME_MEM_FREE(request);
    }
    SmeOsCriticalSectionDelete(worker->lock);
    worker->~Worker();
    SME_MEM_FREE(worker);
    g_worker = nullptr;
}
