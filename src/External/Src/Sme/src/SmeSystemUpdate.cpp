// The system's per-frame work: the update with its channel pass, the 3-D settings and listeners, and the stream
// pass that the stream thread runs every 10 ms (or the update, with init flag 1).
#include <cmath>

#include "SmeChannel.h"
#include "SmeGlobals.h"
#include "SmeMixerThread.h"
#include "SmeOutput.h"
#include "SmeProfile.h"
#include "SmeSoundGroup.h"
#include "SmeStream.h"
#include "SmeSystem.h"

namespace {

constexpr uint32_t STREAM_PERIOD_MS = 10;

// The thread start wants a plain function, so the system travels as its argument and each call
// ends in StreamPass.
SmeResult StreamThreadPass(void* system) {
    return ((SmeSystem*)system)->StreamPass();
}

} // namespace

// Runs one frame in a fixed order: reverbs, channels, sound groups, the output's own update, and
// only then the clearing of the change flags. Whatever runs earlier in the frame still sees which
// listeners moved. A failing channel pass or output update returns before the clearing, so those
// flags last into the next update.
SmeResult SmeSystem::Update() {
    if (!initialised) return SME_ERR_UNINITIALIZED;
    updateTimer.Start();
    uint32_t now = 0;
    SmeOsTimeGetMs(&now);
    // The unsigned difference stays right across the clock's 32-bit wrap.
    const uint32_t elapsed = updatedOnce ? now - lastUpdateMs : 0;
    lastUpdateMs = now;
    // The first update has no earlier reading to subtract, so it reports 0 ms and only sets the
    // starting point.
    updatedOnce = true;

    Blend3dReverbs();
    SmeResult result = UpdateChannels(elapsed);
    if (result != SME_OK) return result;
    UpdateSoundGroups(elapsed);
    // With softwareOutput false the clocks advance here from the measured time. The milliseconds
    // go into the upper 32 bits of elapsedTime. The sample count is widened to 64 bits before the
    // multiplication: 16 ms at 48000 Hz adds 48000 * 16 / 1000 = 768.
    if (!softwareOutput) {
        g_smeGlobals.elapsedTime += (uint64_t)elapsed << 32;
        mixedSamples += (uint64_t)outputRate * elapsed / 1000;
    }
    if (output && output->desc.update) {
        // The output's own work is not the update's.
        updateTimer.Pause(true);
        result = output->desc.update(&output->state);
        updateTimer.Pause(false);
        if (result != SME_OK) return result;
    }
    // Both bounds are needed: listenerCount limits the work, SME_MAX_LISTENERS the array.
    for (int i = 0; i < listenerCount && i < SME_MAX_LISTENERS; ++i)
        listeners[i].moved = listeners[i].rotated = false;
    geometry.changed = false;
    // The loader's one worker serves every system until the last one closes: none is released here.
    updateTimer.Stop(0);
    // Runs after the update timer has stopped, because StreamPass measures itself with the stream
    // timer. GetCpuUsage adds the two, and the time would otherwise count twice.
    if (initFlags & SME_INIT_STREAM_FROM_UPDATE) StreamPass();
    // The cast to SmePolledOutput relies on desc.polling being set for outputs of that type alone.
    if ((initFlags & SME_INIT_MIX_FROM_UPDATE) && output && output->desc.polling)
        SmeMixerThreadWake(static_cast<SmePolledOutput*>(output));
    if (initFlags & SME_INIT_PROFILE) SmeProfilerUpdate(this, elapsed);
    return SME_OK;
}

// Each timer is loaded once, so the total is the sum of the very figures handed out, even if a
// timer changes meanwhile. A null pointer skips its value.
SmeResult SmeSystem::GetCpuUsage(float* dsp, float* stream, float* update, float* total) const {
    const float d = dspTimer.displayed.load(), s = streamTimer.displayed.load(), u = updateTimer.displayed.load();
    if (dsp) *dsp = d;
    if (stream) *stream = s;
    if (update) *update = u;
    if (total) *total = d + s + u;
    return SME_OK;
}

