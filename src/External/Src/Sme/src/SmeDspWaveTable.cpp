/*
 * Renders a voice's sample, or the chain of entries in its sentence, into interleaved float
 * blocks. ReadInternal splits each block into segments that stop at a loop edge, an entry edge,
 * the sound's end or a patched guard area, and hands each segment to a resampling kernel. Between
 * segments it wraps, turns round, changes entry or ends the voice. Positions are 32.32 fixed point
 * over the whole sentence, and an entry's preceding frames are subtracted to index its data. Bind
 * must come before SetFrequency, since it clears the step. Position, step, direction and clocks
 * are atomics shared between the setters and the reader.
 */
#include <cmath>
#include <cstring>

#include "SmeDspWaveTable.h"
#include "SmeResample.h"
#include "SmeSoftwareSample.h"
#include "SmeString.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

namespace {

// One whole frame in 32.32: the upper 32 bits count frames, the lower 32 hold the fraction.
constexpr int64_t ONE = int64_t(1) << 32;

void Zero(float* buffer, uint32_t frames, int channels) {
    if (frames && channels > 0) std::memset(buffer, 0, sizeof(float) * frames * (size_t)channels);
}

SmeDspWaveTable* Of(SmeDspPluginContext* context) {
    return static_cast<SmeDspWaveTable*>(context->unit);
}

// Moves the play position to a whole frame and drops any fraction. A position beyond the end is
// clamped to the length itself, one past the last frame, so the next forward read without a loop
// finds no distance left and finishes.
SmeResult SetPositionOp(SmeDspPluginContext* context, uint32_t position) {
    SmeDspWaveTable* unit = Of(context);
    if (!unit->sound) return SME_ERR_INVALID_PARAM;
    if (position > unit->sound->length) position = unit->sound->length;
    unit->position.store((int64_t)position << 32, std::memory_order_relaxed);
    return SME_OK;
}

SmeResult SetParameterOp(SmeDspPluginContext*, int, float) {
    return SME_ERR_INVALID_PARAM;
}

SmeResult GetParameterOp(SmeDspPluginContext*, int, float*, char*) {
    return SME_ERR_INVALID_PARAM;
}

// The sub-sound that plays: the sound itself, or the current entry of a sentence with the frames before it.
struct Entry {
    SmeSound* sound = nullptr;
    int index = 0;
    int64_t before = 0; // frames of the entries before it
};

// Maps a place in the play order to its sub-sound. A place outside the order or an index outside
// the sub-sound table gives null, which callers treat as the end of the sentence.
SmeSound* EntrySound(const SmeSound* sound, int i) {
    if (i < 0 || i >= sound->subsoundOrderCount) return nullptr;
    const int sub = sound->subsoundOrder[i].index;
    return sub >= 0 && sub < sound->subsoundCount ? sound->subsounds[sub] : nullptr;
}

// Finds an entry by its place and sums the lengths of those ahead of it. With entries of 100 and
// 50 frames, index 1 gives before = 100. A plain sound ignores the index. On false the entry may
// be half filled and must not be used.
bool Locate(const SmeSound* sound, int index, Entry* entry) {
    if (!sound->subsoundOrder) {
        *entry = {const_cast<SmeSound*>(sound), 0, 0};
        return true;
    }
    entry->before = 0;
    for (int i = 0; i < index; ++i) {
        SmeSound* sub = EntrySound(sound, i);
        if (!sub) return false;
        entry->before += sub->length;
    }
    entry->index = index;
    entry->sound = EntrySound(sound, index);
    return entry->sound != nullptr;
}

// The entry that holds a frame, searched from the first.
bool Find(const SmeSound* sound, int64_t frame, Entry* entry) {
    int i = 0;
    int64_t before = 0;
    // The test is strict, so a frame equal to an entry's end stays with that entry: with entries
    // of 100 and 50, frame 100 gives entry 0. Forward play then finds zero distance left there and
    // moves on to entry 1. The last entry takes whatever lies beyond.
    while (i + 1 < sound->subsoundOrderCount && EntrySound(sound, i) && before + EntrySound(sound, i)->length < frame)
        before += EntrySound(sound, i++)->length;
    entry->index = i;
    entry->before = before;
    entry->sound = EntrySound(sound, i);
    return entry->sound != nullptr;
}

// The voice's loop as it can play: loop points outside the sound are no loop.
struct Loop {
    bool on = false;
    int64_t start = 0;
    int64_t end = 0;
};

// Works out the loop afresh from the voice, clipped to the sound: start 100 and length 50 in a
// sound of 120 frames gives 100 to 120. A loop count of 0 means no loop; a negative one never runs
// out, as ReadInternal only counts down from above zero.
Loop LoopOf(const SmeVoice* voice, uint32_t soundLength) {
    Loop loop;
    if (!voice || !(voice->mode & (SME_MODE_LOOP_NORMAL | SME_MODE_LOOP_BIDI)) || voice->loopCount == 0) return loop;
    if (voice->loopLength == 0 || voice->loopStart >= soundLength) return loop;
    loop.on = true;
    loop.start = voice->loopStart;
    loop.end = loop.start + voice->loopLength;
    if (loop.end > soundLength) loop.end = soundLength;
    return loop;
}

// Bytes of one sample of one channel, got by converting a single sample.
uint32_t SampleBytes(int format) {
    uint64_t bytes = 0;
    SmeSoundSamplesToBytes(1, format, 1, &bytes);
    return (uint32_t)bytes;
}

// The entry's data as the kernels read them, or null; every entry of a sentence must match the first one's width.
SmeSoftwareSample* Playable(SmeSound* sound, int channels, int width) {
    // A null sound casts to null and is refused with the rest, so callers need no test of their
    // own.
    SmeSoftwareSample* sample = dynamic_cast<SmeSoftwareSample*>(sound);
    if (!sample || !sample->data || sample->format < SME_SOUND_FORMAT_PCM8 ||
        sample->format > SME_SOUND_FORMAT_PCMFLOAT || sample->channels < 1 || sample->channels > width)
        return nullptr;
    // A channel count of 0 accepts whatever the sample has, as for the first pick of a block;
    // later picks pass the block's count because the output layout is already fixed.
    return channels && sample->channels != channels ? nullptr : sample;
}

// Frames whose kernel taps (two behind, three ahead) reach a loop-end guard the sample wrote over its data: on
// unless this voice loops right there, which is what the guard is for.
struct Zone {
    bool on = false;
    int64_t guard = 0; // first guard frame
    // Frames inside the entry, start included and end not.
    int64_t start = 0;
    int64_t end = 0;
};

// Nine zone frames with three more on either side to cover the taps. For a guard at 100 the zone
// is 97 to 105 and the patch holds 94 to 108.
constexpr int64_t PATCH_BEFORE = 3, PATCH_FRAMES = 3 + 9 + 3;

Zone ZoneOf(const SmeSoftwareSample& sample, const Loop& loop, int64_t before) {
    Zone zone;
    const uint64_t frameBytes = (uint64_t)sample.channels * (uint64_t)SampleBytes(sample.format);
    if (!sample.guardModified || !frameBytes) return zone;
    zone.guard = sample.guardOffset / frameBytes;
    // The guard is counted inside the entry and the loop over the sentence, hence the added
    // frames: with 1000 frames before it, a guard at 200 serves a loop that ends at 1200.
    if (loop.on && loop.end == before + zone.guard) return zone;
    zone.on = true;
    zone.start = zone.guard - 3;
    zone.end = zone.guard + 6;
    return zone;
}

// The sample's frames around the zone as they were before the guard went over them; answers the first frame.
int64_t Unhide(const SmeSoftwareSample& sample, const Zone& zone, unsigned char* patch) {
    const int64_t frameBytes = (int64_t)sample.channels * SampleBytes(sample.format);
    // Can be negative when the guard lies near the sample's start, so the range test in the loop
    // below is needed.
    const int64_t first = zone.start - PATCH_BEFORE;
    for (int64_t i = 0; i < PATCH_FRAMES; ++i) {
        const int64_t frame = first + i;
        unsigned char* to = patch + i * frameBytes;
        // Only the data and its guard frames are there to read.
        if (frame < -SME_SAMPLE_GUARD_FRAMES || frame >= (int64_t)sample.length + SME_SAMPLE_GUARD_FRAMES)
            std::memset(to, 0, (size_t)frameBytes);
        else
            std::memcpy(to, sample.data + frame * frameBytes, (size_t)frameBytes);
    }
    // Must follow the loop, which has just copied the guard frames themselves; the saved originals
    // replace them here.
    std::memcpy(patch + (zone.guard - first) * frameBytes, sample.guardCopy,
                (size_t)(SME_SAMPLE_GUARD_FRAMES * frameBytes));
    return first;
}

} // namespace

