#include <cerrno>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "SmeMemory.h"
#include "SmeOs.h"
#include "SmeString.h"
#include "SmeThread.h"

struct SmeOsThread {
    pthread_t thread;
    void* (*entry)(void*);
    void* argument;
    int niceLevel;
    char name[16]; // the platform keeps 15 characters
};

namespace {

// Nice levels for the engine's priorities -2..3.
constexpr int NICE_LEVELS[] = {10, 5, 0, -5, -10, -15};

void* OsThreadMain(void* argument) {
    SmeOsThread* os = (SmeOsThread*)argument;
    pthread_setname_np(pthread_self(), os->name);
    // Best effort: a refused raise leaves the thread at normal priority.
    setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), os->niceLevel);
    return os->entry(os->argument);
}

void* ThreadBody(void* argument) {
    SmeThread* thread = (SmeThread*)argument;
    uint32_t id;
    SmeOsGetThreadId(&id);
    SmeMemThreadSlot(id);
    thread->running = true;
    while (thread->running) {
        if (thread->wakeUp) SmeSemaphoreWait(thread->wakeUp);
        if (!thread->running) break;
        if (thread->callback) {
            thread->callback(thread->userData);
        } else {
            thread->Run();
        }
        if (thread->sleepMs > 0) SmeOsSleep(thread->sleepMs);
    }
    SmeMemThreadRelease(id);
    // The stopper frees the object once this is signalled: touch nothing of it afterwards.
    SmeSemaphoreSignal(thread->finished);
    return nullptr;
}

} // namespace

SmeResult SmeOsThreadCreate(const char* name, void* (*entry)(void*), void* argument, int priority, int, uint32_t,
                            SmeOsThread** handle) {
    if (!handle) return SME_ERR_INVALID_PARAM;
    *handle = nullptr;
    SmeOsThread* os = (SmeOsThread*)SME_MEM_CALLOC(sizeof(SmeOsThread));
    if (!os) return SME_ERR_MEMORY;
    os->entry = entry;
    os->argument = argument;
    os->niceLevel = priority;
    SmeStrCopyN(os->name, name ? name : "", sizeof os->name - 1);
    if (pthread_create(&os->thread, nullptr, OsThreadMain, os) != 0) {
        SME_MEM_FREE(os);
        return SME_ERR_MEMORY;
    }
    *handle = os;
    return SME_OK;
}

SmeResult SmeOsThreadClose(SmeOsThread* handle) {
    if (!handle) return SME_ERR_INVALID_PARAM;
    pthread_join(handle->thread, nullptr);
    SME_MEM_FREE(handle);
    return SME_OK;
}

SmeResult SmeThreadStart(SmeThread* thread, const char* name, SmeThreadCallback callback, void* userData, int priority,
                         int reserved, uint32_t stackSize, bool wakeUp, uint32_t sleepMs) {
    // The priority is checked before anything is made, so a refused start leaves nothing behind.
    if (priority < SME_THREAD_PRIORITY_LOWEST || priority > SME_THREAD_PRIORITY_TIME_CRITICAL)
        return SME_ERR_INVALID_PARAM;
    thread->callback = callback;
    thread->userData = userData;
    thread->sleepMs = sleepMs;
    thread->running = false;
    if (wakeUp) {
        SmeResult result = SmeSemaphoreCreate(&thread->wakeUp);
        if (result != SME_OK) return result;
    }
    SmeStrCopyN(thread->name, name ? name : "?????", SME_THREAD_NAME_CHARS - 1);
    thread->name[SME_THREAD_NAME_CHARS - 1] = 0;
    SmeResult result =
        SmeOsThreadCreate(thread->name, ThreadBody, thread, NICE_LEVELS[priority - SME_THREAD_PRIORITY_LOWEST],
                          reserved, stackSize, &thread->handle);
    if (result != SME_OK) {
        if (thread->wakeUp) SmeSemaphoreClose(thread->wakeUp);
        thread->wakeUp = nullptr;
        return result;
    }
    while (!thread->running)
        SmeOsSleep(1);
    return SME_OK;
}

SmeResult SmeThreadWake(SmeThread* thread) {
    if (thread->wakeUp) SmeSemaphoreSignal(thread->wakeUp);
    return SME_OK;
}

SmeResult SmeThreadStop(SmeThread* thread) {
    if (!thread->running) return SME_OK;
    // Without memory for the finished signal the thread is still ended: closing its handle joins it. A stop
    // that gave up would leave the thread running on an object its owner is about to free.
    SmeSemaphoreCreate(&thread->finished);
    thread->running = false;
    if (thread->wakeUp) SmeSemaphoreSignal(thread->wakeUp);
    if (thread->finished) SmeSemaphoreWait(thread->finished);
    // Joined before its wake-up object goes: without the finished signal it may still be leaving its wait.
    SmeOsThreadClose(thread->handle);
    if (thread->wakeUp) SmeSemaphoreClose(thread->wakeUp);
    if (thread->finished) SmeSemaphoreClose(thread->finished);
    SME_MEM_FREE(thread->aux);
    thread->wakeUp = nullptr;
    thread->finished = nullptr;
    thread->handle = nullptr;
    thread->aux = nullptr;
    return SME_OK;
}
