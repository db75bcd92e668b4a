// Pairs of benchmarks, ours against the best library doing the same job on the same input; prints
// "RATIO <kernel> ours/<peer> = <x>" from the median real times (below 1: ours is faster).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

// The test command runs each benchmark once under the sanitizers, as a smoke test, with VD_BENCH_SMOKE set: a
// benchmark whose one run is large takes a smaller input there.
inline unsigned BenchSize(unsigned full, unsigned smoke) {
    return getenv("VD_BENCH_SMOKE") ? smoke : full;
}

// run() does one unit of work over `units` bytes, pixels or samples (`unitName` says which).
void BenchPair(const std::string& kernel, const std::string& peer, int64_t units, const char* unitName,
               std::function<void()> ours, std::function<void()> theirs);
// The same with the units counted on first use, for kernels that cannot be set up during static initialisation.
void BenchPair(const std::string& kernel, const std::string& peer, std::function<int64_t()> units, const char* unitName,
               std::function<void()> ours, std::function<void()> theirs);
// A kernel beside a bound that does less than the same job (every byte copied once, a frame's time spent
// waiting): "<kernel>/limit:<name>", printed as "RATIO <kernel> ours/limit:<name>".
void BenchLimit(const std::string& kernel, const std::string& limit, int64_t units, const char* unitName,
                std::function<void()> ours, std::function<void()> bound);
void BenchLimit(const std::string& kernel, const std::string& limit, std::function<int64_t()> units,
                const char* unitName, std::function<void()> ours, std::function<void()> bound);
// A kernel with no peer, timed and counted on its own (a callgrind line for our regressions).
void BenchOurs(const std::string& kernel, std::function<int64_t()> units, const char* unitName,
               std::function<void()> ours);
// The limit of the frame-time kernels: one frame of a 60 Hz display, spent waiting.
void BenchFrameBudget();
// A quality figure (compression ratio, RMSE …) printed beside the ratios.
void BenchNote(const std::string& kernel, const std::string& name, double value);

// Registers pairs from a static initialiser: BENCH_REGISTER(Crc) { BenchPair(...); }
#define BENCH_REGISTER(name)                                                                                           \
    static void BenchRegister##name();                                                                                 \
    static const int s_benchRegister##name = (BenchRegister##name(), 0);                                               \
    static void BenchRegister##name()
