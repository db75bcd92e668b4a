// The base operations of every sound: defaults, loop settings, sub-sounds and sentences, markers, queries, reading
// through the codec, and release.
#include <cmath>
#include <cstring>

#include "SmeCodec.h"
#include "SmeFile.h"
#include "SmeGlobals.h"
#include "SmeMemory.h"
#include "SmeOs.h"
#include "SmeOutput.h"
#include "SmeSound.h"
#include "SmeSoundGroup.h"
#include "SmeStream.h"
#include "SmeString.h"
#include "SmeSystem.h"
#include "SmeTag.h"
#include "SmeVoice.h"

namespace {

// Each of the loop, relative and rolloff masks is a group from which a sound keeps at most one
// bit, so a writer clears the whole mask before setting its choice. The bits of OPTION_BITS are
// independent and may be combined.
constexpr uint32_t LOOP_BITS = SME_MODE_LOOP_OFF | SME_MODE_LOOP_NORMAL | SME_MODE_LOOP_BIDI;
constexpr uint32_t RELATIVE_BITS = SME_MODE_3D_HEADRELATIVE | SME_MODE_3D_WORLDRELATIVE;
constexpr uint32_t ROLLOFF_BITS = SME_MODE_3D_INVERSEROLLOFF | SME_MODE_3D_LINEARROLLOFF | SME_MODE_3D_CUSTOMROLLOFF;
constexpr uint32_t OPTION_BITS = SME_MODE_3D_IGNOREGEOMETRY | SME_MODE_3D_OPTION_2;
constexpr uint32_t SPATIAL_OPTIONS = RELATIVE_BITS | ROLLOFF_BITS | OPTION_BITS;
constexpr uint32_t READ_CHUNK = 16384;

// NaN fails both comparisons and comes back unchanged, so the setters that use this test for NaN
// first.
float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Forward wins over back-and-forth, which wins over off.
uint32_t LoopOf(uint32_t mode) {
    if (mode & SME_MODE_LOOP_NORMAL) return SME_MODE_LOOP_NORMAL;
    if (mode & SME_MODE_LOOP_BIDI) return SME_MODE_LOOP_BIDI;
    // Zero means that no loop bit was given at all. SmeSoundNormaliseMode turns that into off,
    // while SetMode leaves the current loop setting alone.
    return mode & SME_MODE_LOOP_OFF;
}

// Picks one bit when several of a group are given. With present = 0110, ~present + 1 ends in 1010,
// and the AND leaves 0010. With no bit present the result is 0.
uint32_t LowestOf(uint32_t given, uint32_t bits) {
    const uint32_t present = given & bits;
    return present & (~present + 1);
}

// Keeps each marker's index equal to its place in the list, so it must run after every insertion
// or removal. The list is circular and its head carries no marker, which is why the walk stops
// there.
void RenumberMarkers(SmeSound* owner) {
    int index = 0;
    for (SmeListNode* node = owner->markers.next; node != &owner->markers; node = node->next)
        ((SmeSoundMarker*)node->data)->index = index++;
}

} // namespace

// Settles conflicting or absent flags so that a mode ends up with exactly one loop bit, one of 2D
// and 3D, and at most one storage kind.
uint32_t SmeSoundNormaliseMode(uint32_t mode) {
    const uint32_t loop = LoopOf(mode);
    mode = (mode & ~LOOP_BITS) | (loop ? loop : SME_MODE_LOOP_OFF);
    // 3D wins when both dimensions are given. An explicit 2D drops the spatial options, and with
    // neither given a single spatial option is enough to make the sound 3D.
    if (mode & SME_MODE_3D) {
        mode &= ~SME_MODE_2D;
    } else if (mode & SME_MODE_2D) {
        mode &= ~SPATIAL_OPTIONS;
    } else {
        mode |= (mode & SPATIAL_OPTIONS) ? SME_MODE_3D : SME_MODE_2D;
    }
    // This comes after the 2D branch, so a 2D sound has no relative or rolloff bits left to choose
    // from.
    if (uint32_t relative = LowestOf(mode, RELATIVE_BITS)) mode = (mode & ~RELATIVE_BITS) | relative;
    if (uint32_t rolloff = LowestOf(mode, ROLLOFF_BITS)) mode = (mode & ~ROLLOFF_BITS) | rolloff;
    // Stream beats compressed, and compressed beats sample.
    if (mode & SME_MODE_STREAM) mode &= ~(SME_MODE_SAMPLE | SME_MODE_COMPRESSED);
    if (mode & SME_MODE_COMPRESSED) mode &= ~SME_MODE_SAMPLE;
    return mode;
}

int SmeSoundFormatBits(int sampleFormat) {
    switch (sampleFormat) {
    case SME_SOUND_FORMAT_PCM8: return 8;
    case SME_SOUND_FORMAT_PCM16: return 16;
    case SME_SOUND_FORMAT_PCM24: return 24;
    case SME_SOUND_FORMAT_PCM32:
    case SME_SOUND_FORMAT_PCMFLOAT: return 32;
    // Formats without a listed width report 0, which GetFormat hands on as the bit count.
    default: return 0;
    }
}

