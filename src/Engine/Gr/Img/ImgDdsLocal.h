// Inside the DDS codec: the header's fields and flags.
#pragma once
#include "Engine/Gr/Img/ImgFileLocal.h"

namespace IImgDds {

constexpr uint32_t MAGIC = 0x20534444; // "DDS "
constexpr unsigned HEADER_SIZE = 124;
// Parse takes this exact size as well as anything from HEADER_SIZE up.
constexpr unsigned OLD_HEADER_SIZE = 120;
constexpr unsigned FILE_HEADER_BYTES = 4 + HEADER_SIZE;
constexpr unsigned PIXEL_FORMAT_SIZE = 32;
constexpr unsigned CUBE_FACES = 6;

// Byte offsets from the start of the file, so they include the 4 magic bytes.
enum : unsigned {
    AT_SIZE = 4,
    AT_FLAGS = 8,
    AT_HEIGHT = 12,
    AT_WIDTH = 16,
    // Holds bytes per row, or for compressed formats the byte size of the largest level;
    // FLAG_PITCH and FLAG_LINEAR_SIZE tell which.
    AT_PITCH = 20,
    AT_MIP_COUNT = 28,
    AT_PF_SIZE = 76,
    AT_PF_FLAGS = 80,
    AT_FOURCC = 84,
    AT_BIT_COUNT = 88,
    AT_RED_MASK = 92,
    AT_GREEN_MASK = 96,
    AT_BLUE_MASK = 100,
    AT_ALPHA_MASK = 104,
    AT_CAPS = 108,
    AT_CAPS2 = 112,
};

enum : uint32_t {
    FLAG_CAPS = 0x1,
    FLAG_HEIGHT = 0x2,
    FLAG_WIDTH = 0x4,
    FLAG_PITCH = 0x8,
    FLAG_PIXEL_FORMAT = 0x1000,
    FLAG_MIP_COUNT = 0x20000,
    FLAG_LINEAR_SIZE = 0x80000,
};
enum : uint32_t {
    PF_ALPHA_PIXELS = 0x1,
    PF_ALPHA = 0x2,
    PF_FOURCC = 0x4,
    PF_RGB = 0x40,
    PF_LUMINANCE = 0x20000,
    PF_BUMP = 0x80000,
};
enum : uint32_t {
    CAPS_COMPLEX = 0x8,
    CAPS_TEXTURE = 0x1000,
    CAPS_MIP_MAP = 0x400000,
    CAPS2_CUBE = 0x200,
    // One bit for each of the six cube faces, 0x400 to 0x8000.
    CAPS2_FACES = 0xFC00,
    CAPS2_VOLUME = 0x200000,
};

} // namespace IImgDds
