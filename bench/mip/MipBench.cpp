// Mip-map generation of a 1024 x 1024 image down to 1 x 1, in pixels of level 0 per second: ARGB 8888 beside
// libyuv's attenuate, box-filtered halving and unattenuate level by level (a plain loop of our alpha-weighted rule
// checks ours), DXT1 beside libsquish decoding, a box average and stb_dxt encoding. The DXT1 quality notes are the RMSE
// of each side's level 1, decoded, against the box average of the decoded level 0.
#include <benchmark/benchmark.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>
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

constexpr unsigned SIDE = 1024;
// Ten halvings take 1024 to 1024 >> 10 = 1, and with level 0 itself that makes 11 levels.
constexpr unsigned LEVELS = 11;

// Owns the storage of one side's levels, while bits holds a raw pointer into each of those
// vectors. A copied Chain would still point at the buffers of the one it came from, and resizing a
// level could leave its pointer stale.
struct Chain {
    std::vector<std::vector<uint8_t>> levels;
    std::vector<uint8_t*> bits;

    Chain(unsigned bytesPerPixelTimes2) { // DXT1 is half a byte per pixel
        for (unsigned level = 0; level < LEVELS; ++level) {
            unsigned side = SIDE >> level;
            // Sides 2 and 1 still get room for 16 pixels, because a DXT1 block covers 4 x 4. At
            // half a byte per pixel the 1 x 1 level takes 16 * 1 / 2 = 8 bytes, one whole block.
            size_t pixels = side < 4 ? 16 : (size_t)side * side;
            levels.emplace_back(pixels * bytesPerPixelTimes2 / 2);
        }
        for (auto& level : levels)
            bits.push_back(level.data());
    }
};

// Smooth colour with noise and partly transparent areas, so both the box and the weighted paths run.
std::vector<uint32_t> MakeImage(bool opaque) {
    std::mt19937 random(99);
    std::vector<uint32_t> image((size_t)SIDE * SIDE);
    for (unsigned y = 0; y < SIDE; ++y) {
        for (unsigned x = 0; x < SIDE; ++x) {
            // The mask keeps the low four bits of each colour channel, so the XOR below moves a
            // channel by at most 15 and cannot carry into its neighbour.
            uint32_t noise = random() & 0x0f0f0f;
            // Squares of 64 pixels alternate between solid and random alpha: (70, 10) gives 1 + 0
            // and is opaque, (10, 10) gives 0 and draws its alpha. The second draw is skipped for
            // opaque pixels, so the two kinds of image get different noise from the same seed.
            uint32_t alpha = opaque || ((x / 64 + y / 64) & 1) ? 0xff : (uint32_t)(random() & 0xff);
            image[y * SIDE + x] = alpha << 24 | ((((x / 4) & 0xff) << 16 | ((y / 4) & 0xff) << 8 | 0x40) ^ noise);
        }
    }
    return image;
}

uint32_t Channel(uint32_t word, unsigned shift) {
    return (word >> shift) & 0xff;
}

// The same job in libyuv: colours weighted by alpha as attenuate (premultiply), a 2 x 2 box, unattenuate; level by
// level from the level above, through two scratch images.
void YuvArgb(Chain& chain) {
    // The first image must hold level 0, 1024 * 1024 * 4 bytes, and the second the largest result,
    // level 1, whose 512 * 512 * 4 bytes equal SIDE * SIDE. Both are allocated on the first call
    // and reused afterwards.
    static std::vector<uint8_t> attenuated((size_t)SIDE * SIDE * 4), boxed((size_t)SIDE * SIDE);
    for (unsigned level = 1; level < LEVELS; ++level) {
        const int side = (int)(SIDE >> level);
        // Here side is the width of the result, so a source row has 2 * side pixels, or 8 * side
        // bytes, and a result row 4 * side bytes.
        libyuv::ARGBAttenuate(chain.bits[level - 1], 8 * side, attenuated.data(), 8 * side, 2 * side, 2 * side);
        libyuv::ARGBScale(attenuated.data(), 8 * side, 2 * side, 2 * side, boxed.data(), 4 * side, side, side,
                          libyuv::kFilterBox);
        libyuv::ARGBUnattenuate(boxed.data(), 4 * side, chain.bits[level], 4 * side, side, side);
    }
}

