// Images: the 27 pixel formats, image blocks in memory, palettes, alpha unpacking, mip levels and blits
// between formats. Stateless apart from the converter registries filled before the entry function.
#pragma once
#include <cstdint>

using GrFormat = uint32_t;
enum : GrFormat {
    GR_FORMAT_ARGB8888 = 0,
    GR_FORMAT_XRGB8888 = 1,
    GR_FORMAT_ARGB4444 = 2,
    GR_FORMAT_ARGB1555 = 3,
    GR_FORMAT_RGB888 = 4,
    GR_FORMAT_RGB565 = 5,
    GR_FORMAT_RGB555 = 6,
    GR_FORMAT_R32F = 7,
    GR_FORMAT_AL88 = 8,
    GR_FORMAT_AL44 = 9,
    GR_FORMAT_AL8 = 10,
    GR_FORMAT_L8 = 11,
    GR_FORMAT_A8 = 12,
    GR_FORMAT_P8 = 13,
    GR_FORMAT_VU88 = 14,
    GR_FORMAT_DXT1 = 15,
    GR_FORMAT_DXT2 = 16,
    GR_FORMAT_DXT3 = 17,
    GR_FORMAT_DXT4 = 18,
    GR_FORMAT_DXT5 = 19,
    GR_FORMAT_DXTA = 20,
    GR_FORMAT_DXTL = 21,
    GR_FORMAT_DXTN = 22,
    GR_FORMAT_INTZ = 23,
    GR_FORMAT_ABGR8888 = 24,
    GR_FORMAT_BGR888 = 25,
    GR_FORMAT_UV88 = 26,
    GR_FORMATS = 27, // also "no format" in results
};

// Classification flags of ImgFmtClassify.
enum : unsigned {
    IMG_FMT_COMPRESSED = 0x001,
    IMG_FMT_PACKED_COLOR = 0x002,
    IMG_FMT_PACKED_LUMINANCE = 0x004,
    IMG_FMT_PALETTED = 0x008,
    IMG_FMT_COLOR = 0x010,
    IMG_FMT_ALPHA = 0x020,
    IMG_FMT_ALPHA_1BIT = 0x040,
    IMG_FMT_ALPHA_MULTIBIT = 0x080,
    IMG_FMT_LUMINANCE = 0x100,
    IMG_FMT_NORMAL_MAP = 0x200,
    IMG_FMT_BUMP = 0x400,
    IMG_FMT_REVERSED = 0x800,
};

constexpr unsigned DXT_BLOCK_CX = 4;
constexpr unsigned DXT_BLOCK_CY = 4;

// Sizes and positions in pixels of level 0; rectangles exclude x1 and y1.
struct ImgDims {
    unsigned x, y;
};
struct ImgPos {
    unsigned x, y;
};
struct ImgRect {
    unsigned x0, y0, x1, y1;
};
struct ImgUv {
    float x, y;
};
struct ImgMasks {
    uint32_t blue, green, red, alpha;
};

// Every function taking a format asserts "format < GR_FORMATS".
unsigned ImgFmtClassify(GrFormat format);
unsigned ImgFmtGetBitCount(GrFormat format); // per pixel; the average for block formats
unsigned ImgFmtGetAlphaBits(GrFormat format);
ImgDims ImgFmtGetBlockSize(GrFormat format);
const char16_t* ImgFmtGetName(GrFormat format);
ImgMasks ImgFmtGetMasks(GrFormat format);
// First packed format (luminance ones when luminance != 0) with exactly these masks; GR_FORMATS when none.
GrFormat ImgFmtFindByMasks(const ImgMasks& masks, unsigned luminance);
// Both formats packed (colour or luminance).
uint32_t ImgFmtConvertPixel(GrFormat destFormat, GrFormat sourceFormat, uint32_t pixel);

unsigned ImgCalcLevelCount(ImgDims dims); // of the full mip chain
unsigned ImgCalcLevelSize(unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned level);
unsigned ImgCalcFormatLevelSize(GrFormat format, ImgDims dims, unsigned level);

