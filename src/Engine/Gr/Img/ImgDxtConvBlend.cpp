// Sources drawn over block destinations by their alpha: the destination block is decoded, blended and encoded
// again. Opaque and transparent source blocks are copied or skipped without decoding.
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgDxtLocal.h"

using namespace IImgBlt;
using namespace IImgDxt;

namespace {

// A block with an alpha half in bytes 0 to 7 and a colour half in bytes 8 to 15. DXT1 blocks are
// one colour half, so source and destination can step by different sizes.
constexpr unsigned LARGE = 2 * HALF_BYTES;

// The larger alpha, left in the top byte with the colour bits cleared, so that it can be ORed onto
// a blended colour.
uint32_t MaxAlpha(uint32_t s, uint32_t d) {
    return (Alpha(s) > Alpha(d) ? s : d) & 0xff000000;
}

} // namespace

// Adds channel by channel and stops at 255, so rounding in two weighted colours can't carry into
// the next channel: 200 + 100 gives 255.
uint32_t IImgDxt::AddColors(uint32_t a, uint32_t b) {
    ASSERT(!(a & ~0xffffff));
    ASSERT(!(b & ~0xffffff));
    uint32_t sum = 0;
    for (unsigned shift = 0; shift < 24; shift += 8) {
        uint32_t channel = ((a >> shift) & 0xff) + ((b >> shift) & 0xff);
        sum |= (channel < 255 ? channel : 255) << shift;
    }
    return sum;
}

// Blends 32-bit or 4444 pixels onto blocks. A block can't be changed texel by texel, so each one
// is decoded whole, blended and encoded again in the destination's own encoding.
void IImgDxt::BlendArgbOverDxt(const ImgBltArgs& args, const ImgConverter& keys) {
    GrFormat format = keys.m_destFormat;
    Encoding encoding = FormatEncoding(format);
    unsigned blockBytes = FormatBlockBytes(format);
    bool keepAlpha = keys.m_flags & GR_BLT_PRESERVE_DEST_ALPHA;
    bool narrow = keys.m_sourceFormat == GR_FORMAT_ARGB4444;
    ForEachBlock(args.size, [&](unsigned x, unsigned y) {
        uint8_t* block = DestBlock(args, x, y, blockBytes);
        uint32_t texels[BLOCK_PIXELS];
        ImgDxtDecodeBlock(texels, block, encoding.alpha, encoding.colour);
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
            // Texels outside the image have no source pixel and keep their decoded value. At a
            // width of 6, the second block covers columns 4 to 7, and columns 6 and 7 are skipped.
            if (!Inside(args.size, x, y, p)) continue;
            // Texels run in row order: p = 6 is column x + 2, row y + 1.
            unsigned column = x + p % DXT_BLOCK_CX, row = y + p / DXT_BLOCK_CX;
            uint32_t s = narrow ? ExpandPixel4444(IImg::Load<2>(SourcePixel(args, column, row, 2)))
                                : IImg::Load<4>(SourcePixel(args, column, row, 4));
            uint32_t blended = BlendPixel(s, texels[p]);
            texels[p] = keepAlpha ? (blended & 0x00ffffff) | (texels[p] & 0xff000000) : blended;
        }
        Encode(block, texels, encoding);
    });
}

