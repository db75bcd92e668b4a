/*
 * Converts P 8, A 8 and L 8 straight to the destination format, which spares the scratch pass
 * through ARGB 8888.
 */
#include "Engine/Gr/Img/ImgBltLocal.h"

using namespace IImgBlt;

void IImgBlt::DirectP8ToRgb888(const ImgBltArgs& args) {
    // The alpha is masked off once per palette entry instead of once per pixel.
    uint32_t colours[256];
    for (unsigned index = 0; index < 256; ++index)
        colours[index] = args.sourcePalette[index] & 0xffffff;
    ConvertRows<3, 1>(args, [&colours](uint32_t s) { return colours[s]; });
}

void IImgBlt::DirectA8ToArgb4444(const ImgBltArgs& args) {
    // The source becomes the alpha of a white pixel, as in ExpandA8.
    ConvertRows<2, 1>(args, [](uint32_t s) { return Down4(s) << 12 | 0x0fff; });
}

void IImgBlt::DirectL8ToRgb565(const ImgBltArgs& args) {
    ConvertRows<2, 1>(args, [](uint32_t s) { return Down5(s) << 11 | Down6(s) << 5 | Down5(s); });
}
