// The engine's process-wide state, ready before any constructor runs.
#pragma once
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
};

extern SmeGlobals g_smeGlobals;
