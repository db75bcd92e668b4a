// DirectSound voices: one secondary buffer per playing voice, duplicated from its sample's buffer, and the
// per-voice EAX records.
#include <cmath>
#include <cstring>

#include "SmeChannel.h"
#include "SmeChannelGroup.h"
#include "SmeOutput.h"
#include "SmeOutputDSound.h"
#include "SmeReverb.h"
#include "SmeSoundGroup.h"
#include "SmeSystem.h"

namespace {

// With this bit the voice plays the sample's own buffer instead of a duplicate. It then borrows
// the pointers, so ReleaseBuffers must not release them.
constexpr uint32_t MODE_OWN_BUFFER = 0x20000;
constexpr uint32_t PLAY_SOFTWARE = 0x4;
constexpr uint32_t PLAY_HARDWARE = 0x2;
// The three slot bits 0x8, 0x10 and 0x20 together; they choose EAX 4 effect slots in the send
// record's flags.
constexpr uint32_t REVERB_SLOT_BITS = 0x38;
constexpr int CHANNEL_WORDS = 18;
static_assert(sizeof(SmeReverbChannelProperties) == CHANNEL_WORDS * 4, "the send record is read by 32-bit word");

const DsGuid NULL_GUID = {};

// DirectSound's axes are left-handed, so a right-handed system has its z negated: {1, 2, 3}
// becomes {1, 2, -3}.
DsVector ToDs(const SmeVector& v, bool rightHanded) {
    return {v.x, v.y, rightHanded ? -v.z : v.z};
}

bool Failed(uint32_t result) {
    return DsFailed(result);
}

} // namespace

SmeDSoundFields* SmeDSoundVoice::Fields() const {
    return output ? SmeDSoundFieldsOf(&output->state) : nullptr;
}

SmeResult SmeDSoundVoice::Init(int voiceIndex, SmeSystem* voiceSystem, SmeOutput* voiceOutput, void* extra) {
    SmeResult result = SmeVoice::Init(voiceIndex, voiceSystem, voiceOutput, extra);
    buffer3d = nullptr;
    propertySet = nullptr;
    // These limits stay for a software-located voice; BindToSound replaces them with the device's
    // rates for a hardware one.
    minFrequency = 100;
    maxFrequency = 200000;
    return result;
}

// True when the engine works out the distance gain itself. SetVolume then multiplies that gain in,
// and Set3dAttributes neutralises DirectSound's own rolloff so that distance is not counted twice.
bool SmeDSoundVoice::EngineRolloff() const {
    return (mode & (SME_MODE_3D_LINEARROLLOFF | SME_MODE_3D_CUSTOMROLLOFF)) || (system && system->rolloffCallback);
}

// A voice not yet playing takes its 3-D settings at once. For a playing one they are deferred
// until a commit, so a caller that gets DS_3D_DEFERRED must also set fields->deferred.
uint32_t SmeDSoundVoice::Apply() const {
    return (flags & (SME_VOICE_TAKEN | SME_VOICE_PAUSED)) ? DS_3D_IMMEDIATE : DS_3D_DEFERRED;
}

// DirectSound has one kind of looping, so both loop modes ask for it, unless loopCount is 0. The
// location flag is left out for a voice on the sample's own buffer.
uint32_t SmeDSoundVoice::PlayFlags() const {
    uint32_t play = 0;
    if ((mode & (SME_MODE_LOOP_NORMAL | SME_MODE_LOOP_BIDI)) && loopCount != 0) play |= DS_PLAY_LOOPING;
    if (!(mode & MODE_OWN_BUFFER)) play |= softwareLocated ? PLAY_SOFTWARE : PLAY_HARDWARE;
    return play;
}

