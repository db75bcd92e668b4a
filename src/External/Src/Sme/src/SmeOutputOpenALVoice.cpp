// OpenAL voices: each renders its sound through its own head unit (with an optional low-pass and the wave-table
// unit below it) into mono 16-bit blocks, one OpenAL source per sound channel, and lets OpenAL place the sources.
// The chain is the voice's own: the output's post-mix pulls it, never the engine's mix.
#include <cmath>
#include <cstring>

#include "SmeChannel.h"
#include "SmeChannelGroup.h"
#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmeOutputOpenALLocal.h"
#include "SmePcmConvert.h"
#include "SmeSound.h"
#include "SmeSoundFormat.h"
#include "SmeSoundGroup.h"
#include "SmeSpectrum.h"
#include "SmeString.h"
#include "SmeSystem.h"

namespace {

// Plays a sound by pulling it through a private chain of units and queueing the result on one mono
// OpenAL source per channel. BindToSound connects the chain and claims sources, Start sets their
// first position and pitch and activates the units, and Refill then renders a block for each one
// the sources have finished. Volume, pan, pitch and 3-D settings skip the chain and go straight to
// the sources as OpenAL properties. The chain and the source list are shared with the mixer, so
// binding, starting, pausing and stopping take the system's mixing lock.
constexpr int LOWPASS_SIMPLE_TYPE = 19;
// Frames of output history requested from the head for ReadWaveform and ReadSpectrum. At 44100 Hz
// and pitch 1 this covers about 0.37 seconds.
constexpr int HISTORY_FRAMES = 16384;
// The angle of a full pan. Pan 1 gives sin 30 = 0.5 and -cos 30 = -0.866, the same point as the
// right-hand source of a stereo sound.
constexpr float PAN_DEGREES = 30;

// The head is pulled with as many channels as the voice has sources, in the speaker mode of that width.
int SpeakerModeFor(int sources) {
    switch (sources) {
    case 1: return SME_SPEAKERMODE_MONO;
    case 2: return SME_SPEAKERMODE_STEREO;
    case 4: return SME_SPEAKERMODE_QUAD;
    case 6: return SME_SPEAKERMODE_5POINT1;
    case 8: return SME_SPEAKERMODE_7POINT1;
    // Reached by widths without a speaker mode of their own, such as 3, which happens with a
    // three-channel sound or when too few sources were free.
    default: return SME_SPEAKERMODE_RAW;
    }
}

// How many sources a sound may take: one per speaker of the system's speaker mode.
int SourcesFor(int speakerMode) {
    switch (speakerMode) {
    case SME_SPEAKERMODE_MONO: return 1;
    case SME_SPEAKERMODE_QUAD: return 4;
    case SME_SPEAKERMODE_5POINT1: return 6;
    case SME_SPEAKERMODE_7POINT1: return 8;
    // Stereo and the modes not listed get two sources, so a six-channel sound on a stereo system
    // plays its first two outputs only.
    default: return 2;
    }
}

// Where the sources of a 2-D sound stand around the listener, by the sound's channel count.
void TablePosition(int channels, int source, ALfloat* at) {
    // OpenAL looks along negative z, so z = -0.866 is in front. The points lie at distance 1 (0.5
    // squared plus 0.866 squared is about 1), which equals the reference distance Start sets for
    // 2-D sources.
    static const ALfloat FRONT[2][3] = {{-0.5f, 0, -0.866f}, {0.5f, 0, -0.866f}};
    static const ALfloat QUAD[4][3] = {{-0.5f, 0, -0.866f}, {0.5f, 0, -0.866f}, {-0.5f, 0, 0.866f}, {0.5f, 0, 0.866f}};
    // Six-channel sounds use the first six rows and eight-channel sounds all of them. The fourth
    // row sits on the listener itself, so that channel has no direction.
    static const ALfloat WIDE[8][3] = {{-0.5f, 0, -0.866f}, {0.5f, 0, -0.866f}, {0, 0, -1}, {0, 0, 0},
                                       {-0.5f, 0, 0.866f},  {0.5f, 0, 0.866f},  {-1, 0, 0}, {1, 0, 0}};
    // Stays null for mono and for counts without a table; the source is then put at the listener.
    const ALfloat* from = nullptr;
    if (channels == 2 && source < 2) from = FRONT[source];
    if (channels == 4 && source < 4) from = QUAD[source];
    if (channels == 6 && source < 6) from = WIDE[source];
    if (channels == 8 && source < 8) from = WIDE[source];
    for (int i = 0; i < 3; ++i)
        at[i] = from ? from[i] : 0;
}

// Source i of n turns by minus this share of the spread angle: evenly from the left (the first) to the right.
float SpreadFactor(int i, int n) {
    // For three sources the factors are 0.5, 0 and -0.5. A single source gets 0, which also avoids
    // dividing by n - 1 = 0.
    return n > 1 ? 0.5f - (float)i / (float)(n - 1) : 0;
}

// `point` turned by `degrees` about the axis through `centre` along the unit vector `axis`.
SmeVector Rotate(SmeVector point, SmeVector centre, SmeVector axis, float degrees) {
    // Rodrigues' rotation formula, applied to the point relative to the centre. An axis that is
    // not of unit length would scale the result as well as turn it.
    const double a = degrees * M_PI / 180;
    const double c = std::cos(a), s = std::sin(a);
    const SmeVector p = point - centre;
    const double dot = p.x * axis.x + p.y * axis.y + p.z * axis.z;
    const SmeVector cross = {axis.y * p.z - axis.z * p.y, axis.z * p.x - axis.x * p.z, axis.x * p.y - axis.y * p.x};
    SmeVector turned = {(float)(p.x * c + cross.x * s + axis.x * dot * (1 - c)),
                        (float)(p.y * c + cross.y * s + axis.y * dot * (1 - c)),
                        (float)(p.z * c + cross.z * s + axis.z * dot * (1 - c))};
    return centre + turned;
}

} // namespace

