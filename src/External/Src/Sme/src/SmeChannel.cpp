// The channel object: its handle, playing and stopping, and every control.
#include <cmath>

#include "SmeChannel.h"
#include "SmeChannelGroup.h"
#include "SmeDspUnit.h"
#include "SmeGlobals.h"
#include "SmeSound.h"
#include "SmeSoundGroup.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

namespace {

// With one of these bits in the mode, or a rolloff callback on the system, Set3dMinMaxDistance and
// SetMode recompute the gain with Update(0) and send the volume again at once.
constexpr uint32_t ROLLOFF_BITS = SME_MODE_3D_INVERSEROLLOFF | SME_MODE_3D_LINEARROLLOFF | SME_MODE_3D_CUSTOMROLLOFF;

// NaN passes through unchanged because both comparisons are false, so the setters test for NaN
// before they clamp.
float Clamp(float value, float lo, float hi) {
    return value < lo ? lo : value > hi ? hi : value;
}

// Keeps the first error of several calls.
void Keep(SmeResult* first, SmeResult result) {
    if (*first == SME_OK) *first = result;
}

// The play count is the low 16 bits of a handle and runs 1..0xFFFF: after 0xFFFF comes 1. It skips
// 0 because FromHandle takes a count of 0 as "whatever plays there".
uint32_t NextCount(uint32_t handle) {
    uint32_t count = (handle & 0xFFFF) + 1;
    return count == 0x10000 ? 1 : count;
}

} // namespace

// A failing voice does not stop the loop, so the voices stay in step with one another and the
// first error is answered. With no voices it answers SME_OK, which is why callers test HasVoice
// first.
template <class Call> SmeResult SmeChannel::EachVoice(Call call) {
    SmeResult first = SME_OK;
    for (int i = 0; i < voiceCount; ++i)
        Keep(&first, call(voices[i]));
    return first;
}

// The list nodes are initialised before anything can unlink them, since ReturnToFreeList and
// SetChannelGroupEx remove nodes without asking whether they are in a list.
SmeChannel::SmeChannel(int channelIndex, SmeSystem* owner) : index(channelIndex), system(owner) {
    SmeListInit(&link, this);
    SmeListInit(&inUse, this);
    // The same key that a stopped or finished channel gets in StopEx and IsPlaying.
    inUse.key = 0xFFFFFFFF;
    SmeListInit(&groupLink, this);
    const uint32_t systemBits = owner ? (uint32_t)owner->systemIndex << SME_CHANNEL_SYSTEM_SHIFT : 0;
    // The + 1 starts the play count at 1, so a channel's own handle never carries the wildcard
    // count 0. The mask keeps the channel index out of the bits that hold the system index.
    handle = systemBits | ((((uint32_t)channelIndex << SME_CHANNEL_INDEX_SHIFT) + 1) & 0x0FFFFFFF);
    // Equal handles mean "no stop since the last play" to IsPlaying, and RefreshHandle(false)
    // counts on from this value.
    lastPlayHandle = handle;
}

// Resolves a handle from the outside in: system, channel array, channel index, then play count.
// Once the output pointer is known to be good it is cleared, so a later failure leaves it null.
SmeResult SmeChannel::FromHandle(uint32_t channelHandle, SmeChannel** channel) {
    if (!channel) return SME_ERR_INVALID_PARAM;
    *channel = nullptr;
    SmeSystem* owner = SmeSystem::FromIndex((int)(channelHandle >> SME_CHANNEL_SYSTEM_SHIFT));
    if (!owner) return SME_ERR_INVALID_HANDLE;
    if (!owner->channels) return SME_ERR_UNINITIALIZED;
    const int channelIndex = (int)((channelHandle >> SME_CHANNEL_INDEX_SHIFT) & 0xFFF);
    if (channelIndex >= owner->channelCount) return SME_ERR_INVALID_HANDLE;
    SmeChannel* found = &owner->channels[channelIndex];
    // A count of 0 skips the comparison and accepts the channel in whatever state it is, even
    // without a voice; the methods behind it then test HasVoice themselves.
    const uint32_t count = channelHandle & 0xFFFF;
    // Traced with RefreshHandle: a play has count 5, its stop moves the handle to 6, and the old
    // handle gives 6 - 5 = 1, an invalid handle. The next play moves it to 7, and 7 - 5 = 2
    // reports the channel as stolen.
    if (count && channelHandle != found->handle) {
        // One count behind is the play that has just ended; further behind, the channel plays something else.
        return (found->handle & 0xFFFF) - count < 2 ? SME_ERR_INVALID_HANDLE : SME_ERR_CHANNEL_STOLEN;
    }
    *channel = found;
    return SME_OK;
}

// Gives the channel a new play count, which makes handles from before stop matching. A play counts
// on from the current handle and records the result as the last play; a stop counts on from the
// last play instead, so stopping twice in a row yields the same handle, not one further on.
void SmeChannel::RefreshHandle(bool onPlay) {
    const uint32_t from = onPlay ? handle : lastPlayHandle;
    handle = (from & 0xFFFF0000) | NextCount(from);
    if (onPlay) lastPlayHandle = handle;
}

// Takes the channel out of the in-use list and whatever list its link is in, then puts it at the
// head of the free list, ahead of channels freed earlier. Without a system there is no list to
// return to and nothing is changed.
SmeResult SmeChannel::ReturnToFreeList() {
    if (!system) return SME_ERR_INVALID_PARAM;
    SmeListRemove(&inUse);
    SmeListRemove(&link);
    SmeListAddHead(&system->freeChannels, &link);
    return SME_OK;
}

// Reads voices[0] without a test, so the caller must know that HasVoice holds. That is why code
// that has just called something able to change the voices asks HasVoice again first.
bool SmeChannel::Is3d() const {
    return (voices[0]->mode & SME_MODE_3D) != 0;
}

// The sound as the caller knows it. BindVoicesToSound may give each of several voices its own
// subsample, and then the parent is the sound that was played. Null when there is no voice or when
// the voices play a DSP unit.
SmeSound* SmeChannel::PlayedSound() const {
    if (!HasVoice()) return nullptr;
    SmeSound* sound = voices[0]->sound;
    if (sound && voiceCount > 1 && sound->parent) return sound->parent;
    return sound;
}

// A pause anywhere up the chain counts, not just in the channel's own group. SetPaused combines
// this with the channel's own flag.
bool SmeChannel::GroupPaused() const {
    for (const SmeChannelGroup* g = group; g; g = g->parent) {
        if (g->paused) return true;
    }
    return false;
}

// Walks up the parents as GroupPaused does; SetMute combines the answer with the channel's own
// mute.
bool SmeChannel::GroupMuted() const {
    for (const SmeChannelGroup* g = group; g; g = g->parent) {
        if (g->mute) return true;
    }
    return false;
}

