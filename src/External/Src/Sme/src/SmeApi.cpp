// The entry points: handle checks, then the object's own operation.
#include <new>

#include "SmeApi.h"
#include "SmeChannel.h"
#include "SmeGlobals.h"
#include "SmeMemory.h"
#include "SmeSound.h"
#include "SmeSystem.h"

namespace {

// Compared by address before the pointer is used.
bool Live(const SmeSystem* system) {
    // Null is turned away first, because an empty slot in the table could otherwise match it.
    // Slots are numbered from 1 to SME_MAX_SYSTEMS inclusive.
    if (!system) return false;
    for (int i = 1; i <= SME_MAX_SYSTEMS; ++i)
        if (g_smeGlobals.liveSystems[i] == system) return true;
    return false;
}

// Resolves the handle anew on each call and runs the operation only if that succeeds; otherwise
// the lookup's own error goes back to the caller. The operation runs before this returns, so the
// callers' lambdas can capture their arguments by reference.
template <class Call> SmeResult OnChannel(uint32_t handle, Call call) {
    SmeChannel* channel = nullptr;
    SmeResult result = SmeChannel::FromHandle(handle, &channel);
    return result != SME_OK ? result : call(channel);
}

} // namespace

// Memory comes from the engine heap and the object is built in place, so it has to be taken down
// in the same two steps. The caller's pointer is written only on success.
SmeResult SmeSystemCreate(SmeSystem** system) {
    if (!system) return SME_ERR_INVALID_PARAM;
    void* memory = SME_MEM_ALLOC(sizeof(SmeSystem));
    if (!memory) return SME_ERR_MEMORY;
    SmeSystem* made = new (memory) SmeSystem;
    // A system that can't register would fail the Live check in every later call, so it is
    // destroyed at once. Whatever Register answered, the caller sees SME_ERR_MEMORY.
    if (made->Register() != SME_OK) {
        made->~SmeSystem();
        SME_MEM_FREE(memory);
        return SME_ERR_MEMORY;
    }
    *system = made;
    return SME_OK;
}

// A second release of the same pointer depends on Live to be refused, since that check compares
// the address without reading the object.
SmeResult SmeSystemRelease(SmeSystem* system) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    if (system->initialised) {
        // If closing fails, the system is neither destroyed nor freed, and the caller still owns
        // it and may try again. A system that was never initialised skips this step.
        SmeResult result = system->Close();
        if (result != SME_OK) return result;
    }
    // The destructor is called by hand because the object was built with placement new; freeing
    // alone would skip its clean-up.
    system->~SmeSystem();
    SME_MEM_FREE(system);
    return SME_OK;
}

// The plain calls on a system follow this pattern: an unregistered pointer answers
// SME_ERR_INVALID_HANDLE before a member is touched, then the system's own result is returned
// unchanged. Arguments aren't checked here, so a bad handle is reported ahead of a bad argument.
SmeResult SmeSystemSetOutput(SmeSystem* system, int outputType) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    return system->SetOutput(outputType);
}

SmeResult SmeSystemGetNumDrivers(SmeSystem* system, int* count) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    return system->GetNumDrivers(count);
}

SmeResult SmeSystemGetDriverName(SmeSystem* system, int driver, char* name, int length, SmeGuid* id) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    return system->GetDriverName(driver, name, length, id);
}

SmeResult SmeSystemGetDriverCaps(SmeSystem* system, int driver, uint32_t* caps, int* minRate, int* maxRate,
                                 int* speakerMode) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    return system->GetDriverCaps(driver, caps, minRate, maxRate, speakerMode);
}

SmeResult SmeSystemGetDriver(SmeSystem* system, int* driver) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    return system->GetDriver(driver);
}

SmeResult SmeSystemSetSoftwareChannels(SmeSystem* system, int count) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    return system->SetSoftwareChannels(count);
}

SmeResult SmeSystemSetDspBufferSize(SmeSystem* system, uint32_t length, int count) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    return system->SetDspBufferSize(length, count);
}

SmeResult SmeSystemSetSpeakerMode(SmeSystem* system, int speakerMode) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    return system->SetSpeakerMode(speakerMode);
}

#ifdef VANDREL_TEST_HOOKS
SmeResult SmeSystemSetSoftwareFormatForTests(SmeSystem* system, int rate, int format) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    // Rate and format can be set only before initialisation. The state is checked before the
    // values, so an initialised system answers SME_ERR_INITIALIZED even for a bad rate.
    if (system->initialised) return SME_ERR_INITIALIZED;
    // Both ends of the ranges are allowed: 8000 and 192000 pass, 7999 doesn't. Nothing is stored
    // unless both values pass.
    if (rate < 8000 || rate > 192000 || format < SME_SOUND_FORMAT_PCM8 || format > SME_SOUND_FORMAT_PCMFLOAT)
        return SME_ERR_INVALID_PARAM;
    system->outputRate = rate;
    system->format = format;
    return SME_OK;
}
#endif

SmeResult SmeSystemInit(SmeSystem* system, int channels, uint32_t flags, void* driverData) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    return system->Init(channels, flags, driverData);
}

SmeResult SmeSystemUpdate(SmeSystem* system) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    return system->Update();
}

SmeResult SmeSystemSet3dSettings(SmeSystem* system, float doppler, float distanceFactor, float rolloff) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    return system->Set3dSettings(doppler, distanceFactor, rolloff);
}