// Fields not set here stay zero or null.
SmeDspPluginRecord SmeDspWaveTable::Record(int channels, int format) {
    SmeDspPluginRecord record = {};
    SmeStrCopy(record.name, "SME WaveTable Unit");
    record.version = SME_DSP_VERSION;
    record.channels = channels;
    record.format = format;
    record.kind = SME_DSP_KIND_WAVETABLE;
    record.setPosition = SetPositionOp;
    record.setParameter = SetParameterOp;
    record.getParameter = GetParameterOp;
    return record;
}

// Keeps both pointers without taking ownership. With the step at 0 no boundary is ever reached, so
// SetFrequency has to follow before the sample can advance.
void SmeDspWaveTable::Bind(SmeVoice* owner, SmeSound* played) {
    voice = owner;
    sound = played;
    position.store(0, std::memory_order_relaxed);
    step.store(0, std::memory_order_relaxed);
    direction.store(0, std::memory_order_relaxed);
    frequency = 0;
    startClock.store(0, std::memory_order_relaxed);
    endClock.store(0, std::memory_order_relaxed);
}

// Drops the fraction, so 2.5 reads as frame 2; a position below zero reads as 0.
uint32_t SmeDspWaveTable::PositionFrames() const {
    const int64_t p = position.load(std::memory_order_relaxed);
    return p < 0 ? 0 : (uint32_t)(p >> 32);
}

