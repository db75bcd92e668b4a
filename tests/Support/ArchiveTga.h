// Art written into the default archive by file id, as an uncompressed true-colour TGA with alpha, rows top down:
// the form the device shows at once from a test's content.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Img/Img.h"

// Each pixel's 0xAARRGGBB from its place; a model file's interface picture is its stream 1.
inline void ArchiveWriteTga(uint32_t fileId, ImgDims dims, const std::function<uint32_t(unsigned, unsigned)>& at,
                            unsigned stream = 0) {
    std::vector<uint8_t> tga(18 + (size_t)dims.x * dims.y * 4);
    tga[2] = 2; // uncompressed true colour
    WriteLe16(&tga[12], (uint16_t)dims.x);
    WriteLe16(&tga[14], (uint16_t)dims.y);
    tga[16] = 32;
    tga[17] = 0x28; // alpha bits, rows top down
    for (unsigned y = 0; y < dims.y; ++y)
        for (unsigned x = 0; x < dims.x; ++x)
            WriteLe32(&tga[18 + 4 * ((size_t)y * dims.x + x)], at(x, y));
    HFile file = FileOpenArchive(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file) << fileId;
    FileWrite(file, tga.data(), (unsigned)tga.size());
    HandleClose(file);
}
