// The engine's root object.
#pragma once

// FIXME: the system's outputs, channels, DSP network, groups, reverbs, locks and initialisation; for now the
// software format that voices read.
class SmeSystem {
public:
    int outputChannels = 2;   // speakers of the software format
    int maxInputChannels = 6; // width of a channel's speaker-level rows
    float outputRate = 48000;
};
