/*
 * Gives voices their default behaviour: it keeps flags, position and loop settings, and reduces
 * speaker mixes to one volume and one pan. Those go out through the virtual SetVolume and SetPan,
 * which back ends override to make them heard. Positions are held in samples and converted on the
 * way in and out. A voice without an owner or a sound accepts most settings and does nothing.
 * Binding raises the pool's used count and stopping lowers it, so the two must stay paired.
 */
#include <cmath>

#include "SmeChannel.h"
#include "SmeDspUnit.h"
#include "SmeSound.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

namespace {

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Within each of the loop and rolloff groups a voice holds one choice at a time; SetMode replaces
// the whole group.
constexpr uint32_t LOOP_BITS = SME_MODE_LOOP_OFF | SME_MODE_LOOP_NORMAL | SME_MODE_LOOP_BIDI;
constexpr uint32_t ROLLOFF_BITS = SME_MODE_3D_INVERSEROLLOFF | SME_MODE_3D_LINEARROLLOFF | SME_MODE_3D_CUSTOMROLLOFF;
constexpr uint32_t SENTENCE_UNITS = SME_TIMEUNIT_SENTENCE_MS | SME_TIMEUNIT_SENTENCE_PCM |
                                    SME_TIMEUNIT_SENTENCE_PCMBYTES | SME_TIMEUNIT_SENTENCE |
                                    SME_TIMEUNIT_SENTENCE_SUBSOUND;

// The first bit of `bits` present in `given`, or 0.
uint32_t LowestOf(uint32_t given, uint32_t bits) {
    uint32_t present = given & bits;
    // Adding 1 to the complement gives the two's complement negative, which shares only the lowest
    // set bit: 6 & -6 = 2. So a mode with both NORMAL (2) and BIDI (4) loops normally.
    return present & (~present + 1);
}

// Truncates to whole milliseconds: 22050 samples at 44100 Hz give 500.
uint32_t SamplesToMs(uint32_t samples, float frequency) {
    return (uint32_t)((float)samples / frequency * 1000);
}

} // namespace

// Also serves voices that are used again. The pool must be left alone, because it is set before
// this call.
SmeResult SmeVoice::Init(int voiceIndex, SmeSystem* voiceSystem, SmeOutput* voiceOutput, void*) {
    // Back to the constructed state; the pool that set this voice stays.
    subVoiceCount = 1;
    for (SmeVoice*& sub : subVoices)
        sub = nullptr;
    subChannel = 0;
    owner = nullptr;
    sound = nullptr;
    dsp = nullptr;
    mode = 0;
    flags = 0;
    position = 0;
    loopCount = -1;
    loopStart = 0;
    loopLength = 0;
    length = 0;
    maxFrequency = 1000000;
    minFrequency = 100;
    sentenceEntry = 0;
    index = voiceIndex;
    system = voiceSystem;
    output = voiceOutput;
    return SME_OK;
}

// Only rewinds and counts; the base does not store the unit, which is left to the back end.
SmeResult SmeVoice::BindToDsp(int, SmeDspUnit*) {
    position = 0;
    if (pool) ++pool->usedCount;
    return SME_OK;
}

SmeResult SmeVoice::BindToSound() {
    position = 0;
    if (pool) ++pool->usedCount;
    return SME_OK;
}

// With stop false only the pool's count drops and the flags stay, so the voice still reports
// itself as playing.
SmeResult SmeVoice::Stop(bool stop, bool) {
    // Closing a voice that was never bound stops it too; the count stays at 0 then.
    if (pool && pool->usedCount > 0) --pool->usedCount;
    if (stop) flags = (flags & ~(SME_VOICE_TAKEN | SME_VOICE_PAUSED | SME_VOICE_PLAYING)) | SME_VOICE_STOPPED;
    return SME_OK;
}

SmeResult SmeVoice::SetPaused(bool paused) {
    flags = paused ? flags | SME_VOICE_PAUSED : flags & ~SME_VOICE_PAUSED;
    return SME_OK;
}