// Widening and narrowing of 4-, 5-, 6- and 8-bit channel values: g_imgPrecTable[IMG_PREC_DN_5_8 + c] is the
// 8-bit value c narrowed to 5 bits, g_imgPrecTable[IMG_PREC_UP_8_6 + v] the 6-bit v widened to 8 bits.
enum : unsigned {
    IMG_PREC_UP_5_4 = 0,
    IMG_PREC_UP_6_4 = 16,
    IMG_PREC_UP_8_4 = 32,
    IMG_PREC_DN_4_5 = 48,
    IMG_PREC_UP_6_5 = 80,
    IMG_PREC_UP_8_5 = 112,
    IMG_PREC_DN_4_6 = 144,
    IMG_PREC_DN_5_6 = 208,
    IMG_PREC_UP_8_6 = 272,
    IMG_PREC_DN_4_8 = 336,
    IMG_PREC_DN_5_8 = 592,
    IMG_PREC_DN_6_8 = 848,
    IMG_PREC_ENTRIES = 1104,
};
void ImgPrecCheckTable(); // runs at start-up

// An image is the address of its level table (level 0 first); the block holds the table, the optional
// 256-entry palette and the level data, and is released with one MemFree of that address. A level count of 0,
// or one above the full chain, means the full chain.
uint8_t** ImgMemAllocBlock(unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned levels, uint32_t** palette);
uint8_t** ImgMemAlloc(GrFormat format, ImgDims dims, unsigned levels, uint32_t** palette);
// Six faces, each laid out like an image without palette; the result is the face table.
uint8_t*** ImgMemAllocCubeBlock(unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned levels);
uint8_t*** ImgMemAllocCube(GrFormat format, ImgDims dims, unsigned levels);
// Non-paletted images; dims are the new level-0 size. The smallest levels keep their pixels.
uint8_t** ImgMemSetLevelCount(uint8_t** levelTable, unsigned bitCount, ImgDims blockSize, ImgDims dims,
                              unsigned levels);
uint8_t** ImgMemRemoveLevel(uint8_t** levelTable, GrFormat format, ImgDims dims, unsigned levels);
// Whether a caller's heap block has exactly this layout; never asserts on the block's contents.
bool ImgMemIsValidBlock(uint8_t* const* levelTable, unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned levels,
                        bool hasPalette);
bool ImgMemIsValid(uint8_t* const* levelTable, GrFormat format, ImgDims dims, unsigned levels, bool hasPalette);
bool ImgMemIsValidCubeBlock(uint8_t** const* faceTable, unsigned bitCount, ImgDims blockSize, ImgDims dims,
                            unsigned levels);
bool ImgMemIsValidCube(uint8_t** const* faceTable, GrFormat format, ImgDims dims, unsigned levels);

// Palettes are 256 words 0xAARRGGBB.
bool ImgPaletteHasAlpha(const uint32_t* palette);
// Inverse palette: entry R5 << 11 | G6 << 5 | B5 is the nearest entry of alpha 128 or more; entry 65536 the
// first entry of the smallest alpha, for transparent pixels.
constexpr unsigned IMG_PAL_INVERSE_TRANSPARENT = 65536;
constexpr unsigned IMG_PAL_INVERSE_BYTES = 65537;
// Also called ImgPalInverseCreate.
uint8_t* ImgPalCreateInverse(const uint32_t* palette);
// Also called ImgPalInverseFree.
void ImgPalFreeInverse(uint8_t* inverse);

// Alpha 0..255 of the texel at uv (within [0, 1]) of a DXT5 level.
unsigned ImgSample(const uint8_t* bits, GrFormat format, ImgDims dims, ImgUv uv);
// Alphas carrying two 7-bit masks: half != 0 keeps the mask in 0..127, half = 0 the one in 128..255.
void ImgUnpackAlpha(uint8_t* const* levelBits, GrFormat format, ImgDims dims, unsigned levels, unsigned half);

