/*
 * Blends source pixels over what the destination already holds. Each function hands BlendRows a
 * rule that receives the stored source and destination pixels and returns the new destination
 * pixel. Most rules widen the pixels to ARGB 8888, mix them with BlendPixel and pack the result
 * again; formats that need no colour mix work on the stored values. The mix has 16 weights, and a
 * source weight w is always paired with 15 - w for the destination.
 */
#include "Engine/Gr/Img/ImgBltLocal.h"

using namespace IImgBlt;

namespace {

uint32_t GreyFromAl44(uint32_t pixel) {
    return Up4(pixel >> 4) << 24 | Up4(pixel & 0xf) * 0x010101;
}

// Luminance and alpha over luminance and alpha, both already 8 bits: the weight comes from the source alpha.
uint32_t BlendLuminanceAlpha(uint32_t sourceL, uint32_t sourceA, uint32_t destL, uint32_t destA, uint32_t* alpha) {
    // Alpha 255 gives (3825 + 128) / 255 = 15, all source; alpha 128 gives 8; alpha 8 or less
    // gives 0, all destination.
    uint32_t weight = BlendWeight(sourceA);
    *alpha = sourceA > destA ? sourceA : destA;
    return g_alphaBlendTable[weight][sourceL] + g_alphaBlendTable[15 - weight][destL];
}

} // namespace

void IImgBlt::BlendArgb8888(const ImgBltArgs& args) {
    BlendRows<4, 4>(args, BlendPixel);
}

void IImgBlt::BlendArgb8888ToArgb4444(const ImgBltArgs& args) {
    BlendRows<2, 4>(args, [](uint32_t s, uint32_t d) { return PackPixel4444(BlendPixel(s, ExpandPixel4444(d))); });
}

void IImgBlt::BlendArgb8888ToArgb1555(const ImgBltArgs& args) {
    // The blended alpha is the larger of the two, and packing keeps its top bit. A source alpha of
    // 100 over a clear pixel therefore mixes colour with weight 6 but leaves the bit clear, while
    // an opaque destination stays opaque.
    BlendRows<2, 4>(args, [](uint32_t s, uint32_t d) { return PackPixel1555(BlendPixel(s, ExpandPixel1555(d))); });
}

// The destination has no alpha to keep: only the colour of the blend is written.
void IImgBlt::BlendArgb8888ToRgb888(const ImgBltArgs& args) {
    BlendRows<3, 4>(args, BlendPixel);
}

void IImgBlt::BlendArgb8888ToRgb565(const ImgBltArgs& args) {
    // The expanded destination counts as opaque; packing drops the alpha again.
    BlendRows<2, 4>(args, [](uint32_t s, uint32_t d) { return PackPixel565(BlendPixel(s, ExpandPixel565(d))); });
}

void IImgBlt::BlendArgb8888ToRgb555(const ImgBltArgs& args) {
    BlendRows<2, 4>(args, [](uint32_t s, uint32_t d) { return PackPixel555(BlendPixel(s, ExpandPixel555(d))); });
}

void IImgBlt::BlendArgb8888ToAl88(const ImgBltArgs& args) {
    BlendRows<2, 4>(args, [](uint32_t s, uint32_t d) {
        // The destination becomes a grey ARGB pixel so that BlendPixel can mix it. Luminance
        // returns a grey unchanged, since its weights exceed 65536 by 257 and 255 * 257 still
        // stays below 65536.
        uint32_t r = BlendPixel(s, (d >> 8) << 24 | (d & 0xff) * 0x010101);
        return Alpha(r) << 8 | Luminance(r);
    });
}

void IImgBlt::BlendArgb8888ToAl44(const ImgBltArgs& args) {
    BlendRows<1, 4>(args, [](uint32_t s, uint32_t d) {
        uint32_t r = BlendPixel(s, GreyFromAl44(d));
        return Down4(Alpha(r)) << 4 | Down4(Luminance(r));
    });
}

