// Stereo processing, reordering, alias reduction and the synthesis kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "Engine/Sound/Mp3/Mp3TestFrames.h"

namespace {

using namespace IMp3;

// Runs stereo processing on granule 0 with hand-set spectra. Both buffers hold LINES values of the
// left channel, then LINES of the right; L() and R() point into the input, Left() and Right() read
// the result.
class Mp3StereoTest : public Mp3Test {
protected:
    std::unique_ptr<Mp3Stream> mp = std::make_unique<Mp3Stream>();
    float in[2 * LINES] = {};
    float out[2 * LINES] = {};

    // MPEG-1 joint stereo with two channels is the starting point; tests change the header fields
    // they need before calling Stereo().
    void SetUp() override {
        mp->hdr.id = 1;
        mp->hdr.mode = 1;
        mp->channels = 2;
    }
    float* L() { return in; }
    float* R() { return in + LINES; }
    float Left(int line) const { return out[line]; }
    float Right(int line) const { return out[LINES + line]; }
    Mp3Granule& G(int channel) { return mp->gr[0][channel]; }
    // The tests rely on the input staying as it was: they compare against L() and R() afterwards
    // and call this again without refilling.
    void Stereo() { Mp3Stereo(mp.get(), 0, in, out); }
};

TEST_F(Mp3StereoTest, MidSide) {
    mp->hdr.modeExtension = 2;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-100, 100);
    for (float& v : in)
        v = value(random);
    Stereo();
    for (int i = 0; i < LINES; ++i) {
        // Compared exactly, so the kernel has to add first and scale by 1/sqrt(2) second, in
        // float.
        ASSERT_EQ(Left(i), (L()[i] + R()[i]) * 0.70710677f) << i;
        ASSERT_EQ(Right(i), (L()[i] - R()[i]) * 0.70710677f) << i;
    }
}

TEST_F(Mp3StereoTest, Mpeg1IntensityStartsAboveTheRightChannel) {
    mp->hdr.modeExtension = 1;
    // Each line holds its index plus one, so an output value shows both where it came from and how
    // it was scaled.
    for (int i = 0; i < LINES; ++i)
        L()[i] = 1 + i;
    R()[7] = 5;
    R()[100] = 2; // band 13 (lines 90-109) at 44.1 kHz
    // In intensity bands the right channel's scale factors serve as positions: 7 in band 15, 6 in
    // band 20 and 0 elsewhere.
    for (int band = 0; band < 21; ++band)
        G(1).scalefacL[band] = band == 15 ? 7 : band == 20 ? 6 : 0;
    Stereo();
    EXPECT_EQ(Left(109), 110); // below the intensity bands: a plain copy
    EXPECT_EQ(Right(100), 2);
    EXPECT_EQ(Left(110), 0); // position 0: all to the right
    EXPECT_EQ(Right(110), 111);
    EXPECT_EQ(Left(140), 141); // band 15, position 7: not intensity
    EXPECT_EQ(Right(140), 0);
    EXPECT_NEAR(Left(400), 401, 1e-3); // position 6: all to the left
    EXPECT_NEAR(Right(400), 0, 1e-3);
    EXPECT_EQ(Left(500), Left(418) / 419 * 501); // band 21 takes band 20's position
    EXPECT_EQ(Right(500), Right(418) / 419 * 501);

    // A right channel that is zero everywhere: intensity starts at band 1 (line 4).
    std::fill(R(), R() + LINES, 0.0f);
    Stereo();
    EXPECT_EQ(Left(3), 4);
    EXPECT_EQ(Left(4), 0);
    EXPECT_EQ(Right(4), 5);
}

