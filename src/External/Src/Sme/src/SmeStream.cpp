// The stream sound: its ring, decoding into it through loops and sentences, seeking and sub-sounds.
#include <cstring>
#include <new>

#include "SmeCodec.h"
#include "SmeFile.h"
#include "SmeMemory.h"
#include "SmeStream.h"
#include "SmeString.h"
#include "SmeSystem.h"

namespace {

constexpr uint32_t LOOP_BITS = SME_MODE_LOOP_OFF | SME_MODE_LOOP_NORMAL | SME_MODE_LOOP_BIDI;

} // namespace

// Block and ring lengths in samples; the ring is a whole number of blocks and at least two, unless
// 32 bits cannot hold that.
void SmeStream::RingLengths(uint32_t codecBlock, uint32_t decodeBuffer, uint32_t* block, uint32_t* ring) {
    uint32_t b = codecBlock ? codecBlock : decodeBuffer;
    if (b == 0) b = SME_STREAM_MIN_BLOCK;
    // Rounds up to a multiple of the codec's block: with a minimum of 1000, say, a block of 300
    // becomes 4 × 300 = 1200.
    if (b < SME_STREAM_MIN_BLOCK) b *= (SME_STREAM_MIN_BLOCK + b - 1) / b;
    // A decode buffer of 10000 and a block of 1200 give 8 blocks, 9600. A buffer shorter than a
    // block gives 0, which the next line turns into two blocks.
    uint64_t r = (uint64_t)b * (decodeBuffer / b);
    if (r <= b) r = 2 * (uint64_t)b;
    *block = b;
    *ring = r > UINT32_MAX ? UINT32_MAX - UINT32_MAX % b : (uint32_t)r;
}

// Makes the ring and the voice, joins the system's stream list and decodes the first ringful. A
// failure returns at once and undoes nothing: what was made stays in the members.
SmeResult SmeStream::Prepare(uint32_t decodeBuffer) {
    SmeWaveFormat wave = {};
    SmeResult result = codec->GetWaveFormat(currentSubsound, &wave);
    if (result != SME_OK) return result;
    uint64_t codecBlock = 0;
    SmeSoundBytesToSamples(wave.blockAlign, format, channels, &codecBlock);
    RingLengths((uint32_t)codecBlock, decodeBuffer, &blockLength, &ringLength);

    SmeWaveFormat ringFormat = {};
    ringFormat.format = format;
    ringFormat.channels = channels;
    ringFormat.frequency = (int)defaultFrequency;
    ringFormat.lengthSamples = ringLength;
    ringFormat.channelLayout = channelLayout;
    // The ring itself always loops, so that playback goes round it. The stream's own loop is
    // carried out while decoding, in FillPlain and FillSentence, so its loop bits must not reach
    // the ring.
    const uint32_t ringMode =
        (mode & ~(LOOP_BITS | SME_MODE_STREAM | SME_MODE_OPEN_MEMORY_POINT)) | SME_MODE_LOOP_NORMAL | SME_MODE_SAMPLE;
    result = system->CreateSample(ringMode, &ringFormat, &ring);
    if (result != SME_OK) return result;
    ring->channelLayout = channelLayout;
    ring->SetMode(SME_MODE_LOOP_NORMAL);

    void* memory = SME_MEM_CALLOC(sizeof(SmeStreamVoice));
    if (!memory) return SME_ERR_MEMORY;
    // Built in place in pool memory, which is why ReleaseData calls the destructor and frees the
    // memory by hand.
    voice = new (memory) SmeStreamVoice;
    voice->Init(0, system, nullptr, nullptr);
    voice->stream = this;

    SmeFile* file = codec->state.file;
    if (file) {
        result = file->SetStreamBuffer(system->streamFileBufferSize, true);
        if (result != SME_OK) return result;
    }
    {
        SmeCriticalSectionScope lock(system->streamLocks[SME_STREAM_LOCK_LIST]);
        SmeListAddTail(&system->streams, &streamLink);
    }
    // Must be set before Flush: a short loop can already use up some of the count while the ring
    // is first filled.
    loopsLeft = loopCount;
    return Flush();
}

// Restarts the countdown as well as storing the count. The moved flag stays up until the next
// Flush, because the ring still holds sound decoded under the old setting.
SmeResult SmeStream::SetLoopCount(int count) {
    if (openState == SME_OPEN_LOADING) return SME_ERR_NOT_READY;
    SmeResult result = SmeSound::SetLoopCount(count);
    loopsLeft = count;
    streamFlags |= SME_STREAM_MOVED;
    return result;
}