// Clears what an earlier play left on the channel. Volume, pan, frequency and priority are not
// touched here; ApplyDefaults sets those later in StartPlay.
void SmeChannel::ResetForPlay(float minimum, float maximum, float inside, float outside, float outsideVolume,
                              const SmeVector* points, int pointCount) {
    // No reapply: the voices are not yet bound to the new source, and StartPlay and ApplyDefaults
    // send them their settings afterwards.
    SetChannelGroupEx(system ? system->masterChannelGroup : nullptr, false);
    flags &=
        ~(SME_CHANNEL_PAUSED | SME_CHANNEL_MUTED | SME_CHANNEL_SILENCED | SME_CHANNEL_VIRTUAL | SME_CHANNEL_3D_CHANGED);
    endDelay = 0;
    // The start clock counts in mixed samples, so this is "now"; a start time set for an earlier
    // play does not carry over.
    startClock = system ? system->mixedSamples.load() : 0;
    endClock = 0;
    distanceGain = coneGain = dopplerFactor = 1;
    reverbDirectLevel = 1;
    panLevel3d = 1;
    minDistance = minimum;
    maxDistance = maximum;
    distance = 0;
    coneInsideAngle = inside;
    coneOutsideAngle = outside;
    coneOutsideVolume = outsideVolume;
    coneOrientation = {0, 0, 1};
    rolloffPoints = points;
    rolloffCount = pointCount;
    dopplerLevel = 1;
}

// Points the voices at a sound and binds them. With reset the channel's 3D, delay and group state
// starts afresh; without it that state is kept. An error returns at once and leaves the voices
// before it bound, so the caller has to stop the channel.
SmeResult SmeChannel::BindVoicesToSound(SmeSound* sound, bool reset) {
    if (!sound) return SME_ERR_INVALID_PARAM;
    // A sound with subsounds but no length of its own and no order to play them in is only a
    // container, with nothing to play.
    if (sound->subsoundCount > 0 && sound->length == 0 && !sound->subsoundOrder) return SME_ERR_NO_DATA;
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (reset) {
        ResetForPlay(sound->minDistance, sound->maxDistance, sound->coneInsideAngle, sound->coneOutsideAngle,
                     sound->coneOutsideVolume, sound->rolloffPoints, sound->rolloffCount);
    }
    for (int i = 0; i < voiceCount; ++i) {
        SmeVoice* voice = voices[i];
        if (!voice) return SME_ERR_INVALID_HANDLE;
        SmeSound* source = sound;
        // With several voices, voice i plays subsample i where the sound has one. A stream is
        // never split this way: its voices share the one sound.
        if (voiceCount > 1 && !sound->IsStream() && sound->SubSample(i)) source = sound->SubSample(i);
        voice->sound = source;
        voice->dsp = nullptr;
        voice->subChannel = i;
        voice->sentenceEntry = 0;
        // Loop, length and mode come from the sound that was asked for and not from the subsample,
        // so the voices run and loop alike.
        voice->loopStart = sound->loopStart;
        voice->loopLength = sound->loopLength;
        voice->length = sound->length;
        voice->loopCount = sound->loopCount;
        voice->mode = sound->mode;
        voice->owner = this;
        // Bound last, so that a bind that looks at these fields finds the values of this play and
        // not those of the one before.
        SmeResult result = voice->BindToSound();
        if (result != SME_OK) return result;
    }
    return SME_OK;
}

// The counterpart of BindVoicesToSound for a DSP unit. It runs in three steps: check and fill the
// voices, reset the channel, bind. A missing voice is therefore refused before the reset and
// before anything is bound.
SmeResult SmeChannel::BindVoicesToDsp(SmeDspUnit* dsp, bool reset) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (!dsp) return SME_ERR_INVALID_PARAM;
    for (int i = 0; i < voiceCount; ++i) {
        SmeVoice* voice = voices[i];
        if (!voice) return SME_ERR_INVALID_HANDLE;
        voice->subChannel = i;
        voice->sound = nullptr;
        voice->dsp = dsp;
        voice->loopStart = 0;
        // The unit brings no loop points of its own, so the loop region spans the full 32-bit
        // range.
        voice->loopLength = 0xFFFFFFFF;
        voice->loopCount = -1;
        voice->mode = SME_MODE_SOFTWARE | SME_MODE_2D;
        voice->owner = this;
    }
    // A unit has no 3D settings to copy, so fixed ones are used: distances 1 to 10000, a full 360
    // degree cone that turns nothing down, and no rolloff points.
    if (reset) ResetForPlay(1.0f, 10000.0f, 360.0f, 360.0f, 1.0f, nullptr, 0);
    for (int i = 0; i < voiceCount; ++i) {
        SmeResult result = voices[i]->BindToDsp(i, dsp);
        if (result != SME_OK) return result;
    }
    return SME_OK;
}

// The voices are marked as playing even when one fails to start; the first error is answered and
// the caller decides whether to stop the channel. An end delay that was running for an earlier
// sound is dropped here.
SmeResult SmeChannel::StartVoices() {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    SmeResult first = SME_OK;
    for (int i = 0; i < voiceCount; ++i) {
        Keep(&first, voices[i]->Start());
        voices[i]->flags = (voices[i]->flags | SME_VOICE_PLAYING) & ~SME_VOICE_STOPPED;
    }
    flags &= ~SME_CHANNEL_END_DELAY;
    return first;
}

// Starts bound voices while paused, so that nothing is heard before volume, pan and 3D position
// are in place, and unpauses at the end. With keepPaused the start stays pending, and the caller's
// later SetPaused(false) completes it.
SmeResult SmeChannel::StartPlay(bool keepPaused, bool applyDefaults, bool groupLimited, SmeSound* sound) {
    // SetPaused(true) leaves this flag alone; the first SetPaused(false) sees it and then computes
    // the sort key and 3D state that were held back.
    flags |= SME_CHANNEL_START_PENDING;
    SmeResult result = SetPaused(true);
    if (result != SME_OK) return result;
    if (applyDefaults) {
        // Level and target are set together, so no ramp follows: a play over its group's limit
        // starts silent and the others at full level.
        if (sound) fadeLevel = fadeTarget = groupLimited ? 0.0f : 1.0f;
        result = ApplyDefaults();
        if (result != SME_OK) return result;
        // The voices start at 0 anyway; this only sets the markers, and refuses an empty sound.
        SetPosition(0, SME_TIMEUNIT_PCM);
    }
    result = StartVoices();
    if (result != SME_OK) return result;
    if (sound) {
        // StopEx takes this count down again. It is raised only once the voices have started, so
        // an earlier failure does not count as a play.
        ++sound->playCount;
        if (sound->soundGroup && system) {
            // Moves the sound's group to the head of the system's list, so the groups stand in
            // order of latest play. The list is changed under the sound list lock.
            SmeCriticalSectionScope lock(g_smeGlobals.soundListLock);
            SmeListRemove(&sound->soundGroup->link);
            SmeListAddHead(&system->soundGroups, &sound->soundGroup->link);
        }
    }
    if (applyDefaults) {
        // A 3D sound begins at the first listener, standing still, until the caller gives it a
        // position. Both vectors are passed so that those of an earlier play on this channel do
        // not linger.
        if (sound && (sound->mode & SME_MODE_3D) && system) {
            const SmeVector still = {};
            result = Set3dAttributes(&system->listeners[0].position, &still);
            if (result != SME_OK) return result;
        }
        const SmeChannelGroup* master = system ? system->masterChannelGroup : nullptr;
        // The reset put the channel in the master group without reapplying anything and cleared
        // its silenced flag, so a muted master has to be applied here or the new play would be
        // heard.
        if (master && master->mute) SetMute((flags & SME_CHANNEL_MUTED) != 0);
    }
    // Marker callbacks for this play begin at the first marker; without this the channel would
    // keep a node from the list of another sound.
    if (sound && !SmeListIsEmpty(&sound->markers)) {
        currentMarker = sound->markers.next;
        lastMarkerPosition = 0;
    }
    return keepPaused ? SME_OK : SetPaused(false);
}