SmeOpenALFields* SmeOpenALVoice::Fields() const {
    return output ? SmeOpenALFieldsOf(&output->state) : nullptr;
}

SmeOpenALVoice::~SmeOpenALVoice() {
    // Releases units and buffers only. Claimed sources go back to the table through Close or Stop,
    // so one of them must come first.
    ReleaseUnits();
}

SmeResult SmeOpenALVoice::Init(int voiceIndex, SmeSystem* voiceSystem, SmeOutput* voiceOutput, void* extra) {
    // Lets Init run again on a used voice without leaking the earlier units and buffers.
    ReleaseUnits();
    SmeResult result = SmeVoice::Init(voiceIndex, voiceSystem, voiceOutput, extra);
    if (result != SME_OK) return result;
    SmeOpenALFields* fields = Fields();
    if (!system || !fields) return SME_ERR_UNINITIALIZED;

    const SmeDspPluginRecord headRecord = SmeDspUnitRecord("SME Channel DSPHead Unit", SME_DSP_KIND_PLAIN);
    // The pointer handed in already names the embedded member, so the unit is set up in place and
    // the rest of the class can use head directly.
    SmeDspUnit* unit = &head;
    result = system->CreateDsp(&headRecord, &unit);
    if (result != SME_OK) return result;
    headUnit = &head;
    // The root of its own chain, as the sound card's unit is of the engine's network.
    head.record.kind = SME_DSP_KIND_SOUNDCARD;
    // The unit begins as finished; BindToSound rearms it and Start makes it active.
    head.SetFinished(true, true);
    result = head.SetTreeLevel(0);
    if (result != SME_OK) return result;

    // Either flag is enough to need the filter; without both, the head is connected directly to
    // the wave table.
    if (system->initFlags & (SME_INIT_VOICE_LOWPASS | SME_INIT_ANGLE_LOWPASS)) {
        result = system->CreateDspByType(LOWPASS_SIMPLE_TYPE, &lowpass);
        if (result != SME_OK) return result;
    }

    const SmeDspPluginRecord tableRecord = SmeDspWaveTable::Record(system->outputChannels, SME_SOUND_FORMAT_PCMFLOAT);
    unit = &waveTableUnit;
    result = system->CreateDsp(&tableRecord, &unit);
    if (result != SME_OK) return result;
    waveTable = &waveTableUnit;
    waveTable->SetFinished(true, true);
    // Ties the unit's record back to this voice.
    waveTable->SetRecordUserData(this);
    waveTable->userValue = SME_OPENAL_RATE;

    const size_t length = fields->blockLength;
    block16 = (int16_t*)SME_MEM_CALLOC(length * sizeof(int16_t));
    blockFloat = (float*)SME_MEM_CALLOC(length * sizeof(float));
    // Sized for the widest voice, so rebinding to a sound with more channels needs no new
    // allocation. With 1024 frames it takes 1024 * 8 * 4 = 32768 bytes.
    pull = (float*)SME_MEM_CALLOC(length * SME_OPENAL_VOICE_SOURCES * sizeof(float));
    // Whatever was already made stays in the members, where ReleaseUnits finds it on Close, on the
    // next Init or in the destructor.
    if (!block16 || !blockFloat || !pull) return SME_ERR_MEMORY;
    sourceCount = 0;
    firstFill = false;
    return SME_OK;
}

