// The output-device interface: the one seam between the sound layer and an output back end. The sound system owns
// one current device object (a process-wide singleton per kind) and every other sound module reaches it through
// SndGetDevice, never holding it across a re-initialisation.
//
// Threads: the decode thread calls CreateSound, LockSound, UnlockSound, GetPlayPosition, StopLooping, SetVolume,
// ReleaseSound and IsDeviceLost while the UI thread calls any operation; every device is safe for both at once.
// No operation calls back into the sound layer.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/Snd.h"
#include "Platform/Wave/Wave.h"

// A playable buffer owned by a device. CreateSound and DuplicateSound answer one reference; the last release
// destroys it. The sound layer never looks inside.
class CSndBuffer : public HandleObject {};

// Speaker configuration classes, which the options screen shows.
enum : unsigned {
    SND_SPEAKER_DEFAULT = 0,
    SND_SPEAKER_QUAD = 1,
    SND_SPEAKER_SURROUND = 2,
    SND_SPEAKER_5_1 = 3,
    SND_SPEAKER_7_1 = 4,
};

struct SndEnvelopeKey {
    float value;
    unsigned ms;
};

// Keys in time order; the sound instances step it.
struct SndEnvelope {
    TArray<SndEnvelopeKey> keys;
    unsigned index;
    unsigned elapsedMs;
};

// The play parameters, zero-filled before use. Devices read only flags, finalVolume, pan, frequencyRatio,
// distance and position.
struct SndPlayInfo {
    uint32_t flags;
    int volume;      // script or envelope offset, hundredths of a decibel
    int soundVolume; // the caller's volume for this one sound
    int finalVolume; // what the device applies: -10000 silence to 0 full
    float pan;       // -1 left to 1 right
    float frequencyRatio;
    float distance; // reference distance, with SND_FLAG_DISTANCE
    unsigned durationMs;
    float position[3];
    uint32_t category;
    SndEnvelope volumeEnvelope;
    SndEnvelope frequencyEnvelope;
    SndEnvelope panEnvelope;
};

// The listener's reverb: a blend of the reverb presets. Levels are hundredths of a decibel, times seconds.
struct SndEnvironment {
    int roomEffect;
    int roomEffectHF;
    int roomEffectLF;
    float roomRolloffFactor;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    int reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    int reverb;
    float reverbDelay;
    float reverbPan[3];
    float environmentDiffusion;
    float airAbsorptionHF;
};

// One positioned sound's reverb send and occlusion. The sound system writes room, roomHF and occlusion.
struct SndBufferEnvironment {
    int direct;
    int directHF;
    int room;
    int roomHF;
    float roomRolloffFactor;
    int obstruction;
    float unused; // read by no device
    float obstructionLFRatio;
    int occlusion;
    float occlusionLFRatio;
    int exclusion;
    float exclusionLFRatio;
};

// Every field into its range.
void SndEnvironmentClamp(SndEnvironment* environment);
void SndBufferEnvironmentClamp(SndBufferEnvironment* environment);
// The EAX 4 reverb listener record of a clamped environment, as the drivers take it.
constexpr unsigned SND_EAX3_LISTENER_BYTES = 112;
void SndEaxListenerRecord3(const SndEnvironment& environment, uint8_t* record);

// The operations in their fixed slot order. Every one of them may be called only between a successful Init and
// Shutdown, except SetOptimizeStereo, SetMaxEaxVersion and SetMaxHardwareSounds (before Init) and
// ClearDeviceLost. The bodies here are the null device's answers, which a device keeps for what it has no use
// for: queries 0 or the default texts, setters nothing, no buffers.
class ISndDevice {
public:
    virtual void AddRefSound(CSndBuffer* sound);
    // Flags request capabilities (SND_FLAG_PAN, _FREQUENCY, _3D, _STREAMING); data, when given, is copied in.
    // Null on failure, which the device logs.
    virtual CSndBuffer* CreateSound(uint32_t flags, const WAVEFORMATEX* format, unsigned bytes, const void* data);
    // Live buffers become unusable.
    virtual void Shutdown();
    // A second, independently playable buffer on the same data, or null.
    virtual CSndBuffer* DuplicateSound(CSndBuffer* sound);
    virtual bool IsDeviceLost();
    virtual unsigned GetHardwareSoundCount();
    virtual const char* GetDeviceName();
    virtual unsigned GetEaxVersion();
    virtual unsigned Get2dChannelCount();
    virtual unsigned Get3dChannelCount();
    // Bytes from the buffer's start.
    virtual bool GetPlayPosition(CSndBuffer* sound, unsigned* position);
    virtual unsigned GetSpeakerMode(); // SND_SPEAKER_
    virtual const char* GetVendorName();
    virtual bool Init();
    // A range that wraps past the end of a ring buffer comes back as two spans; the second pair may be null when
    // the caller locks from offset 0 of a whole buffer.
    virtual bool LockSound(CSndBuffer* sound, unsigned offset, unsigned bytes, void** ptr1, unsigned* bytes1,
                           void** ptr2, unsigned* bytes2);
    // From the buffer's start, at finalVolume, with pan, rate and 3-D position as the flags ask, looping as the loop
    // bits ask.
    virtual void PlaySound(const SndPlayInfo* info, const WAVEFORMATEX* format, CSndBuffer* sound);
    virtual bool IsPlaying(CSndBuffer* sound);
    virtual void ReleaseSound(CSndBuffer* sound);
    virtual void SetMaxEaxVersion(unsigned level);
    // Hardware buffers before the device falls back to software ones.
    virtual void SetMaxHardwareSounds(unsigned count);
    virtual void SetOptimizeStereo(bool optimize);
    // Rolloff 0 to 10; the reference distance of a 3-D sound times the scales gives its distance range.
    virtual void Set3dParameters(float rolloff, float minScale, float maxScale, float distance);
    virtual void ClearDeviceLost();
    // The buffer stops at the end of its current pass.
    virtual void StopLooping(CSndBuffer* sound);
    // Once a frame, after UpdateListener.
    virtual void Update();
    virtual void SetFrequency(CSndBuffer* sound, unsigned hz);
    virtual void UpdateListener(const float position[3], const float facing[3]);
    virtual void SetEnvironment(const SndEnvironment* environment);
    virtual void SetPan(CSndBuffer* sound, float pan);
    virtual void SetPosition(CSndBuffer* sound, const float position[3]);
    virtual void SetSoundEnvironment(CSndBuffer* sound, const SndBufferEnvironment* environment);
    // Hundredths of a decibel; -10000 and below are silence (a fade passes sums below it).
    virtual void SetVolume(CSndBuffer* sound, int volume);
    // written: bytes filled across both spans, for information.
    virtual void UnlockSound(CSndBuffer* sound, void* ptr1, unsigned bytes1, void* ptr2, unsigned bytes2,
                             unsigned written);

protected:
    ~ISndDevice() = default; // the devices are static objects
};

// The device that plays nothing and whose Init fails: what is current whenever sound is off.
ISndDevice* SndGetNullDevice();
// Plays nothing but keeps each buffer's play cursor moving in real time.
ISndDevice* SndGetMuteDevice();
// Plays through the program's own sound mixing engine.
ISndDevice* SndGetSmeDevice();
// Plays through OpenAL, loaded at its first Init.
ISndDevice* SndGetOpenALDevice();
// Plays through DirectSound, in hardware voices where the mixing mode allows.
ISndDevice* SndGetDsDevice();
