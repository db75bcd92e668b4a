/*
 * Writes rows of 32-bit ARGB 8888 pixels in narrower formats by giving ConvertRows a per-pixel
 * function and, for three formats, an AVX2 row kernel. Avx2() passes null where the CPU lacks
 * AVX2, leaving the per-pixel function to do the whole row.
 */
#include "Engine/Gr/Img/ImgBltLocal.h"

using namespace IImgBlt;

void IImgBlt::PackArgb4444(const ImgBltArgs& args) {
    ConvertRows<2, 4>(args, PackPixel4444, Avx2(RowPackArgb4444Avx2));
}

void IImgBlt::PackArgb1555(const ImgBltArgs& args) {
    ConvertRows<2, 4>(args, PackPixel1555);
}

void IImgBlt::PackRgb888(const ImgBltArgs& args) {
    ConvertRows<3, 4>(args, [](uint32_t s) { return s; });
}

void IImgBlt::PackRgb565(const ImgBltArgs& args) {
    ConvertRows<2, 4>(args, PackPixel565, Avx2(RowPackRgb565Avx2));
}

void IImgBlt::PackRgb555(const ImgBltArgs& args) {
    ConvertRows<2, 4>(args, PackPixel555);
}

void IImgBlt::PackAl88(const ImgBltArgs& args) {
    // Alpha 0x80 with luminance 0x40 packs to 0x8040.
    ConvertRows<2, 4>(args, [](uint32_t s) { return Alpha(s) << 8 | Luminance(s); });
}

void IImgBlt::PackAl44(const ImgBltArgs& args) {
    ConvertRows<1, 4>(args, [](uint32_t s) { return Down4(Alpha(s)) << 4 | Down4(Luminance(s)); });
}

void IImgBlt::PackL8(const ImgBltArgs& args) {
    ConvertRows<1, 4>(args, Luminance, Avx2(RowPackL8Avx2));
}

void IImgBlt::PackA8(const ImgBltArgs& args) {
    ConvertRows<1, 4>(args, Alpha);
}

void IImgBlt::PackP8(const ImgBltArgs& args) {
    const uint8_t* inverse = args.destInverse;
    ConvertRows<1, 4>(args, [inverse](uint32_t s) { return PaletteIndex(inverse, s); });
}

// Byte 0 = red - 128, byte 1 = green - 128: the signed du and dv.
void IImgBlt::PackVu88(const ImgBltArgs& args) {
    // The masks keep each signed result to one byte: red 100 gives -28, stored as 0xe4, and
    // without the mask its borrow would overwrite the green byte.
    ConvertRows<2, 4>(args, [](uint32_t s) { return ((Red(s) - 128) & 0xff) | ((Green(s) - 128) & 0xff) << 8; });
}
