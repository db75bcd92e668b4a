// A link from one unit of the DSP network into another: a matrix of levels (a row per output channel, a column
// per input channel) and a volume. Every change ramps over 64 samples from the levels applied now to the new ones.
// Only the mixer thread mixes; the client thread sets levels on live connections without a lock, so a ramp may
// begin between two blocks or inside one.
#pragma once
#include <cstdint>

#include "SmeList.h"
#include "SmeResult.h"

class SmeDspUnit;

constexpr int SME_DSP_MAX_ROWS = 16;
constexpr int SME_DSP_RAMP_SAMPLES = 64;

// The eight speaker levels of a voice, in this order.
enum : int {
    SME_SPEAKER_FL,
    SME_SPEAKER_FR,
    SME_SPEAKER_C,
    SME_SPEAKER_LFE,
    SME_SPEAKER_BL,
    SME_SPEAKER_BR,
    SME_SPEAKER_SL,
    SME_SPEAKER_SR,
};

// How a source's channels map onto speakers when a matrix is built from speaker levels.
enum : int {
    SME_DSP_LAYOUT_NORMAL = 0,
    SME_DSP_LAYOUT_ALL_CENTRE = 1,
    SME_DSP_LAYOUT_PAIRS = 2, // left/right pairs
};

// A speaker mode that pans mono sources linearly instead of by power.
constexpr int SME_DSP_MODE_LINEAR_PAN = 1000;

class SmeDspConnection {
public:
    // Gives the connection its rows from the pool's level memory: target, current and step of each row in turn,
    // each `columns` floats long, columns being the input count raised to the output count.
    void AssignRows(float** memory, int outputChannels, int inputChannels);

    // Volume 1, every level 0, levels not set; a ramp in progress keeps its count.
    void Reset();
    // 1 on the diagonal at once, no ramp; the step rows are kept.
    void SetIdentity();
    // SME_OK when the target restricted to the square is the identity at volume exactly 1.0, else 63.
    SmeResult IsIdentity(int inputChannels, int outputChannels) const;
    // The matrix for pan and speaker mode; 33 when the input unit has no system.
    SmeResult SetDefaultLevels(float pan, int rows, int inputChannels, int speakerMode);
    // levels[r * count + c] for every row; columns from count on are 0.
    SmeResult SetLevels(const float* levels, int count);
    SmeResult GetLevels(float* levels, int count) const;
    // Clamped to -1..1; a negative volume inverts.
    SmeResult SetVolume(float volume);
    void CopyFrom(const SmeDspConnection& other);
    // Adds `length` frames of source into destination through the levels; a null source adds nothing.
    void Mix(float* destination, const float* source, int destinationChannels, int sourceChannels, uint32_t length);
    // Ends a ramp at once: what a pass-through does.
    void EndRamp();

    SmeListNode inputLink;  // in the output unit's input ring
    SmeListNode outputLink; // in the input unit's output ring
    SmeListNode poolLink;   // on the pool's free or used list
    int16_t rows = 0;
    int16_t columns = 0;
    float* target[SME_DSP_MAX_ROWS] = {};  // the levels as set
    float* current[SME_DSP_MAX_ROWS] = {}; // the levels applied, volume included
    float* step[SME_DSP_MAX_ROWS] = {};    // per-sample increment while ramping
    SmeDspUnit* input = nullptr;
    SmeDspUnit* output = nullptr;
    uint16_t rampCount = 0; // samples of ramp left
    uint16_t levelsSet = 0; // 0 until a matrix was set or derived; the network derives one on first use
    float volume = 1.0f;

private:
    void StartRamp();
};

// A flat matrix for SetLevels from eight speaker levels: row r at matrix[r * count]; *count is the number of
// columns, 0 when no matrix was built (SetLevels then changes nothing). `matrix` holds 16 x 16 floats and is
// cleared first.
void SmeDspBuildSpeakerMatrix(const float levels[8], int speakerMode, int sourceChannels, int layout, float* matrix,
                              int* count);