// Binds, then starts. Without applyDefaults the channel keeps its volume, pan, fade, group and 3D
// state, and only the voices get a new source.
SmeResult SmeChannel::PlaySound(SmeSound* sound, bool keepPaused, bool applyDefaults, bool groupLimited) {
    if (!sound) return SME_ERR_INVALID_PARAM;
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    SmeResult result = BindVoicesToSound(sound, applyDefaults);
    if (result != SME_OK) return result;
    return StartPlay(keepPaused, applyDefaults, groupLimited, sound);
}

SmeResult SmeChannel::PlayDsp(SmeDspUnit* dsp, bool keepPaused, bool applyDefaults, bool groupLimited) {
    if (!dsp) return SME_ERR_INVALID_PARAM;
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    SmeResult result = BindVoicesToDsp(dsp, applyDefaults);
    if (result != SME_OK) return result;
    // Set here because StartPlay sets the fade only when it is given a sound. It therefore happens
    // for a unit even when the defaults are not applied.
    fadeLevel = fadeTarget = groupLimited ? 0.0f : 1.0f;
    return StartPlay(keepPaused, applyDefaults, groupLimited, nullptr);
}

// Gives the channel the default frequency, volume, pan and priority of its source, with the random
// spreads of a sound added. Only a sound has spreads and a speaker mask; a DSP unit plays with its
// exact defaults. The voices must be bound, or there is no source and the answer is an internal
// error.
SmeResult SmeChannel::ApplyDefaults() {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    const SmeSound* sound = PlayedSound();
    const SmeDspUnit* dsp = voices[0]->dsp;
    float defaultFrequency, defaultVolume, defaultPan;
    float frequencySpread = 0, volumeSpread = 0, panSpread = 0;
    uint32_t mask = 0;
    int soundChannels = 0;
    if (sound) {
        defaultFrequency = sound->defaultFrequency;
        defaultVolume = sound->defaultVolume;
        defaultPan = sound->defaultPan;
        priority = sound->defaultPriority;
        frequencySpread = sound->frequencySpread;
        volumeSpread = sound->volumeSpread;
        panSpread = sound->panSpread;
        mask = sound->speakerMask & 0xFFFFF;
        soundChannels = sound->channels;
    } else if (dsp) {
        defaultFrequency = dsp->defaultFrequency;
        defaultVolume = dsp->defaultVolume;
        defaultPan = dsp->defaultPan;
        priority = dsp->defaultPriority;
    } else {
        return SME_ERR_INTERNAL;
    }
    // Clears the occlusion values and their targets together, so that neither differs from the
    // other at the start of a play.
    directOcclusion = reverbOcclusion = directOcclusionTarget = reverbOcclusionTarget = 0;

    // The spreads draw in this order, each only when it is in use.
    float newFrequency = defaultFrequency, newVolume = defaultVolume, newPan = defaultPan;
    // The draw 0..32767 becomes -1 up to just under 1. With a default of 44100, a spread of 1000
    // and a draw of 8192 this gives 0.5 - 1 = -0.5, so 43600 Hz.
    if (frequencySpread > 0) newFrequency += ((float)(SmeOsRand() % 32768) * (1.0f / 16384) - 1) * frequencySpread;
    if (volumeSpread > 0) newVolume += ((float)(SmeOsRand() % 32768) * (1.0f / 16384) - 1) * volumeSpread;
    // Pan draws over twice the range, -2 up to just under 2 times the spread; SetPan then clamps
    // the result to -1..1.
    if (panSpread > 0) newPan += ((float)(SmeOsRand() % 32768) * (1.0f / 8192) - 2) * panSpread;
    SmeResult result = SetFrequency(newFrequency);
    if (result != SME_OK) return result;
    SetVolume(newVolume, false);
    // A speaker mask takes the place of the pan. The lowest set bits are used, one for each
    // channel of the sound: mask 7 with a stereo sound turns on speakers 0 and 1 and leaves 2
    // silent.
    if (mask) {
        float levels[8] = {};
        for (int bit = 0, placed = 0; bit < 8 && placed < soundChannels; ++bit) {
            if (!(mask & (1u << bit))) continue;
            levels[bit] = 1.0f;
            ++placed;
        }
        return SetSpeakerMix(levels, true);
    }
    return SetPan(newPan, true);
}

// The complete stop: markers, voices, callbacks, group and handle are all dealt with, and an end
// delay is not waited for.
SmeResult SmeChannel::Stop() {
    return StopEx(true, true, true, true, true, true, false, false);
}

// One stop for several purposes. With finish the channel goes back to the free list and gives up
// its voices; without it the channel stays in use, as when its play moves to other voices. The
// order matters: markers and the end callback still need the sound and the old handle, so those
// are cleared after them.
SmeResult SmeChannel::StopEx(bool resetHandle, bool finish, bool clearCallbacks, bool stopVoices, bool endCallback,
                             bool leaveGroup, bool flush, bool allowEndDelay) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    // Already stopped is no error and changes nothing, so the play count is not lowered twice nor
    // the end callback called again.
    if (voices[0]->flags & SME_VOICE_STOPPED) return SME_OK;
    // The sound has ended but its end delay has not: the channel is only marked and keeps its
    // voices, group and handle until a later stop without the delay.
    if (allowEndDelay && endDelay) {
        flags |= SME_CHANNEL_END_DELAY;
        return SME_OK;
    }
    // Delivers the markers passed since the last update. It must come first, since it asks the
    // voices for their sound and position.
    if (finish) UpdateMarkers(false);
    if (stopVoices) {
        for (int i = 0; i < voiceCount; ++i) {
            SmeVoice* voice = voices[i];
            voice->flags = (voice->flags & ~(SME_VOICE_TAKEN | SME_VOICE_HELD | SME_VOICE_PLAYING | SME_VOICE_PAUSED)) |
                           SME_VOICE_STOPPED;
        }
    }
    if (leaveGroup) SetChannelGroupEx(system ? system->masterChannelGroup : nullptr, false);
    // Taken before the voices are cleared below; the play count, the stream lock and the choice of
    // subsample or parent depend on it.
    SmeSound* sound = PlayedSound();
    for (int i = 0; i < voiceCount; ++i)
        voices[i]->StopFromChannel(0, stopVoices, flush);
    if (sound && sound->playCount > 0) --sound->playCount;
    if (finish) {
        endDelay = 0;
        startClock = 0;
        ReturnToFreeList();
        // A key of -1 marks a channel with no play worth keeping, and is what lets the block
        // further down release the voices.
        sortKey = -1;
        inUse.key = 0xFFFFFFFF;
        flags &= ~SME_CHANNEL_EMULATED;
    }
    flags &= ~(SME_CHANNEL_DSP_ADDED | SME_CHANNEL_START_PENDING);
    // Called with the handle of the play that ended. The voices still hold their source here and
    // the handle changes only later, so the callback can still ask the channel for its current
    // sound.
    if (endCallback && callbacks[SME_CHANNEL_CALLBACK_END])
        callbacks[SME_CHANNEL_CALLBACK_END](handle, SME_CHANNEL_CALLBACK_END, callbackData[SME_CHANNEL_CALLBACK_END],
                                            nullptr, nullptr);
    {
        // For a stream the voices let go of the sound under the stream voice lock, so a thread
        // holding that lock does not see the sound vanish in the middle of its work.
        SmeCriticalSectionScope lock(sound && sound->IsStream() && system ? system->streamLocks[SME_STREAM_LOCK_VOICE]
                                                                          : nullptr);
        for (int i = 0; i < voiceCount; ++i) {
            voices[i]->sound = nullptr;
            voices[i]->dsp = nullptr;
            voices[i]->owner = nullptr;
        }
    }
    // True after finish, and also when IsPlaying found earlier that the play had run out.
    // Otherwise the voice pointers stay in place.
    if (sortKey == -1) {
        for (SmeVoice*& voice : voices)
            voice = nullptr;
        voiceCount = 0;
        if (clearCallbacks) {
            for (int type = 0; type < 3; ++type) {
                callbacks[type] = nullptr;
                callbackData[type] = nullptr;
            }
            currentMarker = nullptr;
        }
        // Last, so that the callbacks above were given the old handle; from here on that handle no
        // longer resolves.
        if (resetHandle) RefreshHandle(false);
    }
    // During a move between voices the matrix stays: the new voices get its rows again.
    if (finish && speakerLevels && system) {
        system->speakerLevelsPool.Free(speakerLevels);
        speakerLevels = nullptr;
    }
    return SME_OK;
}

