// The effects without memory of the signal beyond a level: "SME Compressor" (a peak envelope per channel driving
// one smoothed gain), "SME Normalize" (a decaying level that sets the gain) and "SME Distortion" (a soft clipper).
// None allocates and none locks: their parameters are single stores that the next block sees.
#include <cmath>
#include <cstring>
#include <new>
#include <xmmintrin.h>

#include "SmeCpu.h"
#include "SmeEffect.h"
#include "SmeEffectLocal.h"

namespace {

// No ordering between parameters is needed because each one stands alone: a block may run with a
// new threshold and the previous make-up gain, and the next block sees both.
constexpr std::memory_order RELAXED = std::memory_order_relaxed;

// ---- Compressor

const SmeDspParamInfo COMPRESSOR_PARAMS[] = {
    {-60, 0, 0, "Threshold", "dB", "Compressor threshold [-60dB, 0dB]  Default = 0dB."},
    {10, 200, 50, "Attack", "ms", "Compressor attack time. [10ms,200ms]  Default = 50ms."},
    {20, 1000, 50, "Release", "ms", "Compressor release time. [10ms,1000ms]  Default = 50ms."},
    {0, 30, 0, "Make up gain", "dB", "Compressor make up gain [0dB, 30dB]  Default = 0dB."},
};

SmeCompressorState* Compressor(SmeDspPluginContext* context) {
    return SmeEffectState<SmeCompressorState>(context);
}

// Keeps each value twice: in the caller's unit for CompressorGet, and converted to a per-frame or
// linear form for CompressorProcess, which then needs no pow or exp. When the format query fails,
// nothing is stored. An index outside 0 to 3 refreshes the decrement and still reports success.
SmeResult CompressorSet(SmeDspPluginContext* context, int index, float value) {
    SmeCompressorState* s = Compressor(context);
    int rate = 0;
    SmeResult result = SmeEffectFormat(context, &rate, nullptr, nullptr);
    if (result != SME_OK) return result;
    // Linear fall of the peak envelopes per frame. At 48000 Hz this is about 0.000208, so a
    // full-scale peak of 1.0 takes 4800 frames, or 100 ms, to reach zero.
    s->decrement.store(10.0f / (float)rate, RELAXED);
    switch (index) {
    case 0:
        s->threshold = value;
        // Decibels to a linear factor: -20 dB gives 10^-1 = 0.1, and 0 dB gives 1.
        s->thresholdLinear.store(std::pow(10.0f, value * 0.05f), RELAXED);
        break;
    case 1:
        s->attack = value;
        // One-pole smoothing factor. 50 ms at 48000 Hz is 2400 frames, giving exp(-1/2400), about
        // 0.99958; after those 2400 frames the distance to the target has shrunk to 1/e.
        s->attackCoefficient.store(std::exp(-1000.0f / (value * (float)rate)), RELAXED);
        break;
    case 2:
        s->release = value;
        s->releaseCoefficient.store(std::exp(-1000.0f / (value * (float)rate)), RELAXED);
        break;
    case 3:
        s->gain = value;
        s->gainLinear.store(std::pow(10.0f, value * 0.05f), RELAXED);
        break;
    default: break;
    }
    return SME_OK;
}

SmeResult CompressorGet(SmeDspPluginContext* context, int index, float* value, char* text) {
    SmeCompressorState* s = Compressor(context);
    // An unknown index succeeds but leaves both value and text untouched.
    if (index < 0 || index > 3) return SME_OK;
    const float v = index == 0 ? s->threshold : index == 1 ? s->attack : index == 2 ? s->release : s->gain;
    if (value) *value = v;
    SmeEffectText(text, "%.02f", v);
    return SME_OK;
}

SmeResult CompressorCreate(SmeDspPluginContext* context) {
    // The state is built in place in storage that belongs to the context. The neutral values below
    // must be set before the defaults are applied, or they would overwrite them.
    SmeCompressorState* s = new (Compressor(context)) SmeCompressorState();
    s->level = 1.0f;
    s->thresholdLinear.store(1.0f, RELAXED);
    s->gainLinear.store(1.0f, RELAXED);
    SmeEffectApplyDefaults(context); // a failing parameter leaves its neutral value
    return SME_OK;
}

// Works per frame in three steps: find the highest envelope over the enabled channels, smooth its
// ratio to the threshold into level, then apply one gain to all enabled channels so that their
// balance is kept. Null input returns at once and leaves the output unwritten.
SmeResult CompressorProcess(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int inChannels, int) {
    if (!in) return SME_OK;
    SmeCompressorState* s = Compressor(context);
    const uint32_t enabled = SmeEffectEnabled(context, inChannels);
    if (!enabled) {
        SmeEffectCopy(in, out, length, inChannels);
        return SME_OK;
    }
    // Loaded once per block, so every frame of the block uses the same settings.
    const float decrement = s->decrement.load(RELAXED), threshold = s->thresholdLinear.load(RELAXED);
    const float attack = s->attackCoefficient.load(RELAXED), release = s->releaseCoefficient.load(RELAXED);
    const float makeUp = s->gainLinear.load(RELAXED);
    const size_t n = (size_t)inChannels;
    for (uint32_t f = 0; f < length; ++f) {
        const float* x = in + f * n;
        float* y = out + f * n;
        float peak = 0.0f;
        for (int c = 0; c < SME_EFFECT_MAX_CHANNELS && c < inChannels; ++c) {
            if (!(enabled >> c & 1)) continue;
            // The envelope jumps up to a louder sample at once and otherwise falls by the
            // decrement. From 0.5 with a decrement of 0.0002, a sample of 0.3 gives 0.4998 and a
            // sample of 0.8 gives 0.8. Since the magnitude is not negative, neither is the
            // envelope.
            const float decayed = s->envelope[c] - decrement, magnitude = std::fabs(x[c]);
            s->envelope[c] = decayed > magnitude ? decayed : magnitude;
            if (s->envelope[c] > peak) peak = s->envelope[c];
        }
        // A ratio above 1 means the peak is over the threshold; that selects the attack time,
        // anything else the release time.
        const float over = peak / threshold;
        const float a = over > 1.0f ? attack : release;
        // Moves level towards the ratio, keeping the share a of the distance. With a = 0.9, level
        // 1 and ratio 2, the new level is 2 - 0.9 = 1.1.
        s->level = over + a * (s->level - over);
        // Below the threshold only the make-up gain applies. Above it the excess is divided out: a
        // steady peak at twice the threshold settles at level 2 and is halved, back to the
        // threshold, before make-up.
        const float gain = s->level <= 1.0f ? makeUp : makeUp / s->level;
        // The whole frame was read for the peak before this loop writes, so in and out may be the
        // same buffer. Channels that are disabled or numbered 16 and up are copied.
        for (size_t c = 0; c < n; ++c)
            y[c] = c < SME_EFFECT_MAX_CHANNELS && (enabled >> c & 1) ? x[c] * gain : x[c];
    }
    return SME_OK;
}

// ---- Normalize

const SmeDspParamInfo NORMALIZE_PARAMS[] = {
    {0, 20000, 5000, "Fade in time", "seconds",
     "Time to ramp the silence to full in ms.  0.0 to 20000.0. Default = 5000.0."},
    {0, 1, 0.1f, "Lowest volume", "",
     "Lower volume range threshold to ignore.  0.0 to 1.0.  Default = 0.1.  Raise higher to stop amplification of "
     "very quiet signals."},
    {0, 100000, 20, "Maximum amp", "x",
     "Maximum amplification allowed.  1.0 to 100000.0.  Default = 20.0.  1.0 = no amplifaction, higher values "
     "allow more boost."},
};

SmeNormalizeState* Normalize(SmeDspPluginContext* context) {
    return SmeEffectState<SmeNormalizeState>(context);
}

SmeResult NormalizeSet(SmeDspPluginContext* context, int index, float value) {
    SmeNormalizeState* s = Normalize(context);
    switch (index) {
    case 0: s->fadeTime = value; break;
    case 1: s->lowest.store(value, RELAXED); break;
    case 2: s->maximum.store(value, RELAXED); break;
    default: break;
    }
    // Fall of the level per frame, with the fade time in milliseconds: 5000 at 48000 Hz is 240000
    // frames, so 1/240000. A fade time of 0 would divide by zero and takes a whole unit per frame
    // instead. It is recomputed for every index, although only the fade time changes it.
    s->decrement.store(s->fadeTime != 0.0f ? 1.0f / (s->fadeTime * (float)s->rate * 0.001f) : 1.0f, RELAXED);
    return SME_OK;
}

SmeResult NormalizeGet(SmeDspPluginContext* context, int index, float* value, char* text) {
    SmeNormalizeState* s = Normalize(context);
    if (index < 0 || index > 2) return SME_OK;
    const float v = index == 0 ? s->fadeTime : index == 1 ? s->lowest.load(RELAXED) : s->maximum.load(RELAXED);
    if (value) *value = v;
    SmeEffectText(text, "%.02f", v);
    return SME_OK;
}

// A level of 1 means no boost, so after a reset the gain has to build up again from 1.
SmeResult NormalizeReset(SmeDspPluginContext* context) {
    Normalize(context)->level = 1.0f;
    return SME_OK;
}

SmeResult NormalizeCreate(SmeDspPluginContext* context) {
    SmeNormalizeState* s = new (Normalize(context)) SmeNormalizeState();
    s->level = 1.0f;
    // The rate must be in the state before the defaults are applied, because NormalizeSet
    // multiplies by it.
    SmeResult result = SmeEffectFormat(context, &s->rate, nullptr, nullptr);
    if (result != SME_OK) return result;
    return SmeEffectApplyDefaults(context);
}

SmeResult NormalizeProcess(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int inChannels, int) {
    if (!in) return SME_OK;
    SmeNormalizeState* s = Normalize(context);
    const uint32_t enabled = SmeEffectEnabled(context, inChannels);
    if (!enabled) {
        SmeEffectCopy(in, out, length, inChannels);
        return SME_OK;
    }
    const float decrement = s->decrement.load(RELAXED), lowest = s->lowest.load(RELAXED);
    const float maximum = s->maximum.load(RELAXED);
    const size_t n = (size_t)inChannels;
    for (uint32_t f = 0; f < length; ++f) {
        const float* x = in + f * n;
        float* y = out + f * n;
        // The order matters: decay, then the floor, then the raise to the loudest enabled sample
        // of this frame. As the raise comes last, no enabled sample exceeds level, and multiplying
        // by at most 1/level keeps it within full scale.
        s->level -= decrement;
        if (s->level < lowest) s->level = lowest;
        for (size_t c = 0; c < n && c < SME_EFFECT_MAX_CHANNELS; ++c)
            if ((enabled >> c & 1) && std::fabs(x[c]) > s->level) s->level = std::fabs(x[c]);
        // At level 0.1 the boost is 10. With a lowest volume of 0 silence can bring level to 0;
        // the boost is then infinite and the maximum is used. At the defaults, 0.1 and 20, the
        // floor already holds the gain to 10, so the maximum matters only for a lowest volume
        // under 0.05.
        const float boost = 1.0f / s->level;
        const float gain = maximum < boost ? maximum : boost;
        for (size_t c = 0; c < n; ++c)
            y[c] = c < SME_EFFECT_MAX_CHANNELS && (enabled >> c & 1) ? x[c] * gain : x[c];
    }
    return SME_OK;
}

// ---- Distortion

const SmeDspParamInfo DISTORTION_PARAMS[] = {
    {0, 1, 0.5f, "Level", "", "Distortion value.  0.0 to 1.0.  Default = 0.5."},
};

SmeDistortionState* Distortion(SmeDspPluginContext* context) {
    return SmeEffectState<SmeDistortionState>(context);
}

// There is a single parameter, so the index is ignored here and in DistortionGet.
SmeResult DistortionSet(SmeDspPluginContext* context, int, float value) {
    Distortion(context)->level.store(value, RELAXED);
    return SME_OK;
}

SmeResult DistortionGet(SmeDspPluginContext* context, int, float* value, char* text) {
    const float v = Distortion(context)->level.load(RELAXED);
    if (value) *value = v;
    SmeEffectText(text, "%.02f", v);
    return SME_OK;
}

SmeResult DistortionCreate(SmeDspPluginContext* context) {
    SmeDistortionState* s = new (Distortion(context)) SmeDistortionState();
    // Asked once here, so that the process operation only tests a flag.
    s->sse = SmeCpuHasSse();
    return SmeEffectApplyDefaults(context);
}

// Serves where there is nothing to do: the distortion and normalize states have no resources to
// release, and the distortion keeps no signal history to reset.
SmeResult Nothing(SmeDspPluginContext*) {
    return SME_OK;
}

// (1 + k) x / (1 + k |x|) with the processor's approximate reciprocal.
inline float ClipApproximate(float x, float k) {
    // With k at or above 0 the denominator is at least 1, so the reciprocal never meets a zero.
    const __m128 d = _mm_set_ss(1.0f + k * std::fabs(x));
    return (1.0f + k) * x * _mm_cvtss_f32(_mm_rcp_ss(d));
}

SmeResult DistortionProcess(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int inChannels, int) {
    if (!in) return SME_OK;
    SmeDistortionState* s = Distortion(context);
    const uint32_t enabled = SmeEffectEnabled(context, inChannels);
    if (!enabled) {
        SmeEffectCopy(in, out, length, inChannels);
        return SME_OK;
    }
    const float level = s->level.load(RELAXED);
    // Level 0 gives k = 0, which leaves the signal unchanged; 0.5 gives k = 2, which lifts a
    // sample of 0.5 to 3 * 0.5 / 2 = 0.75 and keeps 1.0 at 1.0. Level 1 would divide by zero, so a
    // fixed large k stands in.
    const float k = level >= 1.0f ? 19994.682f : 2.0f * level / (1.0f - level);
    const size_t n = (size_t)inChannels, count = (size_t)length * n;
    const uint32_t all = inChannels >= SME_EFFECT_MAX_CHANNELS ? 0xFFFFu : (1u << inChannels) - 1;
    // The vector loop takes samples without regard to channels, so it is right only when every
    // channel gets the same treatment.
    if (s->sse && enabled == all && inChannels <= SME_EFFECT_MAX_CHANNELS) {
        const __m128 one = _mm_set1_ps(1.0f), kk = _mm_set1_ps(k), scale = _mm_set1_ps(1.0f + k);
        // Clearing the sign bit of each lane gives the absolute value.
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        size_t i = 0;
        // Unaligned loads and stores put no alignment demand on the buffers. Of 10 samples, two
        // rounds take 8 and the scalar loop below the last 2, using the same kind of reciprocal.
        for (; i + 4 <= count; i += 4) {
            const __m128 x = _mm_loadu_ps(in + i);
            const __m128 d = _mm_add_ps(one, _mm_mul_ps(kk, _mm_and_ps(x, magnitude)));
            _mm_storeu_ps(out + i, _mm_mul_ps(_mm_mul_ps(scale, x), _mm_rcp_ps(d)));
        }
        for (; i < count; ++i)
            out[i] = ClipApproximate(in[i], k);
        return SME_OK;
    }
    // Disabled channels are copied as they go, so that the block may be processed in place.
    for (size_t i = 0; i < count; ++i) {
        const size_t c = i % n;
        const float x = in[i];
        if (c >= SME_EFFECT_MAX_CHANNELS || !(enabled >> c & 1))
            out[i] = x;
        else
            out[i] = s->sse ? ClipApproximate(x, k) : (1.0f + k) * x / (1.0f + k * std::fabs(x));
    }
    return SME_OK;
}

} // namespace