TEST_F(Mp3StereoTest, LowSamplingRateIntensity) {
    float kl, kr;
    // An odd position p scales the left channel by the base to the power (p + 1) / 2, an even one
    // the right by the power p / 2; the other factor is 1. Position 4 thus gives 0.8408964
    // squared, or 0.7071.
    Mp3LsfIntensityFactors(1, 0.8408964f, &kl, &kr);
    EXPECT_EQ(kl, 0.8408964f);
    EXPECT_EQ(kr, 1.0f);
    Mp3LsfIntensityFactors(4, 0.8408964f, &kl, &kr);
    EXPECT_EQ(kl, 1.0f);
    EXPECT_FLOAT_EQ(kr, 0.70710677f);
    Mp3LsfIntensityFactors(0, 0.70710677f, &kl, &kr);
    EXPECT_EQ(kl, 1.0f);
    EXPECT_EQ(kr, 1.0f);

    // Position 7 is illegal where the band's field has 3 bits, legal with 4.
    mp->hdr.id = 0;
    mp->hdr.modeExtension = 1;
    for (int i = 0; i < LINES; ++i)
        L()[i] = 1;
    for (int band = 0; band < 21; ++band)
        G(1).scalefacL[band] = 7;
    // The limit is the largest value the field can hold, 7 for 3 bits and 15 for 4, and a position
    // equal to it means no intensity. At limit 15, position 7 scales the left channel by the
    // fourth power.
    for (int limit : {7, 15}) {
        for (int& l : mp->intensityLimitL)
            l = limit;
        Stereo();
        // Written as repeated multiplication because the comparison is exact; the power-function
        // case further down is compared with FLOAT_EQ.
        EXPECT_EQ(Left(100), limit == 7 ? 1.0f : 0.8408964f * 0.8408964f * 0.8408964f * 0.8408964f) << limit;
        EXPECT_EQ(Right(100), limit == 7 ? 0.0f : 1.0f) << limit;
    }
    // Fields of 5 bits give positions up to 31, whose powers past the eighth come from the power function.
    for (int& l : mp->intensityLimitL)
        l = 31;
    // 30 is below the limit of 31 and even, so the left channel keeps its value and the right gets
    // the fifteenth power.
    for (int band = 0; band < 21; ++band)
        G(1).scalefacL[band] = 30;
    Stereo();
    EXPECT_EQ(Left(100), 1.0f);
    EXPECT_FLOAT_EQ(Right(100), std::pow(0.8408964f, 15.0f));
}

TEST_F(Mp3StereoTest, ShortBlocksAreReordered) {
    mp->channels = 1;
    G(0).windowSwitching = 1;
    G(0).blockType = 2;
    for (int i = 0; i < LINES; ++i)
        in[i] = (float)i;
    Stereo();
    // 44.1 kHz short bands 0 and 1 are 4 wide: each subband holds window 0's six lines, then 1's, then 2's.
    struct Case {
        int position, huffmanLine;
    };
    for (Case c : {Case{0, 0}, Case{3, 3}, Case{4, 12}, Case{5, 13}, Case{6, 4}, Case{12, 8}, Case{18, 14},
                   Case{24, 18}, Case{575, 575}}) {
        EXPECT_EQ(Left(c.position), c.huffmanLine) << c.position;
    }
    // A mixed granule keeps lines 0-35 in place and reorders the rest the same way.
    float shortOut[LINES];
    std::copy(out, out + LINES, shortOut);
    G(0).mixedBlock = 1;
    Stereo();
    for (int i = 0; i < LINES; ++i)
        ASSERT_EQ(Left(i), i < 36 ? i : shortOut[i]) << i;
}

TEST_F(Mp3StereoTest, AliasReductionSkipsShortAndMixedBlocks) {
    float lines[LINES];
    for (int blockType : {2, 1, 3}) {
        for (int mixed : {0, 1}) {
            std::fill(lines, lines + LINES, 0.0f);
            // The last line of subband 0, next to the boundary at 18. With a zero partner the
            // butterfly leaves cs[0] of it in place and puts ca[0] on the other side. The lines
            // are refilled for each case because the reduction works in place.
            lines[17] = 1;
            G(0).windowSwitching = 1;
            G(0).blockType = blockType;
            G(0).mixedBlock = mixed;
            Mp3AntiAlias(mp.get(), 0, 0, lines);
            SCOPED_TRACE(::testing::Message() << blockType << " " << mixed);
            // Only block type 2 is skipped; for types 1 and 3 the mixed flag makes no difference.
            EXPECT_EQ(lines[17], blockType == 2 ? 1 : kAliasCs[0]);
            EXPECT_EQ(lines[18], blockType == 2 ? 0 : kAliasCa[0]);
        }
    }
}

