#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/Img/ImgAdjustLocal.h"
#include "Engine/Gr/Img/ImgDxt.h"

namespace {

// Output channel of one matrix row from 8-bit blue, green and red; clamped before the top 8 bits are taken.
uint32_t Channel(const int32_t* row, uint32_t blue, uint32_t green, uint32_t red) {
    int64_t value = (int64_t)row[0] * blue + (int64_t)row[1] * green + (int64_t)row[2] * red + row[3];
    if (value < 0) value = 0;
    if (value > 0xffffff) value = 0xffffff;
    return (uint32_t)(value >> 16);
}

// 0x00RRGGBB through the matrix.
uint32_t AdjustRgb(const int32_t* matrix, uint32_t rgb) {
    uint32_t blue = rgb & 0xff, green = (rgb >> 8) & 0xff, red = (rgb >> 16) & 0xff;
    return Channel(matrix + 8, blue, green, red) << 16 | Channel(matrix + 4, blue, green, red) << 8 |
           Channel(matrix, blue, green, red);
}

// Grey fed to all three inputs; the weights sum to 65793, so white stays 255.
uint32_t AdjustLuminance(const int32_t* matrix, uint32_t luminance) {
    uint32_t blue = Channel(matrix, luminance, luminance, luminance);
    uint32_t green = Channel(matrix + 4, luminance, luminance, luminance);
    uint32_t red = Channel(matrix + 8, luminance, luminance, luminance);
    return (red * 14443 + green * 46649 + blue * 4701) >> 16;
}

uint32_t Up(unsigned table, uint32_t value) {
    return g_imgPrecTable[table + value];
}

uint32_t Widen565(uint32_t pixel) {
    return Up(IMG_PREC_UP_8_5, pixel >> 11) << 16 | Up(IMG_PREC_UP_8_6, (pixel >> 5) & 0x3f) << 8 |
           Up(IMG_PREC_UP_8_5, pixel & 0x1f);
}
uint32_t Narrow565(uint32_t rgb) {
    return Up(IMG_PREC_DN_5_8, (rgb >> 16) & 0xff) << 11 | Up(IMG_PREC_DN_6_8, (rgb >> 8) & 0xff) << 5 |
           Up(IMG_PREC_DN_5_8, rgb & 0xff);
}

// Uncompressed levels: RULE(matrix, pixel) gives the new pixel.
template <unsigned BYTES, uint32_t (*RULE)(const int32_t*, uint32_t)> class TPixelAdjuster final : public ImgAdjuster {
public:
    using ImgAdjuster::ImgAdjuster;

    void Adjust(uint8_t* bits, ImgDims dims, const int32_t* matrix) const override {
        size_t pixels = (size_t)dims.x * dims.y;
        for (size_t i = 0; i < pixels; ++i)
            IImg::Store<BYTES>(bits + i * BYTES, RULE(matrix, IImg::Load<BYTES>(bits + i * BYTES)));
    }
};

uint32_t AdjustPixel32(const int32_t* m, uint32_t pixel) {
    return (pixel & 0xff000000) | AdjustRgb(m, pixel);
}
uint32_t AdjustPixel4444(const int32_t* m, uint32_t pixel) {
    uint32_t rgb = AdjustRgb(m, Up(IMG_PREC_UP_8_4, (pixel >> 8) & 0xf) << 16 |
                                    Up(IMG_PREC_UP_8_4, (pixel >> 4) & 0xf) << 8 | Up(IMG_PREC_UP_8_4, pixel & 0xf));
    return (pixel & 0xf000) | Up(IMG_PREC_DN_4_8, (rgb >> 16) & 0xff) << 8 |
           Up(IMG_PREC_DN_4_8, (rgb >> 8) & 0xff) << 4 | Up(IMG_PREC_DN_4_8, rgb & 0xff);
}
uint32_t AdjustPixel555(const int32_t* m, uint32_t pixel) {
    uint32_t rgb = AdjustRgb(m, Up(IMG_PREC_UP_8_5, (pixel >> 10) & 0x1f) << 16 |
                                    Up(IMG_PREC_UP_8_5, (pixel >> 5) & 0x1f) << 8 | Up(IMG_PREC_UP_8_5, pixel & 0x1f));
    return Up(IMG_PREC_DN_5_8, (rgb >> 16) & 0xff) << 10 | Up(IMG_PREC_DN_5_8, (rgb >> 8) & 0xff) << 5 |
           Up(IMG_PREC_DN_5_8, rgb & 0xff);
}
uint32_t AdjustPixel1555(const int32_t* m, uint32_t pixel) {
    return (pixel & 0x8000) | AdjustPixel555(m, pixel);
}
uint32_t AdjustPixel888(const int32_t* m, uint32_t pixel) {
    return AdjustRgb(m, pixel);
}
uint32_t AdjustPixel565(const int32_t* m, uint32_t pixel) {
    return Narrow565(AdjustRgb(m, Widen565(pixel)));
}
uint32_t AdjustPixelAl88(const int32_t* m, uint32_t pixel) {
    return (pixel & 0xff00) | AdjustLuminance(m, pixel & 0xff);
}
uint32_t AdjustPixelAl44(const int32_t* m, uint32_t pixel) {
    return (pixel & 0xf0) | Up(IMG_PREC_DN_4_8, AdjustLuminance(m, Up(IMG_PREC_UP_8_4, pixel & 0xf)));
}
uint32_t AdjustPixel8(const int32_t* m, uint32_t pixel) {
    return AdjustLuminance(m, pixel);
}

size_t BlockCount(ImgDims dims) {
    return (size_t)((dims.x + DXT_BLOCK_CX - 1) / DXT_BLOCK_CX) * ((dims.y + DXT_BLOCK_CY - 1) / DXT_BLOCK_CY);
}

// A colour block with endpoints c0, c1 and indices: the endpoints become e0, e1 in the stored order.
void StoreColorBlock(uint8_t* block, uint32_t e0, uint32_t e1, uint32_t indices) {
    IImg::Store<2>(block, e0);
    IImg::Store<2>(block + 2, e1);
    IImg::Store<4>(block + 4, indices);
}

// A four-colour block stores the larger endpoint first; swapped endpoints swap indices 0 <-> 1 and 2 <-> 3, and
// equal endpoints need no indices.
void StoreFourColorBlock(uint8_t* block, uint32_t e0, uint32_t e1, uint32_t indices) {
    if (e0 == e1)
        StoreColorBlock(block, e0, e1, 0);
    else if (e0 < e1)
        StoreColorBlock(block, e1, e0, indices ^ 0x55555555);
    else
        StoreColorBlock(block, e0, e1, indices);
}

// DXT1 keeps each block's mode: four colours (c0 > c1) stay with the larger endpoint first, three colours with
// the smaller first, and the indices follow the endpoints so that the transparent index 3 stays transparent.
class CAdjusterDxt1 final : public ImgAdjuster {
public:
    CAdjusterDxt1() : ImgAdjuster(GR_FORMAT_DXT1) {}

