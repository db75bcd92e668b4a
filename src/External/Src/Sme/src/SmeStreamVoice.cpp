// The stream voice: the channel's controls reach the sub-voices that play the ring, and the refill moves the play
// position through the stream as the ring plays.
#include "SmeChannel.h"
#include "SmeFile.h"
#include "SmeStream.h"
#include "SmeSystem.h"

namespace {

// Cut from the mode handed to the sub-voices in SetMode: they loop the ring, whatever loop setting
// the stream has.
constexpr uint32_t LOOP_BITS = SME_MODE_LOOP_OFF | SME_MODE_LOOP_NORMAL | SME_MODE_LOOP_BIDI;

} // namespace

// Runs the call on each filled slot even after one fails, so the sub-voices don't drift apart, and
// returns the first error. With no sub-voices it returns SME_OK, so a caller that needs one has to
// check for itself.
template <class Call> SmeResult SmeStreamVoice::EachSubVoice(Call call) {
    SmeResult first = SME_OK;
    for (int i = 0; i < subVoiceCount; ++i) {
        if (!subVoices[i]) continue;
        SmeResult result = call(subVoices[i], i);
        if (first == SME_OK) first = result;
    }
    return first;
}

// Slot 0 answers for the whole set in the getters and gives UpdateStream its play position. A
// result of SME_OK guarantees a non-null voice.
SmeResult SmeStreamVoice::FirstSubVoice(SmeVoice** voice) const {
    *voice = subVoiceCount > 0 ? subVoices[0] : nullptr;
    return *voice ? SME_OK : SME_ERR_INVALID_HANDLE;
}

void SmeStreamVoice::SetSubVoices(SmeVoice* const* voices, int count) {
    // The count is clamped to the array, and the slots beyond it are cleared so that no voice of
    // an earlier, larger set stays reachable.
    subVoiceCount = count < 0 ? 0 : count > SME_VOICE_MAX_SUBVOICES ? SME_VOICE_MAX_SUBVOICES : count;
    for (int i = 0; i < SME_VOICE_MAX_SUBVOICES; ++i)
        subVoices[i] = i < subVoiceCount ? voices[i] : nullptr;
    SmeVoice* first = subVoiceCount > 0 ? subVoices[0] : nullptr;
    if (first) {
        maxFrequency = first->maxFrequency;
        // The lower limit is raised to at least 100: a sub-voice with 0 gives 100 here, one with
        // 200 gives 200.
        minFrequency = first->minFrequency < 100 ? 100 : first->minFrequency;
    }
}

// A true result implies that stream and system are both set; SetPosition relies on this when it
// takes system's lock without a null check.
bool SmeStreamVoice::DefersToStreamThread() const {
    if (!stream || !system || !(stream->mode & SME_MODE_NONBLOCKING)) return false;
    uint32_t thread = 0;
    SmeOsGetThreadId(&thread);
    return thread == system->initThread;
}

void SmeStreamVoice::Unlink() {
    // The list lock is the last in the lock order, so Stop may call this while it holds the update
    // and voice locks.
    SmeCriticalSectionScope list(system ? system->streamLocks[SME_STREAM_LOCK_LIST] : nullptr);
    // The stream pass moves on past a voice that leaves under it.
    if (system && system->streamVoiceWalk == &link) system->streamVoiceWalk = link.next;
    // The walk pointer above has to move first, while link.next still leads to the next voice in
    // the list.
    SmeListRemove(&link);
}

