// The sound system running on the recording device with manual decode passes, for agent-view tests: every sound
// that starts is noted (its archive file id, the caller's flags, where, its distance) and then plays as usual.
// Started before the views and ended after them; one at a time.
#pragma once
#include <vector>

#include "Base/Rtl/File.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/TestDevice/SndTestDevice.h"
#include "Support/WaitUntil.h"

struct AvSoundPlayed {
    uint32_t file; // 0: not an archive file
    uint32_t flags;
    float position[3];
    float distance;
};

class AvSoundRecorder {
public:
    AvSoundRecorder() {
        ISnd::ResetForTest();
        SndThreadSetManualForTest(true);
        SndSetDeviceObjectForTest(SND_DEVICE_MUTE, &device);
        SndSetDevice(SND_DEVICE_MUTE);
        SndInit(1);
        s_current = this;
        SndSetSoundCreateForTest(Create);
    }
    ~AvSoundRecorder() {
        SndSetSoundCreateForTest(nullptr);
        s_current = nullptr;
        ISnd::ResetForTest();
        SndSetDeviceObjectForTest(SND_DEVICE_MUTE, nullptr);
    }
    AvSoundRecorder(const AvSoundRecorder&) = delete;
    AvSoundRecorder& operator=(const AvSoundRecorder&) = delete;

    std::vector<uint32_t> Files() const {
        std::vector<uint32_t> files;
        for (const AvSoundPlayed& sound : played)
            files.push_back(sound.file);
        return files;
    }
    // Decode passes and sound frames until no file waits for its data.
    static bool Settle() {
        return WaitUntil([] {
            SndThreadStepForTest();
            SndUpdate();
            return !ISnd::s_snd.cache.pending.Head();
        });
    }

    SndTestDevice device;
    std::vector<AvSoundPlayed> played;

private:
    static ISnd::CSound* Create(ISnd::CSndCacheImp* entry, ISnd::CSoundHandle* handle, uint32_t flags,
                                const SndPlayInfo* info) {
        constexpr uint32_t kAdded = SND_FLAG_3D | SND_FLAG_DISTANCE | SND_FLAG_NO_HANDLE_MARK;
        s_current->played.push_back({FileIdFromPath(entry->m_name),
                                     info->flags & ~kAdded,
                                     {info->position[0], info->position[1], info->position[2]},
                                     info->distance});
        void* block = ISnd::s_snd.sounds.pool.Alloc(sizeof(ISnd::CSoundImp), "CSoundImp");
        return new (block) ISnd::CSoundImp(entry, handle, flags, info);
    }
    static inline AvSoundRecorder* s_current = nullptr;
};
