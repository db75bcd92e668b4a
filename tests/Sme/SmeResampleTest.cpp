/*
 * Checks the resampling kernels, which read a source at a fixed-point frame position and write
 * interleaved floats. A check builds a source with the render helpers, runs a kernel from a chosen
 * position and step, then compares both the samples written and the position left behind. The
 * fixture runs its tests twice, with the SSE bit visible and hidden, while the plain tests at the
 * end compare two implementations on the same input. The CPU mask is global, so whoever changes it
 * has to set it back to 0 before the next test.
 */
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

#include "SmeCpu.h"
#include "SmeCpuTest.h"
#include "SmeRenderCompare.h"
#include "SmeRenderSignal.h"
#include "SmeResample.h"
#include "SmeSoundFormat.h"

namespace {

// Pairs a kernel with the name that failure traces print.
struct Kernel {
    const char* name;
    SmeResampleKernel run;
};
// The order matters: tests pick kernels by index, and INTERPOLATING assumes that "none" comes
// first. New interpolating kernels belong at the end, where the loops up to std::end pick them up.
const Kernel KERNELS[] = {
    {"none", SmeResampleNone},
    {"linear", SmeResampleLinear},
    {"cubic", SmeResampleCubic},
    {"spline", SmeResampleSpline},
};
const Kernel* const INTERPOLATING = KERNELS + 1;

const int FORMATS[] = {SME_SOUND_FORMAT_PCM8, SME_SOUND_FORMAT_PCM16, SME_SOUND_FORMAT_PCM24, SME_SOUND_FORMAT_PCM32,
                       SME_SOUND_FORMAT_PCMFLOAT};

// One source frame in 32.32 fixed point: the high 32 bits of a position count frames and the low
// 32 bits hold the fraction.
constexpr int64_t ONE = int64_t(1) << 32;

// Builds a position from a frame and a fraction, cutting off what does not fit 32 bits. At(2,
// 0.25) is 2 * 4294967296 + 1073741824 = 9663676416.
uint64_t At(int64_t frame, double fraction = 0) {
    return (uint64_t)(frame * ONE + (int64_t)(fraction * 4294967296.0));
}

// Runs every check once on the vector paths and once on the portable ones.
class SmeResample : public testing::TestWithParam<bool> {
protected:
    // The mask names the features to hide, so 0 leaves them all visible and SME_CPU_SSE forces the
    // portable code.
    void SetUp() override { SmeCpuMaskForTest(GetParam() ? 0 : SME_CPU_SSE); }
    void TearDown() override { SmeCpuMaskForTest(0); }