void SmeOpenALVoice::ReleaseUnits() {
    // The embedded units are released with false because their memory is part of the voice; the
    // low-pass came from the system and is released with true.
    if (waveTable) waveTable->Release(false);
    if (headUnit) head.Release(false);
    if (lowpass) lowpass->Release(true);
    waveTable = nullptr;
    headUnit = nullptr;
    lowpass = nullptr;
    SME_MEM_FREE(block16);
    SME_MEM_FREE(blockFloat);
    SME_MEM_FREE(pull);
    block16 = nullptr;
    blockFloat = nullptr;
    pull = nullptr;
}

SmeResult SmeOpenALVoice::Close() {
    // Stopping comes first: it takes the sources away and disconnects the chain under the mixing
    // lock, so Refill no longer enters units that are about to be released.
    SmeResult result = Stop(true, true);
    ReleaseUnits();
    return result;
}

bool SmeOpenALVoice::EngineRolloff() const {
    // Linear and custom rolloff, or a system-wide callback, are computed by the engine and reach
    // OpenAL as gain through SetVolume.
    return (mode & (SME_MODE_3D_LINEARROLLOFF | SME_MODE_3D_CUSTOMROLLOFF)) || (system && system->rolloffCallback);
}

// The first free entries of the output's source table; the mix sources are in use from the output's start.
void SmeOpenALVoice::TakeSources(int channels) {
    SmeOpenALFields* fields = Fields();
    const int limit = SourcesFor(system->speakerMode);
    // A six-channel sound on a quad system wants 4 sources. If fewer are free, the loop ends with
    // a smaller sourceCount, possibly 0, and BindToSound judges the result.
    const int wanted = channels < limit ? channels : limit;
    sourceCount = 0;
    for (int i = 0; i < fields->sourcesCreated && sourceCount < wanted; ++i) {
        if (fields->sources[i].inUse) continue;
        fields->sources[i].inUse = true;
        sources[sourceCount++] = i;
    }
    // A newly claimed source has an empty queue and nothing to unqueue, so the first refill must
    // take the buffers from the table entry.
    firstFill = true;
}

void SmeOpenALVoice::FreeSources() {
    SmeOpenALFields* fields = Fields();
    // Without a table there is nothing left to stop, so the voice only drops its entries.
    if (!fields || !fields->sources) {
        sourceCount = 0;
        return;
    }
    const SmeOpenALApi& al = fields->al;
    for (int i = 0; i < sourceCount; ++i) {
        SmeOpenALSource& source = fields->sources[sources[i]];
        // The stop must precede the next call, because OpenAL refuses to change AL_BUFFER on a
        // playing or paused source. Setting it to 0 then empties the queue, so the next owner can
        // queue the same buffers.
        al.alSourceStop(source.id);
        al.alSourcei(source.id, AL_BUFFER, 0);
        source.inUse = false;
    }
    sourceCount = 0;
}

