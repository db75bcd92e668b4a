// Inside the DXT code: block layouts, palettes, the encodings of each block format and the blit converters that
// read or write blocks.
#pragma once
#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/Img/ImgBltLocal.h"
#include "Engine/Gr/Img/ImgDxt.h"

namespace IImgDxt {

constexpr unsigned BLOCK_PIXELS = 16;
constexpr unsigned HALF_BYTES = 8; // an alpha block or a colour block

// Endpoint colours of the 5-6-5 fields.
constexpr uint32_t FIELD_BLUE = 0x001f, FIELD_GREEN = 0x07e0, FIELD_RED = 0xf800;

// Words as the encoder returns them, written in little-endian order.
inline void StoreWords(uint8_t* bytes, const uint32_t* words, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        WriteLe32(bytes + 4 * i, words[i]);
}

// The 48 index bits of an interpolated alpha block, texel 0 lowest.
inline uint64_t AlphaIndices(const uint8_t* block) {
    return ReadLe64(block) >> 16;
}

// A 5-6-5 endpoint widened to 0x00RRGGBB.
inline uint32_t Widen565(uint32_t endpoint) {
    return IImgBlt::Argb(0, IImgBlt::Up5(endpoint >> 11), IImgBlt::Up6((endpoint >> 5) & 0x3f),
                         IImgBlt::Up5(endpoint & 0x1f));
}
inline uint32_t Narrow565(uint32_t rgb) {
    return IImgBlt::PackPixel565(rgb);
}

// The four colours 0x00RRGGBB of a colour block's endpoints; returns whether the block has four colours
// (e0 > e1). A three-colour block repeats its midpoint in entry 3.
inline bool ColorPalette(uint32_t e0, uint32_t e1, uint32_t palette[4]) {
    using namespace IImgBlt;
    uint32_t r0 = Up5(e0 >> 11), g0 = Up6((e0 >> 5) & 0x3f), b0 = Up5(e0 & 0x1f);
    uint32_t r1 = Up5(e1 >> 11), g1 = Up6((e1 >> 5) & 0x3f), b1 = Up5(e1 & 0x1f);
    palette[0] = Argb(0, r0, g0, b0);
    palette[1] = Argb(0, r1, g1, b1);
    if (e0 > e1) {
        palette[2] = Argb(0, (2 * r0 + r1 + 1) / 3, (2 * g0 + g1 + 1) / 3, (2 * b0 + b1 + 1) / 3);
        palette[3] = Argb(0, (r0 + 2 * r1 + 1) / 3, (g0 + 2 * g1 + 1) / 3, (b0 + 2 * b1 + 1) / 3);
        return true;
    }
    palette[2] = palette[3] = Argb(0, (r0 + r1 + 1) / 2, (g0 + g1 + 1) / 2, (b0 + b1 + 1) / 2);
    return false;
}

// The eight alphas of an interpolated alpha block's end values.
inline void AlphaPalette(uint32_t a0, uint32_t a1, uint32_t alphas[8]) {
    alphas[0] = a0;
    alphas[1] = a1;
    if (a0 > a1) {
        for (uint32_t k = 2; k < 8; ++k)
            alphas[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    } else {
        for (uint32_t k = 2; k < 6; ++k)
            alphas[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
}

// The colour block of the texels whose alpha is at least threshold (the others take the transparent entry), by
// the plain code or by its vector paths where the processor has them: both give the same block.
void EncodeColorBlock(uint32_t words[2], const uint32_t texels[16], uint32_t threshold, bool vectors);
bool HasColorVectors();

// Explicit alpha nibble of an 8-bit alpha, as the explicit block stores it.
inline uint32_t ExplicitNibble(uint32_t alpha) {
    return (alpha * 15 + 128) / 255;
}

// Whether every texel of an alpha block is 255 or 0, by the block's bits alone.
inline bool IsExplicitOpaque(const uint8_t* block) {
    return ReadLe64(block) == ~(uint64_t)0;
}
inline bool IsExplicitTransparent(const uint8_t* block) {
    return ReadLe64(block) == 0;
}
constexpr uint64_t ALPHA_INDICES_ALL_1 = 0x249249249249; // sixteen 3-bit ones
constexpr uint64_t ALPHA_INDICES_ALL_7 = 0xffffffffffff;
inline bool IsInterpolatedOpaque(const uint8_t* block) {
    uint64_t indices = AlphaIndices(block);
    return (block[0] == 255 && indices == 0) || (block[1] >= block[0] && indices == ALPHA_INDICES_ALL_7);
}
inline bool IsInterpolatedTransparent(const uint8_t* block) {
    uint64_t indices = AlphaIndices(block);
    return (block[1] == 0 && indices == ALPHA_INDICES_ALL_1) || (block[0] == 0 && indices == 0);
}

inline bool IsFourColor(const uint8_t* colourBlock) {
    return ReadLe16(colourBlock) > ReadLe16(colourBlock + 2);
}
// Whether every index of a three-colour block is 3: a DXT1 block with no opaque texel.
inline bool IsAllTransparent(const uint8_t* colourBlock) {
    return !IsFourColor(colourBlock) && ReadLe32(colourBlock + 4) == 0xffffffff;
}
// A colour half of a format without one-bit alpha written into DXT1: entries 2 and 3 of a three-colour block
// are the same midpoint there, but entry 3 is transparent in DXT1, so its texels move to entry 2.
void CopyColorOpaque(uint8_t* dest, const uint8_t* colourBlock);

// Colour divided back by alpha (premultiplied to plain); a texel of alpha 0 keeps its colour.
inline uint32_t Unpremultiply(uint32_t texel) {
    uint32_t a = IImgBlt::Alpha(texel);
    if (!a) return texel;
    auto divide = [a](uint32_t c) {
        uint32_t value = (c * 255 + a / 2) / a;
        return value < 255 ? value : 255;
    };
    return IImgBlt::Argb(a, divide(IImgBlt::Red(texel)), divide(IImgBlt::Green(texel)), divide(IImgBlt::Blue(texel)));
}

// Colour scaled by alpha (luminance-scaled to plain), and the texel made opaque.
inline uint32_t ScaleByAlpha(uint32_t texel) {
    uint32_t a = IImgBlt::Alpha(texel);
    auto scale = [a](uint32_t c) { return (c * a + 128) / 255; };
    return IImgBlt::Argb(255, scale(IImgBlt::Red(texel)), scale(IImgBlt::Green(texel)), scale(IImgBlt::Blue(texel)));
}

// ImgDxtDecodeBlock for encodings known to be valid; inlined where the encodings are constants.
inline void DecodeBlock(uint32_t texels[16], const uint8_t* block, unsigned alphaEnc, unsigned colourMode) {
    if (colourMode == IMG_DXT_COLOR_NONE && alphaEnc != IMG_DXT_ALPHA_ONE_BIT) {
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
            texels[p] = 0;
    } else {
        // Colour entries carry alpha only in DXT1, where the transparent entry has none.
        const uint8_t* colourBlock = alphaEnc == IMG_DXT_ALPHA_ONE_BIT ? block : block + HALF_BYTES;
        uint32_t palette[4];
        bool four = ColorPalette(ReadLe16(colourBlock), ReadLe16(colourBlock + 2), palette);
        if (alphaEnc == IMG_DXT_ALPHA_ONE_BIT) {
            palette[0] |= 0xff000000;
            palette[1] |= 0xff000000;
            palette[2] |= 0xff000000;
            if (four) palette[3] |= 0xff000000;
        }
        uint32_t indices = ReadLe32(colourBlock + 4);
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
            texels[p] = palette[indices >> (2 * p) & 3];
    }
    if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT) {
        uint64_t nibbles = ReadLe64(block);
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
            texels[p] = (texels[p] & 0x00ffffff) | (uint32_t)(nibbles >> (4 * p) & 0xf) * 0x11000000;
    } else if (alphaEnc == IMG_DXT_ALPHA_INTERPOLATED) {
        uint32_t alphas[8];
        AlphaPalette(block[0], block[1], alphas);
        uint64_t indices = AlphaIndices(block);
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
            texels[p] = (texels[p] & 0x00ffffff) | alphas[indices >> (3 * p) & 7] << 24;
    }
    if (colourMode == IMG_DXT_COLOR_PREMULTIPLIED) {
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
            texels[p] = Unpremultiply(texels[p]);
    } else if (colourMode == IMG_DXT_COLOR_LUMINANCE) {
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
            texels[p] = ScaleByAlpha(texels[p]);
    } else if (colourMode == IMG_DXT_COLOR_NONE) {
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
            texels[p] &= 0xff000000;
    }
}

// Row w of g_alphaBlendTable applied to each channel of a colour 0x00RRGGBB.
inline uint32_t BlendRow(uint32_t weight, uint32_t rgb) {
    const std::array<uint8_t, 256>& row = g_alphaBlendTable[weight];
    return (uint32_t)row[IImgBlt::Red(rgb)] << 16 | (uint32_t)row[IImgBlt::Green(rgb)] << 8 | row[IImgBlt::Blue(rgb)];
}
// Two colours 0x00RRGGBB added channel by channel, each channel at most 255.
uint32_t AddColors(uint32_t a, uint32_t b);

// The encodings of a block format and the bytes of its block.
struct Encoding {
    unsigned alpha, colour;
};
constexpr Encoding FormatEncoding(GrFormat format) {
    switch (format) {
    case GR_FORMAT_DXT1: return {IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN};
    case GR_FORMAT_DXT2: return {IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PREMULTIPLIED};
    case GR_FORMAT_DXT3: return {IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PLAIN};
    case GR_FORMAT_DXT4: return {IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PREMULTIPLIED};
    case GR_FORMAT_DXT5:
    case GR_FORMAT_DXTN: return {IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN};
    case GR_FORMAT_DXTA: return {IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_NONE};
    case GR_FORMAT_DXTL: return {IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_LUMINANCE};
    default: ASSERT_SWITCH(format);
    }
}
constexpr unsigned FormatBlockBytes(GrFormat format) {
    return format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA ? HALF_BYTES : 2 * HALF_BYTES;
}

// Encodes texels with the encodings and writes the block; a DXT1 block must come back as two words.
void EncodeDxt1(uint8_t* block, uint32_t texels[16], unsigned alphaEnc, unsigned colourMode);
void Encode(uint8_t* block, uint32_t texels[16], Encoding encoding);

// The blocks of an area in rows of blocks: visit(x, y) with the block's first pixel.
template <typename Visit> inline void ForEachBlock(ImgDims size, Visit visit) {
    for (unsigned y = 0; y < size.y; y += DXT_BLOCK_CY) {
        for (unsigned x = 0; x < size.x; x += DXT_BLOCK_CX)
            visit(x, y);
    }
}
inline uint8_t* DestBlock(const ImgBltArgs& args, unsigned x, unsigned y, unsigned blockBytes) {
    return args.dest + (size_t)(y / DXT_BLOCK_CY) * args.destPitch + (size_t)(x / DXT_BLOCK_CX) * blockBytes;
}
inline const uint8_t* SourceBlock(const ImgBltArgs& args, unsigned x, unsigned y, unsigned blockBytes) {
    return args.source + (size_t)(y / DXT_BLOCK_CY) * args.sourcePitch + (size_t)(x / DXT_BLOCK_CX) * blockBytes;
}
inline const uint8_t* SourcePixel(const ImgBltArgs& args, unsigned x, unsigned y, unsigned pixelBytes) {
    return args.source + (size_t)y * args.sourcePitch + (size_t)x * pixelBytes;
}
// Whether texel p of the block at (x, y) lies inside the size.
inline bool Inside(ImgDims size, unsigned x, unsigned y, unsigned p) {
    return x + p % DXT_BLOCK_CX < size.x && y + p / DXT_BLOCK_CX < size.y;
}

// Writes the texels of the block at (x, y) that lie inside the size, each through rule.
template <unsigned BYTES, typename Rule>
inline void StoreTexels(const ImgBltArgs& args, unsigned x, unsigned y, const uint32_t texels[16], Rule rule) {
    unsigned columns = args.size.x - x < DXT_BLOCK_CX ? args.size.x - x : DXT_BLOCK_CX;
    unsigned rows = args.size.y - y < DXT_BLOCK_CY ? args.size.y - y : DXT_BLOCK_CY;
    if (columns == DXT_BLOCK_CX && rows == DXT_BLOCK_CY) { // whole blocks in straight-line stores
        for (unsigned row = 0; row < DXT_BLOCK_CY; ++row) {
            uint8_t* pixel = args.dest + (size_t)(y + row) * args.destPitch + (size_t)x * BYTES;
            for (unsigned column = 0; column < DXT_BLOCK_CX; ++column)
                IImg::Store<BYTES>(pixel + column * BYTES, rule(texels[row * DXT_BLOCK_CX + column]));
        }
        return;
    }
    for (unsigned row = 0; row < rows; ++row) {
        uint8_t* pixel = args.dest + (size_t)(y + row) * args.destPitch + (size_t)x * BYTES;
        for (unsigned column = 0; column < columns; ++column, pixel += BYTES)
            IImg::Store<BYTES>(pixel, rule(texels[row * DXT_BLOCK_CX + column]));
    }
}

// Sixteen source pixels of the tile at (x, y) in row order, read(p, pixel address) giving each texel; a texel
// outside the size repeats the last one read (0 before the first), so edge tiles need no path of their own.
template <unsigned BYTES, typename Read>
inline void GatherTile(const ImgBltArgs& args, unsigned x, unsigned y, uint32_t texels[16], Read read) {
    uint32_t last = 0;
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
        if (Inside(args.size, x, y, p))
            last = read(p, SourcePixel(args, x + p % DXT_BLOCK_CX, y + p / DXT_BLOCK_CX, BYTES));
        texels[p] = last;
    }
}

// A converter over blocks: its procedure reads the formats and flags of its own record.
using DxtProc = void (*)(const ImgBltArgs& args, const ImgConverter& keys);
class CDxtConverter final : public ImgConverter {
public:
    CDxtConverter(GrFormat destFormat, GrFormat sourceFormat, unsigned flags, DxtProc proc);
    void Convert(uint8_t* dest, const uint32_t* destPalette, const uint8_t* destInverse, unsigned destPitch,
                 const uint8_t* source, const uint32_t* sourcePalette, unsigned sourcePitch,
                 ImgDims size) const override;

private:
    DxtProc m_proc;
};

// Decoders into ARGB 8888, ABGR 8888 and BGR 888.
void DecodeToArgb(const ImgBltArgs& args, const ImgConverter& keys);
void DecodeToAbgr(const ImgBltArgs& args, const ImgConverter& keys);
void DecodeToBgr888(const ImgBltArgs& args, const ImgConverter& keys);

// Decoders into 16- and 8-bit formats without ARGB 8888.
void DirectDxt1ToRgb565(const ImgBltArgs& args, const ImgConverter& keys);
void DirectDxt1ToArgb1555(const ImgBltArgs& args, const ImgConverter& keys);
void DirectDxt1ToL8(const ImgBltArgs& args, const ImgConverter& keys);
void DirectDxt1ToA8(const ImgBltArgs& args, const ImgConverter& keys);
void DirectToArgb4444(const ImgBltArgs& args, const ImgConverter& keys); // DXT2 to DXT5 and DXTA
void DirectDxtlToRgb565(const ImgBltArgs& args, const ImgConverter& keys);

// Encoders from ARGB 8888 (by the destination format and flags), and ARGB 4444 to DXT5.
void EncodeFromArgb(const ImgBltArgs& args, const ImgConverter& keys);
void EncodeDxt5FromArgb4444(const ImgBltArgs& args, const ImgConverter& keys);

// Transcoders between block formats.
void TranscodeDxt3FromDxt1(const ImgBltArgs& args, const ImgConverter& keys);
void TranscodeDxt5FromDxt1(const ImgBltArgs& args, const ImgConverter& keys);
void TranscodeDxt1FromDxt3(const ImgBltArgs& args, const ImgConverter& keys);
void TranscodeDxt3FromDxt5(const ImgBltArgs& args, const ImgConverter& keys);
void TranscodeDxt1FromDxtl(const ImgBltArgs& args, const ImgConverter& keys);
void TranscodeDxt1KeepRgb(const ImgBltArgs& args, const ImgConverter& keys);
void TranscodeAlphaHalf(const ImgBltArgs& args, const ImgConverter& keys); // DXT3 and DXT5 keeping colour
void TranscodeDxt5FromDxta(const ImgBltArgs& args, const ImgConverter& keys);
void TranscodeDxt5KeepRgbFromDxta(const ImgBltArgs& args, const ImgConverter& keys);
void TranscodeDxt3KeepRgbFromDxta(const ImgBltArgs& args, const ImgConverter& keys);

// Blends over block destinations (by the formats and flags).
void BlendArgbOverDxt(const ImgBltArgs& args, const ImgConverter& keys); // ARGB 8888 and ARGB 4444
void BlendDxt2OverDxt3(const ImgBltArgs& args, const ImgConverter& keys);
void BlendOverDxt1(const ImgBltArgs& args, const ImgConverter& keys); // DXT2 and DXT3
void BlendDxt5OverDxt1KeepAlpha(const ImgBltArgs& args, const ImgConverter& keys);
void BlendDxt1OverDxt1(const ImgBltArgs& args, const ImgConverter& keys);
void BlendEqual(const ImgBltArgs& args, const ImgConverter& keys); // DXT2 to DXT5

} // namespace IImgDxt

// The registration records of the converters above.
extern IImgDxt::CDxtConverter g_imgDxtConverters[83];
