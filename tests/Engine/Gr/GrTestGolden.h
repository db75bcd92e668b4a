// Pictures read back from a device, and compared with golden images: the read-back (ARGB 8888, top row first) is
// written as <name>.bmp into the build folder beside the test program, so a person can look at it or take it as the
// new golden image, and every colour channel of every pixel must lie within 6 of <dir>/<name>.bmp. Both files
// are read and written at once, outside the program's file layer, so that a death-test child may end right after.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/GrImage.h"
#include "Support/BuildFolder.h"

// Writes the read-back as <name>.bmp into the build folder; its path.
inline std::string GrTestWriteBmp(const std::string& name, const std::vector<uint32_t>& pixels, unsigned width,
                                  unsigned height) {
    std::string path = BuildFolderFile((name + ".bmp").c_str());
    uint8_t* level = (uint8_t*)pixels.data();
    ImgFileBytes bytes;
    EXPECT_TRUE(GrImageSave(&bytes, std::u16string(path.begin(), path.end()).c_str(), &level, nullptr,
                            GR_FORMAT_XRGB8888, {width, height}, 1));
    std::ofstream(path, std::ios::binary).write((const char*)bytes.Ptr(), bytes.Count());
    return path;
}

// allowedPixels: how many pixels may lie outside, for a picture whose edges a busy machine may draw a pixel apart.
inline void GrTestExpectGolden(const std::string& dir, const std::string& name, const std::vector<uint32_t>& pixels,
                               unsigned width, unsigned height, unsigned allowedPixels = 0) {
    ASSERT_EQ(pixels.size(), (size_t)width * height);
    std::string path = GrTestWriteBmp(name, pixels, width, height);
    std::string goldenPath = dir + "/" + name + ".bmp";
    uint8_t** golden = nullptr;
    GrFormat format;
    ImgDims dims;
    unsigned levels;
    std::ifstream file(goldenPath, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(GrImageLoadFromMemory((unsigned)bytes.size(), bytes.data(), &golden, nullptr, &format, &dims, &levels))
        << "no golden image " << goldenPath << "; the read-back is " << path;
    ASSERT_EQ(dims.x, width);
    ASSERT_EQ(dims.y, height);
    uint8_t** expected = GrImageAlloc(GR_FORMAT_ARGB8888, {width, height}, 1, nullptr);
    GrImageBlt(expected, nullptr, GR_FORMAT_ARGB8888, golden, nullptr, format, dims, 1, 0);
    unsigned wrong = 0, wrongPixels = 0;
    std::string first; // the first wrong channels
    for (unsigned i = 0; i < width * height; ++i) {
        bool differs = false;
        for (unsigned shift : {0u, 8u, 16u}) {
            int got = pixels[i] >> shift & 0xFF, want = ReadLe32(expected[0] + 4 * i) >> shift & 0xFF;
            if (std::abs(got - want) <= 6) continue;
            differs = true;
            if (wrong++ < 8)
                first += name + " pixel (" + std::to_string(i % width) + ", " + std::to_string(i / width) +
                         ") channel " + std::to_string(shift / 8) + ": " + std::to_string(got) + " for " +
                         std::to_string(want) + "\n";
        }
        wrongPixels += differs;
    }
    EXPECT_LE(wrongPixels, allowedPixels) << first << name;
    GrImageFree(expected);
    GrImageFree(golden);
}