SmeResult SmeOpenALVoice::BindToSound() {
    SmeResult result = SmeVoice::BindToSound();
    if (result != SME_OK) return result;
    SmeOpenALFields* fields = Fields();
    if (!fields || !fields->initialised) return SME_ERR_UNINITIALIZED;
    // Data kept compressed would play through a codec unit, which the system has none of to give out.
    if (mode & SME_MODE_COMPRESSED) return SME_ERR_UNSUPPORTED;
    if (!waveTable || !headUnit) return SME_ERR_INTERNAL;
    if (!sound) return SME_ERR_INVALID_PARAM;
    // The post-mix reads the chain and the sources under the mixing lock.
    SmeCriticalSectionScope mixing(system->mixingLock);
    // A voice bound again without a stop still holds its old sources and connections; both go
    // before new ones are made.
    FreeSources();
    head.DisconnectAllNow(true, false, true);
    if (lowpass) lowpass->DisconnectAllNow(true, false, true);
    // The wave table is the lowest unit in either layout; the low-pass, when there is one, sits
    // between it and the head.
    if (lowpass) {
        result = head.ConnectNow(lowpass, false, nullptr, nullptr, true);
        if (result == SME_OK) result = lowpass->ConnectNow(waveTable, false, nullptr, nullptr, true);
    } else {
        result = head.ConnectNow(waveTable, false, nullptr, nullptr, true);
    }
    if (result != SME_OK) return result;
    // The voice keeps its own copy of the loop points, and SetPosition checks against this copy.
    loopStart = sound->loopStart;
    loopLength = sound->loopLength;
    // The table plays the sound at its own rate; OpenAL's pitch carries any change of frequency.
    waveTable->Bind(this, sound);
    waveTable->SetFrequency(sound->defaultFrequency);
    SmeDspUnitRearm(&head);
    SmeDspUnitRearm(lowpass);
    SmeDspUnitRearm(waveTable);
    TakeSources(sound->channels);
    refillPaused = false;
    // Fewer sources than channels still counts as success; only a voice that got none fails.
    return sourceCount > 0 ? SME_OK : SME_ERR_NO_CHANNEL;
}

void SmeOpenALVoice::PlaceByPan(float pan) {
    SmeOpenALFields* fields = Fields();
    // Pan -1 to 1 becomes -30 to 30 degrees in radians, 0 being straight ahead at distance 1.
    const double a = pan * PAN_DEGREES * M_PI / 180;
    for (int i = 0; i < sourceCount; ++i)
        fields->al.alSource3f(fields->sources[sources[i]].id, AL_POSITION, (ALfloat)std::sin(a), 0,
                              (ALfloat)-std::cos(a));
}

SmeResult SmeOpenALVoice::Start() {
    SmeOpenALFields* fields = Fields();
    if (!headUnit || !fields) return SME_ERR_INTERNAL;
    const SmeOpenALApi& al = fields->al;
    // Held to the end, so the mixer cannot refill from a voice whose sources and units are only
    // partly set up.
    SmeCriticalSectionScope mixing(system->mixingLock);
    const int channels = sound ? sound->channels : 1;
    for (int i = 0; i < sourceCount; ++i) {
        const ALuint id = fields->sources[sources[i]].id;
        // 3-D sources use world coordinates and are placed by Set3dAttributes. 2-D sources are
        // relative to the listener, so they keep their place when the listener moves.
        if (Is3d()) {
            al.alSourcei(id, AL_SOURCE_RELATIVE, 0);
        } else {
            al.alSourcei(id, AL_SOURCE_RELATIVE, 1);
            al.alSourcef(id, AL_REFERENCE_DISTANCE, 1);
            al.alSourcef(id, AL_MAX_DISTANCE, 1);
            ALfloat at[3];
            TablePosition(channels, i, at);
            al.alSourcefv(id, AL_POSITION, at);
        }
        // Loops are made by the wave table while rendering. A looping OpenAL source would never
        // report its buffers as processed, and Refill would have nothing to replace.
        al.alSourcei(id, AL_LOOPING, 0);
        al.alSourcef(id, AL_PITCH, 1);
    }
    // The channel set its pan and frequency before the start: a mono sound keeps its pan, any sound its pitch.
    if (owner) {
        // Overrides the table position set above, which for a mono sound is the listener's own
        // place.
        if (!Is3d() && channels == 1) PlaceByPan(owner->pan);
        // Has to follow the loop, which resets the pitch to 1.
        SetFrequency(owner->frequency);
    }
    SmeDspUnitSetActive(waveTable, true);
    SmeDspUnitSetActive(lowpass, true);
    SmeDspUnitSetActive(&head, true);
    // From here on IsPlaying no longer answers true by default but asks the wave table.
    flags &= ~SME_VOICE_TAKEN;
    return SME_OK;
}

