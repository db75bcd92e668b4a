// "SME Reverb": per side eight damped feedback combs in parallel and four allpasses in series, fed with the mono
// sum of the first two channels and mixed back with a width control. A frozen model keeps circulating its tail.
#include <cstring>
#include <new>

#include "SmeEffect.h"
#include "SmeEffectLocal.h"
#include "SmeOs.h"

namespace {

// Adds a two-sided tail to a block, with every delay line held inside the model. ReverbCreate
// builds that model in the context's state, ReverbSet scales the 0 to 1 parameters into it, and
// UpdateMix derives from them the gains and comb coefficients that ReverbProcess reads for each
// frame. Construct does not compute those derived values, so they depend on a later ReverbSet of a
// parameter other than dry.
constexpr float FIXED_GAIN = 0.015f;
constexpr float WET_SCALE = 3.0f;
constexpr float DRY_SCALE = 2.0f;
constexpr float DAMP_SCALE = 0.4f;
constexpr float ROOM_SCALE = 0.28f;
constexpr float ROOM_OFFSET = 0.7f;
constexpr float FREEZE = 0.5f;
const float INITIAL_WET = 1.0f / 3.0f;

// The right side's lines are 23 samples longer.
const int COMB_LENGTHS[SME_REVERB_COMBS] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const int ALLPASS_LENGTHS[SME_REVERB_ALLPASSES] = {556, 441, 341, 225};
constexpr int SPREAD = 23;

// The order is the index that ReverbSet and ReverbGet switch on, so an entry can't move without
// its cases.
const SmeDspParamInfo REVERB_PARAMS[] = {
    {0, 1, 0.5f, "Roomsize", "", "Roomsize.  0.0 to 1.0.  Default = 0.5"},
    {0, 1, 0.5f, "Damp", "", "Damp.  0.0 to 1.0.  Default = 0.5"},
    {0, 1, 0.33f, "Wet", "", "Wet mix.  0.0 to 1.0.  Default = 0.33"},
    {0, 1, 0.66f, "Dry", "", "Dry mix.  0.0 to 1.0.  Default = 0.66"},
    {0, 1, 1, "Width", "", "Width.  0.0 to 1.0.  Default = 1.0"},
    {0, 1, 0, "Mode", "", "Mode.  0, 1.  Default = 0"},
};

SmeReverbModel* Model(SmeDspPluginContext* context) {
    return SmeEffectState<SmeReverbModel>(context);
}

// Zero and denormals (all exponent bits clear) read as 0.
inline float Flush(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return (bits & 0x7F800000u) ? v : 0.0f;
}

// The slot is read before it is overwritten, so the delay is exactly length samples. store is a
// one-pole low-pass in the feedback path. With damp1 0.2, damp2 0.8, feedback 0.84, an empty store
// and no input, an echo of 1 leaves 0.8 in store and writes back 0.672.
inline float CombStep(SmeReverbComb& c, float x) {
    const float out = Flush(c.line[c.position]);
    c.store = Flush(out * c.damp2 + c.store * c.damp1);
    c.line[c.position] = x + c.store * c.feedback;
    if (++c.position >= c.length) c.position = 0;
    return out;
}

// An impulse of 1 into an empty line leaves at once as -1 and is stored. When it comes round, 1
// goes out and 0.5 is stored for the next pass.
inline float AllpassStep(SmeReverbAllpass& a, float x) {
    const float b = Flush(a.line[a.position]);
    a.line[a.position] = x + b * 0.5f;
    if (++a.position >= a.length) a.position = 0;
    return b - x;
}

void UpdateMix(SmeReverbModel* m) {
    // Width 1 gives wet1 = wet and wet2 = 0, so each side hears its own tail; width 0 gives both
    // half of wet, which makes the tail mono.
    m->wet1 = m->wet * (m->width + 1.0f) * 0.5f;
    m->wet2 = m->wet * (1.0f - m->width) * 0.5f;
    // Feedback 1 without damping or input writes each comb sample back unchanged. room and damp
    // keep their own values, so leaving the mode restores them.
    if (m->mode >= FREEZE) {
        m->roomInUse = 1.0f;
        m->dampInUse = 0.0f;
        m->inputGain = 0.0f;
    } else {
        m->roomInUse = m->room;
        m->dampInUse = m->damp;
        m->inputGain = FIXED_GAIN;
    }
    for (auto& side : m->comb) {
        for (SmeReverbComb& c : side) {
            c.feedback = m->roomInUse;
            c.damp1 = m->dampInUse;
            c.damp2 = 1.0f - m->dampInUse;
        }
    }
}

void Construct(SmeReverbModel* m) {
    // The lines are packed end to end into two arrays, left side first. combLines must hold 22232
    // floats and allpassLines 3218, so a change of a length or of SPREAD changes both totals.
    float* comb = m->combLines;
    float* allpass = m->allpassLines;
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < SME_REVERB_COMBS; ++i) {
            m->comb[side][i] = {0, 0, 0, 0, comb, COMB_LENGTHS[i] + side * SPREAD, 0};
            comb += m->comb[side][i].length;
        }
        for (int i = 0; i < SME_REVERB_ALLPASSES; ++i) {
            m->allpass[side][i] = {allpass, ALLPASS_LENGTHS[i] + side * SPREAD, 0};
            allpass += m->allpass[side][i].length;
        }
    }
    m->wet = INITIAL_WET;
    m->room = 0.5f;
    m->dry = 0.0f;
    m->damp = 0.5f;
    m->width = 1.0f;
    m->mode = 0.0f;
    if (m->mode < FREEZE) {
        std::memset(m->combLines, 0, sizeof m->combLines);
        std::memset(m->allpassLines, 0, sizeof m->allpassLines);
    }
}

