// The object behind a channel handle: one playing source bound to one or more voices.
#pragma once
#include "SmeList.h"

// FIXME: the channel's handle, lists, play and stop, controls and 3-D model; for now the fields its voices read
// and write.
class SmeChannel {
public:
    SmeListNode link; // on the system's free list while unused
    int index = 0;
    float volume = 1.0f;
    // Null until speaker levels are set: one row per output speaker, SmeSystem::maxInputChannels wide.
    float* speakerLevels = nullptr;
    float directGain = 1.0f; // 1 - direct occlusion
    float distanceGain = 1.0f;
    float dopplerFactor = 1.0f;
    float coneGain = 1.0f;
};
