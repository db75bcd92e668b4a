// Our decoder against libmpg123 on LAME-encoded fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "Engine/Sound/Mp3/Fixtures/Mp3Fixtures.h"
#include "Engine/Sound/Mp3/Mp3Local.h"

namespace {

// One row of the fixture table that both tests loop over. The name goes into SCOPED_TRACE, so a
// failure tells which row it came from.
struct OracleCase {
    const char* name;
    Mp3EncodeSpec spec;
};

// Members not passed here keep the defaults of Mp3EncodeSpec. The rows named vbr pass kbps 0, and
// each row has its own seed.
Mp3EncodeSpec Spec(int rate, Mp3Mode mode, int kbps, Mp3Signal signal, double seconds, uint32_t seed,
                   bool crc = false) {
    Mp3EncodeSpec spec;
    spec.crc = crc;
    spec.sampleRate = rate;
    spec.mode = mode;
    spec.kbps = kbps;
    spec.signal = signal;
    spec.seconds = seconds;
    spec.seed = seed;
    return spec;
}

const OracleCase kCases[] = {
    {"mpeg1_44k_joint_noise", Spec(44100, Mp3Mode::JointStereo, 128, Mp3Signal::PinkNoise, 3, 1)},
    {"mpeg1_44k_stereo_twotone", Spec(44100, Mp3Mode::Stereo, 192, Mp3Signal::TwoTone, 2, 2)},
    {"mpeg1_44k_joint_crc", Spec(44100, Mp3Mode::JointStereo, 160, Mp3Signal::PinkNoise, 2, 11, true)},
    {"mpeg1_48k_joint_vbr_sweep", Spec(48000, Mp3Mode::JointStereo, 0, Mp3Signal::SineSweep, 3, 3)},
    {"mpeg1_32k_mono_noise", Spec(32000, Mp3Mode::Mono, 64, Mp3Signal::PinkNoise, 2, 4)},
    {"mpeg1_44k_mono_vbr_sweep", Spec(44100, Mp3Mode::Mono, 0, Mp3Signal::SineSweep, 2, 5)},
    {"mpeg2_22k_joint_noise", Spec(22050, Mp3Mode::JointStereo, 64, Mp3Signal::PinkNoise, 3, 6)},
    {"mpeg2_24k_stereo_vbr_twotone", Spec(24000, Mp3Mode::Stereo, 0, Mp3Signal::TwoTone, 2, 7)},
    {"mpeg2_16k_mono_sweep", Spec(16000, Mp3Mode::Mono, 32, Mp3Signal::SineSweep, 3, 8)},
    {"mpeg25_11k_joint_noise", Spec(11025, Mp3Mode::JointStereo, 32, Mp3Signal::PinkNoise, 3, 9)},
    {"mpeg25_12k_mono_vbr_sweep", Spec(12000, Mp3Mode::Mono, 0, Mp3Signal::SineSweep, 3, 10)},
};

// For a single-channel fixture the second segmentalSnrDb entry stays 0, so callers must look only
// at the channels that exist.
struct Agreement {
    double withinFour;        // share of samples within 4 LSB of the scaled reference
    double segmentalSnrDb[2]; // per channel
};

// Segments of 576 samples per channel; silent reference segments are left out, each segment's SNR is capped at
// 120 dB (one differing sample in a segment already gives less).
Agreement Compare(const Mp3Pcm& ours, const Mp3Pcm& reference) {
    Agreement a = {};
    const int channels = reference.channels;
    // A frame here is one sample per channel, not an MP3 frame. The same index is used into both
    // arrays, so they must have equal length; the caller asserts that first.
    const size_t frames = reference.samples.size() / channels;
    size_t close = 0;
    for (int c = 0; c < channels; ++c) {
        double total = 0;
        int segments = 0;
        // A tail shorter than 576 is left out: 2000 samples per channel give three segments, and
        // the last 272 are not compared.
        for (size_t start = 0; start + 576 <= frames; start += 576) {
            double signal = 0, noise = 0;
            for (size_t i = start; i < start + 576; ++i) {
                // The reference is scaled to a full scale of 32767, so 16384 becomes 16383.5
                // before the difference is taken.
                double ref = reference.samples[i * channels + c] * (32767.0 / 32768.0);
                double d = ours.samples[i * channels + c] - ref;
                signal += ref * ref;
                noise += d * d;
                // Counted before the silence check below, so quiet segments still weigh in
                // withinFour though they add nothing to the SNR.
                close += std::fabs(d) <= 4;
            }
            // Mean square below 100, an RMS of 10 steps: rounding error alone would dominate the
            // ratio there.
            if (signal < 576.0 * 100) continue;
            double snr = noise > 0 ? 10 * std::log10(signal / noise) : 120;
            total += snr < 120 ? snr : 120;
            ++segments;
        }
        a.segmentalSnrDb[c] = segments ? total / segments : 120;
    }
    // The integer division drops the same tail as the loop, so the share is taken over exactly the
    // samples visited. At least one whole segment is needed, or this is 0/0.
    a.withinFour = (double)close / (double)(frames / 576 * 576 * channels);
    return a;
}

class Mp3OracleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Mp3Startup(); }
    // The feature override is global and outlasts a test. gtest runs TearDown even after a failed
    // ASSERT has left the loop early.
    void TearDown() override { IMp3::Mp3SetCpuFeaturesForTest(IMp3::Mp3CpuFeatures()); }
};