SmeResult SmeOpenALVoice::StopFromChannel(int, bool stop, bool now) {
    if (headUnit) {
        head.SetFinished(true, true);
        SmeDspUnitSetActive(&head, false);
    }
    if (waveTable) {
        waveTable->SetFinished(true, true);
        SmeDspUnitSetActive(waveTable, false);
    }
    SmeDspUnitSetActive(lowpass, false);
    {
        // Refill works under the same lock, so a block being rendered is completed before its
        // sources and connections disappear.
        SmeCriticalSectionScope mixing(system ? system->mixingLock : nullptr);
        FreeSources();
        if (headUnit) head.DisconnectAllNow(true, false, true);
        if (lowpass) lowpass->DisconnectAllNow(true, false, true);
    }
    return SmeVoice::Stop(stop, now);
}

SmeResult SmeOpenALVoice::Stop(bool stop, bool now) {
    return StopFromChannel(0, stop, now);
}

SmeResult SmeOpenALVoice::SetPaused(bool paused) {
    SmeOpenALFields* fields = Fields();
    SmeCriticalSectionScope mixing(system ? system->mixingLock : nullptr);
    if (fields && sourceCount > 0) {
        ALuint ids[SME_OPENAL_VOICE_SOURCES];
        for (int i = 0; i < sourceCount; ++i)
            ids[i] = fields->sources[sources[i]].id;
        // OpenAL is called only on a real change, judged by the flag that the base class updates
        // at the end. Calling the base first would hide the change, and playing a source that
        // already plays would restart it.
        if (paused && !(flags & SME_VOICE_PAUSED)) fields->al.alSourcePausev(sourceCount, ids);
        if (!paused && (flags & SME_VOICE_PAUSED)) fields->al.alSourcePlayv(sourceCount, ids);
    }
    // Refill checks this copy under the lock, so no blocks are queued and no source is restarted
    // during a pause.
    refillPaused = paused;
    return SmeVoice::SetPaused(paused);
}

SmeResult SmeOpenALVoice::SetVolume(float volume) {
    SmeOpenALFields* fields = Fields();
    // With no sources there is nothing to set, and the call still succeeds.
    if (!fields || sourceCount == 0) return SME_OK;
    float gain = volume;
    if (const SmeChannel* channel = owner) {
        const SmeChannelGroup* group = channel->group;
        // Volume 0.8, group volume 0.5 and occlusion 0.25 give 0.8 * 0.5 * 0.75 = 0.3. A channel
        // without a group counts as group volume 1.
        if (fields->eaxLevel == 0) gain *= (group ? group->effectiveVolume : 1.0f) * (1 - channel->directOcclusion);
        gain *= group ? group->directGain : 1.0f;
        if (Is3d()) {
            // When OpenAL does the rolloff, distanceGain is left out, or the distance would be
            // counted twice. The cone gain applies to 3-D voices in both cases.
            if (EngineRolloff()) gain *= channel->distanceGain;
            gain *= channel->coneGain;
        }
        if (sound && sound->soundGroup) gain *= sound->soundGroup->volume;
        gain *= channel->fadeLevel;
    }
    for (int i = 0; i < sourceCount; ++i)
        fields->al.alSourcef(fields->sources[sources[i]].id, AL_GAIN, gain);
    return SME_OK;
}

SmeResult SmeOpenALVoice::SetFrequency(float hz) {
    SmeOpenALFields* fields = Fields();
    // The default frequency is the divisor below, so a sound without a positive one is left alone.
    if (!fields || sourceCount == 0 || !sound || sound->defaultFrequency <= 0) return SME_OK;
    // A sound of 22050 Hz set to 33075 Hz in a group of pitch 1 plays at pitch 1.5. The wave
    // table's own rate is not touched.
    const float pitch = owner && owner->group ? owner->group->effectivePitch : 1.0f;
    for (int i = 0; i < sourceCount; ++i)
        fields->al.alSourcef(fields->sources[sources[i]].id, AL_PITCH, hz * pitch / sound->defaultFrequency);
    return SME_OK;
}

SmeResult SmeOpenALVoice::SetPan(float pan, float) {
    if (Is3d()) return SME_ERR_INVALID_PARAM;
    if (!Fields()) return SME_OK;
    PlaceByPan(pan);
    return SME_OK;
}

