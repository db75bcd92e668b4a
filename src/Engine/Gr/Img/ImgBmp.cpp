#include "Engine/Gr/Img/ImgBmpLocal.h"

using namespace IImgBmp;
using IImgFile::CData;

namespace {

struct CHeader {
    IImgFile::CProbed image;
    unsigned bitCount;
    uint32_t infoSize, compression, offsetBits;
    uint64_t paletteStart; // after the headers and masks
};

// The probe's checks; the reader repeats them to find its fields again.
bool Parse(const CData& file, CHeader* header) {
    if (file.bytes < 30 || file.Le16(0) != SIGNATURE || file.Le32(AT_FILE_SIZE) != file.bytes || file.Le32(AT_RESERVED))
        return false;
    uint32_t infoSize = file.Le32(AT_INFO_SIZE), offsetBits = file.Le32(AT_OFFSET_BITS);
    unsigned bitCount = file.Le16(AT_BIT_COUNT);
    // The pixels lie inside the data, so every header field before them does too.
    if (infoSize <= 15 || infoSize > file.bytes || offsetBits < (uint64_t)infoSize + FILE_HEADER_BYTES ||
        offsetBits > file.bytes || file.Le16(AT_PLANES) != 1)
        return false;
    if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) return false;

    bool fullInfo = infoSize >= INFO_BYTES;
    uint32_t compression = fullInfo ? file.Le32(AT_COMPRESSION) : COMPRESSION_NONE;
    uint32_t colorsUsed = fullInfo ? file.Le32(AT_COLORS_USED) : 0;
    uint32_t sizeImage = fullInfo ? file.Le32(AT_SIZE_IMAGE) : 0;
    GrFormat format;
    if (compression == COMPRESSION_NONE || (compression == COMPRESSION_RLE8 && bitCount == 8)) {
        format = bitCount == 8 ? GR_FORMAT_P8 : bitCount == 16 ? GR_FORMAT_RGB555 : GR_FORMAT_RGB888;
    } else if (compression == COMPRESSION_BITFIELDS) {
        if (file.bytes <= 65) return false;
        ImgMasks masks = {file.Le32(AT_BLUE_MASK), file.Le32(AT_GREEN_MASK), file.Le32(AT_RED_MASK),
                          infoSize >= 56 ? file.Le32(AT_ALPHA_MASK) : 0};
        if (bitCount == 8 && colorsUsed && !masks.blue && !masks.green && !masks.red && !masks.alpha)
            format = GR_FORMAT_P8;
        else
            format = IImgFile::FindFormat(masks, 0, bitCount);
        if (format == GR_FORMATS) return false;
    } else {
        return false;
    }

    uint64_t paletteStart = FILE_HEADER_BYTES + infoSize +
                            (infoSize == INFO_BYTES && compression == COMPRESSION_BITFIELDS ? MASK_BYTES : 0);
    if (format == GR_FORMAT_P8 &&
        (!fullInfo || offsetBits < paletteStart || offsetBits - paletteStart < 4ull * colorsUsed))
        return false;
    if (file.bytes < (uint64_t)offsetBits + sizeImage) return false;

    ImgDims dims = {file.Le32(AT_WIDTH), file.Le32(AT_HEIGHT)};
    if (!dims.x || !dims.y) return false;
    if (compression != COMPRESSION_RLE8) {
        uint64_t needed = dims.y * RowStride(dims.x, bitCount);
        if (sizeImage && sizeImage < needed) return false;
        // The pixels themselves must be there, whatever the size field says.
        if (file.bytes - offsetBits < needed) return false;
    }
    *header = {{format, dims, 1}, bitCount, infoSize, compression, offsetBits, paletteStart};
    return true;
}

