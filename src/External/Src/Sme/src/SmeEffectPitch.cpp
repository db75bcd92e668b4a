// "SME Pitch Shifter": a phase vocoder. Each channel is cut into Hann-windowed frames of N samples overlapping
// four times; every bin's true frequency is estimated from its phase advance, moved to the bin of its frequency
// times the pitch and resynthesised, so the pitch changes and the duration does not. The output lags the input
// by N - N/4 samples.
#include <cmath>
#include <cstring>
#include <new>

#include "SmeEffect.h"
#include "SmeEffectLocal.h"
#include "SmeMemory.h"
#include "SmeOs.h"

namespace {

// Shifts pitch by taking each channel apart into spectral frames and rebuilding them with scaled
// frequencies. PitchProcess hands each enabled channel to ProcessChannel, which queues samples and
// runs ComputeFrame whenever a quarter frame of new input has arrived. Queues and phases belong to
// a channel, while the window, cosine table and scratch arrays belong to the unit, so its channels
// must be computed one after another. PitchSet rebuilds the window and channel states when size or
// channel count changes, and takes the mixing lock only once it finds something to change.
constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;
constexpr int OVERLAP = 4;
constexpr int HANN_POINTS = 1024;

const SmeDspParamInfo PITCH_PARAMS[] = {
    {0.5f, 2, 1, "Pitch", "x",
     "Pitch value.  0.5 to 2.0.  Default = 1.0. 0.5 = one octave down, 2.0 = one octave up.  1.0 does not change "
     "the pitch."},
    {256, 4096, 1024, "FFT size", "",
     "FFT window size.  256, 512, 1024, 2048, 4096.  Default = 1024.  Increase this to reduce 'smearing'.  This "
     "effect is a warbling sound similar to when an mp3 is encoded at very low bitrates."},
    {1, 32, 4, "Overlap", "",
     "Window overlap.  1 to 32.  Default = 4.  Increase this to reduce 'tremolo' effect.  Increasing it by a factor "
     "of 2 doubles the CPU usage."},
    {0, 16, 0, "Max channels", "channels",
     "Maximum channels supported.  0 to 16.  0 = same as the engine's default output polyphony, 1 = mono, 2 = "
     "stereo etc.  See remarks for more.  Default = 0.  It is suggested to leave at 0!"},
};

SmePitchShifterState* Pitch(SmeDspPluginContext* context) {
    return SmeEffectState<SmePitchShifterState>(context);
}

// The rising half of a 1024-point Hann window.
const float* Hann() {
    // Built once, on first use. The 513 entries include the peak: h[0] is 0, h[256] is 0.5 and
    // h[512] is 1.
    static const auto table = [] {
        struct {
            float h[HANN_POINTS / 2 + 1];
        } t;
        for (int j = 0; j <= HANN_POINTS / 2; ++j)
            t.h[j] = 0.5f - 0.5f * std::cos(TWO_PI * (float)j / (float)HANN_POINTS);
        return t;
    }();
    return table.h;
}

void BuildWindow(float* window, int size, int overlap) {
    const float* h = Hann();
    // Each frame is windowed twice, before and after the transforms, so the division acts as norm
    // squared. At overlap 4 that equals size, which cancels the gain of the unscaled transform
    // pair; for size 1024 norm is 32.
    const float norm = std::sqrt((float)size * (float)overlap * 0.25f);
    for (int i = 0; i < size; ++i) {
        // Maps the index onto the 1024-point table and folds the falling half back: at size 1024,
        // i 768 becomes 256. At size 4096, i 1 gives 0.25 and is interpolated.
        float t = (float)i * (float)HANN_POINTS / (float)size;
        if (t > HANN_POINTS / 2) t = (float)HANN_POINTS - t;
        const int below = (int)t;
        const float fraction = t - (float)below;
        // At the peak there is no following entry to interpolate with, so it is read directly.
        const float v = below >= HANN_POINTS / 2 ? h[HANN_POINTS / 2] : h[below] + (h[below + 1] - h[below]) * fraction;
        window[i] = v / norm;
    }
}

void ClearChannel(SmePitchShiftChannel* c, const SmePitchShifterState* s) {
    // Wipes the pointers too, so they are set again below. They are borrowed from the unit's
    // record, not owned. Position 0 marks the channel as fresh for ProcessChannel.
    std::memset(c, 0, sizeof *c);
    c->window = s->window;
    c->cosine = s->cosine;
    c->size = s->size;
    c->log2Size = s->log2Size;
}

int Log2(int size) {
    int bits = 0;
    for (int n = size; n > 1; n >>= 1)
        ++bits;
    return bits;
}

// In place over `size` interleaved complex values; sign -1 forward, +1 inverse (unscaled).
void Fft(float* data, int size, int log2Size, int sign, const float* cosine) {
    // Puts the values in bit-reversed order, with j counting in reverse: at size 8, i 1, 2, 3 give
    // j 4, 2, 6. Swapping only when i < j keeps a pair from being swapped back.
    for (int i = 1, j = 0; i < size; ++i) {
        int bit = size >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
    }
    for (int stage = 1; stage <= log2Size; ++stage) {
        const int span = 1 << stage, half = span >> 1;
        for (int k = 0; k < half; ++k) {
            const float x = (float)k / (float)span;
            // The table takes cycles, and a cosine a quarter cycle back is the sine, so both parts
            // of the twiddle factor come from one table.
            const float wr = SmeEffectCos(cosine, x), wi = (float)sign * SmeEffectCos(cosine, x - 0.25f);
            for (int i = k; i < size; i += span) {
                float* a = data + 2 * i;
                float* b = data + 2 * (i + half);
                const float tr = b[0] * wr - b[1] * wi, ti = b[0] * wi + b[1] * wr;
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
        }
    }
}

void ComputeFrame(SmePitchShifterState* s, SmePitchShiftChannel* c) {
    // For N 1024 the step is 256 and the latency 768. At 48000 Hz a bin is 46.875 Hz wide, and the
    // expected advance is π/2 per bin index.
    const int n = s->size, half = n / 2, step = n / OVERLAP, latency = n - step;
    const float binWidth = (float)s->rate / (float)n;
    const float expected = TWO_PI * (float)step / (float)n;
    float* w = s->workspace;
    for (int k = 0; k < n; ++k) {
        w[2 * k] = c->inQueue[k] * c->window[k];
        w[2 * k + 1] = 0.0f;
    }
    Fft(w, n, s->log2Size, -1, s->cosine);

    for (int k = 0; k <= half; ++k) {
        const float re = w[2 * k], im = w[2 * k + 1];
        // Doubled to stand in for the negative-frequency half, which is left empty in the
        // resynthesis.
        s->magnitude[k] = 2.0f * std::sqrt(re * re + im * im);
        float phase;
        if (im == 0.0f)
            phase = 0.0f;
        else if (re == 0.0f)
            phase = im > 0.0f ? PI / 2.0f : -PI / 2.0f;
        else
            phase = std::atan2(im, re);
        float d = phase - c->lastPhase[k];
        c->lastPhase[k] = phase;
        d -= (float)k * expected;
        // Removes whole turns by making q even, away from zero. For d = 4, q goes from 1 to 2 and
        // d becomes 4 - 2π, about -2.28.
        long q = (long)(d / PI);
        if (q & 1) q += q >= 0 ? 1 : -1;
        d -= PI * (float)q;
        // The leftover phase is the distance from the bin's centre: π/2 over one step means
        // exactly one bin width.
        s->frequency[k] = (float)k * binWidth + d * (float)OVERLAP * binWidth / TWO_PI;
    }

    // Needed for every frame, because the magnitudes below are added up and some bins may receive
    // nothing.
    std::memset(s->synthMagnitude, 0, sizeof(float) * (size_t)(half + 1));
    std::memset(s->synthFrequency, 0, sizeof(float) * (size_t)(half + 1));
    for (int k = 0; k <= half; ++k) {
        // At pitch 2, bin 100 moves to 200, and bins above half are dropped. At 0.5, bins 100 and
        // 101 both land on 50: their magnitudes add and the later frequency wins.
        const int j = (int)((float)k * s->pitch);
        if (j > half) continue;
        s->synthFrequency[j] = s->frequency[k] * s->pitch;
        s->synthMagnitude[j] += s->magnitude[k];
    }

    for (int k = 0; k <= half; ++k) {
        // Inverts the frequency estimate above, turning the new frequency back into a phase
        // advance per step. Summing it per bin keeps successive frames continuous.
        const float d =
            (s->synthFrequency[k] - (float)k * binWidth) / binWidth * TWO_PI / (float)OVERLAP + (float)k * expected;
        float& phase = c->sumPhase[k];
        phase += d;
        // Drops whole turns so the sum does not grow without limit: 7 becomes about 0.72, while 4
        // stays as it is.
        if (phase > PI || phase < -PI) phase -= TWO_PI * (float)(long)(phase / TWO_PI);
        const float turns = phase / TWO_PI;
        w[2 * k] = s->synthMagnitude[k] * SmeEffectCos(s->cosine, turns);
        w[2 * k + 1] = s->synthMagnitude[k] * SmeEffectCos(s->cosine, turns - 0.25f);
    }
    // Clears the upper bins left over from the forward transform. Only the real part of the
    // inverse is used afterwards.
    std::memset(w + 2 * (half + 1), 0, sizeof(float) * (size_t)(2 * (n - half - 1)));
    Fft(w, n, s->log2Size, 1, s->cosine);

    for (int k = 0; k < n; ++k)
        c->accumulator[k] += c->window[k] * w[2 * k];
    // The first step samples have now received all their overlapping frames and are ready for
    // output. They must be copied out before the shift, and the freed tail zeroed for the next
    // frame to add into.
    std::memcpy(c->outQueue, c->accumulator, sizeof(float) * (size_t)step);
    std::memmove(c->accumulator, c->accumulator + step, sizeof(float) * (size_t)latency);
    std::memset(c->accumulator + latency, 0, sizeof(float) * (size_t)step);
    // Keeps the newest latency samples as the start of the next frame; ProcessChannel fills in the
    // rest.
    std::memmove(c->inQueue, c->inQueue + step, sizeof(float) * (size_t)latency);
}

void ProcessChannel(SmePitchShifterState* s, SmePitchShiftChannel* c, const float* in, float* out, uint32_t length,
                    size_t stride) {
    float sum = 0.0f;
    for (uint32_t f = 0; f < length; ++f)
        sum += std::fabs(in[f * stride]);
    // A block whose absolute samples sum to less than 0.001 gives silence and skips the
    // transforms. Queues, position and a pending reset stay as they were.
    if (sum < 0.001f) {
        for (uint32_t f = 0; f < length; ++f)
            out[f * stride] = 0.0f;
        return;
    }
    const int n = s->size, latency = n - n / OVERLAP;
    // A cleared channel starts filling behind latency zeros. Afterwards the position stays between
    // latency and n - 1.
    if (c->position == 0) c->position = latency;
    // A pitch change makes the accumulated phases meaningless, so they restart here, on the
    // mixer's side.
    if (c->resetPending) {
        std::memset(c->lastPhase, 0, sizeof c->lastPhase);
        std::memset(c->sumPhase, 0, sizeof c->sumPhase);
        c->resetPending = false;
    }
    for (uint32_t f = 0; f < length; ++f) {
        // The input is read before the output is written, so the two may be the same buffer. For N
        // 1024, positions 768 to 1023 pair with output slots 0 to 255.
        c->inQueue[c->position] = in[f * stride];
        out[f * stride] = c->outQueue[c->position - latency];
        if (++c->position >= n) {
            c->position = latency;
            ComputeFrame(s, c);
        }
    }
}

// Takes no lock itself; PitchSet holds the mixing lock when it calls this. Window, size and pitch
// are kept.
SmeResult PitchReset(SmeDspPluginContext* context) {
    SmePitchShifterState* s = Pitch(context);
    for (int i = 0; s->states && i < s->channels; ++i)
        ClearChannel(&s->states[i], s);
    std::memset(s->workspace, 0, sizeof s->workspace);
    std::memset(s->magnitude, 0, sizeof s->magnitude);
    std::memset(s->frequency, 0, sizeof s->frequency);
    std::memset(s->synthMagnitude, 0, sizeof s->synthMagnitude);
    std::memset(s->synthFrequency, 0, sizeof s->synthFrequency);
    return SME_OK;
}

void FreeStates(SmePitchShifterState* s) {
    SME_MEM_FREE(s->states);
    s->states = nullptr;
    s->channels = 0;
}

SmeResult PitchSet(SmeDspPluginContext* context, int index, float value) {
    SmePitchShifterState* s = Pitch(context);
    SmeCriticalSection* mixingLock = SmeEffectMixingLock(context);
    bool locked = false;
    // Enters the lock at most once however often it is called. Every return after this point has
    // to go through finish, or the lock would stay held.
    auto lock = [&] {
        if (!locked && mixingLock) SmeOsCriticalSectionEnter(mixingLock);
        locked = true;
    };
    auto finish = [&](SmeResult result) {
        if (locked && mixingLock) SmeOsCriticalSectionLeave(mixingLock);
        return result;
    };
    const float pitch = s->pitch;
    const int size = s->size, overlap = s->overlap;
    switch (index) {
    case 0: {
        const float wanted = value == 0.0f ? 1.0f : value;
        if (wanted != s->pitch) {
            lock(); // the mixer reads the pitch and the channels' reset flags
            s->pitch = wanted;
        }
        break;
    }
    case 1: {
        // Rounds up to a power of two, which the transform requires: 1000 gives 1024, 1025 gives
        // 2048, and 4096 is the ceiling.
        int n = 256;
        while (n < SME_PITCH_MAX_SIZE && (float)n < value)
            n *= 2;
        if (n != s->size) {
            lock();
            s->size = n;
        }
        break;
    }
    case 2:
        if (s->overlap != OVERLAP) lock();
        // The requested value is ignored, since ComputeFrame works with the fixed overlap.
        s->overlap = OVERLAP;
        break;
    case 3: s->maxChannels = (int)value; break;
    default: break;
    }
    int rate = 0, channels = 0;
    SmeResult result = SmeEffectFormat(context, &rate, &channels, nullptr);
    if (result != SME_OK) return finish(result);
    // A maximum of 0 means the system's output channel count.
    if (s->maxChannels) channels = s->maxChannels;
    if (channels != s->channels) lock();
    if (rate != s->rate) {
        lock();
        s->rate = rate;
    }
    if (s->size != size || s->overlap != overlap) {
        s->log2Size = Log2(s->size);
        if (!s->states) return finish(SME_ERR_INVALID_HANDLE);
        BuildWindow(s->window, s->size, s->overlap);
        // Gives the new size to each channel and clears queues that were filled at the old one.
        PitchReset(context);
    }
    if (channels != s->channels || !s->states) {
        FreeStates(s);
        if (channels > 0) {
            s->states = (SmePitchShiftChannel*)SME_MEM_ALLOC(sizeof(SmePitchShiftChannel) * (size_t)channels);
            if (!s->states) return finish(SME_ERR_MEMORY);
            s->channels = channels;
            for (int i = 0; i < channels; ++i)
                ClearChannel(&s->states[i], s);
        }
    }
    // Only flags the channels; ProcessChannel clears the phases at its next block that is not
    // silent.
    if (s->pitch != pitch)
        for (int i = 0; i < s->channels; ++i)
            s->states[i].resetPending = true;
    return finish(SME_OK);
}

SmeResult PitchGet(SmeDspPluginContext* context, int index, float* value, char* text) {
    SmePitchShifterState* s = Pitch(context);
    switch (index) {
    case 0:
        if (value) *value = s->pitch;
        SmeEffectText(text, "%.02f", s->pitch);
        return SME_OK;
    case 1:
    case 2:
    case 3: {
        const int v = index == 1 ? s->size : index == 2 ? s->overlap : s->maxChannels;
        if (value) *value = (float)v;
        SmeEffectText(text, "%d", v);
        return SME_OK;
    }
    default: return SME_OK;
    }
}

SmeResult PitchCreate(SmeDspPluginContext* context) {
    SmePitchShifterState* s = new (Pitch(context)) SmePitchShifterState();
    SmeEffectCosFill(s->cosine);
    // Set before the defaults, because the FFT size is applied before the overlap and BuildWindow
    // would otherwise divide by zero. The pitch default, applied first, allocates the channel
    // states that the size change requires.
    s->overlap = OVERLAP;
    s->pitch = 1.0f;
    return SmeEffectApplyDefaults(context);
}

SmeResult PitchRelease(SmeDspPluginContext* context) {
    SmeCriticalSectionScope mixing(SmeEffectMixingLock(context));
    FreeStates(Pitch(context));
    return SME_OK;
}

SmeResult PitchProcess(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int inChannels, int) {
    if (!in) return SME_OK;
    SmePitchShifterState* s = Pitch(context);
    const uint32_t enabled = SmeEffectEnabled(context, inChannels);
    // With fewer channel states than input channels, the whole block passes through unshifted.
    if (s->channels < inChannels || !s->states || !enabled) {
        SmeEffectCopy(in, out, length, inChannels);
        return SME_OK;
    }
    const size_t n = (size_t)inChannels;
    for (int c = 0; c < inChannels; ++c) {
        if (c < SME_EFFECT_MAX_CHANNELS && (enabled >> c & 1)) {
            // Samples are interleaved, so a channel starts at its own index and advances by the
            // channel count.
            ProcessChannel(s, &s->states[c], in + c, out + c, length, n);
        } else {
            for (uint32_t f = 0; f < length; ++f)
                out[f * n + c] = in[f * n + c];
        }
    }
    return SME_OK;
}

} // namespace

const SmeDspPluginRecord* SmePitchShifterEffectDescription() {
    static const SmeDspPluginRecord record = [] {
        SmeDspPluginRecord r;
        // Zero-fills the record first, so the callbacks must be assigned after it.
        SmeEffectDescribe(&r, "SME Pitch Shifter", 11, PITCH_PARAMS, 4, sizeof(SmePitchShifterState));
        r.create = PitchCreate;
        r.release = PitchRelease;
        r.reset = PitchReset;
        r.read = PitchProcess;
        r.setParameter = PitchSet;
        r.getParameter = PitchGet;
        return r;
    }();
    return &record;
}