SmeResult SmeOpenALVoice::SetPosition(uint32_t newPosition, uint32_t unit) {
    if (unit != SME_TIMEUNIT_MS && unit != SME_TIMEUNIT_PCM && unit != SME_TIMEUNIT_PCMBYTES)
        return SME_ERR_UNSUPPORTED;
    if (!sound || !waveTable) return SME_ERR_INVALID_HANDLE;
    uint64_t samples = newPosition;
    // 500 ms at 44100 Hz becomes sample 22050.
    if (unit == SME_TIMEUNIT_MS) samples = (uint64_t)((float)newPosition * sound->defaultFrequency * 0.001f);
    if (unit == SME_TIMEUNIT_PCMBYTES) {
        SmeResult result = SmeSoundBytesToSamples(newPosition, sound->format, sound->channels, &samples);
        if (result != SME_OK) return result;
    }
    // A looping voice may be positioned up to the end of its loop, other voices up to the end of
    // the sound. A loop from 1000 with length 500 allows samples up to 1499.
    const bool looping = (mode & (SME_MODE_LOOP_NORMAL | SME_MODE_LOOP_BIDI)) != 0;
    const uint64_t end = looping ? (uint64_t)loopStart + loopLength - 1 : (uint64_t)sound->length - 1;
    if (samples > end) return SME_ERR_INVALID_PARAM;
    return waveTable->SetPosition((uint32_t)samples, false);
}

SmeResult SmeOpenALVoice::GetPosition(uint32_t* out, uint32_t unit) {
    if (!out) return SME_ERR_INVALID_PARAM;
    // Drops the modifier bit, so the unit can be compared and converted as a plain one.
    unit &= ~SME_TIMEUNIT_IGNORED;
    if (unit != SME_TIMEUNIT_MS && unit != SME_TIMEUNIT_PCM && unit != SME_TIMEUNIT_PCMBYTES)
        return SME_ERR_UNSUPPORTED;
    if (!sound || !waveTable) return SME_ERR_INVALID_HANDLE;
    // This is where rendering has got to. Blocks already queued in OpenAL are not subtracted, so
    // it runs ahead of what is heard.
    position = waveTable->PositionFrames();
    return PositionIn(position, unit, sound, sound->channels, sound->format, sound->defaultFrequency, out);
}

SmeResult SmeOpenALVoice::Set3dAttributes() {
    if (!Is3d()) return SME_ERR_INVALID_PARAM;
    SmeOpenALFields* fields = Fields();
    const SmeChannel* channel = owner;
    if (!fields || !channel || sourceCount == 0) return SME_OK;
    const SmeListener& listener = system->listeners[0];
    SmeVector at = channel->position, velocity = channel->velocity;
    // With several listeners no single direction applies, so just the channel's stored distance is
    // kept, along z and without velocity.
    if (system->listenerCount > 1) {
        at = {0, 0, channel->distance};
        velocity = {0, 0, 0};
    }
    float reference = channel->minDistance, maximum = channel->maxDistance;
    // A cone narrower than 360 degrees makes the gain depend on direction, so it must be set again
    // when the source moves.
    bool reapply = channel->coneInsideAngle < 360 || channel->coneOutsideAngle < 360;
    if (EngineRolloff()) {
        // The engine's gain carries the attenuation: OpenAL only sees the direction, at unit distance.
        SmeVector toward = at - listener.position;
        const float length = SmeVectorLength(toward);
        // A source exactly at the listener has no direction; skipping the division keeps the zero
        // vector.
        if (length > 0) toward = toward * (1 / length);
        at = listener.position + toward * system->distanceFactor;
        reference = maximum = 1.0f;
        reapply = true;
    }
    // SetVolume starts from the channel's plain volume and multiplies in the distance and cone
    // gains again, so repeated calls do not pile up.
    if (reapply) SetVolume(channel->volume);
    // OpenAL is right-handed. Unless the engine was started right-handed too, z changes sign for
    // both position and velocity.
    const float flip = (fields->initFlags & SME_INIT_3D_RIGHTHANDED) ? 1.0f : -1.0f;
    // Rotate needs a unit axis; a zero up vector falls back to the y axis.
    const float upLength = SmeVectorLength(listener.up);
    const SmeVector axis = upLength > 0 ? listener.up * (1 / upLength) : SmeVector{0, 1, 0};
    const SmeOpenALApi& al = fields->al;
    for (int i = 0; i < sourceCount; ++i) {
        SmeVector placed = at;
        // With two sources and a spread of 60 degrees, the first turns by -30 and the second by
        // +30 about the listener's up axis, so the channels fan out around the sound's direction.
        if (channel->spreadAngle != 0)
            placed = Rotate(at, listener.position, axis, -channel->spreadAngle * SpreadFactor(i, sourceCount));
        const ALfloat p[3] = {placed.x, placed.y, placed.z * flip};
        const ALfloat v[3] = {velocity.x, velocity.y, velocity.z * flip};
        const ALuint id = fields->sources[sources[i]].id;
        al.alSourcefv(id, AL_POSITION, p);
        al.alSourcefv(id, AL_VELOCITY, v);
        al.alSourcef(id, AL_REFERENCE_DISTANCE, reference);
        al.alSourcef(id, AL_MAX_DISTANCE, maximum);
    }
    return SME_OK;
}

