/*
 * Copies and converts image areas between pixel formats over a chain of mip levels. The converters
 * are chosen once per blit: either one direct converter, or two that meet in an ARGB 8888 scratch
 * buffer. ImgBltLevels takes whole images. ImgBlt takes a rectangle, whose edges may stop falling
 * on whole blocks as the levels shrink, so it converts the whole blocks and has
 * ImgBltRegenerateRect fill the rest from the destination's level above. Levels must therefore be
 * written from the largest down.
 */
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgLocal.h"

namespace {

constexpr unsigned SCRATCH_PIXEL_BYTES = 4; // the scratch between two passes holds ARGB 8888

// A side halves per level but never below 1; an empty side stays empty.
unsigned HalveSide(unsigned side) {
    return side > 1 ? side >> 1 : side;
}

unsigned Min(unsigned a, unsigned b) {
    return a < b ? a : b;
}

// Returns null for an empty area. The size is computed in 64 bits and checked before it is
// narrowed, since 65536 x 65536 pixels alone would overflow 32 bits.
uint8_t* AllocScratch(uint64_t pixels) {
    if (!pixels) return nullptr;
    uint64_t bytes = pixels * SCRATCH_PIXEL_BYTES;
    ASSERT(bytes < MAX_ALLOC);
    return (uint8_t*)MemAlloc((unsigned)bytes, 0, __FILE__, __LINE__);
}

// One area through one converter, or through ARGB 8888 in the scratch buffer.
void RunPasses(const ImgConverter* passOne, const ImgConverter* passTwo, uint8_t* dest, const uint32_t* destPalette,
               const uint8_t* inverse, unsigned destPitch, const uint8_t* source, const uint32_t* sourcePalette,
               unsigned sourcePitch, ImgDims size, uint8_t* scratch) {
    if (!passTwo) {
        passOne->Convert(dest, destPalette, inverse, destPitch, source, sourcePalette, sourcePitch, size);
        return;
    }
    // The scratch rows are packed to the width of the current area, so one buffer sized for the
    // largest level serves the smaller ones too.
    unsigned scratchPitch = size.x * SCRATCH_PIXEL_BYTES;
    // ARGB 8888 has no palette, so the scratch side gets null in both passes; the destination
    // palette and its inverse matter to the second pass only.
    passOne->Convert(scratch, nullptr, nullptr, scratchPitch, source, sourcePalette, sourcePitch, size);
    passTwo->Convert(dest, destPalette, inverse, destPitch, scratch, nullptr, scratchPitch, size);
}

// A start coordinate in blocks of its own format at the current level: exactly p + f / d.
struct Start {
    unsigned p, f, d;

