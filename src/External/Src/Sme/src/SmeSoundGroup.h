// A sound group: sounds that share a limit of how many of them play at once.
#pragma once
#include "SmeList.h"

// FIXME: the limit, its behaviour and fade and the list of sounds; for now the group's volume, which voices apply,
// and its place in the system's list, which a play moves it to the front of.
class SmeSoundGroup {
public:
    SmeSoundGroup() { link.data = this; }
    SmeSoundGroup(const SmeSoundGroup&) = delete;
    SmeSoundGroup& operator=(const SmeSoundGroup&) = delete;

    SmeListNode link;
    float volume = 1;
};