SmeResult SmeStreamVoice::BindToSound() {
    if (!stream || !stream->ring) return SME_ERR_INVALID_PARAM;
    flags &= ~SME_VOICE_STOPPED;
    // The ring begins at the sample where the last flush started, so the heard position begins
    // there too. All counters at zero mean a full ring: nothing played, nothing owed by the
    // decoder, next write at offset 0.
    position = stream->flushPosition;
    samplesPlayed = samplesDecoded = writeOffset = lastSubPosition = staleCount = 0;
    pendingSeek = SME_STREAM_NO_SEEK;
    stopping = false;
    ended = false;
    SmeSample* ring = stream->ring;
    SmeResult result = EachSubVoice([&](SmeVoice* sub, int i) {
        // A ring split into sub-samples gives sub-voice i its own one; otherwise the sub-voice
        // plays the ring itself.
        SmeSound* source = ring->SubSample(i) ? ring->SubSample(i) : ring;
        // The fields are filled in before the sub-voice's own BindToSound, which runs last. Loop
        // and length come from the ring, not from the stream, whose loop is handled by position in
        // UpdateStream.
        sub->sound = source;
        sub->dsp = nullptr;
        sub->subChannel = i;
        sub->sentenceEntry = 0;
        sub->mode = ring->mode;
        sub->loopStart = ring->loopStart;
        sub->loopLength = ring->loopLength;
        sub->length = ring->length;
        sub->loopCount = -1; // the ring loops for ever
        sub->owner = owner;
        return sub->BindToSound();
    });
    // A failed bind returns before the voice enters the system's list.
    if (result != SME_OK) return result;
    // EachSubVoice reports success for an empty set, so a missing first voice is caught here.
    if (!subVoiceCount || !subVoices[0]) return SME_ERR_INVALID_HANDLE;
    SmeCriticalSectionScope list(system ? system->streamLocks[SME_STREAM_LOCK_LIST] : nullptr);
    // A link that points to itself is in no list. The test keeps a second bind from adding the
    // same node twice.
    if (system && link.next == &link) SmeListAddTail(&system->streamVoices, &link);
    return SME_OK;
}

SmeResult SmeStreamVoice::Start() {
    if (!subVoiceCount) return SME_ERR_INVALID_HANDLE;
    return EachSubVoice([](SmeVoice* sub, int) {
        SmeResult result = sub->Start();
        sub->flags = (sub->flags | SME_VOICE_PLAYING) & ~SME_VOICE_STOPPED;
        return result;
    });
}

SmeResult SmeStreamVoice::Stop(bool stop, bool flush) {
    // Set before any lock is taken, so that a refill that is decoding without the voice lock finds
    // it when it comes back and leaves the sub-voices alone.
    stopping = true;
    {
        // Without the update lock a refill may still be decoding; it sees the stopping flag when it is done.
        SmeCriticalSectionScope update(system && !DefersToStreamThread() ? system->streamLocks[SME_STREAM_LOCK_UPDATE]
                                                                         : nullptr);
        // Held while the sub-voices lose their sound and owner, so UpdateStream sees them either
        // all attached or all detached. The scope ends before the base class's Stop, which runs
        // without these locks.
        SmeCriticalSectionScope voiceLock(system ? system->streamLocks[SME_STREAM_LOCK_VOICE] : nullptr);
        EachSubVoice([&](SmeVoice* sub, int) {
            if (stop)
                sub->flags = (sub->flags & ~(SME_VOICE_TAKEN | SME_VOICE_HELD | SME_VOICE_PLAYING | SME_VOICE_PAUSED)) |
                             SME_VOICE_STOPPED;
            SmeResult result = sub->StopFromChannel(0, stop, flush);
            sub->sound = nullptr;
            sub->dsp = nullptr;
            sub->owner = nullptr;
            return result;
        });
        Unlink();
    }
    return SmeVoice::Stop(stop, flush);
}

