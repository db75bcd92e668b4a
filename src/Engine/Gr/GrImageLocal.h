// Inside the image entry points: the readers in the order their probes are asked. Data of the product; tests
// put recording entries in their place.
#pragma once
#include "Engine/Gr/GrImage.h"

namespace IGr {

struct CImageReader {
    const char* name;
    bool (*probe)(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels);
    bool (*read)(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                 uint8_t* const* levelTable, uint32_t* palette);
};
constexpr unsigned IMAGE_READERS = 7;
extern CImageReader g_imageReaders[IMAGE_READERS];

} // namespace IGr
