// "SME Oscillator": a test-tone generator. Its unit always delivers one channel and never reads its input.
#include <cmath>
#include <new>

#include "SmeEffect.h"
#include "SmeEffectLocal.h"
#include "SmeOs.h"

namespace {

// Generates a sine, square, saw, triangle or noise signal. The set-parameter callback turns the
// frequency into a phase step per frame and publishes it, the waveform and a restart flag as
// relaxed atomics, without taking a lock. Process picks them up at the start of a block and
// carries phase and direction from one block to the next. Create applies the defaults through the
// same callback, so a step and a restart are waiting for the first block.
constexpr std::memory_order RELAXED = std::memory_order_relaxed;

constexpr float TWO_PI = 6.2831855f;

const SmeDspParamInfo OSCILLATOR_PARAMS[] = {
    {0, 5, 0, "Oscillator type", "", "Select a waveform type"},
    {1, 22000, 220, "Frequency", "hz", "Playback frequency of tone, for example music note A above middle C is 440.0."},
};

const char* const WAVEFORMS[] = {"sine", "square", "saw up", "saw down", "triangle", "noise"};

SmeOscillatorState* Oscillator(SmeDspPluginContext* context) {
    return SmeEffectState<SmeOscillatorState>(context);
}

SmeResult OscillatorSet(SmeDspPluginContext* context, int index, float value) {
    SmeOscillatorState* s = Oscillator(context);
    if (index == 0) s->type.store((int)value, RELAXED);
    if (index == 1) s->frequency = value;
    s->restart.store(true, RELAXED);
    int rate = 0;
    // On failure the new type or frequency is kept but the old step stays in use.
    SmeResult result = SmeEffectFormat(context, &rate, nullptr, nullptr);
    if (result != SME_OK) return result;
    // Cycles per frame: 220 Hz at 48000 Hz gives about 0.00458.
    s->increment.store(s->frequency / (float)rate, RELAXED);
    return SME_OK;
}

SmeResult OscillatorGet(SmeDspPluginContext* context, int index, float* value, char* text) {
    SmeOscillatorState* s = Oscillator(context);
    if (index == 0) {
        const int type = s->type.load(RELAXED);
        if (value) *value = (float)type;
        SmeEffectText(text, "%s", type >= 0 && type <= 5 ? WAVEFORMS[type] : "");
    } else if (index == 1) {
        if (value) *value = s->frequency;
        SmeEffectText(text, "%.02f", s->frequency);
    }
    return SME_OK;
}

SmeResult OscillatorCreate(SmeDspPluginContext* context) {
    new (Oscillator(context)) SmeOscillatorState();
    return SmeEffectApplyDefaults(context);
}

SmeResult OscillatorRelease(SmeDspPluginContext*) {
    return SME_OK;
}

SmeResult OscillatorProcess(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int, int) {
    if (!in) return SME_OK;
    SmeOscillatorState* s = Oscillator(context);
    const float i = s->increment.load(RELAXED);
    const int type = s->type.load(RELAXED);
    // The exchange reads and clears the flag in one step, so a restart requested meanwhile is kept
    // for the next block. The phase is left alone.
    if (s->restart.exchange(false, RELAXED)) s->direction = 1;
    for (uint32_t f = 0; f < length; ++f) {
        switch (type) {
        case 0:
            // The phase is in radians here, hence the step times 2π.
            out[f] = std::sin(s->phase);
            s->phase += i * TWO_PI;
            if (s->phase >= TWO_PI) s->phase -= TWO_PI;
            break;
        case 1:
            out[f] = (float)s->direction;
            s->phase += i;
            if (s->phase >= 1.0f) {
                s->direction = -s->direction;
                s->phase -= 1.0f;
            }
            break;
        case 2:
        case 3:
            // Phase 0.25 gives -0.5 for the rising saw and 0.5 for the falling one.
            out[f] = type == 2 ? 2.0f * s->phase - 1.0f : 1.0f - 2.0f * s->phase;
            s->phase += i;
            if (s->phase >= 1.0f) s->phase -= 1.0f;
            break;
        case 4: {
            out[f] = s->phase;
            const float next = s->phase + 2.0f * (float)s->direction * i;
            // A step that would leave -1 to 1 is undone and the direction turned: from 0.95 with i
            // 0.05, next is 1.05 and the phase returns to 0.95.
            if (next > 1.0f || next < -1.0f) {
                s->direction = -s->direction;
                s->phase = next + 2.0f * (float)s->direction * i;
            } else {
                s->phase = next;
            }
            break;
        }
        // Maps 0 to 32767 onto -1 to just under 1.
        default: out[f] = (float)(SmeOsRand() % 32768) * (1.0f / 16384.0f) - 1.0f; break;
        }
    }
    return SME_OK;
}

} // namespace

const SmeDspPluginRecord* SmeOscillatorEffectDescription() {
    static const SmeDspPluginRecord record = [] {
        SmeDspPluginRecord r;
        SmeEffectDescribe(&r, "SME Oscillator", 2, OSCILLATOR_PARAMS, 2, sizeof(SmeOscillatorState));
        // Process writes one float per frame, so the output must be mono. Set after the describe
        // call, which zero-fills the record.
        r.channels = 1;
        r.create = OscillatorCreate;
        r.release = OscillatorRelease;
        r.read = OscillatorProcess;
        r.setParameter = OscillatorSet;
        r.getParameter = OscillatorGet;
        return r;
    }();
    return &record;
}