SmeResult SmeOpenALVoice::Set3dMinMaxDistance() {
    if (!Is3d()) return SME_ERR_INVALID_PARAM;
    SmeOpenALFields* fields = Fields();
    if (!fields || !owner) return SME_OK;
    for (int i = 0; i < sourceCount; ++i) {
        const ALuint id = fields->sources[sources[i]].id;
        fields->al.alSourcef(id, AL_REFERENCE_DISTANCE, owner->minDistance);
        fields->al.alSourcef(id, AL_MAX_DISTANCE, owner->maxDistance);
    }
    return SME_OK;
}

// Without EAX a voice has no reverb send of its own.
SmeResult SmeOpenALVoice::SetReverbProperties(const SmeReverbChannelProperties*) {
    return Is3d() ? SME_ERR_UNSUPPORTED_CALL : SME_ERR_NEEDS_3D;
}

SmeResult SmeOpenALVoice::GetReverbProperties(SmeReverbChannelProperties*) {
    return Is3d() ? SME_ERR_UNSUPPORTED_CALL : SME_ERR_NEEDS_3D;
}

SmeResult SmeOpenALVoice::IsPlaying(bool* playing) {
    if (!playing) return SME_ERR_INVALID_PARAM;
    *playing = true;
    // A voice that is taken but not yet started counts as playing, so it is not mistaken for a
    // finished one.
    if (flags & SME_VOICE_TAKEN) return SME_OK;
    *playing = sound && waveTable && !SmeDspUnitIsDone(waveTable);
    if (!*playing) flags &= ~(SME_VOICE_TAKEN | SME_VOICE_PLAYING);
    return SME_OK;
}

SmeResult SmeOpenALVoice::GetDspHead(SmeDspUnit** out) {
    if (!out) return SME_ERR_INVALID_PARAM;
    *out = headUnit;
    return headUnit ? SME_OK : SME_ERR_NO_UNIT;
}

SmeResult SmeOpenALVoice::ReadWaveform(float* wave, int count, int channel) {
    if (!headUnit) return SME_ERR_NO_UNIT;
    if (!wave || count < 0 || !sound || channel < 0 || channel >= sound->channels) return SME_ERR_INVALID_PARAM;
    SmeResult result = head.StartHistory(HISTORY_FRAMES);
    if (result != SME_OK) return result;
    float* ring = nullptr;
    int at = 0, length = 0;
    head.GetHistory(&ring, &at, &length);
    // Floats per history frame: the width the head last produced, or the number of sources if it
    // has not produced anything yet.
    const int stride = head.lastOutputChannels > 0 ? head.lastOutputChannels : sourceCount;
    // A sound can have more channels than the head delivers, so the channel is checked against the
    // stride as well.
    if (count > length || channel >= stride) return SME_ERR_INVALID_PARAM;
    // Steps back from the write position to the oldest frame wanted, wrapping once. With at = 100,
    // count = 256 and length = 16384 it starts at 16228.
    at -= count;
    if (at < 0) at += length;
    for (int i = 0; i < count; ++i) {
        wave[i] = ring[(size_t)at * stride + channel];
        if (++at >= length) at = 0;
    }
    return SME_OK;
}

