// The wave-table unit (kind 6, "SME WaveTable Unit"): the source unit of a software voice that plays a sample. It
// reads the sample's data in place at a 32.32 position, follows the voice's loops (normal and ping-pong) and
// sentences, honours the start and end clocks and resamples through the kernels. The mixer thread reads; the
// client thread sets the step, direction, clocks and position.
#pragma once
#include <atomic>
#include <cstdint>

#include "SmeDspUnit.h"

class SmeSound;
class SmeVoice;

class SmeDspWaveTable : public SmeDspFilter {
public:
    // What a voice creates it from: the channel count and format of the unit it feeds, and the wave table's
    // set-position (clamped to the sound), set-parameter and get-parameter operations (37: it has none).
    static SmeDspPluginRecord Record(int channels, int format);

    SmeResult ReadInternal(float* in, float** out, uint32_t* length, int inChannels, int* outChannels,
                           int speakerMode) override;
    // A negative frequency plays backwards, a positive one forwards, except in a ping-pong loop, which keeps the
    // direction of travel. The output rate is the unit's user value. NaN: 37.
    SmeResult SetFrequency(float hz);
    // Bound to a voice's sample: position, step, direction, frequency and clocks start at 0.
    void Bind(SmeVoice* owner, SmeSound* played);
    // The frame of the play position, counted over the whole sentence.
    uint32_t PositionFrames() const;

    std::atomic<int64_t> position{0}; // 32.32
    std::atomic<int64_t> step{0};     // 32.32, the magnitude
    std::atomic<int> direction{0};    // 0 forward, 1 backward
    float frequency = 0;
    SmeVoice* voice = nullptr;
    SmeSound* sound = nullptr;
    // Mixer-clock sample counts; 0: none.
    std::atomic<uint64_t> startClock{0};
    std::atomic<uint64_t> endClock{0};
};
