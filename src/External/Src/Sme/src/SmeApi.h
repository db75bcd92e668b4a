// The engine's 31 entry points, all the sound system calls. Each checks the handle it is given and forwards to
// one operation of the system, a sound or a channel, answering that operation's result unchanged; none takes a
// lock (the caller serialises its calls). Systems are the addresses SmeSystemCreate gives, live until
// SmeSystemRelease; sounds are addresses; channels are handles (system index, channel index, play count).
#pragma once
#include <cstdint>

#include "SmeResult.h"

class SmeSound;
class SmeSystem;
struct SmeGuid;
struct SmeSoundExInfo;
struct SmeVector;

// The system check: a null pointer or one that names no live system answers 36.
SmeResult SmeSystemCreate(SmeSystem** system); // 42 without memory or with 15 systems live
SmeResult SmeSystemRelease(SmeSystem* system); // a failed close leaves the system live
SmeResult SmeSystemSetOutput(SmeSystem* system, int outputType);
SmeResult SmeSystemGetNumDrivers(SmeSystem* system, int* count);
SmeResult SmeSystemGetDriverName(SmeSystem* system, int driver, char* name, int length, SmeGuid* id);
SmeResult SmeSystemGetDriverCaps(SmeSystem* system, int driver, uint32_t* caps, int* minRate, int* maxRate,
                                 int* speakerMode);
SmeResult SmeSystemGetDriver(SmeSystem* system, int* driver);
SmeResult SmeSystemSetSoftwareChannels(SmeSystem* system, int count);
SmeResult SmeSystemSetDspBufferSize(SmeSystem* system, uint32_t length, int count);
SmeResult SmeSystemSetSpeakerMode(SmeSystem* system, int speakerMode);
SmeResult SmeSystemInit(SmeSystem* system, int channels, uint32_t flags, void* driverData);
SmeResult SmeSystemUpdate(SmeSystem* system);
SmeResult SmeSystemSet3dSettings(SmeSystem* system, float doppler, float distanceFactor, float rolloff);
SmeResult SmeSystemSet3dListenerAttributes(SmeSystem* system, int listener, const SmeVector* position,
                                           const SmeVector* velocity, const SmeVector* forward, const SmeVector* up);
SmeResult SmeSystemGetHardwareChannels(SmeSystem* system, int* voices2d, int* voices3d, int* total);
SmeResult SmeSystemCreateSound(SmeSystem* system, const void* nameOrData, uint32_t mode, SmeSoundExInfo* exInfo,
                               SmeSound** sound);
// Index -1 any free channel, -2 the channel whose handle *channel holds, 0..n-1 that channel.
SmeResult SmeSystemPlaySound(SmeSystem* system, int index, SmeSound* sound, bool paused, uint32_t* channel);
// The handle of a channel slot with play count 0, which addresses whatever plays there.
SmeResult SmeSystemGetChannel(SmeSystem* system, int index, uint32_t* channel);

// The sound check: null answers 36. A sound still opening cannot be locked (54).
SmeResult SmeSoundRelease(SmeSound* sound);
SmeResult SmeSoundLock(SmeSound* sound, uint32_t offset, uint32_t length, void** first, void** second,
                       uint32_t* firstLength, uint32_t* secondLength);
SmeResult SmeSoundUnlock(SmeSound* sound, void* first, void* second, uint32_t firstLength, uint32_t secondLength);

// The channel check is the channel layer's handle check; a failed one leaves a position of 0 and not playing.
SmeResult SmeChannelStop(uint32_t channel);
SmeResult SmeChannelSetPaused(uint32_t channel, bool paused);
SmeResult SmeChannelSetVolume(uint32_t channel, float volume);
SmeResult SmeChannelSetFrequency(uint32_t channel, float frequency);
SmeResult SmeChannelSetPan(uint32_t channel, float pan);
SmeResult SmeChannelGetPosition(uint32_t channel, uint32_t* position, uint32_t unit);
SmeResult SmeChannelSet3dAttributes(uint32_t channel, const SmeVector* position, const SmeVector* velocity);
SmeResult SmeChannelSet3dMinMaxDistance(uint32_t channel, float minimum, float maximum);
SmeResult SmeChannelIsPlaying(uint32_t channel, bool* playing);
SmeResult SmeChannelSetLoopCount(uint32_t channel, int count);

#ifdef VANDREL_TEST_HOOKS
// Not one of the client's entry points: tests render in 32-bit float at a rate of their choice, so that mixed
// samples compare exactly. Rate 8000..192000 and a format of 1..5, else 37; 32 after init.
SmeResult SmeSystemSetSoftwareFormatForTests(SmeSystem* system, int rate, int format);
#endif
