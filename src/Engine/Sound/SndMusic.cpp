/*
 * Runs music as a queue whose head is the current track and whose tail is the newest request.
 * SndPlayMusic appends a track, and MusicStep advances the head from opening through loading and
 * playing until it is done, then destroys it. Stop fades or marks a track while Destroy frees it,
 * so a stopped track stays queued until MusicStep collects it. A handle and its track point at
 * each other, and whichever goes first clears the other's pointer.
 */
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/SndLocal.h"

using namespace ISnd;

namespace {

constexpr uint32_t SND_MUSIC_KEY = HandleKey("amus");
constexpr unsigned SND_MUSIC_FADE_MS = 1000;
// Upper limit for SndMusicFadeOut: a request for 10000 ms fades in 3500.
constexpr unsigned SND_MUSIC_MAX_FADE_MS = 3500;
// Least time between two volume envelope steps of a playing track.
constexpr unsigned SND_MUSIC_ENVELOPE_MS = 50;

CMusicHandle* GetHandle(HMusic music) {
    CMusicHandle* handle = (CMusicHandle*)HandleGetObject(music, SND_MUSIC_KEY);
    ASSERT(handle);
    return handle;
}

// The stream of a stopping track has ended.
void StreamEnded(void* user) {
    MusicTrack* track = (MusicTrack*)user;
    // The pointer is compared with the head before it is read. The track is only marked here; the
    // next MusicStep destroys it.
    if (track == s_snd.music.queue.Head() && track->m_state == MUSIC_STOPPING) track->m_state = MUSIC_DONE;
}

// Every track but the current one goes.
void DestroyQueued() {
    TList<MusicTrack>& queue = s_snd.music.queue;
    // Destroy unlinks the track, so the tail moves towards the head with each pass; an empty queue
    // ends the loop at once.
    while (MusicTrack* track = queue.Tail()) {
        if (track == queue.Head()) break;
        track->Destroy();
    }
}

} // namespace

// Skips the device when the composed volume is unchanged. Before the buffer exists the result is
// only stored, and Step composes it again when playback starts.
void ISnd::MusicTrack::UpdateVolume() {
    int volume = VolumeCompose(&m_info, CategoryFind(m_info.category));
    if (volume == m_info.finalVolume) return;
    m_info.finalVolume = volume;
    if (m_buffer) SndGetDevice()->SetVolume(m_buffer, volume);
}

// A track plays from the add-on when it takes it, else from its file; a sound script as music plays nothing.
// A file plays once: its stream does not loop.
bool ISnd::MusicTrack::Step() {
    ISndDevice* device = SndGetDevice();
    switch (m_state) {
    case MUSIC_OPEN:
        if (!(m_info.flags & SND_FLAG_MUSIC_FILE_ONLY)) m_addOnContext = AddOnStart();
        if (m_addOnContext) {
            m_decodeTask = DecodeStartAddOn(m_addOnContext);
            // The add-on's volume replaces the one from the request.
            m_info.volume = AddOnGetVolume(m_addOnContext);
        } else {
            unsigned error = 0;
            m_file = FileOpen(m_name, FILE_OPEN_READ, &error);
            if (!m_file) {
                char16_t* shown = FileDisplayName(m_name);
                LogMsgA(LOG_TYPE_ERROR, "Music '%S' failed to open (%d)", shown, (int)error);
                MemFree(shown);
                // Step returns true in this same call, so MusicStep drops the track without
                // waiting a frame.
                m_state = MUSIC_DONE;
                break;
            }
        }
        m_state = MUSIC_LOADING;
        break;
    case MUSIC_LOADING:
        // A file track passes here twice: first without a task, until the file is ready and
        // decoding starts, then with one, until the buffer arrives. An add-on track has its task
        // from the start.
        if (m_decodeTask) {
            CSndBuffer* buffer;
            WAVEFORMATEX format;
            if (!DecodePoll(&m_decodeTask, &buffer, &m_bufferSize, &format)) break;
            // The poll has finished but gave no buffer: nothing can play.
            if (!buffer) {
                m_state = MUSIC_DONE;
                break;
            }
            m_buffer = buffer;
            // Must precede PlaySound, which is handed m_info and takes the starting volume from
            // finalVolume.
            m_info.finalVolume = VolumeCompose(&m_info, CategoryFind(m_info.category));
            device->PlaySound(&m_info, &format, m_buffer);
            m_envelopeMs = s_snd.nowMs;
            m_state = MUSIC_PLAYING;
        } else if (FileIsReady(m_file)) {
            m_data = FileLock(m_file, &m_dataBytes);
            if (!m_dataBytes || RiffGetType(m_dataBytes, m_data) == SND_RIFF_TYPE_SCRIPT) {
                m_state = MUSIC_DONE;
                break;
            }
            m_decodeTask = DecodeStart(m_file, m_data, m_dataBytes, SND_FLAG_STREAMING, nullptr);
            ASSERT(m_decodeTask);
        }
        break;
    case MUSIC_PLAYING: {
        if (!m_buffer) break;
        unsigned elapsed = s_snd.nowMs - m_envelopeMs;
        // With frames of 16 ms the envelope steps at 64 ms, the first frame past 50, and is given
        // the full 64, so no time is lost.
        if (elapsed >= SND_MUSIC_ENVELOPE_MS && (m_info.flags & SND_FLAG_VOLUME_ENVELOPE)) {
            m_envelopeMs = s_snd.nowMs;
            int volume = (int)EnvelopeStep(&m_info.volumeEnvelope, elapsed);
            if (volume != m_info.volume) {
                m_info.volume = volume;
                UpdateVolume();
            }
            // The flag goes once the envelope has ended; the track keeps the last volume.
            if (EnvelopeAtEnd(&m_info.volumeEnvelope)) m_info.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
        }
        if (!device->IsPlaying(m_buffer)) Stop();
        break;
    }
    case MUSIC_STOPPING: break;
    case MUSIC_DONE: break;
    default: ASSERT_SWITCH(m_state);
    }
    return m_state == MUSIC_DONE;
}

