// One frame of animated models with effects riding on them: 100 instances of one file with a 20-bone skeleton
// moving over 40 keys, four action points, two particle clouds emitting from two of them, a lightning and a
// streak group between the other two. Each is advanced, posed (the bone pass places the points, emitters and
// streak edges), its effects stepped, and every effect written out as the back end asks for it, beside the 16.7 ms
// budget of one frame at 60 Hz: the ratio is the share of a frame the model effects take.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Bench.h"
#include "BenchGr.h"
#include "Engine/Gr/GrCloudLocal.h"
#include "Engine/Gr/GrLightningLocal.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStreakLocal.h"
#include "Engine/Model/ModelFixtureChunks.h"
#include "Engine/Model/ModelLocal.h"
#include "ModelBench.h"

namespace {

const unsigned MODELS = BenchSize(100, 4);
constexpr unsigned BONES = 20;
constexpr unsigned KEYS = 40;
constexpr float FRAME = 1.0f / 60;
constexpr char FILE_NAME[] = "/tmp/vandrel_bench_attach.mdl";

FixtureModel MakeFile() {
    FixtureModel m;
    m.geometry.layered = {FixtureLayeredMtl{}};
    m.texPaths = {u"bench.dds"}; // missing: the placeholder texture
    m.geometry.geosets = {FixtureFan(1)};
    m.geometry.clouds = {{-1, 0, {0}}, {-1, 0, {1}}};
    m.geometry.lightnings = {{1, 1}};
    m.geometry.streakSystems = {{0, -1}};
    m.geometry.streakEmitters = {{0, 2, 3}};
    m.geometry.streakEmitters[0].vectors[0][2] = 1;
    FixtureSkeleton& s = m.skeleton;
    s.actionPoints = 4;
    s.bones.resize(BONES);
    for (unsigned b = 0; b < BONES; ++b) {
        // A chain: each bone under the one before; the last four carry an action point each.
        s.bones[b].pivot[2] = 1;
        s.bones[b].flags = b + 4 >= BONES ? 1 << 8 : 0;
        for (unsigned k = 0; k < KEYS; ++k) {
            float t = 0.01f * (float)k;
            for (auto& times : s.bones[b].times)
                times.push_back((int32_t)(k * 2500));
            s.bones[b].values[0].insert(s.bones[b].values[0].end(), {t, 2 * t, 0});
            s.bones[b].values[1].insert(s.bones[b].values[1].end(), {t, 0, 0, 1 - t});
            s.bones[b].values[2].insert(s.bones[b].values[2].end(), {1, 1, 1});
        }
    }
    s.sequences = {{1, 0, 0, 97500, 0, 0, 0, 0}}; // loops over its keys
    return m;
}

struct Scene {
    HGrDevice device;
    std::vector<HModel> models;
    TArray<HGrModel> list;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
};

// Writes every effect of the listed models as the back end does when it draws them.
void Output(Scene& scene) {
    GrMatrix identity;
    GrMatrixSetIdentity(&identity);
    for (unsigned i = 0; i < scene.list.Count(); ++i) {
        const GrModel* model = IGrModelResolve(scene.list[i]);
        for (unsigned s = 0; s < model->m_submodel.Count(); ++s) {
            CIGrDynaset* dynaset = model->m_submodel[s].dynaset;
            if (!dynaset) continue;
            unsigned vertices = dynaset->GetVertexCount(), indices = dynaset->GetIndexCount();
            if (vertices * 32 > scene.vertices.size()) scene.vertices.resize(vertices * 32);
            if (indices > scene.indices.size()) scene.indices.resize(indices);
            unsigned transformed;
            dynaset->OutputVertices(vertices, scene.vertices.data(), dynaset->GetVertexFvf(), indices,
                                    scene.indices.data(), &identity, identity, &transformed, 0);
        }
    }
}

void Frame(Scene& scene, float seconds = FRAME) {
    ModelAdvanceTime(seconds);
    scene.list.Trunc(0);
    for (unsigned i = 0; i < MODELS; ++i)
        ModelUpdate(scene.models[i], seconds, &scene.list, 0);
    Output(scene);
}

Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        scene->device = BenchGrDevice(BenchAcceptingEntry, "model_attachments");
        std::u16string name = BenchModelFile("model_attachments", FILE_NAME, FixtureExpandedMain(MakeFile()));
        for (unsigned i = 0; i < MODELS; ++i)
            scene->models.push_back(
                ModelCreate(name.c_str(), {(float)(i % 10) * 10, (float)(i / 10) * 10, 0}, MODEL_FLAG_SHOWN, nullptr));
        // Two seconds in large steps fill the clouds and the streak.
        for (unsigned f = 0; f < 8; ++f)
            Frame(*scene, 0.25f);
        return scene;
    }();
    return *s_scene;
}

} // namespace

BENCH_REGISTER(ModelAttach) {
    BenchLimit(
        "model_attachments", "frame_budget", MODELS, "models",
        [] {
            Scene& scene = GetScene();
            // Every model is listed and each of its effects has something to draw; checked once, before timing.
            static const bool s_checked = [&] {
                Frame(scene);
                CModel* model = IModel::Resolve(scene.models[0]);
                bool drawn = scene.list.Count() == MODELS && model->m_clouds.Count() == 2 &&
                             IGrCloud::Resolve(model->m_clouds[0].cloud)->m_particleArray.Count() &&
                             IGrCloud::Resolve(model->m_clouds[1].cloud)->m_particleArray.Count() &&
                             IGrLightning::Resolve(model->m_iLightnings[0])->m_bolts.Count() &&
                             IGrStreak::Resolve(model->m_streaks[0])->m_totalSegments > 1;
                if (!drawn) {
                    std::fprintf(stderr, "model_attachments: %u of %u models listed, effects not all drawn\n",
                                 scene.list.Count(), MODELS);
                    std::exit(1);
                }
                return true;
            }();
            benchmark::DoNotOptimize(s_checked);
            Frame(scene);
        },
        BenchFrameBudget);
}