    unsigned Inner() const { return p + (f ? 1 : 0); } // first whole block
    unsigned Gap() const { return f ? d - f : 0; }     // distance to it, over d
    // Halves the position without rounding: an odd p moves half a block into the fraction, (p + f
    // / d) / 2 = (p >> 1) + (f + d) / 2d. From 5 the levels give 2 + 1/2, 1 + 1/4, then 0 + 5/8. A
    // zero fraction keeps its d, so d grows only when it has to.
    void Halve() {
        if (p & 1) {
            f += d;
            d *= 2;
        } else if (f) {
            d *= 2;
        }
        p >>= 1;
    }
};

// floor((a - b) / divisor) for a divisor above 0.
int64_t FloorDiv(int64_t a, int64_t b, int64_t divisor) {
    // Plain division rounds towards zero, which is wrong for a negative difference: FloorDiv(0, 1,
    // 2) must give -1, and (1 + 2 - 1) / 2 negated does.
    int64_t value = a - b;
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

// The inner start of the side with the larger blocks, moved to where the other side's inner start lies in its
// blocks (rounded down).
unsigned AlignedInner(const Start& own, const Start& other, unsigned shift) {
    // Removes this side's own gap and adds the other side's, scaled to this side's blocks. With
    // 4-pixel destination blocks starting at 1/2 and single source pixels starting at 2, the shift
    // is 2 and the result is 2 + floor((1 << 2) / 2) = 4, the pixel where destination block 1
    // begins.
    int64_t adjusted = (int64_t)own.Inner() + FloorDiv(((int64_t)own.d * other.Gap()) << shift,
                                                       (int64_t)other.d * own.Gap(), (int64_t)own.d * other.d);
    return adjusted > 0 ? (unsigned)adjusted : 0;
}

// Whether the sub-pixel phases of the two starts agree, so that a whole destination block still maps onto a
// whole source block.
bool PhasesAgree(const Start& dest, const Start& source, unsigned destLog, unsigned sourceLog, bool blocks) {
    // Both fractions are brought over the common denominator n, so the remainders compare exactly
    // in integers. This first test is in pixels: single-pixel starts 4 and 6 become 2 and 3, then
    // 1 and 1 + 1/2, where the remainders 0 and 1 differ and the walk has to stop.
    uint64_t n = (uint64_t)source.d * dest.d;
    if ((((uint64_t)dest.f << destLog) * source.d) % n != (((uint64_t)source.f << sourceLog) * dest.d) % n)
        return false;
    if (!blocks) return true;
    // The second test is in the smaller of the two block sizes: the fraction of the side with
    // larger blocks is scaled up to it. With equal block sizes neither shift applies and the block
    // fractions are compared directly. When both sides have single-pixel blocks it would only
    // repeat the first test.
    unsigned destShift = sourceLog < destLog ? destLog - sourceLog : 0;
    unsigned sourceShift = destLog < sourceLog ? sourceLog - destLog : 0;
    return (((uint64_t)source.d * dest.f) << destShift) % n == (((uint64_t)source.f * dest.d) << sourceShift) % n;
}

// Block geometry of one format. The sides must be powers of two, because positions are shifted by
// the logs and tested with the masks.
struct FormatBlocks {
    ImgDims size;
    unsigned logX, logY;
    unsigned maskX, maskY;
    unsigned bytesPerBlock;
};

FormatBlocks GetFormatBlocks(GrFormat format) {
    FormatBlocks blocks;
    blocks.size = ImgFmtGetBlockSize(format);
    blocks.logX = MathHighBitPos(blocks.size.x);
    blocks.logY = MathHighBitPos(blocks.size.y);
    blocks.maskX = blocks.size.x - 1;
    blocks.maskY = blocks.size.y - 1;
    // Bits per pixel times pixels per block, in bytes: 4 bits in a 4 x 4 block give 4 << 4 = 64
    // bits, so 8 bytes. Multiplying before the shift keeps formats with less than a byte per pixel
    // exact.
    blocks.bytesPerBlock = (ImgFmtGetBitCount(format) << (blocks.logX + blocks.logY)) >> 3;
    return blocks;
}

} // namespace

void ImgBltGetPasses(GrFormat destFormat, GrFormat sourceFormat, unsigned flags, bool samePalette,
                     const ImgConverter** passOne, const ImgConverter** passTwo) {
    // Equal paletted formats with different palettes must not take the direct converter, since
    // copied indices would name other colours. They go through ARGB 8888 instead, unless blending
    // is asked for.
    if (destFormat != sourceFormat || (flags & GR_BLT_BLEND) || samePalette) {
        if (const ImgConverter* direct = ImgBltFindConverter(destFormat, sourceFormat, flags)) {
            *passOne = direct;
            *passTwo = nullptr;
            return;
        }
    }
    *passOne = ImgBltFindConverter(GR_FORMAT_ARGB8888, sourceFormat, 0);
    *passTwo = ImgBltFindConverter(destFormat, GR_FORMAT_ARGB8888, flags);
    // A pair of formats that has neither a direct converter nor both halves is a caller's error;
    // ImgBltCanConvert answers that beforehand. The first half is looked up without flags, because
    // blending or preserving concerns the real destination, not the scratch.
    ASSERT(*passOne);
    ASSERT(*passTwo);
}

bool ImgBltCanConvert(GrFormat destFormat, GrFormat sourceFormat, unsigned flags) {
    return ImgBltFindConverter(destFormat, sourceFormat, flags) ||
           (ImgBltFindConverter(GR_FORMAT_ARGB8888, sourceFormat, 0) &&
            ImgBltFindConverter(destFormat, GR_FORMAT_ARGB8888, flags));
}

// Fills in the pitches of tightly packed levels. A pitch covers one row of blocks, not one row of
// pixels, and a width below a block counts as a whole one: width 2 in 4 x 4 blocks of 4 bits gives
// 4 * 4 * 4 / 8 = 8 bytes.
void ImgBltLevelPitches(GrFormat format, unsigned width, unsigned levels, unsigned* pitches) {
    unsigned bitCount = ImgFmtGetBitCount(format);
    ImgDims block = ImgFmtGetBlockSize(format);
    for (unsigned level = 0; level < levels; ++level) {
        pitches[level] = (unsigned)(IImg::RoundUp(width, block.x) * block.y * bitCount / 8);
        width = HalveSide(width);
    }
}

// Converts whole images of equal dimensions, level by level. Null pitches mean packed levels, and
// passes, when given, receives the number of converters used.
void ImgBltLevels(uint8_t* const* destBits, const uint32_t* destPalette, GrFormat destFormat,
                  const unsigned* destPitches, const uint8_t* const* sourceBits, const uint32_t* sourcePalette,
                  GrFormat sourceFormat, const unsigned* sourcePitches, ImgDims dims, unsigned levels, unsigned flags,
                  unsigned* passes) {
    // The palette of an unpaletted format is dropped, so that two such formats compare as having
    // the same palette below.
    if (ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)
        ASSERT(destPalette);
    else
        destPalette = nullptr;
    if (ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)
        ASSERT(sourcePalette);
    else
        sourcePalette = nullptr;
    // Keeps the local pitch arrays from overflowing.
    ASSERT(levels < MAX_LEVEL_COUNT);

    unsigned destPitchArray[MAX_LEVEL_COUNT], sourcePitchArray[MAX_LEVEL_COUNT];
    if (!destPitches) {
        ImgBltLevelPitches(destFormat, dims.x, levels, destPitchArray);
        destPitches = destPitchArray;
    }
    if (!sourcePitches) {
        ImgBltLevelPitches(sourceFormat, dims.x, levels, sourcePitchArray);
        sourcePitches = sourcePitchArray;
    }

    const ImgConverter *passOne, *passTwo;
    ImgBltGetPasses(destFormat, sourceFormat, flags, destPalette == sourcePalette, &passOne, &passTwo);
    uint8_t* scratch = passTwo ? AllocScratch((uint64_t)dims.x * dims.y) : nullptr;
    // The inverse is built once and shared by all levels; it exists only for a paletted
    // destination.
    uint8_t* inverse = destPalette ? ImgPalCreateInverse(destPalette) : nullptr;

    ImgDims size = dims;
    for (unsigned level = 0; level < levels; ++level) {
        ASSERT(destBits[level]);
        ASSERT(sourceBits[level]);
        RunPasses(passOne, passTwo, destBits[level], destPalette, inverse, destPitches[level], sourceBits[level],
                  sourcePalette, sourcePitches[level], size, scratch);
        size = {HalveSide(size.x), HalveSide(size.y)};
    }

    if (inverse) ImgPalFreeInverse(inverse);
    MemFree(scratch);
    if (passes) *passes = passTwo ? 2 : 1;
}

// Blits a rectangle and carries it down the levels. Positions and dimensions are in pixels of
// level 0, and the bits pointers address whole levels, not the rectangle. The image sides must be
// powers of two, and the rectangle must start and end on block edges of both formats at level 0.
void ImgBlt(uint8_t* const* destBits, const uint32_t* destPalette, GrFormat destFormat, ImgPos destPos,
            ImgDims destDims, const unsigned* destPitches, const uint8_t* const* sourceBits,
            const uint32_t* sourcePalette, GrFormat sourceFormat, ImgRect sourceRect, ImgDims sourceDims,
            const unsigned* sourcePitches, unsigned levels, unsigned bltFlags, unsigned* passes) {
    if (ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)
        ASSERT(destPalette);
    else
        destPalette = nullptr;
    if (ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)
        ASSERT(sourcePalette);
    else
        sourcePalette = nullptr;

    ASSERT(MathIsPow2(destDims.x));
    ASSERT(MathIsPow2(destDims.y));
    ASSERT(MathIsPow2(sourceDims.x));
    ASSERT(MathIsPow2(sourceDims.y));
    ASSERT(destPos.x <= destDims.x);
    ASSERT(destPos.y <= destDims.y);
    ASSERT(sourceRect.x0 <= sourceDims.x);
    ASSERT(sourceRect.y0 <= sourceDims.y);
    ASSERT(sourceRect.x1 >= sourceRect.x0);
    ASSERT(sourceRect.y1 >= sourceRect.y0);
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || !(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA));
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || (ImgFmtClassify(destFormat) & IMG_FMT_COLOR));
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) || (ImgFmtClassify(destFormat) & IMG_FMT_ALPHA));

    FormatBlocks destBlocks = GetFormatBlocks(destFormat);
    FormatBlocks sourceBlocks = GetFormatBlocks(sourceFormat);
    unsigned destBlockMaskX = destBlocks.maskX, destBlockMaskY = destBlocks.maskY;
    unsigned sourceBlockMaskX = sourceBlocks.maskX, sourceBlockMaskY = sourceBlocks.maskY;
    ASSERT(!(destDims.x & destBlockMaskX));
    ASSERT(!(destDims.y & destBlockMaskY));
    ASSERT(!(sourceDims.x & sourceBlockMaskX));
    ASSERT(!(sourceDims.y & sourceBlockMaskY));

    // Clipped to the destination, and to the source too, so that a rectangle reaching past the source is never
    // read beyond it.
    unsigned width = Min(Min(sourceRect.x1 - sourceRect.x0, destDims.x - destPos.x), sourceDims.x - sourceRect.x0);
    unsigned height = Min(Min(sourceRect.y1 - sourceRect.y0, destDims.y - destPos.y), sourceDims.y - sourceRect.y0);
    // From here the clipped destination rectangle sets the extent of the walk; the source
    // contributes only its start.
    ImgRect destRect = {destPos.x, destPos.y, destPos.x + width, destPos.y + height};

    ASSERT(levels);
    ASSERT(!(destRect.x0 & destBlockMaskX));
    ASSERT(!(destRect.y0 & destBlockMaskY));
    ASSERT(!(destRect.x1 & destBlockMaskX));
    ASSERT(!(destRect.y1 & destBlockMaskY));
    ASSERT(!(sourceRect.x0 & sourceBlockMaskX));
    ASSERT(!(sourceRect.y0 & sourceBlockMaskY));
    ASSERT(!(sourceRect.x1 & sourceBlockMaskX));
    ASSERT(!(sourceRect.y1 & sourceBlockMaskY));

    const ImgConverter *passOne, *passTwo;
    ImgBltGetPasses(destFormat, sourceFormat, bltFlags, destPalette == sourcePalette, &passOne, &passTwo);
    ASSERT(levels < MAX_LEVEL_COUNT);
    uint8_t* scratch = passTwo ? AllocScratch((uint64_t)width * height) : nullptr;
    unsigned destPitchArray[MAX_LEVEL_COUNT], sourcePitchArray[MAX_LEVEL_COUNT];
    if (!destPitches) {
        ImgBltLevelPitches(destFormat, destDims.x, levels, destPitchArray);
        destPitches = destPitchArray;
    }
    if (!sourcePitches) {
        ImgBltLevelPitches(sourceFormat, sourceDims.x, levels, sourcePitchArray);
        sourcePitches = sourcePitchArray;
    }
    uint8_t* inverse = destPalette ? ImgPalCreateInverse(destPalette) : nullptr;

    // The walk in blocks of each side's own format. Starts keep their exact position; the destination end keeps
    // an inner end (rounded down per level) and an outer end (rounded up).
    Start destX = {destRect.x0 >> destBlocks.logX, 0, 1}, destY = {destRect.y0 >> destBlocks.logY, 0, 1};
    Start sourceX = {sourceRect.x0 >> sourceBlocks.logX, 0, 1}, sourceY = {sourceRect.y0 >> sourceBlocks.logY, 0, 1};
    unsigned innerX1 = destRect.x1 >> destBlocks.logX, innerY1 = destRect.y1 >> destBlocks.logY;
    unsigned outerX1 = innerX1, outerY1 = innerY1;
    bool blocksX = destBlocks.size.x > 1 || sourceBlocks.size.x > 1;
    bool blocksY = destBlocks.size.y > 1 || sourceBlocks.size.y > 1;

    unsigned level = 0;
    for (; level < levels; ++level) {
        if (level) {
            destX.Halve();
            destY.Halve();
            sourceX.Halve();
            sourceY.Halve();
            // An end of 5 blocks becomes 2 then 1 as the inner end, but 3 then 2 as the outer end.
            // The blocks between the two are only partly covered by the rectangle.
            innerX1 >>= 1;
            innerY1 >>= 1;
            outerX1 = (outerX1 + 1) >> 1;
            outerY1 = (outerY1 + 1) >> 1;
            // Stops when no whole block can be left or the phases part. The starts and ends have
            // already been halved for this level, which is where the rebuilding loop picks up.
            if (innerX1 <= destX.p || innerY1 <= destY.p ||
                !PhasesAgree(destX, sourceX, destBlocks.logX, sourceBlocks.logX, blocksX) ||
                !PhasesAgree(destY, sourceY, destBlocks.logY, sourceBlocks.logY, blocksY))
                break;
        }

        unsigned innerX0 = destX.Inner(), innerY0 = destY.Inner();
        unsigned sourceX0 = sourceX.Inner(), sourceY0 = sourceY.Inner();
        // With unlike block sizes the side with the smaller blocks gives way: its start moves to
        // where the other side's first whole block begins, so both pointers address the same
        // pixels.
        if (sourceBlocks.logX < destBlocks.logX)
            sourceX0 = AlignedInner(sourceX, destX, destBlocks.logX - sourceBlocks.logX);
        else if (destBlocks.logX < sourceBlocks.logX)
            innerX0 = AlignedInner(destX, sourceX, sourceBlocks.logX - destBlocks.logX);
        if (sourceBlocks.logY < destBlocks.logY)
            sourceY0 = AlignedInner(sourceY, destY, destBlocks.logY - sourceBlocks.logY);
        else if (destBlocks.logY < sourceBlocks.logY)
            innerY0 = AlignedInner(destY, sourceY, sourceBlocks.logY - destBlocks.logY);
        // The aligned start may have moved past the inner end even though the earlier test passed.
        if (innerX1 <= innerX0 || innerY1 <= innerY0) {
            ASSERT(level); // a blit of zero width or height
            break;
        }

        ASSERT(destBits[level]);
        ASSERT(sourceBits[level]);
        uint8_t* dest =
            destBits[level] + (size_t)innerX0 * destBlocks.bytesPerBlock + (size_t)innerY0 * destPitches[level];
        const uint8_t* source =
            sourceBits[level] + (size_t)sourceX0 * sourceBlocks.bytesPerBlock + (size_t)sourceY0 * sourcePitches[level];
        // The size is in pixels and is taken from the destination; the source is read over the
        // same number of pixels.
        ImgDims size = {(innerX1 - innerX0) * destBlocks.size.x, (innerY1 - innerY0) * destBlocks.size.y};
        RunPasses(passOne, passTwo, dest, destPalette, inverse, destPitches[level], source, sourcePalette,
                  sourcePitches[level], size, scratch);

        // The partly covered border of the outer rectangle comes from the level above.
        unsigned floorX0 = destX.p, floorY0 = destY.p;
        auto regenerate = [&](unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
            ImgBltRegenerateRect(destBits, destFormat, destDims, destPitches, destBlocks.size, destBlocks.bytesPerBlock,
                                 {x0, y0, x1, y1}, level);
        };
        // The top and bottom strips span the full outer width, the side strips only the inner
        // rows, so no corner is done twice. At level 0 the edges coincide and nothing is
        // regenerated, as ImgBltRegenerateRect needs a level above. That level is complete by now,
        // borders included.
        if (floorY0 < innerY0) regenerate(floorX0, floorY0, outerX1, innerY0);
        if (innerY1 < outerY1) regenerate(floorX0, innerY1, outerX1, outerY1);
        if (floorX0 < innerX0) regenerate(floorX0, innerY0, innerX0, innerY1);
        if (innerX1 < outerX1) regenerate(innerX1, innerY0, outerX1, innerY1);
    }

    // Levels whose starts no longer fall on whole blocks of both sides are rebuilt from the level above.
    for (; level < levels; ++level) {
        // Covers the whole outer rectangle, starts rounded down and ends rounded up. The halving
        // comes after the call because the values already belong to this level on entry.
        ImgBltRegenerateRect(destBits, destFormat, destDims, destPitches, destBlocks.size, destBlocks.bytesPerBlock,
                             {destX.p, destY.p, outerX1, outerY1}, level);
        destX.p >>= 1;
        destY.p >>= 1;
        outerX1 = (outerX1 + 1) >> 1;
        outerY1 = (outerY1 + 1) >> 1;
    }

    if (inverse) ImgPalFreeInverse(inverse);
    if (passes) *passes = passTwo ? 2 : 1;
    MemFree(scratch);
}