// Keeps the channel's own wish apart from what is heard. The flag records what was asked for; the
// voices get that or the pause of a group above. Unpausing a channel in a paused group clears the
// flag but leaves the voices paused until the group resumes.
SmeResult SmeChannel::SetPaused(bool paused) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    bool resumedStart = false;
    if (paused) {
        flags |= SME_CHANNEL_PAUSED;
    } else {
        resumedStart = (flags & SME_CHANNEL_START_PENDING) != 0;
        flags &= ~(SME_CHANNEL_PAUSED | SME_CHANNEL_START_PENDING);
    }
    const bool effective = (flags & SME_CHANNEL_PAUSED) || GroupPaused();
    SmeResult first = SME_OK;
    for (int i = 0; i < voiceCount; ++i) {
        Keep(&first, voices[i]->SetPaused(effective));
        voices[i]->flags = effective ? voices[i]->flags | SME_VOICE_PAUSED : voices[i]->flags & ~SME_VOICE_PAUSED;
    }
    // The first unpause after StartPlay does what the start left out: the channel finds its place
    // by sort key and a 3D channel computes its gains.
    if (resumedStart) {
        Keep(&first, UpdateSortKey());
        if (HasVoice() && Is3d()) Keep(&first, Update(0));
    }
    return first;
}

// Answers the channel's own flag, so a channel held only by a paused group reports false. Without
// a voice the answer is an invalid handle, even when the pointer is null too.
SmeResult SmeChannel::GetPaused(bool* paused) {
    if (!paused) return HasVoice() ? SME_ERR_INVALID_PARAM : SME_ERR_INVALID_HANDLE;
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    *paused = (flags & SME_CHANNEL_PAUSED) != 0;
    return SME_OK;
}

// Stores the volume clamped to 0..1 and sends it to the voices. While silenced they get 0 but the
// new volume is still stored, so SetMute can bring it back.
SmeResult SmeChannel::SetVolume(float newVolume, bool forceResort) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (std::isnan(newVolume)) return SME_ERR_INVALID_PARAM;
    newVolume = Clamp(newVolume, 0, 1);
    const bool changed = newVolume != volume;
    volume = newVolume;
    const float heard = (flags & SME_CHANNEL_SILENCED) ? 0.0f : volume;
    SmeResult last = SME_OK;
    for (int i = 0; i < voiceCount; ++i)
        last = voiceCount > 1 && speakerLevels ? voices[i]->SetVolumeWithLevels(heard) : voices[i]->SetVolume(heard);
    // The volume is part of how audible the channel is, so a change may alter its rank. When the
    // channel is ranked again, that result is answered in place of the voices' own.
    if (changed || forceResort) return UpdateSortKey();
    return last;
}

SmeResult SmeChannel::GetVolume(float* out) {
    if (!out) return SME_ERR_INVALID_PARAM;
    *out = volume;
    return SME_OK;
}

// The limits are those of the first voice, and the clamped value goes to the voices alike. Zero
// counts as not forwards, the same test UpdateMarkers uses.
SmeResult SmeChannel::SetFrequency(float hz) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (std::isnan(hz)) return SME_ERR_INVALID_PARAM;
    hz = Clamp(hz, voices[0]->minFrequency, voices[0]->maxFrequency);
    const bool turned = (hz > 0) != (frequency > 0);
    frequency = hz;
    SmeResult first = EachVoice([&](SmeVoice* voice) { return voice->SetFrequency(hz); });
    SmeSound* sound = PlayedSound();
    // The marker to wait for depends on the direction: after a turn the next one lies on the other
    // side of the position, so it is looked up again.
    if (turned && sound && !SmeListIsEmpty(&sound->markers)) Keep(&first, UpdateMarkers(true));
    return first;
}

SmeResult SmeChannel::GetFrequency(float* out) {
    if (!out) return SME_ERR_INVALID_PARAM;
    *out = frequency;
    return SME_OK;
}

// Stores the pan and makes it the control that ApplySpeakerControl sends again later. In 3D it is
// only stored, since the position decides the speakers there; it takes effect if the channel goes
// back to 2D.
SmeResult SmeChannel::SetPan(float newPan, bool apply) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (std::isnan(newPan)) return SME_ERR_INVALID_PARAM;
    pan = Clamp(newPan, -1, 1);
    speakerControl = SME_SPEAKER_CONTROL_PAN;
    if (!apply || Is3d()) return SME_OK;
    const SmeSound* sound = PlayedSound();
    // A source of left/right pairs on one voice per channel plays each voice on its own side.
    const bool sides =
        voiceCount > 1 && (voiceCount == 2 || (sound && sound->channelLayout == SME_CHANNEL_LAYOUT_PAIRS));
    SmeResult first = SME_OK;
    for (int i = 0; i < voiceCount; ++i)
        Keep(&first, voices[i]->SetPan(sides ? (i % 2 ? 1.0f : -1.0f) : pan, 1.0f));
    return first;
}

// The levels are tested before any is stored, so a bad value leaves the old mix whole. As with the
// pan, a 3D channel only remembers the mix.
SmeResult SmeChannel::SetSpeakerMix(const float levels[8], bool apply) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (!levels) return SME_ERR_INVALID_PARAM;
    for (int i = 0; i < 8; ++i) {
        if (std::isnan(levels[i])) return SME_ERR_INVALID_PARAM;
    }
    for (int i = 0; i < 8; ++i)
        speakerMix[i] = Clamp(levels[i], 0, 1);
    speakerControl = SME_SPEAKER_CONTROL_MIX;
    if (!apply || Is3d()) return SME_OK;
    const float* m = speakerMix;
    return EachVoice(
        [&](SmeVoice* voice) { return voice->SetSpeakerMix(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7]); });
}

// Finds the matrix row of a speaker under the current speaker mode, and writes *row only on
// success. It uses the system without a test, so callers check that first.
SmeResult SmeChannel::SpeakerRow(int speaker, int* row) const {
    int r = 0;
    SmeResult result = SmeSpeakerRow(system->speakerMode, speaker, &r);
    if (result != SME_OK) return result;
    // Raw output has as many rows as it has channels.
    if (r >= system->speakerLevelsPool.Rows()) return SME_ERR_INVALID_PARAM;
    *row = r;
    return SME_OK;
}