SmeResult SmeStream::SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) {
    SmeResult result = SmeSound::SetLoopPoints(start, startUnit, end, endUnit);
    if (result == SME_OK) streamFlags |= SME_STREAM_MOVED;
    return result;
}

// Compares the loop bits before and after the base call, so only a real change touches the voice
// and the flags.
SmeResult SmeStream::SetMode(uint32_t newMode) {
    const uint32_t oldLoop = mode & LOOP_BITS;
    SmeResult result = SmeSound::SetMode(newMode);
    const uint32_t loop = mode & LOOP_BITS;
    if (loop != oldLoop) {
        if (voice && voice->sound == this) voice->mode = (voice->mode & ~LOOP_BITS) | loop;
        // A finished stream gets nothing but silence from Fill; turning a loop on lets it decode
        // again.
        if (loop & (SME_MODE_LOOP_NORMAL | SME_MODE_LOOP_BIDI)) streamFlags &= ~SME_STREAM_FINISHED;
        streamFlags |= SME_STREAM_MOVED;
    }
    return result;
}

// Decodes one stretch of the ring, with offset and length in samples. The decoded count is set at
// the end of the file too, so callers must use it before they look at the result.
SmeResult SmeStream::Decode(uint32_t offset, uint32_t samples, uint32_t* decoded) {
    *decoded = 0;
    uint64_t frame = 0;
    SmeSoundSamplesToBytes(1, format, channels, &frame);
    if (!frame || !ring) return SME_ERR_UNSUPPORTED;
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    SmeResult result = ring->LockData((uint32_t)(offset * frame), (uint32_t)(samples * frame), &first, &second,
                                      &firstLength, &secondLength);
    if (result != SME_OK) return result;
    uint32_t got = 0;
    // Only the first part of the locked range is read into, so the range must not wrap. FillPlain
    // cuts its requests at the ring's end for this.
    result = codec->Read(first, firstLength, &got);
    ring->UnlockData(first, second, firstLength, secondLength);
    *decoded = (uint32_t)(got / frame);
    return result;
}

// Unlike Decode this clears both parts of the lock, so the range may wrap round the ring's end.
void SmeStream::Silence(uint32_t offset, uint32_t samples) {
    uint64_t frame = 0;
    SmeSoundSamplesToBytes(1, format, channels, &frame);
    if (!samples || !frame || !ring) return;
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    if (ring->LockData((uint32_t)(offset * frame), (uint32_t)(samples * frame), &first, &second, &firstLength,
                       &secondLength) != SME_OK)
        return;
    if (first) std::memset(first, 0, firstLength);
    if (second) std::memset(second, 0, secondLength);
    ring->UnlockData(first, second, firstLength, secondLength);
}

// Fills count samples of the ring from offset, with decoded sound first and silence for the rest.
// A seek fill neither loops nor marks the stream finished.
SmeResult SmeStream::Fill(uint32_t offset, uint32_t count, uint32_t* filled, bool fromSeek) {
    *filled = 0;
    if (!ringLength) return SME_ERR_INTERNAL;
    if (count > ringLength) count = ringLength;
    uint32_t at = offset % ringLength;
    SmeResult result = SME_OK;
    if (!(streamFlags & SME_STREAM_FINISHED))
        result = subsoundOrder ? FillSentence(&at, count, filled, fromSeek) : FillPlain(&at, count, filled, fromSeek);
    // The fill functions move the offset along as they write, so silence starts where the sound
    // stopped, after an error too. With 600 of 1000 samples filled from offset 0, samples 600 to
    // 999 are cleared.
    Silence(at, count - *filled);
    return result;
}

