// The modulated delays: "SME Chorus" (three taps 90 degrees apart) and "SME Flange" read an interleaved 16-bit
// line at positions that a low-frequency cosine moves. Each line is made once at create, sized for the longest
// delay, and a delay change only changes the length in use, under the mixing lock.
#include <cstring>
#include <new>

#include "SmeEffect.h"
#include "SmeEffectLocal.h"
#include "SmeMemory.h"
#include "SmeOs.h"

namespace {

// Mixes a signal with delayed copies of itself whose delay sweeps slowly. Create allocates the
// line and then applies the defaults through the set-parameter callbacks, which derive the length
// in use and the phase step; process then works frame by frame. Samples are floats outside and
// 16-bit integers in the line, so whatever is stored passes through Saturate. The write index runs
// forward, and a read position is that index plus an offset, wrapped at the length: offset 0 reads
// the oldest frame, and a larger offset means a shorter delay. Set and release change the line's
// state under the mixing lock.
int16_t Saturate(float v) {
    if (v > 32767.0f) return 32767;
    // The range is checked before the cast, because converting a float outside it to int16_t is
    // undefined. The cast drops the fraction, so 100.9 is stored as 100.
    if (v >= -32768.0f) return (int16_t)v;
    return -32768; // below the range, and not a number
}

// The line holds (length + 1) frames of n channels: the extra frame is the interpolation's guard.
bool LineFits(uint32_t bytes, uint32_t length, int channels) {
    // The channel count is tested first, as a negative one would turn huge in size_t. The 2 is
    // bytes per sample: 9600 frames of stereo need 9601 × 2 × 2 = 38404 bytes.
    return channels > 0 && ((size_t)length + 1) * (size_t)channels * 2 <= bytes;
}

// ---- Chorus

const SmeDspParamInfo CHORUS_PARAMS[] = {
    {0, 1, 0.5f, "Dry mix", "", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.5."},
    {0, 1, 0.5f, "Wet mix tap 1", "", "Volume of 1st chorus tap.  0.0 to 1.0.  Default = 0.5."},
    {0, 1, 0.5f, "Wet mix tap 2", "",
     "Volume of 2nd chorus tap. This tap is 90 degrees out of phase of the first tap.  0.0 to 1.0.  Default = 0.5."},
    {0, 1, 0.5f, "Wet mix tap 3", "",
     "Volume of 3rd chorus tap. This tap is 90 degrees out of phase of the second tap.  0.0 to 1.0.  Default = "
     "0.5."},
    {0, 100, 40, "Delay", "ms", "Chorus delay in ms.  0.1 to 100.0.  Default = 40.0 ms."},
    {0, 20, 0.8f, "Rate", "hz", "Chorus modulation rate in hz.  0.0 to 20.0.  Default = 0.8 hz."},
    {0, 1, 0.03f, "Depth", "", "Chorus modulation depth.  0.0 to 1.0.  Default = 0.03."},
    {0, 1, 0, "Feedback", "",
     "Chorus feedback.  Controls how much of the wet signal gets fed back into the chorus buffer.  0.0 to 1.0.  "
     "Default = 0.0."},
};

SmeChorusState* Chorus(SmeDspPluginContext* context) {
    return SmeEffectState<SmeChorusState>(context);
}

// Takes no lock itself; ChorusSet calls it with the mixing lock held. It clears the whole
// allocation, guard frame included, and leaves the phase and offsets as they are.
SmeResult ChorusReset(SmeDspPluginContext* context) {
    SmeChorusState* s = Chorus(context);
    s->position = 0;
    if (s->line) std::memset(s->line, 0, s->lineBytes);
    return SME_OK;
}

SmeResult ChorusSet(SmeDspPluginContext* context, int index, float value) {
    SmeChorusState* s = Chorus(context);
    SmeCriticalSectionScope mixing(SmeEffectMixingLock(context));
    const float delay = s->delay;
    switch (index) {
    case 0: s->dry = value; break;
    case 1:
    case 2:
    case 3: s->tap[index - 1] = value; break;
    case 4: s->delay = value; break;
    case 5: s->rate = value; break;
    case 6: s->depth = value; break;
    case 7: s->feedback = value; break;
    default: break;
    }
    // Only a changed delay resizes and clears the line, so the other parameters can move without
    // losing what it holds.
    if (s->delay != delay) {
        // The length is twice the delay because the taps swing from the middle of the line: 40 ms
        // at 48000 Hz is 1920 frames, so the length is 3840. The minimum of 4 matches the check in
        // ChorusProcess.
        const uint32_t length = 2 * (uint32_t)(int)(s->delay * (float)s->outputRate * 0.001f);
        s->length = length < 4 ? 4 : length;
        ChorusReset(context);
    }
    // Cycles per frame. ChorusCreate keeps the output rate at 1 or more, so the divisor is not
    // zero.
    s->increment = s->rate / (float)s->outputRate;
    return SME_OK;
}

SmeResult ChorusGet(SmeDspPluginContext* context, int index, float* value, char* text) {
    SmeChorusState* s = Chorus(context);
    // The order must match CHORUS_PARAMS and the cases of ChorusSet.
    const float values[] = {s->dry, s->tap[0], s->tap[1], s->tap[2], s->delay, s->rate, s->depth, s->feedback};
    // An unknown index leaves value and text untouched and still succeeds.
    if (index < 0 || index >= 8) return SME_OK;
    if (value) *value = values[index];
    SmeEffectText(text, "%.02f", values[index]);
    return SME_OK;
}

SmeResult ChorusCreate(SmeDspPluginContext* context) {
    // Value-initialisation zeroes the record. The default delay of 40 therefore counts as a change
    // in ChorusSet and gives the line its first length.
    SmeChorusState* s = new (Chorus(context)) SmeChorusState();
    s->lastMask = 0xFFFF;
    SmeEffectCosFill(s->cosine);
    int rate = 0, channels = 0, maxInput = 0;
    SmeResult result = SmeEffectFormat(context, &rate, &channels, &maxInput);
    if (result != SME_OK) return result;
    s->outputRate = rate > 0 ? rate : 1;
    const int widest = channels > maxInput ? channels : maxInput;
    // Room for 200 ms per channel, because ChorusSet doubles a delay of up to 100 ms; the extra
    // 1024 bytes take in the guard frame. Stereo at 48000 Hz gives 2 × 9600 × 2 + 1024 = 39424
    // bytes.
    s->lineBytes = (uint32_t)(widest * (rate * 200 / 1000)) * 2 + 1024;
    s->line = (int16_t*)SME_MEM_CALLOC(s->lineBytes);
    if (!s->line) return SME_ERR_MEMORY;
    s->phase = 0;
    return SmeEffectApplyDefaults(context);
}

SmeResult ChorusRelease(SmeDspPluginContext* context) {
    SmeChorusState* s = Chorus(context);
    SmeCriticalSectionScope mixing(SmeEffectMixingLock(context));
    SME_MEM_FREE(s->line);
    // With a null line, ChorusProcess passes its input through and ChorusReset skips the clearing.
    s->line = nullptr;
    return SME_OK;
}

SmeResult ChorusProcess(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int inChannels, int) {
    if (!in) return SME_OK;
    SmeChorusState* s = Chorus(context);
    const uint32_t n = inChannels > 0 ? (uint32_t)inChannels : 0;
    const uint32_t mask = context->unit->channelMask;
    // A channel switched on or off has its history wiped, so that old samples are not heard when
    // it comes back.
    if (mask != s->lastMask) {
        const uint32_t changed = mask ^ s->lastMask;
        const size_t samples = s->lineBytes / 2;
        // With no channels this loop does not run, which also keeps the inner loop from stepping
        // by zero.
        for (uint32_t c = 0; s->line && c < n && c < SME_EFFECT_MAX_CHANNELS; ++c)
            if (changed >> c & 1)
                for (size_t i = c; i < samples; i += n)
                    s->line[i] = 0;
        s->lastMask = mask;
    }
    const uint32_t enabled = SmeEffectEnabled(context, inChannels);
    const uint32_t L = s->length;
    // The block passes through unchanged when it has more channels than the line can hold at this
    // length.
    if (!enabled || !s->line || L < 4 || !LineFits(s->lineBytes, L, inChannels)) {
        SmeEffectCopy(in, out, length, inChannels);
        return SME_OK;
    }
    if (s->position >= L) s->position = 0;
    const float half = (float)(L / 2);
    const float g = s->depth * 0.5f;
    int16_t* line = s->line;
    for (uint32_t f = 0; f < length; ++f) {
        const size_t frame = (size_t)f * n;
        const uint32_t w = s->position;
        uint32_t r[3];
        float fraction[3];
        // Each tap uses the offset computed at the end of the previous frame. With L 3840, w 3000
        // and offset 1920.25, the read frame is 4920 % 3840 = 1080 and the fraction 0.25.
        for (int i = 0; i < 3; ++i) {
            const uint32_t whole = (uint32_t)(int)s->offset[i];
            r[i] = (whole + w) % L;
            fraction[i] = s->offset[i] - (float)whole;
        }
        for (uint32_t c = 0; c < n; ++c) {
            const float x = in[frame + c];
            if (!(enabled >> c & 1)) {
                out[frame + c] = x;
                continue;
            }
            float t[3];
            // Blends the two neighbouring frames, 0.75 and 0.25 for a fraction of 0.25. When r is
            // L - 1, the second one is the guard frame, so no further wrap is needed. The reads
            // come before the write below, so a tap at w still finds the frame from L frames ago.
            for (int i = 0; i < 3; ++i)
                t[i] = (float)line[c + n * r[i]] * (1.0f - fraction[i]) + fraction[i] * (float)line[c + n * (r[i] + 1)];
            const float a = s->tap[0] * t[0] + s->dry * x * 32768.0f + s->tap[1] * t[1] + s->tap[2] * t[2];
            // Feedback returns the whole mix, dry part included, so the sum can leave the 16-bit
            // range and has to be clamped.
            line[c + n * w] = Saturate(s->feedback * a + x * 32767.0f);
            out[frame + c] = a / 32767.0f;
        }
        // Frame 0 has just been rewritten, so its copy in guard frame L must follow, or
        // interpolation across the end would use a stale value.
        if (w == 0)
            for (uint32_t c = 0; c < n; ++c)
                if (enabled >> c & 1) line[c + (size_t)n * L] = line[c];
        s->position = w + 1 >= L ? 0 : w + 1;
        // Each offset swings between half and half + L × depth. At L 3840 and depth 0.03 that is
        // 1920 to 2035.2, a delay of 1920 down to 1804.8 frames. The cosine takes its argument in
        // cycles, so 0.25 is 90 degrees.
        s->offset[0] = half + (float)L * g * (SmeEffectCos(s->cosine, s->phase - 0.25f) + 1.0f);
        s->offset[1] = half + (float)L * g * (SmeEffectCos(s->cosine, s->phase) + 1.0f);
        s->offset[2] = half + (float)L * g * (SmeEffectCos(s->cosine, s->phase + 0.25f) + 1.0f);
        s->phase += s->increment;
    }
    return SME_OK;
}

// ---- Flange

const SmeDspParamInfo FLANGE_PARAMS[] = {
    {0, 1, 0.45f, "Drymix", "%", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.45."},
    {0, 1, 0.55f, "Wetmix", "%", "Volume of flange signal to pass to output.  0.0 to 1.0. Default = 0.55."},
    {0.01f, 1, 1, "Depth", "", "Flange depth.  0.01 to 1.0.  Default = 1.0."},
    {0, 20, 0.1f, "Rate", "hz", "Flange speed in hz.  0.0 to 20.0.  Default = 0.1."},
};

SmeFlangeState* Flange(SmeDspPluginContext* context) {
    return SmeEffectState<SmeFlangeState>(context);
}

SmeResult FlangeReset(SmeDspPluginContext* context) {
    SmeFlangeState* s = Flange(context);
    s->position = 0;
    if (s->line) std::memset(s->line, 0, s->lineBytes);
    return SME_OK;
}

SmeResult FlangeSet(SmeDspPluginContext* context, int index, float value) {
    SmeFlangeState* s = Flange(context);
    SmeCriticalSectionScope mixing(SmeEffectMixingLock(context));
    const float depth = s->depth;
    switch (index) {
    case 0: s->dry = value; break;
    case 1: s->wet = value; break;
    case 2: s->depth = value; break;
    case 3: s->rate = value; break;
    default: break;
    }
    // Depth sets the line length as well as the sweep, so changing it restarts the line from
    // silence.
    if (s->depth != depth) {
        // 10 ms at full depth: 480 frames at 48000 Hz, and 240 at depth 0.5. Small depths are held
        // at 4 frames, the least FlangeProcess accepts.
        const uint32_t length = (uint32_t)(int)((float)s->outputRate * s->depth * 10.0f * 0.001f);
        s->length = length < 4 ? 4 : length;
        FlangeReset(context);
    }
    s->increment = s->rate / (float)s->outputRate;
    return SME_OK;
}

SmeResult FlangeGet(SmeDspPluginContext* context, int index, float* value, char* text) {
    SmeFlangeState* s = Flange(context);
    float v = 0;
    switch (index) {
    case 0:
    case 1:
        // The text shows a percentage while the value stays a fraction: 0.45 is returned as 0.45
        // and printed as 45.0.
        v = index == 0 ? s->dry : s->wet;
        SmeEffectText(text, "%.1f", v * 100.0f);
        break;
    case 2:
    case 3:
        v = index == 2 ? s->depth : s->rate;
        SmeEffectText(text, "%.02f", v);
        break;
    default: return SME_OK;
    }
    if (value) *value = v;
    return SME_OK;
}

SmeResult FlangeCreate(SmeDspPluginContext* context) {
    SmeFlangeState* s = new (Flange(context)) SmeFlangeState();
    SmeEffectCosFill(s->cosine);
    int rate = 0, channels = 0, maxInput = 0;
    SmeResult result = SmeEffectFormat(context, &rate, &channels, &maxInput);
    if (result != SME_OK) return result;
    s->outputRate = rate > 0 ? rate : 1;
    // Sized for the widest block the unit can receive, not only the output's channels.
    const int widest = channels > maxInput ? channels : maxInput;
    // Holds 40 ms per channel, four times the longest length FlangeSet chooses, plus 1024 bytes
    // that cover the guard frame.
    s->lineBytes = (uint32_t)((rate * 40 / 1000) * widest) * 2 + 1024;
    s->line = (int16_t*)SME_MEM_CALLOC(s->lineBytes);
    if (!s->line) return SME_ERR_MEMORY;
    s->phase = 0;
    return SmeEffectApplyDefaults(context);
}

SmeResult FlangeRelease(SmeDspPluginContext* context) {
    SmeFlangeState* s = Flange(context);
    SmeCriticalSectionScope mixing(SmeEffectMixingLock(context));
    SME_MEM_FREE(s->line);
    s->line = nullptr;
    return SME_OK;
}

SmeResult FlangeProcess(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int inChannels, int) {
    if (!in) return SME_OK;
    SmeFlangeState* s = Flange(context);
    const uint32_t n = inChannels > 0 ? (uint32_t)inChannels : 0;
    const uint32_t enabled = SmeEffectEnabled(context, inChannels);
    const uint32_t L = s->length;
    if (!enabled || !s->line || L < 4 || !LineFits(s->lineBytes, L, inChannels)) {
        SmeEffectCopy(in, out, length, inChannels);
        return SME_OK;
    }
    if (s->position >= L) s->position = 0;
    int16_t* line = s->line;
    for (uint32_t f = 0; f < length; ++f) {
        const size_t frame = (size_t)f * n;
        const uint32_t w = s->position;
        const uint32_t whole = (uint32_t)(int)s->offset;
        const uint32_t r = (whole + w) % L;
        const float fraction = s->offset - (float)whole;
        for (uint32_t c = 0; c < n; ++c) {
            const float x = in[frame + c];
            if (!(enabled >> c & 1)) {
                out[frame + c] = x;
                continue;
            }
            // Both samples are read before the slot at w is overwritten. Only the input is stored,
            // so unlike the chorus there is no feedback.
            const float a = (float)line[c + n * r], b = (float)line[c + n * (r + 1)];
            line[c + n * w] = Saturate(x * 32768.0f);
            out[frame + c] = s->wet * (a / 32768.0f * (1.0f - fraction) + fraction * b / 32768.0f) + s->dry * x;
        }
        if (w == 0)
            for (uint32_t c = 0; c < n; ++c)
                if (enabled >> c & 1) line[c + (size_t)n * L] = line[c];
        s->position = w + 1 >= L ? 0 : w + 1;
        // The offset sweeps from 0 to (L - 1) × depth. At L 480 and depth 1 that is 0 to 479, a
        // delay from 480 frames down to 1.
        s->offset = (SmeEffectCos(s->cosine, s->phase - 0.25f) + 1.0f) * (float)(L - 1) * (s->depth * 0.5f);
        s->phase += s->increment;
    }
    return SME_OK;
}

} // namespace

const SmeDspPluginRecord* SmeFlangeEffectDescription() {
    static const SmeDspPluginRecord record = [] {
        SmeDspPluginRecord r;
        // Must come before the callbacks are assigned, because it zero-fills the record. The count
        // has to match FLANGE_PARAMS.
        SmeEffectDescribe(&r, "SME Flange", 7, FLANGE_PARAMS, 4, sizeof(SmeFlangeState));
        r.create = FlangeCreate;
        r.release = FlangeRelease;
        r.reset = FlangeReset;
        r.read = FlangeProcess;
        r.setParameter = FlangeSet;
        r.getParameter = FlangeGet;
        return r;
    }();
    return &record;
}

const SmeDspPluginRecord* SmeChorusEffectDescription() {
    // Built once, on the first call; later calls return the same record, which the caller must not
    // free.
    static const SmeDspPluginRecord record = [] {
        SmeDspPluginRecord r;
        SmeEffectDescribe(&r, "SME Chorus", 12, CHORUS_PARAMS, 8, sizeof(SmeChorusState));
        r.create = ChorusCreate;
        r.release = ChorusRelease;
        r.reset = ChorusReset;
        r.read = ChorusProcess;
        r.setParameter = ChorusSet;
        r.getParameter = ChorusGet;
        return r;
    }();
    return &record;
}
