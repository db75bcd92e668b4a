// Built-in effects run as DSP units of a system at a chosen output rate, on code-made blocks, and the frequency
// response of a measured impulse response.
#pragma once
#include <cstdint>
#include <vector>

#include "SmeRenderSystem.h"

class SmeRenderEffects {
public:
    // The system is initialised and its output rate then set to `rate`, before any effect is made.
    explicit SmeRenderEffects(int rate = 48000, int outputChannels = 2);
    ~SmeRenderEffects();
    SmeRenderEffects(const SmeRenderEffects&) = delete;
    SmeRenderEffects& operator=(const SmeRenderEffects&) = delete;

    // An effect by its DSP type, as the system's registry makes it; released with the fixture.
    SmeDspUnit* Make(int type);
    // The unit's process operation on a copy of `in` (length = in.size() / channels frames).
    std::vector<float> Process(SmeDspUnit* unit, const std::vector<float>& in, int channels);
    // The same, in place.
    std::vector<float> ProcessInPlace(SmeDspUnit* unit, std::vector<float> block, int channels);
    float Get(SmeDspUnit* unit, int index);

    SmeRenderSystem render;
    std::vector<SmeDspUnit*> units;
};

// Full-scale uniform noise in [-1, 1], the same for a seed.
std::vector<float> SmeRenderNoise(int frames, int channels, uint32_t seed);
// Magnitude in dB at `frequency` of a mono impulse response sampled at `rate`.
double SmeRenderResponseDb(const std::vector<float>& impulseResponse, double frequency, int rate);
