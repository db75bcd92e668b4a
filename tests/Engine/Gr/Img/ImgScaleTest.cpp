#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Engine/Gr/Img/ImgFile.h"

namespace {

using Words = std::vector<uint32_t>;

Words Scale(const Words& source, ImgDims sourceDims, ImgDims destDims, float sharpness) {
    Words dest(destDims.x * destDims.y, 0xDEADBEEF);
    ImgScaleFilter((uint8_t*)dest.data(), destDims, (const uint8_t*)source.data(), sourceDims, sharpness);
    return dest;
}

Words Random(unsigned count, unsigned seed) {
    std::mt19937 random(seed);
    Words words(count);
    for (uint32_t& word : words)
        word = (uint32_t)random();
    return words;
}

unsigned Channel(uint32_t word, unsigned shift) {
    return word >> shift & 0xFF;
}

} // namespace

TEST(ImgScale, EqualSizesCopy) {
    Words image = Random(7 * 5, 1);
    EXPECT_EQ(Scale(image, {7, 5}, {7, 5}, 0.5f), image);
    EXPECT_EQ(Scale(image, {7, 5}, {7, 5}, 2.0f), image);
}

TEST(ImgScale, EdgesWrapAround) {
    // Rows 100, 0, 0, 200 (blue, opaque), halved with sharpness 1: the taps of row 0 are rows 3, 0, 1, 2 with the
    // weights -1/8, 5/8, 5/8, -1/8; those of row 1 are rows 1, 2, 3, 0.
    const unsigned rows[4] = {100, 0, 0, 200};
    Words image;
    for (unsigned y = 0; y < 4; ++y)
        image.insert(image.end(), 4, 0xFF000000 | rows[y]);
    Words half = Scale(image, {4, 4}, {2, 2}, 1.0f);
    EXPECT_EQ(half[0], 0xFF000000u | 38); // 62.5 - 25 = 37.5, rounded up
    EXPECT_EQ(half[1], 0xFF000000u | 38);
    EXPECT_EQ(half[2], 0xFF000000u | 113); // 125 - 12.5
    // 2 x 2 to 1 x 1 takes rows and columns 1, 0, 1, 0: the plain average.
    Words tiny = {0xFF000000, 0xFF000064, 0xFF0000C8, 0xFF00002C};
    EXPECT_EQ(Scale(tiny, {2, 2}, {1, 1}, 0.5f)[0], 0xFF000056u); // (0 + 100 + 200 + 44) / 4 = 86
}

TEST(ImgScale, HalvingEqualsTheGeneralPath) {
    // Sharpness values whose closed-form weights differ from the kernel in the last bit included.
    Words image = Random(32 * 16, 2);
    for (float sharpness : {0.0f, 0.5f, 0.7f, 1.0f, 1.3f, 0.0625f}) {
        SCOPED_TRACE(sharpness);
        Words halved(16 * 8), general(16 * 8);
        ImgScaleHalve((uint8_t*)halved.data(), (const uint8_t*)image.data(), {32, 16}, sharpness);
        ImgScaleBicubic((uint8_t*)general.data(), {16, 8}, (const uint8_t*)image.data(), {32, 16}, sharpness);
        EXPECT_EQ(halved, general);
    }
}

TEST(ImgScale, SharpnessShapesTheEdge) {
    // A step from 50 to 200 in every channel: sharpness 0 stays between them, sharpness 1 overshoots both ways.
    Words step;
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 16; ++x)
            step.push_back(x % 16 < 8 ? 0xFF323232 : 0xFFC8C8C8);
    for (float sharpness : {0.0f, 1.0f}) {
        Words scaled = Scale(step, {16, 4}, {11, 4}, sharpness);
        unsigned low = 255, high = 0;
        for (uint32_t word : scaled) {
            low = std::min(low, Channel(word, 0));
            high = std::max(high, Channel(word, 0));
            EXPECT_EQ(word >> 24, 255u);
        }
        if (sharpness == 0.0f) {
            EXPECT_GE(low, 50u);
            EXPECT_LE(high, 200u);
        } else {
            EXPECT_LT(low, 50u);
            EXPECT_GT(high, 200u);
        }
    }
    // Lobes past 0 and 255 are clamped: texel 0 weighs white texel 7 by -0.294, texel 4 black texel 0 so.
    Words hard;
    for (unsigned x = 0; x < 8; ++x)
        hard.push_back(x < 4 ? 0xFF000000 : 0xFFFFFFFF);
    Words clamped = Scale(hard, {8, 1}, {5, 1}, 2.0f);
    EXPECT_EQ(clamped[0], 0xFF000000u);
    EXPECT_EQ(clamped[4], 0xFFFFFFFFu);
}

