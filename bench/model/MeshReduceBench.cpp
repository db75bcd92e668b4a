// Reducing a seeded 50,000-triangle terrain to a tenth of its triangles: our edge collapse (welding included) beside
// meshoptimizer's meshopt_simplify to the same index count, in triangles per second. Both keep the input's vertex
// positions, so one measure serves both results: the root mean square of the vertical distance from every input
// vertex to the reduced surface above or below it.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "Bench.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

namespace {

// Vertex indices must fit 16 bits: 159 * 159 = 25,281 vertices do, and 256 a side is the most that
// would.
constexpr unsigned SIDE = 159; // 2 × 158² = 49,928 triangles
constexpr unsigned KEEP = 10;  // percent

// A height field: x and y are whole grid steps from 0 to 158 and z is the height, which
// VerticalRms relies on. Both index lists hold the same triangles, 16 bits wide for our reducer
// and 32 for meshoptimizer.
struct Terrain {
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    std::vector<unsigned> indices32;
};

Terrain MakeTerrain() {
    // The fixed seed gives the same terrain each run with the same standard library. The phases
    // are drawn first and then one number per vertex, so changing the order of the draws changes
    // the surface.
    std::mt19937 random(94);
    std::uniform_real_distribution<float> phase(0, 6.2831853f);
    float phases[6];
    for (float& p : phases)
        p = phase(random);
    Terrain t;
    for (unsigned y = 0; y < SIDE; ++y) {
        for (unsigned x = 0; x < SIDE; ++x) {
            float fx = (float)x, fy = (float)y;
            // Waves of several lengths under a little noise, from 0 to just under 0.2 in height,
            // so that flat and rough parts both occur.
            float z = 6 * std::sin(fx * 0.031f + phases[0]) * std::cos(fy * 0.027f + phases[1]) +
                      2 * std::sin(fx * 0.11f + fy * 0.07f + phases[2]) + 0.5f * std::sin(fx * 0.37f + phases[3]) +
                      0.5f * std::cos(fy * 0.41f + phases[4]) + (float)(random() % 1000) * 0.0002f;
            t.positions.insert(t.positions.end(), {fx, fy, z});
        }
    }
    for (unsigned y = 0; y + 1 < SIDE; ++y) {
        for (unsigned x = 0; x + 1 < SIDE; ++x) {
            unsigned v = y * SIDE + x;
            // Two triangles a square, wound the same way. For v = 0 they are 0, 1, 159 and 1, 160,
            // 159.
            for (unsigned index : {v, v + 1, v + SIDE, v + 1, v + SIDE + 1, v + SIDE})
                t.indices.push_back((uint16_t)index);
        }
    }
    t.indices32.assign(t.indices.begin(), t.indices.end());
    return t;
}

unsigned Triangles(const Terrain& t) {
    return (unsigned)t.indices.size() / 3;
}

// The adjacency is rebuilt on each call, so its cost is part of the time measured. The target is
// rounded down: 49,928 * 10 / 100 = 4,992 triangles. The result is widened to 32 bits so that
// VerticalRms can take either side's output.
std::vector<unsigned> Ours(const Terrain& t) {
    MeshAdjacency adjacency;
    MeshReduceBuildAdjacency(12, SIDE * SIDE, t.positions.data(), (unsigned)t.indices.size(), t.indices.data(), 0.1f,
                             &adjacency);
    TArray<uint16_t> out;
    MeshReduceByCount(GR_FVF_POSITION, SIDE * SIDE, t.positions.data(), (unsigned)t.indices.size(), t.indices.data(), 0,
                      nullptr, adjacency, Triangles(t) * KEEP / 100, 100, 100, &out);
    return std::vector<unsigned>(out.Ptr(), out.Ptr() + out.Count());
}

std::vector<unsigned> Theirs(const Terrain& t, size_t targetIndices) {
    // meshopt_simplify may write as many indices as it was given, so the buffer starts at full
    // size and is cut to the returned count afterwards.
    std::vector<unsigned> out(t.indices32.size());
    // The error limit of 1.0 is relative to the mesh's extent, loose enough to leave the index
    // count as the goal that matters.
    size_t count = meshopt_simplify(out.data(), t.indices32.data(), t.indices32.size(), t.positions.data(), SIDE * SIDE,
                                    12, targetIndices, 1.0f, 0, nullptr);
    out.resize(count);
    return out;
}

// Root mean square of the vertical distance from each input vertex to the reduced triangle over it (triangles
// binned by their bounds on the ground plane); vertices no triangle covers are left out.
double VerticalRms(const Terrain& t, const std::vector<unsigned>& reduced) {
    constexpr unsigned CELLS = 64;
    const float cell = (float)(SIDE - 1) / CELLS;
    std::vector<std::vector<unsigned>> bins(CELLS * CELLS);
    const float* p = t.positions.data();
    // A cell is 158 / 64 = 2.46875 wide. The far edge, 158, would land in cell 64, so it is held
    // to 63. Values must not be negative, or the cast to unsigned would break.
    auto bin = [&](float value) { return std::min(CELLS - 1, (unsigned)(value / cell)); };
    for (size_t i = 0; i < reduced.size(); i += 3) {
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        for (unsigned k = 0; k < 3; ++k) {
            const float* v = p + 3 * reduced[i + k];
            x0 = std::min(x0, v[0]), x1 = std::max(x1, v[0]), y0 = std::min(y0, v[1]), y1 = std::max(y1, v[1]);
        }
        // The triangle goes into every cell its bounds touch: x from 3 to 10 covers cells 1 to 4.
        // A vertex therefore needs to search only its own cell. The entry is the offset of the
        // triangle's first index, not its number.
        for (unsigned by = bin(y0); by <= bin(y1); ++by)
            for (unsigned bx = bin(x0); bx <= bin(x1); ++bx)
                bins[by * CELLS + bx].push_back((unsigned)i);
    }
    double sum = 0;
    unsigned measured = 0;
    for (unsigned v = 0; v < SIDE * SIDE; ++v) {
        const float* q = p + 3 * v;
        for (unsigned i : bins[bin(q[1]) * CELLS + bin(q[0])]) {
            const float* a = p + 3 * reduced[i];
            const float* b = p + 3 * reduced[i + 1];
            const float* c = p + 3 * reduced[i + 2];
            // Twice the signed area seen from above. Its sign cancels in the divisions below, so
            // either winding works; a triangle standing on edge has none and would divide by zero.
            double area = (double)(b[0] - a[0]) * (c[1] - a[1]) - (double)(c[0] - a[0]) * (b[1] - a[1]);
            if (area == 0) continue;
            // Barycentric weights on the ground plane. For a = (0, 0), b = (2, 0), c = (0, 2) and
            // q = (1, 0) the area is 4, wb = 2 / 4 = 0.5, wc = 0 and wa = 0.5, so the height is
            // halfway between a and b.
            double wb = ((double)(q[0] - a[0]) * (c[1] - a[1]) - (double)(c[0] - a[0]) * (q[1] - a[1])) / area;
            double wc = ((double)(b[0] - a[0]) * (q[1] - a[1]) - (double)(q[0] - a[0]) * (b[1] - a[1])) / area;
            double wa = 1 - wb - wc;
            // The small tolerance keeps a vertex on a shared edge from falling between both
            // triangles through rounding.
            if (wa < -1e-9 || wb < -1e-9 || wc < -1e-9) continue;
            double z = wa * a[2] + wb * b[2] + wc * c[2];
            sum += (z - q[2]) * (z - q[2]);
            ++measured;
            // The first triangle found counts, so a vertex on a shared edge is measured once.
            break;
        }
    }
    return measured ? std::sqrt(sum / measured) : 0;
}

BENCH_REGISTER(MeshReduce) {
    // Static, so that the timed lambdas can use it without a capture.
    static const Terrain s_terrain = MakeTerrain();
    std::vector<unsigned> ours = Ours(s_terrain);
    // Aims for the count ours really reached, not the one it was asked for, so the errors are
    // compared at like sizes.
    std::vector<unsigned> theirs = Theirs(s_terrain, ours.size());
    // Both reach about the same count, or the comparison means nothing.
    if (ours.size() > s_terrain.indices.size() * (KEEP + 1) / 100 || theirs.size() > ours.size() * 11 / 10) {
        // Ours may hold at most 16,476 of the 149,784 indices, against the 14,976 asked for, and
        // theirs at most a tenth more than ours.
        fprintf(stderr, "mesh_reduce: %zu and %zu indices of %zu\n", ours.size(), theirs.size(),
                s_terrain.indices.size());
        abort();
    }
    BenchNote("mesh_reduce", "triangles_ours", (double)ours.size() / 3);
    BenchNote("mesh_reduce", "triangles_meshopt", (double)theirs.size() / 3);
    BenchNote("mesh_reduce", "rms_ours", VerticalRms(s_terrain, ours));
    BenchNote("mesh_reduce", "rms_meshopt", VerticalRms(s_terrain, theirs));
    size_t target = ours.size();
    BenchPair(
        "mesh_reduce", "meshopt", Triangles(s_terrain), "triangles",
        [] { benchmark::DoNotOptimize(Ours(s_terrain).data()); },
        [target] { benchmark::DoNotOptimize(Theirs(s_terrain, target).data()); });
}

} // namespace
