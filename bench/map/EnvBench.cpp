// The environment's frame update: 500 local environments over a map of 64 x 64 terrain chunks, 50 of them around
// the path of a moving camera, against the 16.7 ms of a frame.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Bench.h"
#include "Engine/Map/Env/EnvLocal.h"

namespace {

void Put16(std::vector<uint8_t>* out, unsigned v) {
    out->insert(out->end(), {(uint8_t)v, (uint8_t)(v >> 8)});
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i)
        out->push_back((uint8_t)(v >> 8 * i));
}

// Two entries per group (the second with no names) and count circle records, the first near of them along y = side / 2.
std::vector<uint8_t> Chunk(float side, unsigned count, unsigned near) {
    const unsigned bytes[ENV_GROUPS] = {10, 6, 19, 8, 2, 16, 57, 4};
    std::vector<uint8_t> out;
    Put32(&out, ENV_SIGNATURE);
    Put32(&out, 0x00010010);
    for (unsigned g = 0; g < ENV_GROUPS; ++g) {
        out.push_back((uint8_t)g);
        Put16(&out, 2);
        for (unsigned e = 0; e < 2; ++e) {
            std::vector<uint8_t> entry(bytes[g], (uint8_t)(e * 60));
            if (g == 0) entry[8] = entry[9] = 0xFF;
            if (g == 4) entry[0] = entry[1] = 0xFF;
            if (g == 5) entry[1] = entry[2] = entry[3] = entry[4] = entry[5] = entry[6] = entry[7] = entry[8] = 0xFF;
            if (g == 6) entry[0] = 1, entry[53] = entry[54] = entry[55] = entry[56] = 0xFF;
            out.insert(out.end(), entry.begin(), entry.end());
        }
    }
    out.push_back(8);
    out.insert(out.end(), 17, 0);
    out.push_back(9);
    Put16(&out, count);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(0, side);
    for (unsigned i = 0; i < count; ++i) {
        for (unsigned g = 0; g < ENV_GROUPS; ++g)
            Put16(&out, (i + g) % 2);
        float x = i < near ? side / 4 + i * side / 2 / near : place(random);
        float y = i < near ? side / 2 : place(random);
        Put32(&out, (uint32_t)(int32_t)x), Put32(&out, (uint32_t)(int32_t)y), Put32(&out, 2000), Put32(&out, 6000);
    }
    out.push_back(11);
    Put16(&out, 0);
    out.push_back(255);
    return out;
}

constexpr float SIDE = 64 * 3072.0f;

Environment* TheEnvironment() {
    static Environment* s_env = [] {
        const float rect[4] = {0, 0, SIDE, SIDE};
        std::vector<uint8_t> chunk = Chunk(SIDE, BenchSize(500, 50), BenchSize(50, 10));
        return EnvImport(rect, (unsigned)chunk.size(), chunk.data(), nullptr, nullptr, nullptr);
    }();
    return s_env;
}

} // namespace

BENCH_REGISTER(Env) {
    BenchLimit(
        "env_update", "frame_budget", 1, "frames",
        [] {
            // A tile further each frame, from a quarter of the way across to three quarters, then again.
            static float s_x = SIDE / 4;
            s_x = s_x < SIDE * 0.75f ? s_x + 96 : SIDE / 4;
            EnvUpdate(TheEnvironment(), nullptr, 0.016f, {s_x, SIDE / 2, 0}, {0.7071f, 0, 0.7071f});
            benchmark::DoNotOptimize(TheEnvironment()->blend.hazeFar);
        },
        BenchFrameBudget);
}
