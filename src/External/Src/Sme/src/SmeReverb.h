// Reverb: the per-channel send record that voices store with the system's reverbs.
#pragma once
#include <cstdint>

// How much of one channel goes to a reverb instance; levels in millibels. Flags 0x10, 0x20 and 0x40 choose
// instance 1, 2 or 3, none of them instance 0.
// FIXME: the reverb object, its property record and instances; for now the send record that channels keep
// across a move between voices.
struct SmeReverbChannelProperties {
    int direct;
    int directHF;
    int room;
    int roomHF;
    int obstruction;
    float obstructionLFRatio;
    int occlusion;
    float occlusionLFRatio;
    float occlusionRoomRatio;
    float occlusionDirectRatio;
    int exclusion;
    float exclusionLFRatio;
    int outsideVolumeHF;
    float dopplerFactor;
    float rolloffFactor;
    float roomRolloffFactor;
    float airAbsorptionFactor;
    uint32_t flags;
};
