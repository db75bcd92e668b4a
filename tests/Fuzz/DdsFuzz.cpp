// DDS files: whatever the bytes, probe and readers (plain and cube) stay inside the data and the image, and
// what they read writes back to a file that probes the same.
#include "ImgFileFuzz.h"

namespace {

bool Probe(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels) {
    return ImgDdsProbe(data, bytes, format, dims, levels, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    img_fuzz::Run(data, size, Probe, ImgDdsRead, ImgDdsWrite);
    GrFormat format;
    ImgDims dims;
    unsigned levels, kind;
    if (size > (1u << 24) || !ImgDdsProbe(data, (unsigned)size, &format, &dims, &levels, &kind) ||
        kind != IMG_DDS_CUBE || ImgCalcLevelCount(dims) >= MAX_LEVEL_COUNT ||
        (uint64_t)dims.x * dims.y > img_fuzz::MAX_PIXELS)
        return 0;
    uint8_t*** faces = ImgMemAllocCube(format, dims, levels);
    img_fuzz::Check(ImgDdsReadCube(data, (unsigned)size, format, dims, levels, faces));
    MemFree(faces);
    return 0;
}
