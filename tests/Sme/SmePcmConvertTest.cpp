/*
 * Checks sample conversion between float and the integer formats by running tables of single
 * values through SmePcmConvert and comparing the stored results exactly. The converter takes
 * destination, source, their two formats, a sample count, the destination and source strides, and
 * a scale. Values are repeated to fill buffers long enough to reach both the grouped loops and
 * their tails. Some tests hide CPU features to force the slower paths; that mask lasts from one
 * call to the next, so they set it back to 0 when they are done.
 */
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "SmeCpu.h"
#include "SmeCpuTest.h"
#include "SmePcmConvert.h"
#include "SmeSoundFormat.h"

namespace {

// The integer a format stores at byte offset 0.
int64_t ReadInt(const unsigned char* p, int format) {
    switch (format) {
    // The cast to a signed type makes byte 0x80 read as -128 and not 128.
    case SME_SOUND_FORMAT_PCM8: return (signed char)p[0];
    case SME_SOUND_FORMAT_PCM16: {
        int16_t s;
        std::memcpy(&s, p, 2);
        return s;
    }
    case SME_SOUND_FORMAT_PCM24:
        // The three bytes go into the top of a 32-bit word so that the shift back down copies the
        // sign: FF FF FF becomes 0xFFFFFF00 and then -1.
        return (int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24) >> 8;
    default: {
        int32_t s;
        // Copying the bytes out puts no alignment demand on the pointer.
        std::memcpy(&s, p, 4);
        return s;
    }
    }
}

} // namespace

TEST(SmePcmConvert, ToFloat) {
    struct Case {
        int format;
        std::vector<unsigned char> bytes; // one sample
        float scale, expected;
    };
    // Integers are divided by 2^(bits - 1) and then scaled: 0x40 in 8 bits is 64 / 128 = 0.5, and
    // a scale of 0.5 gives 0.25. Powers of two divide without rounding, which is why the results
    // can be compared for exact equality.
    const Case cases[] = {
        {SME_SOUND_FORMAT_PCM8, {0x80}, 1, -1.0f},
        {SME_SOUND_FORMAT_PCM8, {0x7F}, 1, 127.0f / 128},
        {SME_SOUND_FORMAT_PCM8, {0x40}, 0.5f, 0.25f},
        {SME_SOUND_FORMAT_PCM16, {0x00, 0x80}, 1, -1.0f},
        {SME_SOUND_FORMAT_PCM16, {0xFF, 0x7F}, 1, 32767.0f / 32768},
        {SME_SOUND_FORMAT_PCM24, {0x00, 0x00, 0x80}, 1, -1.0f},
        {SME_SOUND_FORMAT_PCM24, {0xFF, 0xFF, 0x7F}, 1, 8388607.0f / 8388608},
        {SME_SOUND_FORMAT_PCM24, {0xFF, 0xFF, 0xFF}, 1, -1.0f / 8388608},
        {SME_SOUND_FORMAT_PCM32, {0x00, 0x00, 0x00, 0x80}, 1, -1.0f},
        {SME_SOUND_FORMAT_PCM32, {0xFF, 0xFF, 0xFF, 0x7F}, 1, 1.0f}, // 2^31 - 1 rounds to 2^31 in float
        {SME_SOUND_FORMAT_PCM32, {0x00, 0x00, 0x00, 0x40}, 2, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " scale " << c.scale);
        // The same sample nine times, so the grouped loops and their tails both run.
        std::vector<unsigned char> src;
        for (int i = 0; i < 9; ++i)
            src.insert(src.end(), c.bytes.begin(), c.bytes.end());
        // No case expects -7, so a sample that was skipped shows up.
        std::vector<float> dst(9, -7.0f);
        ASSERT_EQ(SmePcmConvert(dst.data(), src.data(), SME_SOUND_FORMAT_PCMFLOAT, c.format, 9, 1, 1, c.scale), SME_OK);
        for (float v : dst)
            EXPECT_EQ(v, c.expected);
    }
}