TEST(ImgScale, TranslucentTexelsWeightColourByAlpha) {
    // Transparent black beside opaque white: where the result is translucent its colour is white, not grey.
    Words image;
    for (unsigned x = 0; x < 4; ++x)
        image.push_back(x < 2 ? 0x00000000 : 0xFFFFFFFF);
    Words scaled = Scale(image, {4, 1}, {7, 1}, 0.5f);
    unsigned translucent = 0;
    for (uint32_t word : scaled) {
        unsigned alpha = word >> 24;
        if (alpha == 0 || alpha == 255) continue;
        ++translucent;
        EXPECT_EQ(word & 0xFFFFFF, 0xFFFFFFu) << std::hex << word;
    }
    EXPECT_GT(translucent, 0u);
}

// Growing in height reuses each source row for several destination rows: every texel still is the taps' weighted
// sum, with wrapping edges and colour weighted by alpha where the result is translucent, within rounding.
TEST(ImgScale, GrowingFollowsTheTaps) {
    const ImgDims from = {6, 5}, to = {13, 12};
    Words image = Random(from.x * from.y, 7);
    for (unsigned i = 0; i < image.size(); i += 3)
        image[i] |= 0xFF000000; // opaque neighbourhoods too
    const float s = 0.5f;
    auto weights = [s](double t) {
        return std::vector<double>{-s * t * t * t + 2 * s * t * t - s * t, (2 - s) * t * t * t + (s - 3) * t * t + 1,
                                   (s - 2) * t * t * t + (3 - 2 * s) * t * t + s * t, s * t * t * t - s * t * t};
    };
    auto wrap = [](int value, unsigned size) { return (unsigned)((value % (int)size + (int)size) % (int)size); };
    Words scaled = Scale(image, from, to, s);
    for (unsigned i = 0; i < to.y; ++i)
        for (unsigned j = 0; j < to.x; ++j) {
            double sy = (i + 0.5) * from.y / to.y - 0.5, sx = (j + 0.5) * from.x / to.x - 0.5;
            int c = (int)std::floor(sy), h = (int)std::floor(sx);
            std::vector<double> wy = weights(sy - c), wx = weights(sx - h);
            double sum[4] = {}, byAlpha[3] = {};
            for (unsigned r = 0; r < 4; ++r)
                for (unsigned k = 0; k < 4; ++k) {
                    uint32_t texel = image[wrap(c - 1 + (int)r, from.y) * from.x + wrap(h - 1 + (int)k, from.x)];
                    double weight = wy[r] * wx[k], alpha = Channel(texel, 24);
                    for (unsigned n = 0; n < 4; ++n)
                        sum[n] += weight * Channel(texel, 8 * n);
                    for (unsigned n = 0; n < 3; ++n)
                        byAlpha[n] += weight * alpha * Channel(texel, 8 * n);
                }
            double alpha = std::clamp(sum[3], 0.0, 255.0);
            uint32_t word = scaled[i * to.x + j];
            ASSERT_NEAR(Channel(word, 24), alpha, 0.51) << i << ", " << j;
            for (unsigned n = 0; n < 3; ++n) {
                double value = Channel(word, 24) % 255 ? byAlpha[n] / alpha : sum[n];
                EXPECT_NEAR(Channel(word, 8 * n), std::clamp(value, 0.0, 255.0), 0.51) << i << ", " << j << " " << n;
            }
        }
}
