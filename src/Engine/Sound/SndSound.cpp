/*
 * Runs the life of each playing sound: creation from a cache entry, start, volume and position
 * changes, envelopes, voice limits and destruction. SoundPlay makes a handle and passes the
 * request to the cache; SoundCreate builds the sound, and Start, StartStreaming or AttachScript
 * then sets it going. All of them share s_snd, whose queues and lists (active, check, looping,
 * envelopes, script wake) decide which periodic pass reaches a sound. Destroy undoes every link
 * and count, so the passes and the public Snd functions end a sound through it. A handle outlives
 * its sound, and its instance pointer is then null.
 */
#include <algorithm>
#include <cstdint>

#include "Base/Rtl/Error.h"
#include "Engine/Sound/SndLocal.h"

using namespace ISnd;

namespace {

constexpr uint32_t SND_SOUND_KEY = HandleKey("asnd");
constexpr unsigned SND_MAX_SOUNDS = 256; // in the active queue; a newcomer of higher priority steals the top
constexpr float SND_MIN_VOLUME = 0.0f;
constexpr float SND_MAX_VOLUME = 1.0f;

#ifdef VANDREL_TEST_HOOKS
SndSoundCreateProc s_soundCreateForTest;
SndStopAllObserverForTest s_stopAllObserverForTest;
#endif

// 0 for the plainest one-shot up to 6 for a looping sound; the active queue keys on -1 - priority.
int PriorityOf(uint32_t flags) {
    // Looping outranks the type, and types 4, music and 2 outrank the priority flag. The flag
    // therefore matters only to the rest: a type 1 sound gets 2 with it and 1 without.
    if (flags & SND_FLAG_LOOPING) return 6;
    switch (flags & SND_FLAG_TYPE) {
    case 4: return 5;
    case SND_TYPE_MUSIC: return 4;
    case 2: return 3;
    default: break;
    }
    if (flags & SND_FLAG_PRIORITY) return 2;
    return (flags & SND_FLAG_TYPE) == 1 ? 1 : 0;
}

int PriorityOf(const CSoundImp* sound) {
    // Inverts the key the constructor stored: a looping sound has priority 6, is stored as -1 - 6
    // = -7, and comes back as -1 + 7 = 6. The cast to int is needed because the key is stored from
    // an unsigned value.
    return -1 - (int)sound->activeLink.m_priority;
}

CSoundHandle* GetHandle(HSound sound) {
    CSoundHandle* handle = (CSoundHandle*)HandleGetObject(sound, SND_SOUND_KEY);
    ASSERT(handle);
    return handle;
}

float DistanceSq(const float a[3], const float b[3]) {
    float dx = a[0] - b[0];
    float dy = a[1] - b[1];
    float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

void LeaveActive(CSoundImp* sound) {
    // Removal goes by queue index, which means something only while the sound is linked. Virtual
    // and scripted sounds have already left, so this may be called again at no cost.
    if (sound->activeLink.IsLinked()) s_snd.sounds.active.Remove(sound->activeLink.m_index);
}

} // namespace

int ISnd::VolumeCompose(const SndPlayInfo* info, const Category* category) {
    if (!s_snd.appFocused && !s_snd.globalFocus) return SND_SILENCE;
    // Volumes are hundredths of a decibel, so they add up where linear gains would multiply. The
    // sum is made in 64 bits so that extreme values cannot wrap before the clamp: -600 - 300 + 200
    // gives -700, while a sum of +200 is held at 0, full volume.
    int64_t volume = (int64_t)SndGetTypeVolume(info->flags & SND_FLAG_TYPE) + info->soundVolume + info->volume;
    // The category is read only under its flag, so a caller without that flag may pass null.
    if (info->flags & SND_FLAG_CATEGORY) volume += category->volume;
    return (int)std::clamp<int64_t>(volume, SND_SILENCE, 0);
}

ISnd::CSoundImp::CSoundImp(CSndCacheImp* entry, CSoundHandle* handle, uint32_t flags, const SndPlayInfo* info)
    : m_handle(handle), m_entry(entry), m_environment(kDefaultBufferEnvironment) {
    SoundState& sounds = s_snd.sounds;
    PlayInfoCopy(&m_info, info);
    if (handle) handle->instance = this;
    // A sound that names no category still gets the default one, so m_category can be used later
    // without asking whether a category was given.
    entry->AddSound(this);
    if (!(flags & SND_FLAG_CATEGORY)) {
        m_info.category = SND_CATEGORY_DEFAULT;
        flags |= SND_FLAG_CATEGORY;
    }
    if (!(flags & SND_FLAG_VOLUME)) m_info.volume = 0;
    // Stepping by 0 ms yields each envelope's starting value, so the first play begins there. This
    // must follow the reset of volume above, or the envelope's value would be lost.
    if (flags & SND_FLAG_STEPPED) {
        sounds.envelopes.Link(this, LIST_LINK_BEFORE, nullptr);
        if (flags & SND_FLAG_FREQUENCY_ENVELOPE) m_info.frequencyRatio = EnvelopeStep(&m_info.frequencyEnvelope, 0);
        if (flags & SND_FLAG_PAN_ENVELOPE) m_info.pan = EnvelopeStep(&m_info.panEnvelope, 0);
        if (flags & SND_FLAG_VOLUME_ENVELOPE) m_info.volume = (int)EnvelopeStep(&m_info.volumeEnvelope, 0);
    }
    m_category = CategoryFind(m_info.category);
    // The type falls back on that of the category, so the category has to be found first. Final
    // volume and priority both depend on the type and come after it.
    if (!(flags & SND_FLAG_TYPE)) flags |= (uint32_t)m_category->soundType;
    m_info.flags = flags;
    m_info.finalVolume = FinalVolume();
    // The key must be set before Add, which places the sound by it.
    activeLink.m_priority = (uint32_t)(-1 - PriorityOf(flags));
    sounds.active.Add(this);
}

int ISnd::CSoundImp::FinalVolume() const {
    return VolumeCompose(&m_info, m_category);
}

// A virtual stream keeps its silenced ring, which its next play takes up again.
void ISnd::CSoundImp::UpdateVolume() {
    int volume = FinalVolume();
    // An unchanged result costs no device call, so the passes over all active sounds may call this
    // freely.
    if (volume == m_info.finalVolume) return;
    m_info.finalVolume = volume;
    if (m_buffer && !m_virtual) SndGetDevice()->SetVolume(m_buffer, volume);
}

float ISnd::CSoundImp::ListenerDistanceSq() const {
    return DistanceSq(s_snd.listenerPosition, m_info.position);
}

// A sound with its own distance is heard as far as the device places its maximum distance.
bool ISnd::CSoundImp::IsAudible(float distanceSq) const {
    if (!(m_info.flags & SND_FLAG_3D)) return true;
    float limit = s_snd.maxDistanceSq;
    if (m_info.flags & SND_FLAG_DISTANCE) {
        // Both sides stay squared to spare a root. With a scale of 2 and a distance of 10 the
        // limit is 400: a squared distance of 399 is heard, 400 is not.
        float maxDistance = s_snd.maxDistanceScale * m_info.distance;
        limit = maxDistance * maxDistance;
    }
    return distanceSq < limit;
}

void ISnd::CSoundImp::Play() {
    // Computed afresh because a virtual sound is outside the active queue and misses type and
    // focus changes made meanwhile.
    m_info.finalVolume = FinalVolume();
    if (m_info.flags & SND_FLAG_3D) {
        EnvUpdateBuffer(this);
        s_snd.allocationDue = true;
    }
    SndGetDevice()->PlaySound(&m_info, &m_entry->m_format, m_buffer);
}

// Out of the active queue and without a voice: a cached buffer goes back, a stream's ring is silenced.
void ISnd::CSoundImp::GoVirtual() {
    LeaveActive(this);
    if (m_buffer && !(m_info.flags & SND_FLAG_STREAMING)) {
        SndGetDevice()->ReleaseSound(m_buffer);
        // Cleared so that GoReal asks the cache for a buffer again; a stream keeps its pointer,
        // and GoReal reuses that ring.
        m_buffer = nullptr;
    } else if (m_buffer) {
        SndGetDevice()->SetVolume(m_buffer, SND_SILENCE);
    }
    m_virtual = true;
}

// Stays virtual when the cache has no buffer to give.
void ISnd::CSoundImp::GoReal() {
    if (!m_buffer) m_buffer = m_entry->GetBuffer();
    // Nothing has been changed yet at this point, so the sound is still virtual and a later
    // SoundsAllocate can try again.
    if (!m_buffer) return;
    s_snd.sounds.active.Add(this);
    m_virtual = false;
    Play();
}

// Returns false while the stream is still opening, so the caller has to ask again. True means the
// matter is settled, which includes failure: the sound may have been destroyed, so it must not be
// touched afterwards without checking.
bool ISnd::CSoundImp::StartStreaming() {
    if (!m_task) m_task = m_entry->StartStream(m_info.flags);
    CSndBuffer* buffer;
    if (!m_entry->PollStream(&m_task, &buffer)) return false;
    if (!buffer) {
        Destroy();
        return true;
    }
    // Buffer, streaming flag, byte count and stream count are all set before Start, because
    // Destroy reverses the two counts when it finds both the flag and the buffer. If Start
    // refuses, the books still balance.
    m_buffer = buffer;
    m_info.flags |= SND_FLAG_STREAMING;
    m_entry->AddStreamBytes();
    ++s_snd.streamsPlaying;
    if (!Start()) Destroy();
    return true;
}

// False when the sound may not play now: out of range, over the cap without the priority to steal, over its
// category's voices, or without a buffer.
bool ISnd::CSoundImp::Start() {
    SoundState& sounds = s_snd.sounds;
    ASSERT(m_category);
    m_startMs = m_envelopeMs = m_levelMs = s_snd.nowMs;
    uint32_t& flags = m_info.flags;
    // Sounds with more than one channel play without a position, so they also skip the range test
    // and the looping list below.
    if ((flags & (SND_FLAG_3D | SND_FLAG_MOVABLE)) && m_entry->m_format.channels > 1)
        flags &= ~(SND_FLAG_3D | SND_FLAG_MOVABLE);
    // A looping 3-D sound takes no voice here. It waits on the looping list, virtual unless
    // scripted, and SoundsAllocate gives it a buffer when it is near enough. It returns before the
    // counting, so it never adds to its category's playing.
    if ((flags & SND_FLAG_3D) && (flags & SND_FLAG_LOOPING)) {
        sounds.looping.Link(this, LIST_LINK_BEFORE, nullptr);
        if (!m_context && !m_virtual) GoVirtual();
        return true;
    }
    if ((flags & SND_FLAG_3D) && !(flags & SND_FLAG_STREAMING) && !IsAudible(ListenerDistanceSq())) return false;
    // The constructor has already put this sound in the active queue, so it must not count against
    // itself.
    unsigned others = sounds.active.Count() - (activeLink.IsLinked() ? 1 : 0);
    if (others >= SND_MAX_SOUNDS) {
        CSoundImp* top = sounds.active.Head();
        // Only a strictly higher priority steals: music at 4 replaces a plain one-shot at 0, but
        // not another sound at 4.
        if (top == this || PriorityOf(top) >= PriorityOf(this)) return false;
        top->Destroy();
    }
    // Tested after the steal, since destroying the top may have given back a voice of this same
    // category.
    if ((int)m_category->playing >= m_category->currentMax) return false;
    // A stream arrives with the ring that StartStreaming took; any other sound gets its buffer
    // only now, once every limit has been passed.
    if (!(flags & SND_FLAG_STREAMING)) {
        ASSERT(!m_buffer);
        m_buffer = m_entry->GetBuffer();
        if (!m_buffer) return false;
    }
    // Marks that this sound holds a category voice, so Destroy gives back one only if one was
    // taken.
    flags |= SND_FLAG_COUNTED;
    ++m_category->playing;
    // Looping sounds stay off the check list: they have no natural end for SoundsExpire to find.
    if (!(flags & SND_FLAG_LOOPING)) sounds.check.Link(this, LIST_LINK_BEFORE, nullptr);
    Play();
    return true;
}

void ISnd::CSoundImp::AttachScript(HSndScriptCode code) {
    ASSERT(!m_buffer);
    ASSERT(!m_context);
    m_context = ScriptContextCreate(code, &m_info);
    // Parameters set while the file was loading were kept in m_params; they go to the script
    // before it is queued to wake, and later ones go straight to the context.
    for (unsigned i = 0; i < m_params.Count(); ++i)
        ScriptSetParam(m_context, m_params[i].key, m_params[i].value);
    m_params.Free();
    // A scripted sound plays nothing through its own buffer, so it gives up its place in the
    // active queue and lives in the wake queue, due at the current time.
    LeaveActive(this);
    wakeLink.m_priority = (int)s_snd.nowMs;
    s_snd.scripts.wake.Add(this);
}

void ISnd::CSoundImp::SetVolume(float volume) {
    m_info.soundVolume = SndVolumeToHundredthsDb(volume);
    UpdateVolume();
    if (m_context) ScriptSetVolume(m_context, volume);
}

void ISnd::CSoundImp::SetPosition(const float position[3]) {
    if (!(m_info.flags & SND_FLAG_MOVABLE)) return;
    // The threshold is compared with a squared distance from the last accepted position. Small
    // moves add up because a refused one is not stored: with a threshold of 1, steps of 0.4 give
    // 0.16, 0.64 and then 1.44, and the third is taken.
    if (DistanceSq(position, m_info.position) <= s_snd.row.moveThreshold) return;
    std::copy(position, position + 3, m_info.position);
    s_snd.allocationDue = true;
    if (m_buffer) SndGetDevice()->SetPosition(m_buffer, position);
    if (m_context) ScriptSetPosition(m_context, position);
}

float ISnd::CSoundImp::GetLevel() {
    return m_context ? ScriptGetLevel(m_context) : m_entry->GetLevel();
}

// Frees the object itself, so no caller may use the sound after this returns. The handle survives
// with a null instance, which is how its holder learns that the sound is gone.
void ISnd::CSoundImp::Destroy() {
    SoundState& sounds = s_snd.sounds;
    ISndDevice* device = SndGetDevice();
    if (m_handle) m_handle->instance = nullptr;
    LeaveActive(this);
    if (wakeLink.IsLinked()) s_snd.scripts.wake.Remove(wakeLink.m_index);
    envelopeLink.Unlink();
    checkLink.Unlink();
    loopingLink.Unlink();
    environmentLink.Unlink();
    // Must run while m_buffer and the flags are intact, as together they tell whether
    // StartStreaming did the counting.
    if ((m_info.flags & SND_FLAG_STREAMING) && m_buffer) {
        m_entry->ReleaseStreamBytes();
        --s_snd.streamsPlaying;
    }
    m_entry->RemoveSound(this);
    if (m_buffer) device->ReleaseSound(m_buffer);
    if (m_info.flags & SND_FLAG_COUNTED) {
        ASSERT(m_category->playing);
        --m_category->playing;
    }
    HandleCloseSafe(m_context);
    HandleCloseSafe(m_task);
    // The object was built by placement new in a pool block, so its destructor is called by hand
    // and the block returned separately.
    this->~CSoundImp();
    sounds.pool.Free(this);
}

// The last handle lets a one-shot sound play to its end; a looping or scripted one would play on unheld.
ISnd::CSoundHandle::~CSoundHandle() {
    CSoundImp* sound = instance;
    if (!sound) return;
    // Cleared first so that Destroy does not write through the handle being destructed.
    sound->m_handle = nullptr;
    if ((sound->m_info.flags & SND_FLAG_LOOPING) || sound->m_context) sound->Destroy();
}

// Null once the sound has ended, or while the request has not produced one yet; callers have to
// check.
CSoundImp* ISnd::SoundOf(HSound sound) {
    return GetHandle(sound)->instance;
}

CSound* ISnd::SoundCreate(CSndCacheImp* entry, CSoundHandle* handle, uint32_t flags, const SndPlayInfo* info) {
#ifdef VANDREL_TEST_HOOKS
    if (s_soundCreateForTest) return s_soundCreateForTest(entry, handle, flags, info);
#endif
    void* block = s_snd.sounds.pool.Alloc(sizeof(CSoundImp), "CSoundImp");
    return new (block) CSoundImp(entry, handle, flags, info);
}

HSound ISnd::SoundPlay(const char16_t* file, const SndPlayInfo& info) {
    const char16_t* filename = file;
    ASSERT(filename);
    uint32_t flags = info.flags;
    CSoundHandle* handle = nullptr;
    HSound sound = nullptr;
    if (flags & SND_FLAG_NO_HANDLE) {
        // Without a handle nobody could stop a looping sound.
        ASSERT((info.flags & SND_FLAG_LOOPING) == 0);
        flags |= SND_FLAG_NO_HANDLE_MARK;
    } else {
        handle = new (__FILE__, __LINE__) CSoundHandle;
        sound = (HSound)HandleCreate(handle, "HSound", SND_SOUND_KEY, nullptr, nullptr);
    }
    // With sound off the caller still gets a handle, just one with no instance, so later calls on
    // it find no sound.
    if (SndIsOff()) return sound;
    // A distance of 0 means none was given: the sound then uses the common limit in IsAudible
    // instead of a limit of zero, at which nothing would be heard.
    if ((flags & SND_FLAG_DISTANCE) && info.distance == 0) flags &= ~SND_FLAG_DISTANCE;
    // A fixed pan and a position exclude each other, and the pan wins.
    if ((flags & (SND_FLAG_PAN | SND_FLAG_3D)) == (SND_FLAG_PAN | SND_FLAG_3D)) flags &= ~SND_FLAG_3D;
    CacheRequest(file, handle, flags, &info);
    return sound;
}

HSound SndPlay(const char16_t* file, uint32_t flags) {
    constexpr uint32_t NOT_ALLOWED = 0xF0001F80;
    ASSERT_TEXT(!(flags & NOT_ALLOWED), "! (flags & NOT_ALLOWED)");
    SndPlayInfo info = {};
    info.flags = flags;
    return SoundPlay(file, info);
}

HSound SndPlay3d(const char16_t* file, uint32_t flags, const float position[3], float distance) {
    constexpr uint32_t NOT_ALLOWED = 0xF0000380;
    ASSERT_TEXT(!(flags & NOT_ALLOWED), "! (flags & NOT_ALLOWED)");
    SndPlayInfo info = {};
    info.flags = flags | SND_FLAG_3D | SND_FLAG_DISTANCE;
    info.distance = distance;
    std::copy(position, position + 3, info.position);
    return SoundPlay(file, info);
}

bool SndIsActive(HSound sound) {
    return SoundOf(sound) != nullptr;
}

// Cuts both pointers, so the sound plays on by itself and closing the handle later leaves it
// alone, even a looping one that the handle would otherwise have destroyed.
void SndDetach(HSound sound) {
    CSoundHandle* handle = GetHandle(sound);
    if (!handle->instance) return;
    handle->instance->m_handle = nullptr;
    handle->instance = nullptr;
}

void SndFadeOut(HSound sound, unsigned ms) {
    CSoundImp* instance = SoundOf(sound);
    if (!instance) return;
    if (instance->m_context) SndScriptStop(instance->m_context, ms);
    // The fade task holds its own reference to the buffer, so it goes on being heard while the
    // sound is destroyed just below. The handle is inactive at once, not when the fade ends.
    if (ms && instance->m_buffer) DecodeFadeOut(instance->m_buffer, ms, instance->m_info.finalVolume);
    instance->Destroy();
}

void SndSetSoundVolume(HSound sound, float volume) {
    CSoundImp* instance = SoundOf(sound);
    ASSERT(volume >= SND_MIN_VOLUME);
    ASSERT(volume <= SND_MAX_VOLUME);
    if (instance) instance->SetVolume(volume);
}

// The result tells whether the sound still exists, not whether it moved: a move that SetPosition
// ignores also gives true.
bool SndSetSoundPosition(HSound sound, const float position[3]) {
    CSoundImp* instance = SoundOf(sound);
    if (!instance) return false;
    instance->SetPosition(position);
    return true;
}

void SndSetSoundParam(HSound sound, uint32_t key, uint32_t value) {
    CSoundImp* instance = SoundOf(sound);
    if (!instance) return;
    if (instance->m_context) return ScriptSetParam(instance->m_context, key, value);
    // Its file may still be loading: a script that comes then reads what was set before.
    if (instance->m_buffer || instance->m_virtual) return;
    TArray<CSoundImp::Param>& params = instance->m_params;
    for (unsigned i = 0; i < params.Count(); ++i) {
        // A key is held once and its latest value wins: setting key 7 to 1 and then to 2 leaves a
        // single entry with 2.
        if (params[i].key != key) continue;
        params[i].value = value;
        return;
    }
    params.Add({key, value});
}

float SndGetSoundLevel(HSound sound) {
    CSoundImp* instance = SoundOf(sound);
    return instance ? instance->GetLevel() : 0;
}

void SndStopAll(unsigned ms) {
#ifdef VANDREL_TEST_HOOKS
    if (s_stopAllObserverForTest) s_stopAllObserverForTest(ms);
#endif
    SoundState& sounds = s_snd.sounds;
    // Fades have to start before anything is destroyed, while the queue still leads to the
    // buffers. With 0 ms the fade task silences the buffer on its first step.
    for (unsigned i = 0; i < sounds.active.Count(); ++i) {
        CSoundImp* sound = sounds.active.At(i);
        if (sound->m_buffer && !sound->m_virtual) DecodeFadeOut(sound->m_buffer, ms, sound->m_info.finalVolume);
    }
    SndMusicStopAll();
    SoundsDestroyAll();
    SndMusicDestroyAll();
}

unsigned ISnd::SoundsActiveCount() {
    return s_snd.sounds.active.Count();
}

unsigned ISnd::SoundsWaitingCount() {
    return s_snd.scripts.wake.Count();
}

// Round-robin: the finished sounds at the head go, and the first one still playing moves to the tail.
void ISnd::SoundsExpire() {
    SoundState& sounds = s_snd.sounds;
    // Destroy unlinks the head, so the loop advances. Each call stops at the first live sound, so
    // a finished one behind it waits for a later call.
    while (CSoundImp* sound = sounds.check.Head()) {
        bool alive;
        // A timed sound goes by the clock alone: started at 1000 with a duration of 500, it ends
        // at 1500 whatever its buffer does.
        if (sound->m_info.flags & SND_FLAG_TIMED)
            alive = s_snd.nowMs - sound->m_startMs < sound->m_info.durationMs;
        else
            alive =
                sound->m_virtual || sound->m_context || (sound->m_buffer && SndGetDevice()->IsPlaying(sound->m_buffer));
        if (!alive) {
            sound->Destroy();
            continue;
        }
        sounds.check.Link(sound, LIST_LINK_BEFORE, nullptr);
        break;
    }
}

// Each category's voices go to its nearest looping 3-D sounds in range; the others wait without a voice.
void ISnd::SoundsAllocate() {
    SoundState& sounds = s_snd.sounds;
    TArray<CSoundImp*>& candidates = sounds.candidates;
    candidates.Trunc(0);
    for (CSoundImp* sound = sounds.looping.Head(); sound; sound = sounds.looping.Next(sound)) {
        sound->m_distanceSq = sound->ListenerDistanceSq();
        if (sound->IsAudible(sound->m_distanceSq))
            candidates.Add(sound);
        else if (!sound->m_context && !sound->m_virtual)
            sound->GoVirtual();
    }
    // Grouping by category lets the loop below restart its count at each change. The stable sort
    // keeps equally distant sounds in list order, so they do not trade voices from one call to the
    // next.
    std::stable_sort(candidates.Ptr(), candidates.Term(), [](const CSoundImp* a, const CSoundImp* b) {
        if (a->m_category->key != b->m_category->key) return a->m_category->key < b->m_category->key;
        return a->m_distanceSq < b->m_distanceSq;
    });
    const Category* category = nullptr;
    int count = 0;
    for (unsigned i = 0; i < candidates.Count(); ++i) {
        CSoundImp* sound = candidates[i];
        if (sound->m_category != category) {
            category = sound->m_category;
            count = 0;
        }
        // With a maximum of 2 and squared distances of 1, 4 and 9, the first two get voices and
        // the third goes virtual. Scripted sounds use up a place too, but are never switched here.
        if (count < category->currentMax) {
            ++count;
            if (sound->m_virtual && !sound->m_context) sound->GoReal();
        } else if (!sound->m_context && !sound->m_virtual) {
            sound->GoVirtual();
        }
    }
}

// Envelopes step once a period, levels every frame.
void ISnd::SoundsStepEnvelopes() {
    SoundState& sounds = s_snd.sounds;
    ISndDevice* device = SndGetDevice();
    unsigned now = s_snd.nowMs;
    CSoundImp* next;
    for (CSoundImp* sound = sounds.envelopes.Head(); sound; sound = next) {
        // Taken beforehand, because the sound may be unlinked at the end of the pass.
        next = sounds.envelopes.Next(sound);
        SndPlayInfo& info = sound->m_info;
        if (!sound->m_buffer) continue;
        if (info.flags & SND_FLAG_LEVEL) {
            unsigned ms = now - sound->m_levelMs;
            sound->m_levelMs = now;
            sound->m_entry->StepLevel(ms ? ms : 1);
        }
        // Unsigned subtraction stays right when the clock wraps: now 5 and last 0xFFFFFFFB give
        // 10.
        unsigned elapsed = now - sound->m_envelopeMs;
        // m_envelopeMs is left alone here, so time is not lost: with a period of 50 and frames of
        // 16 ms, the step comes at 64 and covers all 64.
        if (elapsed < s_snd.row.envelopeMs) continue;
        sound->m_envelopeMs = now;
        if (info.flags & SND_FLAG_VOLUME_ENVELOPE) {
            int volume = (int)EnvelopeStep(&info.volumeEnvelope, elapsed);
            if (volume != info.volume) {
                info.volume = volume;
                sound->UpdateVolume();
            }
            if (EnvelopeAtEnd(&info.volumeEnvelope)) info.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
        }
        if (info.flags & SND_FLAG_FREQUENCY_ENVELOPE) {
            float ratio = EnvelopeStep(&info.frequencyEnvelope, elapsed);
            if (ratio != info.frequencyRatio) {
                info.frequencyRatio = ratio;
                // The ratio scales the file's own rate: 1.5 at 22050 samples a second sets 33075.
                device->SetFrequency(sound->m_buffer,
                                     (unsigned)(ratio * (float)sound->m_entry->m_format.samplesPerSec));
            }
            if (EnvelopeAtEnd(&info.frequencyEnvelope)) info.flags &= ~SND_FLAG_FREQUENCY_ENVELOPE;
        }
        if (info.flags & SND_FLAG_PAN_ENVELOPE) {
            float pan = EnvelopeStep(&info.panEnvelope, elapsed);
            if (pan != info.pan) {
                info.pan = pan;
                device->SetPan(sound->m_buffer, pan);
            }
            if (EnvelopeAtEnd(&info.panEnvelope)) info.flags &= ~SND_FLAG_PAN_ENVELOPE;
        }
        // A finished envelope clears its flag but leaves its last value in place; the sound leaves
        // the list when no stepped flag remains.
        if (!(info.flags & SND_FLAG_STEPPED)) sounds.envelopes.Unlink(sound);
    }
}

void ISnd::SoundsTypeVolumeChanged(unsigned type) {
    SoundState& sounds = s_snd.sounds;
    // Only active sounds are visited; a virtual one picks up the new volume in Play. UpdateVolume
    // does not alter the queue, so going by index is sound.
    for (unsigned i = 0; i < sounds.active.Count(); ++i) {
        CSoundImp* sound = sounds.active.At(i);
        if ((sound->m_info.flags & SND_FLAG_TYPE) == type) sound->UpdateVolume();
    }
}

// VolumeCompose reads the focus state, so recomputing is enough to silence the active sounds or
// bring their volumes back.
void ISnd::SoundsFocusChanged() {
    SoundState& sounds = s_snd.sounds;
    for (unsigned i = 0; i < sounds.active.Count(); ++i)
        sounds.active.At(i)->UpdateVolume();
}

// Every sound that is not a script's.
static void DestroyUnscripted() {
    SoundState& sounds = s_snd.sounds;
    // Destroy takes the head out each time, which ends the loop. The looping list needs its own
    // pass because its virtual sounds are not in the active queue.
    while (CSoundImp* sound = sounds.active.Head())
        sound->Destroy();
    while (CSoundImp* sound = sounds.looping.Head())
        sound->Destroy();
}

// For a new device: the scripts start over (letting go of what they started first), everything else goes.
void ISnd::SoundsStopAll() {
    TPriQ<CSoundImp, WakeOrder>& wake = s_snd.scripts.wake;
    for (unsigned i = 0; i < wake.Count(); ++i)
        SndScriptReset(wake.At(i)->m_context);
    DestroyUnscripted();
}

// Scripts first: what they started may still play after they let go of it.
void ISnd::SoundsDestroyAll() {
    while (CSoundImp* sound = s_snd.scripts.wake.Head())
        sound->Destroy();
    DestroyUnscripted();
}

// The sounds must have been destroyed before this: the pool's memory goes here, and a sound still
// linked would leave its queue pointing into it.
void ISnd::SoundsFree() {
    SoundState& sounds = s_snd.sounds;
    ASSERT(!sounds.check.Head());
    ASSERT(!sounds.active.Count());
    sounds.pool.FreeAll();
    sounds.candidates.Free();
}

#ifdef VANDREL_TEST_HOOKS
void SndSetSoundCreateForTest(SndSoundCreateProc proc) {
    s_soundCreateForTest = proc;
}

void SndSetStopAllObserverForTest(SndStopAllObserverForTest observer) {
    s_stopAllObserverForTest = observer;
}
#endif