SmeResult SmeSystem::UpdateChannels(uint32_t elapsedMs) {
    // Channels that end, and virtual ones that move onto real voices, change voices the mixer reads.
    SmeCriticalSectionScope mixing(mixingLock);
    // The next node is taken before the channel is touched, so the walk goes on even if Stop
    // unlinks the channel from this list.
    for (SmeListNode* node = playingChannels.next; node != &playingChannels;) {
        SmeChannel* channel = (SmeChannel*)node->data;
        node = node->next;
        bool playing = false;
        channel->IsPlaying(&playing);
        if (playing) {
            // An invalid handle is not a failure of the pass; the second IsPlaying then decides
            // whether the channel is stopped. Another error ends the pass and leaves the later
            // channels without their update.
            SmeResult result = channel->Update(elapsedMs);
            if (result != SME_OK && result != SME_ERR_INVALID_HANDLE) return result;
            channel->IsPlaying(&playing);
        }
        if (!playing) channel->Stop();
    }
    // The mixing lock is still held here and is released only after the promotion has returned.
    return PromoteVirtualChannels();
}

// The three values are checked before the first is stored, so a refused call changes nothing.
// Doppler and rolloff may be 0, distance may not.
SmeResult SmeSystem::Set3dSettings(float doppler, float distance, float rolloff) {
    // Written so that a NaN fails every test.
    if (!(doppler >= 0) || !(distance > 0) || !(rolloff >= 0)) return SME_ERR_INVALID_PARAM;
    dopplerScale = doppler;
    distanceFactor = distance;
    rolloffScale = rolloff;
    return SME_OK;
}

SmeResult SmeSystem::Get3dSettings(float* doppler, float* distance, float* rolloff) const {
    if (doppler) *doppler = dopplerScale;
    if (distance) *distance = distanceFactor;
    if (rolloff) *rolloff = rolloffScale;
    return SME_OK;
}

// A null vector leaves the stored one as it is. The moved and rotated flags are only ever raised
// here; Update lowers them, so several calls within a frame add up.
SmeResult SmeSystem::Set3dListenerAttributes(int listener, const SmeVector* position, const SmeVector* velocity,
                                             const SmeVector* forward, const SmeVector* up) {
    if (listener < 0 || listener >= SME_MAX_LISTENERS) return SME_ERR_INVALID_PARAM;
    SmeListener& l = listeners[listener];
    if (position) {
        if (!(*position == l.previousPosition)) l.moved = true;
        l.previousPosition = l.position = *position;
    }
    auto take = [](const SmeVector& value, SmeVector* current, SmeVector* previous, bool* flag) {
        if (!(value == *previous)) *flag = true;
        *previous = *current;
        *current = value;
    };
    if (velocity) take(*velocity, &l.velocity, &l.previousVelocity, &l.moved);
    if (forward) take(*forward, &l.forward, &l.previousForward, &l.rotated);
    if (up) take(*up, &l.up, &l.previousUp, &l.rotated);
    // The sign of z is flipped on copies, so the stored vectors stay in the caller's own
    // handedness and Get3dListenerAttributes returns them unchanged.
    SmeVector f = l.forward;
    SmeVector u = l.up;
    if (initFlags & SME_INIT_3D_RIGHTHANDED) {
        f.z = -f.z;
        u.z = -u.z;
    }
    // This is up x forward in left-handed axes: forward (0, 0, 1) and up (0, 1, 0) give right (1,
    // 0, 0). It is worked out on each call from the stored vectors, so passing only one of the two
    // still gives a matching result.
    l.right = {f.z * u.y - u.z * f.y, u.z * f.x - f.z * u.x, f.y * u.x - u.y * f.x};
    return SME_OK;
}

SmeResult SmeSystem::Get3dListenerAttributes(int listener, SmeVector* position, SmeVector* velocity, SmeVector* forward,
                                             SmeVector* up) const {
    if (listener < 0 || listener >= SME_MAX_LISTENERS) return SME_ERR_INVALID_PARAM;
    const SmeListener& l = listeners[listener];
    if (position) *position = l.position;
    if (velocity) *velocity = l.velocity;
    if (forward) *forward = l.forward;
    if (up) *up = l.up;
    return SME_OK;
}

