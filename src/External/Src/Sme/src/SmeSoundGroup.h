// A sound group: sounds that share a volume and a limit of how many of them play at once. At the limit a play
// fails (behaviour 0), starts muted and fades in when room comes free (1), or takes over the group's least
// important channel (2).
#pragma once
#include "SmeList.h"
#include "SmeResult.h"

class SmeSystem;

enum : int {
    SME_SOUNDGROUP_FAIL = 0,
    SME_SOUNDGROUP_MUTE = 1,
    SME_SOUNDGROUP_STEAL = 2,
};

class SmeSoundGroup {
public:
    SmeSoundGroup() {
        SmeListInit(&link, this);
        SmeListInit(&sounds, nullptr);
    }
    SmeSoundGroup(const SmeSoundGroup&) = delete;
    SmeSoundGroup& operator=(const SmeSoundGroup&) = delete;

    // Its sounds move to the system's master group; the name goes; it leaves the system's list and is freed.
    SmeResult Release();
    // The channels that play its sounds.
    SmeResult GetNumPlaying(int* count) const;
    // -1 unlimited.
    SmeResult SetMaxAudible(int count);
    // 0..2; others 37.
    SmeResult SetMaxAudibleBehavior(int behavior);
    // Seconds a muted channel takes to fade out or in; negative 37.
    SmeResult SetMuteFadeSpeed(float seconds);

    SmeListNode link;   // in the system's list of sound groups
    SmeListNode sounds; // its sounds, by their group links
    char* name = nullptr;
    int maxAudible = -1;
    int behavior = SME_SOUNDGROUP_FAIL;
    float fadeTime = 0;
    float volume = 1;
    int playingCount = 0; // counted by the update's sound-group pass
    SmeSystem* system = nullptr;
};
