// What the effects share: where an effect's state lies behind its unit, the description filler, the channel-mask
// conventions of the process operations, and the state records (tests read them).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "SmeDspUnit.h"

struct SmeCriticalSection;

// An effect's state follows its unit (a mixing unit) in the instance the factory allocates.
constexpr size_t SME_EFFECT_STATE_OFFSET = (sizeof(SmeDspFilter) + 15) & ~(size_t)15;
constexpr int SME_EFFECT_MAX_CHANNELS = 16;
constexpr int SME_EFFECT_TEXT_CHARS = 32;

template <typename State> State* SmeEffectState(SmeDspPluginContext* context) {
    return reinterpret_cast<State*>(reinterpret_cast<char*>(context->unit) + SME_EFFECT_STATE_OFFSET);
}
template <typename State> State* SmeEffectState(SmeDspUnit* unit) {
    return SmeEffectState<State>(&unit->context);
}

// Zero-fills the record and writes what every built-in effect's description holds.
void SmeEffectDescribe(SmeDspPluginRecord* record, const char* name, int type, const SmeDspParamInfo* params, int count,
                       size_t stateSize);
// Each parameter's default in index order through the unit's set-parameter; the first failure ends it.
SmeResult SmeEffectApplyDefaults(SmeDspPluginContext* context);
// Output rate, output channels and maximum input channels from the system's software format; any may be null.
SmeResult SmeEffectFormat(SmeDspPluginContext* context, int* rate, int* channels, int* maxInputChannels);
SmeCriticalSection* SmeEffectMixingLock(SmeDspPluginContext* context);
SmeCriticalSection* SmeEffectRequestLock(SmeDspPluginContext* context);
// Bits of the block's channels (at most 16) that the unit's mask enables.
uint32_t SmeEffectEnabled(SmeDspPluginContext* context, int channels);
// length × channels floats; nothing to do in place.
void SmeEffectCopy(const float* in, float* out, uint32_t length, int channels);
// snprintf into the 32-byte parameter text, which may be null.
void SmeEffectText(char* text, const char* format, ...);
// cos(2π x) from a quarter-period table of SME_EFFECT_COS_ENTRIES entries.
constexpr int SME_EFFECT_COS_ENTRIES = 8192;
void SmeEffectCosFill(float* table);
float SmeEffectCos(const float* table, float x);

// A value written by the client's thread and adopted by the mixer between blocks.
using SmeEffectTarget = std::atomic<float>;

struct SmeHighpassState {
    SmeEffectTarget target[2]; // cutoff, resonance
    float cutoff, resonance;
    float a0, a1, a2, b0, b1, b2;
    float history[SME_EFFECT_MAX_CHANNELS][4]; // x1, x2, y1, y2
};

struct SmeLowpassSimpleState {
    SmeEffectTarget target[1]; // cutoff
    float cutoff;
    float g, h;
    float history[SME_EFFECT_MAX_CHANNELS][2];
};

struct SmeItLowpassState {
    SmeEffectTarget target[2]; // cutoff, resonance
    float cutoff, resonance;
    float fg, fb0, fb1;
    float history[SME_EFFECT_MAX_CHANNELS][2]; // y1, y2
};

struct SmeLowpassState {
    SmeEffectTarget target[2]; // cutoff, resonance
    float cutoff, resonance;
    float prototype[2][6]; // per section a0, a1, a2, b0, b1, b2
    float gain[2];
    float inputGain;
    float coefficients[2][4];                  // c0..c3
    float history[SME_EFFECT_MAX_CHANNELS][4]; // section 0 w1, w2, section 1 w1, w2
};

struct SmeParamEqState {
    SmeEffectTarget target[3]; // centre, octave range, gain
    float centre, octaves, gain;
    float a0, a1, a2, b0, b1, b2;
    float history[SME_EFFECT_MAX_CHANNELS][4]; // x1, x2, y1, y2
};

struct SmeEchoState {
    float delay, decay, dry, wet;
    int maxChannels;
    int rate;
    int lineChannels;
    int16_t* line;
    uint32_t lineBytes;
    uint32_t lineLength; // frames
    uint32_t position;
    uint32_t lastMask;
};

struct SmeItEchoState {
    float mix, feedback; // parameter × 0.01
    float delay[2];      // ms, left and right
    bool panDelay;
    int rate;
    float* line[2];
    uint32_t lineBytes[2];
    uint32_t position[2];
    uint32_t length[2]; // samples
    uint32_t lastMask;
};

struct SmeChorusState {
    float depth, dry, tap[3], feedback, delay, rate;
    int outputRate;
    int16_t* line;
    uint32_t lineBytes;
    uint32_t length; // frames in use
    uint32_t position;
    float offset[3];
    float phase, increment;
    uint32_t lastMask;
    float cosine[SME_EFFECT_COS_ENTRIES];
};

struct SmeFlangeState {
    float depth, dry, wet, rate;
    int outputRate;
    int16_t* line;
    uint32_t lineBytes;
    uint32_t length; // frames in use
    uint32_t position;
    float offset;
    float phase, increment;
    float cosine[SME_EFFECT_COS_ENTRIES];
};

