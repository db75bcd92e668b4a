/*
 * Copies play settings and runs their envelopes for volume, frequency and pan. EnvelopeAddKey
 * builds the keys in order of time; EnvelopeStep moves the envelope's clock and index forward and
 * returns the value there, until EnvelopeAtEnd holds.
 */
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Engine/Sound/SndLocal.h"

using namespace ISnd;

static void EnvelopeCopy(SndEnvelope* dst, const SndEnvelope* src) {
    unsigned count = src->keys.Count();
    dst->keys.SetCount(count);
    if (count) MemCopy(dst->keys.Ptr(), src->keys.Ptr(), count * sizeof(SndEnvelopeKey));
    dst->index = src->index;
    dst->elapsedMs = src->elapsedMs;
}

void ISnd::PlayInfoCopy(SndPlayInfo* dst, const SndPlayInfo* src) {
    dst->flags = src->flags;
    dst->volume = src->volume;
    dst->soundVolume = src->soundVolume;
    dst->finalVolume = src->finalVolume;
    dst->pan = src->pan;
    dst->frequencyRatio = src->frequencyRatio;
    dst->distance = src->distance;
    dst->durationMs = src->durationMs;
    std::copy(src->position, src->position + 3, dst->position);
    dst->category = src->category;
    EnvelopeCopy(&dst->volumeEnvelope, &src->volumeEnvelope);
    EnvelopeCopy(&dst->frequencyEnvelope, &src->frequencyEnvelope);
    EnvelopeCopy(&dst->panEnvelope, &src->panEnvelope);
}

void ISnd::EnvelopeClear(SndEnvelope* envelope) {
    envelope->keys.Free();
    envelope->index = 0;
    envelope->elapsedMs = 0;
}

// Linear between the keys around the envelope's own clock; the last key's value once past it.
float ISnd::EnvelopeStep(SndEnvelope* envelope, unsigned ms) {
    const TArray<SndEnvelopeKey>& keys = envelope->keys;
    ASSERT(envelope->keys.Count());
    envelope->elapsedMs += ms;
    unsigned last = keys.Count() - 1;
    unsigned& index = envelope->index;
    // After the loop the clock is short of the next key, so keys that share a time are passed
    // together and the division below never meets a zero span.
    while (index < last && envelope->elapsedMs >= keys[index + 1].ms)
        ++index;
    if (index >= last) return keys[last].value;
    const SndEnvelopeKey& from = keys[index];
    const SndEnvelopeKey& to = keys[index + 1];
    if (envelope->elapsedMs < from.ms) return from.value;
    // With keys 0.0 at 0 ms and 1.0 at 200 ms, a clock of 50 ms gives 0.25.
    float t = (float)(envelope->elapsedMs - from.ms) / (float)(to.ms - from.ms);
    return from.value + t * (to.value - from.value);
}

// Adding to the index lets an empty envelope count as ended, where Count() - 1 would wrap.
bool ISnd::EnvelopeAtEnd(const SndEnvelope* envelope) {
    return envelope->index + 1 >= envelope->keys.Count();
}

// Times may repeat, which makes a jump, but a key earlier than the last is dropped. A first key at
// 200 ms is preceded by one of the same value at 0.
void ISnd::EnvelopeAddKey(SndEnvelope* envelope, float value, unsigned ms) {
    TArray<SndEnvelopeKey>& keys = envelope->keys;
    if (keys.Count() && ms < keys.Top().ms) return;
    if (!keys.Count() && ms) keys.Add({value, 0});
    keys.Add({value, ms});
}