SmeResult SmeOpenALVoice::ReadSpectrum(float* spectrum, int count, int channel, int window) {
    if (!headUnit) return SME_ERR_NO_UNIT;
    const int points = 2 * count;
    // The last test accepts powers of two only: count 96 gives 192 points, and 192 & 191 is 128,
    // so it is refused.
    if (!spectrum || points < 128 || points > SME_SPECTRUM_MAX_POINTS || (points & (points - 1)))
        return SME_ERR_INVALID_PARAM;
    if (!sound || channel < 0 || channel >= sound->channels) return SME_ERR_INVALID_PARAM;
    SmeResult result = head.StartHistory(HISTORY_FRAMES);
    if (result != SME_OK) return result;
    float* ring = nullptr;
    int at = 0, length = 0;
    head.GetHistory(&ring, &at, &length);
    const int stride = head.lastOutputChannels > 0 ? head.lastOutputChannels : sourceCount;
    if (channel >= stride) return SME_ERR_INVALID_PARAM;
    return SmeSpectrumCompute(ring, length, stride, channel, at, count, window, spectrum);
}

void SmeOpenALVoice::Refill() {
    SmeOpenALFields* fields = Fields();
    // Quits before touching OpenAL when the voice is unbound, stopped or paused.
    if (!fields || !headUnit || sourceCount < 1 || refillPaused) return;
    const SmeOpenALApi& al = fields->al;
    const int blocks = fields->blockCount;
    const uint32_t length = fields->blockLength;
    // On the first fill every block counts as free. Otherwise this is the starting value for the
    // minimum below.
    int processed = blocks;
    if (!firstFill) {
        for (int i = 0; i < sourceCount; ++i) {
            ALint done = 0;
            al.alGetSourcei(fields->sources[sources[i]].id, AL_BUFFERS_PROCESSED, &done);
            // The smallest count wins, so all channels advance by the same blocks. If one source
            // has finished 3 and another 2, two blocks are rendered and the third waits.
            if (done < processed) processed = done;
        }
    }
    for (int b = 0; b < processed; ++b) {
        uint32_t frames = length;
        float* out = nullptr;
        int outChannels = 0;
        system->mixing = true;
        const SmeResult result = head.Read(pull, &out, &frames, sourceCount, &outChannels, SpeakerModeFor(sourceCount));
        system->mixing = false;
        head.ClearExecuted();
        // A failed or empty read still leads to a queued block, but a silent one, so the queue
        // keeps its length.
        const bool heard = result == SME_OK && out && outChannels > 0 && frames > 0;
        for (int i = 0; i < sourceCount; ++i) {
            SmeOpenALSource& source = fields->sources[sources[i]];
            // Cleared for each channel, so a short read ends in silence and not in samples of the
            // previous channel.
            std::memset(blockFloat, 0, length * sizeof(float));
            if (heard && i < outChannels) {
                for (uint32_t f = 0; f < frames && f < length; ++f)
                    blockFloat[f] = out[(size_t)f * outChannels + i];
            }
            SmePcmConvert(block16, blockFloat, SME_SOUND_FORMAT_PCM16, SME_SOUND_FORMAT_PCMFLOAT, length, 1, 1, 1.0f);
            ALuint buffer = 0;
            // After the first fill the oldest processed buffer is reused. It has to leave the
            // queue first, because OpenAL does not let a queued buffer be given new data.
            if (firstFill)
                buffer = source.buffers[b];
            else
                al.alSourceUnqueueBuffers(source.id, 1, &buffer);
            al.alBufferData(buffer, AL_FORMAT_MONO16, block16, (ALsizei)(length * sizeof(int16_t)), SME_OPENAL_RATE);
            al.alSourceQueueBuffers(source.id, 1, &buffer);
        }
    }
    // The sources played everything they had (or had nothing yet): they start again with what was just queued.
    if (processed == blocks) {
        ALuint ids[SME_OPENAL_VOICE_SOURCES];
        for (int i = 0; i < sourceCount; ++i)
            ids[i] = fields->sources[sources[i]].id;
        // One call for all sources starts the channels together.
        al.alSourcePlayv(sourceCount, ids);
    }
    // Cleared only after the loops, which test it for every block and source.
    firstFill = false;
}