SmeResult SmeSystemSet3dListenerAttributes(SmeSystem* system, int listener, const SmeVector* position,
                                           const SmeVector* velocity, const SmeVector* forward, const SmeVector* up) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    return system->Set3dListenerAttributes(listener, position, velocity, forward, up);
}

SmeResult SmeSystemGetHardwareChannels(SmeSystem* system, int* voices2d, int* voices3d, int* total) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    return system->GetHardwareChannels(voices2d, voices3d, total);
}

SmeResult SmeSystemCreateSound(SmeSystem* system, const void* nameOrData, uint32_t mode, SmeSoundExInfo* exInfo,
                               SmeSound** sound) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    return system->CreateSound(nameOrData, mode, exInfo, sound);
}

// The channel is handed out as a 32-bit number instead of a pointer, so the channel calls further
// down have to look it up each time.
SmeResult SmeSystemPlaySound(SmeSystem* system, int index, SmeSound* sound, bool paused, uint32_t* channel) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    return system->PlaySound(index, sound, paused, channel);
}

SmeResult SmeSystemGetChannel(SmeSystem* system, int index, uint32_t* channel) {
    if (!Live(system)) return SME_ERR_INVALID_HANDLE;
    // An index equal to channelCount is already out of range, so a system with no channels refuses
    // every index.
    if (!channel || index < 0 || index >= system->channelCount) return SME_ERR_INVALID_PARAM;
    *channel = (((uint32_t)system->systemIndex << 12) | ((uint32_t)index & 0xFFF)) << SME_CHANNEL_INDEX_SHIFT;
    return SME_OK;
}

// Sounds are checked for null only, not looked up in a table, so the pointer must belong to a
// sound that hasn't been released yet.
SmeResult SmeSoundRelease(SmeSound* sound) {
    if (!sound) return SME_ERR_INVALID_HANDLE;
    return sound->ReleaseSelf(true);
}

SmeResult SmeSoundLock(SmeSound* sound, uint32_t offset, uint32_t length, void** first, void** second,
                       uint32_t* firstLength, uint32_t* secondLength) {
    if (!sound) return SME_ERR_INVALID_HANDLE;
    // While the sound is loading, the request is refused before its data is reached. The caller
    // has to try again later, as this doesn't wait.
    if (sound->openState == SME_OPEN_LOADING) return SME_ERR_NOT_READY;
    return sound->LockData(offset, length, first, second, firstLength, secondLength);
}

SmeResult SmeSoundUnlock(SmeSound* sound, void* first, void* second, uint32_t firstLength, uint32_t secondLength) {
    if (!sound) return SME_ERR_INVALID_HANDLE;
    // Applies the same test as SmeSoundLock, so neither call reaches the data of a loading sound.
    if (sound->openState == SME_OPEN_LOADING) return SME_ERR_NOT_READY;
    return sound->UnlockData(first, second, firstLength, secondLength);
}

// Channel calls need no Live check of their own: FromHandle decides whether the number still leads
// to a channel, and its error comes back if not.
SmeResult SmeChannelStop(uint32_t channel) {
    return OnChannel(channel, [](SmeChannel* c) { return c->Stop(); });
}

SmeResult SmeChannelSetPaused(uint32_t channel, bool paused) {
    return OnChannel(channel, [&](SmeChannel* c) { return c->SetPaused(paused); });
}

SmeResult SmeChannelSetVolume(uint32_t channel, float volume) {
    return OnChannel(channel, [&](SmeChannel* c) { return c->SetVolume(volume, false); });
}

SmeResult SmeChannelSetFrequency(uint32_t channel, float frequency) {
    return OnChannel(channel, [&](SmeChannel* c) { return c->SetFrequency(frequency); });
}

SmeResult SmeChannelSetPan(uint32_t channel, float pan) {
    return OnChannel(channel, [&](SmeChannel* c) { return c->SetPan(pan, true); });
}

SmeResult SmeChannelGetPosition(uint32_t channel, uint32_t* position, uint32_t unit) {
    SmeResult result = OnChannel(channel, [&](SmeChannel* c) { return c->GetPosition(position, unit); });
    // Covers a failed lookup as well as a failed query, so a caller that ignores the result reads
    // 0 rather than an old value. The null test matters because the pointer is the caller's and
    // may be missing when the lookup fails.
    if (result != SME_OK && position) *position = 0;
    return result;
}

SmeResult SmeChannelSet3dAttributes(uint32_t channel, const SmeVector* position, const SmeVector* velocity) {
    return OnChannel(channel, [&](SmeChannel* c) { return c->Set3dAttributes(position, velocity); });
}

SmeResult SmeChannelSet3dMinMaxDistance(uint32_t channel, float minimum, float maximum) {
    return OnChannel(channel, [&](SmeChannel* c) { return c->Set3dMinMaxDistance(minimum, maximum); });
}

SmeResult SmeChannelIsPlaying(uint32_t channel, bool* playing) {
    SmeResult result = OnChannel(channel, [&](SmeChannel* c) { return c->IsPlaying(playing); });
    // A handle that no longer resolves reads as not playing, so a caller polling for the end of a
    // sound can go by the flag alone. The error is still returned.
    if (result != SME_OK && playing) *playing = false;
    return result;
}

// The count goes to the channel unchecked, and only once the handle has resolved.
SmeResult SmeChannelSetLoopCount(uint32_t channel, int count) {
    return OnChannel(channel, [&](SmeChannel* c) { return c->SetLoopCount(count); });
}