TEST(SmePcmConvert, FromFloatClampsAndTruncates) {
    struct Case {
        int format;
        float in, scale;
        int64_t expected;
    };
    // Scaling comes before clamping: 4.0 at scale 0.25 is 1.0, which times 128 is 128 and clamps
    // to 127. Clamping first would have given 32. Fractions are then dropped: -0.999 * 128 is
    // -127.872 and becomes -127, and -0.00002 * 32768 is about -0.66 and becomes 0. NaN becomes 0.
    const Case cases[] = {
        {SME_SOUND_FORMAT_PCM8, 1.0f, 1, 127},
        {SME_SOUND_FORMAT_PCM8, -1.0f, 1, -128},
        {SME_SOUND_FORMAT_PCM8, -0.999f, 1, -127}, // toward zero
        {SME_SOUND_FORMAT_PCM8, 4.0f, 0.25f, 127},
        {SME_SOUND_FORMAT_PCM8, -9.0f, 1, -128},
        {SME_SOUND_FORMAT_PCM16, 1.0f, 1, 32767},
        {SME_SOUND_FORMAT_PCM16, -1.0f, 1, -32768},
        {SME_SOUND_FORMAT_PCM16, 0.5f, 1, 16384},
        {SME_SOUND_FORMAT_PCM16, -0.00002f, 1, 0},
        {SME_SOUND_FORMAT_PCM16, 1e30f, 1, 32767},
        {SME_SOUND_FORMAT_PCM16, -1e30f, 1, -32768},
        {SME_SOUND_FORMAT_PCM16, NAN, 1, 0},
        {SME_SOUND_FORMAT_PCM24, 1.0f, 1, 8388607},
        {SME_SOUND_FORMAT_PCM24, -1.0f, 1, -8388608},
        {SME_SOUND_FORMAT_PCM24, -0.5f, 1, -4194304},
        {SME_SOUND_FORMAT_PCM32, 1.0f, 1, 2147483647},
        {SME_SOUND_FORMAT_PCM32, -1.0f, 1, -2147483648LL}, // -2^31 itself is kept
        {SME_SOUND_FORMAT_PCM32, -1.5f, 1, -2147483647},   // below it: the symmetric extreme
        {SME_SOUND_FORMAT_PCM32, 0.25f, 1, 536870912},
        {SME_SOUND_FORMAT_PCM32, NAN, 1, 0},
    };
    // 27 samples: a 16-sample AVX2 step, an 8-sample SSE step and a scalar tail, with each vector path hidden in turn.
    for (uint32_t hidden : {0u, (uint32_t)SME_CPU_AVX2, (uint32_t)SME_CPU_SSE}) {
        // With 0 nothing is hidden and the best path the CPU has is used.
        SmeCpuMaskForTest(hidden);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " in " << c.in << " hidden " << hidden);
            std::vector<float> src(27, c.in);
            // One sample more than the 27 converted, even at 4 bytes each, so the guard byte
            // checked below lies inside the buffer for every width.
            std::vector<unsigned char> dst(28 * 4, 0xAA);
            ASSERT_EQ(SmePcmConvert(dst.data(), src.data(), c.format, SME_SOUND_FORMAT_PCMFLOAT, 27, 1, 1, c.scale),
                      SME_OK);
            int width = c.format == SME_SOUND_FORMAT_PCM8    ? 1
                        : c.format == SME_SOUND_FORMAT_PCM16 ? 2
                        : c.format == SME_SOUND_FORMAT_PCM24 ? 3
                                                             : 4;
            for (int i = 0; i < 27; ++i)
                EXPECT_EQ(ReadInt(dst.data() + i * width, c.format), c.expected) << "sample " << i;
            EXPECT_EQ(dst[27 * width], 0xAA); // nothing past the end
        }
    }
    // Later tests in the same process would otherwise run with SSE still hidden.
    SmeCpuMaskForTest(0);
}

TEST(SmePcmConvert, FloatToFloatClampsAfterScaling) {
    // 1.5 lies outside the range but its scaled value of 0.75 does not, so it must come through
    // unclamped; -3.0 scales to -1.5 and is held at -1.
    const float src[] = {1.5f, -3.0f, 0.25f, NAN};
    float dst[4];
    ASSERT_EQ(SmePcmConvert(dst, src, SME_SOUND_FORMAT_PCMFLOAT, SME_SOUND_FORMAT_PCMFLOAT, 4, 1, 1, 0.5f), SME_OK);
    EXPECT_EQ(dst[0], 0.75f);
    EXPECT_EQ(dst[1], -1.0f);
    EXPECT_EQ(dst[2], 0.125f);
    EXPECT_EQ(dst[3], 0.0f);
}

