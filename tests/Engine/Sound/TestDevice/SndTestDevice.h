// A recording output device for tests: every call becomes a line (the operation's name, then its arguments) kept
// with the calling thread; buffers hold real memory and reference counts; the device's answers (results, play
// cursors, playing states, voice counts, a lost device) are what the test sets. Safe for the UI and decode
// threads at once, as every device must be.
//
// Buffers are named "#n" in the lines, n counting from 1 in creation order (duplicates included).
#pragma once
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Sound/SndDevice.h"

class SndTestDevice final : public ISndDevice {
public:
    struct Call {
        std::string line;
        std::thread::id thread;
    };

    struct Buffer final : CSndBuffer {
        ~Buffer() override;

        SndTestDevice* device;
        unsigned id;
        uint32_t flags;
        WAVEFORMATEX format;
        std::shared_ptr<std::vector<uint8_t>> data; // shared with duplicates
        // Set by the calls, read back by the test.
        bool playing = false;
        bool looping = false;
        bool locked = false;
        unsigned position = 0;
        int volume = 0;
        float pan = 0;
        unsigned frequency = 0;
        float position3d[3] = {};
        SndBufferEnvironment environment = {}; // the last one set
        unsigned environmentsSet = 0;
    };

    // Answers; set them while no other thread uses the device, except lost.
    bool initResult = true;
    bool createFails = false;
    bool duplicateFails = false;
    std::atomic<bool> lost = false;
    unsigned channels2d = 0;
    unsigned channels3d = 0;
    unsigned hardwareSounds = 0;
    unsigned eaxVersion = 0;
    unsigned speakerMode = SND_SPEAKER_DEFAULT;
    const char* deviceName = "Test Device";
    const char* vendorName = "Test Vendor";
    // Called first in SetVolume, LockSound and GetPlayPosition, outside the device's lock, with the operation's
    // name: a test can hold the calling thread there.
    std::function<void(const char* operation)> hold;

    SndTestDevice() = default;
    ~SndTestDevice();
    SndTestDevice(const SndTestDevice&) = delete;
    SndTestDevice& operator=(const SndTestDevice&) = delete;

    std::vector<Call> Calls() const;
    std::vector<std::string> Lines() const;
    // The lines of the named operations, in call order.
    std::vector<std::string> LinesNamed(std::initializer_list<const char*> names) const;
    void Clear();

    // A live buffer by its number, or null. The pointer stays valid while the test holds a reference.
    Buffer* Find(unsigned id) const;
    unsigned LiveBuffers() const;
    // What GetPlayPosition and IsPlaying answer from now on.
    void SetCursor(CSndBuffer* sound, unsigned position, bool playing);
    // A copy of the bytes written so far.
    std::vector<uint8_t> Bytes(CSndBuffer* sound) const;
    // The last global reverb set, and how many were set.
    SndEnvironment Environment() const;
    unsigned EnvironmentsSet() const;

    void AddRefSound(CSndBuffer* sound) override;
    CSndBuffer* CreateSound(uint32_t flags, const WAVEFORMATEX* format, unsigned bytes, const void* data) override;
    void Shutdown() override;
    CSndBuffer* DuplicateSound(CSndBuffer* sound) override;
    bool IsDeviceLost() override;
    unsigned GetHardwareSoundCount() override;
    const char* GetDeviceName() override;
    unsigned GetEaxVersion() override;
    unsigned Get2dChannelCount() override;
    unsigned Get3dChannelCount() override;
    bool GetPlayPosition(CSndBuffer* sound, unsigned* position) override;
    unsigned GetSpeakerMode() override;
    const char* GetVendorName() override;
    bool Init() override;
    bool LockSound(CSndBuffer* sound, unsigned offset, unsigned bytes, void** ptr1, unsigned* bytes1, void** ptr2,
                   unsigned* bytes2) override;
    void PlaySound(const SndPlayInfo* info, const WAVEFORMATEX* format, CSndBuffer* sound) override;
    bool IsPlaying(CSndBuffer* sound) override;
    void ReleaseSound(CSndBuffer* sound) override;
    void SetMaxEaxVersion(unsigned level) override;
    void SetMaxHardwareSounds(unsigned count) override;
    void SetOptimizeStereo(bool optimize) override;
    void Set3dParameters(float rolloff, float minScale, float maxScale, float distance) override;
    void ClearDeviceLost() override;
    void StopLooping(CSndBuffer* sound) override;
    void Update() override;
    void SetFrequency(CSndBuffer* sound, unsigned hz) override;
    void UpdateListener(const float position[3], const float facing[3]) override;
    void SetEnvironment(const SndEnvironment* environment) override;
    void SetPan(CSndBuffer* sound, float pan) override;
    void SetPosition(CSndBuffer* sound, const float position[3]) override;
    void SetSoundEnvironment(CSndBuffer* sound, const SndBufferEnvironment* environment) override;
    void SetVolume(CSndBuffer* sound, int volume) override;
    void UnlockSound(CSndBuffer* sound, void* ptr1, unsigned bytes1, void* ptr2, unsigned bytes2,
                     unsigned written) override;

private:
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    Buffer* NewBuffer(uint32_t flags, const WAVEFORMATEX& format, std::shared_ptr<std::vector<uint8_t>> data);

    mutable std::recursive_mutex m_mutex;
    std::vector<Call> m_calls;
    std::vector<Buffer*> m_live;
    SndEnvironment m_environment = {};
    unsigned m_environmentsSet = 0;
    unsigned m_nextId = 1;
};