    void Adjust(uint8_t* bits, ImgDims dims, const int32_t* matrix) const override {
        size_t blocks = BlockCount(dims);
        for (size_t i = 0; i < blocks; ++i) {
            uint8_t* block = bits + 8 * i;
            uint32_t c0 = ReadLe16(block), c1 = ReadLe16(block + 2), indices = ReadLe32(block + 4);
            uint32_t e0 = Narrow565(AdjustRgb(matrix, Widen565(c0)));
            uint32_t e1 = Narrow565(AdjustRgb(matrix, Widen565(c1)));
            if (c0 > c1) {
                StoreFourColorBlock(block, e0, e1, indices);
            } else if (e0 < e1) {
                StoreColorBlock(block, e0, e1, indices);
            } else {
                // 0 <-> 1 where the index's high bit is clear; 2 and 3 stay.
                uint32_t low = ~(indices >> 1) & 0x55555555;
                StoreColorBlock(block, e1, e0, indices ^ low);
            }
        }
    }
};

// DXT2 to DXT5: the colour half stores the larger endpoint first; the alpha half is not touched.
class CAdjusterDxtColor final : public ImgAdjuster {
public:
    using ImgAdjuster::ImgAdjuster;

    void Adjust(uint8_t* bits, ImgDims dims, const int32_t* matrix) const override {
        size_t blocks = BlockCount(dims);
        for (size_t i = 0; i < blocks; ++i) {
            uint8_t* block = bits + 16 * i + 8;
            uint32_t indices = ReadLe32(block + 4);
            uint32_t e0 = Narrow565(AdjustRgb(matrix, Widen565(ReadLe16(block))));
            uint32_t e1 = Narrow565(AdjustRgb(matrix, Widen565(ReadLe16(block + 2))));
            StoreFourColorBlock(block, e0, e1, indices);
        }
    }
};

// DXTL stores colour over its brightest channel, so its blocks are decoded, adjusted and encoded again.
class CAdjusterDxtl final : public ImgAdjuster {
public:
    CAdjusterDxtl() : ImgAdjuster(GR_FORMAT_DXTL) {}