// Gets a buffer for the voice, then its 3-D interface with the starting 3-D settings, and calls
// the base last. A failure after the buffer is taken goes through ReleaseBuffers, so the voice is
// left unbound.
SmeResult SmeDSoundVoice::BindToSound() {
    SmeDSoundSample* sample = static_cast<SmeDSoundSample*>(sound);
    if (!sample || !sample->buffer) return SME_ERR_INVALID_PARAM;
    SmeDSoundFields* fields = Fields();
    if (!fields || !fields->device) return SME_ERR_UNINITIALIZED;
    if (mode & MODE_OWN_BUFFER) {
        buffer = sample->buffer;
    } else if (Failed(fields->device->DuplicateSoundBuffer(sample->buffer, &buffer))) {
        buffer = nullptr;
        return SME_ERR_OUTPUT_DRIVERCALL;
    }
    softwareLocated = sample->softwareLocated;
    if (!softwareLocated) {
        minFrequency = fields->minRate;
        maxFrequency = fields->maxRate;
    }
    // With no 3-D buffers on the device, a 3-D voice still binds, but without buffer3d;
    // Set3dAttributes then refuses it.
    if (is3d && fields->count3d > 0) {
        if (mode & MODE_OWN_BUFFER) {
            buffer3d = sample->buffer3d;
        } else if (Failed(buffer->QueryInterface(DS_IID_3D_BUFFER, (void**)&buffer3d))) {
            buffer3d = nullptr;
            ReleaseBuffers();
            return SME_ERR_OUTPUT_DRIVERCALL;
        }
        Ds3dBufferParams params = {};
        // Read first, so that position and velocity, which are not set below, go back as they
        // were.
        if (!buffer3d || Failed(buffer3d->GetAllParameters(&params))) {
            ReleaseBuffers();
            return SME_ERR_OUTPUT_DRIVERCALL;
        }
        const bool rightHanded = system->initFlags & SME_INIT_3D_RIGHTHANDED;
        const SmeChannel* channel = owner;
        // The owning channel's settings win; without an owner the sample's defaults are used,
        // facing along z.
        params.minDistance = channel ? channel->minDistance : sample->minDistance;
        params.maxDistance = channel ? channel->maxDistance : sample->maxDistance;
        params.insideConeAngle = (uint32_t)(channel ? channel->coneInsideAngle : sample->coneInsideAngle);
        params.outsideConeAngle = (uint32_t)(channel ? channel->coneOutsideAngle : sample->coneOutsideAngle);
        const SmeVector orientation = channel ? channel->coneOrientation : SmeVector{0, 0, 1};
        params.coneOrientation = ToDs(orientation, rightHanded);
        const float outside = channel ? channel->coneOutsideVolume : sample->coneOutsideVolume;
        // Values that are full volume but for rounding become exactly 0, meaning no attenuation.
        params.coneOutsideVolume = outside > 0.9999f ? 0 : SmeDSoundMillibels(outside, -10000);
        params.mode = (mode & SME_MODE_3D_HEADRELATIVE) ? 1 : 0;
        if (Failed(buffer3d->SetAllParameters(&params, DS_3D_IMMEDIATE))) {
            ReleaseBuffers();
            return SME_ERR_OUTPUT_DRIVERCALL;
        }
    }
    return SmeVoice::BindToSound();
}

// The property set came from the voice's own QueryInterface, so it is released in both cases; the
// buffers only if they are duplicates. The mode is read now, so MODE_OWN_BUFFER must still be as
// it was at binding.
void SmeDSoundVoice::ReleaseBuffers() {
    if (propertySet) propertySet->Release();
    propertySet = nullptr;
    if (!(mode & MODE_OWN_BUFFER)) {
        if (buffer3d) buffer3d->Release();
        if (buffer) buffer->Release();
    }
    buffer3d = nullptr;
    buffer = nullptr;
}

SmeResult SmeDSoundVoice::Start() {
    // A paused voice counts as started; SetPaused(false) makes it play later.
    if (flags & SME_VOICE_PAUSED) return SME_OK;
    if (!buffer) return SME_ERR_INVALID_PARAM;
    if (Failed(buffer->Play(0, 0, PlayFlags()))) return SME_ERR_OUTPUT_DRIVERCALL;
    // From here on the buffer says whether it plays.
    flags = (flags & ~SME_VOICE_TAKEN) | SME_VOICE_PLAYING;
    return SME_OK;
}

SmeResult SmeDSoundVoice::Stop(bool stop, bool flush) {
    if (buffer) {
        buffer->Stop();
        // DirectSound keeps the position when a buffer stops. A shared sample buffer outlives this
        // voice, so without the rewind its next use would begin in the middle.
        buffer->SetCurrentPosition(0);
    }
    ReleaseBuffers();
    return SmeVoice::Stop(stop, flush);
}

