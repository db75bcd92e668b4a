// The software voice's unit chain: building it, binding it to a sample or a DSP unit, starting, pausing and
// stopping it, and its position.
#include "SmeSoftwareVoice.h"
#include "SmeChannel.h"
#include "SmeChannelGroup.h"
#include "SmeDspConnection.h"
#include "SmeDspResampler.h"
#include "SmeSound.h"
#include "SmeString.h"
#include "SmeSystem.h"

namespace {

// Passed to CreateDspByType in Init to make the optional low-pass of this voice.
constexpr int LOWPASS_SIMPLE_TYPE = 19;

} // namespace

// Can run again on the same voice, since it first releases the units of an earlier call. If a
// later step fails, the units already made stay in their pointers until the next Init, Close or
// the destructor releases them.
SmeResult SmeSoftwareVoice::Init(int voiceIndex, SmeSystem* voiceSystem, SmeOutput* voiceOutput, void* extra) {
    ReleaseUnits();
    SmeResult result = SmePannedVoice::Init(voiceIndex, voiceSystem, voiceOutput, extra);
    if (result != SME_OK) return result;
    angle = 0;
    // `extra` is cast unchecked, so the caller must pass a SmeDspUnit; null is refused below, once
    // the base class has been set up.
    mixingUnit = (SmeDspUnit*)extra;
    if (!system) return SME_ERR_UNINITIALIZED;
    if (!mixingUnit) return SME_ERR_INVALID_PARAM;

    const SmeDspPluginRecord headRecord = SmeDspUnitRecord("SME Channel DSPHead Unit", SME_DSP_KIND_PLAIN);
    // The head is a member of the voice, so its own address goes in through `unit`. The resampler
    // in BindToDsp starts from a null pointer instead, and that difference is why ReleaseUnits
    // passes false for one and true for the other.
    SmeDspUnit* unit = &head;
    result = system->CreateDsp(&headRecord, &unit);
    if (result != SME_OK) return result;
    headUnit = &head;
    // With nothing bound yet the unit counts as finished; the bind methods rearm it.
    head.SetFinished(true, true);

    if (system->initFlags & (SME_INIT_VOICE_LOWPASS | SME_INIT_ANGLE_LOWPASS)) {
        result = system->CreateDspByType(LOWPASS_SIMPLE_TYPE, &lowpass);
        if (result != SME_OK) return result;
    }

    const SmeDspPluginRecord tableRecord =
        SmeDspWaveTable::Record(mixingUnit->record.channels, mixingUnit->record.format);
    unit = &waveTableUnit;
    result = system->CreateDsp(&tableRecord, &unit);
    if (result != SME_OK) return result;
    waveTable = &waveTableUnit;
    waveTable->SetFinished(true, true);
    waveTable->SetRecordUserData(this);
    waveTable->userValue = (int)mixingUnit->defaultFrequency;
    // SetFrequency clamps to this range, so a sound may take a negative frequency. BindToDsp
    // raises the lower limit to 0 and BindToSound lowers it again.
    minFrequency = -maxFrequency;
    return SME_OK;
}

SmeSoftwareVoice::~SmeSoftwareVoice() {
    ReleaseUnits();
}

// False is passed for the two units that are members of this object, true for the two the system
// created. Clearing each pointer makes a second call harmless, as when the destructor follows
// Close.
void SmeSoftwareVoice::ReleaseUnits() {
    if (waveTable) waveTable->Release(false);
    if (headUnit) head.Release(false);
    if (resampler) resampler->Release(true);
    if (lowpass) lowpass->Release(true);
    waveTable = nullptr;
    headUnit = nullptr;
    resampler = nullptr;
    lowpass = nullptr;
    reverbSource = nullptr;
    groupConnection = nullptr;
}

// Calls the base class's stop by name, so StopFromChannel does not run; the units are torn down by
// ReleaseUnits instead. They are released even when the stop fails, and the stop's result is what
// the caller gets.
SmeResult SmeSoftwareVoice::Close() {
    SmeResult result = SmeVoice::Stop(true, true);
    ReleaseUnits();
    return result;
}

// A null group is allowed and gives the mixing unit, so callers can pass the group of a voice
// without a channel.
SmeDspUnit* SmeSoftwareVoice::GroupUnit(const SmeChannelGroup* group) const {
    return group && group->dspHead ? group->dspHead : mixingUnit;
}

// The wave table is used without a test, so callers check it first; the low-pass exists only under
// its init flags. The binds call this before they queue new links, so that the old links are gone
// when the new ones are made.
void SmeSoftwareVoice::QueueUnlinkChain() {
    head.QueueDisconnect(nullptr);
    if (lowpass) lowpass->QueueDisconnect(nullptr);
    waveTable->QueueDisconnect(nullptr);
}