    // Runs a kernel into a buffer of `count` frames prefilled with -7, a value outside the signals
    // used here, so a sample the kernel skipped shows up in the comparison. The kernel moves
    // `position` on, which lets the caller check where it stopped.
    static std::vector<float> Run(const Kernel& kernel, const SmeRenderSource& source, uint64_t* position, int64_t step,
                                  uint32_t count) {
        std::vector<float> out((size_t)count * source.channels, -7.0f);
        kernel.run(out.data(), count, source.Data(), source.format, position, step, source.channels);
        return out;
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, SmeResample, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Sse" : "Portable"; });

} // namespace

// At step 1.0 and fraction 0 every kernel gives the source back, converted to float, in every format and width.
TEST_P(SmeResample, UnitStepCopiesTheSource) {
    for (const Kernel& kernel : KERNELS)
        for (int format : FORMATS)
            for (int channels : {1, 2, 3}) {
                SCOPED_TRACE(testing::Message() << kernel.name << " format " << format << " x" << channels);
                SmeRenderSource source = SmeRenderMakeSource(SmeRenderSine(64, channels, 3, 0.9f), channels, format);
                uint64_t position = At(0);
                std::vector<float> out = Run(kernel, source, &position, ONE, 64);
                // The expected values come from the encoded source, not from the sine, so the
                // rounding of the 8-bit and 16-bit formats does not count as a kernel error and
                // the match can be exact.
                std::vector<float> expected;
                for (int f = 0; f < 64; ++f)
                    for (int c = 0; c < channels; ++c)
                        expected.push_back(source.At(f, c));
                EXPECT_TRUE(SmeRenderNear(out, expected, SME_RENDER_EXACT));
                EXPECT_EQ(position, At(64));
            }
}

// Linear, cubic and spline all reproduce a straight line at any fraction.
TEST_P(SmeResample, InterpolatorsFollowARamp) {
    for (const Kernel* kernel = INTERPOLATING; kernel != std::end(KERNELS); ++kernel)
        for (int format : FORMATS)
            for (int channels : {1, 2}) {
                SCOPED_TRACE(testing::Message() << kernel->name << " format " << format << " x" << channels);
                // 65 frames from -0.5 to 0.5 rise by 1/64 a frame, which is two whole steps of
                // 1/128 in 8-bit. The line therefore stays straight in the coarsest format too.
                SmeRenderSource source =
                    SmeRenderMakeSource(SmeRenderRamp(65, channels, -0.5f, 0.5f), channels, format, 0);
                // Rounded down to 3006477107 units, a fifth of a unit short of 0.7 frames. Over 80
                // frames that drift is far below the tolerance, but the final position has to be
                // computed from this step, not from 0.7.
                const int64_t step = ONE * 7 / 10;
                uint64_t position = At(2, 0.25);
                std::vector<float> out = Run(*kernel, source, &position, step, 80);
                for (int t = 0; t < 80; ++t) {
                    // The last frame lies at 2.25 + 79 * 0.7 = 57.55, which leaves frames on both
                    // sides for kernels that read more than two neighbours.
                    double x = 2.25 + t * 0.7;
                    // Channel 0 serves as the reference for both channels, as the ramp is the same
                    // in each.
                    float y0 = source.At((int)x, 0), y1 = source.At((int)x + 1, 0);
                    float expected = y0 + (float)(x - (int)x) * (y1 - y0);
                    for (int c = 0; c < channels; ++c)
                        ASSERT_NEAR(out[(size_t)t * channels + c], expected, 2e-6) << "frame " << t;
                }
                EXPECT_EQ(position, At(2, 0.25) + 80 * (uint64_t)step);
            }
}

TEST_P(SmeResample, KnownValues) {
    // Linear halfway between 0 and 1.0.
    SmeRenderSource pair = SmeRenderMakeSource({0.0f, 1.0f}, 1, SME_SOUND_FORMAT_PCMFLOAT);
    uint64_t position = At(0, 0.5);
    // A step of 0 is valid and plays the same spot again, here 0 + 0.5 * (1 - 0).
    EXPECT_EQ(Run(KERNELS[1], pair, &position, 0, 1)[0], 0.5f);

    // Cubic halfway through an impulse gives the Catmull-Rom weights -1/16 and 9/16.
    SmeRenderSource impulse = SmeRenderMakeSource(SmeRenderImpulse(8, 1, 4, 1.0f), 1, SME_SOUND_FORMAT_PCMFLOAT);
    // The impulse sits at frame 4 and the positions are 2.5, 3.5, 4.5 and 5.5. At 2.5 the four
    // frames read are 1 to 4, so the impulse meets the last weight; each step moves it one weight
    // forward, which lists all four.
    position = At(2, 0.5);
    std::vector<float> weights = Run(KERNELS[2], impulse, &position, ONE, 4);
    EXPECT_TRUE(SmeRenderNear(weights, {-0.0625f, 0.5625f, 0.5625f, -0.0625f}, {1e-7f, 0}));
    // ... and at fraction 0 the sample itself, exactly.
    position = At(4);
    EXPECT_EQ(Run(KERNELS[2], impulse, &position, 0, 1)[0], 1.0f);

    // The 24-bit sign: 0xFFFFFF is -1.
    SmeRenderSource minusOne;
    minusOne.format = SME_SOUND_FORMAT_PCM24;
    minusOne.channels = 1;
    // Without sign extension these bytes would read as 16777215 and come out near 2.0 instead of
    // just below zero. The source has a single frame, so the kernel without interpolation plays
    // it.
    minusOne.bytes = {0xFF, 0xFF, 0xFF};
    position = At(0);
    EXPECT_EQ(Run(KERNELS[0], minusOne, &position, ONE, 1)[0], -1.0f / 8388608);
}

// Sharper kernels follow a smooth signal more closely.
TEST_P(SmeResample, HigherOrdersAreMoreAccurate) {
    const int frames = 256;
    // Five periods in 256 frames make a slow sine, about 0.123 radians a frame. Linear
    // interpolation then errs by at most about 0.123 * 0.123 / 8 = 0.0019, which is under the 3e-3
    // limit below.
    SmeRenderSource sine = SmeRenderMakeSource(SmeRenderSine(frames, 1, 5, 1.0f), 1, SME_SOUND_FORMAT_PCMFLOAT, 0);
    double error[4] = {};
    // Index k is shared by `error` and KERNELS, so error[0] stays unused. The last position is
    // near 3.37 + 599 / 3 = 203, well inside the source.
    for (int k = 1; k < 4; ++k) {
        uint64_t position = At(3, 0.37);
        std::vector<float> out = Run(KERNELS[k], sine, &position, ONE / 3, 600);
        for (int t = 0; t < 600; ++t) {
            double x = 3.37 + t / 3.0;
            error[k] = std::max(error[k], std::fabs(out[t] - std::sin(2 * std::numbers::pi * 5 * x / frames)));
        }
    }
    EXPECT_LT(error[1], 3e-3);
    EXPECT_LT(error[2], error[1] / 4);
    EXPECT_LT(error[3], error[2]);
}

// The ramp holds n/128 at frame n, exact in 8-bit, so the comparison needs no tolerance. Eight
// frames from 10 play 10 down to 3 and leave the position at 2, the next frame to play. The second
// channel is the one compared.
TEST_P(SmeResample, BackwardStepWalksDown) {
    SmeRenderSource ramp = SmeRenderMakeSource(SmeRenderRamp(16, 2, 0.0f, 15.0f / 128), 2, SME_SOUND_FORMAT_PCM8);
    for (const Kernel& kernel : KERNELS) {
        SCOPED_TRACE(kernel.name);
        uint64_t position = At(10);
        std::vector<float> out = Run(kernel, ramp, &position, -ONE, 8);
        for (int t = 0; t < 8; ++t)
            EXPECT_EQ(out[(size_t)t * 2 + 1], (float)(10 - t) / 128) << "frame " << t;
        EXPECT_EQ(position, At(2));
    }
}

TEST_P(SmeResample, UnknownFormatsWriteNothing) {
    SmeRenderSource source = SmeRenderMakeSource(SmeRenderDc(16, 1, 0.5f), 1, SME_SOUND_FORMAT_PCM16);
    for (int format : {(int)SME_SOUND_FORMAT_NONE, 6})
        for (const Kernel& kernel : KERNELS) {
            SCOPED_TRACE(testing::Message() << kernel.name << " format " << format);
            // The fill has to survive and the position has to stay, even though the step of one
            // frame would have moved it.
            float out[4] = {-7, -7, -7, -7};
            uint64_t position = At(1);
            kernel.run(out, 4, source.Data(), format, &position, ONE, 1);
            EXPECT_TRUE(SmeRenderNear(out, std::vector<float>(4, -7.0f).data(), 4, SME_RENDER_EXACT));
            EXPECT_EQ(position, At(1));
        }
}

// The vector forms of 16-bit linear match the portable form within the weight's precision, for any step, any
// fraction and a count that leaves a tail.
TEST(SmeResampleSse, MatchesPortableLinear) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        SmeRenderSource source =
            SmeRenderMakeSource(SmeRenderSine(512, channels, 17, 0.99f), channels, SME_SOUND_FORMAT_PCM16);
        // The steps cover a half, a fraction that does not divide evenly, just over one frame, and
        // a backward one. Backward runs start near 401 and fall by 202 * 5/3, about 337, so they
        // end near frame 64 and stay inside the 512 frames.
        for (int64_t step : {ONE / 2, ONE * 3 / 7, ONE + 12345, -ONE * 5 / 3}) {
            std::vector<float> vector((size_t)203 * channels), portable((size_t)203 * channels);
            uint64_t start = step > 0 ? At(1, 0.123) : At(400, 0.987);
            uint64_t p1 = start, p2 = start;
            // The first call sees all CPU features and the second has SSE hidden. This test does
            // not use the fixture, so it clears the mask itself.
            SmeCpuMaskForTest(0);
            SmeResampleLinear(vector.data(), 203, source.Data(), SME_SOUND_FORMAT_PCM16, &p1, step, channels);
            SmeCpuMaskForTest(SME_CPU_SSE);
            SmeResampleLinear(portable.data(), 203, source.Data(), SME_SOUND_FORMAT_PCM16, &p2, step, channels);
            SmeCpuMaskForTest(0);
            EXPECT_TRUE(SmeRenderNear(vector, portable, SME_RENDER_VECTOR));
            // Samples may differ slightly, but positions may not: an error there would add up from
            // one call to the next.
            EXPECT_EQ(p1, p2);
        }
    }
}