// Each link carries the sound as its data, so code walking a list gets from node to sound. The
// marker head carries null because it is no marker itself.
SmeSound::SmeSound() {
    SmeListInit(&soundLink, this);
    SmeListInit(&streamLink, this);
    SmeListInit(&groupLink, this);
    SmeListInit(&markers, nullptr);
}

// Works in 64 bits and caps the result at UINT32_MAX. At 44100 Hz, 1500 ms gives 1500 * 44100 /
// 1000 = 66150 samples. On failure the output is left untouched.
SmeResult SmeSound::SamplesFromUnit(uint32_t value, uint32_t unit, uint32_t* samples) const {
    uint64_t n = value;
    switch (unit) {
    case SME_TIMEUNIT_PCM: break;
    case SME_TIMEUNIT_MS: n = (uint64_t)value * (uint64_t)defaultFrequency / 1000; break;
    case SME_TIMEUNIT_PCMBYTES: {
        SmeResult result = SmeSoundBytesToSamples(value, format, channels, &n);
        if (result != SME_OK) return result;
        break;
    }
    default: return SME_ERR_UNSUPPORTED;
    }
    *samples = n > UINT32_MAX ? UINT32_MAX : (uint32_t)n;
    return SME_OK;
}

SmeResult SmeSound::SamplesToUnit(uint32_t samples, uint32_t unit, uint32_t* value) const {
    uint64_t n = samples;
    switch (unit) {
    case SME_TIMEUNIT_PCM: break;
    case SME_TIMEUNIT_MS:
        // SetDefaults stores the frequency without limits, so zero and negative rates have to be
        // refused before the division.
        if (defaultFrequency <= 0) return SME_ERR_INVALID_PARAM;
        // The inverse of the conversion above: 66150 samples at 44100 Hz give 1500 ms. Fractions
        // of a millisecond are cut off.
        n = (uint64_t)((double)samples * 1000.0 / defaultFrequency);
        break;
    case SME_TIMEUNIT_PCMBYTES: {
        SmeResult result = SmeSoundSamplesToBytes(samples, format, channels, &n);
        if (result != SME_OK) return result;
        break;
    }
    default: return SME_ERR_UNSUPPORTED;
    }
    *value = n > UINT32_MAX ? UINT32_MAX : (uint32_t)n;
    return SME_OK;
}

// Records the position only; the codec does not move. SeekData is the call that moves both.
SmeResult SmeSound::SetReadPosition(uint32_t samples) {
    readPosition = samples;
    return SME_OK;
}

SmeResult SmeSound::GetReadPosition(uint32_t* samples) const {
    if (!samples) return SME_ERR_INVALID_PARAM;
    *samples = readPosition;
    return SME_OK;
}

SmeResult SmeSound::GetSystem(SmeSystem** out) const {
    if (!out) return SME_ERR_INVALID_PARAM;
    *out = system;
    return SME_OK;
}

// The frequency is kept as given, while volume is held to 0..1, pan to -1..1 and priority to
// 0..256. A NaN volume or pan becomes 0.
SmeResult SmeSound::SetDefaults(float frequency, float volume, float pan, int priority) {
    defaultFrequency = frequency;
    defaultVolume = std::isnan(volume) ? 0.0f : Clamp(volume, 0, 1);
    defaultPan = std::isnan(pan) ? 0.0f : Clamp(pan, -1, 1);
    defaultPriority = priority < 0 ? 0 : priority > 256 ? 256 : priority;
    return SME_OK;
}

SmeResult SmeSound::GetDefaults(float* frequency, float* volume, float* pan, int* priority) const {
    if (frequency) *frequency = defaultFrequency;
    if (volume) *volume = defaultVolume;
    if (pan) *pan = defaultPan;
    if (priority) *priority = defaultPriority;
    return SME_OK;
}

// A negative or NaN argument fails its test and leaves that spread as it was, so a caller can
// change one value alone.
SmeResult SmeSound::SetRandomSpread(float frequency, float volume, float pan) {
    if (frequency >= 0) frequencySpread = frequency;
    if (volume >= 0) volumeSpread = volume;
    if (pan >= 0) panSpread = pan;
    return SME_OK;
}

SmeResult SmeSound::GetRandomSpread(float* frequency, float* volume, float* pan) const {
    if (frequency) *frequency = frequencySpread;
    if (volume) *volume = volumeSpread;
    if (pan) *pan = panSpread;
    return SME_OK;
}

SmeResult SmeSound::Set3dMinMaxDistance(float minimum, float maximum) {
    // The condition is written as a negated whole so that NaN is refused too, since every
    // comparison with it is false. Equal distances are accepted.
    if (!(minimum >= 0 && minimum <= maximum)) return SME_ERR_INVALID_PARAM;
    minDistance = minimum;
    maxDistance = maximum;
    return SME_OK;
}

