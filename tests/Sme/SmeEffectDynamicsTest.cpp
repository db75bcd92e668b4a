/*
 * Runs the compressor, normalizer, distortion and oscillator on synthetic signals and compares the
 * samples with closed-form results. Units come from an SmeRenderEffects at 48 kHz and are set up
 * by parameter index; levels and phase then build up from the unit's initial state. The CPU
 * feature mask and the random seed live outside the unit, so the tests that depend on them set the
 * mask before the unit is made and the seed before it runs.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "SmeCpu.h"
#include "SmeCpuTest.h"
#include "SmeDspUnit.h"
#include "SmeOsTest.h"
#include "SmeRenderEffect.h"

namespace {

constexpr int OSCILLATOR = 2, DISTORTION = 8, NORMALIZE = 9, COMPRESSOR = 17;

std::vector<float> Constant(int frames, int channels, float value) {
    return std::vector<float>((size_t)frames * (size_t)channels, value);
}

TEST(SmeEffectDynamics, CompressorBelowItsThresholdOnlyAddsTheMakeUpGain) {
    SmeRenderEffects fx(48000);
    SmeDspUnit* unit = fx.Make(COMPRESSOR);
    ASSERT_EQ(unit->SetParameter(3, 6.0f), SME_OK);
    const float gain = std::pow(10.0f, 6.0f * 0.05f);
    std::vector<float> in(2 * 4800);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * std::sin((float)(i / 2) * 0.05f) * (i % 2 ? -1.0f : 1.0f);
    const std::vector<float> out = fx.Process(unit, in, 2);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_FLOAT_EQ(out[i], in[i] * gain) << i;
}

TEST(SmeEffectDynamics, CompressorPullsAFullScaleSquareTowardTheThresholdAtTheAttackRate) {
    SmeRenderEffects fx(48000);
    SmeDspUnit* unit = fx.Make(COMPRESSOR);
    ASSERT_EQ(unit->SetParameter(0, -20.0f), SME_OK); // threshold 0.1
    ASSERT_EQ(unit->SetParameter(1, 50.0f), SME_OK);  // attack time constant: 2400 frames
    std::vector<float> in(24000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (i / 100) % 2 ? -1.0f : 1.0f;
    const std::vector<float> out = fx.Process(unit, in, 1);
    // The level starts at 1 and approaches peak / threshold = 10 by a factor of e per time constant.
    EXPECT_NEAR(std::fabs(out[2399]), 1.0 / (10.0 - 9.0 / M_E), 1e-3);
    // After ten time constants only 9 / e^10, about 0.0004, is left of the distance to 10, so the
    // gain has settled at 1 / 10.
    EXPECT_NEAR(std::fabs(out[23999]), 0.1, 1e-4);
    for (size_t i = 1; i < out.size(); ++i)
        ASSERT_LE(std::fabs(out[i]), std::fabs(out[i - 1])) << i;
}

TEST(SmeEffectDynamics, NormalizeDecaysOnSilenceToItsLowestLevel) {
    struct Case {
        float maximum;
        float gain;
    };
    for (const Case c : {Case{20.0f, 10.0f}, Case{4.0f, 4.0f}}) {
        SmeRenderEffects fx(48000);
        SmeDspUnit* unit = fx.Make(NORMALIZE);
        ASSERT_EQ(unit->SetParameter(0, 100.0f), SME_OK); // from 1 to 0.1 in 90 ms
        ASSERT_EQ(unit->SetParameter(2, c.maximum), SME_OK);
        // At 100 ms per unit of level the fall takes 0.9 * 4800 = 4320 frames, so 4800 frames of
        // silence are enough to reach the floor.
        EXPECT_EQ(fx.Process(unit, Constant(4800, 2, 0.0f), 2), Constant(4800, 2, 0.0f));
        // 0.01 lies under the 0.1 floor and cannot lift the level. The gain is then 1 / 0.1 = 10
        // unless the maximum is lower: a maximum of 20 gives 10, a maximum of 4 gives 4.
        const std::vector<float> out = fx.Process(unit, Constant(16, 2, 0.01f), 2);
        for (float v : out)
            EXPECT_FLOAT_EQ(v, 0.01f * c.gain) << "maximum " << c.maximum;
        // A loud sample lifts the level at once: the gain falls to 1 / level.
        EXPECT_FLOAT_EQ(fx.Process(unit, Constant(1, 2, 0.5f), 2)[0], 1.0f);
    }
}

// The reciprocal of the vector path is an approximation: both paths are held to 2^-11 relative.
constexpr double APPROXIMATE = 1.0 / 2048.0;

TEST(SmeEffectDynamics, DistortionOnBothPaths) {
    for (bool sse : {true, false}) {
        SCOPED_TRACE(sse ? "vector path" : "portable path");
        if (sse && !SmeCpuHasSse()) continue;
        // The mask is in force only while the fixture and the unit are made, as the test relies on
        // the path being picked by then. It is cleared right after, so that it does not carry over
        // into later tests.
        SmeCpuMaskForTest(sse ? 0 : SME_CPU_SSE);
        SmeRenderEffects fx(48000);
        SmeDspUnit* unit = fx.Make(DISTORTION);
        SmeCpuMaskForTest(0);

        ASSERT_EQ(unit->SetParameter(0, 0.0f), SME_OK);
        const std::vector<float> noise = SmeRenderNoise(511, 2, 3); // an odd count leaves a remainder
        const std::vector<float> same = fx.Process(unit, noise, 2);
        for (size_t i = 0; i < noise.size(); ++i) {
            if (!sse) {
                ASSERT_EQ(same[i], noise[i]) << i;
            }
            ASSERT_NEAR(same[i], noise[i], std::fabs(noise[i]) * APPROXIMATE) << i;
        }

        ASSERT_EQ(unit->SetParameter(0, 1.0f), SME_OK);
        // The curve is (1 + k) * x / (1 + k * |x|). At full level k stays finite at about
        // 19994.682, so 0.001 comes out near 0.952. Sample 6 of 7 falls in the remainder after one
        // group of four.
        const float out = fx.Process(unit, Constant(7, 1, 0.001f), 1)[6];
        EXPECT_NEAR(out, 19995.682 * 0.001 / (1.0 + 19.994682), 0.952 * APPROXIMATE);

        // A disabled channel keeps its input even in place.
        ASSERT_EQ(unit->SetParameter(0, 0.5f), SME_OK);
        unit->channelMask = 0x1;
        const std::vector<float> masked = fx.ProcessInPlace(unit, noise, 2);
        for (size_t i = 0; i < noise.size(); ++i) {
            // Level 0.5 gives k = 2, so an input of 0.5 becomes 1.5 / 2 = 0.75. The mask 0x1
            // enables channel 0 alone, hence odd samples stay as they were.
            const double x = noise[i], expected = i % 2 ? x : 3.0 * x / (1.0 + 2.0 * std::fabs(x));
            ASSERT_NEAR(masked[i], expected, std::fabs(expected) * APPROXIMATE + 1e-7) << i;
        }
    }
}

TEST(SmeEffectOscillator, SineStartsAtZeroAndReturnsToPhaseZeroAfterOnePeriod) {
    SmeRenderEffects fx(48000);
    SmeDspUnit* unit = fx.Make(OSCILLATOR);
    const std::vector<float> out = fx.Process(unit, Constant(400, 1, 0.0f), 1);
    EXPECT_EQ(out[0], 0.0f);
    size_t up = 1;
    while (up < out.size() && !(out[up - 1] < 0.0f && out[up] >= 0.0f))
        ++up;
    ASSERT_LT(up, out.size());
    // Interpolates between the two samples around the crossing: -0.3 followed by 0.1 places it
    // 0.75 of a frame after the first.
    const double crossing = (double)(up - 1) + out[up - 1] / (out[up - 1] - out[up]);
    EXPECT_NEAR(crossing, 48000.0 / 220.0, 0.05);
}

TEST(SmeEffectOscillator, DeliversOneChannelOfTheWaveformItsTypeNames) {
    SmeRenderEffects fx(48000);
    SmeDspUnit* unit = fx.Make(OSCILLATOR);
    // 2.9 is cut to 2, not rounded to 3, which selects the rising saw.
    ASSERT_EQ(unit->SetParameter(0, 2.9f), SME_OK);
    float type = -1;
    char text[SME_DSP_PARAM_TEXT_CHARS] = {};
    ASSERT_EQ(unit->GetParameter(0, &type, text, sizeof text), SME_OK);
    EXPECT_EQ(type, 2.0f);
    EXPECT_STREQ(text, "saw up");

    std::vector<float> block = SmeRenderNoise(200, 2, 1); // within one period
    float* out = nullptr;
    uint32_t length = 200;
    int channels = 0;
    ASSERT_EQ(unit->Read(block.data(), &out, &length, 2, &channels, 0), SME_OK);
    EXPECT_EQ(channels, 1);
    // A rising saw from -1, whatever the stereo noise it was given.
    EXPECT_EQ(out[0], -1.0f);
    for (uint32_t i = 1; i < length; ++i)
        ASSERT_GT(out[i], out[i - 1]) << i;
}

} // namespace

TEST(SmeEffectOscillator, NoiseComesFromTheEnginesOwnGenerator) {
    SmeRenderEffects fx(48000);
    SmeDspUnit* unit = fx.Make(OSCILLATOR);
    ASSERT_EQ(unit->SetParameter(0, 5), SME_OK);
    // The engine's 15-bit generator: each step takes the upper bits of a 32-bit linear congruence.
    uint32_t state = 77;
    std::vector<float> expected(300);
    for (float& value : expected) {
        state = state * 214013u + 2531011u;
        // Maps 0..32767 onto -1 up to just under 1. From seed 77 the first state is 19010012, its
        // upper bits give 290, and the sample is about -0.9823.
        value = (float)((state >> 16) & 0x7FFF) * (1.0f / 16384.0f) - 1.0f;
    }
    for (unsigned librarySeed : {1u, 12345u}) {
        SCOPED_TRACE(librarySeed);
        // Reseeding in each pass restarts the sequence, so both passes must give the same 300
        // samples.
        SmeOsSeedRandomForTest(77);
        std::srand(librarySeed); // the C library's generator has no say
        EXPECT_EQ(fx.Process(unit, Constant(300, 1, 0.0f), 1), expected);
    }
}