SmeResult SmeVoice::GetPaused(bool* paused) {
    if (!paused) return SME_ERR_INVALID_PARAM;
    *paused = (flags & SME_VOICE_PAUSED) != 0;
    return SME_OK;
}

// Without a source the voice counts as mono and takes the summed path in SetSpeakerMix.
int SmeVoice::SourceChannels() const {
    if (sound) return sound->channels;
    if (dsp) return dsp->record.channels;
    return 1;
}

// A mono source folds the eight levels into one volume, capped at 1 before the owner's volume, and
// a pan from right minus left. With fl 0.25 and fr 0.75 the sum is 1, the side 0.5 and the front
// 1. The lfe level adds loudness but no direction.
SmeResult SmeVoice::SetSpeakerMix(float fl, float fr, float c, float lfe, float bl, float br, float sl, float sr) {
    if (SourceChannels() < 2) {
        float sum = fl + fr + c + lfe + bl + br + sl + sr;
        float volume = (owner ? owner->volume : 1.0f) * (sum < 1 ? sum : 1);
        float leftRight = Clamp(fr + br + sr - fl - bl - sl, -1, 1);
        float frontBack = Clamp(fl + fr + c - bl - br, -1, 1);
        SmeResult result = SetVolume(volume);
        SmeResult panResult = SetPan(leftRight, frontBack);
        // Both calls are made even if the first fails, and the first error is the one reported.
        return result != SME_OK ? result : panResult;
    }
    // One channel of a wider source: its own speaker's level, panned hard to that speaker's side.
    const float levels[8] = {fl, fr, c, lfe, bl, br, sl, sr};
    if (subChannel < 0 || subChannel >= 8) return SME_OK;
    // Even channels go hard left and odd ones hard right: 4 (bl) pans to -1, 5 (br) to 1.
    SmeResult result = SetPan(subChannel % 2 ? 1.0f : -1.0f, 1.0f);
    SmeResult volumeResult = SetVolume(levels[subChannel]);
    return result != SME_OK ? result : volumeResult;
}

// The arguments are not read: the levels come from the owner's matrix, which must already hold the
// new values.
SmeResult SmeVoice::SetSpeakerLevels(int, const float*, int) {
    if (!owner) return SME_OK;
    return SetVolumeWithLevels(owner->volume);
}

SmeResult SmeVoice::SetVolumeWithLevels(float volume) {
    if (!owner || !owner->speakerLevels || !system || subChannel < 0 || subChannel >= system->maxInputChannels)
        return SME_OK;
    float total = 0;
    float balance = 0;
    for (int s = 0; s < system->outputChannels; ++s) {
        // The matrix has one row per output speaker, each maxInputChannels wide: with 16 inputs,
        // speaker 5 and channel 1 are at 5 * 16 + 1 = 81. The absolute value lets a negative level
        // count as loudness.
        float v = std::fabs(owner->speakerLevels[s * system->maxInputChannels + subChannel]);
        total += v;
        if (s == 0 || s == 4 || s == 6) balance -= v;
        if (s == 1 || s == 5 || s == 7) balance += v;
    }
    // Levels of 0.5 on speaker 0 and 0.25 on speaker 1 give a total of 0.75 and a balance of
    // -0.25, a little to the left.
    SmeResult result = SetVolume((total < 1 ? total : 1) * volume);
    SmeResult panResult = SetPan(Clamp(balance, -1, 1), 1);
    return result != SME_OK ? result : panResult;
}

