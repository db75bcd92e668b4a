// DXT blocks: the encoder and decoder of one 4 x 4 block shared by every converter, mip filter, flip and file
// codec that touches block data. Texels are 16 words 0xAARRGGBB in row order (texel 4y + x).
#pragma once
#include <cstdint>

// How a block stores alpha.
enum : unsigned {
    IMG_DXT_ALPHA_NONE = 0,         // no alpha block; every texel is opaque (encoding only)
    IMG_DXT_ALPHA_ONE_BIT = 1,      // DXT1: alpha below 128 is the transparent entry of a three-colour block
    IMG_DXT_ALPHA_EXPLICIT = 2,     // 4 bits per texel
    IMG_DXT_ALPHA_INTERPOLATED = 3, // two end values and 3-bit indices
};

// How a block stores colour.
enum : unsigned {
    IMG_DXT_COLOR_PLAIN = 0,
    IMG_DXT_COLOR_PREMULTIPLIED = 1, // colour times alpha
    IMG_DXT_COLOR_LUMINANCE = 2,     // colour divided by its brightest channel, which alpha holds
    IMG_DXT_COLOR_NONE = 3,          // alpha block only
};

// Appends the alpha block (2 words) for the explicit and interpolated encodings, then the colour block
// (2 words: endpoints e0 | e1 << 16, then the indices) unless the colour encoding is none, and adds the words
// written to *count. The texels are changed: for the premultiplied and luminance encodings their alpha becomes
// the decoded alpha and their colour the transformed colour.
void ImgDxtEncodeBlock(uint32_t* words, unsigned* count, uint32_t texels[16], unsigned alphaEnc, unsigned colourMode);
// Decodes a block (alpha block first, colour block 8 bytes later; a DXT1 block is its colour block) into texels.
// The alpha encoding none is a caller error.
void ImgDxtDecodeBlock(uint32_t texels[16], const uint8_t* block, unsigned alphaEnc, unsigned colourMode);

// Interpolated alpha blocks of 8 bytes: read or replace only the alpha bytes of the texels.
// Also called ImgDxtEncodeAlphaBlock.
void ImgDxtEncodeAlphaInterpolated(uint8_t block[8], const uint32_t texels[16]);
void ImgDxtDecodeAlphaInterpolated(uint32_t texels[16], const uint8_t block[8]);
// An interpolated alpha block in which every texel has this alpha (at most 0xff).
void ImgDxtSetAlpha(uint8_t block[8], unsigned alpha);
// A colour block of 8 bytes that reproduces colour 0x00RRGGBB as closely as 5-6-5 endpoints allow; with
// allowThreeColour it may use the midpoint of a three-colour block.
void ImgDxtEncodeSolidColor(uint8_t block[8], uint32_t colour, bool allowThreeColour);
