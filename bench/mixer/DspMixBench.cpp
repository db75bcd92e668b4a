// Mixing 64 stereo sources into one block by their levels, against the same sums as an SSE2 loop and an AVX2
// loop (multiply, then add, in the scalar order, so that all three give the same bits).
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Bench.h"
#include "SmeDspConnection.h"
#include "SmeDspConnectionPool.h"
#include "SmeDspUnit.h"
#include "SmeSystem.h"

namespace {

constexpr int CONNECTIONS = 64;
// FRAMES * 2 is 2048 floats, a multiple of both 4 and 8, so the vector loops need no tail.
constexpr int FRAMES = 1024;

// 64 stereo sources, each with its own left and right level, mixed into one stereo block: what a channel
// group unit does with 64 playing voices.
struct StereoMix {
    // One allocation holds the destination block followed by the 64 source blocks. The 4 spare
    // floats leave room to move the start up to a 16-byte boundary.
    StereoMix() : memory(((size_t)CONNECTIONS + 1) * FRAMES * 2 + 4) {
        // An address ending in 4 moves up to the next multiple of 16, skipping three floats. Each
        // block is 8192 bytes long, so all the sources are aligned too, as _mm_load_ps requires.
        float* aligned = (float*)(((uintptr_t)memory.data() + 15) & ~(uintptr_t)15);
        destination = aligned;
        std::mt19937 random(60);
        std::uniform_real_distribution<float> sample(-1, 1), level(0, 1);
        if (pool.Init(&system, CONNECTIONS, 2, 2) != SME_OK) std::exit(1);
        input.system = &system;
        for (int c = 0; c < CONNECTIONS; ++c) {
            sources[c] = aligned + (size_t)(c + 1) * FRAMES * 2;
            for (int i = 0; i < FRAMES * 2; ++i)
                sources[c][i] = sample(random);
            left[c] = level(random);
            right[c] = level(random);
            pool.Alloc(&connections[c], false);
            connections[c]->Reset();
            connections[c]->input = &input;
            std::vector<float> levels(SME_DSP_MAX_ROWS * 2);
            // With two levels to a row, entries 0 and 3 take left to left and right to right. The
            // cross levels stay 0, as the loops below assume.
            levels[0] = left[c];
            levels[3] = right[c];
            connections[c]->SetLevels(levels.data(), 2);
            // The loops apply fixed levels from the first frame, so a level still ramping here
            // would break the bit comparison.
            connections[c]->EndRamp();
        }
    }
    ~StereoMix() { pool.Close(); }

    void Ours() {
        // Mixing adds to what is there, so each run starts from silence. The three mixers share
        // this destination and overwrite each other's result.
        std::memset(destination, 0, sizeof(float) * FRAMES * 2);
        for (int c = 0; c < CONNECTIONS; ++c)
            connections[c]->Mix(destination, sources[c], 2, 2, FRAMES);
    }
    void Sse2() {
        std::memset(destination, 0, sizeof(float) * FRAMES * 2);
        // Sources are added in the same order as in the other mixers, since float sums depend on
        // their order.
        for (int c = 0; c < CONNECTIONS; ++c) {
            const __m128 levels = _mm_setr_ps(left[c], right[c], left[c], right[c]);
            const float* s = sources[c];
            for (int i = 0; i < FRAMES * 2; i += 4)
                _mm_store_ps(destination + i,
                             _mm_add_ps(_mm_load_ps(destination + i), _mm_mul_ps(_mm_load_ps(s + i), levels)));
        }
    }
    // Only this function is compiled for AVX2, so the caller must check the processor first.
    // Multiply and add stay separate: a fused operation rounds once and could change the last bit.
    __attribute__((target("avx2"))) void Avx2() {
        std::memset(destination, 0, sizeof(float) * FRAMES * 2);
        for (int c = 0; c < CONNECTIONS; ++c) {
            const __m256 levels =
                _mm256_setr_ps(left[c], right[c], left[c], right[c], left[c], right[c], left[c], right[c]);
            const float* s = sources[c];
            // The blocks are aligned to 16 bytes, not 32, hence the unaligned loads and stores.
            for (int i = 0; i < FRAMES * 2; i += 8)
                _mm256_storeu_ps(destination + i, _mm256_add_ps(_mm256_loadu_ps(destination + i),
                                                                _mm256_mul_ps(_mm256_loadu_ps(s + i), levels)));
        }
    }

    std::vector<float> memory;
    float* destination;
    float* sources[CONNECTIONS];
    float left[CONNECTIONS], right[CONNECTIONS];
    // Declared before the pool and the unit that point to it, so it is destroyed after them.
    SmeSystem system;
    SmeDspConnectionPool pool;
    SmeDspUnit input;
    SmeDspConnection* connections[CONNECTIONS];
};

} // namespace

BENCH_REGISTER(DspMix) {
    static StereoMix mix;
    mix.Ours();
    // A copy is needed because the peers write into the same destination.
    std::vector<float> ours(mix.destination, mix.destination + FRAMES * 2);
    bool avx2 = __builtin_cpu_supports("avx2");
    struct Peer {
        const char* name;
        void (StereoMix::*run)();
        bool present;
    };
    const Peer peers[] = {{"sse2_loop", &StereoMix::Sse2, true}, {"avx2_loop", &StereoMix::Avx2, avx2}};
    for (const Peer& peer : peers) {
        if (!peer.present) continue;
        (mix.*peer.run)();
        // Comparing bytes allows no tolerance: even 0 and -0 would count as different.
        if (std::memcmp(ours.data(), mix.destination, sizeof(float) * FRAMES * 2) != 0) {
            std::fprintf(stderr, "dsp_mix: the connection mix and the %s differ\n", peer.name);
            std::exit(1);
        }
    }
    // The rate counts source samples, 64 * 1024 * 2 = 131072 per run, not the 2048 written.
    BenchLimit(
        "dsp_mix_stereo_64", "sse2_loop", (int64_t)CONNECTIONS * FRAMES * 2, "samples",
        [] { mix.Ours(), benchmark::DoNotOptimize(mix.destination); },
        [] { mix.Sse2(), benchmark::DoNotOptimize(mix.destination); });
    if (avx2)
        BenchLimit(
            "dsp_mix_stereo_64", "avx2_loop", (int64_t)CONNECTIONS * FRAMES * 2, "samples",
            [] { mix.Ours(), benchmark::DoNotOptimize(mix.destination); },
            [] { mix.Avx2(), benchmark::DoNotOptimize(mix.destination); });
}
