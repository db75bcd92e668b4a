// Pixel-format conversions of a 1024 x 1024 image beside libyuv's conversions between the same layouts; the
// rules written out per pixel (divisions and all) check our results, as libyuv rounds its own way (its grey is
// full-range BT.601).
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Bench.h"
#include "Engine/Gr/Img/Img.h"

namespace {

constexpr unsigned SIDE = 1024;
// 1,048,576 pixels: the images here, the naive loops and the pixel count given to BenchPair all
// rest on it, and an ARGB 8888 buffer takes 4 MiB.
constexpr unsigned PIXELS = SIDE * SIDE;

// Random ARGB 8888 words, and the same image already in each smaller format.
struct Input {
    std::vector<uint32_t> argb;
    std::vector<uint16_t> rgb565, argb4444;
    std::vector<uint8_t> l8;
};

const Input& GetInput() {
    // Filled once, on the first call, and static because the timed lambdas keep raw pointers into
    // these vectors.
    static Input input = [] {
        Input in;
        // A fixed seed gives the same pixels on every run, so timings stay comparable.
        std::mt19937 random(1234);
        in.argb.resize(PIXELS);
        for (uint32_t& word : in.argb)
            word = (uint32_t)random();
        in.rgb565.resize(PIXELS);
        in.argb4444.resize(PIXELS);
        in.l8.resize(PIXELS);
        // The smaller formats get draws of their own, so their fields take arbitrary values;
        // reordering the draws changes the inputs.
        for (unsigned i = 0; i < PIXELS; ++i) {
            in.rgb565[i] = (uint16_t)(random() & 0xffff);
            in.argb4444[i] = (uint16_t)(random() & 0xffff);
            in.l8[i] = (uint8_t)random();
        }
        return in;
    }();
    return input;
}

void Blit(GrFormat destFormat, void* dest, GrFormat sourceFormat, const void* source) {
    uint8_t* destBits[1] = {(uint8_t*)dest};
    const uint8_t* sourceBits[1] = {(const uint8_t*)source};
    ImgBltLevels(destBits, nullptr, destFormat, nullptr, sourceBits, nullptr, sourceFormat, nullptr, {SIDE, SIDE}, 1, 0,
                 nullptr);
}

// The check: each rule written out per pixel.
uint32_t Narrow(uint32_t c, unsigned bits) {
    // Rounds 8 bits to `bits` (at most 7). Taking off c / 2^bits first keeps the top in range: for
    // 5 bits, 255 - 7 + 4 = 252, and 252 >> 3 = 31, where 255 + 4 would give 32 and spill into the
    // next field.
    return (c - c / (1u << bits) + (1u << (7 - bits))) >> (8 - bits);
}
uint32_t Widen5(uint32_t v) {
    // The top bits repeat in the low ones, so the range's ends are kept: 31 gives 248 + 7 = 255.
    return v * 8 + v / 4;
}
uint32_t Widen6(uint32_t v) {
    return v * 4 + v / 16;
}

void NaiveTo565(uint16_t* dest, const uint32_t* source) {
    for (unsigned i = 0; i < PIXELS; ++i) {
        uint32_t s = source[i];
        // Source alpha is dropped, as the format has no room for it.
        dest[i] = (uint16_t)(Narrow((s >> 16) & 0xff, 5) << 11 | Narrow((s >> 8) & 0xff, 6) << 5 | Narrow(s & 0xff, 5));
    }
}
void NaiveFrom565(uint32_t* dest, const uint16_t* source) {
    for (unsigned i = 0; i < PIXELS; ++i) {
        uint32_t s = source[i];
        dest[i] = 0xff000000 | Widen5(s >> 11) << 16 | Widen6((s >> 5) & 0x3f) << 8 | Widen5(s & 0x1f);
    }
}
void NaiveTo4444(uint16_t* dest, const uint32_t* source) {
    for (unsigned i = 0; i < PIXELS; ++i) {
        uint32_t s = source[i];
        dest[i] = (uint16_t)(Narrow(s >> 24, 4) << 12 | Narrow((s >> 16) & 0xff, 4) << 8 |
                             Narrow((s >> 8) & 0xff, 4) << 4 | Narrow(s & 0xff, 4));
    }
}
void NaiveFrom4444(uint32_t* dest, const uint16_t* source) {
    for (unsigned i = 0; i < PIXELS; ++i) {
        uint32_t s = source[i];
        // 17 is 255 / 15, which repeats the nibble: 0xA becomes 0xAA.
        dest[i] = (s >> 12) * 17 << 24 | ((s >> 8) & 0xf) * 17 << 16 | ((s >> 4) & 0xf) * 17 << 8 | (s & 0xf) * 17;
    }
}
void NaiveToL8(uint8_t* dest, const uint32_t* source) {
    for (unsigned i = 0; i < PIXELS; ++i) {
        uint32_t s = source[i];
        // The weights sum to 65,793, so equal channels keep their value (255 * 65793 >> 16 = 255);
        // the shift truncates, so pure green gives 181. Alpha has no part.
        dest[i] = (uint8_t)((14443 * ((s >> 16) & 0xff) + 46649 * ((s >> 8) & 0xff) + 4701 * (s & 0xff)) >> 16);
    }
}
void NaiveFromL8(uint32_t* dest, const uint8_t* source) {
    for (unsigned i = 0; i < PIXELS; ++i)
        dest[i] = 0xff000000 | source[i] * 0x010101u;
}

using YuvConvert = int (*)(const uint8_t* source, int sourceStride, uint8_t* dest, int destStride, int width,
                           int height);

template <typename Dest, typename Source>
void Pair(const char* kernel, GrFormat destFormat, GrFormat sourceFormat, const std::vector<Source>& source,
          void (*naive)(Dest*, const Source*), YuvConvert yuv) {
    // Shared by the calls with the same Dest and Source. When the outer vector grows, the inner
    // ones are moved and keep their storage, so `ours` and `theirs` stay valid.
    static std::vector<std::vector<uint8_t>> buffers; // kept for the benchmark's lifetime
    buffers.emplace_back(PIXELS * sizeof(Dest));
    Dest* ours = (Dest*)buffers.back().data();
    buffers.emplace_back(PIXELS * sizeof(Dest));
    Dest* theirs = (Dest*)buffers.back().data();
    Blit(destFormat, ours, sourceFormat, source.data());
    naive(theirs, source.data());
    // Compared before libyuv overwrites `theirs`, so the check is exact and libyuv's own rounding
    // never enters it.
    if (std::memcmp(ours, theirs, PIXELS * sizeof(Dest))) {
        std::fprintf(stderr, "%s: results differ\n", kernel);
        std::exit(1);
    }
    const uint8_t* data = (const uint8_t*)source.data();
    // Strides are in bytes, and a non-zero return means failure. This trial call lets the timed
    // one ignore the result.
    if (yuv(data, SIDE * sizeof(Source), (uint8_t*)theirs, SIDE * sizeof(Dest), SIDE, SIDE)) {
        std::fprintf(stderr, "%s: libyuv refused the conversion\n", kernel);
        std::exit(1);
    }
    // The lambdas copy pointers and formats, not pixels, so `source` must outlive the benchmark.
    BenchPair(
        kernel, "libyuv", PIXELS, "pixels",
        [=] {
            Blit(destFormat, ours, sourceFormat, data);
            benchmark::DoNotOptimize(ours);
        },
        [=] {
            yuv(data, SIDE * sizeof(Source), (uint8_t*)theirs, SIDE * sizeof(Dest), SIDE, SIDE);
            benchmark::DoNotOptimize(theirs);
        });
}

} // namespace

BENCH_REGISTER(Image) {
    const Input& in = GetInput();
    // Destination format comes before source format. The naive function's pointer types fix Dest
    // and Source, but 565 and 4444 share uint16_t, so only the comparison catches a mix-up of
    // those two.
    Pair("argb8888_to_rgb565", GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, in.argb, NaiveTo565, libyuv::ARGBToRGB565);
    Pair("rgb565_to_argb8888", GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, in.rgb565, NaiveFrom565, libyuv::RGB565ToARGB);
    Pair("argb8888_to_argb4444", GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, in.argb, NaiveTo4444, libyuv::ARGBToARGB4444);
    Pair("argb4444_to_argb8888", GR_FORMAT_ARGB8888, GR_FORMAT_ARGB4444, in.argb4444, NaiveFrom4444,
         libyuv::ARGB4444ToARGB);
    Pair("argb8888_to_l8", GR_FORMAT_L8, GR_FORMAT_ARGB8888, in.argb, NaiveToL8, libyuv::ARGBToJ400);
    Pair("l8_to_argb8888", GR_FORMAT_ARGB8888, GR_FORMAT_L8, in.l8, NaiveFromL8, libyuv::J400ToARGB);
}