void IImgBlt::BlendArgb8888ToAl8(const ImgBltArgs& args) {
    // The byte is spread over alpha and colour, but only the luminance of the result is stored;
    // the blended alpha is dropped.
    BlendRows<1, 4>(args, [](uint32_t s, uint32_t d) { return Luminance(BlendPixel(s, d * 0x01010101)); });
}

void IImgBlt::BlendArgb8888ToL8(const ImgBltArgs& args) {
    BlendRows<1, 4>(args, [](uint32_t s, uint32_t d) { return Luminance(BlendPixel(s, d * 0x010101)); });
}

// Only the alpha is kept: the larger of the two.
void IImgBlt::BlendArgb8888ToA8(const ImgBltArgs& args) {
    BlendRows<1, 4>(args, [](uint32_t s, uint32_t d) { return Alpha(s) > d ? Alpha(s) : d; });
}

void IImgBlt::BlendArgb8888ToP8(const ImgBltArgs& args) {
    // The destination index is looked up in its own palette, blended as a colour and mapped back
    // through the inverse, so both tables must be present. The result is transparent only if
    // source and palette entry both have an alpha below 128.
    const uint32_t* palette = args.destPalette;
    const uint8_t* inverse = args.destInverse;
    BlendRows<1, 4>(
        args, [palette, inverse](uint32_t s, uint32_t d) { return PaletteIndex(inverse, BlendPixel(s, palette[d])); });
}

void IImgBlt::BlendArgb4444(const ImgBltArgs& args) {
    BlendRows<2, 2>(
        args, [](uint32_t s, uint32_t d) { return PackPixel4444(BlendPixel(ExpandPixel4444(s), ExpandPixel4444(d))); });
}

// One-bit alpha: an opaque source pixel replaces the destination, any other leaves it.
void IImgBlt::BlendArgb1555(const ImgBltArgs& args) {
    BlendRows<2, 2>(args, [](uint32_t s, uint32_t d) { return s & 0x8000 ? s : d; });
}

void IImgBlt::BlendAl88(const ImgBltArgs& args) {
    BlendRows<2, 2>(args, [](uint32_t s, uint32_t d) {
        uint32_t alpha;
        uint32_t luminance = BlendLuminanceAlpha(s & 0xff, s >> 8, d & 0xff, d >> 8, &alpha);
        return alpha << 8 | luminance;
    });
}

void IImgBlt::BlendAl44(const ImgBltArgs& args) {
    BlendRows<1, 1>(args, [](uint32_t s, uint32_t d) {
        uint32_t alpha;
        // Alpha is the high nibble and luminance the low one; both are widened to 8 bits for the
        // tables and narrowed afterwards.
        uint32_t luminance = BlendLuminanceAlpha(Up4(s & 0xf), Up4(s >> 4), Up4(d & 0xf), Up4(d >> 4), &alpha);
        return Down4(alpha) << 4 | Down4(luminance);
    });
}

// One byte is both luminance and alpha: the weight comes from the source byte.
void IImgBlt::BlendAl8(const ImgBltArgs& args) {
    BlendRows<1, 1>(args, [](uint32_t s, uint32_t d) {
        uint32_t weight = BlendWeight(s);
        return (uint32_t)g_alphaBlendTable[weight][s] + g_alphaBlendTable[15 - weight][d];
    });
}

void IImgBlt::BlendA8(const ImgBltArgs& args) {
    BlendRows<1, 1>(args, [](uint32_t s, uint32_t d) { return s > d ? s : d; });
}

// An opaque enough source colour replaces the destination colour; the result is requantised either way.
void IImgBlt::BlendP8(const ImgBltArgs& args) {
    const uint32_t* sourcePalette = args.sourcePalette;
    const uint32_t* destPalette = args.destPalette;
    const uint8_t* inverse = args.destInverse;
    BlendRows<1, 1>(args, [=](uint32_t s, uint32_t d) {
        // Nothing is mixed here: 128 is the same threshold PaletteIndex uses, so a chosen source
        // colour never turns into the transparent entry.
        uint32_t colour = Alpha(sourcePalette[s]) >= 128 ? sourcePalette[s] : destPalette[d];
        return PaletteIndex(inverse, colour);
    });
}
