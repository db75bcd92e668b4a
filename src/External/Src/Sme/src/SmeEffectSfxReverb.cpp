// "SFX Reverb": the environmental reverb that the reverb objects drive. The room properties are collected from
// the client's thread and converted into coefficients at the start of the next block, on the mixer's thread; in
// the network every changed gain ramps and every moved tap crossfades over that block.
//
// The network: a mono sum through a two-pole room-HF low-pass and an optional room-LF shelf into a pre-delay
// line; early reflections (two allpass diffusers and a seven-tap line) and a late feedback delay network of
// eight damped lines mixed by a three-stage rotation. Output channels take interleaved shares of both.
#include <cmath>
#include <cstring>
#include <new>

#include "SmeEffect.h"
#include "SmeEffectLocal.h"
#include "SmeMemory.h"
#include "SmeSystem.h"

namespace {

// Runs a feedback delay network whose parameters arrive on one thread and take effect on another.
// SfxSet leaves values in pending and raises pendingSet; SfxProcess takes the flag, copies the
// changed values into properties and has Convert turn them into coefficients. DspRun then moves
// from the previous coefficients to the current ones over the block and ends with DspSettle. The
// dry level goes round this path through its own atomics. SfxCreate allocates the scratch and the
// delay lines at their greatest lengths, so processing never allocates, and SfxRelease frees them.
constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;
constexpr float SQRT2 = 1.4142135f;
// Eight equal shares at this gain add up to a power of 1, since 8 * 0.125 = 1.
constexpr float SQRT_EIGHTH = 0.35355339f; // sqrt(0.125)
constexpr float TAP_SPREAD = 0.0187f;
constexpr float DIFFUSER_GAIN = 0.63f;
// Far below hearing, but enough to keep decaying filters and lines out of the slow denormal range.
// The sign alternates by frame so that no offset builds up.
constexpr float DITHER = 1e-15f;
constexpr std::memory_order RELAXED = std::memory_order_relaxed;

// The engine's own allocation codes; create turns any of them into 42.
enum : int {
    SFX_ERR_ALLPASS_LINE = 4500,
    SFX_ERR_PREDELAY_LINE = 4501,
    SFX_ERR_REFLECTION_LINE = 4502,
    SFX_ERR_LATE_LINE = 4503,
};

// These index SFX_PARAMS, INITIAL, properties and pending alike, so the order must stay the same
// in all of them. Loops over the properties start at 1 because DRY_LEVEL is kept apart.
enum : int {
    DRY_LEVEL = 0,
    ROOM,
    ROOM_HF,
    ROLLOFF,
    DECAY_TIME,
    DECAY_HF_RATIO,
    REFLECTIONS,
    REFLECTIONS_DELAY,
    REVERB,
    REVERB_DELAY,
    DIFFUSION,
    DENSITY,
    HF_REFERENCE,
    ROOM_LF,
    LF_REFERENCE,
};

// Decides which values SfxSet rounds and SfxGet prints without decimals. The dry level is not
// among them, although it is in mB too.
bool IsInteger(int index) {
    return index == ROOM || index == ROOM_HF || index == REFLECTIONS || index == REVERB || index == ROOM_LF;
}

const SmeDspParamInfo SFX_PARAMS[] = {
    {-10000, 0, 0, "Dry Level", "mB", "Dry Level"},
    {-10000, 0, -10000, "Room", "mB", "Room"},
    {-10000, 0, 0, "Room HF", "mB", "Room HF"},
    {0, 10, 0, "Room Rolloff", "", "Room Rolloff Factor"},
    {0.1f, 20, 1, "Decay Time", "s", "Decay Time"},
    {0.1f, 2, 0.5f, "Decay HF Ratio", "", "Decay HF Ratio"},
    {-10000, 1000, -10000, "Reflections", "mB", "Reflections"},
    {0, 0.3f, 0.02f, "Reflect Delay", "", "Reflections Delay"},
    {-10000, 2000, 0, "Reverb", "mB", "Reverb"},
    {0, 0.1f, 0.04f, "Reverb Delay", "s", "Reverb Delay"},
    {0, 100, 100, "Diffusion", "%", "Diffusion"},
    {0, 100, 100, "Density", "%", "Density"},
    {20, 20000, 5000, "HF Reference", "Hz", "HF Reference"},
    {-10000, 0, 0, "Room LF", "mB", "Room LF"},
    {20, 1000, 250, "LF Reference", "Hz", "LF Reference"},
};

// What create starts from before the defaults: room, room HF, rolloff, decay, HF ratio, reflections and their
// delay, reverb and its delay, diffusion, density, HF reference, room LF, LF reference.
const float INITIAL[SME_SFX_PROPERTIES] = {-100000, -10000, -10000, 0, 1.0f, 1.0f, -2602, 0.007f,
                                           200,     0.011f, 0,      0, 5000, 0,    250};

SmeSfxReverbState* Sfx(SmeDspPluginContext* context) {
    return SmeEffectState<SmeSfxReverbState>(context);
}

// 2 to the power (integer part of log2(samples + 1) + 1): always above the samples.
uint32_t RingLength(float samples) {
    // The power of two lets a mask wrap the index. 283.2 samples give n = 284.2, which is halved
    // eight times, so the length is 512.
    uint32_t length = 2;
    for (float n = samples + 1.0f; n >= 2.0f; n *= 0.5f)
        length *= 2;
    return length;
}

bool MakeLine(SmeSfxLine* line, float samples) {
    const uint32_t length = RingLength(samples);
    line->data = (float*)SME_MEM_CALLOC(sizeof(float) * length);
    // A failed allocation leaves null data and mask 0, which ClearLine and FreeLine can still be
    // given.
    line->mask = line->data ? length - 1 : 0;
    return line->data != nullptr;
}

void FreeLine(SmeSfxLine* line) {
    // Emptying the line afterwards means a second call hands over null, not a stale pointer.
    SME_MEM_FREE(line->data);
    *line = {};
}

void ClearLine(SmeSfxLine* line) {
    if (line->data) std::memset(line->data, 0, sizeof(float) * (line->mask + 1));
}

float Clamp(float value, float low, float high) {
    return value < low ? low : value > high ? high : value;
}

// ---- The network

void DspFree(SmeSfxDsp* d) {
    // Also cleans up after a DspInit that stopped halfway: the lines it did not reach are still
    // null.
    FreeLine(&d->preDelay);
    FreeLine(&d->diffuser[0]);
    FreeLine(&d->diffuser[1]);
    FreeLine(&d->reflection);
    for (SmeSfxLate& late : d->late)
        FreeLine(&late.line);
    SME_MEM_FREE(d->scratch);
    d->scratch = nullptr;
    d->scratchLength = 0;
}

// Sizes each line for the longest delay that Convert can ask of it, so later changes only move
// taps. On failure the lines made so far stay allocated, and the caller has to run DspFree.
int DspInit(SmeSfxDsp* d, int rate) {
    const float fs = (float)rate;
    d->rate = rate;
    const float spread = TAP_SPREAD * std::pow(1.29f, 6.0f);
    // 0.4 s is the greatest reflections delay plus the greatest reverb delay, 0.3 + 0.1, and
    // spread adds 0.086 s for the last tap. At 48000 Hz that is about 23340 samples in a ring of
    // 32768.
    if (!MakeLine(&d->preDelay, (spread + 0.4f) * fs)) return SFX_ERR_PREDELAY_LINE;
    const float diffusers[2] = {0.0059f, 0.0077f};
    for (int k = 0; k < 2; ++k) {
        if (!MakeLine(&d->diffuser[k], diffusers[k] * fs)) return SFX_ERR_ALLPASS_LINE;
        d->diffuserDelay[k] = (int)(diffusers[k] * fs);
    }
    if (!MakeLine(&d->reflection, 0.005f * std::pow(1.59f, 6.0f) * fs)) return SFX_ERR_REFLECTION_LINE;
    for (int i = 0; i < 7; ++i)
        d->reflectionTaps[i] = (int)(0.005f * std::pow(1.59f, (float)i) * fs);
    for (int i = 0; i < SME_SFX_LINES; ++i) {
        SmeSfxLate& late = d->late[i];
        // This is the delay at full density. Lower densities only shorten it, so the line made
        // here stays long enough.
        late.delay = 0.061f * std::pow(1.32f, (float)i);
        if (!MakeLine(&late.line, late.delay * fs)) return SFX_ERR_LATE_LINE;
        late.feedback.current = late.feedback.previous = (int)(fs * late.delay + 0.5f);
        late.outputTap = (int)(0.0015f * std::pow(1.47f, (float)i) * fs + 0.5f);
    }
    // A coefficient of 1 passes the input straight through the room filter.
    d->roomFilter = {1.0f, 1.0f};
    return 0;
}

// Silences the signal memory but keeps coefficients, taps and index, so the sound settings
// survive. The index may stay where it is because every line is zero.
void DspClear(SmeSfxDsp* d) {
    if (d->scratch) std::memset(d->scratch, 0, sizeof(float) * d->scratchLength);
    ClearLine(&d->preDelay);
    ClearLine(&d->diffuser[0]);
    ClearLine(&d->diffuser[1]);
    ClearLine(&d->reflection);
    for (SmeSfxLate& late : d->late) {
        ClearLine(&late.line);
        late.state = 0.0f;
    }
    d->s1 = d->s2 = d->z1 = d->z2 = 0.0f;
    std::memset(d->early, 0, sizeof d->early);
}

// Every ramp and crossfade ends: the next block starts from the values in use.
void DspSettle(SmeSfxDsp* d) {
    // Equal values also put At and Read on their short paths, so a block without changes costs no
    // interpolation.
    for (SmeSfxRamp* r : {&d->roomFilter, &d->reflections, &d->reverb, &d->rotation, &d->norm})
        r->previous = r->current;
    for (SmeSfxTap& t : d->taps)
        t.previous = t.current;
    for (SmeSfxLate& late : d->late) {
        late.feedback.previous = late.feedback.current;
        late.decay.previous = late.decay.current;
        late.damping.previous = late.damping.current;
    }
}

// A ramped value at frame j of a block of length l (weight = j / l).
inline float At(const SmeSfxRamp& r, float weight) {
    // The weight stops short of 1: in a block of 4 a ramp from 0 to 1 gives 0, 0.25, 0.5 and 0.75,
    // and the next block starts at 1.
    return r.current == r.previous ? r.current : r.previous + (r.current - r.previous) * weight;
}

// The write index counts down, so a sample written t frames ago lies at index + t. A moved tap
// fades between its two positions; jumping would click and sliding would bend the pitch.
inline float Read(const SmeSfxLine& line, uint32_t index, const SmeSfxTap& tap, float weight) {
    const float now = line.data[(index + (uint32_t)tap.current) & line.mask];
    if (tap.current == tap.previous) return now;
    const float before = line.data[(index + (uint32_t)tap.previous) & line.mask];
    return before + (now - before) * weight;
}

// Needs a length from 1 to scratchLength, which SfxProcess ensures. The mono sum takes in every
// channel, including those that are switched off for output.
void DspRun(SmeSfxDsp* d, const float* in, float* out, int n, uint32_t length, float dryGain, uint32_t enabled) {
    const size_t stride = (size_t)n;
    for (uint32_t f = 0; f < length; ++f) {
        const float dither = f & 1 ? -DITHER : DITHER;
        float sum = 0.0f;
        for (size_t c = 0; c < stride; ++c)
            sum += in[f * stride + c] + dither;
        d->scratch[f] = sum;
    }
    // Channel c takes lines c, c + n, c + 2n and so on: in stereo the left gets 0, 2, 4, 6 and the
    // right 1, 3, 5, 7. With more channels than lines there are no shares, and just the dry signal
    // is left.
    const int shares = n <= SME_SFX_LINES ? SME_SFX_LINES / n : 0;
    const float toWeight = 1.0f / (float)length;
    for (uint32_t j = 0; j < length; ++j) {
        const float weight = (float)j * toWeight;
        const uint32_t index = d->index;

        const float e = At(d->roomFilter, weight);
        // Two equal poles in series, which is why Convert gives each half of the room HF level.
        d->s1 = e * d->scratch[j] + (1.0f - e) * d->s1;
        d->s2 = e * d->s1 + (1.0f - e) * d->s2;
        float x = d->s2;
        if (d->shelfDb != 0.0f) {
            const float y = d->b0 * x + d->z1;
            // a1 and a2 are stored with their signs already turned, so they are added here.
            d->z1 = d->b1 * x + d->a1 * y + d->z2;
            d->z2 = d->b2 * x + d->a2 * y;
            x = y;
        }
        d->preDelay.data[index & d->preDelay.mask] = x;

        float s = At(d->reflections, weight) * Read(d->preDelay, index, d->taps[0], weight);
        for (int k = 0; k < 2; ++k) {
            SmeSfxLine& line = d->diffuser[k];
            // The same gain is taken from the output and fed into the line, so the diffuser smears
            // the sound in time without colouring its spectrum.
            const float v = line.data[(index + (uint32_t)d->diffuserDelay[k]) & line.mask] - DIFFUSER_GAIN * s;
            line.data[index & line.mask] = s + DIFFUSER_GAIN * v;
            s = v;
        }
        d->reflection.data[index & d->reflection.mask] = s;
        d->early[0] = s;
        for (int i = 0; i < 7; ++i)
            d->early[i + 1] = d->reflection.data[(index + (uint32_t)d->reflectionTaps[i]) & d->reflection.mask];

        const float reverb = At(d->reverb, weight), a = At(d->rotation, weight), w = At(d->norm, weight);
        float z[SME_SFX_LINES];
        for (int i = 0; i < SME_SFX_LINES; ++i) {
            SmeSfxLate& late = d->late[i];
            const float v = reverb * Read(d->preDelay, index, d->taps[i + 1], weight);
            const float fed = At(late.decay, weight) * Read(late.line, index, late.feedback, weight);
            // w scales all three rotation stages below at once; without it they would raise the
            // energy on every round and the loop would grow.
            const float y = w * (v + fed);
            const float damping = At(late.damping, weight);
            late.state = damping * y + (1.0f - damping) * late.state;
            z[i] = late.state;
        }
        // Each stage turns pairs of lines whose numbers differ in one bit, first (0,1), then
        // (0,2), then (0,4), so after three stages every line has reached every other. p and q are
        // copied first because both results need both old values.
        for (int span : {1, 2, 4}) {
            for (int i = 0; i < SME_SFX_LINES; ++i) {
                // Skips the upper line of a pair, which was handled together with the lower one.
                if (i & span) continue;
                const float p = z[i], q = z[i + span];
                z[i] = p + a * q;
                z[i + span] = q - a * p;
            }
        }
        for (int k = 0; k < SME_SFX_LINES; ++k) {
            SmeSfxLine& line = d->late[k].line;
            // Writing to the neighbouring line keeps the lines joined in a ring even at diffusion
            // 0, where the rotation mixes nothing.
            line.data[index & line.mask] = z[(k + 1) % SME_SFX_LINES];
        }

        const float dither = j & 1 ? -DITHER : DITHER;
        for (int c = 0; c < n; ++c) {
            const float input = in[j * stride + (size_t)c];
            // The channel limit is tested first, so the mask is never shifted beyond its channels.
            // Such a channel passes its input unchanged.
            if (c >= SME_EFFECT_MAX_CHANNELS || !(enabled >> c & 1)) {
                out[j * stride + (size_t)c] = input;
                continue;
            }
            float sum = 0.0f;
            for (int k = 0, i = c; k < shares; ++k, i += n) {
                const SmeSfxLate& late = d->late[i];
                sum += d->early[i] + late.line.data[(index + (uint32_t)late.outputTap) & late.line.mask];
            }
            if (dryGain != 0.0f) sum += dryGain * (input + dither);
            out[j * stride + (size_t)c] = sum;
        }
        // The index may wrap below 0: it is unsigned, and the masks still pick the right slot.
        d->index = index - 1;
    }
    DspSettle(d);
}

// ---- Conversions

// The pole g of y = (1 - g) x + g y' whose gain at `frequency` is x.
float Damping(float x, float frequency, int rate) {
    // No loss means no pole; this also keeps h from being 0 in the division below.
    if (x >= 1.0f) return 0.0f;
    const float q = x * x, c = std::cos(TWO_PI * frequency / (float)rate);
    const float e = 2.0f * (1.0f - c * q), h = q - 1.0f;
    const float root = e * e - 4.0f * h * h;
    // The squared gain leads to h g^2 + e g + h = 0, whose roots multiply to 1; this picks the one
    // below 1, the stable pole. For x = 0.5 at a quarter of the rate, e = 2 and h = -0.75 give g
    // of about 0.45.
    return Clamp((std::sqrt(root > 0.0f ? root : 0.0f) - e) / (2.0f * h), 0.0f, 0.99f);
}

// A second-order low shelf with amount in dB. a is the square root of the gain, so the response is
// a * a at 0 Hz and 1 at the top: -10 dB gives a = 0.562 and 0.316 at the bottom. The coefficients
// are not ramped.
void Shelf(SmeSfxDsp* d, float amount, float frequency) {
    d->shelfDb = amount;
    const float a = std::exp(amount * 0.057564627f);
    const float t = std::tan(PI * frequency / (float)d->rate), k = t / a;
    const float n = 1.0f / (k * (k + SQRT2) + 1.0f);
    d->b0 = n * (t * (t + SQRT2) + 1.0f);
    d->b1 = 2.0f * n * (t * t - 1.0f);
    d->b2 = n * (t * (t - SQRT2) + 1.0f);
    d->a1 = -2.0f * n * (k * k - 1.0f);
    d->a2 = -n * (k * (k - SQRT2) + 1.0f);
}

void Convert(SmeSfxReverbState* s, int index);

void ReverbGain(SmeSfxReverbState* s) {
    float mean = 0.0f;
    for (const SmeSfxLate& late : s->dsp.late)
        mean += late.decay.current * late.decay.current;
    mean /= (float)SME_SFX_LINES;
    // Equals 1 / (1 - mean), the energy that builds up as sound circulates. Dividing by its root
    // keeps long decays from getting louder: a mean of 0.75 gives 4 and halves the gain. A mean of
    // exactly 1 would divide by zero.
    const float d = mean != 1.0f ? mean / (1.0f - mean) + 1.0f : 1.0f;
    s->dsp.reverb.current =
        SQRT_EIGHTH * std::pow(10.0f, (s->properties[ROOM] + s->properties[REVERB]) / 2000.0f) / std::sqrt(d);
}

// Clamps the property in place, then computes what depends on it and calls on for values further
// down: density changes the delays, these change the decay gains, and those change the reverb
// gain. A new dependency has to be added to this chain.
void Convert(SmeSfxReverbState* s, int index) {
    std::atomic<float>* p = s->properties;
    SmeSfxDsp* d = &s->dsp;
    const float fs = (float)s->rate;
    switch (index) {
    case ROOM:
        p[ROOM] = Clamp(p[ROOM], -10000, 0);
        d->reflections.current = SQRT_EIGHTH * std::pow(10.0f, (p[ROOM] + p[REFLECTIONS]) / 2000.0f);
        ReverbGain(s);
        break;
    case ROOM_HF:
        p[ROOM_HF] = Clamp(p[ROOM_HF], -10000, 0);
        // Dividing by 4000 instead of 2000 halves the level for each of the two poles: -1000 mB
        // gives 0.562 per pole and 0.316 together, which is -10 dB.
        d->roomFilter.current = 1.0f - Damping(std::pow(10.0f, p[ROOM_HF] / 4000.0f), p[HF_REFERENCE], s->rate);
        break;
    case ROLLOFF: break;
    case DECAY_TIME:
    case DECAY_HF_RATIO:
        p[DECAY_TIME] = Clamp(p[DECAY_TIME], 0.1f, 10000.0f);
        p[DECAY_HF_RATIO] = Clamp(p[DECAY_HF_RATIO], 0.1f, 2.0f);
        for (SmeSfxLate& late : d->late) {
            // The loss in dB for one trip through this line, so that 60 dB are gone after the
            // decay time. A delay of 0.061 s and a decay of 1 s give -3.66 dB, a gain of 0.656.
            const float c = -60.0f / p[DECAY_TIME] * late.delay;
            late.decay.current = std::pow(10.0f, c / 20.0f);
            // The extra loss at the HF reference. A ratio of 0.5 doubles the -3.66 dB, so x is
            // 0.656 again; a ratio above 1 makes x exceed 1, and Damping then returns 0.
            const float x = std::pow(10.0f, (-60.0f / (p[DECAY_HF_RATIO] * p[DECAY_TIME]) * late.delay - c) / 20.0f);
            late.damping.current = 1.0f - Damping(x, p[HF_REFERENCE], s->rate);
        }
        ReverbGain(s);
        break;
    case REFLECTIONS:
        p[REFLECTIONS] = Clamp(p[REFLECTIONS], -10000, 1000);
        d->reflections.current = SQRT_EIGHTH * std::pow(10.0f, (p[ROOM] + p[REFLECTIONS]) / 2000.0f);
        break;
    case REFLECTIONS_DELAY: {
        p[REFLECTIONS_DELAY] = Clamp(p[REFLECTIONS_DELAY], 0.0f, 0.3f);
        const int tap = (int)(p[REFLECTIONS_DELAY] * fs);
        d->taps[0].current = tap < 1 ? 1 : tap;
        // The late taps are counted from the reflections delay, so they move with it.
        Convert(s, REVERB_DELAY);
        break;
    }
    case REVERB:
        p[REVERB] = Clamp(p[REVERB], -10000, 2000);
        ReverbGain(s);
        break;
    case REVERB_DELAY: {
        p[REVERB_DELAY] = Clamp(p[REVERB_DELAY], 0.0f, 0.1f);
        const float t = p[REFLECTIONS_DELAY] + p[REVERB_DELAY];
        const int first = (int)(t * fs);
        d->taps[1].current = first < 1 ? 1 : first;
        for (int k = 0; k < 7; ++k)
            d->taps[k + 2].current = (int)((t + TAP_SPREAD * std::pow(1.29f, (float)k)) * fs);
        break;
    }
    case DIFFUSION: {
        p[DIFFUSION] = Clamp(p[DIFFUSION], 0.0f, 100.0f);
        const float theta = p[DIFFUSION] * 0.01f * PI / 4.0f;
        const float c = std::cos(theta);
        // With the tangent here and the cubed cosine in norm, the three stages are true rotations
        // that keep the energy. Diffusion 100 gives an angle of 45 degrees, a tangent of 1 and a
        // norm of 0.354.
        d->rotation.current = std::tan(theta);
        d->norm.current = c * c * c;
        break;
    }
    case DENSITY: {
        p[DENSITY] = Clamp(p[DENSITY], 0.0f, 100.0f);
        const float ratio = p[DENSITY] / 100.0f;
        // The cube makes low densities shrink the delays strongly: density 50 gives 0.2125, so the
        // first line drops from 0.061 s to about 0.013 s.
        const float b = Clamp(0.9f * ratio * ratio * ratio + 0.1f, 0.1f, 1.0f);
        for (int i = 0; i < SME_SFX_LINES; ++i) {
            SmeSfxLate& late = d->late[i];
            late.delay = 0.061f * b * std::pow(1.32f, (float)i);
            late.feedback.current = (int)(fs * late.delay + 0.5f);
            late.outputTap = (int)(0.0015f * fs * std::pow(1.47f, (float)i) + 0.5f);
        }
        // The gain per trip depends on the delay; without this the decay time would shift with the
        // density.
        Convert(s, DECAY_TIME);
        break;
    }
    case HF_REFERENCE:
        p[HF_REFERENCE] = Clamp(p[HF_REFERENCE], 20.0f, 20000.0f);
        Convert(s, ROOM_HF);
        Convert(s, DECAY_TIME);
        break;
    case ROOM_LF:
    case LF_REFERENCE:
        p[ROOM_LF] = Clamp(p[ROOM_LF], -10000, 0);
        p[LF_REFERENCE] = Clamp(p[LF_REFERENCE], 20.0f, 1000.0f);
        Shelf(d, p[ROOM_LF] * 0.01f, p[LF_REFERENCE]);
        break;
    default: break;
    }
}

// ---- The effect

SmeResult SfxSet(SmeDspPluginContext* context, int index, float value) {
    SmeSfxReverbState* s = Sfx(context);
    if (index < 0 || index >= SME_SFX_PROPERTIES) return SME_ERR_INVALID_PARAM;
    if (index == DRY_LEVEL) {
        s->dryLevel.store(value, RELAXED);
        // mB to gain: -2000 gives 0.1.
        s->dryGain.store(std::pow(10.0f, value * 0.0005f), RELAXED);
        return SME_OK;
    }
    // Stored without clamping; Convert limits the value when the mixer takes it over.
    s->pending[index].store(IsInteger(index) ? std::round(value) : value, RELAXED);
    // Raised after the value is stored. The release pairs with the acquire in SfxProcess, so
    // whoever sees the flag also sees the value.
    s->pendingSet.store(true, std::memory_order_release);
    return SME_OK;
}

SmeResult SfxGet(SmeDspPluginContext* context, int index, float* value, char* text) {
    SmeSfxReverbState* s = Sfx(context);
    if (index < 0 || index >= SME_SFX_PROPERTIES) return SME_ERR_INVALID_PARAM;
    // The mixer applies pending values at a block's start: what it has not applied yet is not shown.
    const float v = index == DRY_LEVEL ? s->dryLevel.load(RELAXED) : s->properties[index].load(RELAXED);
    if (value) *value = v;
    if (IsInteger(index))
        SmeEffectText(text, "%d", (int)v);
    else
        SmeEffectText(text, "%f", v);
    return SME_OK;
}

SmeResult SfxRelease(SmeDspPluginContext* context) {
    // Keeps the lines from being freed while a block is being mixed.
    SmeCriticalSectionScope mixing(SmeEffectMixingLock(context));
    DspFree(&Sfx(context)->dsp);
    return SME_OK;
}

SmeResult SfxReset(SmeDspPluginContext* context) {
    DspClear(&Sfx(context)->dsp);
    return SME_OK;
}

SmeResult SfxCreate(SmeDspPluginContext* context) {
    // Comes before anything that can fail, so that DspFree finds a properly initialised network on
    // the error paths.
    SmeSfxReverbState* s = new (Sfx(context)) SmeSfxReverbState();
    s->lastMask = 0xFFFF;
    s->stages = 3;
    for (int i = 1; i < SME_SFX_PROPERTIES; ++i) {
        s->properties[i] = INITIAL[i];
        s->pending[i].store(INITIAL[i], RELAXED);
    }
    s->dryLevel.store(INITIAL[DRY_LEVEL], RELAXED);
    s->dryGain.store(0.0f, RELAXED);
    SmeResult result = SmeEffectFormat(context, &s->rate, nullptr, nullptr);
    if (result != SME_OK) return result;
    const uint32_t block = context->unit->system ? context->unit->system->blockLength : 1024;
    s->dsp.scratch = (float*)SME_MEM_CALLOC(sizeof(float) * (block ? block : 1));
    // At least 1, because SfxProcess advances by this length and would never finish with 0.
    s->dsp.scratchLength = block ? block : 1;
    if (!s->dsp.scratch || DspInit(&s->dsp, s->rate) != 0) {
        // The factory frees the unit without a release.
        DspFree(&s->dsp);
        return SME_ERR_MEMORY;
    }
    DspClear(&s->dsp);
    result = SmeEffectApplyDefaults(context);
    if (result != SME_OK) {
        DspFree(&s->dsp);
        return result;
    }
    // Copies everything without the comparison that SfxProcess makes: a default equal to its
    // initial value, such as the decay time of 1, would be skipped and never converted.
    for (int i = 1; i < SME_SFX_PROPERTIES; ++i)
        s->properties[i] = s->pending[i].load(RELAXED);
    // A separate loop, because Convert reads several properties at once and needs all of them in
    // place.
    for (int i = 1; i < SME_SFX_PROPERTIES; ++i)
        Convert(s, i);
    s->pendingSet.store(false, RELAXED);
    // Without this the first block would ramp up from the empty starting coefficients.
    DspSettle(&s->dsp);
    return SME_OK;
}

SmeResult SfxProcess(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int inChannels, int) {
    if (!in) return SME_OK;
    SmeSfxReverbState* s = Sfx(context);
    const uint32_t enabled = SmeEffectEnabled(context, inChannels);
    const uint32_t block = inChannels >= SME_EFFECT_MAX_CHANNELS ? 0xFFFFu : (1u << inChannels) - 1;
    if (!enabled) {
        SmeEffectCopy(in, out, length, inChannels);
        // Re-enabled channels start from silence.
        if (s->lastMask & block) {
            s->lastMask = context->unit->channelMask;
            DspClear(&s->dsp);
        }
        return SME_OK;
    }
    s->lastMask = context->unit->channelMask;
    // The flag is lowered before the values are read, so a change that arrives meanwhile raises it
    // again and is picked up by the next block at the latest.
    if (s->pendingSet.exchange(false, std::memory_order_acquire)) {
        for (int i = 1; i < SME_SFX_PROPERTIES; ++i) {
            const float value = s->pending[i].load(RELAXED);
            // Spares the costly powers and tangents for values that stayed the same. One that
            // Convert had clamped still differs from pending and is converted again, with the same
            // result.
            if (value == s->properties[i]) continue;
            s->properties[i] = value;
            Convert(s, i);
        }
    }
    const float dryGain = s->dryGain.load(RELAXED);
    // Blocks longer than the scratch run in parts; each part is a block of the network.
    for (uint32_t done = 0; done < length;) {
        // With a scratch of 1024, 2500 frames run as 1024, 1024 and 452. Ramps finish within the
        // first part, since DspRun settles at its end.
        const uint32_t part = length - done < s->dsp.scratchLength ? length - done : s->dsp.scratchLength;
        const size_t offset = (size_t)done * (size_t)inChannels;
        DspRun(&s->dsp, in + offset, out + offset, inChannels, part, dryGain, enabled);
        done += part;
    }
    return SME_OK;
}

} // namespace

const SmeDspPluginRecord* SmeSfxReverbEffectDescription() {
    // Built on the first call and shared afterwards, so the caller must not free it. The count of
    // 15 has to match SFX_PARAMS.
    static const SmeDspPluginRecord record = [] {
        SmeDspPluginRecord r;
        SmeEffectDescribe(&r, "SFX Reverb", 18, SFX_PARAMS, 15, sizeof(SmeSfxReverbState));
        r.create = SfxCreate;
        r.release = SfxRelease;
        r.reset = SfxReset;
        r.read = SfxProcess;
        r.setParameter = SfxSet;
        r.getParameter = SfxGet;
        return r;
    }();
    return &record;
}