SmeResult SmeDSoundVoice::SetPaused(bool paused) {
    if (buffer) {
        if (paused) {
            // The flag is tested before the base call below: resuming a voice that is not paused
            // plays nothing. A failed Play returns before the base hears of the change.
            buffer->Stop();
        } else if (flags & SME_VOICE_PAUSED) {
            const uint32_t result = buffer->Play(0, 0, PlayFlags());
            if (result == DS_ERR_OUT_OF_MEMORY) return SME_ERR_MEMORY;
            if (Failed(result)) return SME_ERR_OUTPUT_DRIVERCALL;
            // Cleared so that IsPlaying asks the buffer from now on.
            flags &= ~SME_VOICE_TAKEN;
        }
    }
    return SmeVoice::SetPaused(paused);
}

// Multiplies the gains that DirectSound does not apply itself into one buffer volume. Without EAX,
// volume 0.5, group volume 0.8 and direct occlusion 0.25 give 0.5 * 0.8 * 0.75 = 0.3, before
// direct gain, distance, cone, sound group and fade. With EAX, occlusion goes through the send
// record in Set3dOcclusion instead.
SmeResult SmeDSoundVoice::SetVolume(float volume) {
    if (!buffer) return SME_OK;
    float v = volume;
    bool floatSample = sound && sound->format == SME_SOUND_FORMAT_PCMFLOAT;
    if (const SmeChannel* channel = owner) {
        const SmeChannelGroup* group = channel->group;
        if (eaxLevel == SME_EAX_NONE) v *= (group ? group->effectiveVolume : 1.0f) * (1 - channel->directOcclusion);
        v *= group ? group->directGain : 1.0f;
        if (is3d) {
            if (EngineRolloff()) v *= channel->distanceGain;
            v *= channel->coneGain;
        }
        if (sound && sound->soundGroup) v *= sound->soundGroup->volume;
        v *= channel->fadeLevel;
    }
    const int millibels = SmeDSoundMillibels(v, floatSample ? -8000 : -10000);
    return Failed(buffer->SetVolume(millibels)) ? SME_ERR_OUTPUT_DRIVERCALL : SME_OK;
}

// The group's pitch is applied here, not by the caller: 44100 Hz at pitch 1.5 sets 66150.
SmeResult SmeDSoundVoice::SetFrequency(float hz) {
    if (!buffer) return SME_OK;
    const float pitch = owner && owner->group ? owner->group->effectivePitch : 1.0f;
    return Failed(buffer->SetFrequency((uint32_t)(hz * pitch))) ? SME_ERR_OUTPUT_DRIVERCALL : SME_OK;
}

SmeResult SmeDSoundVoice::SetPan(float pan, float) {
    if (is3d) return SME_ERR_UNSUPPORTED;
    if (!buffer) return SME_OK;
    const double p = pan < -1 ? -1 : pan > 1 ? 1 : pan;
    const double a = (p + 1) / 2;
    const double value =
        a >= 0.5 ? -2000 * std::log10(std::fmax(2 * (1 - a), 0.00001)) : 2000 * std::log10(std::fmax(2 * a, 0.00001));
    return Failed(buffer->SetPan((int32_t)value)) ? SME_ERR_OUTPUT_DRIVERCALL : SME_OK;
}

// DirectSound wants bytes, so milliseconds become frames and frames become bytes: 500 ms at 44100
// Hz is 22050 frames, or 88200 bytes in 16-bit stereo.
SmeResult SmeDSoundVoice::SetPosition(uint32_t newPosition, uint32_t unit) {
    if (unit != SME_TIMEUNIT_MS && unit != SME_TIMEUNIT_PCM && unit != SME_TIMEUNIT_PCMBYTES)
        return SME_ERR_UNSUPPORTED;
    if (!buffer || !sound) return SME_ERR_INVALID_PARAM;
    uint64_t bytes = newPosition;
    if (unit != SME_TIMEUNIT_PCMBYTES) {
        uint64_t frames = newPosition;
        if (unit == SME_TIMEUNIT_MS) frames = (uint64_t)((double)newPosition * sound->defaultFrequency * 0.001);
        SmeSoundSamplesToBytes(frames, sound->format, sound->channels, &bytes);
    }
    return Failed(buffer->SetCurrentPosition((uint32_t)bytes)) ? SME_ERR_OUTPUT_DRIVERCALL : SME_OK;
}