// The kernels against their formulas, in double.
TEST_F(Mp3StereoTest, ImdctAndMatrixing) {
    const double pi = 3.14159265358979323846;
    std::mt19937 random(8);
    std::uniform_real_distribution<float> value(-1, 1);
    float x[18], overlap[18], ours[18], oursOverlap[18];
    for (float& v : x)
        v = value(random);
    for (float& v : overlap)
        v = value(random);
    // One even and one odd subband, since in odd subbands every odd-numbered output sample is
    // negated.
    for (int subband : {4, 5}) {
        // The kernel adds the old overlap and then replaces it, so each call gets a fresh copy
        // while the original stays for the formula.
        std::copy(overlap, overlap + 18, oursOverlap);
        // The expected values use this same table, so the transform is checked here, not the
        // window's shape.
        const float* window = s_mp3.imdctWindow[1];
        Mp3ImdctLong(x, subband, ours, oursOverlap, window);
        for (int i = 0; i < 36; ++i) {
            double y = 0;
            for (int k = 0; k < 18; ++k)
                y += x[k] * std::cos(pi / 72 * (2 * i + 19) * (2 * k + 1));
            double z = y * window[i];
            // The first 18 of the 36 values are output after adding the overlap; the last 18 are
            // stored for the next granule without the sign change.
            if (i < 18) {
                double expect = (z + overlap[i]) * (subband & 1 && i & 1 ? -1 : 1);
                EXPECT_NEAR(ours[i], expect, 1e-5) << subband << " " << i;
            } else {
                EXPECT_NEAR(oursOverlap[i - 18], z, 1e-5) << i;
            }
        }
        std::copy(overlap, overlap + 18, oursOverlap);
        Mp3ImdctShort(x, subband, ours, oursOverlap);
        // The three 12-sample windows start at 6, 12 and 18 and overlap by half. Values 0-5 and
        // 24-35 stay zero, so the last 12 overlap values must come out as zero.
        double span[36] = {};
        for (int w = 0; w < 3; ++w)
            for (int i = 0; i < 12; ++i) {
                double y = 0;
                // Each window's six lines lie together in the subband, the order that the
                // short-block reordering in Mp3Stereo produces.
                for (int k = 0; k < 6; ++k)
                    y += x[6 * w + k] * std::cos(pi / 24 * (2 * i + 7) * (2 * k + 1));
                span[6 + 6 * w + i] += y * std::sin((i + 0.5) * pi / 12);
            }
        for (int i = 0; i < 18; ++i) {
            EXPECT_NEAR(ours[i], (span[i] + overlap[i]) * (subband & 1 && i & 1 ? -1 : 1), 1e-5) << i;
            EXPECT_NEAR(oursOverlap[i], span[18 + i], 1e-5) << i;
        }
    }

    // Matrixing: a subband-0 impulse stores 2 cos(pi/4) in row 0 of the current half and -2 in row 16 of the
    // other; any input stores twice the standard's values at the ring position.
    alignas(16) float halves[2][17 * 16] = {};
    float samples[32] = {1};
    // The last argument picks the column of the 16-wide rows, so row r is stored at r * 16 + 5.
    Mp3Dct32(samples, halves[0], halves[1], 5);
    EXPECT_FLOAT_EQ(halves[0][0 * 16 + 5], 2 * std::cos(pi / 4));
    EXPECT_FLOAT_EQ(halves[1][16 * 16 + 5], -2);
    for (float& v : samples)
        v = value(random);
    Mp3Dct32(samples, halves[0], halves[1], 9);
    auto v = [&](int i) {
        double sum = 0;
        for (int k = 0; k < 32; ++k)
            sum += std::cos((16 + i) * (2 * k + 1) * pi / 64) * samples[k];
        return 2 * sum;
    };
    // Values 0-15 and 32-48 are enough for all 64: v(16) is 0, v(32 - i) is -v(i) and v(48 + i)
    // equals v(48 - i).
    for (int row = 0; row < 16; ++row)
        EXPECT_NEAR(halves[0][row * 16 + 9], v(row), 2e-5) << row;
    for (int row = 0; row < 17; ++row)
        EXPECT_NEAR(halves[1][row * 16 + 9], v(32 + row), 2e-5) << row;
}

