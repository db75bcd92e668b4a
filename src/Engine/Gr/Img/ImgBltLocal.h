// The blit converters of the uncompressed formats, written as functions over one Convert's arguments.
#pragma once
#include "Engine/Gr/Img/ImgLocal.h"

namespace IImgBlt {

// A row kernel converts the first pixels of a row as the rule would, and returns how many it did.
using RowKernel = size_t (*)(uint8_t* dest, const uint8_t* source, size_t width);

// Every pixel converter walks size.y rows of size.x pixels; rows advance by their pitches and nothing outside
// the size is touched. The arguments are copied out first, since stores through byte pointers could alias them,
// and a conversion between two formats reads another image than it writes: the rows vectorise. A row kernel, when
// given, starts each row.
template <unsigned DEST_BYTES, unsigned SOURCE_BYTES, typename Rule>
inline void ConvertRows(const ImgBltArgs& args, Rule rule, RowKernel kernel = nullptr) {
    const size_t width = args.size.x, height = args.size.y, destPitch = args.destPitch, sourcePitch = args.sourcePitch;
    for (size_t y = 0; y < height; ++y) {
        uint8_t* __restrict dest = args.dest + y * destPitch;
        const uint8_t* __restrict source = args.source + y * sourcePitch;
        for (size_t x = kernel ? kernel(dest, source, width) : 0; x < width; ++x)
            IImg::Store<DEST_BYTES>(dest + x * DEST_BYTES, rule(IImg::Load<SOURCE_BYTES>(source + x * SOURCE_BYTES)));
    }
}

// The same walk for rules that read the destination pixel too: rule(source pixel, destination pixel).
template <unsigned DEST_BYTES, unsigned SOURCE_BYTES, typename Rule>
inline void BlendRows(const ImgBltArgs& args, Rule rule) {
    const size_t width = args.size.x, height = args.size.y, destPitch = args.destPitch, sourcePitch = args.sourcePitch;
    for (size_t y = 0; y < height; ++y) {
        uint8_t* dest = args.dest + y * destPitch;
        const uint8_t* source = args.source + y * sourcePitch;
        for (size_t x = 0; x < width; ++x) {
            uint8_t* pixel = dest + x * DEST_BYTES;
            IImg::Store<DEST_BYTES>(
                pixel, rule(IImg::Load<SOURCE_BYTES>(source + x * SOURCE_BYTES), IImg::Load<DEST_BYTES>(pixel)));
        }
    }
}

inline uint32_t Up4(uint32_t value) {
    return g_imgPrecTable[IMG_PREC_UP_8_4 + value];
}
inline uint32_t Up5(uint32_t value) {
    return g_imgPrecTable[IMG_PREC_UP_8_5 + value];
}
inline uint32_t Up6(uint32_t value) {
    return g_imgPrecTable[IMG_PREC_UP_8_6 + value];
}
inline uint32_t Down4(uint32_t value) {
    return g_imgPrecTable[IMG_PREC_DN_4_8 + value];
}
inline uint32_t Down5(uint32_t value) {
    return g_imgPrecTable[IMG_PREC_DN_5_8 + value];
}
inline uint32_t Down6(uint32_t value) {
    return g_imgPrecTable[IMG_PREC_DN_6_8 + value];
}

inline uint32_t Alpha(uint32_t argb) {
    return argb >> 24;
}
inline uint32_t Red(uint32_t argb) {
    return (argb >> 16) & 0xff;
}
inline uint32_t Green(uint32_t argb) {
    return (argb >> 8) & 0xff;
}
inline uint32_t Blue(uint32_t argb) {
    return argb & 0xff;
}
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// The weights sum to 65793, so white gives 255.
inline uint32_t Luminance(uint32_t argb) {
    return (14443 * Red(argb) + 46649 * Green(argb) + 4701 * Blue(argb)) >> 16;
}

inline uint32_t SwapRedBlue(uint32_t pixel) {
    return (pixel & 0xff00ff00) | ((pixel >> 16) & 0xff) | (pixel & 0xff) << 16;
}

inline uint32_t ExpandPixel4444(uint32_t s) {
    return Argb(Up4(s >> 12), Up4((s >> 8) & 0xf), Up4((s >> 4) & 0xf), Up4(s & 0xf));
}
inline uint32_t ExpandPixel1555(uint32_t s) {
    return Argb(s & 0x8000 ? 0xff : 0, Up5((s >> 10) & 0x1f), Up5((s >> 5) & 0x1f), Up5(s & 0x1f));
}
inline uint32_t ExpandPixel565(uint32_t s) {
    return Argb(0xff, Up5(s >> 11), Up6((s >> 5) & 0x3f), Up5(s & 0x1f));
}
inline uint32_t ExpandPixel555(uint32_t s) {
    return Argb(0xff, Up5((s >> 10) & 0x1f), Up5((s >> 5) & 0x1f), Up5(s & 0x1f));
}
inline uint32_t PackPixel4444(uint32_t s) {
    return Down4(Alpha(s)) << 12 | Down4(Red(s)) << 8 | Down4(Green(s)) << 4 | Down4(Blue(s));
}
inline uint32_t PackPixel1555(uint32_t s) {
    return (s >> 31) << 15 | Down5(Red(s)) << 10 | Down5(Green(s)) << 5 | Down5(Blue(s));
}
inline uint32_t PackPixel565(uint32_t s) {
    return Down5(Red(s)) << 11 | Down6(Green(s)) << 5 | Down5(Blue(s));
}
inline uint32_t PackPixel555(uint32_t s) {
    return Down5(Red(s)) << 10 | Down5(Green(s)) << 5 | Down5(Blue(s));
}

// A colour as a P 8 index: its 5:6:5 entry when alpha >= 128, else the transparent entry.
inline uint32_t PaletteIndex(const uint8_t* inverse, uint32_t argb) {
    if (Alpha(argb) < 128) return inverse[IMG_PAL_INVERSE_TRANSPARENT];
    return inverse[PackPixel565(argb)];
}

// Source over destination with weight (alpha x 15 + 128) / 255; the alpha is the larger of the two.
inline uint32_t BlendWeight(uint32_t alpha) {
    return (alpha * 15 + 128) / 255;
}
inline uint32_t BlendPixel(uint32_t s, uint32_t d) {
    uint32_t weight = BlendWeight(Alpha(s));
    const std::array<uint8_t, 256>& over = g_alphaBlendTable[weight];
    const std::array<uint8_t, 256>& under = g_alphaBlendTable[15 - weight];
    uint32_t alpha = Alpha(s) > Alpha(d) ? Alpha(s) : Alpha(d);
    return Argb(alpha, over[Red(s)] + under[Red(d)], over[Green(s)] + under[Green(d)], over[Blue(s)] + under[Blue(d)]);
}

// ImgBltRow: AVX2 row kernels of the common conversions, by the rules above; Avx2 gives null without AVX2.
RowKernel Avx2(RowKernel kernel);
size_t RowPackRgb565Avx2(uint8_t* dest, const uint8_t* source, size_t width);
size_t RowPackArgb4444Avx2(uint8_t* dest, const uint8_t* source, size_t width);
size_t RowPackL8Avx2(uint8_t* dest, const uint8_t* source, size_t width);
size_t RowExpandRgb565Avx2(uint8_t* dest, const uint8_t* source, size_t width);
size_t RowExpandArgb4444Avx2(uint8_t* dest, const uint8_t* source, size_t width);
size_t RowExpandL8Avx2(uint8_t* dest, const uint8_t* source, size_t width);

// ImgBltCopy: equal formats byte for byte; DXT blocks of 8 or 16 bytes.
void Copy8(const ImgBltArgs& args);
void Copy16(const ImgBltArgs& args);
void Copy24(const ImgBltArgs& args);
void Copy32(const ImgBltArgs& args);
void CopyDxt8(const ImgBltArgs& args);
void CopyDxt16(const ImgBltArgs& args);

// ImgBltExpand: to ARGB 8888 (or ABGR 8888) from the named source.
void ExpandArgb4444(const ImgBltArgs& args);
void ExpandArgb4444ToAbgr(const ImgBltArgs& args);
void ExpandArgb1555(const ImgBltArgs& args);
void ExpandRgb888(const ImgBltArgs& args);
void ExpandRgb565(const ImgBltArgs& args);
void ExpandRgb555(const ImgBltArgs& args);
void ExpandR32f(const ImgBltArgs& args);
void ExpandAl88(const ImgBltArgs& args);
void ExpandAl44(const ImgBltArgs& args);
void ExpandAl8(const ImgBltArgs& args);
void ExpandL8(const ImgBltArgs& args);
void ExpandA8(const ImgBltArgs& args);
void ExpandP8(const ImgBltArgs& args);
void ExpandP8ToAbgr(const ImgBltArgs& args);
void ExpandVu88(const ImgBltArgs& args);
void ExpandXrgb8888(const ImgBltArgs& args);

// ImgBltPack: from ARGB 8888 to the named destination.
void PackArgb4444(const ImgBltArgs& args);
void PackArgb1555(const ImgBltArgs& args);
void PackRgb888(const ImgBltArgs& args);
void PackRgb565(const ImgBltArgs& args);
void PackRgb555(const ImgBltArgs& args);
void PackAl88(const ImgBltArgs& args);
void PackAl44(const ImgBltArgs& args);
void PackL8(const ImgBltArgs& args); // AL 8 and L 8
void PackA8(const ImgBltArgs& args);
void PackP8(const ImgBltArgs& args);
void PackVu88(const ImgBltArgs& args);

// ImgBltSwap: channel order.
void SwapArgbAbgr(const ImgBltArgs& args); // both ways
void SwapArgb8888ToBgr888(const ImgBltArgs& args);
void SwapRgb888ToBgr888(const ImgBltArgs& args);
void SwapVu88ToUv88(const ImgBltArgs& args);

// ImgBltDirect: destination from source without ARGB 8888.
void DirectP8ToRgb888(const ImgBltArgs& args);
void DirectA8ToArgb4444(const ImgBltArgs& args);
void DirectL8ToRgb565(const ImgBltArgs& args);

// ImgBltBlend: GR_BLT_BLEND from ARGB 8888 into the named destination, or between equal formats.
void BlendArgb8888(const ImgBltArgs& args); // ARGB 8888 and XRGB 8888, from either
void BlendArgb8888ToArgb4444(const ImgBltArgs& args);
void BlendArgb8888ToArgb1555(const ImgBltArgs& args);
void BlendArgb8888ToRgb888(const ImgBltArgs& args);
void BlendArgb8888ToRgb565(const ImgBltArgs& args);
void BlendArgb8888ToRgb555(const ImgBltArgs& args);
void BlendArgb8888ToAl88(const ImgBltArgs& args);
void BlendArgb8888ToAl44(const ImgBltArgs& args);
void BlendArgb8888ToAl8(const ImgBltArgs& args);
void BlendArgb8888ToL8(const ImgBltArgs& args);
void BlendArgb8888ToA8(const ImgBltArgs& args);
void BlendArgb8888ToP8(const ImgBltArgs& args);
void BlendArgb4444(const ImgBltArgs& args);
void BlendArgb1555(const ImgBltArgs& args);
void BlendAl88(const ImgBltArgs& args);
void BlendAl44(const ImgBltArgs& args);
void BlendAl8(const ImgBltArgs& args);
void BlendA8(const ImgBltArgs& args);
void BlendP8(const ImgBltArgs& args);

} // namespace IImgBlt