// Fills levels levelsProvided .. levelsRequested - 1, each from the level above, with the format's mip
// filter; null pitches mean tightly packed levels.
void ImgMipGenerate(uint8_t* const* levelBits, GrFormat format, ImgDims level0Dims, const unsigned* levelPitches,
                    unsigned levelsProvided, unsigned levelsRequested);

// Mirrors every level of a tightly packed image in place. Block levels that are not whole blocks in a flipped
// direction are flipped inside their block, or through ARGB 8888 when wider or taller than one.
void ImgFlip(uint8_t* const* levelBits, GrFormat format, unsigned width, unsigned height, unsigned levels,
             bool horizontal, bool vertical);

// Affine colour matrix on the 0..255 scale: row k gives output channel k (0 blue, 1 green, 2 red) from input
// channels 0 to 2 plus an offset in column 3. Alpha is never part of it.
struct ImgColorMatrix {
    float m[3][4];
};
void ImgAdjIdentity(ImgColorMatrix* matrix);
// matrix = step x matrix: the step applies after what the matrix already does.
void ImgAdjConcat(const ImgColorMatrix& step, ImgColorMatrix* matrix);
// Builders that append one step.
void ImgAdjBrightnessContrast(float brightness, float contrast, ImgColorMatrix* matrix);
void ImgAdjLevels(float blue, float green, float red, float contrast, ImgColorMatrix* matrix);
void ImgAdjScale(float blue, float green, float red, ImgColorMatrix* matrix);
// Rotates the two opponent-colour axes by angle (radians) scaled by saturation, and scales grey by value.
void ImgAdjHueSaturation(float angle, float saturation, float value, ImgColorMatrix* matrix);
// Recolours every texel of levels 0 to levels - 1 (tightly packed) of a colour or luminance format.
void ImgAdjApply(uint8_t* const* levelBits, GrFormat format, ImgDims dims, unsigned levels,
                 const ImgColorMatrix* matrix);

// Blit flags; the two preserving flags exclude each other.
enum : unsigned {
    GR_BLT_BLEND = 0x1,               // the source over the destination by the source alpha
    GR_BLT_PRESERVE_DEST_ALPHA = 0x2, // the destination keeps its alpha
    GR_BLT_PRESERVE_DEST_RGB = 0x4,   // the destination keeps its colour
};
// A blit handles at most MAX_LEVEL_COUNT - 1 levels.
constexpr unsigned MAX_LEVEL_COUNT = 13;

// Converts sourceRect of the source to destPos of the destination on levels 0 to levels - 1, keeping the lower
// levels of the destination consistent. Both sizes are powers of two; block formats need block-aligned
// rectangles. Null pitches mean tightly packed levels; palettes are read only for paletted formats; passes
// (or null) receives 1, or 2 when the blit went through ARGB 8888.
void ImgBlt(uint8_t* const* destBits, const uint32_t* destPalette, GrFormat destFormat, ImgPos destPos,
            ImgDims destDims, const unsigned* destPitches, const uint8_t* const* sourceBits,
            const uint32_t* sourcePalette, GrFormat sourceFormat, ImgRect sourceRect, ImgDims sourceDims,
            const unsigned* sourcePitches, unsigned levels, unsigned bltFlags, unsigned* passes);
// Whether a blit between two formats with these flags (no palettes) has converters, directly or through ARGB 8888.
bool ImgBltCanConvert(GrFormat destFormat, GrFormat sourceFormat, unsigned flags);
// Converts every level of a whole image; both images have the level-0 size dims.
void ImgBltLevels(uint8_t* const* destBits, const uint32_t* destPalette, GrFormat destFormat,
                  const unsigned* destPitches, const uint8_t* const* sourceBits, const uint32_t* sourcePalette,
                  GrFormat sourceFormat, const unsigned* sourcePitches, ImgDims dims, unsigned levels, unsigned flags,
                  unsigned* passes);