float Limit(float value) {
    return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}

SmeResult ReverbSet(SmeDspPluginContext* context, int index, float value) {
    SmeReverbModel* m = Model(context);
    // Held over the whole change, because UpdateMix rewrites gains and comb coefficients that
    // belong together.
    SmeCriticalSectionScope mixing(SmeEffectMixingLock(context));
    value = Limit(value);
    switch (index) {
    // 0.5 becomes 0.84 and 1 becomes 0.98; staying below 1 lets the tail die away unless it is
    // frozen.
    case 0: m->room = value * ROOM_SCALE + ROOM_OFFSET; break;
    case 1: m->damp = value * DAMP_SCALE; break;
    case 2: m->wet = value * WET_SCALE; break;
    // Returns early because UpdateMix derives nothing from dry.
    case 3: m->dry = value * DRY_SCALE; return SME_OK;
    case 4: m->width = value; break;
    case 5: m->mode = value >= 0.5f ? 1.0f : 0.0f; break;
    default: return SME_OK;
    }
    UpdateMix(m);
    return SME_OK;
}

// Undoes the scaling of ReverbSet, so a room of 0.84 reads back as 0.5. value may be null when
// just the text is wanted.
SmeResult ReverbGet(SmeDspPluginContext* context, int index, float* value, char* text) {
    SmeReverbModel* m = Model(context);
    float v = 0;
    switch (index) {
    case 0: v = (m->room - ROOM_OFFSET) / ROOM_SCALE; break;
    case 1: v = m->damp / DAMP_SCALE; break;
    case 2: v = m->wet / WET_SCALE; break;
    case 3: v = m->dry / DRY_SCALE; break;
    case 4: v = m->width; break;
    case 5: {
        const bool frozen = m->mode >= FREEZE;
        if (value) *value = frozen ? 1.0f : 0.0f;
        SmeEffectText(text, "%s", frozen ? "FREEZE" : "NORMAL");
        return SME_OK;
    }
    default: return SME_OK;
    }
    if (value) *value = v;
    SmeEffectText(text, "%0.2f", v);
    return SME_OK;
}

SmeResult ReverbCreate(SmeDspPluginContext* context) {
    // Constructed in place in the state block; the lines are part of the model, so release has
    // nothing to free.
    Construct(new (Model(context)) SmeReverbModel());
    return SmeEffectApplyDefaults(context);
}

SmeResult Nothing(SmeDspPluginContext*) {
    return SME_OK;
}

SmeResult ReverbProcess(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int inChannels, int) {
    if (!in) return SME_OK;
    SmeReverbModel* m = Model(context);
    const uint32_t enabled = SmeEffectEnabled(context, inChannels) & 3;
    // With both sides off the input passes through and the lines stand still, so an old tail
    // resumes when a side is switched on again.
    if (!enabled) {
        SmeEffectCopy(in, out, length, inChannels);
        return SME_OK;
    }
    // Fills the channels that the loop below does not write: those past the second and a side that
    // is off.
    if (inChannels > 2 || enabled != 3) SmeEffectCopy(in, out, length, inChannels);
    const bool left = enabled & 1, right = enabled & 2;
    const size_t n = (size_t)inChannels;
    for (uint32_t f = 0; f < length; ++f) {
        const float* x = in + f * n;
        float* y = out + f * n;
        const float in0 = x[0], in1 = n > 1 ? x[1] : 0.0f; // a mono block: a silent second channel
        const float mono = (in0 + in1) * m->inputGain;
        float l = 0.0f, r = 0.0f;
        if (left) {
            for (SmeReverbComb& c : m->comb[0])
                l += CombStep(c, mono);
            for (SmeReverbAllpass& a : m->allpass[0])
                l = AllpassStep(a, l);
        }
        if (right) {
            for (SmeReverbComb& c : m->comb[1])
                r += CombStep(c, mono);
            for (SmeReverbAllpass& a : m->allpass[1])
                r = AllpassStep(a, r);
        }
        // A side that is off adds 0 here, so the other side loses that cross-feed when width is
        // below 1.
        if (left) y[0] = l * m->wet1 + r * m->wet2 + in0 * m->dry;
        if (right) y[1] = r * m->wet1 + l * m->wet2 + in1 * m->dry;
    }
    return SME_OK;
}

} // namespace

const SmeDspPluginRecord* SmeReverbEffectDescription() {
    // Built once on the first call and shared by later ones; the returned pointer stays valid and
    // the caller must not free it.
    static const SmeDspPluginRecord record = [] {
        SmeDspPluginRecord r;
        SmeEffectDescribe(&r, "SME Reverb", 13, REVERB_PARAMS, 6, sizeof(SmeReverbModel));
        r.create = ReverbCreate;
        r.release = Nothing;
        r.reset = Nothing;
        r.read = ReverbProcess;
        r.setParameter = ReverbSet;
        r.getParameter = ReverbGet;
        return r;
    }();
    return &record;
}
