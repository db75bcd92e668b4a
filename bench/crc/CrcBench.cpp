/*
 * Times our CRC-32 against zlib's and libdeflate's over the same megabyte of pseudo-random bytes,
 * built once from a fixed seed. The three results must agree before any pair is registered.
 */
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "Base/Rtl/Crc.h"
#include "Bench.h"

static const std::vector<unsigned char>& Input() {
    static std::vector<unsigned char> data = [] {
        std::vector<unsigned char> bytes(1 << 20);
        std::mt19937 random(1234);
        for (unsigned char& b : bytes)
            b = (unsigned char)random();
        return bytes;
    }();
    return data;
}

BENCH_REGISTER(Crc) {
    const std::vector<unsigned char>& data = Input();
    uint32_t ours = Crc32(0, data.data(), data.size());
    // All three take the running CRC first, 0 for a new one. Equal results show that ours uses the
    // same polynomial and inversions, so the pairs time the same work.
    if (ours != crc32(0, data.data(), (uInt)data.size()) || ours != libdeflate_crc32(0, data.data(), data.size())) {
        std::fprintf(stderr, "crc32: results differ\n");
        std::exit(1);
    }
    BenchPair(
        "crc32", "zlib", (int64_t)data.size(), "bytes",
        [&] { benchmark::DoNotOptimize(Crc32(0, data.data(), data.size())); },
        [&] { benchmark::DoNotOptimize(crc32(0, data.data(), (uInt)data.size())); });
    BenchPair(
        "crc32", "libdeflate", (int64_t)data.size(), "bytes",
        [&] { benchmark::DoNotOptimize(Crc32(0, data.data(), data.size())); },
        [&] { benchmark::DoNotOptimize(libdeflate_crc32(0, data.data(), data.size())); });
}