TEST_F(Mp3OracleTest, AgreesWithTheReference) {
    for (const OracleCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = Mp3FixtureEncode(c.spec);
        Mp3Pcm reference = Mp3ReferenceDecode(data);
        Mp3Pcm ours = Mp3FixtureDecode(data);
        ASSERT_EQ(ours.rate, c.spec.sampleRate);
        ASSERT_EQ(reference.rate, c.spec.sampleRate);
        ASSERT_EQ(ours.channels, Mp3FixtureChannels(c.spec));
        ASSERT_EQ(reference.channels, ours.channels);
        EXPECT_EQ(ours.noPcmFrames, 0);
        ASSERT_EQ(ours.frames, reference.frames);
        ASSERT_EQ(ours.samples.size(), reference.samples.size());
        Agreement a = Compare(ours, reference);
        // At most one sample in a thousand may be further off. The 80 dB below means an error RMS
        // of a ten-thousandth of the signal's.
        EXPECT_GE(a.withinFour, 0.999);
        for (int ch = 0; ch < ours.channels; ++ch)
            EXPECT_GE(a.segmentalSnrDb[ch], 80) << "channel " << ch;
    }
}

// The windowing members: SSE and the scalar (x87) one agree within a step; the 3DNow! emulation truncates, so
// where it differs from the scalar member it lies one step nearer zero.
TEST_F(Mp3OracleTest, WindowingMembersAgree) {
    for (const OracleCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = Mp3FixtureEncode(c.spec);
        // The override has to be in place before the decode it is meant for; the same encoded
        // bytes then go through all three members.
        IMp3::Mp3SetCpuFeaturesForTest(IMp3::MP3_CPU_MMX | IMp3::MP3_CPU_SSE);
        const Mp3Pcm sse = Mp3FixtureDecode(data);
        IMp3::Mp3SetCpuFeaturesForTest(IMp3::MP3_CPU_MMX);
        const Mp3Pcm scalar = Mp3FixtureDecode(data);
        IMp3::Mp3SetCpuFeaturesForTest(IMp3::MP3_CPU_MMX | IMp3::MP3_CPU_3DNOW);
        const Mp3Pcm truncated = Mp3FixtureDecode(data);
        ASSERT_EQ(sse.samples.size(), scalar.samples.size());
        ASSERT_EQ(truncated.samples.size(), scalar.samples.size());
        size_t nearerZero = 0;
        for (size_t i = 0; i < scalar.samples.size(); ++i) {
            const int x87 = scalar.samples[i], t = truncated.samples[i];
            ASSERT_LE(std::abs(sse.samples[i] - x87), 1) << i;
            ASSERT_LE(std::abs(t - x87), 1) << i;
            // With the line above this allows just two outcomes: equal, or one step toward zero,
            // as when 0.7 rounds to 1 but truncates to 0.
            ASSERT_LE(std::abs(t), std::abs(x87)) << i;
            nearerZero += t != x87;
        }
        // Truncating and rounding differ for about half of evenly spread fractions. Requiring a
        // quarter shows that the truncating member really ran, since identical output would pass
        // the checks in the loop.
        EXPECT_GT(nearerZero, scalar.samples.size() / 4);
    }
}

} // namespace