SmeResult SmeSound::Get3dMinMaxDistance(float* minimum, float* maximum) const {
    if (minimum) *minimum = minDistance;
    if (maximum) *maximum = maxDistance;
    return SME_OK;
}

SmeResult SmeSound::Set3dCone(float insideAngle, float outsideAngle, float outsideVolume) {
    coneInsideAngle = std::isnan(insideAngle) ? 0.0f : Clamp(insideAngle, 0, 360);
    coneOutsideAngle = std::isnan(outsideAngle) ? 0.0f : Clamp(outsideAngle, 0, 360);
    coneOutsideVolume = std::isnan(outsideVolume) ? 0.0f : Clamp(outsideVolume, 0, 1);
    return SME_OK;
}

SmeResult SmeSound::Get3dCone(float* insideAngle, float* outsideAngle, float* outsideVolume) const {
    if (insideAngle) *insideAngle = coneInsideAngle;
    if (outsideAngle) *outsideAngle = coneOutsideAngle;
    if (outsideVolume) *outsideVolume = coneOutsideVolume;
    return SME_OK;
}

SmeResult SmeSound::Set3dRolloffCurve(const SmeVector* points, int count) {
    if (count < 0 || (count > 0 && !points)) return SME_ERR_INVALID_PARAM;
    for (int i = 1; i < count; ++i) {
        // x must rise strictly from point to point, so a repeated x is refused. The negated tests
        // also catch NaN.
        if (!(points[i].x > points[i - 1].x) || !(points[i].y >= 0 && points[i].y <= 1)) return SME_ERR_INVALID_PARAM;
    }
    // Only the pointer is kept. The caller's array must stay alive and in order for as long as the
    // sound holds it; a count of 0 removes the curve.
    rolloffPoints = points;
    rolloffCount = count;
    return SME_OK;
}

SmeResult SmeSound::Get3dRolloffCurve(const SmeVector** points, int* count) const {
    if (points) *points = rolloffPoints;
    if (count) *count = rolloffCount;
    return SME_OK;
}

// Puts a sound into a slot, or empties the slot when given null. All checks come before the first
// change, so a refused call leaves both sounds as they were.
SmeResult SmeSound::SetSubSound(int index, SmeSound* subsound) {
    if (index < 0 || index >= subsoundCount) return SME_ERR_INVALID_PARAM;
    SmeSound* old = subsounds[index];
    if (subsound) {
        // A sound that already belongs to this parent is accepted; one that belongs to another
        // must be detached there first.
        if (subsound->parent && subsound->parent != this) return SME_ERR_SUBSOUND_ALLOCATED;
        if (old && old->codecSubsound) return SME_ERR_SUBSOUND_CODEC;
        // XOR leaves the bits in which the two modes differ, and the mask keeps just those about
        // how the data is stored. Different loop bits are therefore no obstacle, but sample
        // against compressed is.
        if (subsound->IsStream() != IsStream() ||
            ((subsound->mode ^ mode) & (SME_MODE_SAMPLE | SME_MODE_COMPRESSED | SME_MODE_OPEN_MEMORY_POINT)))
            return SME_ERR_SUBSOUND_KINDS;
        if (subsound->format != format || subsound->channels != channels) return SME_ERR_UNSUPPORTED;
        if (!subsound->IsStream() && !(subsound->mode & SME_MODE_SOFTWARE)) return SME_ERR_NEEDS_SOFTWARE;
    } else if (old && old->codecSubsound) {
        return SME_ERR_SUBSOUND_CODEC;
    }
    // The old occupant is detached before the new one is attached. Setting the same sound again
    // thus lowers and raises the count once and ends with its links intact.
    if (old) {
        old->parent = nullptr;
        old->subsoundIndex = -1;
        --subsoundsSet;
    }
    subsounds[index] = subsound;
    if (subsound) {
        subsound->parent = this;
        subsound->subsoundIndex = index;
        ++subsoundsSet;
    }
    // The sentence's entries of this slot take the new length.
    if (subsoundOrder) {
        // The total is rebuilt from all entries, as a slot may occur several times. For the order
        // 0, 2, 2 with slot 0 at 500 samples, a new 400-sample sound in slot 2 gives 500 + 400 +
        // 400 = 1300. An emptied slot keeps its entries with length 0.
        subsoundOrderLength = 0;
        for (int e = 0; e < subsoundOrderCount; ++e) {
            if (subsoundOrder[e].index == index) subsoundOrder[e].length = subsound ? subsound->length : 0;
            subsoundOrderLength += subsoundOrder[e].length;
        }
        length = subsoundOrderLength;
    }
    return SME_OK;
}

// The output is cleared before the index is checked, so a bad index yields null with an error. An
// empty slot yields null with SME_OK.
SmeResult SmeSound::GetSubSound(int index, SmeSound** subsound) {
    if (!subsound) return SME_ERR_INVALID_PARAM;
    *subsound = nullptr;
    if (index < 0 || index >= subsoundCount) return SME_ERR_INVALID_PARAM;
    *subsound = subsounds[index];
    return SME_OK;
}

