// JPEG files through stb_image_write, compiled here with its functions kept private to this file.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgFileLocal.h"

namespace {

constexpr int QUALITY = 95;
constexpr int COMPONENTS = 3; // the encoder takes R, G, B bytes

void Append(void* context, void* data, int size) {
    ((ImgFileBytes*)context)->AddBytes(data, (unsigned)size);
}

} // namespace

bool ImgJpegWrite(const uint8_t* const* levelTable, const uint32_t*, GrFormat format, ImgDims dims, unsigned levels,
                  ImgFileBytes* output) {
    if (format != GR_FORMAT_XRGB8888 || levels != 1 || !dims.x || !dims.y) return false;
    if (dims.x > INT32_MAX / COMPONENTS || dims.y > INT32_MAX) return false;
    const uint64_t pixels = (uint64_t)dims.x * dims.y;
    if (pixels * COMPONENTS >= MAX_ALLOC) return false;

    // XRGB words hold B, G, R, X in memory.
    TArray<uint8_t> rgb;
    rgb.SetCount((unsigned)(pixels * COMPONENTS));
    const uint8_t* source = levelTable[0];
    uint8_t* dest = rgb.Ptr();
    for (uint64_t p = 0; p < pixels; ++p, source += 4, dest += COMPONENTS) {
        dest[0] = source[2];
        dest[1] = source[1];
        dest[2] = source[0];
    }
    output->Trunc(0);
    return stbi_write_jpg_to_func(Append, output, (int)dims.x, (int)dims.y, COMPONENTS, rgb.Ptr(), QUALITY) != 0;
}
