/*
 * Expands single blocks into ARGB texels and copies colour blocks in a form without transparent
 * texels.
 */
#include "Engine/Gr/Img/ImgDxtLocal.h"

using namespace IImgDxt;

void IImgDxt::CopyColorOpaque(uint8_t* dest, const uint8_t* colourBlock) {
    uint32_t indices = ReadLe32(colourBlock + 4);
    if (!IsFourColor(colourBlock)) {
        // Clearing the low bit of each index 3 makes it 2, the same midpoint but opaque.
        uint32_t threes = indices & indices >> 1 & 0x55555555;
        indices &= ~threes;
    }
    // The endpoints keep their order, so the block stays in its mode and the changed indices keep
    // their meaning.
    WriteLe32(dest, ReadLe32(colourBlock));
    WriteLe32(dest + 4, indices);
}

// Replaces only the top byte of each texel; ImgDxtEncodeBlock relies on its colours surviving.
void ImgDxtDecodeAlphaInterpolated(uint32_t texels[16], const uint8_t block[8]) {
    uint32_t alphas[8];
    AlphaPalette(block[0], block[1], alphas);
    uint64_t indices = AlphaIndices(block);
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
        texels[p] = (texels[p] & 0x00ffffff) | alphas[indices >> (3 * p) & 7] << 24;
}

// Checks the run-time modes first; IMG_DXT_ALPHA_NONE is not accepted and reaches the assertion.
void ImgDxtDecodeBlock(uint32_t texels[16], const uint8_t* block, unsigned alphaEnc, unsigned colourMode) {
    switch (alphaEnc) {
    case IMG_DXT_ALPHA_ONE_BIT:
    case IMG_DXT_ALPHA_EXPLICIT:
    case IMG_DXT_ALPHA_INTERPOLATED: break;
    default: ASSERT_SWITCH(alphaEnc);
    }
    switch (colourMode) {
    case IMG_DXT_COLOR_PLAIN:
    case IMG_DXT_COLOR_PREMULTIPLIED:
    case IMG_DXT_COLOR_LUMINANCE:
    case IMG_DXT_COLOR_NONE: break;
    default: ASSERT_SWITCH(colourMode);
    }
    DecodeBlock(texels, block, alphaEnc, colourMode);
}
