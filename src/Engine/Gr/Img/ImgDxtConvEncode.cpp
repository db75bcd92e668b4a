// Pixels encoded into blocks: every 4 x 4 tile of the source becomes one block of the destination format.
#include "Engine/Gr/Img/ImgDxtLocal.h"

using namespace IImgBlt;
using namespace IImgDxt;

namespace {

uint32_t Read8888(unsigned, const uint8_t* pixel) {
    return IImg::Load<4>(pixel);
}

// A normal map keeps x in alpha, where the block stores it with the most precision.
uint32_t ReadNormal(unsigned, const uint8_t* pixel) {
    uint32_t s = IImg::Load<4>(pixel);
    return Red(s) << 24 | 0x800000 | (s & 0xffff);
}

} // namespace

void IImgDxt::EncodeFromArgb(const ImgBltArgs& args, const ImgConverter& keys) {
    GrFormat format = keys.m_destFormat;
    unsigned flags = keys.m_flags;
    Encoding encoding = FormatEncoding(format);
    unsigned blockBytes = FormatBlockBytes(format);
    ForEachBlock(args.size, [&](unsigned x, unsigned y) {
        uint8_t* block = DestBlock(args, x, y, blockBytes);
        uint32_t texels[BLOCK_PIXELS];
        if (!flags) {
            GatherTile<4>(args, x, y, texels, format == GR_FORMAT_DXTN ? ReadNormal : Read8888);
            Encode(block, texels, encoding);
        } else if (format == GR_FORMAT_DXT1) {
            // The destination's colours or its one-bit alpha are merged into the source first.
            uint32_t under[BLOCK_PIXELS];
            ImgDxtDecodeBlock(under, block, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
            uint32_t keptMask = flags & GR_BLT_PRESERVE_DEST_RGB ? 0x00ffffff : 0xff000000;
            GatherTile<4>(args, x, y, texels, [&under, keptMask](unsigned p, const uint8_t* pixel) {
                return (under[p] & keptMask) | (IImg::Load<4>(pixel) & ~keptMask);
            });
            EncodeDxt1(block, texels, encoding.alpha, encoding.colour);
        } else {
            // DXT3 and DXT5 keeping their colour half: only the alpha block is written.
            GatherTile<4>(args, x, y, texels, Read8888);
            uint32_t words[4];
            unsigned resultCount = 0;
            ImgDxtEncodeBlock(words, &resultCount, texels, encoding.alpha, encoding.colour);
            ASSERT(resultCount == 4);
            StoreWords(block, words, 2);
        }
    });
}

void IImgDxt::EncodeDxt5FromArgb4444(const ImgBltArgs& args, const ImgConverter&) {
    ForEachBlock(args.size, [&](unsigned x, unsigned y) {
        uint32_t texels[BLOCK_PIXELS];
        GatherTile<2>(args, x, y, texels,
                      [](unsigned, const uint8_t* pixel) { return ExpandPixel4444(IImg::Load<2>(pixel)); });
        Encode(DestBlock(args, x, y, 2 * HALF_BYTES), texels, FormatEncoding(GR_FORMAT_DXT5));
    });
}