// Builds the sentence, the order in which sub-sounds follow one another. Null indices mean every
// slot once in ascending order, in which case a positive count is ignored.
SmeResult SmeSound::SetSubSoundOrder(const int* indices, int count) {
    if (subsoundCount <= 0 || !subsounds || (indices && count <= 0) || count < 0) return SME_ERR_INVALID_PARAM;
    if (!IsStream() && !(mode & SME_MODE_SOFTWARE)) return SME_ERR_NEEDS_SOFTWARE;
    const int entries = indices ? count : subsoundCount;
    const SmeSound* first = nullptr;
    // Every entry is checked before anything is allocated or replaced, so a bad index or an empty
    // slot leaves the former sentence in force. All entries must share one format, channel count
    // and kind, and the kind must be the parent's.
    for (int e = 0; e < entries; ++e) {
        const int index = indices ? indices[e] : e;
        if (index < 0 || index >= subsoundCount || !subsounds[index]) return SME_ERR_INVALID_PARAM;
        const SmeSound* entry = subsounds[index];
        if (!entry->IsStream() && !(entry->mode & SME_MODE_SOFTWARE)) return SME_ERR_NEEDS_SOFTWARE;
        if (!first) first = entry;
        if (entry->IsStream() != first->IsStream() || entry->IsStream() != IsStream()) return SME_ERR_SUBSOUND_KINDS;
        if (entry->format != first->format || entry->channels != first->channels) return SME_ERR_UNSUPPORTED;
    }
    SmeSubsoundEntry* order = (SmeSubsoundEntry*)SME_MEM_ALLOC(sizeof(SmeSubsoundEntry) * (size_t)entries);
    if (!order) return SME_ERR_MEMORY;
    uint64_t total = 0;
    for (int e = 0; e < entries; ++e) {
        order[e].index = indices ? indices[e] : e;
        // Lengths are copied into the entries, which is why SetSubSound has to refresh them when a
        // slot changes.
        order[e].length = subsounds[order[e].index]->length;
        total += order[e].length;
    }
    // The old order is freed only once the new one is complete, so running out of memory loses
    // nothing.
    SME_MEM_FREE(subsoundOrder);
    subsoundOrder = order;
    subsoundOrderCount = entries;
    // The sum is made in 64 bits, so many long entries cannot wrap round before the cap is
    // applied.
    subsoundOrderLength = total > UINT32_MAX - 1 ? UINT32_MAX - 1 : (uint32_t)total;
    length = subsoundOrderLength;
    // Earlier loop points refer to the old length, so the loop is reset to cover the whole new
    // sentence.
    loopStart = 0;
    loopLength = length;
    if (IsStream()) state |= SME_SOUND_SUBSOUNDS_CHANGED;
    return SME_OK;
}

SmeResult SmeSound::GetName(char* buffer, int capacity) const {
    if (!buffer) return SME_ERR_INVALID_PARAM;
    if (capacity <= 0) return SME_OK;
    // Copies at most SME_SOUND_NAME_CHARS - 1 characters, whatever the capacity, and always
    // terminates. A capacity of 1 yields just the terminator.
    const int n = capacity < SME_SOUND_NAME_CHARS ? capacity : SME_SOUND_NAME_CHARS;
    SmeStrCopyN(buffer, name ? name : "(null)", (size_t)n - 1);
    buffer[n - 1] = 0;
    return SME_OK;
}

SmeResult SmeSound::GetLength(uint32_t* out, uint32_t unit) const {
    if (!out) return SME_ERR_INVALID_PARAM;
    // An unknown length is a marker value and not a sample count, so it is passed on before any
    // conversion could turn it into a plausible number.
    if (length == SME_FILE_LENGTH_UNKNOWN &&
        (unit == SME_TIMEUNIT_PCM || unit == SME_TIMEUNIT_MS || unit == SME_TIMEUNIT_PCMBYTES)) {
        *out = SME_FILE_LENGTH_UNKNOWN;
        return SME_OK;
    }
    switch (unit) {
    case SME_TIMEUNIT_PCM: *out = length; return SME_OK;
    case SME_TIMEUNIT_MS:
        if (defaultFrequency == 0) return SME_ERR_INVALID_PARAM;
        return SamplesToUnit(length, unit, out);
    case SME_TIMEUNIT_PCMBYTES:
        // Compressed sounds are measured as decoded 16-bit samples, two bytes per channel: 1000
        // stereo samples give 1000 * 2 * 2 = 4000 bytes.
        if (mode & SME_MODE_COMPRESSED) {
            *out = length * (uint32_t)channels * 2;
            return SME_OK;
        }
        return SamplesToUnit(length, unit, out);
    case SME_TIMEUNIT_SENTENCE: *out = (uint32_t)subsoundOrderCount; return SME_OK;
    default:
        // Any other unit has meaning only to the codec, so a sound without one cannot answer.
        if (!codec) return SME_ERR_INVALID_PARAM;
        return codec->GetLength(out, unit);
    }
}

