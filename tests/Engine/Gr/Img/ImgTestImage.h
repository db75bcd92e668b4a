// A test image with every level in one ImgMemAlloc block, tightly packed, filled with zeros or seeded bytes.
#pragma once
#include <cstring>
#include <random>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgLocal.h"

namespace img_test {

// Owns the block behind bits, which also holds the level pointers' targets; copying is deleted
// because two owners would free it twice.
struct CTestImage {
    GrFormat format;
    ImgDims dims;
    unsigned levels;
    uint8_t** bits;

    // Bytes reads format and dims, so both must be set before the loop.
    CTestImage(GrFormat f, ImgDims d, unsigned count) : format(f), dims(d), levels(count) {
        bits = ImgMemAlloc(f, d, count, nullptr);
        for (unsigned level = 0; level < count; ++level)
            std::memset(bits[level], 0, Bytes(level));
    }
    // A fourth argument selects random filling. One generator runs on through all levels, so
    // levels differ from each other, while the same seed gives the same image on each run.
    CTestImage(GrFormat f, ImgDims d, unsigned count, unsigned seed) : format(f), dims(d), levels(count) {
        bits = ImgMemAlloc(f, d, count, nullptr);
        std::mt19937 random(seed);
        for (unsigned level = 0; level < count; ++level) {
            for (size_t i = 0; i < Bytes(level); ++i)
                bits[level][i] = (uint8_t)random();
        }
    }
    ~CTestImage() { MemFree(bits); }
    CTestImage(const CTestImage&) = delete;
    CTestImage& operator=(const CTestImage&) = delete;

    ImgDims Dims(unsigned level) const { return {IImg::DimAtLevel(dims.x, level), IImg::DimAtLevel(dims.y, level)}; }
    size_t Bytes(unsigned level) const { return ImgCalcFormatLevelSize(format, dims, level); }
    // Returns a copy that stays valid after the image is gone.
    std::vector<uint8_t> Level(unsigned level) const { return {bits[level], bits[level] + Bytes(level)}; }
};

} // namespace img_test