// One pass applies a waiting seek, refills what earlier passes counted as played, then moves the
// position by what the ring has played since the last pass. The voice lock is held throughout,
// except during Fill.
SmeResult SmeStreamVoice::UpdateStream() {
    SmeCriticalSection* voiceLock = system ? system->streamLocks[SME_STREAM_LOCK_VOICE] : nullptr;
    SmeCriticalSectionScope held(voiceLock);
    // A failed decode sets SME_OPEN_ERROR below, so later passes for that stream also end here.
    if (!stream || stream->openState != SME_OPEN_READY) return SME_ERR_NOT_READY;
    stream->streamFlags |= SME_STREAM_REFILLING;
    if (pendingSeek != SME_STREAM_NO_SEEK) {
        // The ring still holds what was decoded before the seek: that much play does not move the position.
        const uint32_t target = pendingSeek;
        // Cleared before the attempt, so a seek that fails is not tried again on each pass; the
        // position then stays as it was.
        pendingSeek = SME_STREAM_NO_SEEK;
        if (stream->SetPosition(target, SME_TIMEUNIT_PCM) == SME_OK) {
            position = target;
            staleCount = stream->ringLength;
            sentenceEntry = pendingEntry;
            stream->loopsLeft = loopCount;
        }
    }
    SmeVoice* first = nullptr;
    SmeResult result = FirstSubVoice(&first);
    if (result != SME_OK) return result;
    uint32_t p = 0;
    result = first->GetPosition(&p, SME_TIMEUNIT_PCM);
    if (result != SME_OK) return result;

    // The amount to refill comes from samplesPlayed as the previous pass left it; the movement up
    // to p is added only at the end and refilled by a later pass.
    const uint32_t block = stream->blockLength;
    const uint32_t ringLength = stream->ringLength;
    auto distance = [&] {
        // Both counters may wrap past 32 bits, and the signed difference still comes out right:
        // played 0x10 and decoded 0xFFFFFF10 give 256. The negation is done in 64 bits so that the
        // smallest int32 value doesn't overflow.
        const int32_t d = (int32_t)(samplesPlayed - samplesDecoded);
        return d < 0 ? (uint32_t) - (int64_t)d : (uint32_t)d;
    };
    // Only whole blocks are decoded. With a block of 1024, 2500 played and 0 decoded, two blocks
    // are filled and 452 samples wait for a later pass. A block length of 0 would keep this loop
    // running for ever, hence the first test.
    while (block && distance() >= block) {
        uint32_t n = block;
        // A fill must not run past the end of the ring; the write offset wraps to 0 below.
        if (n > ringLength - writeOffset) n = ringLength - writeOffset;
        uint32_t filled = 0;
        // Decoded without the voice lock, so that positions can be read meanwhile.
        if (voiceLock) SmeOsCriticalSectionLeave(voiceLock);
        result = stream->Fill(writeOffset, n, &filled, false);
        if (voiceLock) SmeOsCriticalSectionEnter(voiceLock);
        // Stop may have detached the sub-voices while the lock was free. This test comes after the
        // lock is taken again, so the scope still releases a lock it holds.
        if (stopping) return SME_OK;
        // The end of the file is no failure here: the rest of the block is silence, and the
        // position checks below decide when the sound has ended. Any other error pauses the
        // sub-voices and marks the stream as failed.
        if (result != SME_OK && result != SME_ERR_FILE_EOF) {
            EachSubVoice([](SmeVoice* sub, int) { return sub->SetPaused(true); });
            stream->openResult = result;
            stream->openState = SME_OPEN_ERROR;
            ended = true;
            return result;
        }
        stream->streamFlags |= SME_STREAM_MOVED;
        writeOffset = (writeOffset + n) % ringLength;
        // Counts the whole n, not filled, because the part without data was overwritten with
        // silence and is used up as well.
        samplesDecoded += n;
    }

    // The ring wraps: with a length of 4096, a last position of 3900 and p at 100, the difference
    // is -3800, and adding 4096 gives 296 samples played. A full turn between two passes can't be
    // seen, so passes must come more often than the ring goes round.
    int64_t delta = (int64_t)p - lastSubPosition;
    if (delta < 0) delta += ringLength;
    if (delta < 0) delta = 0;
    if (staleCount) {
        // Samples of the ring from before a seek.
        staleCount = staleCount > delta ? staleCount - (uint32_t)delta : 0;
    } else {
        position += (uint32_t)delta;
    }
    const uint32_t soundLength = stream->length;
    const bool known = soundLength != SME_FILE_LENGTH_UNKNOWN;
    // The loop is cut to the sound: length 1000, start 900 and 300 samples leave 100. A start at
    // or past the end leaves 0, which switches looping off below. The sum is 64-bit so that it
    // can't wrap.
    if (known && (uint64_t)loopStart + loopLength > soundLength)
        loopLength = loopStart < soundLength ? soundLength - loopStart : 0;
    // Repeats because one pass may cover several turns of a short loop: with start 0, length 100
    // and position 250, the position goes to 150 and then 50. A positive loopCount drops by one
    // each turn, and at 0 the end of the sound takes over; a negative one never runs out.
    for (;;) {
        const bool looping = (mode & (SME_MODE_LOOP_NORMAL | SME_MODE_LOOP_BIDI)) && loopCount != 0 && loopLength;
        if (!known && !looping) {
            // Without a length the sound ends where its data ended, once the stream has found that end.
            if ((stream->streamFlags & SME_STREAM_FINISHED) && position >= stream->decodePosition) {
                position = stream->decodePosition;
                EachSubVoice([](SmeVoice* sub, int) { return sub->SetPaused(true); });
                ended = true;
            }
            break;
        }
        // The last sample that still belongs to the loop or the sound. A loop from 1000 over 500
        // samples ends at 1499, so position 1500 goes back to 1000.
        const uint64_t end = looping ? (uint64_t)loopStart + loopLength - 1 : (uint64_t)soundLength - 1;
        if ((uint64_t)position <= end) break;
        if (looping || (!known && loopLength)) {
            position -= loopLength;
            if (loopCount > 0) --loopCount;
            continue;
        }
        // The sub-voices loop the ring without end and would repeat its old contents, so they are
        // paused here. Until the decoder has reported its end, the voice goes on and the next pass
        // looks again.
        if (stream->streamFlags & SME_STREAM_FINISHED) {
            position = soundLength;
            EachSubVoice([](SmeVoice* sub, int) { return sub->SetPaused(true); });
            ended = true;
        }
        break;
    }
    // Stale samples count here too: their place in the ring has to be refilled although they
    // didn't move the position.
    samplesPlayed += (uint32_t)delta;
    lastSubPosition = p;
    return SME_OK;
}

