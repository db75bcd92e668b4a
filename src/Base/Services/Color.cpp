/*
 * Averages 3-byte colours and converts between RGB and HSL. ColorHslToRgb turns saturation and
 * lightness into the lowest and highest channel levels, p and q, then asks ColorHueToRgb for each
 * channel at hues a third of the circle apart. Hue is a fraction of the full circle, so both
 * directions wrap it back into 0 to 1.
 */
#include "Base/Services/Color.h"

#include "Base/Rtl/Error.h"

// The thirds are these single-precision constants, not exact thirds, so hues match the item tables.
static constexpr float kThird = 0.333333f;
static constexpr float kTwoThirds = 0.666666f;

void ColorAverage(unsigned count, const uint8_t* colors, uint8_t* out) {
    ASSERT(count);
    for (unsigned channel = 0; channel < 3; ++channel) {
        unsigned sum = 0;
        for (unsigned index = 0; index < count; ++index)
            sum += 255u - colors[3 * index + channel];
        // The division rounds the inverted mean down, so the mean itself rounds up: 10 and 11 give
        // 489 / 2 = 244, and 255 - 244 = 11.
        out[channel] = (uint8_t)(255u - sum / count);
    }
}

float ColorHueToRgb(float p, float q, float t) {
    // A single wrap is enough, as ColorHslToRgb shifts the hue by no more than a third.
    if (t < 0.0f)
        t += 1.0f;
    else if (t > 1.0f)
        t -= 1.0f;
    float value;
    if (6.0f * t < 1.0f)
        value = p + (q - p) * 6.0f * t;
    else if (2.0f * t < 1.0f)
        value = q;
    else if (3.0f * t < 2.0f)
        value = p + (q - p) * (kTwoThirds - t) * 6.0f;
    else
        value = p;
    if (value < 0.0f) return 0.0f;
    if (value > 1.0f) return 1.0f;
    return value;
}

void ColorHslToRgb(float hue, float saturation, float lightness, float* red, float* green, float* blue) {
    if (saturation == 0.0f) {
        *red = *green = *blue = lightness;
        return;
    }
    float q = lightness < 0.5f ? lightness * (1.0f + saturation) : lightness + saturation - lightness * saturation;
    float p = 2.0f * lightness - q;
    *red = ColorHueToRgb(p, q, hue + kThird);
    *green = ColorHueToRgb(p, q, hue);
    *blue = ColorHueToRgb(p, q, hue - kThird);
}

void ColorRgbToHsl(float red, float green, float blue, float* hue, float* saturation, float* lightness) {
    float max = red > green ? red : green;
    if (blue > max) max = blue;
    float min = red < green ? red : green;
    if (blue < min) min = blue;
    *lightness = (max + min) * 0.5f;
    // Grey has no hue, and d would be 0 in the divisions below.
    if (max == min) {
        *hue = 0.0f;
        *saturation = 0.0f;
        return;
    }
    float d = max - min;
    *saturation = *lightness < 0.5f ? d / (max + min) : d / (2.0f - max - min);
    // The d / 2 parts cancel in the differences below: yellow (1, 1, 0) gives dBlue 0.667 - dGreen
    // 0.5 = 0.167, a sixth of the circle.
    float dRed = ((max - red) / 6.0f + d / 2.0f) / d;
    float dGreen = ((max - green) / 6.0f + d / 2.0f) / d;
    float dBlue = ((max - blue) / 6.0f + d / 2.0f) / d;
    float h;
    if (red == max)
        h = dBlue - dGreen;
    else if (green == max)
        h = kThird + dRed - dBlue;
    else
        h = kTwoThirds + dGreen - dRed;
    if (h < 0.0f)
        h += 1.0f;
    else if (h > 1.0f)
        h -= 1.0f;
    *hue = h;
}
