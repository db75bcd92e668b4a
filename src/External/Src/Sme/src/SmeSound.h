// A sound: a sample in memory or a stream, with its format and sub-sounds.
#pragma once
#include <cstdint>

#include "SmeResult.h"
#include "SmeSoundFormat.h"

// One entry of a sentence: the sub-sound played there and its length in samples.
struct SmeSubsoundEntry {
    int index;
    uint32_t length;
};

// FIXME: the sound's creation, release, operations, codec, loop settings and markers; for now the fields that
// voices read.
class SmeSound {
public:
    int format = SME_SOUND_FORMAT_NONE;
    int channels = 1;
    float defaultFrequency = 44100;
    uint32_t length = 0; // samples
    SmeSound** subsounds = nullptr;
    int subsoundCount = 0;
    // The sentence: sub-sounds played one after another as one sound; null for other sounds.
    SmeSubsoundEntry* subsoundOrder = nullptr;
    int subsoundOrderCount = 0;
};

// Sizes of sample runs by format; a format above 10 answers 25, bytes to samples with 0 channels 37.
SmeResult SmeSoundSamplesToBytes(uint64_t samples, int format, int channels, uint64_t* bytes);
SmeResult SmeSoundBytesToSamples(uint64_t bytes, int format, int channels, uint64_t* samples);