SmeResult SmeSound::GetFormat(int* codecType, int* sampleFormat, int* channelCount, int* bits) const {
    if (codecType) *codecType = type;
    if (sampleFormat) *sampleFormat = format;
    if (channelCount) *channelCount = channels;
    if (bits) *bits = SmeSoundFormatBits(format);
    return SME_OK;
}

SmeResult SmeSound::GetNumSubSounds(int* count) const {
    if (!count) return SME_ERR_INVALID_PARAM;
    *count = subsoundCount;
    return SME_OK;
}

SmeResult SmeSound::GetNumTags(int* count, int* updated) const {
    // Without a codec or tags this succeeds with zero counts, whereas GetTag reports
    // SME_ERR_TAG_NOT_FOUND in the same situation.
    if (codec && codec->tags) return codec->tags->Count(count, updated);
    if (count) *count = 0;
    if (updated) *updated = 0;
    return SME_OK;
}

SmeResult SmeSound::GetTag(const char* tagName, int index, SmeTagInfo* tag) {
    if (!tag) return SME_ERR_INVALID_PARAM;
    if (!codec || !codec->tags) return SME_ERR_TAG_NOT_FOUND;
    return codec->tags->Get(tagName, index, tag);
}

SmeResult SmeSound::GetOpenState(int* openStateOut, uint32_t* percentBuffered, bool* starving) const {
    // One copy is taken so that every test below judges the same value. It is then refined for the
    // caller, and the stored state stays unchanged.
    int current = openState;
    if (current == SME_OPEN_LOADING) {
        // The loader is still filling the sound: nothing else of it may be read yet.
        if (openStateOut) *openStateOut = current;
        if (percentBuffered) *percentBuffered = 0;
        if (starving) *starving = false;
        return SME_OK;
    }
    // A sound held by a read on another thread is ready but busy, and is reported as buffering.
    if (current == SME_OPEN_READY && (state & SME_SOUND_HELD)) current = SME_OPEN_BUFFERING;
    // The refill flag is consulted only when streams are not driven from the update call. The cast
    // is valid because IsStream() was tested first.
    if (IsStream() && codec && system && !(system->initFlags & SME_INIT_STREAM_FROM_UPDATE)) {
        const uint32_t flags = static_cast<const SmeStream*>(this)->streamFlags;
        if ((flags & SME_STREAM_REFILLING) && !(flags & SME_STREAM_FINISHED)) current = SME_OPEN_STREAMING;
    }
    if (openStateOut) *openStateOut = current;
    const SmeFile* file = codec ? codec->state.file : nullptr;
    const bool measured = file && (current == SME_OPEN_READY || current == SME_OPEN_BUFFERING);
    if (percentBuffered) *percentBuffered = measured ? (uint32_t)file->percentBuffered : 0;
    if (starving) *starving = false;
    // Once loading is over, the return value is the stored outcome of opening the sound. An error
    // here does not mean that the query failed; the outputs have been written.
    return openResult;
}

// Reads through the codec in chunks straight into the caller's buffer, passing each chunk to the
// read callback and moving the read position along.
SmeResult SmeSound::ReadData(void* buffer, uint32_t bytes, uint32_t* read) {
    if (read) *read = 0;
    if (!codec) return SME_ERR_PLUGIN_MISSING;
    if (!buffer) return SME_ERR_INVALID_PARAM;
    if (!codec->state.file) return SME_ERR_UNSUPPORTED_CALL;
    uint32_t thread = 0;
    SmeOsGetThreadId(&thread);
    const bool foreign = system && thread != system->initThread;
    // While the flag is set, GetOpenState reports buffering and ReleaseSelf waits, so the sound is
    // not freed under a read from another thread. It is raised before the lock is requested, so
    // waiting for the lock counts as well.
    if (foreign) state |= SME_SOUND_HELD;
    SmeCriticalSectionScope lock(foreign ? system->soundListLocks[1] : nullptr);
    SmeWaveFormat wave = {};
    codec->GetWaveFormat(codec->currentSubsound, &wave);
    // Full chunks hold whole codec blocks. With 36-byte blocks, 16384 % 36 = 4, so the chunk
    // becomes 16380. A block larger than READ_CHUNK becomes the chunk itself.
    uint32_t chunk = READ_CHUNK;
    if (wave.blockAlign > READ_CHUNK)
        chunk = wave.blockAlign;
    else if (wave.blockAlign > 1)
        chunk -= chunk % wave.blockAlign;
    uint32_t done = 0;
    SmeResult result = SME_OK;
    while (done < bytes && result == SME_OK) {
        const uint32_t wanted = bytes - done < chunk ? bytes - done : chunk;
        uint32_t got = 0;
        unsigned char* at = (unsigned char*)buffer + done;
        result = codec->Read(at, wanted, &got);
        // End of file may still deliver bytes, so they are handled below and the loop condition
        // then ends the read. After any other error the bytes of the failed call are not counted.
        if (result != SME_OK && result != SME_ERR_FILE_EOF) break;
        if (got && readCallback) readCallback(this, at, got);
        done += got;
        uint64_t samples = 0;
        SmeSoundBytesToSamples(got, format, channels, &samples);
        // Added in 64 bits so that the sum cannot wrap before it is limited to the sound's length.
        const uint64_t moved = (uint64_t)readPosition + samples;
        readPosition = moved > length ? length : (uint32_t)moved;
        // A codec that reports success without delivering bytes would otherwise keep the loop
        // running forever.
        if (!got) break;
    }
    // The count is reported after an error too, so the caller can use the chunks that arrived
    // before it.
    if (read) *read = done;
    if (foreign) state &= ~SME_SOUND_HELD;
    return result;
}

