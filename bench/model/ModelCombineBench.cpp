// Assembling a character: ModelSetGeometry of a composited skeleton (30 transforms) and 8 part files of 3,000
// vertices each (three bone groups, two parts per material), read from disk, combined and built, in milliseconds
// per combine, beside reading the same 8 files alone (the limit: combining cannot take less than loading).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Bench.h"
#include "BenchGr.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelFixtureChunks.h"
#include "Engine/Model/ModelLocal.h"
#include "ModelBench.h"

namespace {

constexpr unsigned PARTS = 8;
const unsigned VERTICES = BenchSize(3000, 300);
constexpr unsigned TRANSFORMS = 30;
constexpr unsigned STRIDE = 36; // position, group, normal, one texture coordinate pair
constexpr uint32_t SIGNATURE = 0x5EED;

FixtureModel Skeleton() {
    FixtureModel m;
    m.hasGeometry = false;
    FixtureSkeleton& s = m.skeleton;
    s.extraFlags = 0x1; // composited: each transform names its parent
    s.modelSignature = SIGNATURE;
    s.bones.resize(TRANSFORMS);
    for (unsigned t = 0; t < TRANSFORMS; ++t)
        s.bones[t].flags = t; // a chain
    return m;
}

FixtureModel Part(unsigned p) {
    FixtureModel m;
    m.hasSkeleton = false;
    m.texPaths = {u"bench.dds"};
    FixtureGeometry& g = m.geometry;
    g.skeletonSignature = SIGNATURE;
    g.layered = {FixtureLayeredMtl{}};
    g.layered[0].sort = (uint8_t)(p / 2); // two parts per material
    FixtureGeoset geoset;
    geoset.format = MODEL_VERTEX_POSITION | MODEL_VERTEX_GROUP | MODEL_VERTEX_NORMAL | MODEL_VERTEX_TEXCOORD0;
    geoset.vertexCount = VERTICES;
    for (unsigned t = 0; t + 2 < VERTICES; ++t)
        geoset.indices[0].insert(geoset.indices[0].end(), {(uint16_t)t, (uint16_t)(t + 1), (uint16_t)(t + 2)});
    geoset.bonesPerGroup = {1, 1, 1};
    geoset.bones = {3 * p + 1, 3 * p + 2, 3 * p + 3};
    geoset.vertices.resize((size_t)STRIDE * VERTICES);
    for (unsigned v = 0; v < VERTICES; ++v) {
        float words[9] = {(float)v, (float)p, (float)(v % 7), 0, 0, 0, 1, (float)v / VERTICES, 0};
        uint32_t group = v * 3 / VERTICES;
        memcpy(&words[3], &group, 4);
        memcpy(geoset.vertices.data() + (size_t)STRIDE * v, words, STRIDE);
    }
    g.geosets = {geoset};
    return m;
}

struct Scene {
    HGrDevice device;
    HModel model;
    std::vector<std::u16string> names;
    std::vector<const char16_t*> list;
};

Scene& GetScene() {
    static Scene* s_scene = [] {
        auto* scene = new Scene;
        scene->device = BenchGrDevice(BenchAcceptingEntry, "model_combine");
        std::u16string skeleton =
            BenchModelFile("model_combine", "/tmp/vandrel_bench_combine_skel.mdl", FixtureExpandedMain(Skeleton()));
        for (unsigned p = 0; p < PARTS; ++p) {
            std::string name = "/tmp/vandrel_bench_combine_" + std::to_string(p) + ".mdl";
            scene->names.push_back(BenchModelFile("model_combine", name.c_str(), FixtureExpandedMain(Part(p))));
        }
        for (const std::u16string& name : scene->names)
            scene->list.push_back(name.c_str());
        scene->model = ModelCreateFromSkeleton(skeleton.c_str(), {0, 0, 0}, MODEL_FLAG_SHOWN, nullptr);
        return scene;
    }();
    return *s_scene;
}

// Both sides read the files anew: the records the last call left unused go first.
void Combine(Scene& scene) {
    ModelDestroyFiles(false);
    ModelSetGeometry(scene.model, PARTS, scene.list.data(), nullptr);
}

void LoadAlone(Scene& scene) {
    ModelDestroyFiles(false);
    for (const char16_t* name : scene.list) {
        ModelGeometry* geometry;
        ModelFileLoad(name, &geometry, nullptr, nullptr);
        ModelFileDataAddRef(geometry);
        benchmark::DoNotOptimize(geometry->m_geoHdrs);
        ModelFileDataRelease(geometry, true);
    }
}

} // namespace

BENCH_REGISTER(ModelCombine) {
    BenchLimit(
        "model_combine", "file_load", PARTS, "files",
        [] {
            Scene& scene = GetScene();
            // Four combined geosets of two parts each, every part and transform drawn; checked once.
            static const bool s_checked = [&] {
                Combine(scene);
                const CModel* model = IModel::Resolve(scene.model);
                if (!model->Loaded() || model->m_geom->m_geoCount != PARTS / 2 ||
                    model->m_geom->m_geoHdrs[0].vertexCount != 2 * VERTICES ||
                    model->m_skel->m_geoAnimCount != 3 * PARTS + 1) {
                    std::fprintf(stderr, "model_combine: the parts did not combine\n");
                    std::exit(1);
                }
                return true;
            }();
            benchmark::DoNotOptimize(s_checked);
            Combine(scene);
        },
        [] { LoadAlone(GetScene()); });
}
