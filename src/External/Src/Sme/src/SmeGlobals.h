// The engine's process-wide state, ready before any constructor runs.
#pragma once
#include "SmeMemory.h"

struct SmeGlobals {
    SmeMemoryPool memoryPool;
};

extern SmeGlobals g_smeGlobals;