// Each turn decodes up to the nearest of three limits: the samples still wanted, the ring's end
// and the last sample to play. Reaching the last one loops, finishes, or ends a seek fill.
SmeResult SmeStream::FillPlain(uint32_t* offset, uint32_t count, uint32_t* filled, bool fromSeek) {
    const bool known = length != SME_FILE_LENGTH_UNKNOWN;
    int emptyLoops = 0;
    while (*filled < count) {
        // Worked out anew each turn, as the loop count may have just run out. A negative count
        // never reaches 0 and loops without end.
        const bool looping = (mode & SME_MODE_LOOP_NORMAL) && loopsLeft != 0 && !fromSeek;
        // The last sample to play, inclusive: a loop from 100 of length 50 ends at 149. Once the
        // loops are used up, play runs on to the end of the sound.
        uint64_t end = looping ? (uint64_t)loopStart + loopLength - 1 : known ? (uint64_t)length - 1 : UINT64_MAX;
        if (known && end >= length) end = (uint64_t)length - 1;
        // With 100 samples wanted, position 120 and an end of 149, the steps below cut this to 30.
        uint32_t n = count - *filled;
        if (n > ringLength - *offset) n = ringLength - *offset;
        // What is left up to the end, counted so that an end of all 64 bits (no length) does not wrap to 0.
        if ((uint64_t)decodePosition > end)
            n = 0;
        else if (end - decodePosition < (uint64_t)n - 1)
            n = (uint32_t)(end - decodePosition + 1);
        uint32_t got = 0;
        SmeResult result = n ? Decode(*offset, n, &got) : SME_ERR_FILE_EOF;
        if (result != SME_OK && result != SME_ERR_FILE_EOF) return result;
        *offset = (*offset + got) % ringLength;
        decodePosition += got;
        *filled += got;
        // Still short of the end: go on, unless the codec gave nothing without reporting the end,
        // which would repeat for ever.
        if (result == SME_OK && (uint64_t)decodePosition <= end) {
            if (!got) break;
            continue;
        }
        // FillSentence takes this result as the sign to go to the next entry; the samples already
        // written are counted in filled.
        if (fromSeek) return SME_ERR_FILE_EOF;
        if (!looping) {
            streamFlags |= SME_STREAM_FINISHED;
            if (known) decodePosition = length;
            break;
        }
        decodePosition = loopStart;
        if (known) codec->SetPosition(currentSubsound, loopStart, SME_TIMEUNIT_PCM);
        // A count of 2 plays the loop three times: it drops to 1 and then 0 at the first two jumps
        // back, and the third pass runs on past the loop's end.
        if (loopsLeft > 0) --loopsLeft;
        // A loop that gives nothing would turn for ever.
        if (!got && ++emptyLoops > 1) break;
    }
    return SME_OK;
}

// Moves to the next entry of the order whose sub-sound exists and rewinds it. When none is left it
// answers false and changes nothing, so the caller may set the entry to -1 to start from the
// first.
bool SmeStream::NextEntry() {
    for (int e = sentenceEntry + 1; e < subsoundOrderCount; ++e) {
        const int index = subsoundOrder[e].index;
        if (index < 0 || index >= subsoundCount || !subsounds[index]) continue;
        SmeStream* entry = static_cast<SmeStream*>(subsounds[index]);
        sentenceEntry = e;
        currentSubsound = index;
        codec->SetPosition(index, 0, SME_TIMEUNIT_PCM);
        // FillPlain runs on the entry's own flag and position, so they must be rewound together
        // with the codec.
        entry->streamFlags &= ~SME_STREAM_FINISHED;
        entry->decodePosition = 0;
        return true;
    }
    return false;
}

// Fills from one entry after another, each through its own FillPlain. With entries of 100 and 50
// samples and 120 wanted, the first gives 100 and reports its end, and the second gives 20.
// sentencePosition counts over the whole sentence, the entry's decodePosition within the entry.
SmeResult SmeStream::FillSentence(uint32_t* offset, uint32_t count, uint32_t* filled, bool fromSeek) {
    const bool known = length != SME_FILE_LENGTH_UNKNOWN;
    int idle = 0;
    // Counts turns in a row that give no sound, so that a sentence of empty or absent entries
    // cannot turn for ever. With 3 entries the fifth such turn ends the fill.
    while (*filled < count && idle <= subsoundOrderCount + 1) {
        const bool looping = (mode & SME_MODE_LOOP_NORMAL) && loopsLeft != 0 && !fromSeek;
        uint64_t end = looping ? (uint64_t)loopStart + loopLength - 1 : known ? (uint64_t)length - 1 : UINT64_MAX;
        if (known && end >= length) end = (uint64_t)length - 1;
        if ((uint64_t)sentencePosition > end) {
            if (!looping) {
                streamFlags |= SME_STREAM_FINISHED;
                break;
            }
            // The loop start may lie in another entry; SetPosition finds it and resets
            // sentencePosition.
            SmeResult result = SetPosition(loopStart, SME_TIMEUNIT_PCM);
            if (result != SME_OK) return result;
            if (loopsLeft > 0) --loopsLeft;
            ++idle;
            continue;
        }
        const int index = sentenceEntry < subsoundOrderCount ? subsoundOrder[sentenceEntry].index : -1;
        SmeStream* entry = index >= 0 && index < subsoundCount ? static_cast<SmeStream*>(subsounds[index]) : nullptr;
        uint32_t part = 0;
        // An absent entry counts as one that has reached its end, so it is passed over below.
        SmeResult result = SME_ERR_FILE_EOF;
        if (entry) {
            uint64_t wanted = count - *filled;
            if (end - sentencePosition < wanted - 1) wanted = end - sentencePosition + 1;
            // A seek fill: it stops at the entry's end instead of looping or finishing.
            result = entry->FillPlain(offset, (uint32_t)wanted, &part, true);
            *filled += part;
            sentencePosition += part;
        }
        idle = part ? 0 : idle + 1;
        if (result == SME_ERR_FILE_EOF) {
            if (NextEntry()) continue;
            if (fromSeek) return SME_ERR_FILE_EOF;
            if (!looping) {
                streamFlags |= SME_STREAM_FINISHED;
                break;
            }
            // After the last entry the sentence starts again at the first.
            sentenceEntry = -1;
            sentencePosition = 0;
            if (!NextEntry()) break;
            if (loopsLeft > 0) --loopsLeft;
            continue;
        }
        if (result != SME_OK) return result;
    }
    return SME_OK;
}

