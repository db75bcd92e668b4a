/*
 * Converts the length of a sample run to bytes and back by sample format. The way to bytes rounds
 * up to whole blocks and the way to samples rounds down, so a round trip through a block format
 * can return more samples than went in.
 */
#include "SmeSound.h"

SmeResult SmeSoundSamplesToBytes(uint64_t samples, int format, int channels, uint64_t* bytes) {
    uint64_t c = (uint64_t)channels;
    switch (format) {
    case SME_SOUND_FORMAT_NONE: *bytes = 0; break;
    case SME_SOUND_FORMAT_PCM8: *bytes = samples * c; break;
    case SME_SOUND_FORMAT_PCM16: *bytes = 2 * samples * c; break;
    case SME_SOUND_FORMAT_PCM24: *bytes = 3 * samples * c; break;
    case SME_SOUND_FORMAT_PCM32:
    case SME_SOUND_FORMAT_PCMFLOAT: *bytes = 4 * samples * c; break;
    // Block formats: whole blocks of 14 samples in 8 bytes, 64 in 36, 28 in 16.
    case 6: *bytes = (samples + 13) / 14 * 8 * c; break;
    case 7: *bytes = (samples + 63) / 64 * 36 * c; break;
    case 8: *bytes = (samples + 27) / 28 * 16 * c; break;
    case 9:
    case 10: *bytes = samples; break; // counted in bytes
    default: return SME_ERR_UNSUPPORTED;
    }
    return SME_OK;
}

// In format 6 with 2 channels, 15 samples take 2 blocks a channel, 32 bytes, which come back here
// as 28 samples.
SmeResult SmeSoundBytesToSamples(uint64_t bytes, int format, int channels, uint64_t* samples) {
    if (channels == 0) return SME_ERR_INVALID_PARAM;
    uint64_t n;
    switch (format) {
    case SME_SOUND_FORMAT_NONE: n = 0; break;
    case SME_SOUND_FORMAT_PCM8: n = bytes; break;
    case SME_SOUND_FORMAT_PCM16: n = bytes * 8 / 16; break;
    case SME_SOUND_FORMAT_PCM24: n = bytes * 8 / 24; break;
    case SME_SOUND_FORMAT_PCM32:
    case SME_SOUND_FORMAT_PCMFLOAT: n = bytes * 8 / 32; break;
    // Multiplying before the shift keeps part blocks: 12 bytes give 168 >> 3 = 21 samples, still
    // to be divided among the channels.
    case 6: n = bytes * 14 >> 3; break;
    case 7: n = bytes * 64 / 36; break;
    case 8: n = bytes * 28 >> 4; break;
    case 9:
    case 10: n = bytes; break;
    default: return SME_ERR_UNSUPPORTED;
    }
    *samples = n / (uint64_t)channels;
    return SME_OK;
}