SmeResult SmeSound::SeekData(uint32_t samples) {
    if (!codec) return SME_ERR_PLUGIN_MISSING;
    // Staged bytes belong to the old position, so they are dropped before the codec moves. This
    // happens even if the seek then fails.
    codec->stagingRead = codec->stagingFill = 0;
    if (codec->staging && codec->stagingSize) std::memset(codec->staging, 0, codec->stagingSize);
    if (!codec->state.file) return SME_ERR_FILE_COULD_NOT_SEEK;
    SmeResult result = codec->SetPosition(codec->currentSubsound, samples, SME_TIMEUNIT_PCM);
    if (result != SME_OK) return result;
    // The codec receives the position as asked for, while the recorded one stops at the length.
    // The callback gets the recorded one, and only after a successful seek.
    readPosition = samples < length ? samples : length;
    if (positionCallback) positionCallback(this, codec->currentSubsound, readPosition, SME_TIMEUNIT_PCM);
    return SME_OK;
}

SmeResult SmeSound::SetSoundGroup(SmeSoundGroup* group) {
    // Null stands for the system's master group, so a sound with a system goes back there and is
    // not left without a group.
    if (!group && system) group = system->masterSoundGroup;
    // ReleaseCommon unlinks the sound under the same lock, so changing group and releasing cannot
    // alter the lists at once.
    SmeCriticalSectionScope lock(g_smeGlobals.soundListLock);
    SmeListRemove(&groupLink);
    soundGroup = group;
    if (group) SmeListAddTail(&group->sounds, &groupLink);
    if (group && system) {
        // The group moves to the head of the system's list, so the one that last received a sound
        // stands first.
        SmeListRemove(&group->link);
        SmeListAddHead(&system->soundGroups, &group->link);
    }
    return SME_OK;
}

SmeResult SmeSound::GetSoundGroup(SmeSoundGroup** group) const {
    if (!group) return SME_ERR_INVALID_PARAM;
    *group = soundGroup;
    return SME_OK;
}

// An index out of range, such as -1, or a slot not filled by the codec falls back to this sound.
SmeSound* SmeSound::MarkerOwner(int subsound) {
    // A parent whose sub-sounds came from its codec keeps their markers with them.
    if (subsounds && subsound >= 0 && subsound < subsoundCount && subsounds[subsound] &&
        subsounds[subsound]->codecSubsound)
        return subsounds[subsound];
    return this;
}

SmeResult SmeSound::GetNumMarkers(int* count) const {
    if (!count) return SME_ERR_INVALID_PARAM;
    // The answer follows the codec's current sub-sound, so it can change when the codec moves to
    // another one. The const_cast is harmless because MarkerOwner changes nothing.
    const SmeSound* owner = codec ? const_cast<SmeSound*>(this)->MarkerOwner(codec->currentSubsound) : this;
    *count = owner->markerCount;
    return SME_OK;
}

SmeResult SmeSound::GetMarker(int index, SmeSoundMarker** marker) const {
    if (!marker) return SME_ERR_INVALID_PARAM;
    *marker = nullptr;
    int count = 0;
    GetNumMarkers(&count);
    if (index < 0 || index >= count) return SME_ERR_INVALID_PARAM;
    // The owner is chosen exactly as in GetNumMarkers, so the index checked above fits this list
    // and the walk cannot run past its end.
    const SmeSound* owner = codec ? const_cast<SmeSound*>(this)->MarkerOwner(codec->currentSubsound) : this;
    const SmeListNode* node = owner->markers.next;
    for (int i = 0; i < index; ++i)
        node = node->next;
    *marker = (SmeSoundMarker*)node->data;
    return SME_OK;
}

SmeResult SmeSound::GetMarkerInfo(const SmeSoundMarker* marker, char* nameBuffer, int nameLength, uint32_t* offset,
                                  uint32_t unit) const {
    if (!marker) return SME_ERR_INVALID_PARAM;
    if (nameBuffer && nameLength > 0) {
        SmeStrCopyN(nameBuffer, marker->name ? marker->name : "", (size_t)nameLength - 1);
        nameBuffer[nameLength - 1] = 0;
    }
    if (!offset) return SME_OK;
    // The marker's owner does the conversion, as its frequency and format may differ from those of
    // the sound being asked.
    return marker->owner->SamplesToUnit(marker->offset, unit, offset);
}

