/*
 * Turns one image level into a BMP file in memory, with the rows stored bottom up. Both entry
 * points go through Write, which first refuses what it can't store and works out the file size,
 * then fills the caller's buffer in order: headers, masks or palette, pixels. PutHeaders appends
 * field by field, so the header size that Write computes has to agree with what PutHeaders emits.
 * For paletted images EncodeRle8 can supply the pixels instead, if that makes the file smaller.
 */
#include "Engine/Gr/Img/ImgBmpLocal.h"

using namespace IImgBmp;
using IImgFile::PutLe16;
using IImgFile::PutLe32;

namespace {

constexpr unsigned LONG_RUN = 4; // equal bytes worth a run pair
constexpr unsigned MAX_RUN = 255;
constexpr unsigned MAX_LITERAL = 254; // an even count keeps the group's padding rule simple

// These formats get three channel masks after the info header. RGB555 needs none, because 16-bit
// BMP pixels without masks are read as 5-5-5.
bool HasBitFields(GrFormat format) {
    return format == GR_FORMAT_XRGB8888 || format == GR_FORMAT_RGB565 || format == GR_FORMAT_BGR888;
}

// The run-length pairs of every row, last image row first.
void EncodeRle8(const uint8_t* bits, ImgDims dims, ImgFileBytes* out) {
    uint8_t literal[MAX_LITERAL];
    unsigned literalCount = 0;
    auto flush = [&] {
        // A zero byte followed by 1 or 2 is an escape code in RLE8 (end of bitmap, delta), so one
        // or two literals must go out as pairs with a run of 1. From three on, the literal group
        // is no longer than pairs: 3 bytes take 2 + 3 + 1 padding = 6, the same as three pairs.
        if (literalCount >= 3) {
            IImgFile::Put8(out, 0);
            IImgFile::Put8(out, literalCount);
            out->AddBytes(literal, literalCount);
            if (literalCount & 1) IImgFile::Put8(out, 0);
        } else {
            for (unsigned i = 0; i < literalCount; ++i) {
                IImgFile::Put8(out, 1);
                IImgFile::Put8(out, literal[i]);
            }
        }
        literalCount = 0;
    };
    for (unsigned y = dims.y; y--;) {
        const uint8_t* row = bits + (size_t)y * dims.x;
        for (unsigned x = 0; x < dims.x;) {
            unsigned run = 1;
            // The run stays within its row and within one count byte: 300 equal pixels become a
            // run of 255 and one of 45.
            while (x + run < dims.x && run < MAX_RUN && row[x + run] == row[x])
                ++run;
            if (run >= LONG_RUN) {
                // Waiting literals lie to the left of this run, so they have to be written first.
                flush();
                IImgFile::Put8(out, run);
                IImgFile::Put8(out, row[x]);
            } else {
                for (unsigned i = 0; i < run; ++i) {
                    literal[literalCount++] = row[x];
                    if (literalCount == MAX_LITERAL) flush();
                }
            }
            x += run;
        }
        // Literals must not cross into the next row, so they are emptied before the end marker.
        flush();
        IImgFile::Put8(out, 0);
        IImgFile::Put8(out, y ? 0 : 1); // end of line; the last row ends the bitmap
    }
}

void PutHeaders(ImgFileBytes* out, uint32_t fileSize, uint32_t offsetBits, ImgDims dims, GrFormat format,
                uint32_t compression, uint32_t sizeImage, const uint32_t* palette) {
    PutLe16(out, SIGNATURE);
    PutLe32(out, fileSize);
    PutLe32(out, 0);
    PutLe32(out, offsetBits);
    PutLe32(out, INFO_BYTES);
    PutLe32(out, dims.x);
    PutLe32(out, dims.y);
    PutLe16(out, 1);
    PutLe16(out, ImgFmtGetBitCount(format));
    PutLe32(out, compression);
    PutLe32(out, sizeImage);
    PutLe32(out, 0);
    PutLe32(out, 0);
    PutLe32(out, palette ? PALETTE_ENTRIES : 0);
    PutLe32(out, palette ? PALETTE_ENTRIES : 0);
    if (compression == COMPRESSION_BITFIELDS) {
        ImgMasks masks = ImgFmtGetMasks(format);
        PutLe32(out, masks.red);
        PutLe32(out, masks.green);
        PutLe32(out, masks.blue);
    }
    if (palette) {
        for (unsigned i = 0; i < PALETTE_ENTRIES; ++i)
            PutLe32(out, palette[i] & 0x00FFFFFF); // B, G, R, 0
    }
}

bool Write(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims, unsigned levels,
           ImgFileBytes* output, bool rle) {
    if (levels != 1 || dims.x > INT32_MAX || dims.y > INT32_MAX) return false;
    if (format != GR_FORMAT_XRGB8888 && format != GR_FORMAT_RGB888 && format != GR_FORMAT_RGB565 &&
        format != GR_FORMAT_RGB555 && format != GR_FORMAT_BGR888 && format != GR_FORMAT_P8)
        return false;
    const uint32_t* filePalette = format == GR_FORMAT_P8 ? palette : nullptr;
    ASSERT(filePalette || format != GR_FORMAT_P8);
    uint32_t compression = HasBitFields(format) ? COMPRESSION_BITFIELDS : COMPRESSION_NONE;
    // Must count exactly what PutHeaders writes, as the pixel offset and the zero fill below are
    // derived from it.
    unsigned headerBytes = FILE_HEADER_BYTES + INFO_BYTES + (compression == COMPRESSION_BITFIELDS ? MASK_BYTES : 0) +
                           (filePalette ? 4 * PALETTE_ENTRIES : 0);
    unsigned bpp = IImgFile::BytesPerPixel(format);
    uint64_t stride = RowStride(dims.x, ImgFmtGetBitCount(format));
    uint64_t offsetBits = (headerBytes + ROW_ALIGNMENT - 1) & ~(ROW_ALIGNMENT - 1);
    uint64_t fileSize = offsetBits + stride * dims.y;
    // Tested before the buffer is truncated, so a refused image leaves the output as it was.
    if (fileSize >= MAX_ALLOC) return false;

    output->Trunc(0);
    if (rle && format == GR_FORMAT_P8) {
        ImgFileBytes coded;
        EncodeRle8(levelTable[0], dims, &coded);
        // The codes were built in a separate buffer, so output is still empty here. If they don't
        // make the file strictly smaller, they are dropped and the plain layout below is written.
        if (headerBytes + (uint64_t)coded.Count() < fileSize) {
            PutHeaders(output, headerBytes + coded.Count(), headerBytes, dims, format, COMPRESSION_RLE8, coded.Count(),
                       filePalette);
            output->AddBytes(coded.Ptr(), coded.Count());
            return true;
        }
    }
    PutHeaders(output, (uint32_t)fileSize, (uint32_t)offsetBits, dims, format, compression, (uint32_t)(stride * dims.y),
               filePalette);
    // Fills the gap up to the aligned pixel start and the whole pixel area. The loop then copies
    // pixel bytes alone, so row padding stays zero: 3 pixels of 3 bytes fill 9 bytes of their
    // stride.
    IImgFile::PutZeros(output, (unsigned)(fileSize - headerBytes));
    for (unsigned y = 0; y < dims.y; ++y) {
        std::memcpy(output->Ptr() + offsetBits + (size_t)y * stride,
                    IImgFile::Row(levelTable[0], dims, bpp, dims.y - 1 - y), (size_t)dims.x * bpp);
    }
    return true;
}

} // namespace

bool ImgBmpWrite(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                 unsigned levels, ImgFileBytes* output) {
    return Write(levelTable, palette, format, dims, levels, output, false);
}

// Run-length coding applies to P8 alone; other formats give the same file as ImgBmpWrite.
bool ImgBmpWriteRle(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                    unsigned levels, ImgFileBytes* output) {
    return Write(levelTable, palette, format, dims, levels, output, true);
}