// Services the stream voices one at a time, then marks the sounds that are streaming. Where both
// locks are held, the update lock was taken first; other code that needs both must keep that order
// or it can deadlock with this pass.
SmeResult SmeSystem::StreamPass() {
    streamTimer.Start();
    SmeCriticalSection* updateLock = streamLocks[SME_STREAM_LOCK_UPDATE];
    SmeCriticalSection* listLock = streamLocks[SME_STREAM_LOCK_LIST];
    {
        SmeCriticalSectionScope list(listLock);
        // The walk's place is kept in the system and touched here only under the list lock,
        // because the list may change while a voice is being serviced.
        streamVoiceWalk = streamVoices.next;
    }
    // The update lock is released at the end of each round, so a waiting stop can get in between
    // two voices.
    for (;;) {
        // The update lock first: a stop or a release takes it before it unlinks and frees a voice, so the voice
        // picked here lives until it has been serviced.
        SmeCriticalSectionScope update(updateLock);
        SmeStreamVoice* voice = nullptr;
        {
            SmeCriticalSectionScope list(listLock);
            // A null place ends the walk just as reaching the list's head does.
            if (!streamVoiceWalk || streamVoiceWalk == &streamVoices) break;
            voice = (SmeStreamVoice*)streamVoiceWalk->data;
            // Moved on before the voice is serviced, since the list lock is dropped before
            // UpdateStream runs.
            streamVoiceWalk = streamVoiceWalk->next;
        }
        if (!voice->stopping && !voice->ended) voice->UpdateStream();
    }
    SmeCriticalSectionScope list(listLock);
    streamVoiceWalk = nullptr;
    // Only streams that have a voice are marked, each together with its parent if it has one.
    for (SmeListNode* node = streams.next; node != &streams; node = node->next) {
        SmeSound* sound = (SmeSound*)node->data;
        if (!static_cast<SmeStream*>(sound)->voice) continue;
        sound->state |= SME_SOUND_SERVICED;
        if (sound->parent) sound->parent->state |= SME_SOUND_SERVICED;
    }
    streamTimer.Stop(95);
    return SME_OK;
}

SmeResult SmeSystem::StartStreamThread() {
    SmeResult result = SmeThreadStart(&streamThread, "SME stream thread", StreamThreadPass, this,
                                      SME_THREAD_PRIORITY_HIGHEST, 0, 0, false, STREAM_PERIOD_MS);
    // Set only on success, so StopStreamThread does nothing after a failed start or on a second
    // call.
    if (result == SME_OK) streamThreadStarted = true;
    return result;
}

void SmeSystem::StopStreamThread() {
    if (!streamThreadStarted) return;
    SmeThreadStop(&streamThread);
    streamThreadStarted = false;
}

// Works in two steps: the first resets the groups' counts and moves groups without muting work to
// the idle list, the second walks the channels in use and fades each towards silence or full
// level.
void SmeSystem::UpdateSoundGroups(uint32_t elapsedMs) {
    bool muting = false;
    {
        SmeCriticalSectionScope lock(g_smeGlobals.soundListLock);
        for (SmeListNode* node = soundGroups.next; node != &soundGroups;) {
            SmeSoundGroup* group = (SmeSoundGroup*)node->data;
            node = node->next;
            group->playingCount = 0;
            int playing = 0;
            // Whatever its limit: a group raised to unlimited still fades its muted channels back in.
            if (group->behavior == SME_SOUNDGROUP_MUTE && group->GetNumPlaying(&playing) == SME_OK && playing > 0) {
                muting = true;
                continue;
            }
            // The walk has already moved past this group, so relinking it into the idle list does
            // not disturb it.
            SmeListRemove(&group->link);
            SmeListAddHead(&idleSoundGroups, &group->link);
        }
    }
    if (!muting) return;
    for (SmeListNode* node = inUseChannels.next; node != &inUseChannels; node = node->next) {
        SmeChannel* channel = (SmeChannel*)node->data;
        const SmeSound* sound = channel->PlayedSound();
        SmeSoundGroup* group = sound ? sound->soundGroup : nullptr;
        if (!group) continue;
        // Channels are counted in list order, so the first maxAudible of a group are heard and the
        // rest fade out. With a limit of 2 the third channel counts 3 > 2 and heads for 0. A
        // negative limit means no limit.
        if (group->behavior == SME_SOUNDGROUP_MUTE && group->maxAudible >= 0)
            channel->fadeTarget = ++group->playingCount > group->maxAudible ? 0.0f : 1.0f;
        else
            channel->fadeTarget = 1.0f;
        if (channel->fadeLevel == channel->fadeTarget) continue;
        // The fade time is in seconds: 20 ms of a 0.5 s fade moves the level by 20 / 500 = 0.04.
        // Clamping lands exactly on the target, which the equality test above depends on. Below 1
        // ms the level jumps, which also keeps the division away from zero.
        if (group->fadeTime >= 0.001f) {
            const float step = (float)elapsedMs / (group->fadeTime * 1000.0f);
            channel->fadeLevel = channel->fadeLevel < channel->fadeTarget
                                     ? std::fmin(channel->fadeLevel + step, channel->fadeTarget)
                                     : std::fmax(channel->fadeLevel - step, channel->fadeTarget);
        } else {
            channel->fadeLevel = channel->fadeTarget;
        }
        // The voices take the group's level with the channel's own volume.
        channel->SetVolume(channel->volume, false);
    }
}