// The alpha-weighted rule written out per pixel, divisions and all.
void NaiveArgb(Chain& chain) {
    for (unsigned level = 1; level < LEVELS; ++level) {
        unsigned side = SIDE >> level;
        const uint32_t* src = (const uint32_t*)chain.bits[level - 1];
        uint32_t* dst = (uint32_t*)chain.bits[level];
        for (unsigned y = 0; y < side; ++y) {
            for (unsigned x = 0; x < side; ++x) {
                const uint32_t s[4] = {src[2 * y * 2 * side + 2 * x], src[2 * y * 2 * side + 2 * x + 1],
                                       src[(2 * y + 1) * 2 * side + 2 * x], src[(2 * y + 1) * 2 * side + 2 * x + 1]};
                uint32_t a[4], sum = 0;
                for (unsigned i = 0; i < 4; ++i)
                    sum += a[i] = s[i] >> 24;
                uint32_t out = 0;
                // With equal alphas the weights cancel, so the plain average is used and rounded
                // to nearest: channels 1, 2, 2, 2 give (7 + 2) / 4 = 2. Four transparent pixels
                // also come here, which keeps their colour and spares the other branch a division
                // by zero.
                if (a[0] == a[1] && a[0] == a[2] && a[0] == a[3]) {
                    out = a[0] << 24;
                    for (unsigned shift = 0; shift < 24; shift += 8) {
                        uint32_t total = 0;
                        for (unsigned i = 0; i < 4; ++i)
                            total += Channel(s[i], shift);
                        out |= (total + 2) / 4 << shift;
                    }
                } else {
                    // Unequal alphas mean that sum is above 0. Alpha and colours are truncated
                    // here, not rounded: alphas 255, 0, 0, 0 give 255 / 4 = 63, and a channel of
                    // 200 in the opaque pixel stays 200 * 255 / 255 = 200, whatever the
                    // transparent ones hold. The rounding must match ImgMipGenerate exactly, since
                    // the results are compared byte for byte.
                    out = sum / 4 << 24;
                    for (unsigned shift = 0; shift < 24; shift += 8) {
                        uint32_t total = 0;
                        for (unsigned i = 0; i < 4; ++i)
                            total += Channel(s[i], shift) * a[i];
                        out |= total / sum << shift;
                    }
                }
                dst[y * side + x] = out;
            }
        }
    }
}

// Unpacks DXT1 blocks, 8 bytes each and stored row by row, into a tightly packed image of side x
// side words.
void DecodeSquish(const uint8_t* blocks, unsigned side, uint32_t* pixels) {
    uint8_t tile[64];
    for (unsigned by = 0; by < side; by += 4) {
        for (unsigned bx = 0; bx < side; bx += 4, blocks += 8) {
            squish::Decompress(tile, blocks, squish::kDxt1);
            // A block decodes to 16 pixels even when the level is smaller, so the row and column
            // limits drop those outside it: side 2 keeps 4 of the 16.
            for (unsigned row = 0; row < 4 && by + row < side; ++row) {
                for (unsigned column = 0; column < 4 && bx + column < side; ++column) {
                    const uint8_t* rgba = tile + (row * 4 + column) * 4;
                    // Squish writes the bytes as R, G, B, A; they are packed into a word with
                    // alpha on top and blue lowest, the order that Channel's callers and the
                    // encoders read.
                    pixels[(by + row) * side + bx + column] =
                        (uint32_t)rgba[3] << 24 | rgba[0] << 16 | rgba[1] << 8 | rgba[2];
                }
            }
        }
    }
}

