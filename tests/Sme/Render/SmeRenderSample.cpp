/*
 * Builds software samples for mixer tests from interleaved float frames, and copies a sample's
 * memory out, guards included, so a test can compare it before and after a mix.
 */
#include <gtest/gtest.h>

#include "SmeRenderSample.h"
#include "SmeRenderSignal.h"
#include "SmeVoice.h"

std::unique_ptr<SmeSoftwareSample> SmeRenderMakeSample(SmeSystem* system, const std::vector<float>& samples,
                                                       int channels, int format, float frequency) {
    auto sample = std::make_unique<SmeSoftwareSample>();
    const uint32_t frames = (uint32_t)(samples.size() / (size_t)channels);
    EXPECT_EQ(sample->AllocateData(format, channels, frames, true), SME_OK);
    sample->system = system;
    sample->mode = SME_MODE_LOOP_OFF | SME_MODE_2D | SME_MODE_SOFTWARE;
    sample->loopStart = 0;
    sample->loopLength = frames;
    sample->defaultFrequency = frequency;
    const int width = SmeRenderSampleBytes(format);
    for (size_t i = 0; i < samples.size(); ++i)
        SmeRenderEncodeSample(sample->data + i * width, format, samples[i]);
    return sample;
}

std::vector<unsigned char> SmeRenderSampleBytes(const SmeSoftwareSample& sample) {
    // The inner call passes an int and so picks the overload that gives bytes per sample. Stereo
    // PCM16 gives 4 * 2 * 2 = 16 bytes a side.
    const size_t guard = 4 * (size_t)sample.channels * SmeRenderSampleBytes(sample.format);
    const unsigned char* from = sample.data - guard;
    return std::vector<unsigned char>(from, from + sample.byteLength + 2 * guard);
}