SmeResult SmeSound::AddMarker(uint32_t offset, uint32_t unit, const char* markerName, SmeSoundMarker** marker,
                              int subsound, bool) {
    if (marker) *marker = nullptr;
    SmeSound* owner = MarkerOwner(subsound);
    uint32_t samples = 0;
    // Only these units can be turned into a sample offset. A marker pointer passed in has already
    // been set to null by now.
    if (unit != SME_TIMEUNIT_PCM && unit != SME_TIMEUNIT_MS && unit != SME_TIMEUNIT_PCMBYTES)
        return SME_ERR_INVALID_PARAM;
    SmeResult result = owner->SamplesFromUnit(offset, unit, &samples);
    if (result != SME_OK) return result;
    size_t nameBytes = 0;
    if (markerName) {
        nameBytes = SmeStrLen(markerName);
        if (nameBytes > SME_SOUND_NAME_CHARS - 1) nameBytes = SME_SOUND_NAME_CHARS - 1;
        // One more byte for the terminator: "hit" takes 4 bytes, of which 3 are copied below.
        // Without a name no extra space is taken.
        ++nameBytes;
    }
    // Marker and name share one zeroed block, with the text right behind the structure. A single
    // free releases both, and the name must never be freed by itself.
    SmeSoundMarker* made = (SmeSoundMarker*)SME_MEM_CALLOC(sizeof(SmeSoundMarker) + nameBytes);
    if (!made) return SME_ERR_MEMORY;
    SmeListInit(&made->link, made);
    made->offset = samples;
    made->owner = owner;
    if (markerName) {
        char* text = (char*)(made + 1);
        SmeStrCopyN(text, markerName, nameBytes - 1);
        made->name = text;
    }
    // The list stays in ascending order: the new marker goes before the first with a larger offset.
    SmeListNode* at = owner->markers.next;
    // Equal offsets are passed over, so markers at the same place keep the order in which they
    // were added. Adding 200 to 100, 200, 300 puts the new one just before 300.
    while (at != &owner->markers && ((SmeSoundMarker*)at->data)->offset <= samples)
        at = at->next;
    SmeListAddBefore(at, &made->link);
    ++owner->markerCount;
    RenumberMarkers(owner);
    if (marker) *marker = made;
    return SME_OK;
}

SmeResult SmeSound::DeleteMarker(SmeSoundMarker* marker) {
    if (!marker) return SME_ERR_INVALID_PARAM;
    // The owner comes from the marker, so the call works on whichever sound it is made. It is read
    // before the free, after which the caller's pointer is dead.
    SmeSound* owner = marker->owner;
    SmeListRemove(&marker->link);
    --owner->markerCount;
    RenumberMarkers(owner);
    SME_MEM_FREE(marker);
    return SME_OK;
}

// Changes an existing mode. A loop, relative or rolloff group with no bit in newMode keeps its
// present setting.
SmeResult SmeSound::SetMode(uint32_t newMode) {
    if (uint32_t loop = LoopOf(newMode)) mode = (mode & ~LOOP_BITS) | loop;
    if (uint32_t relative = LowestOf(newMode, RELATIVE_BITS)) mode = (mode & ~RELATIVE_BITS) | relative;
    if (uint32_t rolloff = LowestOf(newMode, ROLLOFF_BITS)) mode = (mode & ~ROLLOFF_BITS) | rolloff;
    // Options have no separate bit for off, so they are copied as a whole: leaving one out of
    // newMode clears it.
    mode = (mode & ~OPTION_BITS) | (newMode & OPTION_BITS);
    // A hardware sound keeps the dimension it has. For others 3D is applied last, so it wins if
    // both are given, as in SmeSoundNormaliseMode.
    if (!(mode & SME_MODE_HARDWARE)) {
        if (newMode & SME_MODE_2D) mode = (mode & ~SME_MODE_3D) | SME_MODE_2D;
        if (newMode & SME_MODE_3D) mode = (mode & ~SME_MODE_2D) | SME_MODE_3D;
    }
    return SME_OK;
}

SmeResult SmeSound::GetMode(uint32_t* out) const {
    if (!out) return SME_ERR_INVALID_PARAM;
    *out = mode;
    return SME_OK;
}

SmeResult SmeSound::SetLoopCount(int count) {
    // Zero turns looping off; any other count, negative ones included, selects the forward loop.
    SmeResult result = SetMode(count == 0 ? SME_MODE_LOOP_OFF : SME_MODE_LOOP_NORMAL);
    loopCount = count;
    return result;
}

SmeResult SmeSound::GetLoopCount(int* count) const {
    if (!count) return SME_ERR_INVALID_PARAM;
    *count = loopCount;
    return SME_OK;
}