// Compares the units as well as the groups: two groups without a head of their own both resolve to
// the mixing unit, and then there is nothing to relink.
SmeResult SmeSoftwareVoice::SetChannelGroup(SmeChannelGroup* old, SmeChannelGroup* group) {
    SmeDspUnit* from = GroupUnit(old);
    SmeDspUnit* to = GroupUnit(group);
    if (old == group || from == to || !headUnit) return SME_OK;
    SmeResult result = from->QueueDisconnect(&head);
    if (result != SME_OK) return result;
    // The present connection is handed in and the resulting one received in the same field; the
    // binds pass null there because they start a new link.
    return to->QueueConnect(&head, false, groupConnection, &groupConnection);
}

// Each bind gets a new resampler and drops the one before. The queued chain runs from the played
// unit through the resampler and the head to the group's unit, and QueueConnect is called on the
// receiving unit with its source as argument.
SmeResult SmeSoftwareVoice::BindToDsp(int voiceIndex, SmeDspUnit* played) {
    SmeResult result = SmePannedVoice::BindToDsp(voiceIndex, played);
    if (result != SME_OK) return result;
    if (!played) return SME_ERR_INVALID_PARAM;
    if (!headUnit || !waveTable) return SME_ERR_INTERNAL;
    if (resampler) resampler->Release(true);
    resampler = nullptr;
    const SmeDspPluginRecord record = SmeDspUnitRecord("SME Resampler Unit", SME_DSP_KIND_RESAMPLER);
    SmeDspUnit* unit = nullptr;
    result = system->CreateDsp(&record, &unit);
    if (result != SME_OK) return result;
    resampler = static_cast<SmeDspResampler*>(unit);
    resampler->SetRecordUserData(this);
    SmeDspUnit* group = GroupUnit(owner ? owner->group : nullptr);
    resampler->userValue = (int)group->defaultFrequency;
    minFrequency = 0;

    QueueUnlinkChain();
    // A unit stopped a moment ago still hangs below its old resampler until the queue runs, and a resampler
    // takes no source that feeds anything else.
    if (played->outputCount > 0) system->FlushDspRequests(true);
    result = head.QueueConnect(resampler, false, nullptr, nullptr);
    if (result == SME_OK) result = resampler->QueueConnect(played, false, nullptr, nullptr);
    if (result == SME_OK) result = group->QueueConnect(&head, false, nullptr, &groupConnection);
    if (result != SME_OK) return result;
    // The sends leave either after the head or directly from the resampler, as the init flag
    // chooses. SetPaused needs to know which one it was.
    reverbSource = system->initFlags & SME_INIT_REVERB_FROM_HEAD ? (SmeDspUnit*)&head : resampler;
    ConnectReverbSends(reverbSource);

    // The new resampler knows nothing of the voice, so length, loop and mode are copied over; the
    // clocks stay 0 until SetDelay brings the channel's.
    resampler->length = length;
    resampler->loopStart = loopStart;
    resampler->loopLength = loopLength;
    resampler->mode = mode;
    resampler->loopCount = loopCount;
    resampler->startClock.store(0);
    resampler->endClock.store(0);
    waveTable->Bind(this, nullptr);
    // StopFromChannel or Init left the head marked finished, and IsPlaying judges the voice by its
    // played units, so the whole chain is rearmed.
    SmeDspUnitRearm(&head);
    SmeDspUnitRearm(resampler);
    SmeDspUnitRearm(played);
    return SME_OK;
}

// Links the wave table to the head, through the low-pass if there is one, and the head to the
// group's unit. Then it takes the sound's loop points into the voice, where SetPosition checks
// against them.
SmeResult SmeSoftwareVoice::BindToSound() {
    SmeResult result = SmePannedVoice::BindToSound();
    if (result != SME_OK) return result;
    if (mode & SME_MODE_COMPRESSED) {
        // Data kept compressed would play through a codec unit, which the system has none of to give out.
        if (headUnit && waveTable) QueueUnlinkChain();
        return SME_ERR_UNSUPPORTED;
    }
    if (!waveTable || !headUnit) return SME_ERR_INTERNAL;
    if (!sound) return SME_ERR_INVALID_PARAM;
    QueueUnlinkChain();
    result = GroupUnit(owner ? owner->group : nullptr)->QueueConnect(&head, false, nullptr, &groupConnection);
    if (result == SME_OK && lowpass) {
        result = head.QueueConnect(lowpass, false, nullptr, nullptr);
        if (result == SME_OK) result = lowpass->QueueConnect(waveTable, false, nullptr, nullptr);
    } else if (result == SME_OK) {
        result = head.QueueConnect(waveTable, false, nullptr, nullptr);
    }
    if (result != SME_OK) return result;
    // A sound in this mode gets no reverb sends here, and SetVolume skips updating them under the
    // same test.
    if (!(mode & SME_MODE_OPEN_MEMORY)) {
        reverbSource = system->initFlags & SME_INIT_REVERB_FROM_HEAD ? (SmeDspUnit*)&head : waveTable;
        ConnectReverbSends(reverbSource);
    }
    loopStart = sound->loopStart;
    loopLength = sound->loopLength;
    minFrequency = -maxFrequency;
    angle = 0;
    waveTable->Bind(this, sound);
    SmeDspUnitRearm(&head);
    SmeDspUnitRearm(lowpass);
    SmeDspUnitRearm(waveTable);
    return SME_OK;
}

