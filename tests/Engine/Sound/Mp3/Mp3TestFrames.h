// Hand-made frames shared by the decoder's tests.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Sound/Mp3/Fixtures/Mp3Fixtures.h"
#include "Engine/Sound/Mp3/Mp3Local.h"

class Mp3Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Mp3Startup(); }
};

// A frame whose granules carry a few low lines (different per channel), so that it decodes to sound; MPEG-1 at
// 128 kbit/s or MPEG-2 at 64 kbit/s, sampling_frequency 0.
inline Mp3HandFrame ToneFrame(int id, int mode, int scale = 1) {
    Mp3HandFrame f;
    f.id = id;
    f.mode = mode;
    f.bitrateIndex = id ? 9 : 8;
    Mp3HandLines lines[2][2];
    for (int gr = 0; gr < 2; ++gr)
        for (int ch = 0; ch < 2; ++ch)
            lines[gr][ch].values = {scale * 9, -scale * 4, 0, scale * (ch ? 2 : 7), -scale, 0, 3, ch ? 5 : -5};
    Mp3HandSetLines(&f, lines);
    for (int gr = 0; gr < 2; ++gr)
        for (int ch = 0; ch < 2; ++ch)
            f.gr[gr][ch].globalGain = 180;
    return f;
}

inline std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The samples of each frame that gave PCM.
inline std::vector<std::vector<int16_t>> DecodeFrames(const std::vector<uint8_t>& data) {
    std::vector<std::vector<int16_t>> frames;
    Mp3Stream* mp = new Mp3Stream;
    if (Mp3Open(mp, data.data(), (uint32_t)data.size(), nullptr)) {
        for (;;) {
            uint8_t pcm[MP3_MAX_FRAME_PCM];
            uint8_t* dst = pcm;
            uint32_t room = sizeof pcm;
            int status = Mp3DecodeNext(mp, &dst, &room);
            if (status == MP3_DECODE_END) break;
            if (status == MP3_DECODE_PCM)
                frames.emplace_back((const int16_t*)pcm, (const int16_t*)pcm + (sizeof pcm - room) / 2);
        }
    }
    delete mp;
    return frames;
}
