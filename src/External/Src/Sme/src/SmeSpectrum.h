// The spectrum of a voice's recent output: a windowed transform over the history ring its head unit keeps, with a
// process-wide cosine table and work arrays made on first use. Client thread only.
#pragma once
#include "SmeResult.h"

// Windows of the transform; any other number is the rectangle.
enum : int {
    SME_SPECTRUM_WINDOW_RECT = 0,
    SME_SPECTRUM_WINDOW_TRIANGLE = 1,
    SME_SPECTRUM_WINDOW_HAMMING = 2,
    SME_SPECTRUM_WINDOW_HANNING = 3,
    SME_SPECTRUM_WINDOW_BLACKMAN = 4,
    SME_SPECTRUM_WINDOW_BLACKMAN_HARRIS = 5,
};

constexpr int SME_SPECTRUM_MAX_POINTS = 16384;

// `2 × count` points of `channel` ending just before `writePosition` in a ring of `ringLength` frames of
// `stride` interleaved channels; writes count − 1 magnitudes, each min(2.5 × |bin|, 1). A point count that is
// not a power of two from 128 to 16384: 37.
SmeResult SmeSpectrumCompute(const float* ring, int ringLength, int stride, int channel, int writePosition, int count,
                             int window, float* out);
