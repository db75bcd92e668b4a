// Cubic rescaling (the loading screen's capture among it) beside stb_image_resize, and TGA and BMP reading beside
// stb_image, on one seeded image each.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Mem.h"
#include "Bench.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFile.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

namespace {

// A smooth picture with a translucent band, with some grain or in flat bands (which run-length coding shrinks):
// ARGB 8888 words, rows top to bottom.
std::vector<uint32_t> Picture(unsigned width, unsigned height, unsigned seed, bool grain) {
    std::mt19937 random(seed);
    std::vector<uint32_t> words(width * height);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            double u = (double)x / width, v = (double)y / height;
            unsigned r = (unsigned)(127 + 120 * std::sin(6.28 * (u + v)));
            r = grain ? r + random() % 4 : r & 0xF0;
            unsigned g = (unsigned)(255 * u) & 0xF0, b = (unsigned)(255 * v);
            unsigned a = y > height / 2 && y < height * 3 / 4 ? 128 + (x & 63) : 255;
            words[y * width + x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    return words;
}

void Fail(const char* kernel, const char* what) {
    std::fprintf(stderr, "%s: %s\n", kernel, what);
    std::exit(1);
}

// Ours through GrImageScale, the loading screen's capture route, with the sharpness given; stb with Catmull-Rom
// (sharpness 0.5), edges wrapping, colour weighted by alpha as ours does. stb widens its kernel when it shrinks,
// and its cubic is ours only at sharpness 0.5, so the results differ by the RMSE noted, not bit for bit.
void Scale(const char* kernel, ImgDims source, ImgDims dest, float sharpness) {
    static std::vector<std::vector<uint32_t>> buffers; // kept for the benchmark's lifetime
    buffers.push_back(Picture(source.x, source.y, source.x, true));
    const uint8_t* input = (const uint8_t*)buffers.back().data();
    buffers.emplace_back(dest.x * dest.y);
    uint8_t* ours = (uint8_t*)buffers.back().data();
    buffers.emplace_back(dest.x * dest.y);
    uint8_t* theirs = (uint8_t*)buffers.back().data();
    auto runOurs = [=] {
        uint8_t* const destBits[1] = {ours};
        const uint8_t* const sourceBits[1] = {input};
        GrImageScale(destBits, nullptr, GR_FORMAT_ARGB8888, dest, sourceBits, nullptr, GR_FORMAT_ARGB8888, source,
                     sharpness);
        benchmark::DoNotOptimize(ours);
    };
    auto runTheirs = [=] {
        stbir_resize_uint8_generic(input, (int)source.x, (int)source.y, 0, theirs, (int)dest.x, (int)dest.y, 0, 4, 3, 0,
                                   STBIR_EDGE_WRAP, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::DoNotOptimize(theirs);
    };
    runOurs();
    runTheirs();
    double squares = 0;
    for (size_t i = 0; i < (size_t)dest.x * dest.y * 4; ++i)
        squares += ((double)ours[i] - theirs[i]) * ((double)ours[i] - theirs[i]);
    double rmse = std::sqrt(squares / ((double)dest.x * dest.y * 4));
    if (rmse > 8) Fail(kernel, "results differ beyond the kernels' difference");
    BenchNote(kernel, "rmse", rmse);
    BenchPair(kernel, "stb_image_resize", (int64_t)dest.x * dest.y, "pixels", runOurs, runTheirs);
}

// A file read as the image loader reads it (probe, allocate, read, free) beside stb_image's load and free;
// both must give the same pixels (stb in R, G, B[, A] order).
void Read(const char* kernel, const std::vector<uint8_t>& file, unsigned components,
          bool (*probe)(const uint8_t*, unsigned, GrFormat*, ImgDims*, unsigned*),
          bool (*reader)(const uint8_t*, unsigned, GrFormat, ImgDims, unsigned, uint8_t* const*, uint32_t*)) {
    const uint8_t* data = file.data();
    const unsigned bytes = (unsigned)file.size();
    auto load = [=](uint8_t*** bits, ImgDims* dims) {
        GrFormat format;
        unsigned levels;
        if (!probe(data, bytes, &format, dims, &levels)) return false;
        *bits = ImgMemAlloc(format, *dims, levels, nullptr);
        return reader(data, bytes, format, *dims, levels, *bits, nullptr);
    };
    uint8_t** bits = nullptr;
    ImgDims dims;
    if (!load(&bits, &dims)) Fail(kernel, "ours refuses the file");
    int width, height, channels;
    uint8_t* pixels = stbi_load_from_memory(data, (int)bytes, &width, &height, &channels, (int)components);
    if (!pixels || (unsigned)width != dims.x || (unsigned)height != dims.y) Fail(kernel, stbi_failure_reason());
    for (size_t p = 0; p < (size_t)width * height; ++p) {
        const uint8_t* own = bits[0] + p * components;
        const uint8_t* other = pixels + p * components;
        if (own[0] != other[2] || own[1] != other[1] || own[2] != other[0] || (components == 4 && own[3] != other[3]))
            Fail(kernel, "results differ");
    }
    stbi_image_free(pixels);
    MemFree(bits);
    BenchPair(
        kernel, "stb_image", (int64_t)dims.x * dims.y, "pixels",
        [=] {
            uint8_t** image = nullptr;
            ImgDims size;
            load(&image, &size);
            benchmark::DoNotOptimize(image);
            MemFree(image);
        },
        [=] {
            int w, h, n;
            uint8_t* image = stbi_load_from_memory(data, (int)bytes, &w, &h, &n, (int)components);
            benchmark::DoNotOptimize(image);
            stbi_image_free(image);
        });
}

// A file written by our writer from the banded picture; kept for the benchmark's lifetime.
std::vector<uint8_t>& File(GrFormat format, bool (*writer)(const uint8_t* const*, const uint32_t*, GrFormat, ImgDims,
                                                           unsigned, ImgFileBytes*)) {
    static std::deque<std::vector<uint8_t>> files; // references stay valid as files are added
    constexpr ImgDims DIMS = {1024, 1024};
    std::vector<uint32_t> picture = Picture(DIMS.x, DIMS.y, 7, false);
    std::vector<uint8_t> pixels(DIMS.x * DIMS.y * 4);
    uint8_t* dest[1] = {pixels.data()};
    const uint8_t* source[1] = {(const uint8_t*)picture.data()};
    ImgBltLevels(dest, nullptr, format, nullptr, source, nullptr, GR_FORMAT_ARGB8888, nullptr, DIMS, 1, 0, nullptr);
    ImgFileBytes file;
    if (!writer(dest, nullptr, format, DIMS, 1, &file)) Fail("file", "not written");
    files.emplace_back(file.Ptr(), file.Term());
    return files.back();
}

} // namespace

BENCH_REGISTER(ImageFile) {
    Scale("scale_2048_to_1024", {2048, 2048}, {1024, 1024}, 0.5f);
    Scale("scale_1000x700_to_640x480", {1000, 700}, {640, 480}, 0.5f);
    // The loading screen's still of a full-HD back buffer, into the power-of-two texture it shows.
    Scale("capture_1920x1080_to_2048x2048", {1920, 1080}, {2048, 2048}, 0);
    const std::vector<uint8_t>& tga = File(GR_FORMAT_ARGB8888, ImgTgaWrite);
    if (!(tga[2] & 8)) Fail("tga_read_rle_argb8888", "the file is not run-length coded");
    Read("tga_read_rle_argb8888", tga, 4, ImgTgaProbe, ImgTgaRead);
    // stb takes the pixels only right after the headers: without the writer's padding to 56 bytes.
    std::vector<uint8_t>& bmp = File(GR_FORMAT_RGB888, ImgBmpWrite);
    bmp.erase(bmp.begin() + 54, bmp.begin() + 56);
    WriteLe32(bmp.data() + 2, (uint32_t)bmp.size());
    WriteLe32(bmp.data() + 10, 54);
    Read("bmp_read_rgb888", bmp, 3, ImgBmpProbe, ImgBmpRead);
}