    void Adjust(uint8_t* bits, ImgDims dims, const int32_t* matrix) const override {
        size_t blocks = BlockCount(dims);
        for (size_t i = 0; i < blocks; ++i) {
            uint8_t* block = bits + 16 * i;
            uint32_t texels[16];
            ImgDxtDecodeBlock(texels, block, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_LUMINANCE);
            for (uint32_t& texel : texels)
                texel = (texel & 0xff000000) | AdjustRgb(matrix, texel);
            uint32_t words[4];
            unsigned count = 0;
            ImgDxtEncodeBlock(words, &count, texels, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_LUMINANCE);
            ASSERT(count == 4);
            for (unsigned w = 0; w < count; ++w)
                IImg::Store<4>(block + 4 * w, words[w]);
        }
    }
};

} // namespace

void IImgAdj::RegisterAdjusters() {
    static TPixelAdjuster<4, AdjustPixel32> s_adjArgb8888(GR_FORMAT_ARGB8888), s_adjXrgb8888(GR_FORMAT_XRGB8888);
    static TPixelAdjuster<2, AdjustPixel4444> s_adjArgb4444(GR_FORMAT_ARGB4444);
    static TPixelAdjuster<2, AdjustPixel1555> s_adjArgb1555(GR_FORMAT_ARGB1555);
    static TPixelAdjuster<3, AdjustPixel888> s_adjRgb888(GR_FORMAT_RGB888);
    static TPixelAdjuster<2, AdjustPixel565> s_adjRgb565(GR_FORMAT_RGB565);
    static TPixelAdjuster<2, AdjustPixel555> s_adjRgb555(GR_FORMAT_RGB555);
    static TPixelAdjuster<2, AdjustPixelAl88> s_adjAl88(GR_FORMAT_AL88);
    static TPixelAdjuster<1, AdjustPixelAl44> s_adjAl44(GR_FORMAT_AL44);
    static TPixelAdjuster<1, AdjustPixel8> s_adjAl8(GR_FORMAT_AL8), s_adjL8(GR_FORMAT_L8);
    static CAdjusterDxt1 s_adjDxt1;
    static CAdjusterDxtColor s_adjDxt2(GR_FORMAT_DXT2), s_adjDxt3(GR_FORMAT_DXT3), s_adjDxt4(GR_FORMAT_DXT4),
        s_adjDxt5(GR_FORMAT_DXT5);
    static CAdjusterDxtl s_adjDxtl;
}

namespace {

[[maybe_unused]] const bool s_registered = (IImgAdj::RegisterAdjusters(), true);

} // namespace