TEST(SmePcmConvert, StridesAndRefusedPairs) {
    // Mono float into the right slots of a stereo 16-bit buffer; the left ones stay.
    const float src[] = {0.5f, -0.5f, 1.0f};
    int16_t dst[6] = {1, 1, 1, 1, 1, 1};
    // Strides count samples, not bytes: starting one slot in and stepping by 2 writes slots 1, 3
    // and 5.
    ASSERT_EQ(SmePcmConvert(dst + 1, src, SME_SOUND_FORMAT_PCM16, SME_SOUND_FORMAT_PCMFLOAT, 3, 2, 1, 1), SME_OK);
    const int16_t expected[] = {1, 16384, 1, -16384, 1, 32767};
    EXPECT_EQ(std::memcmp(dst, expected, sizeof dst), 0);

    struct Pair {
        int dst, src;
    };
    // The first two pairs have an integer format on both sides, and the converter refuses to go
    // from one to the other directly. The last two have float on one side but no usable format on
    // the other.
    const Pair refused[] = {
        {SME_SOUND_FORMAT_PCM16, SME_SOUND_FORMAT_PCM8},
        {SME_SOUND_FORMAT_PCM32, SME_SOUND_FORMAT_PCM24},
        {SME_SOUND_FORMAT_PCMFLOAT, SME_SOUND_FORMAT_NONE},
        {6, SME_SOUND_FORMAT_PCMFLOAT},
    };
    for (const Pair& p : refused) {
        SCOPED_TRACE(testing::Message() << p.src << " to " << p.dst);
        // Sixteen bytes hold two samples of 4 bytes with room to spare, so these buffers would be
        // large enough even if a pair were accepted.
        unsigned char out[16] = {};
        unsigned char in[16] = {};
        EXPECT_EQ(SmePcmConvert(out, in, p.dst, p.src, 2, 1, 1, 1), SME_ERR_FORMAT_PAIR);
    }
}

// The vector 16-bit paths give the scalar path's results on any input, out-of-range and NaN included, with and
// without a scale.
TEST(SmePcmConvert, VectorPcm16MatchesScalar) {
    // A fixed seed gives the same input on each run, so a mismatch can be reproduced.
    std::mt19937 random(59);
    // The range goes past full scale on both sides, so about a third of the samples are clamped
    // when the scale is 1.
    std::uniform_real_distribution<float> value(-1.5f, 1.5f);
    // 1001 samples are 62 steps of 16, one of 8 and a single sample left over, so each kind of
    // loop takes part.
    std::vector<float> src(1001);
    for (float& v : src)
        v = value(random);
    src[3] = NAN;
    src[17] = INFINITY;
    src[18] = -INFINITY;
    src[19] = 1e30f; // beyond what a 32-bit conversion holds
    src[20] = -1e30f;
    // One step below the 16-bit minimum: at scale 1 it has to clamp to -32768, while at 0.9 it is
    // in range.
    src[21] = -32769.0f / 32768;
    for (float scale : {0.9f, 1.0f}) {
        SCOPED_TRACE(scale);
        std::vector<int16_t> vector(src.size()), scalar(src.size());
        SmeCpuMaskForTest(0);
        SmePcmConvert(vector.data(), src.data(), SME_SOUND_FORMAT_PCM16, SME_SOUND_FORMAT_PCMFLOAT, 1001, 1, 1, scale);
        // Hiding SSE leaves the scalar path, whose output is the reference.
        SmeCpuMaskForTest(SME_CPU_SSE);
        SmePcmConvert(scalar.data(), src.data(), SME_SOUND_FORMAT_PCM16, SME_SOUND_FORMAT_PCMFLOAT, 1001, 1, 1, scale);
        SmeCpuMaskForTest(0);
        EXPECT_EQ(vector, scalar);
    }
}
