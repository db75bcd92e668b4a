#include "Engine/Gr/Img/ImgLocal.h"

namespace {
constexpr unsigned DXT5_BLOCK_BYTES = 16;
}

unsigned ImgSample(const uint8_t* bits, GrFormat format, ImgDims dims, ImgUv uv) {
    ASSERT(format == GR_FORMAT_DXT5);
    ASSERT(bits);
    ASSERT(dims.x && dims.y);
    ASSERT(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1);
    unsigned x = MathFloorUnsigned(uv.x * (float)(dims.x - 1));
    unsigned y = MathFloorUnsigned(uv.y * (float)(dims.y - 1));
    // Rows of blocks are whole blocks wide, so a width that is not a multiple of 4 still finds its block.
    unsigned blocksPerRow = (dims.x + DXT_BLOCK_CX - 1) / DXT_BLOCK_CX;
    const uint8_t* block = bits + (size_t)(x / DXT_BLOCK_CX + (y / DXT_BLOCK_CY) * blocksPerRow) * DXT5_BLOCK_BYTES;

    uint64_t indices = 0;
    for (unsigned byte = 0; byte < 6; ++byte)
        indices |= (uint64_t)block[2 + byte] << (8 * byte);
    unsigned index = (unsigned)(indices >> (((y & 3) * 4 + (x & 3)) * 3)) & 7;
    unsigned a0 = block[0], a1 = block[1];
    if (index < 2) return index ? a1 : a0;
    if (a0 > a1) return ((8 - index) * a0 + (index - 1) * a1 + 3) / 7;
    if (index >= 6) return index == 6 ? 0 : 255;
    // Rounds with 3, not the block decoder's 2.
    return ((6 - index) * a0 + (index - 1) * a1 + 3) / 5;
}
