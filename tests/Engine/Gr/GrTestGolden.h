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

// The pixels with a channel further than 6 from the golden image's, the wrong channels of the first eight described
// in *first; -1 when the golden image is missing or of another size.
inline long GrTestGoldenDiffers(const std::string& goldenPath, const std::vector<uint32_t>& pixels, unsigned width,
                                unsigned height, std::string* first = nullptr) {
    uint8_t** golden = nullptr;
    GrFormat format;
    ImgDims dims;
    unsigned levels;
    std::ifstream file(goldenPath, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!GrImageLoadFromMemory((unsigned)bytes.size(), bytes.data(), &golden, nullptr, &format, &dims, &levels))
        return -1;
    if (dims.x != width || dims.y != height || pixels.size() != (size_t)width * height) {
        GrImageFree(golden);
        return -1;
    }
    uint8_t** expected = GrImageAlloc(GR_FORMAT_ARGB8888, {width, height}, 1, nullptr);
    GrImageBlt(expected, nullptr, GR_FORMAT_ARGB8888, golden, nullptr, format, dims, 1, 0);
    unsigned wrong = 0;
    long wrongPixels = 0;
    for (unsigned i = 0; i < width * height; ++i) {
        bool differs = false;
        for (unsigned shift : {0u, 8u, 16u}) {
            int got = pixels[i] >> shift & 0xFF, want = ReadLe32(expected[0] + 4 * i) >> shift & 0xFF;
            if (std::abs(got - want) <= 6) continue;
            differs = true;
            if (first && wrong++ < 8)
                *first += "pixel (" + std::to_string(i % width) + ", " + std::to_string(i / width) + ") channel " +
                          std::to_string(shift / 8) + ": " + std::to_string(got) + " for " + std::to_string(want) +
                          "\n";
        }
        wrongPixels += differs;
    }
    GrImageFree(expected);
    GrImageFree(golden);
    return wrongPixels;
}

// allowedPixels: how many pixels may lie outside, for a picture whose edges a busy machine may draw a pixel apart.
inline void GrTestExpectGolden(const std::string& dir, const std::string& name, const std::vector<uint32_t>& pixels,
                               unsigned width, unsigned height, unsigned allowedPixels = 0) {
    ASSERT_EQ(pixels.size(), (size_t)width * height);
    std::string path = GrTestWriteBmp(name, pixels, width, height);
    std::string first;
    long wrongPixels = GrTestGoldenDiffers(dir + "/" + name + ".bmp", pixels, width, height, &first);
    ASSERT_GE(wrongPixels, 0) << "no golden image " << dir << "/" << name << ".bmp of " << width << "x" << height
                              << "; the read-back is " << path;
    EXPECT_LE(wrongPixels, (long)allowedPixels) << first << name;
}
