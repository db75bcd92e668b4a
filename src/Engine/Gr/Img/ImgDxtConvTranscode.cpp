// Blocks rewritten into other block formats block by block: halves are copied where the layouts allow it and
// re-encoded where they do not.
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgDxtLocal.h"

using namespace IImgBlt;
using namespace IImgDxt;

namespace {

constexpr unsigned LARGE = 2 * HALF_BYTES;

// Calls transcode(dest block, source block) for every block of the area.
template <typename Proc>
void Transcode(const ImgBltArgs& args, unsigned destBytes, unsigned sourceBytes, Proc transcode) {
    ForEachBlock(args.size, [&](unsigned x, unsigned y) {
        transcode(DestBlock(args, x, y, destBytes), SourceBlock(args, x, y, sourceBytes));
    });
}

void StoreExplicit(uint8_t* block, uint64_t nibbles) {
    WriteLe32(block, (uint32_t)nibbles);
    WriteLe32(block + 4, (uint32_t)(nibbles >> 32));
}

// Whether texel p of a DXT1 block is its transparent entry.
bool IsTransparentTexel(bool four, uint32_t indices, unsigned p) {
    return !four && (indices >> (2 * p) & 3) == 3;
}

// Bit p set for each transparent texel of a DXT1 block.
uint32_t TransparentMask(const uint8_t* block) {
    bool four = IsFourColor(block);
    uint32_t indices = ReadLe32(block + 4), mask = 0;
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
        mask |= (uint32_t)IsTransparentTexel(four, indices, p) << p;
    return mask;
}

// An explicit alpha block from the alphas of an interpolated one.
void ExplicitFromInterpolated(uint8_t* dest, const uint8_t* source) {
    uint32_t alphas[8];
    AlphaPalette(source[0], source[1], alphas);
    uint64_t indices = AlphaIndices(source), nibbles = 0;
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p, indices >>= 3)
        nibbles |= (uint64_t)ExplicitNibble(alphas[indices & 7]) << (4 * p);
    StoreExplicit(dest, nibbles);
}

} // namespace

void IImgDxt::TranscodeDxt3FromDxt1(const ImgBltArgs& args, const ImgConverter&) {
    Transcode(args, LARGE, HALF_BYTES, [](uint8_t* dest, const uint8_t* source) {
        bool four = IsFourColor(source);
        uint32_t indices = ReadLe32(source + 4);
        uint64_t nibbles = 0;
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
            if (!IsTransparentTexel(four, indices, p)) nibbles |= (uint64_t)0xf << (4 * p);
        StoreExplicit(dest, nibbles);
        MemCopy(dest + HALF_BYTES, source, HALF_BYTES);
    });
}

void IImgDxt::TranscodeDxt5FromDxt1(const ImgBltArgs& args, const ImgConverter&) {
    Transcode(args, LARGE, HALF_BYTES, [](uint8_t* dest, const uint8_t* source) {
        bool four = IsFourColor(source);
        if (four) {
            // a0 = a1 = 255 and every index 7: all opaque.
            WriteLe32(dest, 0xffffffff);
            WriteLe32(dest + 4, 0xffffffff);
        } else {
            uint32_t indices = ReadLe32(source + 4), texels[BLOCK_PIXELS];
            for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
                texels[p] = IsTransparentTexel(four, indices, p) ? 0 : 0xff000000;
            ImgDxtEncodeAlphaInterpolated(dest, texels);
        }
        MemCopy(dest + HALF_BYTES, source, HALF_BYTES);
    });
}

void IImgDxt::TranscodeDxt1FromDxt3(const ImgBltArgs& args, const ImgConverter&) {
    Transcode(args, HALF_BYTES, LARGE, [](uint8_t* dest, const uint8_t* source) {
        if (IsExplicitOpaque(source)) {
            CopyColorOpaque(dest, source + HALF_BYTES);
        } else if (IsExplicitTransparent(source)) {
            uint32_t c0 = ReadLe16(source + HALF_BYTES);
            WriteLe32(dest, c0 | c0 << 16);
            WriteLe32(dest + 4, 0xffffffff);
        } else {
            uint32_t texels[BLOCK_PIXELS];
            ImgDxtDecodeBlock(texels, source, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PLAIN);
            EncodeDxt1(dest, texels, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
        }
    });
}

void IImgDxt::TranscodeDxt3FromDxt5(const ImgBltArgs& args, const ImgConverter&) {
    Transcode(args, LARGE, LARGE, [](uint8_t* dest, const uint8_t* source) {
        ExplicitFromInterpolated(dest, source);
        MemCopy(dest + HALF_BYTES, source + HALF_BYTES, HALF_BYTES);
    });
}

void IImgDxt::TranscodeDxt1FromDxtl(const ImgBltArgs& args, const ImgConverter&) {
    Transcode(args, HALF_BYTES, LARGE, [](uint8_t* dest, const uint8_t* source) {
        if (IsInterpolatedOpaque(source)) {
            CopyColorOpaque(dest, source + HALF_BYTES);
        } else if (IsInterpolatedTransparent(source)) {
            // Black in four-colour mode.
            WriteLe32(dest, 0x00000001);
            WriteLe32(dest + 4, 0x55555555);
        } else {
            // Premultiplying by the decoded alpha makes the luminance-scaled colour; every texel stays opaque.
            uint32_t texels[BLOCK_PIXELS];
            ImgDxtDecodeBlock(texels, source, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN);
            EncodeDxt1(dest, texels, IMG_DXT_ALPHA_NONE, IMG_DXT_COLOR_PREMULTIPLIED);
        }
    });
}

void IImgDxt::TranscodeDxt1KeepRgb(const ImgBltArgs& args, const ImgConverter&) {
    Transcode(args, HALF_BYTES, HALF_BYTES, [](uint8_t* dest, const uint8_t* source) {
        // A destination whose texels are already transparent exactly where the source's are stays as it is.
        if (TransparentMask(source) == TransparentMask(dest)) return;
        // Rewriting the indices alone would leave the destination one of its colours: its texels take the
        // source's alpha and are encoded again.
        uint32_t over[BLOCK_PIXELS], texels[BLOCK_PIXELS];
        DecodeBlock(over, source, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
        DecodeBlock(texels, dest, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
            texels[p] = (texels[p] & 0x00ffffff) | (over[p] & 0xff000000);
        EncodeDxt1(dest, texels, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
    });
}

void IImgDxt::TranscodeAlphaHalf(const ImgBltArgs& args, const ImgConverter&) {
    Transcode(args, LARGE, LARGE, [](uint8_t* dest, const uint8_t* source) { MemCopy(dest, source, HALF_BYTES); });
}

void IImgDxt::TranscodeDxt5FromDxta(const ImgBltArgs& args, const ImgConverter&) {
    Transcode(args, LARGE, HALF_BYTES, [](uint8_t* dest, const uint8_t* source) {
        MemCopy(dest, source, HALF_BYTES);
        WriteLe32(dest + HALF_BYTES, 0xfffeffff); // white in four-colour mode, every index 0
        WriteLe32(dest + HALF_BYTES + 4, 0);
    });
}

void IImgDxt::TranscodeDxt5KeepRgbFromDxta(const ImgBltArgs& args, const ImgConverter&) {
    Transcode(args, LARGE, HALF_BYTES, [](uint8_t* dest, const uint8_t* source) { MemCopy(dest, source, HALF_BYTES); });
}

void IImgDxt::TranscodeDxt3KeepRgbFromDxta(const ImgBltArgs& args, const ImgConverter&) {
    Transcode(args, LARGE, HALF_BYTES, ExplicitFromInterpolated);
}
