// The terrain's codecs: the height stream of a seeded terrain decoded, beside copying its decoded floats (the
// limit), and an 8-bit map stored as DXT5 alpha blocks, beside stb_dxt's BC4 encoder on the same values, with the
// RMSE of each against the source.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include "Bench.h"
#include "Engine/Map/Terrain/TerrainFixture.h"

namespace {

// Ends the whole process with status 1, so callers need no path for what follows a failed check.
void Fail(const char* what) {
    std::fprintf(stderr, "terrain: %s\n", what);
    std::exit(1);
}

// Rolling ground with noise, coded once; the height stream starts after the signature, the header and its tag.
struct Heights {
    TrnDims dims;
    MapBytes stripped;
    std::vector<float> decoded; // chunk-block order
};
// The parts add up to 16 bytes. Decode starts its cursor there, so the sum must follow any change
// to what precedes the height stream.
constexpr size_t STREAM_START = 4 + 1 + 1 + 9 + 1;

// Built on the first call and shared afterwards, so the check, the timed decode and the memcpy
// limit all work on the same terrain.
const Heights& SeededHeights() {
    static Heights heights = [] {
        Heights h;
        unsigned side = BenchSize(1024, 64);
        h.dims = {side, side};
        TerrainFixture fixture;
        fixture.dims = h.dims;
        fixture.height = [](unsigned x, unsigned y) {
            // The products wrap as unsigned arithmetic and are computed before the exclusive or,
            // so the noise is the same on every run and lies in 0 to 96; x = 1, y = 0 gives
            // 73856093 % 97 = 2.
            unsigned noise = (x * 73856093u ^ y * 19349663u) % 97;
            return 800 * std::sin(x * 0.013f) * std::cos(y * 0.021f) + 300 * std::sin((x + y) * 0.11f) + noise;
        };
        h.stripped = fixture.Stripped();
        std::vector<float> rows = fixture.Heights();
        h.decoded.resize(rows.size());
        // The reference has to be in the order the decoder writes, since the check compares bytes.
        // The casts move each float as a 32-bit word with its bits unchanged.
        TrnRowsToBlocks(h.dims, (const uint32_t*)rows.data(), (uint32_t*)h.decoded.data());
        return h;
    }();
    return heights;
}

bool Decode(const Heights& h, TArray<uint8_t>* out) {
    out->Trunc(0);
    // A local cursor, so the decoder may advance it and the next call still starts at the same
    // byte.
    const uint8_t* cursor = h.stripped.data() + STREAM_START;
    return TrnCodecHeightDecode(h.dims, &cursor, h.stripped.data() + h.stripped.size(), out);
}

// An 8-bit light map: smooth slopes with shadow edges.
constexpr unsigned MAP_SIDE = 512;
const std::vector<uint8_t>& LightMap() {
    static std::vector<uint8_t> map = [] {
        std::mt19937 random(104);
        std::vector<uint8_t> out(MAP_SIDE * MAP_SIDE);
        for (unsigned y = 0; y < MAP_SIDE; ++y) {
            for (unsigned x = 0; x < MAP_SIDE; ++x) {
                // The slope with its noise stays between 120 and 248, and the darkened cells
                // between 54 and 112, so the rounded value fits a byte without clamping.
                float v = 180 + 60 * std::sin(x * 0.03f) * std::cos(y * 0.05f) + (float)(random() % 9);
                // Integer division makes cells of 23 by 17 texels, and every fifth along a row or
                // column is dark. Neither size is a multiple of 4, so shadow edges also fall
                // inside blocks.
                if ((x / 23 + y / 17) % 5 == 0) v *= 0.45f;
                out[y * MAP_SIDE + x] = (uint8_t)std::lround(v);
            }
        }
        return out;
    }();
    return map;
}

// Each 4x4 block yields 16 bytes in blocks and a 2x2 patch in next. The smaller level keeps the
// full row stride of MAP_SIDE: the block at by = 4, bx = 8 writes from 2 * 512 + 4 = 1028. Hence
// next needs MAP_SIDE * MAP_SIDE / 2 bytes.
void OursDxt5(const std::vector<uint8_t>& map, uint8_t* blocks, uint8_t* next) {
    for (unsigned by = 0; by < MAP_SIDE; by += 4)
        for (unsigned bx = 0; bx < MAP_SIDE; bx += 4, blocks += 16)
            TrnDxt5AlphaEncodeBlock(&map[by * MAP_SIDE + bx], MAP_SIDE, 0x00000000, blocks,
                                    next + (by / 2) * MAP_SIDE + bx / 2);
}

// The same job with stb_dxt: alpha 255 - value into a BC4 block, the colour half, and the next level.
void StbDxt5(const std::vector<uint8_t>& map, uint8_t* blocks, uint8_t* next) {
    uint8_t tile[16];
    for (unsigned by = 0; by < MAP_SIDE; by += 4) {
        for (unsigned bx = 0; bx < MAP_SIDE; bx += 4, blocks += 16) {
            const uint8_t* source = &map[by * MAP_SIDE + bx];
            // Texel i sits at row i / 4, column i % 4; i = 6 reads source[514].
            for (unsigned i = 0; i < 16; ++i)
                tile[i] = (uint8_t)(255 - source[(i / 4) * MAP_SIDE + i % 4]);
            stb_compress_bc4_block(blocks, tile);
            // The BC4 block fills only the first 8 of the 16 bytes.
            std::memset(blocks + 8, 0, 8);
            for (unsigned y = 0; y < 2; ++y) {
                for (unsigned x = 0; x < 2; ++x) {
                    const uint8_t* p = source + 2 * y * MAP_SIDE + 2 * x;
                    // The sum is an int, at most 1020, so it can't overflow, and the shift rounds
                    // down: 1, 1, 1, 0 gives 0.
                    next[(by / 2 + y) * MAP_SIDE + bx / 2 + x] =
                        (uint8_t)((p[0] + p[1] + p[MAP_SIDE] + p[MAP_SIDE + 1]) >> 2);
                }
            }
        }
    }
}

// Decodes the alpha half of DXT5 blocks and compares 255 - alpha with the source.
double AlphaRmse(const std::vector<uint8_t>& map, const uint8_t* blocks) {
    double sum = 0;
    for (unsigned by = 0; by < MAP_SIDE; by += 4) {
        for (unsigned bx = 0; bx < MAP_SIDE; bx += 4, blocks += 16) {
            unsigned a0 = blocks[0], a1 = blocks[1];
            unsigned palette[8] = {a0, a1};
            // The order of the endpoints selects the mode. With a0 = 200, a1 = 60, entries 2 to 7
            // run from 1260 / 7 = 180 down to 560 / 7 = 80; with 60 and 200, entry 2 is 440 / 5 =
            // 88, and entries 6 and 7 are 0 and 255.
            for (unsigned i = 2; i < 8; ++i)
                palette[i] = a0 > a1 ? ((8 - i) * a0 + (i - 1) * a1) / 7
                             : i < 6 ? ((6 - i) * a0 + (i - 1) * a1) / 5
                                     : (i == 6 ? 0 : 255);
            // Sixteen 3-bit indices fill 48 bits, lowest byte first. The cast comes before the
            // shift because the last byte moves up by 40.
            uint64_t indices = 0;
            for (unsigned i = 0; i < 6; ++i)
                indices |= (uint64_t)blocks[2 + i] << (8 * i);
            for (unsigned i = 0; i < 16; ++i) {
                // The shift binds tighter than the mask, so texel 5 takes bits 15 to 17. Starting
                // from 255.0 keeps the difference signed.
                double diff = (255.0 - palette[indices >> (3 * i) & 7]) - map[(by + i / 4) * MAP_SIDE + bx + i % 4];
                sum += diff * diff;
            }
        }
    }
    return std::sqrt(sum / (MAP_SIDE * MAP_SIDE));
}

} // namespace