SmeResult SmeVoice::SetPosition(uint32_t newPosition, uint32_t unit) {
    if (unit != SME_TIMEUNIT_MS && unit != SME_TIMEUNIT_PCM && unit != SME_TIMEUNIT_PCMBYTES)
        return SME_ERR_UNSUPPORTED;
    // Without a sound there is nothing to seek in, and the call still succeeds; GetPosition
    // refuses the same state.
    if (!sound) return SME_OK;
    uint64_t samples = newPosition;
    if (unit == SME_TIMEUNIT_MS) samples = (uint64_t)((float)newPosition * sound->defaultFrequency * 0.001f);
    if (unit == SME_TIMEUNIT_PCMBYTES) {
        SmeResult result = SmeSoundBytesToSamples(newPosition, sound->format, sound->channels, &samples);
        if (result != SME_OK) return result;
    }
    // A position beyond the end is held at the length, so it may stand one past the last sample.
    position = (uint32_t)(samples < sound->length ? samples : sound->length);
    return SME_OK;
}

SmeResult SmeVoice::GetPosition(uint32_t* out, uint32_t unit) {
    if (!out || !sound) return SME_ERR_INVALID_PARAM;
    return PositionIn(position, unit, sound, sound->channels, sound->format, sound->defaultFrequency, out);
}

SmeResult SmeVoice::PositionIn(uint32_t samples, uint32_t unit, const SmeSound* played, int channels, int format,
                               float frequency, uint32_t* out) const {
    // Dropped first, so that the exact comparisons below can match.
    unit &= ~SME_TIMEUNIT_IGNORED;
    if (unit & SENTENCE_UNITS) {
        if (!played || !played->subsoundOrder) return SME_ERR_INVALID_PARAM;
        int entry = 0;
        // Takes whole entries off the position until the rest falls inside one. With lengths 1000
        // and 500, sample 1200 becomes entry 1, offset 200. A bad index or missing subsound counts
        // as length 0 and is stepped over. Past the last entry, the entry number equals the count.
        for (; entry < played->subsoundOrderCount; ++entry) {
            int sub = played->subsoundOrder[entry].index;
            SmeSound* subsound = sub >= 0 && sub < played->subsoundCount ? played->subsounds[sub] : nullptr;
            uint32_t entryLength = subsound ? subsound->length : 0;
            if (samples < entryLength) break;
            samples -= entryLength;
        }
        if (unit == SME_TIMEUNIT_SENTENCE || unit == SME_TIMEUNIT_SENTENCE_SUBSOUND) {
            *out = (uint32_t)entry;
            return SME_OK;
        }
        // The offset inside the entry, in the unit's plain form.
        unit = unit == SME_TIMEUNIT_SENTENCE_MS         ? (uint32_t)SME_TIMEUNIT_MS
               : unit == SME_TIMEUNIT_SENTENCE_PCM      ? (uint32_t)SME_TIMEUNIT_PCM
               : unit == SME_TIMEUNIT_SENTENCE_PCMBYTES ? (uint32_t)SME_TIMEUNIT_PCMBYTES
                                                        : 0u;
    }
    // A combination of sentence units matches no single unit, has become 0 by now and ends as
    // unsupported.
    switch (unit) {
    case SME_TIMEUNIT_PCM: *out = samples; return SME_OK;
    case SME_TIMEUNIT_MS: *out = SamplesToMs(samples, frequency); return SME_OK;
    case SME_TIMEUNIT_PCMBYTES: {
        uint64_t bytes;
        SmeResult result = SmeSoundSamplesToBytes(samples, format, channels, &bytes);
        if (result == SME_OK) *out = (uint32_t)bytes;
        return result;
    }
    default: return SME_ERR_UNSUPPORTED;
    }
}

SmeResult SmeVoice::SetLoopPoints(uint32_t start, uint32_t loopLengthSamples) {
    // The sum is made in 64 bits so that it cannot wrap. A loop may end exactly at the sound's
    // end: with length 1000 and start 400, 600 samples pass and 601 do not.
    if (!sound || start >= sound->length || (uint64_t)start + loopLengthSamples > sound->length)
        return SME_ERR_INVALID_PARAM;
    loopStart = start;
    loopLength = loopLengthSamples;
    return SME_OK;
}

