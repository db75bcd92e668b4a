// Moves samples between an integer PCM format and 32-bit float, for the outputs and the polled mixer.
#pragma once
#include <cstdint>

#include "SmeResult.h"

// To float: source scaled by `scale` and by the format's full scale. From float: x * scale * full scale,
// truncated and clamped to the format's range (float clamped to -1..1). Strides count samples. Neither format
// float: 15. A NaN sample becomes 0. Where an output wants unsigned 8-bit data it subtracts 128 afterwards.
SmeResult SmePcmConvert(void* dst, const void* src, int dstFormat, int srcFormat, uint32_t count, int dstStride,
                        int srcStride, float scale);
