// Test signals made in code, interleaved float frames, and their encoding into the engine's sample formats.
// No outside audio files: every signal is exact and can be recomputed from its arguments.
#pragma once
#include <cstdint>
#include <vector>

// Every sample of every channel holds value.
std::vector<float> SmeRenderDc(int frames, int channels, float value);
// Silence with value at frame `at` in every channel.
std::vector<float> SmeRenderImpulse(int frames, int channels, int at, float value);
// amplitude * sin(2 pi bin i / frames): whole periods, so the signal loops without a seam. Channel c is shifted by
// c frames so that channel mix-ups show.
std::vector<float> SmeRenderSine(int frames, int channels, int bin, float amplitude);
// A straight line from `from` at frame 0 to `to` at the last frame, the same in every channel.
std::vector<float> SmeRenderRamp(int frames, int channels, float from, float to);

// One sample as the format stores it: v * full scale rounded to nearest and clamped (float kept as is).
void SmeRenderEncodeSample(unsigned char* dst, int format, float v);
// The value the engine reads back from one stored sample.
float SmeRenderDecodeSample(const unsigned char* src, int format);
int SmeRenderSampleBytes(int format);

// Samples laid out in a sound format with guard frames before and after, as the software sample keeps them,
// so that the interpolation kernels may read past both ends. The guards repeat the edge frames.
struct SmeRenderSource {
    std::vector<unsigned char> bytes;
    int format = 0;
    int channels = 0;
    int frames = 0;
    int guardFrames = 0;

    // Frame 0 of the signal, the pointer the kernels take.
    const void* Data() const { return bytes.data() + (size_t)guardFrames * channels * SmeRenderSampleBytes(format); }
    // The signal as the engine reads it back (quantised by the format).
    float At(int frame, int channel) const;
};

SmeRenderSource SmeRenderMakeSource(const std::vector<float>& samples, int channels, int format, int guardFrames = 4);
