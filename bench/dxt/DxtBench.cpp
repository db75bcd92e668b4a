// DXT1 and DXT5 encoding and decoding of whole images through the blit converters, beside stb_dxt (encoding)
// and libsquish (decoding) on the same pixels. Encoding quality is the RMSE of the decoded image against the
// source.
#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include "Bench.h"
#include "Engine/Gr/Img/Img.h"

namespace {

// SIZE must stay a multiple of 4, because the block loops step by 4 and copy four full rows and
// columns each time. At 512 there are 262,144 pixels and 16,384 blocks: 131,072 bytes of DXT1 or
// 262,144 of DXT5.
constexpr unsigned SIZE = 512;
constexpr unsigned PIXELS = SIZE * SIZE;
constexpr unsigned BLOCKS = PIXELS / 16;

// Texture-like content: smooth noise of several scales, hard-edged shapes and a gradient; with alpha, a smooth
// alpha field with cut-outs.
struct Image {
    // Both vectors are filled from the same rounded values in MakeImage, so the converters (argb)
    // and the peer libraries (rgba) work on identical pixels.
    std::vector<uint32_t> argb; // 0xAARRGGBB
    std::vector<uint8_t> rgba;  // the same pixels as bytes R, G, B, A
};

// Bilinear interpolation in a cells x cells grid stretched over the image. Neighbour indices wrap,
// which keeps the last column and row in range: with 4 cells, x = 500 gives gx = 3.90625, so
// column 3 is blended with column 4 % 4 = 0 at weight 0.90625.
float Lattice(const std::vector<float>& grid, unsigned cells, float x, float y) {
    float gx = x * (float)cells / SIZE, gy = y * (float)cells / SIZE;
    unsigned x0 = (unsigned)gx, y0 = (unsigned)gy;
    float fx = gx - (float)x0, fy = gy - (float)y0;
    auto at = [&](unsigned cx, unsigned cy) { return grid[(cy % cells) * cells + cx % cells]; };
    float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return top + (bottom - top) * fy;
}

// Everything random comes from the one seeded generator, so the order of the draws is part of the
// content: adding or moving a draw changes every value after it, and with it the noted errors.
Image MakeImage(bool alpha, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    const unsigned scales[] = {4, 16, 64};
    std::vector<float> grids[4][3];
    for (auto& channel : grids) {
        // Each channel has its own three grids, with lattice points 128, 32 and 8 pixels apart.
        for (unsigned s = 0; s < 3; ++s) {
            channel[s].resize(scales[s] * scales[s]);
            for (float& v : channel[s])
                v = unit(random);
        }
    }
    // r is the radius of a disc or half the side of a square. The top byte of colour is not used
    // as an alpha value; it decides whether the shape is a cut-out.
    struct Shape {
        float x, y, r;
        uint32_t colour;
        bool square;
    };
    std::vector<Shape> shapes;
    for (int i = 0; i < 40; ++i)
        shapes.push_back(
            {unit(random) * SIZE, unit(random) * SIZE, 8 + unit(random) * 40, (uint32_t)random(), (random() & 1) != 0});

    Image image;
    image.argb.resize(PIXELS);
    image.rgba.resize(PIXELS * 4);
    for (unsigned y = 0; y < SIZE; ++y) {
        for (unsigned x = 0; x < SIZE; ++x) {
            float channels[4];
            for (unsigned c = 0; c < 4; ++c) {
                // The weights add up to 1 and the grid values lie between 0 and 1, so v * 255 fits
                // a byte once truncated.
                float v = 0.55f * Lattice(grids[c][0], 4, (float)x, (float)y) +
                          0.3f * Lattice(grids[c][1], 16, (float)x, (float)y) +
                          0.15f * Lattice(grids[c][2], 64, (float)x, (float)y);
                channels[c] = v * 255;
            }
            // The band covers the last 64 rows and replaces red and green, leaving blue and alpha
            // as noise. At x = 511 red is 255.5 and green is -0.5, which truncate to 255 and 0, so
            // both still fit a byte.
            if (y >= SIZE - 64) { // a gradient band
                channels[0] = (float)x / 2;
                channels[1] = 255 - (float)x / 2;
            }
            // Shapes are painted in list order over noise and band, so a later one hides the
            // colour of an earlier one. Alpha is different: once a cut-out has set it to 0, no
            // later shape restores it.
            for (const Shape& shape : shapes) {
                float dx = std::fabs((float)x - shape.x), dy = std::fabs((float)y - shape.y);
                bool inside = shape.square ? dx < shape.r && dy < shape.r : dx * dx + dy * dy < shape.r * shape.r;
                if (!inside) continue;
                channels[0] = (float)(shape.colour >> 16 & 0xff);
                channels[1] = (float)(shape.colour >> 8 & 0xff);
                channels[2] = (float)(shape.colour & 0xff);
                if (shape.colour >> 24 < 64) channels[3] = 0; // cut-outs
            }
            uint32_t r = (uint32_t)channels[0], g = (uint32_t)channels[1], b = (uint32_t)channels[2];
            // Without alpha the cut-outs have no effect and each pixel is written as 255.
            uint32_t a = alpha ? (uint32_t)channels[3] : 255;
            unsigned i = y * SIZE + x;
            image.argb[i] = a << 24 | r << 16 | g << 8 | b;
            uint8_t* bytes = &image.rgba[i * 4];
            bytes[0] = (uint8_t)r;
            bytes[1] = (uint8_t)g;
            bytes[2] = (uint8_t)b;
            bytes[3] = (uint8_t)a;
        }
    }
    return image;
}

// Built on the first call and kept until exit, so returned references stay valid and repeated
// calls cost no image generation.
const Image& Opaque() {
    static Image image = MakeImage(false, 1234);
    return image;
}
const Image& Translucent() {
    static Image image = MakeImage(true, 5678);
    return image;
}

// The caller sizes dest for a whole SIZE x SIZE image in destFormat: 8 bytes a block for DXT1, 16
// for DXT5, 4 bytes a pixel for ARGB8888.
void Blt(GrFormat destFormat, void* dest, GrFormat sourceFormat, const void* source) {
    uint8_t* destBits[1] = {(uint8_t*)dest};
    const uint8_t* sourceBits[1] = {(const uint8_t*)source};
    ImgBltLevels(destBits, nullptr, destFormat, nullptr, sourceBits, nullptr, sourceFormat, nullptr, {SIZE, SIZE}, 1, 0,
                 nullptr);
}

void StbEncode(const Image& image, bool alpha, uint8_t* blocks) {
    unsigned blockBytes = alpha ? 16 : 8;
    uint8_t tile[64];
    for (unsigned by = 0; by < SIZE; by += 4) {
        for (unsigned bx = 0; bx < SIZE; bx += 4, blocks += blockBytes) {
            // Gathers the 4 x 4 pixels into one contiguous tile, 16 bytes a row. For by = 4, bx =
            // 8, row = 1 the source offset is (5 * 512 + 8) * 4 = 10,272.
            for (unsigned row = 0; row < 4; ++row)
                std::memcpy(tile + row * 16, &image.rgba[((by + row) * SIZE + bx) * 4], 16);
            stb_compress_dxt_block(blocks, tile, alpha, STB_DXT_NORMAL);
        }
    }
}

// libsquish's whole-image call starts an OpenMP thread pool whose spinning threads would share the timed core,
// so the peer decodes block by block into the image as our converter does.
void SquishDecode(const uint8_t* blocks, bool alpha, uint8_t* rgba) {
    int flags = alpha ? squish::kDxt5 : squish::kDxt1;
    unsigned blockBytes = alpha ? 16 : 8;
    uint8_t tile[64];
    for (unsigned by = 0; by < SIZE; by += 4) {
        for (unsigned bx = 0; bx < SIZE; bx += 4, blocks += blockBytes) {
            // Blocks are read left to right, then top to bottom, the order in which StbEncode
            // writes them.
            squish::Decompress(tile, blocks, flags);
            for (unsigned row = 0; row < 4; ++row)
                std::memcpy(&rgba[((by + row) * SIZE + bx) * 4], tile + row * 16, 16);
        }
    }
}

// Root mean square difference of the colour channels, of alpha alone, or of luma (Rec. 709 weights), which is
// what a luma-weighted encoder spends its precision on.
enum Measure { COLOUR, ALPHA, LUMA };
double Rmse(const std::vector<uint32_t>& decoded, const Image& image, Measure measure) {
    auto channel = [](uint32_t pixel, unsigned shift) { return (double)(pixel >> shift & 0xff); };
    auto luma = [&channel](uint32_t pixel) {
        return 0.2126 * channel(pixel, 16) + 0.7152 * channel(pixel, 8) + 0.0722 * channel(pixel, 0);
    };
    double sum = 0;
    for (unsigned i = 0; i < PIXELS; ++i) {
        if (measure == LUMA) {
            double d = luma(decoded[i]) - luma(image.argb[i]);
            sum += d * d;
            continue;
        }
        // The shift runs over 0, 8 and 16 for COLOUR and over 24 alone for ALPHA. The divisor
        // below follows: three samples a pixel for COLOUR, one for ALPHA and LUMA.
        for (unsigned shift = measure == ALPHA ? 24 : 0; shift < (measure == ALPHA ? 32u : 24u); shift += 8) {
            double d = channel(decoded[i], shift) - channel(image.argb[i], shift);
            sum += d * d;
        }
    }
    return std::sqrt(sum / (PIXELS * (measure == COLOUR ? 3 : 1)));
}

void Fail(const char* what) {
    std::fprintf(stderr, "dxt: %s\n", what);
    std::exit(1);
}

// The image is held as a function, so listing a case does not generate its pixels.
struct Case {
    const char* name;
    GrFormat format;
    bool alpha;
    const Image& (*image)();
};
const Case kCases[] = {{"dxt1", GR_FORMAT_DXT1, false, Opaque}, {"dxt5", GR_FORMAT_DXT5, true, Translucent}};

// Our blocks of the case's image, made at first use (after the converters have registered): the encoders'
// quality is noted and the decoders are checked against each other before anything is timed.
const std::vector<uint8_t>& Prepare(const Case& c) {
    // The slot is found from the address of c, so c must be an element of kCases itself; a copy
    // would give a meaningless index.
    static std::vector<uint8_t> prepared[std::size(kCases)];
    std::vector<uint8_t>& ours = prepared[&c - kCases];
    // A filled vector marks the case as done. It is filled before the checks below, but a failed
    // check ends the process, so no caller gets blocks that failed.
    if (!ours.empty()) return ours;
    const Image& image = c.image();
    unsigned blockBytes = c.alpha ? 16 : 8;
    std::vector<uint8_t> theirs(BLOCKS * blockBytes);
    ours.resize(BLOCKS * blockBytes);
    Blt(c.format, ours.data(), GR_FORMAT_ARGB8888, image.argb.data());
    StbEncode(image, c.alpha, theirs.data());

    // Quality: both encodings decoded by our decoder.
    std::vector<uint32_t> decoded(PIXELS);
    Blt(GR_FORMAT_ARGB8888, decoded.data(), c.format, theirs.data());
    double theirsRmse = Rmse(decoded, image, COLOUR), theirsAlpha = Rmse(decoded, image, ALPHA),
           theirsLuma = Rmse(decoded, image, LUMA);
    // Our blocks must be decoded last: the comparison with libsquish further down reads this same
    // buffer and expects our decoding of our blocks.
    Blt(GR_FORMAT_ARGB8888, decoded.data(), c.format, ours.data());
    double oursRmse = Rmse(decoded, image, COLOUR), oursAlpha = Rmse(decoded, image, ALPHA),
           oursLuma = Rmse(decoded, image, LUMA);
    // A coarse limit on colour error alone; the luma and alpha figures are noted without a limit.
    if (oursRmse > 30 || theirsRmse > 30) Fail("an encoder is far off");
    std::string encode = std::string(c.name) + "_encode";
    BenchNote(encode, "rmse_ours", oursRmse);
    BenchNote(encode, "rmse_stb", theirsRmse);
    BenchNote(encode, "luma_rmse_ours", oursLuma);
    BenchNote(encode, "luma_rmse_stb", theirsLuma);
    if (c.alpha) {
        BenchNote(encode, "alpha_rmse_ours", oursAlpha);
        BenchNote(encode, "alpha_rmse_stb", theirsAlpha);
    }

    // The decoders agree on our blocks up to the rounding of the interpolated entries.
    std::vector<uint8_t> squished(PIXELS * 4);
    SquishDecode(ours.data(), c.alpha, squished.data());
    for (unsigned i = 0; i < PIXELS; ++i) {
        const uint8_t* peer = &squished[i * 4];
        uint32_t mine = decoded[i];
        int channels[4][2] = {{(int)(mine >> 16 & 0xff), peer[0]},
                              {(int)(mine >> 8 & 0xff), peer[1]},
                              {(int)(mine & 0xff), peer[2]},
                              {(int)(mine >> 24), peer[3]}};
        // A difference of 1 passes and 2 fails, in alpha as well as in colour.
        for (auto& channel : channels)
            if (std::abs(channel[0] - channel[1]) > 1) Fail("the decoders differ");
    }
    return ours;
}

void RegisterCase(const Case& c) {
    std::vector<uint8_t> out(BLOCKS * (c.alpha ? 16 : 8));
    std::vector<uint32_t> pixels(PIXELS);
    std::vector<uint8_t> bytes(PIXELS * 4);
    // Each lambda owns a copy of its output buffer, and mutable lets it write there. The case is
    // captured by reference, so it has to outlive the registered lambdas, as the static kCases
    // does.
    BenchPair(
        std::string(c.name) + "_encode", "stb_dxt", PIXELS, "pixels",
        [&c, out]() mutable {
            // Called for its checks and notes; the blocks it returns are not needed here. After
            // the first call it costs little more than a test for an empty vector.
            Prepare(c);
            Blt(c.format, out.data(), GR_FORMAT_ARGB8888, c.image().argb.data());
            benchmark::DoNotOptimize(out.data());
        },
        [&c, out]() mutable {
            Prepare(c);
            StbEncode(c.image(), c.alpha, out.data());
            benchmark::DoNotOptimize(out.data());
        });
    BenchPair(
        std::string(c.name) + "_decode", "squish", PIXELS, "pixels",
        [&c, pixels]() mutable {
            Blt(GR_FORMAT_ARGB8888, pixels.data(), c.format, Prepare(c).data());
            benchmark::DoNotOptimize(pixels.data());
        },
        [&c, bytes]() mutable {
            // Both decoders are given our encoder's blocks, so they are timed on the same input.
            SquishDecode(Prepare(c).data(), c.alpha, bytes.data());
            benchmark::DoNotOptimize(bytes.data());
        });
}

} // namespace

BENCH_REGISTER(Dxt) {
    // Iterating by reference matters: Prepare and the lambdas depend on the address of the array
    // element.
    for (const Case& c : kCases)
        RegisterCase(c);
}
