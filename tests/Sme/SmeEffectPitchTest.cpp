/*
 * Tests the pitch shifter on sums of sines and on noise. Tones go through a unit in 512-frame
 * blocks, which need not match its FFT frame, and the joined output is compared with the delayed
 * input or measured at single frequencies. Other cases read back stored parameters and check the
 * shortcuts for silence and for a block with more channels than the unit accepts.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "SmeDspUnit.h"
#include "SmeRenderEffect.h"

namespace sme_effect_pitch_test {

namespace {

constexpr int PITCH_SHIFTER = 11;
constexpr int RATE = 48000;

std::vector<float> Tones(int frames, std::initializer_list<double> frequencies) {
    std::vector<float> out((size_t)frames);
    for (int i = 0; i < frames; ++i) {
        double v = 0;
        for (double f : frequencies)
            v += 0.2 * std::sin(2.0 * M_PI * f * i / RATE + f);
        out[(size_t)i] = (float)v;
    }
    return out;
}

// Runs a mono signal through in blocks of 512 frames.
std::vector<float> RunBlocks(SmeRenderEffects& fx, SmeDspUnit* unit, const std::vector<float>& in) {
    std::vector<float> out;
    for (size_t at = 0; at < in.size(); at += 512) {
        const std::vector<float> block(in.begin() + (long)at, in.begin() + (long)std::min(at + 512, in.size()));
        const std::vector<float> done = fx.Process(unit, block, 1);
        out.insert(out.end(), done.begin(), done.end());
    }
    return out;
}

// Correlates x with a cosine and a sine and averages over the samples used, so a steady tone of
// amplitude 0.2 reads about 0.1 whatever its phase. Samples before from are left out to skip the
// start-up.
double Level(const std::vector<float>& x, size_t from, double frequency) {
    double re = 0, im = 0;
    for (size_t i = from; i < x.size(); ++i) {
        re += x[i] * std::cos(2.0 * M_PI * frequency * (double)i / RATE);
        im += x[i] * std::sin(2.0 * M_PI * frequency * (double)i / RATE);
    }
    return std::hypot(re, im) / (double)(x.size() - from);
}

// A frame is resynthesised once its last input sample is in, so the output lags by the whole frame; at pitch
// 1.0 the squared Hann windows overlap-add to 1.5.
TEST(SmeEffectPitch, PitchOneReproducesTheInputOneFrameLater) {
    for (int size : {1024, 256}) {
        SCOPED_TRACE(size);
        SmeRenderEffects fx(RATE, 1);
        SmeDspUnit* unit = fx.Make(PITCH_SHIFTER);
        ASSERT_EQ(unit->SetParameter(1, (float)size), SME_OK);
        const std::vector<float> in = Tones(RATE / 2, {440.0, 1000.0, 2500.0});
        const std::vector<float> out = RunBlocks(fx, unit, in);
        double xx = 0, residual = 0;
        for (size_t t = 4096; t + (size_t)size < in.size(); ++t) {
            xx += (double)in[t] * in[t];
            residual += std::pow(out[t + (size_t)size] - 1.5 * in[t], 2.0);
        }
        // Error energy relative to input energy: 1e-5 is 50 dB below the input.
        EXPECT_LT(residual / xx, 1e-5);
    }
}

TEST(SmeEffectPitch, PitchTwoMovesAToneAnOctaveUp) {
    SmeRenderEffects fx(RATE, 1);
    SmeDspUnit* unit = fx.Make(PITCH_SHIFTER);
    ASSERT_EQ(unit->SetParameter(0, 2.0f), SME_OK);
    // From sample 4096 on, 43904 samples remain, which is 686 periods of 750 Hz and 1372 of 1500
    // Hz, so neither tone leaks into the other's measurement.
    const std::vector<float> out = RunBlocks(fx, unit, Tones(RATE, {750.0}));
    EXPECT_GT(Level(out, 4096, 1500.0), 10.0 * Level(out, 4096, 750.0));
}

TEST(SmeEffectPitch, FftSizeAndOverlapAreStoredAsTheShifterSupportsThem) {
    struct Case {
        int index;
        float value, stored;
    };
    // The FFT size goes up to the next power of two and stops at 4096: 300 becomes 512 although
    // 256 is nearer. Both overlaps tried, 8 and 1, are stored as 4.
    const Case cases[] = {{1, 300, 512}, {1, 5000, 4096}, {1, 256, 256}, {1, 2048, 2048}, {2, 8, 4}, {2, 1, 4}};
    SmeRenderEffects fx(RATE);
    SmeDspUnit* unit = fx.Make(PITCH_SHIFTER);
    for (const Case& c : cases) {
        ASSERT_EQ(unit->SetParameter(c.index, c.value), SME_OK);
        EXPECT_EQ(fx.Get(unit, c.index), c.stored) << c.value;
    }
}

TEST(SmeEffectPitch, SilentBlockGivesExactZerosAndTooFewChannelsPassTheBus) {
    SmeRenderEffects fx(RATE);
    SmeDspUnit* unit = fx.Make(PITCH_SHIFTER);
    for (int i = 0; i < 8; ++i)
        fx.Process(unit, SmeRenderNoise(512, 2, (uint32_t)i), 2);
    // Eight noise blocks have filled the unit's history, yet a block at 1e-7 counts as silence and
    // must give exact zeros, with no tail.
    const std::vector<float> quiet(1024, 1e-7f);
    EXPECT_EQ(fx.Process(unit, quiet, 2), std::vector<float>(1024, 0.0f));

    SmeDspUnit* mono = fx.Make(PITCH_SHIFTER);
    ASSERT_EQ(mono->SetParameter(3, 1.0f), SME_OK);
    const std::vector<float> noise = SmeRenderNoise(512, 2, 4);
    EXPECT_EQ(fx.Process(mono, noise, 2), noise);
}

} // namespace

} // namespace sme_effect_pitch_test