SmeResult SmeStream::Flush() {
    // The stream position that the ring's first sample stands for, taken before Fill moves it on.
    flushPosition = subsoundOrder ? sentencePosition : decodePosition;
    uint32_t filled = 0;
    SmeResult result = Fill(0, ringLength, &filled, false);
    streamFlags &= ~SME_STREAM_MOVED;
    // A stream that ends within the first ringful is no failure.
    return result == SME_ERR_FILE_EOF ? SME_OK : result;
}

SmeResult SmeStream::SetPosition(uint32_t position, uint32_t unit) {
    if (openState == SME_OPEN_LOADING) return SME_ERR_NOT_READY;
    if (!codec) return SME_ERR_PLUGIN_MISSING;
    const bool inSamples = unit == SME_TIMEUNIT_PCM || unit == SME_TIMEUNIT_MS || unit == SME_TIMEUNIT_PCMBYTES;
    uint32_t samples = 0;
    if (inSamples) {
        SmeResult result = SamplesFromUnit(position, unit, &samples);
        if (result != SME_OK) return result;
        // The last position allowed, inclusive. Unless looping is off this is the loop's end, even
        // if the sound goes on after it.
        const uint64_t end = (mode & SME_MODE_LOOP_OFF) ? (uint64_t)length - 1 : (uint64_t)loopStart + loopLength - 1;
        if (length != SME_FILE_LENGTH_UNKNOWN && (uint64_t)samples > end) return SME_ERR_INVALID_PARAM;
    }
    streamFlags &= ~SME_STREAM_FINISHED;
    const SmeFile* file = codec->state.file;
    // Without a seekable file, a sample position above 0 is refused, and so is a return to the
    // start once decoding has moved on.
    if (!file || !(file->flags & SME_FILE_SEEKABLE)) {
        if (samples != 0 || decodePosition != 0) return SME_ERR_FILE_COULD_NOT_SEEK;
        return SME_OK;
    }
    if (subsoundOrder && inSamples) {
        // The entry that holds the position becomes current, and the position within it is set there.
        uint32_t before = 0;
        int chosen = -1;
        // With entries of 100, 50 and 200 samples, position 120 passes the first, stops at the
        // second and leaves before at 100, so that entry is set to 20.
        for (int e = 0; e < subsoundOrderCount; ++e) {
            const int index = subsoundOrder[e].index;
            SmeSound* entry = index >= 0 && index < subsoundCount ? subsounds[index] : nullptr;
            if (!entry) continue;
            chosen = e;
            if (samples < before + entry->length) break;
            // The last entry's length is left out, so that a position beyond it is still measured
            // from its start.
            if (e + 1 < subsoundOrderCount) before += entry->length;
        }
        if (chosen < 0) return SME_ERR_INVALID_PARAM;
        sentenceEntry = chosen;
        currentSubsound = subsoundOrder[chosen].index;
        sentencePosition = samples;
        SmeStream* entry = static_cast<SmeStream*>(subsounds[currentSubsound]);
        SmeResult result = entry->SetPosition(samples - before, SME_TIMEUNIT_PCM);
        if (result != SME_OK) return result;
    } else {
        SmeResult result = codec->SetPosition(currentSubsound, inSamples ? samples : position,
                                              inSamples ? (uint32_t)SME_TIMEUNIT_PCM : unit);
        if (result != SME_OK) return result;
    }
    if (positionCallback) positionCallback(this, currentSubsound, inSamples ? samples : position, unit);
    // Units other than samples, milliseconds and PCM bytes are not converted, so the count starts
    // again from 0.
    decodePosition = inSamples ? samples : 0;
    return SME_OK;
}

