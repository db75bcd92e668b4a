/*
 * Keeps a group's settings and its list of sounds, and takes both apart on release. The sound list
 * is walked and changed under the global sound list lock; the setters check a value and store it
 * without one.
 */
#include "SmeSoundGroup.h"
#include "SmeGlobals.h"
#include "SmeMemory.h"
#include "SmeSound.h"
#include "SmeSystem.h"

SmeResult SmeSoundGroup::Release() {
    {
        SmeCriticalSectionScope lock(g_smeGlobals.soundListLock);
        // Its sounds fall back to the master group; the master's own are left without one.
        SmeSoundGroup* master = system && system->masterSoundGroup != this ? system->masterSoundGroup : nullptr;
        // Removing a sound changes sounds.next, so the head is read afresh until the list is
        // empty.
        while (!SmeListIsEmpty(&sounds)) {
            SmeSound* sound = (SmeSound*)sounds.next->data;
            SmeListRemove(&sound->groupLink);
            sound->soundGroup = master;
            if (master) SmeListAddTail(&master->sounds, &sound->groupLink);
        }
        SmeListRemove(&link);
    }
    // The sounds and the system's list have let go of the group by now, so it is freed outside the
    // lock.
    SME_MEM_FREE(name);
    this->~SmeSoundGroup();
    SME_MEM_FREE(this);
    return SME_OK;
}

SmeResult SmeSoundGroup::GetNumPlaying(int* count) const {
    if (!count) return SME_ERR_INVALID_PARAM;
    SmeCriticalSectionScope lock(g_smeGlobals.soundListLock);
    *count = 0;
    // A sound playing on three channels adds 3.
    for (const SmeListNode* node = sounds.next; node != &sounds; node = node->next)
        *count += ((const SmeSound*)node->data)->playCount;
    return SME_OK;
}

SmeResult SmeSoundGroup::SetMaxAudible(int count) {
    if (count < -1) return SME_ERR_INVALID_PARAM;
    maxAudible = count;
    return SME_OK;
}

SmeResult SmeSoundGroup::SetMaxAudibleBehavior(int newBehavior) {
    if (newBehavior < SME_SOUNDGROUP_FAIL || newBehavior > SME_SOUNDGROUP_STEAL) return SME_ERR_INVALID_PARAM;
    behavior = newBehavior;
    return SME_OK;
}

SmeResult SmeSoundGroup::SetMuteFadeSpeed(float seconds) {
    // Written as a negation so that NaN is refused too.
    if (!(seconds >= 0)) return SME_ERR_INVALID_PARAM;
    fadeTime = seconds;
    return SME_OK;
}
