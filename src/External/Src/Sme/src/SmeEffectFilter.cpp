// The recursive filter effects: highpass, simple lowpass, the resonant lowpass of the Impulse Tracker format,
// the fourth-order resonant lowpass and the peaking equaliser. Set-parameter only writes a target; the process
// operation adopts the targets and recomputes the coefficients between blocks, so coefficients change only on the
// mixer thread.
#include <cmath>
#include <cstring>
#include <new>

#include "SmeEffect.h"
#include "SmeEffectLocal.h"

namespace {

constexpr float TWO_PI = 6.2831855f;
// Far below anything audible yet well above the denormal range of a float, so feedback fed with
// silence does not decay into denormals, which are slow on many processors. The alternating sign
// keeps it from adding up to a constant offset.
constexpr float DENORMAL_OFFSET = 1e-20f;
constexpr std::memory_order RELAXED = std::memory_order_relaxed;

// One anti-denormal offset per effect kind, added to every input and flipped after each frame.
std::atomic<float> g_highpassOffset{DENORMAL_OFFSET};
// Shared by all instances of the effect. Filter loads and stores it without a joint update, so
// concurrent mixers could overwrite each other's value, but that changes no more than the sign of
// a tiny number.
std::atomic<float> g_lowpassSimpleOffset{DENORMAL_OFFSET};
std::atomic<float> g_itLowpassOffset{DENORMAL_OFFSET};
std::atomic<float> g_lowpassOffset{DENORMAL_OFFSET};
std::atomic<float> g_paramEqOffset{DENORMAL_OFFSET};

// Every channel of an n-channel block, n known when compiled: the same steps as the general walk below.
template <int N, typename Step>
float FilterAll(const float* in, float* out, uint32_t length, float (*history)[4], float offset, Step& step) {
    // All channels of a frame get the same offset, and the sign flips between frames. The final
    // offset is returned so that Filter can carry the alternation into the next block.
    for (uint32_t f = 0; f < length; ++f) {
        const size_t base = (size_t)f * N;
        for (int c = 0; c < N; ++c)
            out[base + c] = step(history[c], in[base + c] + offset);
        offset = -offset;
    }
    return offset;
}

// Runs step(channel, history, x) over enabled channels below 16 and copies the rest, frame by frame, so that it
// works in place. Blocks of 1, 2, 6 or 8 channels, all enabled, take the fixed-width loops.
template <typename Step>
void Filter(const float* in, float* out, uint32_t length, int channels, uint32_t enabled, float (*history)[4],
            std::atomic<float>& sharedOffset, Step step) {
    float offset = sharedOffset.load(RELAXED);
    // The channel limit is tested first, which also keeps the shift within the width of the mask.
    // Six channels need enabled to be exactly 0x3F.
    const bool all = channels <= SME_EFFECT_MAX_CHANNELS && enabled == (1u << channels) - 1;
    // Zero stands for a block with some channel disabled or more than 16 channels; it takes the
    // general walk, as do full blocks of other widths such as 4.
    switch (all ? channels : 0) {
    case 1: offset = FilterAll<1>(in, out, length, history, offset, step); break;
    case 2: offset = FilterAll<2>(in, out, length, history, offset, step); break;
    case 6: offset = FilterAll<6>(in, out, length, history, offset, step); break;
    case 8: offset = FilterAll<8>(in, out, length, history, offset, step); break;
    default:
        for (uint32_t f = 0; f < length; ++f) {
            const size_t base = (size_t)f * (size_t)channels;
            for (int c = 0; c < channels; ++c) {
                // The sample is read before its slot is written, as in-place work requires. The
                // offset goes only into filtered samples, so copied ones stay exact.
                const float x = in[base + c];
                out[base + c] = c < SME_EFFECT_MAX_CHANNELS && (enabled >> c & 1) ? step(history[c], x + offset) : x;
            }
            offset = -offset;
        }
        break;
    }
    sharedOffset.store(offset, RELAXED);
}

// Zeros for the block, and the history of its channels cleared.
void Silence(float* out, uint32_t length, int channels, float* history, size_t perChannel) {
    std::memset(out, 0, sizeof(float) * length * (size_t)channels);
    // Histories exist for 16 channels at most, so a wider block must not clear beyond them. The
    // rows are cleared as one run, which is why perChannel has to be the length of a row.
    const int cleared = channels < SME_EFFECT_MAX_CHANNELS ? channels : SME_EFFECT_MAX_CHANNELS;
    std::memset(history, 0, sizeof(float) * perChannel * (size_t)cleared);
}

// Falls back to 48000 when the query yields no positive rate, so the coefficient formulas never
// divide by zero.
int Rate(SmeDspPluginContext* context) {
    int rate = 48000;
    SmeEffectFormat(context, &rate, nullptr, nullptr);
    return rate > 0 ? rate : 48000;
}

// Reads the target rather than the value in use, so a get straight after a set returns the new
// setting even if no block has run since. An index out of range leaves value and text untouched.
SmeResult GetTarget(const SmeEffectTarget* targets, int count, int index, float* value, char* text) {
    if (index < 0 || index >= count) return SME_OK;
    const float v = targets[index].load(RELAXED);
    if (value) *value = v;
    SmeEffectText(text, "%.02f", v);
    return SME_OK;
}

// Stores a target; a margin above 0 keeps the first (the frequency) that far below half the rate.
SmeResult SetTarget(SmeDspPluginContext* context, SmeEffectTarget* targets, int count, int index, float value,
                    float margin) {
    if (index < 0 || index >= count) return SME_OK;
    // Only parameter 0 is limited, and only with a margin. Without one the format is not queried,
    // so the set cannot fail.
    if (index == 0 && margin > 0) {
        int rate = 0;
        SmeResult result = SmeEffectFormat(context, &rate, nullptr, nullptr);
        if (result != SME_OK) return result;
        // At 32000 Hz with a margin of 10 the top is 15990, so a request for 22000 is stored as
        // 15990. At 44100 Hz the top is 22040 and 22000 passes unchanged.
        const float top = (float)rate * 0.5f - margin;
        if (value >= top) value = top;
    }
    targets[index].store(value, RELAXED);
    return SME_OK;
}

// ---- Highpass

const SmeDspParamInfo HIGHPASS_PARAMS[] = {
    {1, 22000, 5000, "Cutoff freq", "hz", "Highpass cutoff frequency in hz.   10.0 to 22000.0.  Default = 5000.0."},
    {1, 10, 1, "Resonance", "", "Highpass resonance Q value. 1.0 to 10.0.  Default = 1.0."},
};

SmeHighpassState* Highpass(SmeDspPluginContext* context) {
    return SmeEffectState<SmeHighpassState>(context);
}

// Second-order section from the adopted cutoff and resonance, left undivided by a0, which the
// process step does. The b terms sum to 0, so a constant input is removed, while at half the rate
// the gain is 1. A cutoff of a quarter of the rate with resonance 1 gives b = 0.5, -1, 0.5 and a =
// 1.5, 0, 0.5.
void HighpassCoefficients(SmeHighpassState* s, int rate) {
    const float w = TWO_PI * s->cutoff / (float)rate;
    const float cw = std::cos(w);
    const float alpha = std::sin(w) / (2.0f * s->resonance);
    s->b0 = (1.0f + cw) / 2.0f;
    s->b1 = -(1.0f + cw);
    s->b2 = (1.0f + cw) / 2.0f;
    s->a0 = 1.0f + alpha;
    s->a1 = -2.0f * cw;
    s->a2 = 1.0f - alpha;
}

SmeResult HighpassSet(SmeDspPluginContext* context, int index, float value) {
    // The margin of 10 Hz keeps w below pi, where the sine, and with it alpha, would reach zero.
    return SetTarget(context, Highpass(context)->target, 2, index, value, 10.0f);
}

SmeResult HighpassGet(SmeDspPluginContext* context, int index, float* value, char* text) {
    return GetTarget(Highpass(context)->target, 2, index, value, text);
}

// Forgets past samples only; the targets and the coefficients stay.
SmeResult HighpassReset(SmeDspPluginContext* context) {
    std::memset(Highpass(context)->history, 0, sizeof Highpass(context)->history);
    return SME_OK;
}

SmeResult HighpassCreate(SmeDspPluginContext* context) {
    SmeHighpassState* s = new (Highpass(context)) SmeHighpassState();
    SmeResult result = SmeEffectApplyDefaults(context);
    if (result != SME_OK) return result;
    // Adopting the defaults here gives the first block valid coefficients, and it finds no
    // difference between targets and values in use unless a parameter was set in between.
    s->cutoff = s->target[0].load(RELAXED);
    s->resonance = s->target[1].load(RELAXED);
    HighpassCoefficients(s, Rate(context));
    return SME_OK;
}

SmeResult HighpassProcess(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int inChannels, int) {
    if (!in) return SME_OK;
    SmeHighpassState* s = Highpass(context);
    const float cutoff = s->target[0].load(RELAXED), resonance = s->target[1].load(RELAXED);
    // Exact comparison is enough, since a target changes only when it is stored; an unchanged pair
    // skips the sine and cosine.
    if (cutoff != s->cutoff || resonance != s->resonance) {
        // After a jump of 1000 Hz or more, the past outputs belong to a very different filter and
        // are dropped. A move from 5000 to 5500 keeps the history, one from 5000 to 6000 clears
        // it. This must come before s->cutoff is overwritten.
        if (std::fabs(cutoff - s->cutoff) >= 1000.0f) std::memset(s->history, 0, sizeof s->history);
        s->cutoff = cutoff;
        s->resonance = resonance;
        HighpassCoefficients(s, Rate(context));
    }
    const uint32_t enabled = SmeEffectEnabled(context, inChannels);
    // A cutoff under 2 Hz would remove next to nothing, so the block is copied.
    if (!enabled || s->cutoff < 2.0f) {
        SmeEffectCopy(in, out, length, inChannels);
        return SME_OK;
    }
    // The top of the parameter range counts as fully closed. The limit in SetTarget lets 22000
    // through only when the rate is at least 44020 Hz.
    if (s->cutoff == 22000.0f) {
        Silence(out, length, inChannels, &s->history[0][0], 4);
        return SME_OK;
    }
    Filter(in, out, length, inChannels, enabled, s->history, g_highpassOffset, [s](float* h, float x) {
        // h[0] and h[1] hold the last two inputs, h[2] and h[3] the last two outputs. Below, the
        // older slot of each pair is filled before the newer one is overwritten; the other way
        // round both would hold the same sample.
        const float y = (s->b0 * x + s->b1 * h[0] + s->b2 * h[1] - s->a1 * h[2] - s->a2 * h[3]) / s->a0;
        h[1] = h[0];
        h[0] = x;
        h[3] = h[2];
        h[2] = y;
        return y;
    });
    return SME_OK;
}

// ---- Lowpass Simple

const SmeDspParamInfo LOWPASS_SIMPLE_PARAMS[] = {
    {10, 22000, 5000, "Cutoff freq", "hz", "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0"},
};

SmeLowpassSimpleState* LowpassSimple(SmeDspPluginContext* context) {
    return SmeEffectState<SmeLowpassSimpleState>(context);
}

// Sets the weight g of the new sample and h of the old state. From 22000 Hz up, g is 1 and the
// filter is open.
void LowpassSimpleCoefficients(SmeLowpassSimpleState* s, int rate) {
    if (s->cutoff >= 22000.0f) {
        s->g = 1.0f;
    } else {
        // The rate divided by pi, 15279 Hz at 48000. There the usual formula below gives exactly
        // 2/3, and above it a straight line takes over from 2/3 and reaches 1 at 22000, so g has
        // no step at either end. If c lies above 22000 the line is not used, as the cutoff here is
        // under 22000, so its divisor stays positive.
        const float c = (float)rate * 0.31830987f;
        const float dt = 1.0f / (float)rate;
        if (s->cutoff > c)
            s->g = (s->cutoff - c) / ((22000.0f - c) * 3.0f) + 0.6666667f;
        else
            s->g = dt / (dt + 1.0f / (TWO_PI * s->cutoff));
    }
    // The two weights add up to 1, so a constant input passes at its own level.
    s->h = 1.0f - s->g;
}

SmeResult LowpassSimpleSet(SmeDspPluginContext* context, int index, float value) {
    // With a margin of 0 the cutoff is stored as given; LowpassSimpleCoefficients copes with high
    // values by its line up to 22000.
    return SetTarget(context, LowpassSimple(context)->target, 1, index, value, 0.0f);
}

SmeResult LowpassSimpleGet(SmeDspPluginContext* context, int index, float* value, char* text) {
    return GetTarget(LowpassSimple(context)->target, 1, index, value, text);
}

SmeResult LowpassSimpleReset(SmeDspPluginContext* context) {
    std::memset(LowpassSimple(context)->history, 0, sizeof LowpassSimple(context)->history);
    return SME_OK;
}

SmeResult LowpassSimpleCreate(SmeDspPluginContext* context) {
    SmeLowpassSimpleState* s = new (LowpassSimple(context)) SmeLowpassSimpleState();
    SmeResult result = SmeEffectApplyDefaults(context);
    if (result != SME_OK) return result;
    s->cutoff = s->target[0].load(RELAXED);
    LowpassSimpleCoefficients(s, Rate(context));
    return SME_OK;
}

SmeResult LowpassSimpleProcess(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int inChannels,
                               int) {
    if (!in) return SME_OK;
    SmeLowpassSimpleState* s = LowpassSimple(context);
    const float cutoff = s->target[0].load(RELAXED);
    // The coefficients depend on the cutoff alone, so this one comparison decides whether they are
    // recomputed.
    if (cutoff != s->cutoff) {
        s->cutoff = cutoff;
        LowpassSimpleCoefficients(s, Rate(context));
    }
    const uint32_t enabled = SmeEffectEnabled(context, inChannels);
    // With g at 1 each stage would return its input, so a copy does the same work. The history is
    // left as it was.
    if (!enabled || s->g == 1.0f) {
        SmeEffectCopy(in, out, length, inChannels);
        return SME_OK;
    }
    // g becomes 0 for a cutoff of 0, where the reciprocal in the formula is infinite; no input
    // would then reach the output.
    if (s->g == 0.0f) {
        Silence(out, length, inChannels, &s->history[0][0], 2);
        return SME_OK;
    }
    // Filter takes rows of four floats and this state keeps two per channel, hence the wider local
    // copy. Its last two columns stay unset, and the step below does not touch them.
    float history[SME_EFFECT_MAX_CHANNELS][4];
    for (int c = 0; c < SME_EFFECT_MAX_CHANNELS; ++c) {
        history[c][0] = s->history[c][0];
        history[c][1] = s->history[c][1];
    }
    Filter(in, out, length, inChannels, enabled, history, g_lowpassSimpleOffset, [s](float* h, float x) {
        // Two equal one-pole stages in a row; the second uses the value the first has just
        // produced. From rest with g = 0.25, an input of 1 gives 0.25 in h[0] and 0.0625 at the
        // output.
        h[0] = s->g * x + s->h * h[0];
        h[1] = s->h * h[1] + s->g * h[0];
        return h[1];
    });
    // Rows of channels that were not filtered return with the values they came with, so copying
    // all 16 is harmless.
    for (int c = 0; c < SME_EFFECT_MAX_CHANNELS; ++c) {
        s->history[c][0] = history[c][0];
        s->history[c][1] = history[c][1];
    }
    return SME_OK;
}

// ---- IT Lowpass

const SmeDspParamInfo IT_LOWPASS_PARAMS[] = {
    {1, 22000, 5000, "Cutoff freq", "hz", "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0"},
    {1, 127, 1, "Resonance", "", "Lowpass resonance Q value. 0.0 to 127.0.  Default = 1.0"},
};

SmeItLowpassState* ItLowpass(SmeDspPluginContext* context) {
    return SmeEffectState<SmeItLowpassState>(context);
}

// Derives an input weight fg and two feedback weights fb0 and fb1. Before the snapping at the end,
// the three add up to 1, so a constant input keeps its level whatever the resonance. The cutoff
// must not be 0, because w is a divisor.
void ItLowpassCoefficients(SmeItLowpassState* s, int rate) {
    const float w = TWO_PI * s->cutoff / (float)rate;
    // Resonance as damping in steps of 0.1875 dB: 0 gives 1, and 127 gives 10^-1.19, about 0.065.
    // Less damping means a stronger peak at the cutoff.
    const float dmp = std::pow(10.0f, s->resonance * 0.1875f * -0.05f);
    float d = (1.0f - 2.0f * dmp) * w;
    if (d > 2.0f) d = 2.0f;
    d = (2.0f * dmp - d) / w;
    const float e = (1.0f / w) * (1.0f / w);
    s->fg = 1.0f / (1.0f + d + e);
    s->fb0 = (d + 2.0f * e) / (1.0f + d + e);
    s->fb1 = -e / (1.0f + d + e);
    // For a very low cutoff the weights are snapped to exact values. ItLowpassProcess compares
    // against exactly 0, 2 and -1 to recognise the closed filter, so both places must change
    // together.
    if (s->fg < 0.00001f) s->fg = 0.0f;
    if (s->fb0 > 1.999f && s->fb1 < -0.999f) {
        s->fb0 = 2.0f;
        s->fb1 = -1.0f;
    }
}

SmeResult ItLowpassSet(SmeDspPluginContext* context, int index, float value) {
    return SetTarget(context, ItLowpass(context)->target, 2, index, value, 0.0f);
}

SmeResult ItLowpassGet(SmeDspPluginContext* context, int index, float* value, char* text) {
    return GetTarget(ItLowpass(context)->target, 2, index, value, text);
}

// Clears the past outputs; the cutoff and resonance in use stay.
SmeResult ItLowpassReset(SmeDspPluginContext* context) {
    std::memset(ItLowpass(context)->history, 0, sizeof ItLowpass(context)->history);
    return SME_OK;
}

SmeResult ItLowpassCreate(SmeDspPluginContext* context) {
    SmeItLowpassState* s = new (ItLowpass(context)) SmeItLowpassState();
    SmeResult result = SmeEffectApplyDefaults(context);
    if (result != SME_OK) return result;
    // The adopted pair has to be filled in before the coefficients are computed from it.
    s->cutoff = s->target[0].load(RELAXED);
    s->resonance = s->target[1].load(RELAXED);
    ItLowpassCoefficients(s, Rate(context));
    return SME_OK;
}

SmeResult ItLowpassProcess(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int inChannels, int) {
    if (!in) return SME_OK;
    SmeItLowpassState* s = ItLowpass(context);
    const float cutoff = s->target[0].load(RELAXED), resonance = s->target[1].load(RELAXED);
    if (cutoff != s->cutoff || resonance != s->resonance) {
        s->cutoff = cutoff;
        s->resonance = resonance;
        ItLowpassCoefficients(s, Rate(context));
    }
    const uint32_t enabled = SmeEffectEnabled(context, inChannels);
    if (!enabled) {
        SmeEffectCopy(in, out, length, inChannels);
        return SME_OK;
    }
    // With these weights the input has no effect and the feedback would just continue the line
    // through the last two outputs, so the block is silenced and the history cleared instead.
    if (s->fg == 0.0f && s->fb0 == 2.0f && s->fb1 == -1.0f) {
        Silence(out, length, inChannels, &s->history[0][0], 2);
        return SME_OK;
    }
    // Widened to rows of four for Filter, as in the simple lowpass; two values per channel are
    // used.
    float history[SME_EFFECT_MAX_CHANNELS][4];
    for (int c = 0; c < SME_EFFECT_MAX_CHANNELS; ++c) {
        history[c][0] = s->history[c][0];
        history[c][1] = s->history[c][1];
    }
    Filter(in, out, length, inChannels, enabled, history, g_itLowpassOffset, [s](float* h, float x) {
        // h[0] is the last output and h[1] the one before it. There is no input history, so h[1]
        // has to take over h[0] before h[0] receives y.
        const float y = s->fg * x + s->fb0 * h[0] + s->fb1 * h[1];
        h[1] = h[0];
        h[0] = y;
        return y;
    });
    for (int c = 0; c < SME_EFFECT_MAX_CHANNELS; ++c) {
        s->history[c][0] = history[c][0];
        s->history[c][1] = history[c][1];
    }
    return SME_OK;
}

// ---- Lowpass (fourth order)

const SmeDspParamInfo LOWPASS_PARAMS[] = {
    {10, 22000, 5000, "Cutoff freq", "hz",
     "Lowpass cutoff frequency in hz.   1.0 to output 22000.0.  Default = 5000.0."},
    {1, 10, 1, "Resonance", "", "Lowpass resonance Q value. 1.0 to 10.0.  Default = 1.0."},
};

SmeLowpassState* Lowpass(SmeDspPluginContext* context) {
    return SmeEffectState<SmeLowpassState>(context);
}

// Turns two analogue second-order sections into digital ones by the bilinear transform. A
// resonance below 1 returns early and leaves the previous coefficients and gains in force.
void LowpassCoefficients(SmeLowpassState* s, int rate) {
    if (s->resonance < 1.0f) return;
    const float fs = (float)rate;
    // At or past half the rate the pre-warp folds over and the sections turn unstable.
    const float top = fs * 0.5f - 100.0f;
    const float cutoff = s->cutoff < top ? s->cutoff : top;
    // Pre-warping makes the digital cutoff land on the requested frequency despite the transform's
    // bending of the axis. For 12000 Hz at a rate of 48000 the tangent is 1, so wp is 96000, twice
    // the rate.
    const float wp = 2.0f * fs * std::tan(3.1415927f * cutoff / fs);
    for (int section = 0; section < 2; ++section) {
        // In each prototype row the first three numbers are the numerator and the last three the
        // denominator, by rising power of s. Resonance divides the middle denominator term, the
        // damping, so a higher value sharpens the peak.
        float a0 = s->prototype[section][0], a1 = s->prototype[section][1], a2 = s->prototype[section][2];
        float b0 = s->prototype[section][3], b1 = s->prototype[section][4] / s->resonance,
              b2 = s->prototype[section][5];
        // Moves the prototype's cutoff from 1 to wp: the terms in s are divided by wp, those in s
        // squared by its square.
        a2 /= wp * wp;
        a1 /= wp;
        b2 /= wp * wp;
        b1 /= wp;
        // A and B are the leading numerator and denominator terms after the transform. Dividing by
        // them makes both polynomials start with 1, and the ratio k is kept apart as the section's
        // gain. With this prototype A is 1, so c[2] is 2 and c[3] is 1.
        const float A = 4.0f * a2 * fs * fs + 2.0f * a1 * fs + a0;
        const float B = 4.0f * b2 * fs * fs + 2.0f * b1 * fs + b0;
        const float k = A / B;
        float* c = s->coefficients[section];
        c[0] = (2.0f * b0 - 8.0f * b2 * fs * fs) / B;
        c[1] = (4.0f * b2 * fs * fs - 2.0f * b1 * fs + b0) / B;
        c[2] = (2.0f * a0 - 8.0f * a2 * fs * fs) / A;
        c[3] = (4.0f * a2 * fs * fs - 2.0f * a1 * fs + a0) / A;
        if (s->gain[section] != 0.0f) {
            const float scale = k / s->gain[section];
            for (float* h : s->history)
                h[section] *= scale;
        }
        s->gain[section] = k;
    }
    // Both section gains are merged into one multiplication at the input, so the loop over the
    // sections needs no scaling of its own.
    s->inputGain = s->gain[0] * s->gain[1];
}

SmeResult LowpassSet(SmeDspPluginContext* context, int index, float value) {
    // The cutoff is stored without a limit, as LowpassCoefficients applies its own; a get
    // therefore returns the requested figure even when a lower one is in use.
    return SetTarget(context, Lowpass(context)->target, 2, index, value, 0.0f);
}

SmeResult LowpassGet(SmeDspPluginContext* context, int index, float* value, char* text) {
    return GetTarget(Lowpass(context)->target, 2, index, value, text);
}

SmeResult LowpassCreate(SmeDspPluginContext* context) {
    SmeLowpassState* s = new (Lowpass(context)) SmeLowpassState();
    // The damping terms 0.765367 and 1.847759 are those of a fourth-order Butterworth lowpass, so
    // resonance 1 gives its flat passband. The prototype must be in place before
    // LowpassCoefficients runs.
    const float prototype[2][6] = {{1, 0, 0, 1, 0.765367f, 1}, {1, 0, 0, 1, 1.847759f, 1}};
    std::memcpy(s->prototype, prototype, sizeof prototype);
    s->gain[0] = s->gain[1] = 1.0f;
    s->inputGain = 1.0f;
    SmeResult result = SmeEffectApplyDefaults(context);
    if (result != SME_OK) return result;
    s->cutoff = s->target[0].load(RELAXED);
    s->resonance = s->target[1].load(RELAXED);
    LowpassCoefficients(s, Rate(context));
    return SME_OK;
}

SmeResult LowpassProcess(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int inChannels, int) {
    if (!in) return SME_OK;
    SmeLowpassState* s = Lowpass(context);
    const float cutoff = s->target[0].load(RELAXED), resonance = s->target[1].load(RELAXED);
    // Recomputing also when only the resonance moved is needed because it enters the damping of
    // both sections.
    if (cutoff != s->cutoff || resonance != s->resonance) {
        s->cutoff = cutoff;
        s->resonance = resonance;
        LowpassCoefficients(s, Rate(context));
    }
    const uint32_t enabled = SmeEffectEnabled(context, inChannels);
    if (!enabled) {
        SmeEffectCopy(in, out, length, inChannels);
        return SME_OK;
    }
    Filter(in, out, length, inChannels, enabled, s->history, g_lowpassOffset, [s](float* h, float x) {
        float v = x * s->inputGain;
        for (int section = 0; section < 2; ++section) {
            const float* c = s->coefficients[section];
            // Each section owns two delay values: h[0] and h[1] for the first, h[2] and h[3] for
            // the second.
            float* w = h + 2 * section;
            // Feedback first, then the output from the new and the two older delay values. The
            // result v is the input of the next section, and w[1] must take the old w[0] before
            // that is replaced.
            const float next = v - c[0] * w[0] - c[1] * w[1];
            v = next + c[2] * w[0] + c[3] * w[1];
            w[1] = w[0];
            w[0] = next;
        }
        return v;
    });
    return SME_OK;
}

// ---- ParamEQ

const SmeDspParamInfo PARAM_EQ_PARAMS[] = {
    {20, 22000, 8000, "Center freq", "hz", "Frequency center.  20.0 to 22000.0.  Default = 8000.0."},
    {0.2f, 5, 1, "Octave range", "octaves",
     "Octave range around the center frequency to filter.  0.2 to 5.0.  Default = 1.0."},
    {0.05f, 3, 1, "Frequency gain", "", "Frequency Gain.  0.05 to 3.0.  Default = 1.0."},
};

SmeParamEqState* ParamEq(SmeDspPluginContext* context) {
    return SmeEffectState<SmeParamEqState>(context);
}

// Peaking section with alpha set by the width in octaves. At gain 1 the b and a terms are equal
// and the signal passes unchanged. At the centre the response is the square of gain: for a quarter
// of the rate, one octave and gain 2, b0 - b2 is 2 and a0 - a2 is 0.5, a factor of 4. The gain
// must not be 0, as alpha is divided by it.
void ParamEqCoefficients(SmeParamEqState* s, int rate) {
    const float w = TWO_PI * s->centre / (float)rate;
    const float cw = std::cos(w);
    const float alpha = std::sin(w) / (2.0f / s->octaves);
    s->b0 = 1.0f + alpha * s->gain;
    s->b1 = -2.0f * cw;
    s->b2 = 1.0f - alpha * s->gain;
    s->a0 = 1.0f + alpha / s->gain;
    s->a1 = -2.0f * cw;
    s->a2 = 1.0f - alpha / s->gain;
}

SmeResult ParamEqSet(SmeDspPluginContext* context, int index, float value) {
    // The centre stays at least 100 Hz below half the rate: at 44100 Hz, 22000 is stored as 21950.
    // The width and the gain are stored as given.
    return SetTarget(context, ParamEq(context)->target, 3, index, value, 100.0f);
}

SmeResult ParamEqGet(SmeDspPluginContext* context, int index, float* value, char* text) {
    return GetTarget(ParamEq(context)->target, 3, index, value, text);
}

// Drops the past inputs and outputs of all channels, while the settings in use remain.
SmeResult ParamEqReset(SmeDspPluginContext* context) {
    std::memset(ParamEq(context)->history, 0, sizeof ParamEq(context)->history);
    return SME_OK;
}

SmeResult ParamEqCreate(SmeDspPluginContext* context) {
    SmeParamEqState* s = new (ParamEq(context)) SmeParamEqState();
    SmeResult result = SmeEffectApplyDefaults(context);
    if (result != SME_OK) return result;
    // All three values feed the coefficients, so each is adopted before the call.
    s->centre = s->target[0].load(RELAXED);
    s->octaves = s->target[1].load(RELAXED);
    s->gain = s->target[2].load(RELAXED);
    ParamEqCoefficients(s, Rate(context));
    return SME_OK;
}

SmeResult ParamEqProcess(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int inChannels, int) {
    if (!in) return SME_OK;
    SmeParamEqState* s = ParamEq(context);
    const float centre = s->target[0].load(RELAXED), octaves = s->target[1].load(RELAXED),
                gain = s->target[2].load(RELAXED);
    // A change of one value is enough to recompute, since the width and the gain shape the same
    // terms as the centre does. The history is kept, whatever the size of the change.
    if (centre != s->centre || octaves != s->octaves || gain != s->gain) {
        s->centre = centre;
        s->octaves = octaves;
        s->gain = gain;
        ParamEqCoefficients(s, Rate(context));
    }
    const uint32_t enabled = SmeEffectEnabled(context, inChannels);
    if (!enabled) {
        SmeEffectCopy(in, out, length, inChannels);
        return SME_OK;
    }
    Filter(in, out, length, inChannels, enabled, s->history, g_paramEqOffset, [s](float* h, float x) {
        // Same layout as in the highpass: inputs in h[0] and h[1], outputs in h[2] and h[3],
        // newest first. The division by a0 happens here because the coefficients are stored
        // undivided.
        const float y = (s->b0 * x + s->b1 * h[0] + s->b2 * h[1] - s->a1 * h[2] - s->a2 * h[3]) / s->a0;
        h[1] = h[0];
        h[0] = x;
        h[3] = h[2];
        h[2] = y;
        return y;
    });
    return SME_OK;
}

} // namespace

