#include <benchmark/benchmark.h>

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
constexpr int FRAMES = 1024;

// 64 stereo sources, each with its own left and right level, mixed into one stereo block: what a channel
// group unit does with 64 playing voices.
struct StereoMix {
    StereoMix() : memory(((size_t)CONNECTIONS + 1) * FRAMES * 2 + 4) {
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
            levels[0] = left[c];
            levels[3] = right[c];
            connections[c]->SetLevels(levels.data(), 2);
            connections[c]->EndRamp();
        }
    }
    ~StereoMix() { pool.Close(); }

    void Ours() {
        std::memset(destination, 0, sizeof(float) * FRAMES * 2);
        for (int c = 0; c < CONNECTIONS; ++c)
            connections[c]->Mix(destination, sources[c], 2, 2, FRAMES);
    }
    void Scalar() {
        std::memset(destination, 0, sizeof(float) * FRAMES * 2);
        for (int c = 0; c < CONNECTIONS; ++c) {
            const float* s = sources[c];
            for (int n = 0; n < FRAMES; ++n) {
                destination[2 * n] += s[2 * n] * left[c];
                destination[2 * n + 1] += s[2 * n + 1] * right[c];
            }
        }
    }

    std::vector<float> memory;
    float* destination;
    float* sources[CONNECTIONS];
    float left[CONNECTIONS], right[CONNECTIONS];
    SmeSystem system;
    SmeDspConnectionPool pool;
    SmeDspUnit input;
    SmeDspConnection* connections[CONNECTIONS];
};

} // namespace

BENCH_REGISTER(DspMix) {
    static StereoMix mix;
    mix.Ours();
    std::vector<float> ours(mix.destination, mix.destination + FRAMES * 2);
    mix.Scalar();
    if (std::memcmp(ours.data(), mix.destination, sizeof(float) * FRAMES * 2) != 0) {
        std::fprintf(stderr, "dsp_mix: the connection mix and the scalar loop differ\n");
        std::exit(1);
    }
    BenchPair(
        "dsp_mix_stereo_64", "scalar-madd", (int64_t)CONNECTIONS * FRAMES * 2, "samples",
        [] { mix.Ours(), benchmark::DoNotOptimize(mix.destination); },
        [] { mix.Scalar(), benchmark::DoNotOptimize(mix.destination); });
}