SmeResult SmeVoice::SetLoopCount(int count) {
    loopCount = count;
    return SME_OK;
}

// The two factors are not used here. Sending the owner's volume again gives a back end whose
// SetVolume takes occlusion into account the chance to apply it.
SmeResult SmeVoice::Set3dOcclusion(float, float) {
    if (!owner) return SME_OK;
    return SetVolume(owner->volume);
}

SmeResult SmeVoice::SetReverbProperties(const SmeReverbChannelProperties* properties) {
    if (!properties) return SME_ERR_INVALID_PARAM;
    if (!owner || !system) return SME_OK;
    // The properties are filed under the owning channel's index, not the voice's, and their flags
    // choose the reverb instance.
    return system->mainReverb.SetChannelProperties(SmeReverbInstanceOf(properties->flags), owner->index, properties,
                                                   nullptr);
}

SmeResult SmeVoice::GetReverbProperties(SmeReverbChannelProperties* properties) {
    if (!properties) return SME_ERR_INVALID_PARAM;
    // Succeeds without an owner but leaves the caller's structure as it was passed.
    if (!owner || !system) return SME_OK;
    return system->mainReverb.GetChannelProperties(SmeReverbInstanceOf(properties->flags), owner->index, properties,
                                                   nullptr);
}

// A voice that is taken but not yet started counts as playing, and so does a paused one, as the
// pause flag is not looked at.
SmeResult SmeVoice::IsPlaying(bool* playing) {
    if (!playing) return SME_ERR_INVALID_PARAM;
    *playing = (flags & (SME_VOICE_TAKEN | SME_VOICE_PLAYING)) != 0;
    return SME_OK;
}

SmeResult SmeVoice::IsVirtual(bool* isVirtual) {
    if (!isVirtual) return SME_ERR_INVALID_PARAM;
    *isVirtual = false;
    return SME_OK;
}

SmeResult SmeVoice::GetDspHead(SmeDspUnit** head) {
    if (!head) return SME_ERR_INVALID_PARAM;
    *head = nullptr;
    return SME_ERR_NEEDS_SOFTWARE;
}

// Loop, relative and rolloff groups change only when the new mode names one of their bits;
// otherwise the old choice stays.
SmeResult SmeVoice::SetMode(uint32_t newMode) {
    if (uint32_t loop = LowestOf(newMode, LOOP_BITS)) mode = (mode & ~LOOP_BITS) | loop;
    const uint32_t relative = SME_MODE_3D_HEADRELATIVE | SME_MODE_3D_WORLDRELATIVE;
    if (uint32_t chosen = LowestOf(newMode, relative)) mode = (mode & ~relative) | chosen;
    if (uint32_t rolloff = LowestOf(newMode, ROLLOFF_BITS)) mode = (mode & ~ROLLOFF_BITS) | rolloff;
    const uint32_t asGiven = SME_MODE_3D_IGNOREGEOMETRY | SME_MODE_3D_OPTION_2;
    // These two bits follow the new mode exactly, so leaving one out clears it.
    mode = (mode & ~asGiven) | (newMode & asGiven);
    if (mode & SME_MODE_HARDWARE) return SME_OK; // keeps its dimensionality
    // Turning 2-D sets the 3-D gains and the doppler factor to 1, so earlier 3-D values stop
    // affecting the channel.
    if (newMode & SME_MODE_2D) {
        mode = (mode & ~SME_MODE_3D) | SME_MODE_2D;
        if (owner) {
            owner->distanceGain = 1.0f;
            owner->coneGain = 1.0f;
            owner->dopplerFactor = 1.0f;
            owner->directGain = 1.0f;
        }
    }
    // Tested after 2-D, so a mode that gives both ends as 3-D, with the owner's factors already
    // reset.
    if (newMode & SME_MODE_3D) mode = (mode & ~SME_MODE_2D) | SME_MODE_3D;
    return SME_OK;
}