struct SmeCompressorState {
    float threshold, attack, release, gain; // as set: dB, ms, ms, dB
    SmeEffectTarget thresholdLinear, attackCoefficient, releaseCoefficient, gainLinear;
    SmeEffectTarget decrement; // of the peak envelopes, per frame
    float envelope[SME_EFFECT_MAX_CHANNELS];
    float level;
};

struct SmeNormalizeState {
    float fadeTime;
    SmeEffectTarget lowest, maximum;
    SmeEffectTarget decrement; // of the level, per frame
    int rate;
    float level;
};

struct SmeDistortionState {
    SmeEffectTarget level;
    bool sse;
};

struct SmeOscillatorState {
    std::atomic<int> type;
    float frequency;
    SmeEffectTarget increment; // frequency / rate
    std::atomic<bool> restart; // the next block starts its square or triangle rising
    float phase;
    int direction;
};

// The comb-filter reverb's network; its lines lie in the record, so the effect allocates nothing.
constexpr int SME_REVERB_COMBS = 8;
constexpr int SME_REVERB_ALLPASSES = 4;
constexpr int SME_REVERB_COMB_SAMPLES = 11024 + 11208;
constexpr int SME_REVERB_ALLPASS_SAMPLES = 1563 + 1655;

struct SmeReverbComb {
    float feedback, store, damp1, damp2;
    float* line;
    int length, position;
};

struct SmeReverbAllpass {
    float* line;
    int length, position;
};

struct SmeReverbModel {
    float inputGain;
    float room, roomInUse, damp, dampInUse, wet, wet1, wet2, dry, width, mode;
    SmeReverbComb comb[2][SME_REVERB_COMBS]; // left, right
    SmeReverbAllpass allpass[2][SME_REVERB_ALLPASSES];
    float combLines[SME_REVERB_COMB_SAMPLES];
    float allpassLines[SME_REVERB_ALLPASS_SAMPLES];
};

constexpr int SME_PITCH_MAX_SIZE = 4096;
constexpr int SME_PITCH_BINS = SME_PITCH_MAX_SIZE / 2 + 4; // N/2 + 1 used

struct SmePitchShiftChannel {
    float inQueue[SME_PITCH_MAX_SIZE];
    float outQueue[SME_PITCH_MAX_SIZE];
    float lastPhase[SME_PITCH_BINS];
    float sumPhase[SME_PITCH_BINS];
    float accumulator[2 * SME_PITCH_MAX_SIZE];
    const float* window;
    const float* cosine;
    int position;
    int size, log2Size;
    bool resetPending;
};

struct SmePitchShifterState {
    float pitch;
    int size; // FFT points N
    int overlap;
    int maxChannels;
    int channels; // channel states in use
    int log2Size;
    int rate;
    SmePitchShiftChannel* states;
    float cosine[SME_EFFECT_COS_ENTRIES];
    float window[SME_PITCH_MAX_SIZE];
    // Scratch of one frame's computation, kept per unit so that units never share it.
    float workspace[2 * SME_PITCH_MAX_SIZE];
    float magnitude[SME_PITCH_MAX_SIZE], frequency[SME_PITCH_MAX_SIZE];
    float synthMagnitude[SME_PITCH_MAX_SIZE], synthFrequency[SME_PITCH_MAX_SIZE];
};

// The SFX reverb's network. Every line is a power-of-two float ring read at (index + delay) & mask, where the
// index moves down by one every frame.
struct SmeSfxRamp {
    float current, previous; // a changed value ramps from previous to current over one block
};

struct SmeSfxTap {
    int current, previous; // delays in samples; a moved tap crossfades over one block
};

struct SmeSfxLine {
    float* data;
    uint32_t mask;
};

struct SmeSfxLate {
    SmeSfxLine line;
    float delay; // seconds
    SmeSfxTap feedback;
    int outputTap;
    SmeSfxRamp decay, damping; // damping: 1 - the low-pass pole
    float state;
};

constexpr int SME_SFX_LINES = 8;
constexpr int SME_SFX_PROPERTIES = 15; // dry level, then the fourteen room properties by parameter index

struct SmeSfxDsp {
    int rate;
    float* scratch;
    uint32_t scratchLength;
    SmeSfxRamp roomFilter; // E
    float s1, s2;
    float b0, b1, b2, a1, a2, z1, z2;
    float shelfDb; // 0: no shelf
    SmeSfxLine preDelay;
    SmeSfxTap taps[1 + SME_SFX_LINES]; // reflections, then the late lines
    SmeSfxRamp reflections;
    SmeSfxLine diffuser[2];
    int diffuserDelay[2];
    SmeSfxLine reflection;
    int reflectionTaps[7];
    SmeSfxLate late[SME_SFX_LINES];
    SmeSfxRamp reverb, rotation, norm; // reverb gain, A, w
    float early[SME_SFX_LINES];
    uint32_t index;
};

struct SmeSfxReverbState {
    std::atomic<float> properties[SME_SFX_PROPERTIES]; // applied (get reads them); index 0 unused
    std::atomic<float> pending[SME_SFX_PROPERTIES];
    std::atomic<bool> pendingSet;
    std::atomic<float> dryLevel, dryGain;
    int rate;
    int stages;
    uint32_t lastMask;
    SmeSfxDsp dsp;
};