// The reverse of SetPosition, starting from the play cursor; the write cursor is not asked for.
SmeResult SmeDSoundVoice::GetPosition(uint32_t* out, uint32_t unit) {
    if (!out) return SME_ERR_INVALID_PARAM;
    if (unit != SME_TIMEUNIT_MS && unit != SME_TIMEUNIT_PCM && unit != SME_TIMEUNIT_PCMBYTES)
        return SME_ERR_UNSUPPORTED;
    if (!buffer || !sound) return SME_ERR_INVALID_PARAM;
    uint32_t play = 0;
    if (Failed(buffer->GetCurrentPosition(&play, nullptr))) return SME_ERR_OUTPUT_DRIVERCALL;
    if (unit == SME_TIMEUNIT_PCMBYTES) {
        *out = play;
        return SME_OK;
    }
    uint64_t frames = 0;
    SmeSoundBytesToSamples(play, sound->format, sound->channels, &frames);
    *out = unit == SME_TIMEUNIT_PCM ? (uint32_t)frames : (uint32_t)((double)frames / sound->defaultFrequency * 1000);
    return SME_OK;
}

SmeResult SmeDSoundVoice::Set3dAttributes() {
    SmeDSoundFields* fields = Fields();
    if (!buffer3d || !fields) return SME_ERR_INVALID_PARAM;
    const SmeChannel* channel = owner;
    // A voice without a channel has no position to set, which is not an error.
    if (!channel) return SME_OK;
    Ds3dBufferParams params = {};
    if (Failed(buffer3d->GetAllParameters(&params))) return SME_ERR_OUTPUT_DRIVERCALL;
    const bool rightHanded = system->initFlags & SME_INIT_3D_RIGHTHANDED;
    const SmeListener& listener = system->listeners[0];
    SmeVector position = channel->position, velocity = channel->velocity;
    if (system->listenerCount > 1) {
        // One buffer can be placed for a single listener. With several, the channel's distance
        // alone is kept, straight ahead on z, and the zero velocity leaves no Doppler from the
        // channel's movement.
        position = {0, 0, channel->distance};
        velocity = {0, 0, 0};
    } else if (channel->panLevel3d != 1) {
        // Blends towards the listener's own velocity: at panLevel3d 0 the two match, so there is
        // no relative speed and no Doppler shift.
        velocity = listener.velocity * (1 - channel->panLevel3d) + channel->velocity * channel->panLevel3d;
    }
    bool reapply = false;
    if (EngineRolloff()) {
        // Keeps the direction but moves the sound to distanceFactor units from the listener, with
        // both distances 1, so the engine's gain carries the rolloff. From the origin, a channel
        // at {0, 0, 50} with factor 1 goes to {0, 0, 1}. A channel exactly on the listener stays
        // there, which avoids dividing by zero.
        SmeVector toward = position - listener.position;
        const float length = SmeVectorLength(toward);
        if (length > 0) toward = toward * (1 / length);
        position = listener.position + toward * system->distanceFactor;
        params.minDistance = params.maxDistance = 1.0f;
        reapply = true;
    } else {
        params.minDistance = channel->minDistance;
        params.maxDistance = channel->maxDistance;
        // A cone narrower than a full circle changes the gain as things move.
        reapply = channel->coneInsideAngle < 360 || channel->coneOutsideAngle < 360;
    }
    params.position = ToDs(position, rightHanded);
    params.velocity = ToDs(velocity, rightHanded);
    // SetVolume uses distanceGain and coneGain, so a move that changes them needs the volume set
    // again.
    if (reapply) SetVolume(channel->volume);
    const uint32_t apply = Apply();
    if (apply == DS_3D_DEFERRED) fields->deferred = true;
    return Failed(buffer3d->SetAllParameters(&params, apply)) ? SME_ERR_OUTPUT_DRIVERCALL : SME_OK;
}

SmeResult SmeDSoundVoice::Set3dMinMaxDistance() {
    SmeDSoundFields* fields = Fields();
    // Under engine rolloff Set3dAttributes holds both distances at 1, and writing the channel's
    // values here would bring DirectSound's rolloff back.
    if (EngineRolloff() || !buffer3d || !owner || !fields) return SME_OK;
    const uint32_t apply = Apply();
    if (apply == DS_3D_DEFERRED) fields->deferred = true;
    if (Failed(buffer3d->SetMinDistance(owner->minDistance, apply)) ||
        Failed(buffer3d->SetMaxDistance(owner->maxDistance, apply)))
        return SME_ERR_OUTPUT_DRIVERCALL;
    return SME_OK;
}