SmeResult SmeStreamVoice::SetPosition(uint32_t newPosition, uint32_t unit) {
    if (ended) return SME_ERR_INVALID_HANDLE;
    if (!stream) return SME_ERR_INVALID_PARAM;
    uint32_t samples = newPosition;
    if (unit == SME_TIMEUNIT_MS) {
        // Uses the stream's default frequency, not the rate the channel plays at: 2000 ms at 44100
        // Hz is sample 88200.
        samples = (uint32_t)((float)newPosition * stream->defaultFrequency * 0.001f);
    } else if (unit == SME_TIMEUNIT_PCMBYTES) {
        uint64_t n = 0;
        SmeResult result = SmeSoundBytesToSamples(newPosition, stream->format, stream->channels, &n);
        if (result != SME_OK) return result;
        samples = (uint32_t)n;
    } else if (unit != SME_TIMEUNIT_PCM) {
        return SME_ERR_UNSUPPORTED;
    }
    // The sentence entry that holds the target.
    int entry = 0;
    if (stream->subsoundOrder) {
        uint32_t before = 0;
        // With entries of 1000 and 500 samples, target 1200 falls in entry 1. An entry with an
        // invalid index counts as 0 samples, and a target past the end stays in the last entry.
        for (; entry + 1 < stream->subsoundOrderCount; ++entry) {
            const int index = stream->subsoundOrder[entry].index;
            const SmeSound* part = index >= 0 && index < stream->subsoundCount ? stream->subsounds[index] : nullptr;
            const uint32_t entryLength = part ? part->length : 0;
            if (samples < before + entryLength) break;
            before += entryLength;
        }
    }
    const bool playing = (flags & SME_VOICE_PLAYING) && !(owner && (owner->flags & SME_CHANNEL_EMULATED));
    const bool otherSubsound = stream->subsoundOrder && entry != stream->sentenceEntry;
    // A new sentence also makes the ring stale: it was filled from the sub-sound the stream opened with.
    const bool stale = (stream->streamFlags & SME_STREAM_MOVED) || (stream->state & SME_SOUND_SUBSOUNDS_CHANGED);
    // A ring still as its flush left it is not decoded again before play starts.
    if (!otherSubsound && !stale && !playing) {
        sentenceEntry = entry;
        return SME_OK;
    }
    if (DefersToStreamThread()) {
        SmeCriticalSectionScope voiceLock(system->streamLocks[SME_STREAM_LOCK_VOICE]);
        // The next UpdateStream takes both values under the same lock. A second seek before then
        // replaces the first, and the caller gets SME_OK before the seek has been tried.
        pendingSeek = samples;
        pendingEntry = entry;
        bool paused = false;
        SmeVoice* first = nullptr;
        // A paused voice would otherwise resume on what the ring held before the seek.
        if (FirstSubVoice(&first) == SME_OK && first->GetPaused(&paused) == SME_OK && paused)
            stream->Silence(0, stream->ringLength);
        return SME_OK;
    }
    // Waits for a running refill, so that Fill and this seek don't both move the decoder.
    SmeCriticalSectionScope update(system ? system->streamLocks[SME_STREAM_LOCK_UPDATE] : nullptr);
    bool paused[SME_VOICE_MAX_SUBVOICES] = {};
    // Each sub-voice's pause state is kept, so that one the application paused stays paused when
    // the states are put back below, which also happens after a failed seek.
    EachSubVoice([&](SmeVoice* sub, int i) {
        sub->GetPaused(&paused[i]);
        return sub->SetPaused(true);
    });
    SmeResult result = stream->SetPosition(samples, SME_TIMEUNIT_PCM);
    if (result == SME_OK) {
        // GetPosition reads under this lock and so never sees the counters half reset. The
        // sub-voices return to ring offset 0 because the flush fills from there.
        SmeCriticalSectionScope voiceLock(system ? system->streamLocks[SME_STREAM_LOCK_VOICE] : nullptr);
        EachSubVoice([](SmeVoice* sub, int) { return sub->SetPosition(0, SME_TIMEUNIT_PCM); });
        samplesPlayed = samplesDecoded = writeOffset = lastSubPosition = staleCount = 0;
        position = samples;
        sentenceEntry = entry;
        stream->loopsLeft = loopCount;
        result = stream->Flush();
        // Cleared only after a successful flush; otherwise the ring still counts as stale and the
        // next seek refills it.
        if (result == SME_OK) stream->state &= ~SME_SOUND_SUBSOUNDS_CHANGED;
    }
    EachSubVoice([&](SmeVoice* sub, int i) { return sub->SetPaused(paused[i]); });
    return result;
}

