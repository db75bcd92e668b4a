/*
 * Checks colour averaging and the conversions between RGB and HSL, with exact results where the
 * arithmetic allows and a small tolerance for round trips.
 */
#include <gtest/gtest.h>

#include "Base/Services/Color.h"

TEST(Color, AverageRoundsUp) {
    const uint8_t two[] = {10, 20, 30, 11, 21, 31};
    uint8_t out[3];
    ColorAverage(2, two, out);
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[1], 21);
    EXPECT_EQ(out[2], 31);
    const uint8_t three[] = {0, 255, 1, 255, 255, 0, 1, 255, 0};
    ColorAverage(3, three, out);
    // The first channel sums to 256. Inverted it is 255 + 0 + 254 = 509, so rounding that down
    // rounds the average 85.33 up to 86.
    EXPECT_EQ(out[0], 86); // 255 - floor(509 / 3)
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 1);
}

TEST(Color, HslRgb) {
    float r, g, b, h, s, l;
    // With no saturation the hue of 0.7 has no effect, and each channel is exactly the lightness.
    ColorHslToRgb(0.7f, 0.0f, 0.5f, &r, &g, &b);
    EXPECT_EQ(r, 0.5f);
    EXPECT_EQ(g, 0.5f);
    EXPECT_EQ(b, 0.5f);
    ColorRgbToHsl(1, 0, 0, &h, &s, &l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(l, 0.5f);
    ColorRgbToHsl(0, 1, 0, &h, &s, &l);
    EXPECT_FLOAT_EQ(h, 0.333333f); // the single-precision constant, not an exact third
    ColorRgbToHsl(0, 0, 1, &h, &s, &l);
    EXPECT_FLOAT_EQ(h, 0.666666f);

    const float colors[][3] = {{0.2f, 0.4f, 0.6f}, {0.9f, 0.1f, 0.3f}, {0.5f, 0.5f, 0.1f}, {0.05f, 0.95f, 0.7f},
                               {1, 1, 1},          {0, 0, 0},          {0.3f, 0.3f, 0.3f}};
    for (const auto& c : colors) {
        ColorRgbToHsl(c[0], c[1], c[2], &h, &s, &l);
        ColorHslToRgb(h, s, l, &r, &g, &b);
        // The shortened constants for one and two thirds make the round trip inexact, hence the
        // tolerance.
        EXPECT_NEAR(r, c[0], 2e-5f);
        EXPECT_NEAR(g, c[1], 2e-5f);
        EXPECT_NEAR(b, c[2], 2e-5f);
    }
    // -0.9 wraps to 0.1, on the rising part: 0.2 + (0.8 - 0.2) * 6 * 0.1 = 0.56.
    EXPECT_FLOAT_EQ(ColorHueToRgb(0.2f, 0.8f, -0.9f), 0.56f); // t wraps once into 0 to 1
    EXPECT_EQ(ColorHueToRgb(0.2f, 0.8f, 0.4f), 0.8f);
    EXPECT_EQ(ColorHueToRgb(0.2f, 0.8f, 0.9f), 0.2f);
}
