/*
 * Supplies a do-nothing body for the methods of ISndDevice, so that a real device overrides just
 * what it supports and inherits a harmless answer for the rest. Queries answer zero, false or a
 * placeholder name, and commands return without effect. NullDevice adds nothing of its own, and
 * SndGetNullDevice hands out its single static instance.
 */
#include "Engine/Sound/SndDevice.h"

// The interface's bodies are the null device: it accepts every call, has no buffers and fails to open.

void ISndDevice::AddRefSound(CSndBuffer*) {}

CSndBuffer* ISndDevice::CreateSound(uint32_t, const WAVEFORMATEX*, unsigned, const void*) {
    // Callers have to cope with null here, as they do when a real device refuses a format.
    return nullptr;
}

void ISndDevice::Shutdown() {}

CSndBuffer* ISndDevice::DuplicateSound(CSndBuffer*) {
    return nullptr;
}

bool ISndDevice::IsDeviceLost() {
    return false;
}

unsigned ISndDevice::GetHardwareSoundCount() {
    return 0;
}

const char* ISndDevice::GetDeviceName() {
    return "Unknown Device";
}

unsigned ISndDevice::GetEaxVersion() {
    return 0;
}

unsigned ISndDevice::Get2dChannelCount() {
    return 0;
}

unsigned ISndDevice::Get3dChannelCount() {
    return 0;
}

bool ISndDevice::GetPlayPosition(CSndBuffer*, unsigned*) {
    // The position is left unwritten, so the caller must test the result before reading it.
    return false;
}

unsigned ISndDevice::GetSpeakerMode() {
    return SND_SPEAKER_DEFAULT;
}

const char* ISndDevice::GetVendorName() {
    return "Unknown Vendor";
}

bool ISndDevice::Init() {
    // Reports failure to open, so a device that can open has to override this.
    return false;
}

bool ISndDevice::LockSound(CSndBuffer*, unsigned, unsigned, void**, unsigned*, void**, unsigned*) {
    // No pointer or size is written; there is nothing to fill or unlock after this.
    return false;
}

void ISndDevice::PlaySound(const SndPlayInfo*, const WAVEFORMATEX*, CSndBuffer*) {}

bool ISndDevice::IsPlaying(CSndBuffer*) {
    return false;
}

void ISndDevice::ReleaseSound(CSndBuffer*) {}

void ISndDevice::SetMaxEaxVersion(unsigned) {}

void ISndDevice::SetMaxHardwareSounds(unsigned) {}

void ISndDevice::SetOptimizeStereo(bool) {}

void ISndDevice::Set3dParameters(float, float, float, float) {}

void ISndDevice::ClearDeviceLost() {}

void ISndDevice::StopLooping(CSndBuffer*) {}

void ISndDevice::Update() {}

void ISndDevice::SetFrequency(CSndBuffer*, unsigned) {}

void ISndDevice::UpdateListener(const float*, const float*) {}

void ISndDevice::SetEnvironment(const SndEnvironment*) {}

void ISndDevice::SetPan(CSndBuffer*, float) {}

void ISndDevice::SetPosition(CSndBuffer*, const float*) {}

void ISndDevice::SetSoundEnvironment(CSndBuffer*, const SndBufferEnvironment*) {}

void ISndDevice::SetVolume(CSndBuffer*, int) {}

void ISndDevice::UnlockSound(CSndBuffer*, void*, unsigned, void*, unsigned, unsigned) {}

namespace {
// Empty on purpose: the inherited bodies are the whole device.
class NullDevice final : public ISndDevice {};
NullDevice s_nullDevice;
} // namespace

ISndDevice* SndGetNullDevice() {
    return &s_nullDevice;
}
