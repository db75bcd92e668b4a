// Reading a model file's two large chunks from memory: a geometry of one 20,000-vertex geoset (positions,
// normals and a texture set, three detail levels) and a skeleton of 60 animated bones, checked and copied into
// fresh records, in bytes per second beside memcpy of the same bytes (the limit).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Bench.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelFixtureChunks.h"

namespace {

constexpr unsigned VERTICES = 20000;
constexpr unsigned BONES = 60;
constexpr unsigned KEYS = 40;

struct Chunks {
    FixtureBytes geometry, skeleton;
};

Chunks MakeChunks() {
    std::mt19937 random(86);
    FixtureGeometry g;
    g.layered = {FixtureLayeredMtl{}};
    g.layered[0].shaders[0].texFlags = 0x10; // names no texture path: the record has no path table
    uint32_t format = MODEL_VERTEX_POSITION | MODEL_VERTEX_NORMAL | MODEL_VERTEX_TEXCOORD0;
    FixtureGeoset geoset = FixtureFan(VERTICES - 2, format);
    for (size_t i = 0; i < geoset.vertices.size(); i += 4) {
        float value = (float)(random() % 2000) * 0.01f;
        memcpy(&geoset.vertices[i], &value, sizeof value);
    }
    // Strips of the grid rather than one fan, and the reduced levels as the expansion writes them.
    for (uint16_t& index : geoset.indices[0])
        index = (uint16_t)(random() % VERTICES);
    geoset.indices[1].assign(geoset.indices[0].begin(), geoset.indices[0].begin() + geoset.indices[0].size() / 2);
    geoset.indices[2].assign(geoset.indices[0].begin(), geoset.indices[0].begin() + geoset.indices[0].size() / 6);
    g.geosets = {geoset};

    FixtureSkeleton s;
    s.bones.resize(BONES);
    for (unsigned b = 0; b < BONES; ++b) {
        s.bones[b].flags = b >= 2 ? 1 : 0; // a root, and the others side by side under its first child
        for (auto& times : s.bones[b].times)
            for (unsigned k = 0; k < KEYS; ++k)
                times.push_back((int32_t)(k * 2500));
    }
    s.sequences.resize(20);
    for (unsigned i = 0; i < 20; ++i)
        s.sequences[i] = {i + 1, 0, (int32_t)(i * 100000), (int32_t)(i * 100000 + 80000), 0, 1, 0, 0};
    return {FixtureGeometryChunk(g), FixtureSkeletonChunk(s)};
}

void Load(const Chunks& chunks) {
    ModelGeometry* geometry = ModelGeometryCreate(u"bench.mdl");
    ModelSkeleton* skeleton = ModelSkeletonCreate(u"bench.mdl");
    unsigned codes = ModelFileReadGeometry(geometry, chunks.geometry.data(), (unsigned)chunks.geometry.size()) |
                     ModelFileReadSkeleton(skeleton, chunks.skeleton.data(), (unsigned)chunks.skeleton.size());
    if (codes) {
        fprintf(stderr, "the chunks did not load (%u)\n", codes);
        abort();
    }
    benchmark::DoNotOptimize(geometry->m_geoHdrs);
    ModelFileDataDestroy(geometry);
    ModelFileDataDestroy(skeleton);
}

BENCH_REGISTER(ModelFile) {
    static const Chunks s_chunks = MakeChunks();
    static std::vector<uint8_t> s_copy(s_chunks.geometry.size() + s_chunks.skeleton.size());
    int64_t bytes = (int64_t)s_copy.size();
    auto copy = [] {
        memcpy(s_copy.data(), s_chunks.geometry.data(), s_chunks.geometry.size());
        memcpy(s_copy.data() + s_chunks.geometry.size(), s_chunks.skeleton.data(), s_chunks.skeleton.size());
        benchmark::ClobberMemory();
    };
    // Both sides read every byte: the parser accepts the chunks, and the copy holds them.
    Load(s_chunks);
    copy();
    if (memcmp(s_copy.data(), s_chunks.geometry.data(), s_chunks.geometry.size())) abort();
    BenchLimit(
        "model_file_load", "memcpy", bytes, "bytes", [] { Load(s_chunks); }, copy);
}

} // namespace
