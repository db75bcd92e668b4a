/*
 * Each class switches a global test hook on in its constructor and back off in its destructor, so
 * two scopes of the same kind must not overlap.
 */
#include "SmeRenderDevices.h"

#include "SmeOsTest.h"

SmeRenderDevices::SmeRenderDevices(std::vector<SmeAudioTestDevice> devices) : m_devices(std::move(devices)) {
    // A non-null list even when empty: no device at all.
    static const SmeAudioTestDevice none = {};
    // The pointer refers to the member vector, which keeps the array alive until the destructor
    // withdraws it.
    SmeAudioSetDevicesForTest(m_devices.empty() ? &none : m_devices.data(), (int)m_devices.size());
}

SmeRenderDevices::~SmeRenderDevices() {
    SmeAudioSetDevicesForTest(nullptr, 0);
}

SmeRenderManualTimers::SmeRenderManualTimers() {
    SmeOsSetManualTimersForTest(true);
}

SmeRenderManualTimers::~SmeRenderManualTimers() {
    SmeOsSetManualTimersForTest(false);
}

SmeAudioTestDevice SmeRenderDevice(const char* device, const char* name, int rate, int channels) {
    return {device, name, SME_AUDIO_RENDER | SME_AUDIO_CAPTURE, {rate, channels, 32, true}, nullptr, false};
}
