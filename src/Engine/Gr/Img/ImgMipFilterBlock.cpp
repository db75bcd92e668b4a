/*
 * Halves DXT-compressed levels by decoding, averaging and encoding again. For each destination
 * block, Shrink decodes the one to four source blocks that feed it into an 8 x 8 grid of ARGB
 * texels, mixes two or four neighbours into each new texel and passes the 16 results to the
 * encoder. Premultiplied formats are divided by alpha on decoding, so their averages are taken on
 * plain colour. One template covers the formats, with the differences settled at compile time, and
 * its instances register themselves as mip filters.
 */
#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgMipLocal.h"

using namespace IImgMip;

namespace {

constexpr unsigned HALF_BLOCK_BYTES = 8;
constexpr unsigned GRID_STRIDE = 2 * DXT_BLOCK_CX; // decoded source texels of one destination block

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r << 16 | g << 8 | b;
}

// The colour block's four entries, widened by bit replication; DXT1 entries are opaque except the transparent
// entry 3 of a three-colour block, which keeps the midpoint colour.
void DecodeColor(const uint8_t* colourBlock, bool oneBitAlpha, uint32_t texels[16]) {
    uint32_t e0 = ReadLe16(colourBlock), e1 = ReadLe16(colourBlock + 2);
    uint32_t r0 = EQ_UP(8, 5, e0 >> 11), g0 = EQ_UP(8, 6, (e0 >> 5) & 0x3f), b0 = EQ_UP(8, 5, e0 & 0x1f);
    uint32_t r1 = EQ_UP(8, 5, e1 >> 11), g1 = EQ_UP(8, 6, (e1 >> 5) & 0x3f), b1 = EQ_UP(8, 5, e1 & 0x1f);
    uint32_t opaque = oneBitAlpha ? 0xff000000 : 0;
    uint32_t palette[4] = {opaque | Rgb(r0, g0, b0), opaque | Rgb(r1, g1, b1)};
    if (e0 > e1) {
        // Adding 1 before the division by 3 rounds to nearest: from 255 and 0 the two entries are
        // 511 / 3 = 170 and 256 / 3 = 85.
        palette[2] = opaque | Rgb((2 * r0 + r1 + 1) / 3, (2 * g0 + g1 + 1) / 3, (2 * b0 + b1 + 1) / 3);
        palette[3] = opaque | Rgb((r0 + 2 * r1 + 1) / 3, (g0 + 2 * g1 + 1) / 3, (b0 + 2 * b1 + 1) / 3);
    } else {
        palette[2] = Rgb((r0 + r1 + 1) / 2, (g0 + g1 + 1) / 2, (b0 + b1 + 1) / 2);
        // Copied before opaque is added to entry 2, so that entry 3 keeps alpha 0.
        palette[3] = palette[2];
        palette[2] |= opaque;
    }
    uint32_t indices = ReadLe32(colourBlock + 4);
    for (unsigned p = 0; p < 16; ++p)
        texels[p] = palette[(indices >> (2 * p)) & 3];
}

// The alpha is ORed in, so the texels must arrive with alpha 0, as DecodeColor leaves them when
// oneBitAlpha is false. A nibble of 8 gives 0x88000000.
void DecodeExplicitAlpha(const uint8_t* alphaBlock, uint32_t texels[16]) {
    uint64_t nibbles = ReadLe64(alphaBlock);
    for (unsigned p = 0; p < 16; ++p)
        texels[p] |= g_alphaExpandTable[(nibbles >> (4 * p)) & 0xf];
}

