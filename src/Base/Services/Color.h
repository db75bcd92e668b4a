// Dye mixing and RGB/HSL conversion; every float channel lies in 0 to 1.
#pragma once
#include <cstdint>

// Averages count (at least 1) consecutive 3-byte colours per byte position, rounding up.
void ColorAverage(unsigned count, const uint8_t* colors, uint8_t* out);
void ColorHslToRgb(float hue, float saturation, float lightness, float* red, float* green, float* blue);
void ColorRgbToHsl(float red, float green, float blue, float* hue, float* saturation, float* lightness);
float ColorHueToRgb(float p, float q, float t);
