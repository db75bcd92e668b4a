/*
 * Makes interleaved float signals and moves them to and from the engine's stored sample formats.
 * The generators feed SmeRenderMakeSource, which encodes each frame and surrounds the signal with
 * guard frames; At goes the other way, so a test can compare a kernel's output with what the
 * format really kept. Encoder, decoder and byte width must agree on every format: a value they
 * don't name is treated as a 4-byte float by all three.
 */
#include <cmath>
#include <cstring>
#include <numbers>

#include "SmeRenderSignal.h"
#include "SmeSoundFormat.h"

std::vector<float> SmeRenderDc(int frames, int channels, float value) {
    return std::vector<float>((size_t)frames * channels, value);
}

std::vector<float> SmeRenderImpulse(int frames, int channels, int at, float value) {
    std::vector<float> samples((size_t)frames * channels, 0.0f);
    for (int c = 0; c < channels; ++c)
        samples[(size_t)at * channels + c] = value;
    return samples;
}

std::vector<float> SmeRenderSine(int frames, int channels, int bin, float amplitude) {
    std::vector<float> samples((size_t)frames * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            // Channel c holds at frame i what channel 0 holds at frame i + c, wrapping at the end:
            // with 8 frames, channel 1 at frame 7 takes phase 0.
            double phase = 2 * std::numbers::pi * bin * (double)((i + c) % frames) / frames;
            samples[(size_t)i * channels + c] = (float)(amplitude * std::sin(phase));
        }
    return samples;
}

std::vector<float> SmeRenderRamp(int frames, int channels, float from, float to) {
    std::vector<float> samples((size_t)frames * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[(size_t)i * channels + c] = frames > 1 ? from + (to - from) * (float)i / (float)(frames - 1) : from;
    return samples;
}

int SmeRenderSampleBytes(int format) {
    switch (format) {
    case SME_SOUND_FORMAT_PCM8: return 1;
    case SME_SOUND_FORMAT_PCM16: return 2;
    case SME_SOUND_FORMAT_PCM24: return 3;
    default: return 4;
    }
}

void SmeRenderEncodeSample(unsigned char* dst, int format, float v) {
    // Works in double because a float can't hold 2147483647 exactly. The clamp matters at the top:
    // 1.0 in PCM16 scales to 32768 and is stored as 32767, while -1.0 fits as -32768.
    auto quantise = [v](double full, double lo, double hi) {
        double s = std::nearbyint((double)v * full);
        return (int64_t)(s < lo ? lo : s > hi ? hi : s);
    };
    switch (format) {
    case SME_SOUND_FORMAT_PCM8: dst[0] = (unsigned char)quantise(128, -128, 127); break;
    case SME_SOUND_FORMAT_PCM16: {
        int16_t s = (int16_t)quantise(32768, -32768, 32767);
        std::memcpy(dst, &s, 2);
        break;
    }
    case SME_SOUND_FORMAT_PCM24: {
        int32_t s = (int32_t)quantise(8388608, -8388608, 8388607);
        dst[0] = (unsigned char)s;
        dst[1] = (unsigned char)(s >> 8);
        dst[2] = (unsigned char)(s >> 16);
        break;
    }
    case SME_SOUND_FORMAT_PCM32: {
        int32_t s = (int32_t)quantise(2147483648.0, -2147483648.0, 2147483647.0);
        std::memcpy(dst, &s, 4);
        break;
    }
    default: std::memcpy(dst, &v, 4); break;
    }
}

float SmeRenderDecodeSample(const unsigned char* src, int format) {
    switch (format) {
    case SME_SOUND_FORMAT_PCM8: return (float)(signed char)src[0] / 128.0f;
    case SME_SOUND_FORMAT_PCM16: {
        int16_t s;
        std::memcpy(&s, src, 2);
        return (float)s / 32768.0f;
    }
    case SME_SOUND_FORMAT_PCM24: {
        // The three bytes go into the top of the word, so that the right shift spreads the sign:
        // FF FF FF becomes 0xFFFFFF00 and then -1.
        int32_t s = (int32_t)((uint32_t)src[0] << 8 | (uint32_t)src[1] << 16 | (uint32_t)src[2] << 24) >> 8;
        return (float)s / 8388608.0f;
    }
    case SME_SOUND_FORMAT_PCM32: {
        int32_t s;
        std::memcpy(&s, src, 4);
        return (float)((double)s / 2147483648.0);
    }
    default: {
        float s;
        std::memcpy(&s, src, 4);
        return s;
    }
    }
}

float SmeRenderSource::At(int frame, int channel) const {
    // The guards are addressable too: frame may run from -guardFrames to frames + guardFrames - 1.
    size_t offset = ((size_t)(frame + guardFrames) * channels + channel) * SmeRenderSampleBytes(format);
    return SmeRenderDecodeSample(bytes.data() + offset, format);
}

SmeRenderSource SmeRenderMakeSource(const std::vector<float>& samples, int channels, int format, int guardFrames) {
    SmeRenderSource source;
    source.format = format;
    source.channels = channels;
    source.frames = (int)(samples.size() / channels);
    source.guardFrames = guardFrames;
    int width = SmeRenderSampleBytes(format);
    int total = source.frames + 2 * guardFrames;
    source.bytes.resize((size_t)total * channels * width);
    for (int f = 0; f < total; ++f) {
        int from = f - guardFrames;
        // With 10 frames and 4 guards, f runs from 0 to 17: 0 to 3 take frame 0, 4 to 13 the
        // signal itself, and 14 to 17 frame 9.
        from = from < 0 ? 0 : from >= source.frames ? source.frames - 1 : from;
        for (int c = 0; c < channels; ++c)
            SmeRenderEncodeSample(source.bytes.data() + ((size_t)f * channels + c) * width, format,
                                  samples[(size_t)from * channels + c]);
    }
    return source;
}
