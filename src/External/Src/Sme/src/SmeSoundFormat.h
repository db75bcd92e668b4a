// Sample formats of sounds, voices and outputs; the mixer itself works in 32-bit float.
#pragma once

enum SmeSoundFormat : int {
    SME_SOUND_FORMAT_NONE = 0,
    SME_SOUND_FORMAT_PCM8 = 1, // signed
    SME_SOUND_FORMAT_PCM16 = 2,
    SME_SOUND_FORMAT_PCM24 = 3, // three bytes, little-endian
    SME_SOUND_FORMAT_PCM32 = 4,
    SME_SOUND_FORMAT_PCMFLOAT = 5,
};
