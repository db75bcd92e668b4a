// The PCM wave format record of the Windows wave API, which the sound layer, its decoders and its output devices
// pass by pointer. Held in memory only: nothing writes it out as bytes.
#pragma once
#include <cstdint>

constexpr uint16_t WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize; // bytes of format-specific data after the record; 0 for PCM
};
