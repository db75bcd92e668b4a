// Inside the BMP codec: the fields of the two headers.
#pragma once
#include "Engine/Gr/Img/ImgFileLocal.h"

namespace IImgBmp {

constexpr unsigned SIGNATURE = 0x4D42; // "BM"
constexpr unsigned FILE_HEADER_BYTES = 14;
constexpr unsigned INFO_BYTES = 40;
constexpr unsigned MASK_BYTES = 12; // red, green, blue after a 40-byte header
constexpr unsigned PALETTE_ENTRIES = 256;
constexpr unsigned ROW_ALIGNMENT = 4;

enum : uint32_t {
    COMPRESSION_NONE = 0,
    COMPRESSION_RLE8 = 1,
    COMPRESSION_BITFIELDS = 3,
};

// Field offsets from the start of the file.
enum : unsigned {
    AT_FILE_SIZE = 2,
    AT_RESERVED = 6,
    AT_OFFSET_BITS = 10,
    AT_INFO_SIZE = 14,
    AT_WIDTH = 18,
    AT_HEIGHT = 22,
    AT_PLANES = 26,
    AT_BIT_COUNT = 28,
    AT_COMPRESSION = 30,
    AT_SIZE_IMAGE = 34,
    AT_COLORS_USED = 46,
    AT_RED_MASK = 54,
    AT_GREEN_MASK = 58,
    AT_BLUE_MASK = 62,
    AT_ALPHA_MASK = 66,
};

// Bytes of a stored row: padded to 4.
inline uint64_t RowStride(uint64_t width, unsigned bitCount) {
    return (width * bitCount / 8 + ROW_ALIGNMENT - 1) & ~(uint64_t)(ROW_ALIGNMENT - 1);
}

} // namespace IImgBmp