// The AVX2 form of mono 16-bit linear gives the SSE form's every bit and position, whatever the step and tail.
TEST(SmeResampleSse, Avx2MatchesSse) {
    // Both forms are called directly, past the CPU dispatch, so the check for AVX2 has to happen
    // here; running it without support would be an illegal instruction.
    if (!SmeCpuHasAvx2()) GTEST_SKIP() << "no AVX2";
    SmeRenderSource source = SmeRenderMakeSource(SmeRenderSine(512, 1, 17, 0.99f), 1, SME_SOUND_FORMAT_PCM16);
    for (int64_t step : {ONE / 2, ONE * 3 / 7, ONE + 12345, -ONE * 5 / 3})
        for (uint32_t count : {0u, 7u, 8u, 203u}) {
            SCOPED_TRACE(testing::Message() << "step " << step << " count " << count);
            // The extra float at the end keeps its -7 unless a kernel writes past `count`, and the
            // comparison includes it.
            std::vector<float> wide(count + 1, -7.0f), narrow(count + 1, -7.0f);
            uint64_t p1 = step > 0 ? At(1, 0.123) : At(400, 0.987), p2 = p1;
            SmeResampleLinearPcm16Avx2(wide.data(), count, source.Data(), &p1, step);
            SmeResampleLinearPcm16Sse(narrow.data(), count, source.Data(), &p2, step);
            EXPECT_EQ(0, std::memcmp(wide.data(), narrow.data(), sizeof(float) * wide.size()));
            EXPECT_EQ(p1, p2);
        }
    // A source that ends three frames past the last frame played, the least a kernel may rely on: the sanitizer
    // build catches a read beyond it.
    std::vector<int16_t> tight(64);
    // The products pass 32767 from i = 33 on and wrap to negative values, so neighbours differ
    // widely and both signs occur.
    for (size_t i = 0; i < tight.size(); ++i)
        tight[i] = (int16_t)(i * 997);
    // At half a frame a step, 121 frames end at position 60, and the three frames after it, 61 to
    // 63, are the last of the 64.
    const uint32_t count = 2 * (64 - 3 - 1) + 1;
    std::vector<float> wide(count), narrow(count);
    uint64_t p1 = 0, p2 = 0;
    SmeResampleLinearPcm16Avx2(wide.data(), count, tight.data(), &p1, ONE / 2);
    SmeResampleLinearPcm16Sse(narrow.data(), count, tight.data(), &p2, ONE / 2);
    EXPECT_EQ(0, std::memcmp(wide.data(), narrow.data(), sizeof(float) * count));
    EXPECT_EQ(p1, p2);
}