BENCH_REGISTER(Terrain) {
    BenchLimit(
        "terrain_height_decode", "memcpy",
        [] {
            const Heights& h = SeededHeights();
            TArray<uint8_t> out;
            // The comparison is bit for bit, with no tolerance, and runs only if the decode
            // succeeded.
            if (!Decode(h, &out) || std::memcmp(out.Ptr(), h.decoded.data(), h.decoded.size() * 4))
                Fail("the decoded heights differ");
            out.Free();
            return (int64_t)h.decoded.size();
        },
        "samples",
        [] {
            static TArray<uint8_t> out;
            Decode(SeededHeights(), &out);
            benchmark::DoNotOptimize(out.Ptr());
        },
        [] {
            // Sized once, on the first run; later runs only copy.
            static std::vector<float> out(SeededHeights().decoded.size());
            std::memcpy(out.data(), SeededHeights().decoded.data(), out.size() * 4);
            benchmark::DoNotOptimize(out.data());
        });
    BenchPair(
        "dxt5_alpha", "stb_dxt",
        [] {
            std::vector<uint8_t> ours(MAP_SIDE * MAP_SIDE), theirs(MAP_SIDE * MAP_SIDE), next(MAP_SIDE * MAP_SIDE / 2);
            OursDxt5(LightMap(), ours.data(), next.data());
            StbDxt5(LightMap(), theirs.data(), next.data());
            double oursRmse = AlphaRmse(LightMap(), ours.data()), theirsRmse = AlphaRmse(LightMap(), theirs.data());
            BenchNote("dxt5_alpha", "rmse_ours", oursRmse);
            BenchNote("dxt5_alpha", "rmse_stb_dxt", theirsRmse);
            // The added 1 leaves room when the peer's error is near zero: a peer at 1.5 allows up
            // to 4.
            if (oursRmse > 2 * theirsRmse + 1) Fail("the alpha blocks are far coarser than the peer's");
            return (int64_t)(MAP_SIDE * MAP_SIDE);
        },
        "pixels",
        [] {
            static std::vector<uint8_t> blocks(MAP_SIDE * MAP_SIDE), next(MAP_SIDE * MAP_SIDE / 2);
            OursDxt5(LightMap(), blocks.data(), next.data());
            benchmark::DoNotOptimize(blocks.data());
        },
        [] {
            static std::vector<uint8_t> blocks(MAP_SIDE * MAP_SIDE), next(MAP_SIDE * MAP_SIDE / 2);
            StbDxt5(LightMap(), blocks.data(), next.data());
            benchmark::DoNotOptimize(blocks.data());
        });
}