// Rebuilds a rectangle of one destination level from the level above, which must already be
// finished. The rectangle is in blocks of the given level and must not be empty.
void ImgBltRegenerateRect(uint8_t* const* destBits, GrFormat destFormat, ImgDims destDims, const unsigned* destPitches,
                          ImgDims blockSize, unsigned bytesPerBlock, ImgRect rect, unsigned level) {
    ASSERT(MathIsPow2(destDims.x));
    ASSERT(MathIsPow2(destDims.y));
    ASSERT(rect.x1 > rect.x0);
    ASSERT(rect.y1 > rect.y0);
    ASSERT(level);
    // Block (2 x0, 2 y0) of the level above feeds block (x0, y0).
    uint8_t* bits[2] = {
        destBits[level - 1] + 2 * ((size_t)rect.x0 * bytesPerBlock + (size_t)rect.y0 * destPitches[level - 1]),
        destBits[level] + (size_t)rect.x0 * bytesPerBlock + (size_t)rect.y0 * destPitches[level],
    };
    ImgDims parent = {(rect.x1 - rect.x0) * blockSize.x * 2, (rect.y1 - rect.y0) * blockSize.y * 2};
    // Once a side of the chain has stopped halving, twice the rectangle is more than the level
    // above holds. For a side of 4 at level 3, one pixel asks for 2 and 2 << 2 = 8 exceeds 4, so
    // the side of level 2 is used instead.
    if (((uint64_t)parent.x << (level - 1)) > destDims.x) parent.x = IImg::DimAtLevel(destDims.x, level - 1);
    if (((uint64_t)parent.y << (level - 1)) > destDims.y) parent.y = IImg::DimAtLevel(destDims.y, level - 1);
    unsigned pitches[2] = {destPitches[level - 1], destPitches[level]};
    ImgMipGenerate(bits, destFormat, parent, pitches, 1, 2);
}