// Sets how loud each input channel plays on one speaker. The matrix has one row per speaker and
// maxInputChannels values per row: with 16 input channels, row 2 starts at value 32. Entries from
// count onwards keep what they held.
SmeResult SmeChannel::SetSpeakerLevels(int speaker, const float* levels, int count, bool apply) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (!levels || count < 0 || !system) return SME_ERR_INVALID_PARAM;
    if (count > system->maxInputChannels) return SME_ERR_TOO_MANY_CHANNELS;
    for (int i = 0; i < count; ++i) {
        if (std::isnan(levels[i])) return SME_ERR_INVALID_PARAM;
    }
    int row = 0;
    SmeResult result = SpeakerRow(speaker, &row);
    if (result != SME_OK) return result;
    // Taken from the system's pool on first use, as many channels never need one; StopEx gives it
    // back when the play finishes.
    if (!speakerLevels) {
        result = system->speakerLevelsPool.Allocate(&speakerLevels);
        if (result != SME_OK) return result;
    }
    float* stored = speakerLevels + (size_t)row * (size_t)system->maxInputChannels;
    // ApplySpeakerControl passes the stored row itself as the levels; clamping a value in place
    // onto itself leaves it as it was.
    for (int i = 0; i < count; ++i)
        stored[i] = Clamp(levels[i], 0, 1);
    speakerControl = SME_SPEAKER_CONTROL_LEVELS;
    if (!apply || Is3d()) return SME_OK;
    return EachVoice([&](SmeVoice* voice) { return voice->SetSpeakerLevels(speaker, stored, count); });
}

// A channel whose matrix was never set answers zeros. A speaker that the current mode lacks is
// reported as an invalid parameter, whatever SpeakerRow said.
SmeResult SmeChannel::GetSpeakerLevels(int speaker, float* levels, int count) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (!levels || count <= 0 || !system || count > system->maxInputChannels) return SME_ERR_INVALID_PARAM;
    int row = 0;
    if (SpeakerRow(speaker, &row) != SME_OK) return SME_ERR_INVALID_PARAM;
    const float* stored = speakerLevels ? speakerLevels + (size_t)row * (size_t)system->maxInputChannels : nullptr;
    for (int i = 0; i < count; ++i)
        levels[i] = stored ? stored[i] : 0.0f;
    return SME_OK;
}

// Sends the last used of pan, mix or matrix to the voices again, for instance after a change of
// group or from 3D to 2D. The setters do the work, fed with the stored values.
SmeResult SmeChannel::ApplySpeakerControl() {
    switch (speakerControl) {
    case SME_SPEAKER_CONTROL_MIX: return SetSpeakerMix(speakerMix, true);
    case SME_SPEAKER_CONTROL_LEVELS: {
        if (!speakerLevels || !system) return SME_OK;
        SmeResult first = SME_OK;
        for (int speaker = 0; speaker < SME_SPEAKERS; ++speaker) {
            int row = 0;
            // Speakers that the current mode does not have own no row and are passed over, not
            // treated as errors.
            if (SpeakerRow(speaker, &row) != SME_OK) continue;
            Keep(&first, SetSpeakerLevels(speaker, speakerLevels + (size_t)row * (size_t)system->maxInputChannels,
                                          system->maxInputChannels, true));
        }
        return first;
    }
    default: return SetPan(pan, true);
    }
}

// Two flags: muted is the channel's own wish, silenced is what applies once the groups above are
// counted. Calling it again with the same value is how a change of group mute reaches the voices.
SmeResult SmeChannel::SetMute(bool mute) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    flags = mute ? flags | SME_CHANNEL_MUTED : flags & ~SME_CHANNEL_MUTED;
    if ((flags & SME_CHANNEL_MUTED) || GroupMuted()) {
        flags |= SME_CHANNEL_SILENCED;
        return EachVoice([](SmeVoice* voice) { return voice->SetVolume(0); });
    }
    // Cleared before SetVolume, which sends 0 for as long as the flag is set. The stored volume
    // did not change while muted, so the old level returns.
    flags &= ~SME_CHANNEL_SILENCED;
    return SetVolume(volume, false);
}

SmeResult SmeChannel::GetMute(bool* mute) {
    if (!mute) return SME_ERR_INVALID_PARAM;
    *mute = (flags & SME_CHANNEL_MUTED) != 0;
    return SME_OK;
}

// For types 1 and 2 the two halves form a 64-bit clock in mixed samples, a high and b low: a = 1,
// b = 0 means 4294967296. Type 0 uses only a, and the voices are not told because StopEx and
// IsPlaying apply the end delay themselves.
SmeResult SmeChannel::SetDelay(int type, uint32_t a, uint32_t b) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    const uint64_t clock = (uint64_t)a << 32 | b;
    switch (type) {
    case 0: endDelay = a; return SME_OK;
    case 1: startClock = clock; break;
    case 2: endClock = clock; break;
    default: return SME_ERR_INVALID_PARAM;
    }
    return EachVoice([&](SmeVoice* voice) { return voice->SetDelay(); });
}

SmeResult SmeChannel::SetLoopCount(int count) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    return EachVoice([&](SmeVoice* voice) { return voice->SetLoopCount(count); });
}

SmeResult SmeChannel::GetLoopCount(int* count) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (!count) return SME_ERR_INVALID_PARAM;
    *count = voices[0]->loopCount;
    // The setters give the voices the same value, so the first one answers for the channel;
    // GetMode, GetLoopPoints and GetPosition rely on this too.
    return SME_OK;
}

SmeResult SmeChannel::GetMode(uint32_t* mode) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (!mode) return SME_ERR_INVALID_PARAM;
    *mode = voices[0]->mode;
    return SME_OK;
}

// The output is written even without a voice: the caller gets null along with the invalid handle.
SmeResult SmeChannel::GetCurrentSound(SmeSound** sound) {
    if (!sound) return SME_ERR_INVALID_PARAM;
    *sound = PlayedSound();
    return HasVoice() ? SME_OK : SME_ERR_INVALID_HANDLE;
}

SmeResult SmeChannel::GetCurrentDsp(SmeDspUnit** dsp) {
    if (!dsp) return SME_ERR_INVALID_PARAM;
    *dsp = HasVoice() ? voices[0]->dsp : nullptr;
    return HasVoice() ? SME_OK : SME_ERR_INVALID_HANDLE;
}

SmeResult SmeChannel::GetDspHead(SmeDspUnit** head) {
    if (!head) return SME_ERR_INVALID_PARAM;
    *head = nullptr;
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    return voices[0]->GetDspHead(head);
}

// Converts a time to samples at the default frequency of the sound, not at the channel's current
// one, so a position means the same place at whatever speed it plays. 500 ms of a 44100 Hz sound
// is sample 22050. A channel playing a DSP unit has no sound to convert with and is refused, even
// for samples.
SmeResult SmeChannel::SamplesFromUnit(uint32_t value, uint32_t unit, uint32_t* samples) const {
    const SmeSound* sound = PlayedSound();
    if (unit != SME_TIMEUNIT_MS && unit != SME_TIMEUNIT_PCM && unit != SME_TIMEUNIT_PCMBYTES)
        return SME_ERR_UNSUPPORTED;
    if (!sound) return SME_ERR_INVALID_PARAM;
    if (unit == SME_TIMEUNIT_PCM) {
        *samples = value;
    } else if (unit == SME_TIMEUNIT_MS) {
        *samples = (uint32_t)((float)value * sound->defaultFrequency * 0.001f);
    } else {
        uint64_t converted = 0;
        SmeResult result = SmeSoundBytesToSamples(value, sound->format, sound->channels, &converted);
        if (result != SME_OK) return result;
        *samples = (uint32_t)converted;
    }
    return SME_OK;
}