SmeResult SmeSound::SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) {
    uint32_t first = 0, last = 0;
    if (SamplesFromUnit(start, startUnit, &first) != SME_OK || SamplesFromUnit(end, endUnit, &last) != SME_OK)
        return SME_ERR_UNSUPPORTED;
    // A start beyond the sound falls back to 0, and an end of 0 or beyond the sound means the last
    // sample. For a length of 1000, start 200 and end 0 give 200 to 999.
    if (first >= length) first = 0;
    if (last >= length || last == 0) last = length ? length - 1 : 0;
    if (first >= last) return SME_ERR_INVALID_PARAM;
    loopStart = first;
    // The end point belongs to the loop, hence the + 1: 999 - 200 + 1 = 800 samples.
    loopLength = last - first + 1;
    return SME_OK;
}

SmeResult SmeSound::GetLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit) const {
    // Turns start and length back into the inclusive end: 200 + 800 - 1 = 999. For an empty loop
    // nothing is subtracted, which avoids going below zero at start 0.
    const uint32_t last = loopStart + loopLength - (loopLength ? 1 : 0);
    uint32_t value = 0;
    if (start) {
        if (SamplesToUnit(loopStart, startUnit, &value) != SME_OK) return SME_ERR_UNSUPPORTED;
        *start = value;
    }
    if (end) {
        if (SamplesToUnit(last, endUnit, &value) != SME_OK) return SME_ERR_UNSUPPORTED;
        *end = value;
    }
    return SME_OK;
}

SmeResult SmeSound::SetUserData(void* data) {
    userData = data;
    return SME_OK;
}

SmeResult SmeSound::GetUserData(void** data) const {
    if (!data) return SME_ERR_INVALID_PARAM;
    *data = userData;
    return SME_OK;
}

SmeResult SmeSound::ReleaseSelf(bool freeMemory) {
    // fetch_or returns the flags as they were before, so of several callers only the first goes on
    // and the others get SME_ERR_INVALID_HANDLE.
    if (state.fetch_or(SME_SOUND_RELEASING) & SME_SOUND_RELEASING) return SME_ERR_INVALID_HANDLE;
    for (;;) {
        const int now = openState;
        // Waits until opening has ended, well or badly, and no read from another thread holds the
        // sound, since both still use what is freed below.
        if ((now == SME_OPEN_READY || now == SME_OPEN_ERROR) && !(state & SME_SOUND_HELD)) break;
        SmeOsSleep(2);
    }
    if (codec && codec->state.file) {
        codec->state.file->flags |= SME_FILE_CANCEL;
        codec->state.file->DeviceCancel();
    }
    // The sound is stopped before its data is released, so that playback does not run on over
    // freed samples.
    if (system) system->StopSound(this);
    ReleaseData();
    ReleaseCommon();
    if (freeMemory) {
        // The memory goes back through the engine's own allocator, so the destructor has to be
        // called by hand. Nothing may touch the object afterwards. Without freeMemory the storage
        // stays with the caller.
        this->~SmeSound();
        SME_MEM_FREE(this);
    }
    return SME_OK;
}

void SmeSound::ReleaseCommon() {
    for (int i = 0; i < subsoundCount && subsounds; ++i) {
        SmeSound* subsound = subsounds[i];
        if (!subsound) continue;
        // Each once, however many slots hold it.
        for (int j = i; j < subsoundCount; ++j)
            if (subsounds[j] == subsound) subsounds[j] = nullptr;
        // The child is cut loose first, so its own ReleaseCommon does not reach back into this
        // table while it is being walked.
        subsound->parent = nullptr;
        subsound->subsoundIndex = -1;
        subsound->ReleaseSelf(true);
    }
    SME_MEM_FREE(subsounds);
    subsounds = nullptr;
    subsoundCount = subsoundsSet = 0;
    // Only the owner releases the codec; any other holder just drops its pointer.
    if (codec && ownsCodec) codec->Release();
    codec = nullptr;
    // A sub-sound released on its own empties its slot, so the parent is not left with a dangling
    // pointer. The slot is compared with this sound first, as it may hold another by now.
    if (parent && subsoundIndex >= 0 && subsoundIndex < parent->subsoundCount &&
        parent->subsounds[subsoundIndex] == this) {
        parent->subsounds[subsoundIndex] = nullptr;
        --parent->subsoundsSet;
    }
    parent = nullptr;
    while (!SmeListIsEmpty(&markers)) {
        SmeListNode* node = markers.next;
        SmeListRemove(node);
        // The data pointer is the marker's whole block, name included, so marker pointers still
        // held by callers end here.
        SME_MEM_FREE(node->data);
    }
    markerCount = 0;
    SME_MEM_FREE(subsoundOrder);
    subsoundOrder = nullptr;
    subsoundOrderCount = 0;
    SME_MEM_FREE(name);
    name = nullptr;
    // Taken only for the unlinking at the end, after the sub-sounds have been released, as each of
    // them takes the same lock in its own turn.
    SmeCriticalSectionScope lock(g_smeGlobals.soundListLock);
    SmeListRemove(&soundLink);
    SmeListRemove(&groupLink);
    soundGroup = nullptr;
}
