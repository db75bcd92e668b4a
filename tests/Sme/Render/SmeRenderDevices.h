// Sound devices for the real outputs without a sound card: scripted devices in place of ALSA's (they play only
// when the test says so), or ALSA's "null" PCM as the default device; and timers that tick by hand.
#pragma once
#include <vector>

#include "SmeAudioTest.h"

// The devices are in effect for the scope; ALSA returns after it.
class SmeRenderDevices {
public:
    explicit SmeRenderDevices(std::vector<SmeAudioTestDevice> devices);
    ~SmeRenderDevices();
    SmeRenderDevices(const SmeRenderDevices&) = delete;
    SmeRenderDevices& operator=(const SmeRenderDevices&) = delete;

private:
    std::vector<SmeAudioTestDevice> m_devices;
};

// ALSA's "null" PCM is the default device for the scope.
class SmeRenderNullPcm {
public:
    SmeRenderNullPcm() { SmeAudioSetDefaultPcmForTest("null"); }
    ~SmeRenderNullPcm() { SmeAudioSetDefaultPcmForTest(nullptr); }
};

// Timers made in the scope start no thread; the test ticks them.
class SmeRenderManualTimers {
public:
    SmeRenderManualTimers();
    ~SmeRenderManualTimers();
};

// A render and capture device of the given name and mix format that opens every format.
SmeAudioTestDevice SmeRenderDevice(const char* device, const char* name, int rate = 48000, int channels = 2);