TEST_F(Mp3StereoTest, SamplesRoundOrTruncateAndSaturate) {
    struct Case {
        double sum;
        int rounded, truncated;
    };
    // Ties round to even, so 2.5 gives 2 and 3.5 gives 4. Truncation goes toward zero on both
    // sides, and out-of-range sums clamp in both functions.
    const Case cases[] = {
        {0.7, 1, 0},
        {-0.7, -1, 0},
        {2.5, 2, 2},
        {3.5, 4, 3},
        {-2.5, -2, -2},
        {32766.6, 32767, 32766},
        {40000, 32767, 32767},
        {-40000, -32768, -32768},
        {-32768.4, -32768, -32768},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Mp3RoundSample(c.sum), c.rounded) << c.sum;
        EXPECT_EQ(Mp3TruncateSample((float)c.sum), c.truncated) << c.sum;
    }
    // NaN has to end as the lowest sample, which is also what x86's 0x80000000 for an invalid
    // conversion becomes when saturated to 16 bits.
    EXPECT_EQ(Mp3RoundSample(std::numeric_limits<double>::quiet_NaN()), -32768);

    // The same frame 256 times louder (global_gain + 32) saturates where it passes full scale, never wraps.
    Mp3HandFrame frame = ToneFrame(1, 3);
    // Both the SSE and the scalar windowing member have to saturate.
    for (unsigned features : {unsigned(MP3_CPU_MMX | MP3_CPU_SSE), unsigned(MP3_CPU_MMX)}) {
        Mp3SetCpuFeaturesForTest(features);
        frame.gr[0][0].globalGain = frame.gr[1][0].globalGain = 180;
        const std::vector<int16_t> quiet = DecodeFrames(Mp3HandFrameBytes(frame))[0];
        // Four steps of global_gain double the amplitude, so 32 steps give 2^8.
        frame.gr[0][0].globalGain = frame.gr[1][0].globalGain = 180 + 32;
        const std::vector<int16_t> loud = DecodeFrames(Mp3HandFrameBytes(frame))[0];
        int saturated = 0;
        for (size_t i = 0; i < loud.size(); ++i) {
            double expect = quiet[i] * 256.0;
            // The quiet sample is off by up to half a step, which becomes 128 after scaling. Only
            // beyond that margin is clipping certain: 129 scales to 33024 and must clip, while 128
            // scales to 32768 and may fall just short.
            if (expect > 32767 + 128) {
                ASSERT_EQ(loud[i], 32767) << i;
                ++saturated;
            } else if (expect < -32768 - 128) {
                ASSERT_EQ(loud[i], -32768) << i;
                ++saturated;
            } else {
                // 128 for the scaled rounding error of the quiet sample, plus one for the rounding
                // of the loud one.
                ASSERT_NEAR(loud[i], expect, 129) << i;
            }
        }
        // Out of 1152 samples; without this the test could pass on a frame that hardly reaches
        // full scale.
        EXPECT_GT(saturated, 500) << features;
    }
    Mp3SetCpuFeaturesForTest(Mp3CpuFeatures());
}

} // namespace
