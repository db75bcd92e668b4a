/*
 * Effects are created by the system's registry but run by calling their read callback directly,
 * outside the mixing network. That lets a test feed any block and inspect exactly what one call
 * returns. The fixture remembers each unit it makes and releases it before the system goes. The
 * measuring helper is independent of the fixture and takes any impulse response.
 */
#include "SmeRenderEffect.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>

#include "SmeDspUnit.h"

SmeRenderEffects::SmeRenderEffects(int rate, int outputChannels) {
    render.system->outputChannels = outputChannels;
    EXPECT_EQ(render.Init(), SME_OK);
    // Set after Init so that effects made from here on see the chosen rate, whatever Init left
    // there.
    render.system->outputRate = rate;
}

SmeRenderEffects::~SmeRenderEffects() {
    // The destructor body runs before `render` is destroyed, so the units are released while their
    // system still exists.
    for (SmeDspUnit* unit : units)
        EXPECT_EQ(unit->Release(true), SME_OK);
}

SmeDspUnit* SmeRenderEffects::Make(int type) {
    SmeDspUnit* unit = nullptr;
    EXPECT_EQ(render.system->CreateDspByType(type, &unit), SME_OK) << "type " << type;
    if (unit) units.push_back(unit);
    return unit;
}

std::vector<float> SmeRenderEffects::Process(SmeDspUnit* unit, const std::vector<float>& in, int channels) {
    std::vector<float> input = in, out(in.size(), 0.0f);
    // The callback takes frames, not samples: 2048 samples on 2 channels are 1024 frames.
    EXPECT_EQ(unit->record.read(&unit->context, input.data(), out.data(), (uint32_t)(in.size() / (size_t)channels),
                                channels, channels),
              SME_OK);
    return out;
}

std::vector<float> SmeRenderEffects::ProcessInPlace(SmeDspUnit* unit, std::vector<float> block, int channels) {
    EXPECT_EQ(unit->record.read(&unit->context, block.data(), block.data(), (uint32_t)(block.size() / (size_t)channels),
                                channels, channels),
              SME_OK);
    return block;
}

float SmeRenderEffects::Get(SmeDspUnit* unit, int index) {
    // NaN equals nothing, so a failed read cannot pass for a real value.
    float value = NAN;
    EXPECT_EQ(unit->GetParameter(index, &value, nullptr, 0), SME_OK);
    return value;
}

std::vector<float> SmeRenderNoise(int frames, int channels, uint32_t seed) {
    std::vector<float> out((size_t)frames * (size_t)channels);
    uint32_t x = seed * 2654435761u + 1;
    for (float& v : out) {
        x = x * 1664525u + 1013904223u;
        v = (float)((double)(x >> 8) / (double)(1u << 23) * 2.0 - 1.0);
    }
    return out;
}

double SmeRenderResponseDb(const std::vector<float>& impulseResponse, double frequency, int rate) {
    std::complex<double> sum = 0;
    // The phase step per sample in radians: 12000 Hz at a rate of 48000 gives pi/2. The loop then
    // sums the Fourier transform at this single frequency.
    const double w = 2.0 * M_PI * frequency / rate;
    for (size_t n = 0; n < impulseResponse.size(); ++n)
        sum += (double)impulseResponse[n] * std::polar(1.0, -w * (double)n);
    // A lone first sample of 1 gives 0 dB at every frequency and 0.5 gives about -6.02; an
    // all-zero response gives minus infinity.
    return 20.0 * std::log10(std::abs(sum));
}
