#include <cmath>
#include <complex>
#include <fftw3.h>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

#include "SmeRenderChannels.h"
#include "SmeRenderSample.h"
#include "SmeSoftwareVoice.h"
#include "SmeSpectrum.h"

namespace {

constexpr double PI = std::numbers::pi;

double Weight(int window, double t) {
    switch (window) {
    case 1: return 1 - std::fabs(2 * t - 1);
    case 2: return 0.54 - 0.46 * std::cos(2 * PI * t);
    case 3: return 0.5 * (1 - std::cos(2 * PI * t));
    case 4: return 0.42 - 0.5 * std::cos(2 * PI * t) + 0.08 * std::cos(4 * PI * t);
    case 5:
        return 0.35875 - 0.48829 * std::cos(2 * PI * t) + 0.14128 * std::cos(4 * PI * t) -
               0.01168 * std::cos(6 * PI * t);
    default: return 1;
    }
}

// FFTW's transform of the same complex input: the windowed samples over N, with the small imaginary part.
std::vector<float> Reference(const std::vector<float>& x, int window) {
    const int n = (int)x.size();
    std::vector<std::complex<double>> in(n), out(n);
    for (int i = 0; i < n; ++i)
        in[i] = {x[i] * Weight(window, (double)i / n) / n, 1e-8};
    fftw_plan plan = fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex*>(in.data()),
                                      reinterpret_cast<fftw_complex*>(out.data()), FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<float> values(n / 2 - 1);
    for (int i = 0; i < n / 2 - 1; ++i)
        values[i] = (float)std::min(2.5 * std::abs(out[i]), 1.0);
    return values;
}

// Two sines that fall on bins, each under half scale so that nothing clips.
std::vector<float> Tones(int n, int bin1, int bin2) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = (float)(0.3 * std::sin(2 * PI * bin1 * i / n + 0.4) + 0.1 * std::cos(2 * PI * bin2 * i / n));
    return x;
}

} // namespace

TEST(SmeSpectrum, MatchesFftwUnderEveryWindow) {
    for (int points : {128, 1024, 16384}) {
        const std::vector<float> x = Tones(points, points / 16, points / 4 + 3);
        // A stereo ring in which the block wraps: it starts in the ring's second half.
        const int length = points + 7;
        const int start = length - 5;
        std::vector<float> ring(2 * length, 9.0f);
        for (int i = 0; i < points; ++i)
            ring[2 * ((start + i) % length) + 1] = x[i];
        const int writePosition = (start + points) % length;
        for (int window = 0; window <= 6; ++window) {
            SCOPED_TRACE(testing::Message() << points << " points, window " << window);
            std::vector<float> ours(points / 2, -1.0f);
            ASSERT_EQ(SmeSpectrumCompute(ring.data(), length, 2, 1, writePosition, points / 2, window, ours.data()),
                      SME_OK);
            const std::vector<float> theirs = Reference(x, window);
            double worst = 0;
            for (int i = 0; i < points / 2 - 1; ++i)
                worst = std::max(worst, (double)std::fabs(ours[i] - theirs[i]));
            EXPECT_LT(worst, 1e-5);
            EXPECT_EQ(ours[points / 2 - 1], -1.0f); // the last value is not written
        }
    }
}

TEST(SmeSpectrum, VoiceReadsItsHeadUnitsHistory) {
    SmeRenderChannelsSetup setup;
    setup.channels = 1;
    setup.softwareVoices = 1;
    setup.blockLength = 256;
    std::unique_ptr<SmeSoftwareSample> sample; // outlives the system, which stops its channel
    SmeRenderChannels r(setup);
    // A full-scale sine of 1/32 of the rate, looping, on the right channel only.
    std::vector<float> frames(2 * 64);
    for (int i = 0; i < 64; ++i)
        frames[2 * i + 1] = (float)std::sin(2 * PI * i / 32);
    sample = SmeRenderMakeSample(r.system, frames, 2, SME_SOUND_FORMAT_PCMFLOAT, 48000);
    sample->mode = SME_MODE_LOOP_NORMAL | SME_MODE_2D | SME_MODE_SOFTWARE;
    SmeChannel* channel = r.Play(sample.get());
    ASSERT_NE(channel, nullptr);
    SmeVoice* voice = channel->voices[0];

    std::vector<float> values(16385);
    EXPECT_EQ(voice->ReadSpectrum(values.data(), 100, 0, 0), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(voice->ReadSpectrum(values.data(), 16384, 0, 0), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(voice->ReadSpectrum(values.data(), 64, 2, 0), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(voice->ReadWaveform(values.data(), 16385, 0), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(voice->ReadWaveform(values.data(), 16, 2), SME_ERR_INVALID_PARAM);
    // The first read starts the ring, which holds silence.
    EXPECT_EQ(voice->ReadSpectrum(values.data(), 64, 1, 0), SME_OK);
    EXPECT_LT(values[4], 1e-6f);

    for (int i = 0; i < 8; ++i)
        r.render.Pull(256);
    // 64 values from 128 points: the sine is bin 4, 2.5 × 0.5 clipped to 1.
    ASSERT_EQ(voice->ReadSpectrum(values.data(), 64, 1, 0), SME_OK);
    EXPECT_FLOAT_EQ(values[4], 1.0f);
    EXPECT_LT(values[3], 1e-4f);
    EXPECT_LT(values[20], 1e-4f);
    ASSERT_EQ(voice->ReadSpectrum(values.data(), 64, 0, 0), SME_OK);
    EXPECT_LT(values[4], 1e-6f); // the silent left channel

    // The waveform ends with the last frame mixed: 2048 frames in, a whole number of periods.
    ASSERT_EQ(voice->ReadWaveform(values.data(), 32, 1), SME_OK);
    for (int i = 0; i < 32; ++i)
        EXPECT_NEAR(values[i], std::sin(2 * PI * i / 32), 1e-6) << i;
}

TEST(SmeSpectrum, WrapPointDoesNotChangeValues) {
    // Three channels, the block on the last; each point count of the first run, from none to all but one.
    const int points = 256;
    const std::vector<float> x = Tones(points, 9, 70);
    std::vector<float> ring(3 * points, 9.0f);
    for (int i = 0; i < points; ++i)
        ring[3 * i + 2] = x[i];
    std::vector<float> whole(points / 2);
    ASSERT_EQ(SmeSpectrumCompute(ring.data(), points, 3, 2, 0, points / 2, SME_SPECTRUM_WINDOW_HAMMING, whole.data()),
              SME_OK);
    for (int before : {1, 2, 5, 6, 7, 8, points - 1}) {
        SCOPED_TRACE(before);
        std::vector<float> wrapped(3 * points, 9.0f);
        for (int i = 0; i < points; ++i)
            wrapped[3 * ((points - before + i) % points) + 2] = x[i];
        std::vector<float> ours(points / 2);
        ASSERT_EQ(SmeSpectrumCompute(wrapped.data(), points, 3, 2, points - before, points / 2,
                                     SME_SPECTRUM_WINDOW_HAMMING, ours.data()),
                  SME_OK);
        EXPECT_EQ(ours, whole);
    }
}
