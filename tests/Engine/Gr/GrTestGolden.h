// Pictures read back from a device, and compared with golden images: the read-back (ARGB 8888, top row first) is
// written as <name>.bmp into the build folder beside the test program, so a person can look at it or take it as the
// new golden image, and every colour channel of every pixel must lie within 6 of <dir>/<name>.bmp; a failure keeps
// <name>.actual.bmp beside <name>.golden.bmp there. Both files
// are read and written at once, outside the program's file layer, so that a death-test child may end right after.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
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

// What differs from a golden image: the pixels with a channel further than 6 from the golden image's (-1 when the
// golden image is missing or of another size), the largest difference of a channel, and the first eight wrong
// channels described.
struct GrTestGoldenDiff {
    long pixels = -1;
    int largest = 0;
    std::string first;
};

inline GrTestGoldenDiff GrTestGoldenCompare(const std::string& goldenPath, const std::vector<uint32_t>& pixels,
                                            unsigned width, unsigned height) {
    GrTestGoldenDiff diff;
    uint8_t** golden = nullptr;
    GrFormat format;
    ImgDims dims;
    unsigned levels;
    std::ifstream file(goldenPath, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!GrImageLoadFromMemory((unsigned)bytes.size(), bytes.data(), &golden, nullptr, &format, &dims, &levels))
        return diff;
    if (dims.x != width || dims.y != height || pixels.size() != (size_t)width * height) {
        GrImageFree(golden);
        return diff;
    }
    uint8_t** expected = GrImageAlloc(GR_FORMAT_ARGB8888, {width, height}, 1, nullptr);
    GrImageBlt(expected, nullptr, GR_FORMAT_ARGB8888, golden, nullptr, format, dims, 1, 0);
    unsigned wrong = 0;
    diff.pixels = 0;
    for (unsigned i = 0; i < width * height; ++i) {
        bool differs = false;
        for (unsigned shift : {0u, 8u, 16u}) {
            int got = pixels[i] >> shift & 0xFF, want = ReadLe32(expected[0] + 4 * i) >> shift & 0xFF;
            if (std::abs(got - want) > diff.largest) diff.largest = std::abs(got - want);
            if (std::abs(got - want) <= 6) continue;
            differs = true;
            if (wrong++ < 8)
                diff.first += "pixel (" + std::to_string(i % width) + ", " + std::to_string(i / width) + ") channel " +
                              std::to_string(shift / 8) + ": " + std::to_string(got) + " for " + std::to_string(want) +
                              "\n";
        }
        diff.pixels += differs;
    }
    GrImageFree(expected);
    GrImageFree(golden);
    return diff;
}

// The pixels with a channel further than 6 from the golden image's; -1 when it is missing or of another size.
inline long GrTestGoldenDiffers(const std::string& goldenPath, const std::vector<uint32_t>& pixels, unsigned width,
                                unsigned height) {
    return GrTestGoldenCompare(goldenPath, pixels, width, height).pixels;
}

// Empty when the picture agrees with <dir>/<name>.bmp; else what differs, said so that the process which reports the
// failure can show it (a test's child passes it on), with the read-back kept in the build folder as
// <name>.actual.bmp beside a copy of the golden image, <name>.golden.bmp. allowedPixels: how many pixels may lie
// outside, for a picture whose edges a busy machine may draw a pixel apart.
inline std::string GrTestGoldenReport(const std::string& dir, const std::string& name,
                                      const std::vector<uint32_t>& pixels, unsigned width, unsigned height,
                                      unsigned allowedPixels = 0) {
    GrTestWriteBmp(name, pixels, width, height);
    std::string goldenPath = dir + "/" + name + ".bmp";
    GrTestGoldenDiff diff = GrTestGoldenCompare(goldenPath, pixels, width, height);
    if (diff.pixels >= 0 && diff.pixels <= (long)allowedPixels) return {};
    std::string actual = GrTestWriteBmp(name + ".actual", pixels, width, height);
    if (diff.pixels < 0)
        return "picture " + name + ": no golden image " + goldenPath + " of " + std::to_string(width) + "x" +
               std::to_string(height) + "; the read-back is " + actual + "\n";
    std::string golden = BuildFolderFile((name + ".golden.bmp").c_str());
    std::ofstream(golden, std::ios::binary) << std::ifstream(goldenPath, std::ios::binary).rdbuf();
    return "picture " + name + ": " + std::to_string(diff.pixels) + " pixels differ from the golden image (" +
           std::to_string(allowedPixels) + " may), the largest difference of a channel " +
           std::to_string(diff.largest) + "; " + actual + " beside " + golden + "\n" + diff.first;
}

inline void GrTestExpectGolden(const std::string& dir, const std::string& name, const std::vector<uint32_t>& pixels,
                               unsigned width, unsigned height, unsigned allowedPixels = 0) {
    ASSERT_EQ(pixels.size(), (size_t)width * height);
    std::string report = GrTestGoldenReport(dir, name, pixels, width, height, allowedPixels);
    if (report.empty()) return;
    ADD_FAILURE() << report;
    // A death test's parent shows its child's standard error only.
    if (testing::internal::InDeathTestChild()) fprintf(stderr, "%s", report.c_str());
}