void IImgDxt::BlendDxt2OverDxt3(const ImgBltArgs& args, const ImgConverter& keys) {
    bool keepAlpha = keys.m_flags & GR_BLT_PRESERVE_DEST_ALPHA;
    ForEachBlock(args.size, [&](unsigned x, unsigned y) {
        uint8_t* dest = DestBlock(args, x, y, LARGE);
        const uint8_t* source = SourceBlock(args, x, y, LARGE);
        // An opaque source block replaces the destination without the loss of another encoding. If
        // the destination alpha is to stay, just the colour half is copied.
        if (IsExplicitOpaque(source)) {
            if (keepAlpha)
                MemCopy(dest + HALF_BYTES, source + HALF_BYTES, HALF_BYTES);
            else
                MemCopy(dest, source, LARGE);
            return;
        }
        if (IsExplicitTransparent(source)) return;
        // The source colour is premultiplied already: only the destination is weighted.
        uint32_t over[BLOCK_PIXELS], texels[BLOCK_PIXELS];
        ImgDxtDecodeBlock(over, source, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PLAIN);
        ImgDxtDecodeBlock(texels, dest, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PLAIN);
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
            uint32_t s = over[p], d = texels[p];
            // Explicit alpha has 4 bits and decodes to multiples of 17, so the division gives back
            // the stored 0 to 15. A source alpha of 136 is 8, which leaves the destination a
            // weight of 7.
            uint32_t colour = AddColors(s & 0x00ffffff, BlendRow(15 - Alpha(s) / 17, d & 0x00ffffff));
            texels[p] = colour | (keepAlpha ? d & 0xff000000 : MaxAlpha(s, d));
        }
        Encode(dest, texels, FormatEncoding(GR_FORMAT_DXT3));
    });
}

// Draws explicit-alpha blocks over DXT1. DXT2 colours are added as they are, because they already
// contain their alpha; other sources are weighted first.
void IImgDxt::BlendOverDxt1(const ImgBltArgs& args, const ImgConverter& keys) {
    bool premultiplied = keys.m_sourceFormat == GR_FORMAT_DXT2;
    ForEachBlock(args.size, [&](unsigned x, unsigned y) {
        uint8_t* dest = DestBlock(args, x, y, HALF_BYTES);
        const uint8_t* source = SourceBlock(args, x, y, LARGE);
        if (IsExplicitOpaque(source)) {
            CopyColorOpaque(dest, source + HALF_BYTES);
            return;
        }
        if (IsExplicitTransparent(source)) return;
        uint32_t over[BLOCK_PIXELS], texels[BLOCK_PIXELS];
        ImgDxtDecodeBlock(over, source, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PLAIN);
        ImgDxtDecodeBlock(texels, dest, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
            uint32_t s = over[p], d = texels[p], weight = Alpha(s) / 17;
            uint32_t top = premultiplied ? s & 0x00ffffff : BlendRow(weight, s & 0x00ffffff);
            // The one-bit encoder takes alpha below 128 as transparent. Over a transparent texel,
            // a source alpha of 119 therefore stays transparent while 136 makes it opaque; an
            // opaque destination texel stays opaque.
            texels[p] = AddColors(top, BlendRow(15 - weight, d & 0x00ffffff)) | MaxAlpha(s, d);
        }
        EncodeDxt1(dest, texels, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
    });
}

// The destination's one-bit alpha is put back on every texel before encoding, so drawing changes
// colours but not which texels are transparent.
void IImgDxt::BlendDxt5OverDxt1KeepAlpha(const ImgBltArgs& args, const ImgConverter&) {
    ForEachBlock(args.size, [&](unsigned x, unsigned y) {
        uint8_t* dest = DestBlock(args, x, y, HALF_BYTES);
        const uint8_t* source = SourceBlock(args, x, y, LARGE);
        // Over a three-colour destination the copy would lose its transparent texels.
        if (IsInterpolatedOpaque(source) && IsFourColor(dest)) {
            CopyColorOpaque(dest, source + HALF_BYTES);
            return;
        }
        if (IsInterpolatedTransparent(source)) return;
        uint32_t over[BLOCK_PIXELS], texels[BLOCK_PIXELS];
        ImgDxtDecodeBlock(over, source, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN);
        ImgDxtDecodeBlock(texels, dest, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
            // Interpolated alpha takes in-between values, so BlendWeight maps it to the 0 to 15
            // scale instead of an exact division by 17.
            uint32_t s = over[p], d = texels[p], weight = BlendWeight(Alpha(s));
            uint32_t colour = AddColors(BlendRow(weight, s & 0x00ffffff), BlendRow(15 - weight, d & 0x00ffffff));
            texels[p] = colour | (d & 0xff000000);
        }
        EncodeDxt1(dest, texels, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
    });
}
