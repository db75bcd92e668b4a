// SmeThread runs every engine thread: a loop that waits on its wake-up object (when it has one), runs one pass
// and sleeps, until a stop hand-shake ends it.
#pragma once
#include <atomic>
#include <cstdint>

#include "MeteredSection.h"
#include "SmeResult.h"

// The engine's thread priorities; the platform applies them best effort.
enum : int {
    SME_THREAD_PRIORITY_LOWEST = -2,
    SME_THREAD_PRIORITY_BELOW_NORMAL = -1,
    SME_THREAD_PRIORITY_NORMAL = 0,
    SME_THREAD_PRIORITY_ABOVE_NORMAL = 1,
    SME_THREAD_PRIORITY_HIGHEST = 2,
    SME_THREAD_PRIORITY_TIME_CRITICAL = 3,
};

constexpr int SME_THREAD_NAME_CHARS = 256;

struct SmeOsThread;

// The stack size is a wish: the platform default serves. Priority is the platform's value (a nice level).
SmeResult SmeOsThreadCreate(const char* name, void* (*entry)(void*), void* argument, int priority, int reserved,
                            uint32_t stackSize, SmeOsThread** handle);
// Waits for the thread's end and frees the handle.
SmeResult SmeOsThreadClose(SmeOsThread* handle);

typedef SmeResult (*SmeThreadCallback)(void* userData);

class SmeThread {
public:
    // The pass run when no callback is given.
    virtual SmeResult Run() { return SME_OK; }
    virtual ~SmeThread() = default;

    char name[SME_THREAD_NAME_CHARS] = {};
    SmeOsThread* handle = nullptr;
    std::atomic<bool> running{false};
    SmeThreadCallback callback = nullptr;
    void* userData = nullptr;
    SmeSemaphore wakeUp = nullptr;
    SmeSemaphore finished = nullptr; // only while stopping
    uint32_t sleepMs = 0;
    void* aux = nullptr; // engine heap, freed at stop
};

// Returns once the new thread runs. A priority outside -2..3 answers 37 and starts nothing.
SmeResult SmeThreadStart(SmeThread* thread, const char* name, SmeThreadCallback callback, void* userData, int priority,
                         int reserved, uint32_t stackSize, bool wakeUp, uint32_t sleepMs);
// Signals the wake-up object; nothing without one.
SmeResult SmeThreadWake(SmeThread* thread);
// Nothing when not running; else ends the thread after its current pass and waits for it.
SmeResult SmeThreadStop(SmeThread* thread);
