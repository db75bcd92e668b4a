// Blocks decoded into uncompressed pixels: ARGB 8888 and its reorderings, and 16- and 8-bit formats packed
// straight from the decoded texels.
#include "Engine/Gr/Img/ImgDxtLocal.h"

using namespace IImgBlt;
using namespace IImgDxt;

namespace {

// The blocks of one source format decoded as ARGB 8888 (alpha-only blocks are white, normal blocks carry their
// alpha in red), each texel inside the size stored through rule.
template <GrFormat SOURCE, unsigned BYTES, typename Rule> void DecodeAs(const ImgBltArgs& args, Rule rule) {
    // The encoding is a compile-time constant because SOURCE is a template argument, which also
    // lets the if constexpr below drop the branches that belong to other formats.
    constexpr Encoding encoding = FormatEncoding(SOURCE);
    ForEachBlock(args.size, [&](unsigned x, unsigned y) {
        uint32_t texels[BLOCK_PIXELS];
        DecodeBlock(texels, SourceBlock(args, x, y, FormatBlockBytes(SOURCE)), encoding.alpha, encoding.colour);
        if constexpr (SOURCE == GR_FORMAT_DXTA) {
            // The OR fills the three colour bytes and leaves alpha as decoded: 0x80000000 becomes
            // 0x80ffffff.
            for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
                texels[p] |= 0x00ffffff;
        } else if constexpr (SOURCE == GR_FORMAT_DXTN) {
            // Undoes the layout that ReadNormal builds when encoding: alpha goes back to red,
            // green and blue stay, and alpha becomes 255. A decoded 0x80123456 turns into
            // 0xff803456.
            for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
                texels[p] = 0xff000000 | Alpha(texels[p]) << 16 | (texels[p] & 0xffff);
        }
        StoreTexels<BYTES>(args, x, y, texels, rule);
    });
}

// Turns the run-time format into a template argument, so the switch runs once per call and not
// once per block. A new block format needs a case here before it can be registered with a function
// that goes through Decode; without one it reaches the assertion.
template <unsigned BYTES, typename Rule> void Decode(const ImgBltArgs& args, GrFormat source, Rule rule) {
    switch (source) {
    case GR_FORMAT_DXT1: return DecodeAs<GR_FORMAT_DXT1, BYTES>(args, rule);
    case GR_FORMAT_DXT2: return DecodeAs<GR_FORMAT_DXT2, BYTES>(args, rule);
    case GR_FORMAT_DXT3: return DecodeAs<GR_FORMAT_DXT3, BYTES>(args, rule);
    case GR_FORMAT_DXT4: return DecodeAs<GR_FORMAT_DXT4, BYTES>(args, rule);
    case GR_FORMAT_DXT5: return DecodeAs<GR_FORMAT_DXT5, BYTES>(args, rule);
    case GR_FORMAT_DXTA: return DecodeAs<GR_FORMAT_DXTA, BYTES>(args, rule);
    case GR_FORMAT_DXTL: return DecodeAs<GR_FORMAT_DXTL, BYTES>(args, rule);
    case GR_FORMAT_DXTN: return DecodeAs<GR_FORMAT_DXTN, BYTES>(args, rule);
    default: ASSERT_SWITCH(source);
    }
}

} // namespace

void IImgDxt::DecodeToArgb(const ImgBltArgs& args, const ImgConverter& keys) {
    Decode<4>(args, keys.m_sourceFormat, [](uint32_t texel) { return texel; });
}

void IImgDxt::DecodeToAbgr(const ImgBltArgs& args, const ImgConverter& keys) {
    // A normal block keeps its channels as stored in this order: it decodes as DXT5.
    GrFormat source = keys.m_sourceFormat == GR_FORMAT_DXTN ? GR_FORMAT_DXT5 : keys.m_sourceFormat;
    // With DXT5 passed for a normal block, DecodeAs skips the step that moves alpha into red and
    // sets alpha to 255.
    Decode<4>(args, source, [](uint32_t texel) { return SwapRedBlue(texel); });
}

void IImgDxt::DecodeToBgr888(const ImgBltArgs& args, const ImgConverter& keys) {
    // The mask clears the alpha byte, leaving 24 significant bits for a texel that is stored in
    // three bytes.
    Decode<3>(args, keys.m_sourceFormat, [](uint32_t texel) { return SwapRedBlue(texel) & 0x00ffffff; });
}

// The source format is fixed in the call, so the converter argument goes unused and the function
// suits DXT1 rows alone.
void IImgDxt::DirectDxt1ToRgb565(const ImgBltArgs& args, const ImgConverter&) {
    DecodeAs<GR_FORMAT_DXT1, 2>(args, [](uint32_t texel) { return PackPixel565(texel); });
}

void IImgDxt::DirectDxt1ToArgb1555(const ImgBltArgs& args, const ImgConverter&) {
    DecodeAs<GR_FORMAT_DXT1, 2>(args, [](uint32_t texel) { return PackPixel1555(texel); });
}

void IImgDxt::DirectDxt1ToL8(const ImgBltArgs& args, const ImgConverter&) {
    DecodeAs<GR_FORMAT_DXT1, 1>(args, [](uint32_t texel) { return Luminance(texel); });
}

void IImgDxt::DirectDxt1ToA8(const ImgBltArgs& args, const ImgConverter&) {
    DecodeAs<GR_FORMAT_DXT1, 1>(args, [](uint32_t texel) { return Alpha(texel); });
}

// The table uses this for DXT2, DXT3, DXT4, DXT5 and DXTA, so the source format is taken from the
// converter.
void IImgDxt::DirectToArgb4444(const ImgBltArgs& args, const ImgConverter& keys) {
    Decode<2>(args, keys.m_sourceFormat, [](uint32_t texel) { return PackPixel4444(texel); });
}

void IImgDxt::DirectDxtlToRgb565(const ImgBltArgs& args, const ImgConverter&) {
    DecodeAs<GR_FORMAT_DXTL, 2>(args, [](uint32_t texel) { return PackPixel565(texel); });
}