// The record is built on the first call and lives until the program ends, so callers may keep the
// pointer. The state size given here has to be that of the type DistortionCreate constructs in the
// context's storage.
const SmeDspPluginRecord* SmeDistortionEffectDescription() {
    static const SmeDspPluginRecord record = [] {
        SmeDspPluginRecord r;
        SmeEffectDescribe(&r, "SME Distortion", 8, DISTORTION_PARAMS, 1, sizeof(SmeDistortionState));
        r.create = DistortionCreate;
        r.release = Nothing;
        r.reset = Nothing;
        r.read = DistortionProcess;
        r.setParameter = DistortionSet;
        r.getParameter = DistortionGet;
        return r;
    }();
    return &record;
}

const SmeDspPluginRecord* SmeNormalizeEffectDescription() {
    static const SmeDspPluginRecord record = [] {
        SmeDspPluginRecord r;
        SmeEffectDescribe(&r, "SME Normalize", 9, NORMALIZE_PARAMS, 3, sizeof(SmeNormalizeState));
        r.create = NormalizeCreate;
        r.release = Nothing;
        // Needed because level carries over from block to block.
        r.reset = NormalizeReset;
        r.read = NormalizeProcess;
        r.setParameter = NormalizeSet;
        r.getParameter = NormalizeGet;
        return r;
    }();
    return &record;
}

// No release or reset is assigned here, so those two entries stay as SmeEffectDescribe leaves
// them.
const SmeDspPluginRecord* SmeCompressorEffectDescription() {
    static const SmeDspPluginRecord record = [] {
        SmeDspPluginRecord r;
        SmeEffectDescribe(&r, "SME Compressor", 17, COMPRESSOR_PARAMS, 4, sizeof(SmeCompressorState));
        r.create = CompressorCreate;
        r.read = CompressorProcess;
        r.setParameter = CompressorSet;
        r.getParameter = CompressorGet;
        return r;
    }();
    return &record;
}