SmeResult SmeSoftwareVoice::Start() {
    if (!headUnit) return SME_ERR_INTERNAL;
    // The resampler is null while a sound plays and the low-pass is null without its init flags;
    // both are handed on untested.
    if (sound) SmeDspUnitSetActive(waveTable, true);
    SmeDspUnitSetActive(resampler, true);
    SmeDspUnitSetActive(lowpass, true);
    SmeDspUnitSetActive(dsp, true);
    // A paused start leaves the head off and switches the reverb source off again, which may be
    // the wave table activated just above. SetPaused(false) later turns both on.
    if (flags & SME_VOICE_PAUSED)
        SmeDspUnitSetActive(reverbSource, false);
    else
        SmeDspUnitSetActive(&head, true);
    // From here on the units say whether it plays; the pool still holds it for its channel.
    flags &= ~SME_VOICE_TAKEN;
    return SME_OK;
}

// Marks the units finished and inactive before cutting their links. The head and wave table stay
// allocated for the next bind, while the resampler is released because BindToDsp makes a new one.
SmeResult SmeSoftwareVoice::StopFromChannel(int, bool stop, bool now) {
    if (headUnit) {
        head.SetFinished(true, now);
        SmeDspUnitSetActive(&head, false);
        head.QueueDisconnectAll(false, true);
    }
    if (resampler) {
        resampler->SetFinished(true, now);
        SmeDspUnitSetActive(resampler, false);
        resampler->Release(true);
        resampler = nullptr;
    }
    if (waveTable) {
        waveTable->SetFinished(true, now);
        SmeDspUnitSetActive(waveTable, false);
        waveTable->QueueDisconnectAll(false, true);
        waveTable->RemoveFlags(DSP_UNIT_EXECUTED);
    }
    // The played unit is not the voice's own, so it is only cut from its outputs. The disconnects
    // are merely queued, so the list stays intact while it is walked under the request lock.
    if (dsp && system) {
        SmeCriticalSectionScope request(system->requestLock);
        for (SmeListNode* node = dsp->outputs.next; node != &dsp->outputs; node = node->next)
            ((SmeDspConnection*)node->data)->output->QueueDisconnect(dsp);
    }
    // The sends went with the disconnects: a later send to this channel must connect afresh.
    if (owner && system) {
        // ConnectReverbSends passes over an instance that still records a connection, so a stale
        // record would leave the next sound without reverb.
        system->EachSendReverb([&](SmeReverb* reverb) { reverb->ForgetChannel(owner->index); });
    }
    reverbSource = nullptr;
    return SmeVoice::Stop(stop, now);
}

SmeResult SmeSoftwareVoice::Stop(bool stop, bool now) {
    return StopFromChannel(0, stop, now);
}

// Switching the head alone is not enough: when the sends leave from a unit below it, the reverb
// would go on pulling sound past the paused head.
SmeResult SmeSoftwareVoice::SetPaused(bool paused) {
    if (headUnit) SmeDspUnitSetActive(&head, !paused);
    SmeDspUnitSetActive(reverbSource, !paused);
    return SmePannedVoice::SetPaused(paused);
}

// Must follow a bind to a DSP unit, which resets the clocks to 0 on its new resampler.
SmeResult SmeSoftwareVoice::SetDelay() {
    if (!owner) return SME_OK;
    if (waveTable) {
        waveTable->startClock.store(owner->startClock);
        waveTable->endClock.store(owner->endClock);
    }
    if (resampler) {
        resampler->startClock.store(owner->startClock);
        resampler->endClock.store(owner->endClock);
    }
    return SME_OK;
}

