// Test hooks of the audio-device service: scripted devices in place of ALSA, ALSA's "null" PCM as the default,
// and a device that plays only when a test says so. Not called by the engine.
#pragma once
#include <cstdint>

#include "SmeAudio.h"

#ifdef VANDREL_TEST_HOOKS
struct SmeAudioTestDevice {
    const char* device;
    const char* name;
    int flows;
    SmeAudioFormat mix;
    bool (*accepts)(const SmeAudioFormat& format); // null: every format opens
    bool busy;
};

// The devices in order, the first of each flow being its default; their streams have no feeder thread and play
// through SmeAudioPlayForTest. null (or count 0 with null) restores ALSA.
void SmeAudioSetDevicesForTest(const SmeAudioTestDevice* devices, int count);
// The PCM that ALSA's default endpoint opens, such as "null"; null restores "default".
void SmeAudioSetDefaultPcmForTest(const char* pcm);
// The device plays (or captures silence for) `frames` frames, as its feeder would.
void SmeAudioPlayForTest(SmeAudioStream* stream, uint32_t frames);
// A capture device hears `count` frames of the stream's format, as its feeder would hand them over.
void SmeAudioHearForTest(SmeAudioStream* stream, const void* frames, uint32_t count);
// The stream opened last, of either flow.
SmeAudioStream* SmeAudioLastOpenedForTest();
// The format the stream was opened with.
SmeAudioFormat SmeAudioFormatForTest(SmeAudioStream* stream);
#endif