SmeResult SmeStreamVoice::GetPosition(uint32_t* out, uint32_t unit) {
    if (!out) return SME_ERR_INVALID_PARAM;
    if (!stream) return SME_ERR_INVALID_PARAM;
    // Read beside the refill, which moves the position under this lock.
    SmeCriticalSectionScope voiceLock(system ? system->streamLocks[SME_STREAM_LOCK_VOICE] : nullptr);
    const uint32_t plain = unit & ~SME_TIMEUNIT_IGNORED;
    if (plain == SME_TIMEUNIT_SENTENCE_SUBSOUND && stream->subsoundOrder) {
        uint32_t entry = 0;
        SmeResult result = PositionIn(position, SME_TIMEUNIT_SENTENCE, stream, stream->channels, stream->format,
                                      stream->defaultFrequency, &entry);
        if (result != SME_OK) return result;
        // A position at the end of the sentence can give an entry past the last one, which would
        // read outside subsoundOrder.
        if (entry >= (uint32_t)stream->subsoundOrderCount) entry = (uint32_t)stream->subsoundOrderCount - 1;
        *out = (uint32_t)stream->subsoundOrder[entry].index;
        return SME_OK;
    }
    const uint32_t own = SME_TIMEUNIT_MS | SME_TIMEUNIT_PCM | SME_TIMEUNIT_PCMBYTES | SME_TIMEUNIT_SENTENCE_MS |
                         SME_TIMEUNIT_SENTENCE_PCM | SME_TIMEUNIT_SENTENCE_PCMBYTES | SME_TIMEUNIT_SENTENCE;
    // Units made up only of these bits are worked out from position, which follows what is heard,
    // while the stream's decodePosition runs ahead of it. Other units go to the stream.
    if (plain && !(plain & ~own))
        return PositionIn(position, plain, stream, stream->channels, stream->format, stream->defaultFrequency, out);
    return stream->GetPosition(out, unit);
}

