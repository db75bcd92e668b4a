/*
 * Widens source pixels to 32 bits, as ARGB 8888 or with red and blue swapped. Each function gives
 * ConvertRows a rule for one pixel, and some add an AVX2 kernel that starts the row and leaves the
 * remaining pixels to the rule. Colour formats without alpha become opaque, and single-channel
 * brightness is repeated into red, green and blue.
 */
#include <cmath>

#include "Engine/Gr/Img/ImgBltLocal.h"

using namespace IImgBlt;

namespace {

// The low 8 bits of floor(value x 255), the product rounded to single precision first: no clamping, so 1.5
// gives 126 and -0.5 gives 128. Values without low bits (infinities, NaN) give 0.
uint32_t WrapGrey(float value) {
    float floored = std::floor(value * 255.0f);
    // Converting a float outside the int32 range is undefined, so large values are reduced first.
    // The negated comparison also lets NaN in here, which a plain >= would miss.
    if (!(std::fabs(floored) < 2147483648.0f)) {
        if (!std::isfinite(floored)) return 0;
        floored = std::fmod(floored, 256.0f); // exact, and keeps the low bits of a huge integer
    }
    // The signed step is needed for negative values, whose direct conversion to unsigned is
    // undefined: -128 becomes 0xffffff80, then 0x80.
    return (uint32_t)(int32_t)floored & 0xff;
}

// Swaps the 256 palette entries up front, so that each pixel costs one lookup in either order.
void ExpandThroughPalette(const ImgBltArgs& args, bool swap) {
    uint32_t colours[256];
    for (unsigned index = 0; index < 256; ++index)
        colours[index] = swap ? SwapRedBlue(args.sourcePalette[index]) : args.sourcePalette[index];
    ConvertRows<4, 1>(args, [&colours](uint32_t s) { return colours[s]; });
}

} // namespace

void IImgBlt::ExpandArgb4444(const ImgBltArgs& args) {
    ConvertRows<4, 2>(args, ExpandPixel4444, Avx2(RowExpandArgb4444Avx2));
}

void IImgBlt::ExpandArgb4444ToAbgr(const ImgBltArgs& args) {
    ConvertRows<4, 2>(args, [](uint32_t s) { return SwapRedBlue(ExpandPixel4444(s)); });
}

void IImgBlt::ExpandArgb1555(const ImgBltArgs& args) {
    ConvertRows<4, 2>(args, ExpandPixel1555);
}

void IImgBlt::ExpandRgb888(const ImgBltArgs& args) {
    ConvertRows<4, 3>(args, [](uint32_t s) { return s | 0xff000000; });
}

void IImgBlt::ExpandRgb565(const ImgBltArgs& args) {
    ConvertRows<4, 2>(args, ExpandPixel565, Avx2(RowExpandRgb565Avx2));
}

void IImgBlt::ExpandRgb555(const ImgBltArgs& args) {
    ConvertRows<4, 2>(args, ExpandPixel555);
}

void IImgBlt::ExpandR32f(const ImgBltArgs& args) {
    // The four loaded bytes are reinterpreted as a float, not converted from an integer.
    ConvertRows<4, 4>(args, [](uint32_t s) { return 0xff000000 | WrapGrey(std::bit_cast<float>(s)) * 0x010101; });
}

void IImgBlt::ExpandAl88(const ImgBltArgs& args) {
    ConvertRows<4, 2>(args, [](uint32_t s) { return (s >> 8) << 24 | (s & 0xff) * 0x010101; });
}

void IImgBlt::ExpandAl44(const ImgBltArgs& args) {
    ConvertRows<4, 1>(args, [](uint32_t s) { return Up4(s >> 4) << 24 | Up4(s & 0xf) * 0x010101; });
}

void IImgBlt::ExpandAl8(const ImgBltArgs& args) {
    // One byte fills alpha and all colours: 0x40 becomes 0x40404040.
    ConvertRows<4, 1>(args, [](uint32_t s) { return s * 0x01010101; });
}

void IImgBlt::ExpandL8(const ImgBltArgs& args) {
    ConvertRows<4, 1>(
        args, [](uint32_t s) { return 0xff000000 | s * 0x010101; }, Avx2(RowExpandL8Avx2));
}

void IImgBlt::ExpandA8(const ImgBltArgs& args) {
    // The colour is white, so only the alpha carries the source.
    ConvertRows<4, 1>(args, [](uint32_t s) { return s << 24 | 0xffffff; });
}

void IImgBlt::ExpandP8(const ImgBltArgs& args) {
    ExpandThroughPalette(args, false);
}

void IImgBlt::ExpandP8ToAbgr(const ImgBltArgs& args) {
    ExpandThroughPalette(args, true);
}

// The signed bytes become unsigned channels around 128; blue is full.
void IImgBlt::ExpandVu88(const ImgBltArgs& args) {
    // The low byte goes to red and the high byte to green. Adding 128 modulo 256 maps 0x80 (-128)
    // to 0, 0 to 128 and 0x7f to 255.
    ConvertRows<4, 2>(args,
                      [](uint32_t s) { return Argb(0xff, ((s & 0xff) + 128) & 0xff, ((s >> 8) + 128) & 0xff, 0xff); });
}

void IImgBlt::ExpandXrgb8888(const ImgBltArgs& args) {
    // Whatever the top byte holds is overwritten by full alpha.
    ConvertRows<4, 4>(args, [](uint32_t s) { return s | 0xff000000; });
}
