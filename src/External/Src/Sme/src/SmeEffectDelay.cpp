// The echo effects: "SME Echo" keeps one interleaved 16-bit line for all channels, "SME IT Echo" one float line
// for each of the first two channels. Lines are (re)made by set-parameter under the mixing lock, so the mixer
// never reads a line that is being replaced.
#include <cstring>
#include <new>

#include "SmeEffect.h"
#include "SmeEffectLocal.h"
#include "SmeMemory.h"
#include "SmeOs.h"

namespace {

// The starting value of lastMask, so a unit whose mask first shows a cleared channel is seen as
// changed.
constexpr uint32_t ALL_CHANNELS = 0xFFFF;

// ---- Echo

const SmeDspParamInfo ECHO_PARAMS[] = {
    {1, 5000, 500, "Delay", "ms", "Echo delay in ms.  10  to 5000.  Default = 500."},
    {0, 1, 0.5f, "Decay", "%", "Echo decay per delay.  0 to 1.  1.0 = No decay, 0.0 = total decay.  Default = 0.5."},
    {0, 16, 0, "Max channels", "channels",
     "Maximum channels supported.  0 to 16.  0 = same as the engine's default output polyphony, 1 = mono, 2 = "
     "stereo etc.  Default = 0.  It is suggested to leave at 0!"},
    {0, 1, 1, "Drymix", "%", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 1.0."},
    {0, 1, 1, "Wetmix", "%", "Volume of echo delay signal to pass to output.  0.0 to 1.0. Default = 1.0."},
};

SmeEchoState* Echo(SmeDspPluginContext* context) {
    return SmeEffectState<SmeEchoState>(context);
}

// Clamps and truncates to 16 bits: 0.5 becomes 16383 and -1.0 becomes -32767.
int16_t ToLine(float v) {
    if (v > 1.0f) return 32767;
    if (v >= -1.0f) return (int16_t)(v * 32767.0f);
    return -32768; // below the range, and not a number
}

// Silences the line but keeps its memory. The position is counted in frames, not samples.
SmeResult EchoReset(SmeDspPluginContext* context) {
    SmeEchoState* s = Echo(context);
    s->position = 0;
    if (s->line) std::memset(s->line, 0, s->lineBytes);
    return SME_OK;
}

// Stores one parameter and rebuilds the line when the delay or channel count has changed or no
// line exists. An unknown index changes no parameter but still refreshes the rate and channel
// count.
SmeResult EchoSet(SmeDspPluginContext* context, int index, float value) {
    SmeEchoState* s = Echo(context);
    // The old values are kept to tell below whether the line still fits.
    const float delay = s->delay;
    const int lineChannels = s->lineChannels;
    int rate = 0, channels = 0;
    // Asked before any change, so a failure leaves the state as it was.
    SmeResult result = SmeEffectFormat(context, &rate, &channels, nullptr);
    if (result != SME_OK) return result;
    SmeCriticalSectionScope mixing(SmeEffectMixingLock(context));
    s->rate = rate;
    switch (index) {
    case 0: s->delay = value; break;
    case 1: s->decay = value; break;
    case 2: s->maxChannels = (int)value; break;
    case 3: s->dry = value; break;
    case 4: s->wet = value; break;
    default: break;
    }
    // A max-channels setting keeps ruling the line after later delay changes.
    s->lineChannels = s->maxChannels ? s->maxChannels : channels;
    // Taken inside the mixing lock; both are held until the function returns.
    SmeCriticalSectionScope request(SmeEffectRequestLock(context));
    if (s->delay != delay || s->lineChannels != lineChannels || !s->line) {
        // Delay in frames: 500 ms at 48000 Hz gives 24000.
        const uint32_t length = (uint32_t)((int)(s->delay * (float)rate) / 1000);
        SME_MEM_FREE(s->line);
        // Pointer and sizes are emptied before the allocation, so if it fails EchoProcess sees no
        // line and passes the input through.
        s->line = nullptr;
        s->lineBytes = 0;
        s->lineLength = 0;
        // Two bytes per sample: 2 channels of 24000 frames take 96000.
        const uint32_t bytes = (uint32_t)s->lineChannels * length * 2;
        s->line = bytes ? (int16_t*)SME_MEM_CALLOC(bytes) : nullptr;
        // A delay too short to give one frame also ends here, as no bytes are requested.
        if (!s->line) return SME_ERR_MEMORY;
        s->lineBytes = bytes;
        s->lineLength = length;
        // The old position may lie outside a shorter line, so play restarts at frame 0.
        EchoReset(context);
    }
    return SME_OK;
}

// Both outputs are optional. The value comes back in the parameter's own units while the text for
// decay, dry and wet is a percentage: 0.5 reads "50.0". An unknown index returns SME_OK and writes
// nothing.
SmeResult EchoGet(SmeDspPluginContext* context, int index, float* value, char* text) {
    SmeEchoState* s = Echo(context);
    float v = 0;
    switch (index) {
    case 0:
        v = s->delay;
        SmeEffectText(text, "%.02f", v);
        break;
    case 1:
    case 3:
    case 4:
        v = index == 1 ? s->decay : index == 3 ? s->dry : s->wet;
        SmeEffectText(text, "%.1f", v * 100.0f);
        break;
    case 2:
        v = (float)s->maxChannels;
        SmeEffectText(text, "%d", s->maxChannels);
        break;
    default: return SME_OK;
    }
    if (value) *value = v;
    return SME_OK;
}

// Constructs the state in the memory behind the context; this has to come before the defaults,
// whose setter compares against the old delay and line.
SmeResult EchoCreate(SmeDspPluginContext* context) {
    SmeEchoState* s = new (Echo(context)) SmeEchoState();
    s->lastMask = ALL_CHANNELS;
    return SmeEffectApplyDefaults(context);
}

SmeResult EchoRelease(SmeDspPluginContext* context) {
    SmeEchoState* s = Echo(context);
    // Held so the line is not freed while the mixer is reading it.
    SmeCriticalSectionScope mixing(SmeEffectMixingLock(context));
    SME_MEM_FREE(s->line);
    s->line = nullptr;
    return SME_OK;
}

// Reads the old echo before overwriting its slot. With input 0.5, echo 0.4, decay 0.5 and both
// volumes 1, the output is 0.9 and the line keeps 0.7. The dry and wet volumes never enter the
// line, so they don't affect how the echo dies away.
inline float EchoStep(const SmeEchoState* s, float x, int16_t* slot) {
    const float delayed = (float)*slot / 32767.0f;
    *slot = ToLine(x + delayed * s->decay);
    return x * s->dry + delayed * s->wet;
}

// A run of an n-channel block, n known when compiled and every channel enabled: the general path's steps.
template <uint32_t N> void EchoRunAll(const SmeEchoState* s, const float* in, float* out, uint32_t run) {
    int16_t* line = s->line + (size_t)s->position * N;
    for (size_t i = 0; i < (size_t)run * N; ++i)
        out[i] = EchoStep(s, in[i], line + i);
}

// Mixes each enabled channel with its echo from one line length ago. The line is interleaved by
// the block's channel count, which may be smaller than the count it was allocated for; the surplus
// then goes unused.
SmeResult EchoProcess(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int inChannels, int) {
    if (!in) return SME_OK;
    SmeEchoState* s = Echo(context);
    const uint32_t n = inChannels > 0 ? (uint32_t)inChannels : 0;
    const uint32_t mask = context->unit->channelMask;
    // A channel switched on or off loses its history, so old echoes don't sound when it comes
    // back.
    if (mask != s->lastMask) {
        const uint32_t changed = mask ^ s->lastMask;
        const uint32_t width = n < (uint32_t)s->lineChannels ? n : (uint32_t)s->lineChannels;
        if (s->line) {
            for (uint32_t c = 0; c < width && c < SME_EFFECT_MAX_CHANNELS; ++c) {
                if (!(changed >> c & 1)) continue;
                // Walks one channel of the interleaved line: with 2 channels, c = 1 clears 1, 3, 5
                // and so on. A block without channels has width 0 and never gets here, so the
                // stride is not 0.
                for (size_t i = c; i < (size_t)s->lineLength * width; i += n)
                    s->line[i] = 0;
            }
        }
        s->lastMask = mask;
    }
    const uint32_t enabled = SmeEffectEnabled(context, inChannels);
    // A block wider than the line, or one with no line or no enabled channel, passes through and
    // leaves the position where it was.
    if ((uint32_t)s->lineChannels < n || !s->line || !s->lineLength || !enabled) {
        SmeEffectCopy(in, out, length, inChannels);
        return SME_OK;
    }
    // The subtraction below relies on this: each run is then at least one frame and the loop
    // always advances.
    if (s->position >= s->lineLength) s->position = 0;
    // Runs end at the line's end, so the inner loop needs no wrap test.
    const bool all = n <= SME_EFFECT_MAX_CHANNELS && enabled == (1u << n) - 1;
    for (uint32_t done = 0; done < length;) {
        const uint32_t left = s->lineLength - s->position;
        // With a line of 24000 frames, position 23900 and a block of 1024, the first run is 100
        // frames and the second 924 from the line's start.
        const uint32_t run = length - done < left ? length - done : left;
        const size_t at = (size_t)done * n;
        // The fixed widths need every channel enabled; otherwise the selector is 0 and the general
        // path runs.
        switch (all ? n : 0) {
        case 1: EchoRunAll<1>(s, in + at, out + at, run); break;
        case 2: EchoRunAll<2>(s, in + at, out + at, run); break;
        case 6: EchoRunAll<6>(s, in + at, out + at, run); break;
        case 8: EchoRunAll<8>(s, in + at, out + at, run); break;
        default:
            for (uint32_t f = 0; f < run; ++f) {
                const size_t frame = at + (size_t)f * n;
                int16_t* line = s->line + (size_t)(s->position + f) * n;
                for (uint32_t c = 0; c < n; ++c) {
                    // A disabled channel is copied dry and its slots in the line are left alone.
                    if (enabled >> c & 1)
                        out[frame + c] = EchoStep(s, in[frame + c], line + c);
                    else
                        out[frame + c] = in[frame + c];
                }
            }
            break;
        }
        s->position += run;
        if (s->position >= s->lineLength) s->position = 0;
        done += run;
    }
    return SME_OK;
}

// ---- IT Echo

const SmeDspParamInfo IT_ECHO_PARAMS[] = {
    {0, 100, 50, "WetDryMix", "",
     "Ratio of wet (processed) signal to dry (unprocessed) signal. Must be in the range from 0.0 through 100.0 (all "
     "wet). The default value is 50."},
    {0, 100, 50, "Feedback", "%",
     "Percentage of output fed back into input, in the range from 0.0 through 100.0. The default value is 50."},
    {1, 2000, 500, "LeftDelay", "ms",
     "Delay for left channel, in milliseconds, in the range from 1.0 through 2000.0. The default value is 500 ms."},
    {1, 2000, 500, "RightDelay", "ms",
     "Delay for right channel, in milliseconds, in the range from 1.0 through 2000.0. The default value is 500 ms."},
    {0, 1, 0, "PanDelay", "",
     "Value that specifies whether to swap left and right delays with each successive echo. The default value is "
     "zero, meaning no swap. Possible values are defined as 0.0 (equivalent to FALSE) and 1.0 (equivalent to "
     "TRUE)."},
};

SmeItEchoState* ItEcho(SmeDspPluginContext* context) {
    return SmeEffectState<SmeItEchoState>(context);
}

// Restarts both lines together and keeps their memory.
SmeResult ItEchoReset(SmeDspPluginContext* context) {
    SmeItEchoState* s = ItEcho(context);
    for (int c = 0; c < 2; ++c) {
        s->position[c] = 0;
        if (s->line[c]) std::memset(s->line[c], 0, s->lineBytes[c]);
    }
    return SME_OK;
}

// Stores one parameter, then rebuilds whichever of the two lines has a changed delay or is absent.
SmeResult ItEchoSet(SmeDspPluginContext* context, int index, float value) {
    SmeItEchoState* s = ItEcho(context);
    int rate = 0;
    SmeResult result = SmeEffectFormat(context, &rate, nullptr, nullptr);
    if (result != SME_OK) return result;
    SmeCriticalSectionScope mixing(SmeEffectMixingLock(context));
    s->rate = rate;
    const float before[2] = {s->delay[0], s->delay[1]};
    switch (index) {
    // Percentages are kept as fractions, so 50 is stored as 0.5; ItEchoGet multiplies them back.
    case 0: s->mix = value * 0.01f; break;
    case 1: s->feedback = value * 0.01f; break;
    case 2: s->delay[0] = value; break;
    case 3: s->delay[1] = value; break;
    case 4: s->panDelay = value >= 0.5f; break;
    default: break;
    }
    bool made = false;
    for (int c = 0; c < 2; ++c) {
        // A channel without a line is tried again on every call, whatever parameter is being set.
        if (s->delay[c] == before[c] && s->line[c]) continue;
        // 500 ms at 44100 Hz gives 22050 frames.
        const uint32_t length = (uint32_t)((int)(s->delay[c] * (float)rate) / 1000);
        SME_MEM_FREE(s->line[c]);
        s->line[c] = nullptr;
        s->lineBytes[c] = 0;
        s->length[c] = 0;
        // The first defaults reach a channel before its delay is set: no line yet, and no fault.
        if (!length) continue;
        s->line[c] = (float*)SME_MEM_CALLOC(sizeof(float) * length);
        // The channel's sizes are already 0 here, so ItEchoProcess copies it dry.
        if (!s->line[c]) return SME_ERR_MEMORY;
        s->lineBytes[c] = (uint32_t)sizeof(float) * length;
        s->length[c] = length;
        made = true;
    }
    // One new line clears both, so the two channels start again from silence at the same moment.
    if (made) ItEchoReset(context);
    return SME_OK;
}

SmeResult ItEchoGet(SmeDspPluginContext* context, int index, float* value, char* text) {
    SmeItEchoState* s = ItEcho(context);
    float v = 0;
    switch (index) {
    case 0:
    case 1:
        v = (index == 0 ? s->mix : s->feedback) * 100.0f;
        SmeEffectText(text, "%.1f", v);
        break;
    case 2:
    case 3:
        // Indexes 2 and 3 are the left and right delays, entries 0 and 1 of the array.
        v = s->delay[index - 2];
        SmeEffectText(text, "%.02f", v);
        break;
    case 4:
        v = s->panDelay ? 1.0f : 0.0f;
        SmeEffectText(text, "%s", s->panDelay ? "on" : "off");
        break;
    default: return SME_OK;
    }
    if (value) *value = v;
    return SME_OK;
}

// The state must be constructed before the defaults run, since the setter tests the line pointers.
SmeResult ItEchoCreate(SmeDspPluginContext* context) {
    SmeItEchoState* s = new (ItEcho(context)) SmeItEchoState();
    s->lastMask = ALL_CHANNELS;
    return SmeEffectApplyDefaults(context);
}

SmeResult ItEchoRelease(SmeDspPluginContext* context) {
    SmeItEchoState* s = ItEcho(context);
    SmeCriticalSectionScope mixing(SmeEffectMixingLock(context));
    // Taken by reference so the null is written back to the state.
    for (float*& line : s->line) {
        SME_MEM_FREE(line);
        line = nullptr;
    }
    return SME_OK;
}

// Works channel by channel instead of frame by frame, as each has its own line, length and
// position. Only the first two channels are processed.
SmeResult ItEchoProcess(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int inChannels, int) {
    if (!in) return SME_OK;
    SmeItEchoState* s = ItEcho(context);
    const int k = inChannels < 2 ? inChannels : 2;
    const uint32_t mask = context->unit->channelMask;
    if (mask != s->lastMask) {
        const uint32_t changed = mask ^ s->lastMask;
        // A line holds a single channel, so a toggled channel's history can be wiped whole.
        for (int c = 0; c < k; ++c)
            if ((changed >> c & 1) && s->line[c]) std::memset(s->line[c], 0, s->lineBytes[c]);
        s->lastMask = mask;
    }
    // Limited to the first two channels: with both disabled, the whole block is a plain copy even
    // if higher ones are enabled.
    const uint32_t enabled = SmeEffectEnabled(context, k);
    if (!enabled) {
        SmeEffectCopy(in, out, length, inChannels);
        return SME_OK;
    }
    // Carries the channels above the second through dry; the loop below then overwrites the first
    // two.
    if (inChannels > 2) SmeEffectCopy(in, out, length, inChannels);
    const size_t n = (size_t)inChannels;
    for (int c = 0; c < k; ++c) {
        float* line = s->line[c];
        if (!(enabled >> c & 1) || !line || !s->length[c]) {
            for (uint32_t f = 0; f < length; ++f)
                out[f * n + c] = in[f * n + c];
            continue;
        }
        // Starts from 0 if the saved position lies outside the line.
        uint32_t position = s->position[c] < s->length[c] ? s->position[c] : 0;
        for (uint32_t f = 0; f < length; ++f) {
            const float x = in[f * n + c];
            const float d = line[position];
            // With mix 0.5, input 0.8 and echo 0.4 the output is 0.6. At feedback 0.5 the line
            // then takes 0.8 + 0.2 = 1.0; being float, it is not clamped.
            out[f * n + c] = x * (1.0f - s->mix) + s->mix * d;
            line[position] = x + d * s->feedback;
            // Each slot is read before it is written, so a sample comes back exactly one line
            // length later.
            if (++position >= s->length[c]) position = 0;
        }
        s->position[c] = position;
    }
    return SME_OK;
}

} // namespace

const SmeDspPluginRecord* SmeEchoEffectDescription() {
    // Built on the first call only; C++ makes concurrent first callers wait for the initialiser.
    static const SmeDspPluginRecord record = [] {
        SmeDspPluginRecord r;
        // Describe clears the record, so it has to precede the callbacks. The count must match the
        // table, because the defaults are read by index up to it.
        SmeEffectDescribe(&r, "SME Echo", 6, ECHO_PARAMS, 5, sizeof(SmeEchoState));
        r.create = EchoCreate;
        r.release = EchoRelease;
        r.reset = EchoReset;
        r.read = EchoProcess;
        r.setParameter = EchoSet;
        r.getParameter = EchoGet;
        return r;
    }();
    return &record;
}

const SmeDspPluginRecord* SmeItEchoEffectDescription() {
    static const SmeDspPluginRecord record = [] {
        SmeDspPluginRecord r;
        // The state size given here has to be that of the type ItEchoCreate constructs in the
        // instance.
        SmeEffectDescribe(&r, "SME IT Echo", 16, IT_ECHO_PARAMS, 5, sizeof(SmeItEchoState));
        r.create = ItEchoCreate;
        r.release = ItEchoRelease;
        r.reset = ItEchoReset;
        r.read = ItEchoProcess;
        r.setParameter = ItEchoSet;
        r.getParameter = ItEchoGet;
        return r;
    }();
    return &record;
}