// Converts the position to sample frames, checks it and passes it to the unit that plays. Voices
// of higher sub-channels report success and do nothing.
SmeResult SmeSoftwareVoice::SetPosition(uint32_t newPosition, uint32_t unit) {
    if (subChannel > 0) return SME_OK;
    if (unit != SME_TIMEUNIT_MS && unit != SME_TIMEUNIT_PCM && unit != SME_TIMEUNIT_PCMBYTES)
        return SME_ERR_UNSUPPORTED;
    int channels = 0, format = SME_SOUND_FORMAT_PCMFLOAT;
    float frequency = 0;
    if (sound) {
        channels = sound->channels;
        format = sound->format;
        frequency = sound->defaultFrequency;
    } else if (resampler) {
        // Until the resampler has a ring width, the output's channel count stands in for it.
        channels = resampler->ringChannels > 0 ? resampler->ringChannels : system->outputChannels;
        frequency = resampler->defaultFrequency;
    } else {
        return SME_ERR_INVALID_HANDLE;
    }
    uint64_t samples = newPosition;
    // For example, 500 ms at 44100 Hz gives 500 * 44100 * 0.001 = 22050 frames.
    if (unit == SME_TIMEUNIT_MS) samples = (uint64_t)((float)newPosition * frequency * 0.001f);
    if (unit == SME_TIMEUNIT_PCMBYTES) {
        SmeResult result = SmeSoundBytesToSamples(newPosition, format, channels, &samples);
        if (result != SME_OK) return result;
    }
    if (sound) {
        // The last frame allowed. With looping on and a loop of 500 frames from frame 1000 it is
        // 1499, even if the sound is longer. The 64-bit sum cannot wrap.
        const uint64_t end =
            mode & SME_MODE_LOOP_OFF ? (uint64_t)sound->length - 1 : (uint64_t)loopStart + loopLength - 1;
        if (samples > end) return SME_ERR_INVALID_PARAM;
        return waveTable->SetPosition((uint32_t)samples, false);
    }
    if (samples > 0xFFFFFFFFu) return SME_ERR_INVALID_PARAM;
    return resampler->SetPosition((uint32_t)samples, true);
}

SmeResult SmeSoftwareVoice::GetPosition(uint32_t* out, uint32_t unit) {
    if (!out) return SME_ERR_INVALID_PARAM;
    if (sound && waveTable) {
        // For a sound the position is read afresh and kept in the voice; the resampler branch
        // below reports the value the voice already holds.
        position = waveTable->PositionFrames();
        if ((unit & ~SME_TIMEUNIT_IGNORED) == SME_TIMEUNIT_SENTENCE_SUBSOUND && sound->subsoundOrder) {
            // The sub-sound that the current entry plays.
            if (sentenceEntry < 0 || sentenceEntry >= sound->subsoundOrderCount) return SME_ERR_INVALID_PARAM;
            *out = (uint32_t)sound->subsoundOrder[sentenceEntry].index;
            return SME_OK;
        }
        return PositionIn(position, unit, sound, sound->channels, sound->format, sound->defaultFrequency, out);
    }
    if (resampler) {
        const int channels = resampler->ringChannels > 0 ? resampler->ringChannels : system->outputChannels;
        return PositionIn(position, unit, nullptr, channels, SME_SOUND_FORMAT_PCMFLOAT, resampler->defaultFrequency,
                          out);
    }
    return SME_ERR_INVALID_HANDLE;
}

SmeResult SmeSoftwareVoice::IsPlaying(bool* playing) {
    if (!playing) return SME_ERR_INVALID_PARAM;
    *playing = true;
    // Between being taken and Start, the voice counts as playing although its units do not run
    // yet.
    if (flags & SME_VOICE_TAKEN) return SME_OK;
    if (resampler) {
        // The queued link to the source is made first, so a source just bound counts.
        int count = 0;
        // A failed count leaves `all` false and so reports playing, while a resampler without
        // inputs reports finished.
        bool all = resampler->GetInputCount(&count, true) == SME_OK;
        for (int i = 0; all && i < count; ++i) {
            SmeDspUnit* input = nullptr;
            if (resampler->GetInput(i, &input, nullptr, false) != SME_OK) break; // unreadable: all finished
            all = SmeDspUnitIsDone(input);
        }
        *playing = !all;
    } else if (waveTable) {
        *playing = sound && !SmeDspUnitIsDone(waveTable);
    } else {
        *playing = headUnit && !SmeDspUnitIsDone(&head);
    }
    // Asking has an effect: a finished voice loses its taken and playing flags here.
    if (!*playing) flags &= ~(SME_VOICE_TAKEN | SME_VOICE_PLAYING);
    return SME_OK;
}

SmeResult SmeSoftwareVoice::GetDspHead(SmeDspUnit** out) {
    if (!out) return SME_ERR_INVALID_PARAM;
    *out = headUnit;
    return headUnit ? SME_OK : SME_ERR_INTERNAL;
}