// The order of the end values picks the mode: a0 > a1 gives six blends between them, otherwise
// four blends plus the fixed values 0 and 255. With ends 255 and 0, entry 2 is (6 x 255 + 3) / 7 =
// 219; with ends 0 and 255 it is (255 + 2) / 5 = 51.
void DecodeInterpolatedAlpha(const uint8_t* alphaBlock, uint32_t texels[16]) {
    uint32_t a0 = alphaBlock[0], a1 = alphaBlock[1];
    uint32_t alphas[8] = {a0, a1};
    if (a0 > a1) {
        for (uint32_t k = 2; k < 8; ++k)
            alphas[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    } else {
        for (uint32_t k = 2; k < 6; ++k)
            alphas[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
    // The shift drops the two end values and leaves 48 bits, 3 for each texel.
    uint64_t indices = ReadLe64(alphaBlock) >> 16;
    for (unsigned p = 0; p < 16; ++p)
        texels[p] |= alphas[(indices >> (3 * p)) & 7] << 24;
}

// Truncating, unlike the block decoder's rounding: a texel of alpha 0 stays as it is.
uint32_t ImgMipUnpremultiply(uint32_t texel) {
    uint32_t alpha = texel >> 24;
    if (!alpha) return texel;
    auto divide = [alpha](uint32_t c) {
        // A stored 64 at alpha 128 becomes 127. Colour and alpha are compressed apart, so a colour
        // can exceed its alpha: 200 at alpha 100 gives 510, hence the limit of 255.
        uint32_t value = c * 255 / alpha;
        return value < 255 ? value : 255;
    };
    return (texel & 0xff000000) | Rgb(divide((texel >> 16) & 0xff), divide((texel >> 8) & 0xff), divide(texel & 0xff));
}

// Used as a template argument, so it must remain a structural type with public members only. The
// format selects the decoding, the other two fields go to the encoder.
struct BlockFormat {
    GrFormat format;
    unsigned alphaEnc, colourMode; // of the re-encoding
};

// Filters of the block formats: each destination block is made from the decoded source blocks that feed it,
// averaged by MIX and encoded again.
template <BlockFormat F, typename MIX> class TBlockFilter final : public ImgMipFilter {
public:
    TBlockFilter() : ImgMipFilter(F.format) {}

    void ShrinkXY(uint8_t* dst, unsigned dstPitch, ImgDims dstDims, const uint8_t* src,
                  unsigned srcPitch) const override {
        Shrink<2, 2>(dst, dstPitch, dstDims, src, srcPitch);
    }
    void ShrinkX(uint8_t* dst, unsigned dstPitch, ImgDims dstDims, const uint8_t* src,
                 unsigned srcPitch) const override {
        Shrink<2, 1>(dst, dstPitch, dstDims, src, srcPitch);
    }
    void ShrinkY(uint8_t* dst, unsigned dstPitch, ImgDims dstDims, const uint8_t* src,
                 unsigned srcPitch) const override {
        Shrink<1, 2>(dst, dstPitch, dstDims, src, srcPitch);
    }

private:
    static constexpr bool ONE_BIT = F.format == GR_FORMAT_DXT1;
    static constexpr bool EXPLICIT = F.format == GR_FORMAT_DXT2 || F.format == GR_FORMAT_DXT3;
    static constexpr bool PREMULTIPLIED = F.format == GR_FORMAT_DXT2 || F.format == GR_FORMAT_DXT4;
    static constexpr bool NO_COLOR = F.format == GR_FORMAT_DXTA;
    static constexpr unsigned BLOCK_BYTES = ONE_BIT || NO_COLOR ? HALF_BLOCK_BYTES : 2 * HALF_BLOCK_BYTES;

    static unsigned PackedPitch(unsigned width) {
        unsigned blocks = width / DXT_BLOCK_CX;
        return (blocks ? blocks : 1) * BLOCK_BYTES;
    }

    // The order matters: the colour step overwrites whole texels, alpha is then ORed in, and only
    // after that can colour be divided by it. DXTA has no colour half, so its texels start from
    // zero.
    static void Decode(const uint8_t* block, uint32_t texels[16]) {
        if constexpr (NO_COLOR) {
            for (unsigned p = 0; p < 16; ++p)
                texels[p] = 0;
        } else {
            DecodeColor(ONE_BIT ? block : block + HALF_BLOCK_BYTES, ONE_BIT, texels);
        }
        if constexpr (EXPLICIT)
            DecodeExplicitAlpha(block, texels);
        else if constexpr (!ONE_BIT)
            DecodeInterpolatedAlpha(block, texels);
        if constexpr (PREMULTIPLIED) {
            for (unsigned p = 0; p < 16; ++p)
                texels[p] = ImgMipUnpremultiply(texels[p]);
        }
    }

    template <unsigned STEP_X, unsigned STEP_Y>
    static void Shrink(uint8_t* dst, unsigned dstPitch, ImgDims dstDims, const uint8_t* src, unsigned srcPitch) {
        if (!dstPitch) dstPitch = PackedPitch(dstDims.x);
        // The source size is not passed in; its width follows from the destination width and the
        // step, 2 when the width is halved and 1 when it stays.
        if (!srcPitch) srcPitch = PackedPitch(dstDims.x * STEP_X);
        unsigned blocksX = (dstDims.x + DXT_BLOCK_CX - 1) / DXT_BLOCK_CX;
        unsigned blocksY = (dstDims.y + DXT_BLOCK_CY - 1) / DXT_BLOCK_CY;
        for (unsigned by = 0; by < blocksY; ++by) {
            uint8_t* out = dst + (size_t)by * dstPitch;
            for (unsigned bx = 0; bx < blocksX; ++bx, out += BLOCK_BYTES) {
                // Skipped source blocks leave zeros here. The destination texels mixed from them
                // lie outside the level and are replaced before encoding.
                uint32_t grid[GRID_STRIDE * GRID_STRIDE] = {};
                for (unsigned sy = 0; sy < STEP_Y; ++sy) {
                    // A source block is read only where it feeds texels inside the level.
                    if (by * DXT_BLOCK_CY + sy * DXT_BLOCK_CY / STEP_Y >= dstDims.y) continue;
                    for (unsigned sx = 0; sx < STEP_X; ++sx) {
                        if (bx * DXT_BLOCK_CX + sx * DXT_BLOCK_CX / STEP_X >= dstDims.x) continue;
                        const uint8_t* block =
                            src + (size_t)(by * STEP_Y + sy) * srcPitch + (size_t)(bx * STEP_X + sx) * BLOCK_BYTES;
                        uint32_t texels[16];
                        Decode(block, texels);
                        // Each source block fills its own quarter of the grid: texel 5 of the
                        // block at sx = 1, sy = 0 goes to row 1, column 5, which is grid[13].
                        for (unsigned p = 0; p < 16; ++p)
                            grid[(sy * DXT_BLOCK_CY + p / DXT_BLOCK_CX) * GRID_STRIDE + sx * DXT_BLOCK_CX +
                                 p % DXT_BLOCK_CX] = texels[p];
                    }
                }
                uint32_t texels[16];
                for (unsigned p = 0; p < 16; ++p) {
                    // When both sides halve, texel 6 (row 1, column 2) starts at grid row 2,
                    // column 4 and mixes entries 20, 21, 28 and 29.
                    unsigned row = p / DXT_BLOCK_CX * STEP_Y, column = p % DXT_BLOCK_CX * STEP_X;
                    const uint32_t* first = grid + row * GRID_STRIDE + column;
                    if constexpr (STEP_X == 2 && STEP_Y == 2) {
                        const uint32_t samples[4] = {first[0], first[1], first[GRID_STRIDE], first[GRID_STRIDE + 1]};
                        texels[p] = MIX::template Mix<4>(samples);
                    } else {
                        const uint32_t samples[2] = {first[0], STEP_X == 2 ? first[1] : first[GRID_STRIDE]};
                        texels[p] = MIX::template Mix<2>(samples);
                    }
                }
                // Texels outside a level smaller than a block repeat the nearest inside one, so that they cost
                // the encoder no colour.
                unsigned columns = dstDims.x - bx * DXT_BLOCK_CX, rows = dstDims.y - by * DXT_BLOCK_CY;
                if (columns < DXT_BLOCK_CX || rows < DXT_BLOCK_CY) {
                    // Working in place is possible because a texel inside the level maps to
                    // itself. In a 2 x 1 level, texel 7 (row 1, column 3) is clamped to row 0,
                    // column 1 and takes texel 1.
                    for (unsigned p = 0; p < 16; ++p) {
                        unsigned row = p / DXT_BLOCK_CX, column = p % DXT_BLOCK_CX;
                        texels[p] = texels[(row < rows ? row : rows - 1) * DXT_BLOCK_CX +
                                           (column < columns ? column : columns - 1)];
                    }
                }
                uint32_t words[4];
                unsigned count = 0;
                ImgDxtEncodeBlock(words, &count, texels, F.alphaEnc, F.colourMode);
                // The word count comes from the encoder, while out advances by BLOCK_BYTES. If a
                // format's encoder modes did not match its block size, blocks would overlap or
                // leave gaps.
                ASSERT(count * 4 == BLOCK_BYTES);
                for (unsigned i = 0; i < count; ++i)
                    IImg::Store<4>(out + 4 * i, words[i]);
            }
        }
    }
};

} // namespace

// The records are function-local statics: the first call constructs them, which registers them,
// and later calls change nothing. This lets ImgMipGenerate call it before every lookup without
// adding duplicates.
void IImgMip::RegisterBlockFilters() {
    static TBlockFilter<BlockFormat{GR_FORMAT_DXT1, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN}, CMixOneBit32>
        s_filterDxt1;
    static TBlockFilter<BlockFormat{GR_FORMAT_DXT2, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PREMULTIPLIED}, CMix32>
        s_filterDxt2;
    static TBlockFilter<BlockFormat{GR_FORMAT_DXT3, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PLAIN}, CMix32> s_filterDxt3;
    static TBlockFilter<BlockFormat{GR_FORMAT_DXT4, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PREMULTIPLIED}, CMix32>
        s_filterDxt4;
    static TBlockFilter<BlockFormat{GR_FORMAT_DXT5, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN}, CMix32>
        s_filterDxt5;
    static TBlockFilter<BlockFormat{GR_FORMAT_DXTA, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_NONE}, CMixBox32>
        s_filterDxta;
    // Stored colour and stored intensity are averaged apart, without the luminance transform.
    static TBlockFilter<BlockFormat{GR_FORMAT_DXTL, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN}, CMixBox32>
        s_filterDxtl;
}

namespace {

// Registers the filters during static initialisation. A mip request from another static
// initialiser that runs earlier still finds them, because ImgMipGenerate makes the same call
// itself.
[[maybe_unused]] const bool s_registered = (IImgMip::RegisterBlockFilters(), true);

} // namespace