SmeResult SmeDSoundVoice::SetMode(uint32_t newMode) {
    // The base goes first, since the code below reads the member mode rather than newMode.
    SmeResult result = SmeVoice::SetMode(newMode);
    SmeDSoundFields* fields = Fields();
    if (result != SME_OK || !buffer3d || !fields) return result;
    const uint32_t apply = Apply();
    if (apply == DS_3D_DEFERRED) fields->deferred = true;
    return Failed(buffer3d->SetMode((mode & SME_MODE_3D_HEADRELATIVE) ? 1 : 0, apply)) ? SME_ERR_OUTPUT_DRIVERCALL
                                                                                       : SME_OK;
}

// With EAX, occlusion is written into the voice's send record: it is read, three words change and
// it is written back, so the other settings survive. Occlusion 0.5 with gain 1 gives 2000 *
// log10(0.5) = -602 for directHF and -602 >> 2 = -151 for direct; full occlusion stops at -10000.
SmeResult SmeDSoundVoice::Set3dOcclusion(float directOcclusion, float reverbOcclusion) {
    if (eaxLevel == SME_EAX_NONE) return SmeVoice::Set3dOcclusion(directOcclusion, reverbOcclusion);
    const SmeChannelGroup* group = owner ? owner->group : nullptr;
    const double directFactor = group ? group->directGain : 1.0;
    const double reverbFactor = group ? group->reverbGain : 1.0;
    const int direct = (int)(2000 * std::log10(std::fmax((1 - directOcclusion) * directFactor, 0.00001)));
    const int reverb = (int)(2000 * std::log10(std::fmax((1 - reverbOcclusion) * reverbFactor, 0.00001)));
    SmeReverbChannelProperties record = {};
    SmeResult result = GetReverbProperties(&record);
    if (result != SME_OK) return result;
    record.direct = direct >> 2;
    record.directHF = direct;
    record.room = reverb;
    return SetReverbProperties(&record);
}

// Fetches the EAX interface on first use and keeps it until ReleaseBuffers. EAX settings belong to
// 3-D buffers, hence the buffer3d test.
SmeResult SmeDSoundVoice::TakePropertySet() {
    SmeDSoundFields* fields = Fields();
    if (!fields) return SME_ERR_UNINITIALIZED;
    if (propertySet) return SME_OK;
    if (!buffer3d || !buffer) return SME_ERR_UNSUPPORTED_CALL;
    // A paused buffer may not hold a hardware voice yet, so one is asked for before the query. The
    // call exists from DirectSound 8 on, and its result is not needed, because the query decides.
    if ((flags & SME_VOICE_PAUSED) && fields->dsVersion >= 8) buffer->AcquireResources(PLAY_HARDWARE);
    if (Failed(buffer->QueryInterface(DS_IID_PROPERTY_SET, (void**)&propertySet))) {
        propertySet = nullptr;
        return SME_ERR_UNSUPPORTED_CALL;
    }
    return SME_OK;
}

SmeResult SmeDSoundVoice::SetReverbProperties(const SmeReverbChannelProperties* properties) {
    if (eaxLevel == SME_EAX_NONE) return SmeVoice::SetReverbProperties(properties);
    if (!properties) return SME_ERR_INVALID_PARAM;
    SmeResult result = TakePropertySet();
    if (result != SME_OK) return result;
    uint32_t words[CHANNEL_WORDS];
    // A copy, so the slot bits can be removed below without changing the caller's record.
    std::memcpy(words, properties, sizeof(words));
    if (eaxLevel == SME_EAX_4) {
        const uint32_t chosen = properties->flags & REVERB_SLOT_BITS;
        // A source feeds two slots at once here, so asking for three is refused.
        if (chosen == REVERB_SLOT_BITS) return SME_ERR_UNSUPPORTED_CALL;
        // Flags 0x18 fill this with the context's slot and slot 0; one bit leaves the second entry
        // null, and no bits select the context's slot.
        DsGuid slots[2] = {NULL_GUID, NULL_GUID};
        int used = 0;
        if (chosen & 0x8) slots[used++] = SME_EAX4_CONTEXT;
        if (chosen & 0x10) slots[used++] = SME_EAX4_SLOT0;
        if (chosen & 0x20) slots[used++] = SME_EAX4_SLOT1;
        if (used == 0) slots[0] = SME_EAX4_CONTEXT;
        if (Failed(propertySet->Set(SME_EAX4_SOURCE, 27, slots, sizeof(slots)))) return SME_ERR_REVERB_INSTANCE;
        // The slot choice has already been sent as GUIDs, so its bits are taken out of the flags
        // word.
        words[17] &= ~REVERB_SLOT_BITS;
        return Failed(propertySet->Set(SME_EAX4_SOURCE, 1, words, sizeof(words))) ? SME_ERR_INVALID_PARAM : SME_OK;
    }
    if (eaxLevel == SME_EAX_3)
        return Failed(propertySet->Set(SME_EAX3_BUFFER, 1, words, sizeof(words))) ? SME_ERR_INVALID_PARAM : SME_OK;
    // The EAX 2 record has 13 words in its own order: its word 4 comes from word 15 here, its word
    // 10 from word 12. Words 9, 10, 11, 13 and 14 have no place in it.
    static const int ORDER[] = {0, 1, 2, 3, 15, 4, 5, 6, 7, 8, 12, 16, 17};
    uint32_t record[13];
    for (int i = 0; i < 13; ++i)
        record[i] = words[ORDER[i]];
    return Failed(propertySet->Set(SME_EAX2_BUFFER, 1, record, sizeof(record))) ? SME_ERR_INVALID_PARAM : SME_OK;
}