// Run-length pairs into rows stored bottom-up. A row that the runs fill is complete; pixels beyond it are dropped
// until the next end of line, which then does nothing else. An end of line fills the rest of its row with 255
// unless it stands at the start of a row with no end of line before it there. Data that ends reads as zeros.
void ReadRle8(const CData& file, uint64_t at, ImgDims dims, uint8_t* bits) {
    const uint64_t total = (uint64_t)dims.x * dims.y;
    unsigned x = 0, y = 0;
    bool dropping = false, lineEnded = false;
    auto row = [&](unsigned fileRow) { return bits + (size_t)(dims.y - 1 - fileRow) * dims.x; };
    auto put = [&](uint8_t value) {
        if (dropping || y >= dims.y) return;
        row(y)[x] = value;
        lineEnded = false;
        if (++x == dims.x) {
            x = 0;
            ++y;
            dropping = true;
        }
    };
    // Sets the pixels from the current position up to a linear position (clamped to the image).
    auto fillTo = [&](uint64_t end, uint8_t value) {
        if (end > total) end = total;
        for (uint64_t p = (uint64_t)y * dims.x + x; p < end; ++p)
            row((unsigned)(p / dims.x))[p % dims.x] = value;
        y = (unsigned)(end / dims.x);
        x = (unsigned)(end % dims.x);
        dropping = lineEnded = false;
    };

    while (y < dims.y) {
        unsigned count = file.At(at), value = file.At(at + 1);
        at += 2;
        if (count) {
            while (count--)
                put((uint8_t)value);
        } else if (value == 0) { // end of line
            if (dropping) {
                dropping = false;
                lineEnded = true;
            } else if (x || lineEnded) {
                fillTo(((uint64_t)y + 1) * dims.x, 255);
            } else {
                lineEnded = true;
            }
        } else if (value == 1) { // end of bitmap
            fillTo(total, 255);
        } else if (value == 2) { // delta
            uint64_t skip = file.At(at) + (uint64_t)file.At(at + 1) * dims.x;
            at += 2;
            fillTo((uint64_t)y * dims.x + x + skip, 0);
        } else {
            for (unsigned i = 0; i < value; ++i)
                put(file.At(at + i));
            at += value + (value & 1);
        }
    }
}

} // namespace

bool ImgBmpProbe(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels) {
    CHeader header;
    return Parse({data, bytes}, &header) && header.image.Report(format, dims, levels);
}

bool ImgBmpRead(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                uint8_t* const* levelTable, uint32_t* palette) {
    ASSERT(levels == 1);
    CData file = {data, bytes};
    CHeader header;
    if (!Parse(file, &header) || !header.image.Matches(format, dims, levels))
        return IImgFile::Refuse("BMP", "ImgBmpProbe");

    if (palette) {
        uint64_t entries = (header.offsetBits - header.paletteStart) / 4;
        if (entries > PALETTE_ENTRIES) entries = PALETTE_ENTRIES;
        for (unsigned i = 0; i < PALETTE_ENTRIES; ++i) {
            uint64_t at = header.paletteStart + 4 * i;
            palette[i] =
                i < entries ? 0xFF000000 | file.At(at + 2) << 16 | file.At(at + 1) << 8 | file.At(at) : 0xFF000000;
        }
    }

    unsigned sourceBpp = header.bitCount / 8, destBpp = IImgFile::BytesPerPixel(format);
    if (header.infoSize >= INFO_BYTES && header.compression == COMPRESSION_RLE8) {
        ASSERT(destBpp == 1);
        ReadRle8(file, header.offsetBits, dims, levelTable[0]);
        return true;
    }
    uint64_t stride = RowStride(dims.x, header.bitCount);
    if (bytes - header.offsetBits < dims.y * stride)
        return IImgFile::Refuse("BMP", "bytes - fileHeader.offsetBits >= dims.y * rowStride");
    for (unsigned y = 0; y < dims.y; ++y) {
        const uint8_t* source = data + header.offsetBits + (size_t)y * stride;
        uint8_t* dest = IImgFile::Row(levelTable[0], dims, destBpp, dims.y - 1 - y);
        if (sourceBpp == destBpp) {
            std::memcpy(dest, source, (size_t)dims.x * destBpp);
        } else {
            // A wider file pixel keeps its low bytes (32-bit data read as RGB 888 drops the fourth).
            for (unsigned x = 0; x < dims.x; ++x)
                std::memcpy(dest + (size_t)x * destBpp, source + (size_t)x * sourceBpp, destBpp);
        }
    }
    return true;
}
