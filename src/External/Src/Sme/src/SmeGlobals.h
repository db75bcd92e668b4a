// The engine's process-wide state, ready before any constructor runs.
#pragma once
#include <atomic>

#include "SmeMemory.h"

class SmeSystem;

// Kinds of the engine-wide callback.
enum : int {
    SME_CALLBACK_BAD_DSP_CONNECTION = 3, // a link would make a cycle: (system, 3, unit, input)
};

typedef SmeResult (*SmeSystemCallback)(SmeSystem* system, int kind, void* first, void* second);

struct SmeGlobals {
    SmeMemoryPool memoryPool;
    int initialisedSystems;
    SmeCriticalSection* soundListLock; // made by the first init, deleted by the last close
    SmeSystemCallback callback;        // null: nobody is told
    SmeSystem* liveSystems[16];        // by system index 1..15
    // Milliseconds of sound mixed (32.32 fixed point), and the millisecond time of the last mix; systems without
    // software mixing add their update time instead.
    std::atomic<uint64_t> elapsedTime;
    std::atomic<uint32_t> lastMixTime;
};

extern SmeGlobals g_smeGlobals;