// The vector forms for float sources (AVX2 and SSE) give the portable form's bits, for every interpolating kernel,
// any step either way, any fraction and counts that leave a tail.
TEST(SmeResampleSse, FloatMatchesPortableExactly) {
    for (int channels : {1, 2}) {
        SmeRenderSource source =
            SmeRenderMakeSource(SmeRenderSine(512, channels, 17, 0.99f), channels, SME_SOUND_FORMAT_PCMFLOAT);
        for (const Kernel* k = INTERPOLATING; k != std::end(KERNELS); ++k) {
            for (int64_t step : {ONE / 2, ONE * 3 / 7, ONE + 12345, -ONE * 5 / 3}) {
                for (uint32_t count : {203u, 7u}) {
                    SCOPED_TRACE(testing::Message()
                                 << k->name << " channels " << channels << " step " << step << " count " << count);
                    const uint64_t start = step > 0 ? At(2, 0.123) : At(400, 0.987);
                    uint64_t portableAt = start;
                    std::vector<float> portable((size_t)count * channels);
                    // The portable result is made once per case, with SSE hidden, and serves as
                    // the reference for both vector rounds.
                    SmeCpuMaskForTest(SME_CPU_SSE);
                    k->run(portable.data(), count, source.Data(), SME_SOUND_FORMAT_PCMFLOAT, &portableAt, step,
                           channels);
                    // Hiding nothing lets the AVX2 form run where the CPU has it; hiding AVX2
                    // leaves the SSE form. Without AVX2 both rounds take the same path.
                    for (uint32_t hidden : {0u, SME_CPU_AVX2}) {
                        uint64_t at = start;
                        std::vector<float> vector((size_t)count * channels);
                        SmeCpuMaskForTest(hidden);
                        k->run(vector.data(), count, source.Data(), SME_SOUND_FORMAT_PCMFLOAT, &at, step, channels);
                        // Comparing bytes is stricter than comparing floats: it also tells 0.0
                        // from -0.0.
                        EXPECT_EQ(std::memcmp(vector.data(), portable.data(), sizeof(float) * vector.size()), 0)
                            << "hidden cpu bits " << hidden;
                        EXPECT_EQ(at, portableAt);
                    }
                    SmeCpuMaskForTest(0);
                }
            }
        }
    }
}