// The way back from SamplesFromUnit. Samples need no sound and are passed on as they are; the
// other units need its frequency or format.
SmeResult SmeChannel::SamplesToUnit(uint32_t samples, uint32_t unit, uint32_t* value) const {
    const SmeSound* sound = PlayedSound();
    unit &= ~SME_TIMEUNIT_IGNORED;
    if (unit != SME_TIMEUNIT_MS && unit != SME_TIMEUNIT_PCM && unit != SME_TIMEUNIT_PCMBYTES)
        return SME_ERR_UNSUPPORTED;
    if (unit == SME_TIMEUNIT_PCM) {
        *value = samples;
        return SME_OK;
    }
    if (!sound) return SME_ERR_INVALID_PARAM;
    // The product is formed in 64 bits, since in 32 bits it would overflow beyond 4294967 samples,
    // about 97 seconds at 44100 Hz.
    if (unit == SME_TIMEUNIT_MS) {
        *value = (uint32_t)((uint64_t)samples * 1000 / (uint64_t)sound->defaultFrequency);
        return SME_OK;
    }
    uint64_t bytes = 0;
    SmeResult result = SmeSoundSamplesToBytes(samples, sound->format, sound->channels, &bytes);
    if (result == SME_OK) *value = (uint32_t)bytes;
    return result;
}

// The end is the last sample of the loop and not the one after it, hence the + 1: from 0 to 44099
// is a length of 44100. The shortest loop accepted is two samples, as first must lie below last.
SmeResult SmeChannel::SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    uint32_t first = 0, last = 0;
    SmeResult result = SamplesFromUnit(start, startUnit, &first);
    if (result == SME_OK) result = SamplesFromUnit(end, endUnit, &last);
    if (result != SME_OK) return result;
    if (first >= last) return SME_ERR_INVALID_PARAM;
    return EachVoice([&](SmeVoice* voice) { return voice->SetLoopPoints(first, last - first + 1); });
}

SmeResult SmeChannel::GetLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    const SmeVoice* voice = voices[0];
    SmeResult result = SME_OK;
    if (start) result = SamplesToUnit(voice->loopStart, startUnit, start);
    // Turns the stored start and length back into an inclusive end, the reverse of SetLoopPoints.
    if (result == SME_OK && end) result = SamplesToUnit(voice->loopStart + voice->loopLength - 1, endUnit, end);
    return result;
}

// Turns sentence units into a plain position plus the entry it falls in, checks the position
// against the sound, then moves the voices and the marker. A sentence is a sound that plays its
// subsounds in the order of subsoundOrder.
SmeResult SmeChannel::SetPosition(uint32_t position, uint32_t unit) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    const SmeSound* sound = PlayedSound();
    const uint32_t sentenceUnits = SME_TIMEUNIT_SENTENCE_MS | SME_TIMEUNIT_SENTENCE_PCM |
                                   SME_TIMEUNIT_SENTENCE_PCMBYTES | SME_TIMEUNIT_SENTENCE |
                                   SME_TIMEUNIT_SENTENCE_SUBSOUND;
    int entry = -1;
    if (unit & sentenceUnits) {
        if (!sound || !sound->subsoundOrder) return SME_ERR_INVALID_PARAM;
        // A loaded subsound gives its own length; where the slot is empty or the index out of
        // range, the length kept in the order entry is used.
        auto entryLength = [sound](int e) -> uint32_t {
            const int sub = sound->subsoundOrder[e].index;
            const SmeSound* part = sub >= 0 && sub < sound->subsoundCount ? sound->subsounds[sub] : nullptr;
            return part ? part->length : sound->subsoundOrder[e].length;
        };
        // Here the position is the number of an entry, and its start is the sum of the entries
        // before it. With lengths 1000, 2000 and 3000, position 2 becomes sample 3000 of entry 2.
        if (unit == SME_TIMEUNIT_SENTENCE || unit == SME_TIMEUNIT_SENTENCE_SUBSOUND) {
            if (position >= (uint32_t)sound->subsoundOrderCount) return SME_ERR_INVALID_PARAM;
            entry = (int)position;
            uint32_t start = 0;
            for (int e = 0; e < entry; ++e)
                start += entryLength(e);
            position = start;
            unit = SME_TIMEUNIT_PCM;
        } else {
            unit = unit == SME_TIMEUNIT_SENTENCE_MS    ? (uint32_t)SME_TIMEUNIT_MS
                   : unit == SME_TIMEUNIT_SENTENCE_PCM ? (uint32_t)SME_TIMEUNIT_PCM
                                                       : (uint32_t)SME_TIMEUNIT_PCMBYTES;
            uint32_t samples = 0;
            SmeResult result = SamplesFromUnit(position, unit, &samples);
            if (result != SME_OK) return result;
            entry = 0;
            // Finds the entry holding the sample. With lengths 1000, 2000 and 3000, sample 2500 is
            // not below 1000 but is below 3000, so it lies in entry 1. The last entry takes
            // whatever is left; the length check below refuses what lies beyond the sound.
            for (uint32_t start = 0; entry + 1 < sound->subsoundOrderCount; ++entry) {
                start += entryLength(entry);
                if (samples < start) break;
            }
        }
    }
    if (sound) {
        uint32_t samples = 0;
        SmeResult result = SamplesFromUnit(position, unit, &samples);
        if (result != SME_OK) return result;
        // The length itself is already outside, so valid positions are 0..length - 1 and a sound
        // of length 0 has none.
        if (samples >= sound->length) return SME_ERR_INVALID_PARAM;
    }
    SmeResult first = SME_OK;
    for (int i = 0; i < voiceCount; ++i) {
        // The entry is stored before the voice moves, so that voice and entry agree when the voice
        // looks for its position.
        if (entry >= 0) voices[i]->sentenceEntry = entry;
        const SmeResult result = voices[i]->SetPosition(position, unit);
        // The range was checked above for the whole sound, so a single voice that finds the
        // position invalid does not fail the call.
        if (result != SME_ERR_INVALID_PARAM) Keep(&first, result);
    }
    // After a jump the markers in between were not played over: the next marker is looked up again
    // and no callback is made.
    Keep(&first, UpdateMarkers(true));
    return first;
}

SmeResult SmeChannel::GetPosition(uint32_t* position, uint32_t unit) {
    if (!position) return SME_ERR_INVALID_PARAM;
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    return voices[0]->GetPosition(position, unit);
}