SmeResult SmeDspWaveTable::SetFrequency(float hz) {
    // Tested before anything is stored, so a refused call changes nothing.
    if (std::isnan(hz)) return SME_ERR_INVALID_PARAM;
    if (hz < 0) {
        direction.store(1, std::memory_order_relaxed);
        hz = -hz;
    } else if (!voice || !(voice->mode & SME_MODE_LOOP_BIDI)) {
        direction.store(0, std::memory_order_relaxed);
    }
    frequency = hz;
    // Source frames per output frame in 32.32: 22050 Hz at an output rate of 44100 gives 0.5,
    // stored as 2147483648. Without an output rate the step is 0.
    float value = userValue > 0 ? hz / (float)userValue * 4294967296.0f : 0.0f;
    // Keeps the conversion to int64_t in range; written as a negated comparison, it catches
    // infinity too.
    if (!(value < 9.2e18f)) value = 9.2e18f;
    step.store((int64_t)value, std::memory_order_relaxed);
    return SME_OK;
}

// Fills one block and advances the voice. It may shorten the caller's length, change the voice's
// sentence entry and loop count, and raise the finished flag when the sound runs out.
SmeResult SmeDspWaveTable::ReadInternal(float* in, float** out, uint32_t* length, int inChannels, int* outChannels,
                                        int) {
    if (!system || !out || !length || !outChannels) return SME_ERR_INVALID_PARAM;
    *out = in;
    RemoveFlags(DSP_UNIT_SILENT);
    // Already rendered in this pass: hand back the same buffer and channel count without advancing
    // the position again.
    if (Flags() & DSP_UNIT_EXECUTED) {
        *out = workingBuffer;
        *outChannels = lastOutputChannels;
        return SME_OK;
    }
    if (*length > system->blockLength) *length = system->blockLength;
    const uint32_t n = *length;
    SmeSound* played = sound;
    Entry entry;
    if (!played || !voice || !Locate(played, voice->sentenceEntry, &entry)) return SME_ERR_INVALID_PARAM;
    float* target = workingBuffer ? workingBuffer : in;

    // The widest row accepted here; Playable refuses samples with more channels.
    const int width =
        system->outputChannels > system->maxInputChannels ? system->outputChannels : system->maxInputChannels;
    SmeSoftwareSample* sample = Playable(entry.sound, 0, width);
    int ch = entry.sound->channels;
    if (!sample) {
        // Nothing to play: silence, and the voice ends.
        if (ch < 1 || ch > width) ch = inChannels;
        Zero(target, n, ch);
        AddFlags(DSP_UNIT_FINISHED);
        *out = target;
        *outChannels = lastOutputChannels = ch;
        return SME_OK;
    }

    uint32_t o = 0;
    // From here o is the frame to write next and r the frames still to fill; their sum stays
    // constant as segments are rendered.
    uint32_t r = ClipToClocks(target, n, ch, startClock.load(std::memory_order_relaxed),
                              endClock.load(std::memory_order_relaxed), &o);

    const bool sentence = played->subsoundOrder != nullptr;
    // Frames are signed 32-bit in the kernels.
    const uint32_t soundLength = played->length < 0x7FFFFFFFu ? played->length : 0x7FFFFFFFu;
    // Read once, so a new frequency takes effect from the next block. The direction is read again
    // for each segment because a ping-pong turn changes it below.
    const int64_t magnitude = step.load(std::memory_order_relaxed);
    const SmeResampleKernel kernel = SmeResampleChoose(system->resampler, magnitude);
    int64_t pos = position.load(std::memory_order_relaxed);
    // Each pass renders c frames up to the nearest stop and then deals with that stop. A pass may
    // render none when the position already stands on a boundary.
    while (r > 0) {
        const bool backward = direction.load(std::memory_order_relaxed) != 0;
        const int64_t st = backward ? -magnitude : magnitude;
        const int64_t entryLength = entry.sound->length;
        const int64_t p = pos - (entry.before << 32); // inside the entry
        // Rebuilt on each pass because a wrap below may use up the last loop count.
        const Loop loop = LoopOf(voice, soundLength);
        uint32_t c = r;
        bool boundary = false, entryChange = false;
        // Any step stops at the boundary, however small, so the kernels never read past the guards.
        if (magnitude > 0) {
            uint64_t distance;
            if (!backward) {
                const int64_t b = loop.on ? loop.end : soundLength;
                // A position at or past the loop end or the sound's end has no distance left and
                // is handled at once.
                distance = (pos >> 32) >= b ? 0 : (uint64_t)((b << 32) - pos);
                // The stop lies beyond this entry, so play only to the entry's end. With 100
                // frames before an entry of 50 and a stop at 300, position 120 leaves 30 frames
                // instead of 180.
                if ((p >> 32) + (int64_t)(distance >> 32) > entryLength) {
                    distance = p < (entryLength << 32) ? (uint64_t)((entryLength << 32) - p) : 0;
                    entryChange = true;
                }
            } else {
                const int64_t frame = pos < 0 ? 0 : pos >> 32;
                // Counted in whole frames without the fraction, down to the loop start, or to 0
                // when play is already below the loop.
                distance = (uint64_t)(loop.on && frame >= loop.start ? frame - loop.start : frame) << 32;
                if ((int64_t)distance > p) {
                    distance = p > 0 ? (uint64_t)p : 0;
                    entryChange = true;
                }
            }
            // Rounded up: 2.5 frames at a step of 1 take 3 outputs, the last one starting before
            // the stop. The position may therefore end past it, and the code below corrects for
            // that.
            const uint64_t k = (distance + (uint64_t)magnitude - 1) / (uint64_t)magnitude;
            if (k <= r) {
                c = (uint32_t)k;
                boundary = true;
            }
        }
        // Where a loop-end guard lies over data this voice plays through, the kernels read the data it hides.
        const Zone zone = ZoneOf(*sample, loop, entry.before);
        bool inZone = false;
        if (zone.on) {
            const int64_t f = p >> 32;
            inZone = f >= zone.start && f < zone.end;
            uint64_t enter = 0;
            if (inZone) {
                // Inside the zone frames are rendered one at a time, so the zone test runs again
                // after each. With a step of 0 the position stays put and the rest goes in one
                // call.
                enter = magnitude ? 1 : r;
            } else if (magnitude && !backward && f < zone.start) {
                // Outputs until the position enters the zone, rounded up: from 90 to a zone at 97
                // with a step of 2 takes 4 and lands on 98.
                enter = (((uint64_t)zone.start << 32) - (uint64_t)p + (uint64_t)magnitude - 1) / (uint64_t)magnitude;
            } else if (magnitude && backward && f >= zone.end) {
                // The end is outside the zone, so the position has to go below it: from 110 with
                // an end of 106 and a step of 2 takes 3 and lands on 104.
                enter = ((uint64_t)p - ((uint64_t)zone.end << 32) + (uint64_t)magnitude) / (uint64_t)magnitude;
            }
            if (enter && enter < c) {
                c = (uint32_t)enter;
                // The segment now stops at the zone, short of the loop or entry edge, so no edge
                // handling may run.
                boundary = false;
            }
        }
        uint64_t at = (uint64_t)p;
        if (inZone) {
            unsigned char patch[PATCH_FRAMES * SME_DSP_MAX_ROWS * 4];
            const int64_t first = Unhide(*sample, zone, patch);
            // Counts the position from the patch's first frame: with first = 94, 97.5 becomes 3.5.
            // The shift is undone after the kernel has advanced it.
            at -= (uint64_t)first << 32;
            kernel(target + (size_t)o * ch, c, patch, sample->format, &at, st, ch);
            at += (uint64_t)first << 32;
        } else {
            kernel(target + (size_t)o * ch, c, sample->data, sample->format, &at, st, ch);
        }
        pos = (int64_t)at + (entry.before << 32);
        r -= c;
        o += c;
        if (!boundary) continue;

        if (entryChange && sentence) {
            Entry next;
            const int to = backward ? entry.index - 1 : entry.index + 1;
            if (Locate(played, to, &next)) {
                // Steps off the shared edge onto the earlier entry: with 100 frames before the
                // current entry, position 100 becomes 99, the earlier one's last frame.
                if (backward) pos -= ONE;
                entry = next;
                voice->sentenceEntry = to;
                // An entry that cannot play, or has another channel count, ends the voice; the
                // frames left become silence.
                if (!(sample = Playable(entry.sound, ch, width))) break;
                continue;
            }
        }
        if (loop.on && (voice->mode & SME_MODE_LOOP_BIDI)) {
            // Ping-pong turns round at either end without counting, from no further out than the loop, so a
            // step of several frames never carries the taps past the guard frames.
            if (backward && pos < loop.start << 32) pos = loop.start << 32;
            if (!backward && pos > loop.end << 32) pos = loop.end << 32;
            // Turns the travel round for the next pass, which reads it at its top.
            direction.store(backward ? 0 : 1, std::memory_order_relaxed);
            continue;
        }
        if (!loop.on) {
            // Parks the position at the current entry's end, whichever way it was playing.
            pos = (entry.before + entryLength) << 32;
            break; // the rest is silence
        }
        const int64_t span = (loop.end - loop.start) << 32, first = loop.start << 32, last = loop.end << 32;
        if (!backward) {
            // Keeps the overshoot so the loop stays in time: in a loop from 100 to 200, 203
            // becomes 103. A step longer than the loop is folded back in by the next line, so 450
            // becomes 350 and then 150.
            pos = pos > span ? pos - span : 0;
            if (pos >= last) pos -= ((pos - last) / span + 1) * span;
        } else {
            // The same going down: 97 becomes 197, and -250 becomes -150, then 150 after three
            // more spans.
            pos += span;
            if (pos < first) pos += (first - pos + span - 1) / span * span;
        }
        // When this reaches 0 the next pass sees no loop and plays on to the sound's end. A count
        // of 1 therefore wraps once.
        if (voice->loopCount > 0) --voice->loopCount;
        if (sentence) {
            // The wrap may land in another entry, so the entry and its sample are looked up again;
            // the stored index is where the next block starts.
            if (!Find(played, pos >> 32, &entry) || !(sample = Playable(entry.sound, ch, width))) break;
            voice->sentenceEntry = entry.index;
        }
    }
    if (r > 0) {
        // At the end, or at a sentence entry that cannot play.
        Zero(target + (size_t)o * ch, r, ch);
        AddFlags(DSP_UNIT_FINISHED);
    }
    // Progress is published once, after the whole block.
    position.store(pos, std::memory_order_relaxed);
    *out = target;
    *outChannels = lastOutputChannels = ch;
    return SME_OK;
}
