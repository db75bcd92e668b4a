// MP3 files encoded by LAME from 16-bit PCM, without VBR or Info tag or ID3 tags: for tests, benchmarks and the
// content kit.
#pragma once
#include <cstdint>
#include <vector>

enum class Mp3Mode { Stereo, JointStereo, Mono };

struct Mp3EncodeFormat {
    int sampleRate = 44100;
    Mp3Mode mode = Mp3Mode::JointStereo; // Mono encodes one channel
    int kbps = 128;                      // 0: variable bit rate
    int vbrQuality = 4;                  // 0 (best) to 9, for a variable bit rate
    bool crc = false;                    // CRC-protected frames
};

inline int Mp3Channels(Mp3Mode mode) {
    return mode == Mp3Mode::Mono ? 1 : 2;
}

// pcm: interleaved samples of the format's channels. Failures end the program: the encoder is set up by code, never
// by content.
std::vector<uint8_t> Mp3Encode(const Mp3EncodeFormat& format, const std::vector<int16_t>& pcm);