// Per level: decode the level above, box-average it (the input is opaque) and encode every block with stb_dxt.
void PeerDxt1(Chain& chain, std::vector<uint32_t>& above, std::vector<uint32_t>& below) {
    for (unsigned level = 1; level < LEVELS; ++level) {
        unsigned side = SIDE >> level, parent = side * 2;
        // The source is this side's own encoded level, so compression losses add up from level to
        // level. The decoded rows are parent words long, which is why top[parent] below is the
        // pixel straight under top[0].
        DecodeSquish(chain.bits[level - 1], parent, above.data());
        for (unsigned y = 0; y < side; ++y) {
            for (unsigned x = 0; x < side; ++x) {
                const uint32_t* top = &above[2 * y * parent + 2 * x];
                uint32_t out = 0xff000000;
                for (unsigned shift = 0; shift < 24; shift += 8) {
                    uint32_t total = Channel(top[0], shift) + Channel(top[1], shift) + Channel(top[parent], shift) +
                                     Channel(top[parent + 1], shift);
                    out |= (total + 2) / 4 << shift;
                }
                below[y * side + x] = out;
            }
        }
        uint8_t* blocks = chain.bits[level];
        uint8_t tile[64];
        for (unsigned by = 0; by < side || by == 0; by += 4) {
            for (unsigned bx = 0; bx < side || bx == 0; bx += 4, blocks += 8) {
                for (unsigned p = 0; p < 16; ++p) {
                    // Levels of side 2 and 1 do not fill a block, so their last row and column are
                    // repeated: with side 2 the four columns read 0, 1, 1, 1. Larger sides are
                    // multiples of 4 and are not clamped.
                    unsigned row = by + p / 4 < side ? by + p / 4 : side - 1;
                    unsigned column = bx + p % 4 < side ? bx + p % 4 : side - 1;
                    uint32_t word = below[row * side + column];
                    tile[p * 4] = (uint8_t)(word >> 16);
                    tile[p * 4 + 1] = (uint8_t)(word >> 8);
                    tile[p * 4 + 2] = (uint8_t)word;
                    tile[p * 4 + 3] = 0xff;
                }
                // The 0 asks for no alpha block, so each call writes 8 bytes, matching the step of
                // blocks.
                stb_compress_dxt_block(blocks, tile, 0, STB_DXT_NORMAL);
            }
        }
    }
}

// Builds the quality reference, 512 x 512 words that are not compressed again. It rounds as
// PeerDxt1 does, so what remains in that side's error at level 1 is the loss from encoding.
std::vector<uint32_t> BoxOfDecoded(const uint8_t* level0) {
    std::vector<uint32_t> decoded((size_t)SIDE * SIDE), box((size_t)SIDE * SIDE / 4);
    DecodeSquish(level0, SIDE, decoded.data());
    unsigned side = SIDE / 2;
    for (unsigned y = 0; y < side; ++y) {
        for (unsigned x = 0; x < side; ++x) {
            const uint32_t* top = &decoded[2 * y * SIDE + 2 * x];
            uint32_t out = 0xff000000;
            for (unsigned shift = 0; shift < 24; shift += 8)
                out |= (Channel(top[0], shift) + Channel(top[1], shift) + Channel(top[SIDE], shift) +
                        Channel(top[SIDE + 1], shift) + 2) /
                           4
                       << shift;
            box[y * side + x] = out;
        }
    }
    return box;
}

// The reference must be a level 1 image, since the block data is decoded at SIDE / 2. Alpha is
// left out, hence three channels per pixel in the divisor: an error of 1 in each channel gives
// 1.0.
double Rmse(const uint8_t* level1, const std::vector<uint32_t>& reference) {
    std::vector<uint32_t> decoded(reference.size());
    DecodeSquish(level1, SIDE / 2, decoded.data());
    double sum = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        for (unsigned shift = 0; shift < 24; shift += 8) {
            // Both values become double before the subtraction, because an unsigned difference
            // such as 3 - 5 would wrap.
            double d = (double)Channel(decoded[i], shift) - (double)Channel(reference[i], shift);
            sum += d * d;
        }
    }
    return std::sqrt(sum / (3.0 * (double)decoded.size()));
}

} // namespace

