// A node of the channel-group tree: volume, pitch, pause and mute combine down the tree onto its channels. The
// system makes the master group at init; every other group hangs below it or below another group.
#pragma once
#include "SmeList.h"
#include "SmeResult.h"

class SmeDspUnit;
class SmeSystem;

class SmeChannelGroup {
public:
    SmeChannelGroup() {
        SmeListInit(&link, this);
        SmeListInit(&children, nullptr);
        SmeListInit(&channels, nullptr);
    }
    SmeChannelGroup(const SmeChannelGroup&) = delete;
    SmeChannelGroup& operator=(const SmeChannelGroup&) = delete;

    // The master group answers 36 and stays. Another group's channels and child groups move to the master
    // group, and the group is freed.
    SmeResult Release();
    // Moves `child` (with its subtree) below this group; it takes on this group's pause, mute, volume and pitch.
    SmeResult AddGroup(SmeChannelGroup* child);
    // Each stores the group's own value and applies the combined one to every channel below it.
    SmeResult SetVolume(float value);
    SmeResult SetPitch(float value);
    SmeResult SetPaused(bool value);
    SmeResult SetMute(bool value);

    // Frees the group and every group below it, moving no channel; the system's close.
    void Destroy();

    SmeListNode link;     // in the system's list of groups, or in its parent's children
    SmeListNode children; // the child groups' links
    SmeSystem* system = nullptr;
    char* name = nullptr;
    SmeDspUnit* dspHead = nullptr; // its channels' voices and its child groups feed it; null without software mixing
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

private:
    SmeResult ApplyPaused(bool value, bool setOwn);
    SmeResult ApplyMute(bool value, bool setOwn);
    SmeResult ApplyVolume();
    SmeResult ApplyPitch();
    template <class Call> SmeResult EachChannel(Call call);
    template <class Call> SmeResult EachChild(Call call);
};
