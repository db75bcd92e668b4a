// A codec of three mono 16-bit sub-sounds of 300, 500 and 400 samples, opened from the four bytes "TONE": sample
// i of sub-sound k holds (k + 1) * 1000 + i, so every sample says where it came from.
#pragma once
#include <cstdint>
#include <vector>

#include "SmeCodec.h"

SmeCodecDesc SmeRenderToneCodec();
// Sub-sound k as the codec decodes it.
std::vector<int16_t> SmeRenderTone(int k);