// Built once, on the first call, and valid until the program ends. No reset is assigned, so that
// entry stays as SmeEffectDescribe sets it.
const SmeDspPluginRecord* SmeLowpassEffectDescription() {
    static const SmeDspPluginRecord record = [] {
        SmeDspPluginRecord r;
        SmeEffectDescribe(&r, "SME Lowpass", 3, LOWPASS_PARAMS, 2, sizeof(SmeLowpassState));
        r.create = LowpassCreate;
        r.read = LowpassProcess;
        r.setParameter = LowpassSet;
        r.getParameter = LowpassGet;
        return r;
    }();
    return &record;
}

const SmeDspPluginRecord* SmeItLowpassEffectDescription() {
    static const SmeDspPluginRecord record = [] {
        SmeDspPluginRecord r;
        // The parameter count must agree with the table and with the count ItLowpassSet and
        // ItLowpassGet pass on, which decides the indexes they accept.
        SmeEffectDescribe(&r, "SME IT Lowpass", 4, IT_LOWPASS_PARAMS, 2, sizeof(SmeItLowpassState));
        r.create = ItLowpassCreate;
        r.reset = ItLowpassReset;
        r.read = ItLowpassProcess;
        r.setParameter = ItLowpassSet;
        r.getParameter = ItLowpassGet;
        return r;
    }();
    return &record;
}