// A playing buffer fades out on its own reference; a stream ends first, which makes the track done.
void ISnd::MusicTrack::Stop() {
    // A track that is done may still hold its decode task; stopping it again would send it back to
    // waiting for a stream end.
    if (m_state == MUSIC_STOPPING || m_state == MUSIC_DONE) return;
    ISndDevice* device = SndGetDevice();
    if (m_buffer) {
        if (device->IsPlaying(m_buffer)) DecodeFadeOut(m_buffer, m_fadeMs, m_info.finalVolume);
        device->ReleaseSound(m_buffer);
        m_buffer = nullptr;
    }
    if (!m_decodeTask) {
        m_state = MUSIC_DONE;
        return;
    }
    // Set before the callback is installed, because StreamEnded ignores a track in any other
    // state.
    m_state = MUSIC_STOPPING;
    DecodeSetCallback(m_decodeTask, StreamEnded, this);
}

// Frees the track at once, without a fade. The callback is cleared before the task closes so that
// StreamEnded cannot receive a freed track, and the destructor is called by hand because the
// memory came from ALLOC.
void ISnd::MusicTrack::Destroy() {
    if (handle) handle->track = nullptr;
    if (m_data) FileUnlock(m_file, m_data);
    if (m_decodeTask) {
        DecodeSetCallback(m_decodeTask, nullptr, nullptr);
        HandleClose(m_decodeTask);
    }
    HandleCloseSafe(m_file);
    if (m_buffer) SndGetDevice()->ReleaseSound(m_buffer);
    if (m_addOnContext) AddOnStop(m_addOnContext);
    link.Unlink();
    this->~MusicTrack();
    FREE(this);
}

// Closing the handle stops its music. The back pointer is cleared first, since the track can
// outlive the handle and Destroy would write through it.
ISnd::CMusicHandle::~CMusicHandle() {
    if (!track) return;
    track->handle = nullptr;
    track->Stop();
}

// The newest request waits behind the current track, which fades out unless it keeps playing.
HMusic SndPlayMusic(const char16_t* name, const SndPlayInfo& info) {
    ASSERT(!(info.flags & SND_FLAG_NO_HANDLE));
    CMusicHandle* handle = new (__FILE__, __LINE__) CMusicHandle;
    HMusic music = (HMusic)HandleCreate(handle, "HMusic", SND_MUSIC_KEY, nullptr, nullptr);
    // With sound off the caller still gets a valid handle, one without a track, which reads as not
    // playing.
    if (SndIsOff()) return music;
    MusicTrack* track = new (ALLOC(sizeof(MusicTrack))) MusicTrack;
    PlayInfoCopy(&track->m_info, &info);
    track->m_info.category = SND_CATEGORY_MUSIC;
    track->m_info.flags |= SND_FLAG_STREAMING | SND_FLAG_CATEGORY;
    if (!(info.flags & SND_FLAG_VOLUME)) track->m_info.volume = 0;
    track->m_fadeMs = SND_MUSIC_FADE_MS;
    StrCopy(track->m_name, name, MAX_PATH);
    track->handle = handle;
    handle->track = track;
    TList<MusicTrack>& queue = s_snd.music.queue;
    // With A playing and B then C requested, A fades out, B is dropped and C plays. A current
    // track with the keep flag runs to its end first.
    if (MusicTrack* current = queue.Head(); current && !(current->m_info.flags & SND_FLAG_MUSIC_KEEP)) current->Stop();
    queue.Link(track, LIST_LINK_BEFORE, nullptr);
    return music;
}

bool SndIsMusicPlaying(HMusic music) {
    // True while the track exists, so also while it waits, loads or fades out.
    return GetHandle(music)->track != nullptr;
}

void SndSetMusicVolume(HMusic music, float volume) {
    CMusicHandle* handle = GetHandle(music);
    if (!handle->track) return;
    handle->track->m_info.soundVolume = SndVolumeToHundredthsDb(volume);
    handle->track->UpdateVolume();
}

void SndMusicStopAll() {
    DestroyQueued();
    if (MusicTrack* current = s_snd.music.queue.Head()) current->Stop();
}

void SndMusicFadeOut(unsigned ms) {
    DestroyQueued();
    if (MusicTrack* current = s_snd.music.queue.Head()) {
        // Set before Stop, which reads it; a fade already under way keeps its length.
        current->m_fadeMs = std::min(ms, SND_MUSIC_MAX_FADE_MS);
        current->Stop();
    }
}

void SndMusicDestroyAll() {
    while (MusicTrack* track = s_snd.music.queue.Head())
        track->Destroy();
}

// The current track steps; once it is done, the newest request takes over and the ones between are dropped.
void ISnd::MusicStep() {
    TList<MusicTrack>& queue = s_snd.music.queue;
    MusicTrack* current = queue.Head();
    if (!current || !current->Step()) return;
    current->Destroy();
    // Leaves one track, or none when the queue is empty; the survivor takes its first step on the
    // next call.
    while (queue.Head() != queue.Tail())
        queue.Head()->Destroy();
}

void ISnd::MusicVolumeChanged() {
    // Waiting tracks are skipped, as they compose their volume when they start.
    if (MusicTrack* current = s_snd.music.queue.Head()) current->UpdateVolume();
}