SmeResult SmeStream::GetPosition(uint32_t* position, uint32_t unit) {
    if (openState == SME_OPEN_LOADING) return SME_ERR_NOT_READY;
    if (!position) return SME_ERR_INVALID_PARAM;
    // The voice's entry is reported, not the stream's own, which says where decoding stands.
    if (unit == SME_TIMEUNIT_STREAM_ENTRY) {
        *position = voice ? (uint32_t)voice->sentenceEntry : 0;
        return SME_OK;
    }
    if (!codec) return SME_ERR_PLUGIN_MISSING;
    return codec->GetPosition(position, unit);
}

// Switches to another sub-sound and takes over its name, format, length and loop. The ring keeps
// its old contents until it is filled again. A sound without sub-sounds accepts index 0 only.
SmeResult SmeStream::SelectSubsound(int index, bool flush) {
    if (index < 0 || index >= (subsoundCount ? subsoundCount : 1)) return SME_ERR_INVALID_PARAM;
    uint32_t thread = 0;
    SmeOsGetThreadId(&thread);
    // On the thread that initialised the system, playback is stopped before anything else changes.
    // A non-blocking sound returns here with just the index set, and its format is still the old
    // one.
    if (system && thread == system->initThread && !flush) {
        currentSubsound = index;
        system->StopSound(this);
        if (mode & SME_MODE_NONBLOCKING) return SME_OK;
    }
    const bool refilling = (streamFlags & SME_STREAM_REFILLING) && !(streamFlags & SME_STREAM_FINISHED);
    // The update lock is asked for only while a refill is under way, to keep the format from
    // changing in the middle of it.
    SmeCriticalSectionScope lock(refilling && system ? system->streamLocks[SME_STREAM_LOCK_UPDATE] : nullptr);
    if (voice) voice->stopping = false;
    streamFlags &= ~(SME_STREAM_REFILLING | SME_STREAM_FINISHED);
    currentSubsound = index;
    SmeWaveFormat wave = {};
    SmeResult result = codec->GetWaveFormat(index, &wave);
    if (result != SME_OK) return result;
    if (name) {
        SmeStrCopyN(name, wave.name, SME_SOUND_NAME_CHARS - 1);
        name[SME_SOUND_NAME_CHARS - 1] = 0;
    }
    format = wave.format;
    channels = wave.channels;
    channelLayout = wave.channelLayout;
    defaultFrequency = (float)wave.frequency;
    length = wave.lengthSamples;
    loopStart = wave.loopStart;
    // The loop end is inclusive, so 100 to 149 gives 50; an end before the start gives no loop.
    loopLength = wave.loopEnd >= wave.loopStart ? wave.loopEnd - wave.loopStart + 1 : 0;
    // A loop start of 0 widens the loop to the whole sub-sound; another keeps the wave format's loop.
    SetLoopPoints(loopStart, SME_TIMEUNIT_PCM, loopStart, SME_TIMEUNIT_PCM);
    if (ring) ring->channelLayout = channelLayout;
    decodePosition = 0;
    return codec->SetPosition(index, 0, SME_TIMEUNIT_PCM);
}

// Takes the update lock, then the sound list lock, then the stream list lock; keep this order. A
// stream that does not own its playback only forgets its pointers.
void SmeStream::ReleaseData() {
    if (OwnsPlayback() && system) {
        // The stream pass services a voice only under the update lock: it cannot stand on this one meanwhile.
        SmeCriticalSection* updateLock = system->streamLocks[SME_STREAM_LOCK_UPDATE];
        if (updateLock) SmeOsCriticalSectionEnter(updateLock);
        SmeCriticalSection* soundsLock = system->soundListLocks[1];
        if (soundsLock) SmeOsCriticalSectionEnter(soundsLock);
        if (voice) {
            voice->ended = true;
            SmeCriticalSectionScope list(system->streamLocks[SME_STREAM_LOCK_LIST]);
            // If a walk over the voices stands on this one, it is moved to the next before the
            // link goes, or it would go on from freed memory.
            if (system->streamVoiceWalk == &voice->link) system->streamVoiceWalk = voice->link.next;
            SmeListRemove(&voice->link);
        }
        {
            SmeCriticalSectionScope list(system->streamLocks[SME_STREAM_LOCK_LIST]);
            SmeListRemove(&streamLink);
        }
        if (voice) {
            voice->~SmeStreamVoice();
            SME_MEM_FREE(voice);
        }
        if (soundsLock) SmeOsCriticalSectionLeave(soundsLock);
        if (updateLock) SmeOsCriticalSectionLeave(updateLock);
        // Outside the update lock: the ring's release stops its channels under the mixing lock, which is taken
        // before the update lock elsewhere.
        if (ring) ring->ReleaseSelf(true);
    }
    voice = nullptr;
    ring = nullptr;
}