const SmeDspPluginRecord* SmeLowpassSimpleEffectDescription() {
    static const SmeDspPluginRecord record = [] {
        SmeDspPluginRecord r;
        // The size is that of the state with two history values per channel; the wider rows for
        // Filter live on the stack during a block.
        SmeEffectDescribe(&r, "SME Lowpass Simple", 19, LOWPASS_SIMPLE_PARAMS, 1, sizeof(SmeLowpassSimpleState));
        r.create = LowpassSimpleCreate;
        r.reset = LowpassSimpleReset;
        r.read = LowpassSimpleProcess;
        r.setParameter = LowpassSimpleSet;
        r.getParameter = LowpassSimpleGet;
        return r;
    }();
    return &record;
}

// The state size must match the type that HighpassCreate constructs in the context's storage.
const SmeDspPluginRecord* SmeHighpassEffectDescription() {
    static const SmeDspPluginRecord record = [] {
        SmeDspPluginRecord r;
        SmeEffectDescribe(&r, "SME Highpass", 5, HIGHPASS_PARAMS, 2, sizeof(SmeHighpassState));
        r.create = HighpassCreate;
        r.reset = HighpassReset;
        r.read = HighpassProcess;
        r.setParameter = HighpassSet;
        r.getParameter = HighpassGet;
        return r;
    }();
    return &record;
}

const SmeDspPluginRecord* SmeParamEqEffectDescription() {
    static const SmeDspPluginRecord record = [] {
        SmeDspPluginRecord r;
        // Three parameters, in the order in which ParamEqCreate and ParamEqProcess read the
        // targets: centre, octaves, gain. Reordering the table would mean changing both.
        SmeEffectDescribe(&r, "SME ParamEQ", 10, PARAM_EQ_PARAMS, 3, sizeof(SmeParamEqState));
        r.create = ParamEqCreate;
        r.reset = ParamEqReset;
        r.read = ParamEqProcess;
        r.setParameter = ParamEqSet;
        r.getParameter = ParamEqGet;
        return r;
    }();
    return &record;
}
