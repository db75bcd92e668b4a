// The low-detail blend's block kernel: three DXT1 layers, the upper two by 4-bit weights per texel, re-encoded as
// one block; beside decoding, blending and encoding the same blocks with stb_dxt and with libsquish. Quality is the
// RMSE of each side's decoded blocks against the blend in floating point.
#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include <stb/stb_dxt.h>

#include "Bench.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

namespace {

constexpr unsigned LAYER_BLOCKS = 8192;

void Fail(const char* what) {
    std::fprintf(stderr, "dxt1_layer_blend: %s\n", what);
    std::exit(1);
}

// Per block three layers: random colour blocks, the upper two with weights that are full, empty or ramps, as the
// tile masks of the blend give them.
const std::vector<TrnBlendLayer>& Layers() {
    static const std::vector<TrnBlendLayer> layers = [] {
        std::mt19937 random(106);
        std::vector<TrnBlendLayer> out(3 * LAYER_BLOCKS);
        for (unsigned i = 0; i < out.size(); ++i) {
            TrnBlendLayer& layer = out[i];
            for (uint8_t& byte : layer.block)
                byte = (uint8_t)random();
            // Colour 0 above colour 1, so every decoder reads four colours.
            uint16_t c0 = (uint16_t)(layer.block[0] | layer.block[1] << 8),
                     c1 = (uint16_t)(layer.block[2] | layer.block[3] << 8);
            if (c0 == c1) c0 = c1 == 0xFFFF ? c0 : (uint16_t)(c1 + 1), c1 = c1 == 0xFFFF ? (uint16_t)(c1 - 1) : c1;
            if (c0 < c1) std::swap(c0, c1);
            layer.block[0] = (uint8_t)c0, layer.block[1] = (uint8_t)(c0 >> 8);
            layer.block[2] = (uint8_t)c1, layer.block[3] = (uint8_t)(c1 >> 8);
            unsigned kind = random() % 4;
            layer.mask = kind == 0 ? ~0ull : 0;
            for (unsigned t = 0; kind >= 2 && t < 16; ++t) {
                unsigned w = kind == 2 ? (t % 4) * 5 : random() % 16;
                layer.mask |= (uint64_t)(w > 15 ? 15 : w) << (4 * t);
            }
        }
        return out;
    }();
    return layers;
}

// A block's sixteen texels, 8 bits per channel (red, green, blue), texel 4 * row + column.
void Decode(const uint8_t block[8], float out[16][3]) {
    unsigned c[2] = {(unsigned)(block[0] | block[1] << 8), (unsigned)(block[2] | block[3] << 8)};
    float palette[4][3];
    for (unsigned e = 0; e < 2; ++e) {
        unsigned r = c[e] >> 11, g = c[e] >> 5 & 63, b = c[e] & 31;
        palette[e][0] = (float)(r << 3 | r >> 2);
        palette[e][1] = (float)(g << 2 | g >> 4);
        palette[e][2] = (float)(b << 3 | b >> 2);
    }
    for (unsigned ch = 0; ch < 3; ++ch) {
        palette[2][ch] = (2 * palette[0][ch] + palette[1][ch]) / 3;
        palette[3][ch] = (palette[0][ch] + 2 * palette[1][ch]) / 3;
    }
    uint32_t indices =
        (uint32_t)block[4] | (uint32_t)block[5] << 8 | (uint32_t)block[6] << 16 | (uint32_t)block[7] << 24;
    for (unsigned t = 0; t < 16; ++t)
        for (unsigned ch = 0; ch < 3; ++ch)
            out[t][ch] = palette[indices >> (2 * t) & 3][ch];
}

// The three layers blended in floating point, each upper one over the rest by weight / 15.
void Blend(const TrnBlendLayer* layers, float out[16][3]) {
    Decode(layers[0].block, out);
    for (unsigned l = 1; l < 3; ++l) {
        if (!layers[l].mask) continue;
        float texels[16][3];
        Decode(layers[l].block, texels);
        for (unsigned t = 0; t < 16; ++t) {
            float a = (float)(layers[l].mask >> (4 * t) & 15) / 15;
            for (unsigned ch = 0; ch < 3; ++ch)
                out[t][ch] = a * texels[t][ch] + (1 - a) * out[t][ch];
        }
    }
}

void Rgba(const float texels[16][3], uint8_t out[64]) {
    for (unsigned t = 0; t < 16; ++t) {
        for (unsigned ch = 0; ch < 3; ++ch)
            out[4 * t + ch] = (uint8_t)std::lround(texels[t][ch]);
        out[4 * t + 3] = 255;
    }
}

void Ours(uint8_t* out) {
    const TrnBlendLayer* layers = Layers().data();
    for (unsigned b = 0; b < LAYER_BLOCKS; ++b)
        TrnDxtBlendLayers(layers + 3 * b, layers + 3 * b + 3, out + 8 * b);
}

void Stb(uint8_t* out) {
    const TrnBlendLayer* layers = Layers().data();
    for (unsigned b = 0; b < LAYER_BLOCKS; ++b) {
        float texels[16][3];
        uint8_t rgba[64];
        Blend(layers + 3 * b, texels);
        Rgba(texels, rgba);
        stb_compress_dxt_block(out + 8 * b, rgba, 0, STB_DXT_NORMAL);
    }
}

// libsquish decodes the layers as well.
void Squish(uint8_t* out) {
    const TrnBlendLayer* layers = Layers().data();
    for (unsigned b = 0; b < LAYER_BLOCKS; ++b) {
        uint8_t rgba[3][64], blended[64];
        for (unsigned l = 0; l < 3; ++l)
            squish::Decompress(rgba[l], layers[3 * b + l].block, squish::kDxt1);
        for (unsigned t = 0; t < 16; ++t) {
            float v[3] = {(float)rgba[0][4 * t], (float)rgba[0][4 * t + 1], (float)rgba[0][4 * t + 2]};
            for (unsigned l = 1; l < 3; ++l) {
                float a = (float)(layers[3 * b + l].mask >> (4 * t) & 15) / 15;
                for (unsigned ch = 0; ch < 3; ++ch)
                    v[ch] = a * rgba[l][4 * t + ch] + (1 - a) * v[ch];
            }
            for (unsigned ch = 0; ch < 3; ++ch)
                blended[4 * t + ch] = (uint8_t)std::lround(v[ch]);
            blended[4 * t + 3] = 255;
        }
        squish::Compress(blended, out + 8 * b, squish::kDxt1);
    }
}

double Rmse(const uint8_t* blocks) {
    const TrnBlendLayer* layers = Layers().data();
    double sum = 0;
    for (unsigned b = 0; b < LAYER_BLOCKS; ++b) {
        float want[16][3], got[16][3];
        Blend(layers + 3 * b, want);
        Decode(blocks + 8 * b, got);
        for (unsigned t = 0; t < 16; ++t)
            for (unsigned ch = 0; ch < 3; ++ch)
                sum += (got[t][ch] - want[t][ch]) * (got[t][ch] - want[t][ch]);
    }
    return std::sqrt(sum / (LAYER_BLOCKS * 16 * 3));
}

template <void (*Side)(uint8_t*)> void Run() {
    static std::vector<uint8_t> out(8 * LAYER_BLOCKS);
    Side(out.data());
    benchmark::DoNotOptimize(out.data());
}

// Checked once, before timing: every side stays near the floating-point blend.
int64_t Check() {
    std::vector<uint8_t> out(8 * LAYER_BLOCKS);
    const struct {
        const char* note;
        void (*side)(uint8_t*);
    } sides[] = {{"rmse_ours", Ours}, {"rmse_stb_dxt", Stb}, {"rmse_squish", Squish}};
    double rmse[3];
    for (unsigned s = 0; s < 3; ++s) {
        sides[s].side(out.data());
        rmse[s] = Rmse(out.data());
        BenchNote("dxt1_layer_blend", sides[s].note, rmse[s]);
    }
    if (rmse[0] > 2 * rmse[1] + 4) Fail("the blended blocks are far off the peers'");
    return LAYER_BLOCKS;
}

int64_t Blocks() {
    static const int64_t blocks = Check();
    return blocks;
}

} // namespace

BENCH_REGISTER(TrnDxt) {
    BenchPair("dxt1_layer_blend", "stb_dxt", Blocks, "blocks", Run<Ours>, Run<Stb>);
    BenchPair("dxt1_layer_blend", "squish", Blocks, "blocks", Run<Ours>, Run<Squish>);
}
