// Vertex conversion on the paths that model merging and the back ends' buffers use most: positions and normals
// placed by per-group matrices (0x107 to 0x105), and separate tangent vectors packed into a tangent frame (0x135
// to 0x141), 100,000 vertices each, in vertices per second. Each fast path runs beside memcpy of its output bytes
// (the limit: every output byte has to be written once), and so does the general path it must agree with.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Bench.h"
#include "Engine/Gr/GrFvfLocal.h"

namespace {

constexpr unsigned VERTICES = 100000;
constexpr unsigned GROUPS = 16;

struct Input {
    uint32_t destFvf;
    uint32_t sourceFvf;
    std::vector<uint8_t> source;
    std::vector<GrMatrix> matrices;
    std::vector<uint8_t> dest;
    std::vector<uint8_t> expected; // the general path's bytes, which memcpy copies
};

// Floats in [-1, 1]; group indices sorted into runs, as geosets store them.
Input MakeInput(uint32_t destFvf, uint32_t sourceFvf, unsigned seed) {
    Input input{destFvf, sourceFvf, {}, {}, {}, {}};
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    unsigned stride = GrFvfGetStride(sourceFvf);
    input.source.resize((size_t)VERTICES * stride);
    for (size_t at = 0; at < input.source.size(); at += 4) {
        float value = unit(random);
        memcpy(&input.source[at], &value, 4);
    }
    for (unsigned i = 0; (sourceFvf & GR_FVF_GROUP) && i < VERTICES; ++i) {
        uint32_t group = i * GROUPS / VERTICES;
        memcpy(&input.source[(size_t)i * stride + GrFvfGetOffset(sourceFvf, GR_FVF_GROUP)], &group, 4);
    }
    input.matrices.resize(GROUPS);
    for (GrMatrix& matrix : input.matrices) {
        for (auto& row : matrix.m)
            for (float& term : row)
                term = unit(random);
        matrix.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    }
    size_t bytes = (size_t)VERTICES * GrFvfGetStride(destFvf);
    input.dest.resize(bytes);
    input.expected.resize(bytes);
    unsigned transform = (sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP);
    IGrFvf::ConvertGeneral(input.expected.data(), destFvf, input.source.data(), sourceFvf, VERTICES,
                           input.matrices.data(), transform);
    return input;
}

void Fast(Input& input) {
    ConvertFvf(input.dest.data(), 0, input.destFvf, input.source.data(), input.sourceFvf, VERTICES,
               input.matrices.data(), 0);
    benchmark::DoNotOptimize(input.dest.data());
    benchmark::ClobberMemory();
}

void General(Input& input) {
    unsigned transform = (input.sourceFvf & GR_FVF_GROUP) && !(input.destFvf & GR_FVF_GROUP);
    IGrFvf::ConvertGeneral(input.dest.data(), input.destFvf, input.source.data(), input.sourceFvf, VERTICES,
                           input.matrices.data(), transform);
    benchmark::DoNotOptimize(input.dest.data());
    benchmark::ClobberMemory();
}

void Copy(Input& input) {
    memcpy(input.dest.data(), input.expected.data(), input.expected.size());
    benchmark::DoNotOptimize(input.dest.data());
    benchmark::ClobberMemory();
}

struct Path {
    const char* kernel;
    uint32_t destFvf;
    uint32_t sourceFvf;
};
constexpr Path PATHS[] = {{"fvf_group", 0x105, 0x107}, {"fvf_pack", 0x141, 0x135}};

// Made on first use, once the converters have registered; the fast path must find its converter and give the
// general path's bytes.
template <unsigned P> Input& GetInput() {
    static Input s_input = [] {
        const Path& path = PATHS[P];
        Input input = MakeInput(path.destFvf, path.sourceFvf, 34 + P);
        unsigned transform = (path.sourceFvf & GR_FVF_GROUP) && !(path.destFvf & GR_FVF_GROUP);
        Fast(input);
        if (!IGrFvf::FindConverter(path.destFvf, path.sourceFvf, transform) || input.dest != input.expected) {
            std::fprintf(stderr, "%s: the fast path does not give the general path's bytes\n", path.kernel);
            std::exit(1);
        }
        return input;
    }();
    return s_input;
}

template <unsigned P> void RegisterPath() {
    std::string kernel = PATHS[P].kernel;
    BenchLimit(
        kernel, "memcpy", VERTICES, "vertices", [] { Fast(GetInput<P>()); }, [] { Copy(GetInput<P>()); });
    BenchLimit(
        kernel + "_general", "memcpy", VERTICES, "vertices", [] { General(GetInput<P>()); },
        [] { Copy(GetInput<P>()); });
}

} // namespace

BENCH_REGISTER(Fvf) {
    RegisterPath<0>();
    RegisterPath<1>();
}
