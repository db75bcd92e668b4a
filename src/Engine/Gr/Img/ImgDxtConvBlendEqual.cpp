// Blocks drawn over blocks of the same format: opaque source blocks are copied, transparent ones skipped, and
// the rest decoded with the destination, combined texel by texel and encoded again.
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgDxtLocal.h"

using namespace IImgBlt;
using namespace IImgDxt;

namespace {

constexpr unsigned LARGE = 2 * HALF_BYTES;

} // namespace

// DXT1 alpha is all or nothing, so no weights are needed: an opaque source texel replaces the
// destination's colour and a transparent one leaves it alone. Blocks that mix both have to be
// decoded, because the two sources of colour must share one new pair of endpoints.
void IImgDxt::BlendDxt1OverDxt1(const ImgBltArgs& args, const ImgConverter& keys) {
    bool keepAlpha = keys.m_flags & GR_BLT_PRESERVE_DEST_ALPHA;
    ForEachBlock(args.size, [&](unsigned x, unsigned y) {
        uint8_t* dest = DestBlock(args, x, y, HALF_BYTES);
        const uint8_t* source = SourceBlock(args, x, y, HALF_BYTES);
        // A four-colour block has no transparent entry and can replace the destination whole. With
        // the destination alpha preserved that shortcut is closed, as the copy would make
        // transparent destination texels opaque.
        if (!keepAlpha && IsFourColor(source)) {
            MemCopy(dest, source, HALF_BYTES);
            return;
        }
        if (IsAllTransparent(source)) return;
        uint32_t over[BLOCK_PIXELS], texels[BLOCK_PIXELS];
        ImgDxtDecodeBlock(over, source, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
        ImgDxtDecodeBlock(texels, dest, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
            uint32_t s = over[p], d = texels[p];
            if (!Alpha(s)) continue; // the destination shows through the transparent entry
            // With the alpha preserved, a transparent destination texel takes the source colour
            // but stays transparent.
            texels[p] = keepAlpha ? (s & 0x00ffffff) | (d & 0xff000000) : s;
        }
        EncodeDxt1(dest, texels, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
    });
}

// Serves the formats with 16-byte blocks, whose alpha and colour halves are independent. Both
// images share one format, so one encoding describes how to decode source and destination.
void IImgDxt::BlendEqual(const ImgBltArgs& args, const ImgConverter& keys) {
    GrFormat format = keys.m_destFormat;
    unsigned flags = keys.m_flags;
    Encoding encoding = FormatEncoding(format);
    bool explicitAlpha = encoding.alpha == IMG_DXT_ALPHA_EXPLICIT;
    bool premultiplied = encoding.colour == IMG_DXT_COLOR_PREMULTIPLIED;
    ForEachBlock(args.size, [&](unsigned x, unsigned y) {
        uint8_t* dest = DestBlock(args, x, y, LARGE);
        const uint8_t* source = SourceBlock(args, x, y, LARGE);
        if (explicitAlpha ? IsExplicitOpaque(source) : IsInterpolatedOpaque(source)) {
            // Preserving one half of the block means copying just the other: the colour half at
            // byte 8, or the alpha half at byte 0.
            if (flags & GR_BLT_PRESERVE_DEST_ALPHA)
                MemCopy(dest + HALF_BYTES, source + HALF_BYTES, HALF_BYTES);
            else if (flags & GR_BLT_PRESERVE_DEST_RGB)
                MemCopy(dest, source, HALF_BYTES);
            else
                MemCopy(dest, source, LARGE);
            return;
        }
        if (explicitAlpha ? IsExplicitTransparent(source) : IsInterpolatedTransparent(source)) return;

        // Both decoded as stored: premultiplied colours stay premultiplied.
        uint32_t over[BLOCK_PIXELS], texels[BLOCK_PIXELS];
        ImgDxtDecodeBlock(over, source, encoding.alpha, IMG_DXT_COLOR_PLAIN);
        ImgDxtDecodeBlock(texels, dest, encoding.alpha, IMG_DXT_COLOR_PLAIN);
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
            uint32_t s = over[p], d = texels[p];
            // Both branches give a weight from 0 to 15, so that 15 - weight is the destination's
            // share. Explicit alpha is a multiple of 17 and divides exactly, for example 102 to 6.
            uint32_t weight = explicitAlpha ? Alpha(s) / 17 : BlendWeight(Alpha(s));
            uint32_t colour = d & 0x00ffffff;
            if (!(flags & GR_BLT_PRESERVE_DEST_RGB)) {
                colour = premultiplied ? AddColors(s & 0x00ffffff, BlendRow(15 - weight, Unpremultiply(d) & 0x00ffffff))
                                       : AddColors(BlendRow(weight, s & 0x00ffffff), BlendRow(15 - weight, colour));
            }
            // Unless it must be preserved, alpha becomes the larger of the two: source 102 over
            // destination 204 keeps 204, and source 204 over 102 raises it to 204.
            bool keepAlpha = (flags & GR_BLT_PRESERVE_DEST_ALPHA) || Alpha(d) >= Alpha(s);
            uint32_t alpha = (keepAlpha ? d : s) & 0xff000000;
            texels[p] = colour | alpha;
        }
        Encode(dest, texels, encoding);
    });
}