SmeResult SmeStreamVoice::SetLoopPoints(uint32_t start, uint32_t loopSamples) {
    // The 64-bit sum keeps a large start and length from wrapping round to a small value that
    // would pass.
    if (!stream || start >= stream->length || (uint64_t)start + loopSamples > stream->length)
        return SME_ERR_INVALID_PARAM;
    loopStart = start;
    loopLength = loopSamples;
    // The stream takes an inclusive end: 500 samples from 1000 are passed as 1000 to 1499.
    return stream->SetLoopPoints(start, SME_TIMEUNIT_PCM, start + loopSamples - 1, SME_TIMEUNIT_PCM);
}

SmeResult SmeStreamVoice::SetLoopCount(int count) {
    // UpdateStream counts this down as loops are heard. The decoder reaches a loop's end earlier,
    // so the stream has to be told separately.
    loopCount = count;
    return stream ? stream->SetLoopCount(count) : SME_OK;
}

SmeResult SmeStreamVoice::SetMode(uint32_t newMode) {
    SmeResult result = SmeVoice::SetMode(newMode);
    if (stream) stream->SetMode(newMode);
    SmeResult subResult = EachSubVoice([&](SmeVoice* sub, int) { return sub->SetMode(newMode & ~LOOP_BITS); });
    return result != SME_OK ? result : subResult;
}

// The sub-voices loop for ever and can't tell when the sound is over, so the answer comes from the
// flag UpdateStream sets. A paused voice still counts as playing.
SmeResult SmeStreamVoice::IsPlaying(bool* playing) {
    if (!playing) return SME_ERR_INVALID_PARAM;
    *playing = !ended;
    return SME_OK;
}

SmeResult SmeStreamVoice::IsVirtual(bool* isVirtual) {
    if (!isVirtual) return SME_ERR_INVALID_PARAM;
    *isVirtual = false;
    // A stream that found no real voices plays on a virtual one, which the promotion looks for.
    SmeVoice* first = nullptr;
    return FirstSubVoice(&first) == SME_OK ? first->IsVirtual(isVirtual) : SME_OK;
}

SmeResult SmeStreamVoice::SetVolume(float volume) {
    // Speaker levels matter here only when several sub-voices share the sound and the channel has
    // set levels.
    const bool levels = subVoiceCount > 1 && owner && owner->speakerLevels;
    return EachSubVoice(
        [&](SmeVoice* sub, int) { return levels ? sub->SetVolumeWithLevels(volume) : sub->SetVolume(volume); });
}

SmeResult SmeStreamVoice::SetPan(float pan, float frontBack) {
    // Two voices, or pairs, play each voice on its own side, as the channel's pan does.
    const bool sides =
        subVoiceCount > 1 && (subVoiceCount == 2 || (stream && stream->channelLayout == SME_CHANNEL_LAYOUT_PAIRS));
    return EachSubVoice(
        [&](SmeVoice* sub, int i) { return sub->SetPan(sides ? (i % 2 ? 1.0f : -1.0f) : pan, frontBack); });
}