// A null vector leaves that value as it is. Both are validated before either is stored, and the
// changed flag is set only for a real difference, so repeating the same values does not mark the
// channel.
SmeResult SmeChannel::Set3dAttributes(const SmeVector* newPosition, const SmeVector* newVelocity) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (!Is3d()) return SME_ERR_NEEDS_3D;
    if ((newPosition && !SmeVectorIsValid(*newPosition)) || (newVelocity && !SmeVectorIsValid(*newVelocity)))
        return SME_ERR_INVALID_PARAM;
    if (newPosition && !(*newPosition == position)) {
        position = *newPosition;
        flags |= SME_CHANNEL_3D_CHANGED;
    }
    if (newVelocity && !(*newVelocity == velocity)) {
        velocity = *newVelocity;
        flags |= SME_CHANNEL_3D_CHANGED;
    }
    return EachVoice([&](SmeVoice* voice) { return voice->Set3dAttributes(); });
}

// Equal distances and a minimum of 0 are allowed; infinities, negatives and a minimum above the
// maximum are not. Unchanged distances return early and cost no update.
SmeResult SmeChannel::Set3dMinMaxDistance(float minimum, float maximum) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (!Is3d()) return SME_ERR_NEEDS_3D;
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || minimum < 0 || maximum < 0 || minimum > maximum)
        return SME_ERR_INVALID_PARAM;
    if (minimum == minDistance && maximum == maxDistance) return SME_OK;
    minDistance = minimum;
    maxDistance = maximum;
    flags |= SME_CHANNEL_3D_CHANGED;
    if ((voices[0]->mode & ROLLOFF_BITS) || (system && system->rolloffCallback)) {
        // The engine computes this rolloff itself: the gain changes now.
        SmeResult result = Update(0);
        if (result != SME_OK) return result;
        // The volume is the same, so this only sends it to the voices again and does not rank the
        // channel anew.
        return SetVolume(volume, false);
    }
    return EachVoice([&](SmeVoice* voice) { return voice->Set3dMinMaxDistance(); });
}

// Occlusion runs from 0, open, to 1, blocked. Without alsoTarget the targets keep their old
// values, so level and target may differ afterwards.
SmeResult SmeChannel::Set3dOcclusion(float direct, float reverb, bool alsoTarget) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (!Is3d()) return SME_ERR_NEEDS_3D;
    if (std::isnan(direct) || std::isnan(reverb)) return SME_ERR_INVALID_PARAM;
    directOcclusion = Clamp(direct, 0, 1);
    reverbOcclusion = Clamp(reverb, 0, 1);
    if (alsoTarget) {
        directOcclusionTarget = directOcclusion;
        reverbOcclusionTarget = reverbOcclusion;
    }
    // 0.25 occluded leaves a direct gain of 0.75. GetAudibility multiplies by it, which is why the
    // channel is ranked again below.
    directGain = 1 - directOcclusion;
    SmeResult first =
        EachVoice([&](SmeVoice* voice) { return voice->Set3dOcclusion(directOcclusion, reverbOcclusion); });
    Keep(&first, UpdateSortKey());
    return first;
}

SmeResult SmeChannel::SetReverbProperties(const SmeReverbChannelProperties* properties) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    return EachVoice([&](SmeVoice* voice) { return voice->SetReverbProperties(properties); });
}

SmeResult SmeChannel::GetReverbProperties(SmeReverbChannelProperties* properties) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    return voices[0]->GetReverbProperties(properties);
}

// Moves the channel to a group, with null meaning the master group. List and count are changed
// together, and this happens even when the channel has no voice, although the answer is then an
// invalid handle. Play and stop pass reapply as false, since their voices are about to be set up
// or let go.
SmeResult SmeChannel::SetChannelGroupEx(SmeChannelGroup* newGroup, bool reapply) {
    if (!newGroup && system) newGroup = system->masterChannelGroup;
    SmeChannelGroup* old = group;
    if (old) {
        SmeListRemove(&groupLink);
        --old->channelCount;
    }
    group = newGroup;
    if (newGroup) {
        SmeListAddHead(&newGroup->channels, &groupLink);
        ++newGroup->channelCount;
    }
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (!reapply) return SME_OK;
    SmeResult first = EachVoice([&](SmeVoice* voice) { return voice->SetChannelGroup(old, newGroup); });
    // The new group may be muted, paused or scaled differently, so the channel's own values are
    // sent again and combined with it. Mute goes first because SetVolume obeys the silenced flag
    // that it sets.
    Keep(&first, SetMute((flags & SME_CHANNEL_MUTED) != 0));
    Keep(&first, SetPaused((flags & SME_CHANNEL_PAUSED) != 0));
    Keep(&first, SetVolume(volume, false));
    if (HasVoice() && !Is3d()) Keep(&first, ApplySpeakerControl());
    Keep(&first, SetFrequency(frequency));
    return first;
}

// One voice still playing is enough. Asking is not free of effects: it can start the end delay or
// mark the channel as finished.
SmeResult SmeChannel::IsPlaying(bool* playing) {
    if (!playing) return SME_ERR_INVALID_PARAM;
    *playing = false;
    // The two differ between a stop and the next play, when a handle with count 0 can still reach
    // the channel.
    if (handle != lastPlayHandle) return SME_ERR_CHANNEL_STOLEN;
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (voices[0]->flags & SME_VOICE_STOPPED) return SME_OK;
    for (int i = 0; i < voiceCount && !*playing; ++i) {
        SmeResult result = voices[i]->IsPlaying(playing);
        if (result != SME_OK) return result;
    }
    // The voices are done but the end delay has not run out, so the channel still counts as
    // playing; the flag is the one StopEx sets for the same state.
    if (!*playing && endDelay) {
        flags |= SME_CHANNEL_END_DELAY;
        *playing = true;
    }
    if (!*playing && system) {
        // Finished: the first channel to give way when one must be stolen.
        sortKey = -1;
        inUse.key = 0xFFFFFFFF;
        SmeListRemove(&inUse);
        SmeListAddTail(&system->inUseChannels, &inUse);
    }
    return SME_OK;
}

SmeResult SmeChannel::IsVirtual(bool* isVirtual) {
    if (!isVirtual) return SME_ERR_INVALID_PARAM;
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    return voices[0]->IsVirtual(isVirtual);
}

// Multiplies the gains on the way to the output. In 2D, volume 0.5 in a group at 0.5 gives 0.25;
// in 3D a distance gain of 0.5 makes that 0.125. The channel's own mute does not enter into it.
SmeResult SmeChannel::GetAudibility(float* audibility, bool includeFade) {
    if (!audibility) return SME_ERR_INVALID_PARAM;
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    const float fade = includeFade ? fadeLevel : 1.0f;
    const float groupVolume = group ? group->effectiveVolume : 1.0f;
    if (Is3d()) {
        const float groupDirect = group ? group->directGain : 1.0f;
        *audibility =
            fade * groupVolume * groupDirect * coneGain * distanceGain * reverbDirectLevel * directGain * volume;
    } else {
        *audibility = fade * groupVolume * volume;
    }
    return SME_OK;
}

