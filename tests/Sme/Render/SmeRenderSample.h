// Software samples made from code-made frames, laid out as the software output lays them out (guard frames around
// the data), and their bytes, so that a test can show the mixer never wrote into a sample.
#pragma once
#include <memory>
#include <vector>

#include "SmeSoftwareSample.h"

// A one-shot 2-D software sound of the frames in `format`, default frequency `frequency`, loop points covering it.
std::unique_ptr<SmeSoftwareSample> SmeRenderMakeSample(SmeSystem* system, const std::vector<float>& samples,
                                                       int channels, int format, float frequency = 44100);

// The data and the four guard frames on each side, byte for byte.
std::vector<unsigned char> SmeRenderSampleBytes(const SmeSoftwareSample& sample);