BENCH_REGISTER(Mip) {
    // The chains are static so that the lambdas below can use them without captures and they
    // outlive this function.
    static Chain oursArgb(8), theirsArgb(8);
    std::vector<uint32_t> argb = MakeImage(false);
    std::memcpy(oursArgb.bits[0], argb.data(), argb.size() * 4);
    std::memcpy(theirsArgb.bits[0], argb.data(), argb.size() * 4);
    ImgMipGenerate(oursArgb.bits.data(), GR_FORMAT_ARGB8888, {SIDE, SIDE}, nullptr, 1, LEVELS);
    NaiveArgb(theirsArgb);
    for (unsigned level = 1; level < LEVELS; ++level) {
        // Whole buffers are compared, including the unused tail of the two smallest levels: the 1
        // x 1 level holds 64 bytes with 4 in use, and the rest must still be zero on both sides.
        if (oursArgb.levels[level] != theirsArgb.levels[level]) {
            std::fprintf(stderr, "mip_argb8888: level %u differs\n", level);
            std::exit(1);
        }
    }
    BenchPair(
        "mip_argb8888", "libyuv_attenuate_box_unattenuate", (int64_t)SIDE * SIDE, "pixels",
        [] {
            ImgMipGenerate(oursArgb.bits.data(), GR_FORMAT_ARGB8888, {SIDE, SIDE}, nullptr, 1, LEVELS);
            benchmark::DoNotOptimize(oursArgb.bits[1]);
        },
        [] {
            // From here on libyuv overwrites the levels the plain loop filled, so the comparison
            // has to come first. Level 0 is only read.
            YuvArgb(theirsArgb);
            benchmark::DoNotOptimize(theirsArgb.bits[1]);
        });

    static Chain oursDxt1(1), theirsDxt1(1);
    static std::vector<uint32_t> above((size_t)SIDE * SIDE), below((size_t)SIDE * SIDE / 4);
    std::vector<uint32_t> opaque = MakeImage(true);
    // Level 0 comes from stb_dxt: the block converters register themselves after this initialiser may run.
    uint8_t* blocks = oursDxt1.bits[0];
    uint8_t tile[64];
    for (unsigned by = 0; by < SIDE; by += 4) {
        for (unsigned bx = 0; bx < SIDE; bx += 4, blocks += 8) {
            for (unsigned p = 0; p < 16; ++p) {
                uint32_t word = opaque[(by + p / 4) * SIDE + bx + p % 4];
                tile[p * 4] = (uint8_t)(word >> 16);
                tile[p * 4 + 1] = (uint8_t)(word >> 8);
                tile[p * 4 + 2] = (uint8_t)word;
                tile[p * 4 + 3] = 0xff;
            }
            stb_compress_dxt_block(blocks, tile, 0, STB_DXT_NORMAL);
        }
    }
    // The sizes are equal, so the bytes are copied into the existing buffer and bits[0] stays
    // valid. Both sides must start from the same blocks for one reference to serve both.
    theirsDxt1.levels[0] = oursDxt1.levels[0];
    ImgMipGenerate(oursDxt1.bits.data(), GR_FORMAT_DXT1, {SIDE, SIDE}, nullptr, 1, LEVELS);
    PeerDxt1(theirsDxt1, above, below);
    std::vector<uint32_t> reference = BoxOfDecoded(oursDxt1.bits[0]);
    BenchNote("mip_dxt1", "rmse_ours", Rmse(oursDxt1.bits[1], reference));
    BenchNote("mip_dxt1", "rmse_squish_stb", Rmse(theirsDxt1.bits[1], reference));
    BenchPair(
        "mip_dxt1", "squish_stb", (int64_t)SIDE * SIDE, "pixels",
        [] {
            ImgMipGenerate(oursDxt1.bits.data(), GR_FORMAT_DXT1, {SIDE, SIDE}, nullptr, 1, LEVELS);
            benchmark::DoNotOptimize(oursDxt1.bits[1]);
        },
        [] {
            PeerDxt1(theirsDxt1, above, below);
            benchmark::DoNotOptimize(theirsDxt1.bits[1]);
        });
}