SmeResult SmeDSoundVoice::GetReverbProperties(SmeReverbChannelProperties* properties) {
    if (eaxLevel == SME_EAX_NONE) return SmeVoice::GetReverbProperties(properties);
    if (!properties) return SME_ERR_INVALID_PARAM;
    SmeResult result = TakePropertySet();
    if (result != SME_OK) return result;
    uint32_t words[CHANNEL_WORDS];
    // Starts from the caller's values, so words that EAX 2 does not report keep them. The copy
    // back comes last, so a failed read leaves the caller's record unchanged.
    std::memcpy(words, properties, sizeof(words));
    uint32_t got = 0;
    if (eaxLevel == SME_EAX_4) {
        DsGuid slots[2] = {};
        if (Failed(propertySet->Get(SME_EAX4_SOURCE, 1, words, sizeof(words), &got)) ||
            Failed(propertySet->Get(SME_EAX4_SOURCE, 27, slots, sizeof(slots), &got)))
            return SME_ERR_INVALID_PARAM;
        bool named = false;
        for (const DsGuid& slot : slots) {
            if (DsGuidEqual(slot, SME_EAX4_CONTEXT)) words[17] |= 0x8, named = true;
            if (DsGuidEqual(slot, SME_EAX4_SLOT0)) words[17] |= 0x10, named = true;
            if (DsGuidEqual(slot, SME_EAX4_SLOT1)) words[17] |= 0x20, named = true;
        }
        // No known slot reported: the context bit is set, matching the default in
        // SetReverbProperties.
        if (!named) words[17] |= 0x8;
    } else if (eaxLevel == SME_EAX_3) {
        if (Failed(propertySet->Get(SME_EAX3_BUFFER, 1, words, sizeof(words), &got))) return SME_ERR_INVALID_PARAM;
    } else {
        // Must stay the same as the table in SetReverbProperties; here it is used the other way
        // round.
        static const int ORDER[] = {0, 1, 2, 3, 15, 4, 5, 6, 7, 8, 12, 16, 17};
        uint32_t record[13];
        if (Failed(propertySet->Get(SME_EAX2_BUFFER, 1, record, sizeof(record), &got))) return SME_ERR_INVALID_PARAM;
        for (int i = 0; i < 13; ++i)
            words[ORDER[i]] = record[i];
    }
    std::memcpy(properties, words, sizeof(words));
    return SME_OK;
}

SmeResult SmeDSoundVoice::IsPlaying(bool* playing) {
    if (!playing) return SME_ERR_INVALID_PARAM;
    *playing = true;
    // A taken or paused voice has a stopped buffer, which would look like a finished sound, so it
    // is reported as playing without asking.
    if (flags & (SME_VOICE_TAKEN | SME_VOICE_PAUSED)) return SME_OK;
    uint32_t status = 0;
    // A missing buffer or a failed query counts as finished, and the flags are cleared so that the
    // voice can be used again.
    if (!buffer || Failed(buffer->GetStatus(&status))) status = 0;
    *playing = (status & DS_STATUS_PLAYING) != 0;
    if (!*playing) flags &= ~(SME_VOICE_TAKEN | SME_VOICE_PLAYING);
    return SME_OK;
}