// Passes the mode to the voices, then compares 3D before and after. Settings that 3D had only
// stored have to be sent when the channel turns 2D, and positions when it turns 3D.
SmeResult SmeChannel::SetMode(uint32_t mode) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    const bool was3d = Is3d();
    SmeResult first = EachVoice([mode](SmeVoice* voice) { return voice->SetMode(mode); });
    const bool now3d = Is3d();
    if (voices[0]->mode & SME_MODE_SOFTWARE) {
        if (was3d && !now3d) {
            Keep(&first, SetVolume(volume, false));
            const SmeSound* sound = PlayedSound();
            const uint32_t mask = sound ? sound->speakerMask & 0xFFFFF : 0;
            if (mask && system) {
                // Each channel of the sound to its own default speaker.
                int count = sound->channels < system->maxInputChannels ? sound->channels : system->maxInputChannels;
                // The row of levels below holds 16 values.
                if (count > 16) count = 16;
                // Builds a matrix with one input on each speaker: a stereo sound with mask 3 sends
                // channel 0 to speaker 0 as {1, 0} and channel 1 to speaker 1 as {0, 1}.
                for (int speaker = 0, placed = 0; speaker < SME_SPEAKERS && placed < count; ++speaker) {
                    if (!(mask & (1u << speaker))) continue;
                    float levels[16] = {};
                    levels[placed++] = 1.0f;
                    Keep(&first, SetSpeakerLevels(speaker, levels, count, true));
                }
            } else {
                Keep(&first, ApplySpeakerControl());
            }
        } else if (!was3d && now3d) {
            // Moved by one and back, so that the call counts as a change.
            const SmeVector at = position;
            position.x += 1;
            Keep(&first, Set3dAttributes(&at, &velocity));
        }
    } else if (now3d && ((voices[0]->mode & ROLLOFF_BITS) || (system && system->rolloffCallback))) {
        Keep(&first, EachVoice([](SmeVoice* voice) { return voice->Set3dAttributes(); }));
        flags |= SME_CHANNEL_3D_CHANGED;
        // The flag is set first so that the update finds the 3D values changed; the volume is sent
        // after it, once the gain is new.
        Keep(&first, Update(0));
        Keep(&first, SetVolume(volume, false));
    }
    return first;
}

// Puts a unit directly under the channel's head, with what fed the head before now feeding the
// unit. With A already added to a source, adding B gives head, B, A, source: the sound runs
// through A first and then B.
SmeResult SmeChannel::AddDsp(SmeDspUnit* dsp) {
    if (!dsp) return SME_ERR_INVALID_PARAM;
    // The unit becomes one link of a chain, so it may bring at most one input of its own.
    if (dsp->inputCount > 1) return SME_ERR_DSP_INPUTS;
    if (!dsp->system) return SME_ERR_DSP_CONNECTION;
    SmeDspUnit* head = nullptr;
    SmeResult result = GetDspHead(&head);
    if (result != SME_OK) return result;
    SmeDspUnit* old = nullptr;
    // The former input is taken off the head first, so that the source does not reach the head
    // both directly and through the new unit.
    if (head->inputCount > 0) {
        result = head->GetInput(0, &old, nullptr, true);
        if (result == SME_OK) result = head->DisconnectNow(old, nullptr, true);
        if (result != SME_OK) return result;
    }
    result = head->ConnectNow(dsp, false, nullptr, nullptr, true);
    if (result != SME_OK) return result;
    if (old) {
        // Below the last of the channel's own units, so that earlier ones keep running after this one.
        SmeDspUnit* lowest = dsp;
        for (;;) {
            // Follows the first input downwards from the new unit for as long as the units are
            // marked as inserted; it stops at a unit with no input or one that was not added this
            // way.
            SmeDspUnit* below = nullptr;
            if (lowest->inputCount == 0 || lowest->GetInput(0, &below, nullptr, true) != SME_OK) break;
            if (!(below->Flags() & DSP_UNIT_INSERTED)) break;
            lowest = below;
        }
        result = lowest->ConnectNow(old, false, nullptr, nullptr, true);
        if (result != SME_OK) return result;
    }
    dsp->Reset();
    // The inserted mark is what the walk above looks for the next time a unit is added.
    dsp->AddFlags(DSP_UNIT_ACTIVE | DSP_UNIT_INSERTED);
    flags |= SME_CHANNEL_DSP_ADDED;
    return SME_OK;
}

// Works without a voice, and a null callback removes the one set. A full stop clears the
// callbacks, so they must be set again for each play.
SmeResult SmeChannel::SetCallback(int type, SmeChannelCallback callback, void* userData) {
    if (type < 0 || type > 2) return SME_ERR_INVALID_PARAM;
    callbacks[type] = callback;
    callbackData[type] = userData;
    return SME_OK;
}

// The voices that make the sound: for a stream these are the sub-voices of its one voice. The
// caller gets a pointer to the array itself and not a copy, so it holds only until the channel's
// voices change.
SmeResult SmeChannel::GetVoices(SmeVoice*** out, int* count) {
    if (!out || !count) return SME_ERR_INVALID_PARAM;
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (voices[0]->IsStreamVoice()) {
        *out = voices[0]->subVoices;
        *count = voices[0]->subVoiceCount;
    } else {
        *out = voices;
        *count = voiceCount;
    }
    return SME_OK;
}

// Walks the sound's markers, a ring whose head is no marker. Reseeking only finds the next marker
// for the position and calls nobody; otherwise the markers passed since the last call are
// reported. It relies on the markers being sorted by offset. A DSP unit has none.
SmeResult SmeChannel::UpdateMarkers(bool reseek) {
    SmeSound* sound = PlayedSound();
    if (!sound || SmeListIsEmpty(&sound->markers)) return SME_OK;
    SmeListNode* const head = &sound->markers;
    if (!currentMarker) currentMarker = head->next;
    uint32_t p = 0;
    SmeResult result = voices[0]->GetPosition(&p, SME_TIMEUNIT_PCM);
    if (result != SME_OK) return result;
    const bool forwards = frequency > 0;
    auto offset = [](const SmeListNode* node) { return ((const SmeSoundMarker*)node->data)->offset; };
    if (reseek) {
        if (forwards) {
            currentMarker = head->next;
            // Stops at the first marker at or after the position; one exactly there is still to
            // come, which fits the strict comparison used when reporting. Reaching the head means
            // none is left.
            while (currentMarker != head && offset(currentMarker) < p)
                currentMarker = currentMarker->next;
        } else {
            currentMarker = head->prev;
            while (currentMarker != head && offset(currentMarker) > p)
                currentMarker = currentMarker->prev;
        }
        lastMarkerPosition = p;
        return SME_OK;
    }
    // The position moved against the direction of play, so the sound has looped since the last
    // call.
    bool wrapped = (forwards && p < lastMarkerPosition) || (!forwards && p > lastMarkerPosition);
    for (;;) {
        // At the end of the ring a looped play starts over once. Markers at 100 and 500, last
        // position 400, now 200: 500 is reported as left over, the walk wraps, 100 is reported as
        // passed, and 500 is then not yet reached.
        if (currentMarker == head) {
            if (!wrapped) break;
            currentMarker = forwards ? head->next : head->prev;
            wrapped = false;
            continue;
        }
        const uint32_t at = offset(currentMarker);
        // Before the wrap the rest of the ring counts as passed whatever the offsets; after it
        // only markers strictly behind the position do.
        if (!((forwards && at < p) || (!forwards && at > p) || wrapped)) break;
        // Without a callback the walk still moves on, so one set later does not receive markers
        // that have already gone by.
        if (callbacks[SME_CHANNEL_CALLBACK_MARKER]) {
            callbacks[SME_CHANNEL_CALLBACK_MARKER](handle, SME_CHANNEL_CALLBACK_MARKER,
                                                   callbackData[SME_CHANNEL_CALLBACK_MARKER], currentMarker->data,
                                                   nullptr);
        }
        currentMarker = forwards ? currentMarker->next : currentMarker->prev;
    }
    lastMarkerPosition = p;
    return SME_OK;
}
