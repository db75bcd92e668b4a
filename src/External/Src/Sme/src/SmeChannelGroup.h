// A node of the channel-group tree: volume, pitch, pause and mute combine down the tree onto its channels.
#pragma once
#include "SmeList.h"

class SmeDspUnit;
class SmeSystem;

// FIXME: creation by the system, release, child groups and the apply operations; for now what the channels and
// voices read and the membership list.
class SmeChannelGroup {
public:
    SmeChannelGroup() = default;
    SmeChannelGroup(const SmeChannelGroup&) = delete;
    SmeChannelGroup& operator=(const SmeChannelGroup&) = delete;

    SmeSystem* system = nullptr;
    SmeDspUnit* dspHead = nullptr; // the unit its channels' voices feed
    SmeChannelGroup* parent = nullptr;
    SmeListNode channels; // the members' group nodes, newest first
    int channelCount = 0;
    float volume = 1;
    float effectiveVolume = 1; // parent's effective volume × own
    float pitch = 1;
    float effectivePitch = 1;
    // Transmission of the whole group's direct and reverb paths; 1 unless the group is occluded.
    float directGain = 1;
    float reverbGain = 1;
    bool mute = false;
    bool paused = false;
};
