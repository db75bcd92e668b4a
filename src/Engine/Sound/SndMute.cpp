#include <cstdint>

#include "Base/Os/OsLock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/List.h"
#include "Engine/Sound/SndLocal.h"

// The mute device keeps one record per buffer and moves each play cursor in real time, so that everything above
// it (voices, streaming, scripts, music) runs as with an audible device and sounds end when they would have ended.

namespace {

constexpr unsigned MUTE_SCRATCH_BYTES = 4410000; // 25 seconds of 44.1 kHz 16-bit stereo
constexpr unsigned MUTE_SCRATCH_SLACK = 4096;

struct MuteSound final : CSndBuffer {
    ~MuteSound() override;

    TLink<MuteSound> link;
    WAVEFORMATEX format;
    uint32_t flags;
    bool playing = false;
    bool looping;
    unsigned length;
    unsigned position = 0;
};

// s_lock guards the list and the cursor fields of every sound: the decode thread creates, releases and reads them
// while the UI thread walks them. s_bufferLocked only refuses a nested lock of the one scratch buffer, which
// every LockSound hands out and whose contents nobody reads.
CCritSect s_lock;
TListDeclare<MuteSound, &MuteSound::link> s_sounds;
TArray<uint8_t> s_scratch;
bool s_bufferLocked;

MuteSound::~MuteSound() {
    CCritSectScope scope(s_lock);
    s_sounds.Unlink(this);
}

MuteSound* Mute(CSndBuffer* sound) {
    return static_cast<MuteSound*>(sound);
}

class MuteDevice final : public ISndDevice {
public:
    void AddRefSound(CSndBuffer* sound) override { sound->AddRef(); }

    CSndBuffer* CreateSound(uint32_t flags, const WAVEFORMATEX* format, unsigned bytes, const void*) override {
        MuteSound* sound = new (__FILE__, __LINE__) MuteSound;
        sound->format = *format;
        sound->flags = flags;
        sound->looping = (flags & SND_FLAG_LOOP_BITS) != 0;
        sound->length = bytes;
        sound->AddRef();
        CCritSectScope scope(s_lock);
        s_sounds.Link(sound, LIST_LINK_BEFORE, nullptr);
        return sound;
    }

    void Shutdown() override {
        CCritSectScope scope(s_lock);
        s_scratch.Free();
    }

    // Duplicates are the same record, so they share one cursor.
    CSndBuffer* DuplicateSound(CSndBuffer* sound) override {
        sound->AddRef();
        return sound;
    }

    bool GetPlayPosition(CSndBuffer* sound, unsigned* position) override {
        CCritSectScope scope(s_lock);
        *position = Mute(sound)->position;
        return true;
    }

    bool Init() override {
        CCritSectScope scope(s_lock);
        s_scratch.SetCountExact(MUTE_SCRATCH_BYTES);
        return true;
    }

    bool LockSound(CSndBuffer*, unsigned, unsigned bytes, void** ptr1, unsigned* bytes1, void** ptr2,
                   unsigned* bytes2) override {
        CCritSectScope scope(s_lock);
        ASSERT(!s_bufferLocked);
        s_bufferLocked = true;
        if (bytes >= s_scratch.Count()) s_scratch.SetCountExact(bytes + MUTE_SCRATCH_SLACK);
        *ptr1 = s_scratch.Ptr();
        *bytes1 = bytes;
        if (ptr2) *ptr2 = nullptr;
        if (bytes2) *bytes2 = 0;
        return true;
    }

    void PlaySound(const SndPlayInfo*, const WAVEFORMATEX*, CSndBuffer* sound) override {
        CCritSectScope scope(s_lock);
        Mute(sound)->position = 0;
        Mute(sound)->playing = true;
    }

    bool IsPlaying(CSndBuffer* sound) override {
        CCritSectScope scope(s_lock);
        return Mute(sound)->playing;
    }

    void ReleaseSound(CSndBuffer* sound) override { sound->Release(); }

    void StopLooping(CSndBuffer* sound) override {
        CCritSectScope scope(s_lock);
        Mute(sound)->looping = false;
    }

    // Called once a sound frame: every playing cursor moves by the frame's time. A sound that is not looping stops
    // on its last byte; an empty one stops at 0.
    void UpdateListener(const float*, const float*) override {
        uint64_t elapsedMs = SndGetFrameMs();
        CCritSectScope scope(s_lock);
        for (MuteSound* sound = s_sounds.Head(); sound; sound = s_sounds.Next(sound)) {
            if (!sound->playing) continue;
            sound->position += (unsigned)(elapsedMs * sound->format.avgBytesPerSec / 1000);
            if (sound->position < sound->length) continue;
            if (sound->looping && sound->length) {
                sound->position %= sound->length;
            } else {
                sound->playing = false;
                sound->position = sound->length ? sound->length - 1 : 0;
            }
        }
    }

    void UnlockSound(CSndBuffer*, void*, unsigned, void*, unsigned, unsigned) override {
        CCritSectScope scope(s_lock);
        ASSERT(s_bufferLocked);
        s_bufferLocked = false;
    }
};

MuteDevice s_muteDevice;

} // namespace

ISndDevice* SndGetMuteDevice() {
    return &s_muteDevice;
}