SmeResult SmeStreamVoice::SetPaused(bool paused) {
    SmeVoice::SetPaused(paused);
    // Paused sub-voices stop moving through the ring, so UpdateStream finds no progress and the
    // position stands still.
    return EachSubVoice([&](SmeVoice* sub, int) { return sub->SetPaused(paused); });
}

SmeResult SmeStreamVoice::PreUpdate() {
    return EachSubVoice([](SmeVoice* sub, int) { return sub->PreUpdate(); });
}

SmeResult SmeStreamVoice::SetChannelGroup(SmeChannelGroup* old, SmeChannelGroup* group) {
    return EachSubVoice([&](SmeVoice* sub, int) { return sub->SetChannelGroup(old, group); });
}

// Only the sub-voices are updated here; position and refill belong to UpdateStream.
SmeResult SmeStreamVoice::Update(uint32_t elapsedMs) {
    return EachSubVoice([&](SmeVoice* sub, int) { return sub->Update(elapsedMs); });
}

// No refill rate needs changing: UpdateStream measures how far the ring has moved, so a faster
// voice simply has more refilled.
SmeResult SmeStreamVoice::SetFrequency(float hz) {
    return EachSubVoice([&](SmeVoice* sub, int) { return sub->SetFrequency(hz); });
}

SmeResult SmeStreamVoice::SetDelay() {
    return EachSubVoice([](SmeVoice* sub, int) { return sub->SetDelay(); });
}

SmeResult SmeStreamVoice::SetSpeakerMix(float fl, float fr, float c, float lfe, float bl, float br, float sl,
                                        float sr) {
    return EachSubVoice([&](SmeVoice* sub, int) { return sub->SetSpeakerMix(fl, fr, c, lfe, bl, br, sl, sr); });
}

SmeResult SmeStreamVoice::SetSpeakerLevels(int speaker, const float* levels, int count) {
    return EachSubVoice([&](SmeVoice* sub, int) { return sub->SetSpeakerLevels(speaker, levels, count); });
}

SmeResult SmeStreamVoice::Set3dAttributes() {
    return EachSubVoice([](SmeVoice* sub, int) { return sub->Set3dAttributes(); });
}

SmeResult SmeStreamVoice::Set3dMinMaxDistance() {
    return EachSubVoice([](SmeVoice* sub, int) { return sub->Set3dMinMaxDistance(); });
}

SmeResult SmeStreamVoice::Set3dOcclusion(float direct, float reverb) {
    return EachSubVoice([&](SmeVoice* sub, int) { return sub->Set3dOcclusion(direct, reverb); });
}

SmeResult SmeStreamVoice::SetReverbProperties(const SmeReverbChannelProperties* properties) {
    return EachSubVoice([&](SmeVoice* sub, int) { return sub->SetReverbProperties(properties); });
}

SmeResult SmeStreamVoice::GetReverbProperties(SmeReverbChannelProperties* properties) {
    SmeVoice* first = nullptr;
    SmeResult result = FirstSubVoice(&first);
    // SetReverbProperties gives all sub-voices the same values, so the first can answer for them.
    return result != SME_OK ? result : first->GetReverbProperties(properties);
}

SmeResult SmeStreamVoice::ReadSpectrum(float* spectrum, int count, int channel, int window) {
    SmeVoice* first = nullptr;
    SmeResult result = FirstSubVoice(&first);
    // Only the first sub-voice is read, so with a ring split into sub-samples the data is that of
    // sub-sample 0.
    return result != SME_OK ? result : first->ReadSpectrum(spectrum, count, channel, window);
}

SmeResult SmeStreamVoice::ReadWaveform(float* wave, int count, int channel) {
    SmeVoice* first = nullptr;
    SmeResult result = FirstSubVoice(&first);
    return result != SME_OK ? result : first->ReadWaveform(wave, count, channel);
}

SmeResult SmeStreamVoice::GetDspHead(SmeDspUnit** head) {
    SmeVoice* first = nullptr;
    SmeResult result = FirstSubVoice(&first);
    return result != SME_OK ? result : first->GetDspHead(head);
}
