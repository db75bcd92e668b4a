// One frame of animated models: 200 instances of one file with a 60-bone skeleton (every bone moving, turning
// and scaling over 40 keys), each changing its sequence every half second so that a crossfade runs a fifth of the
// time, advanced, posed and listed, beside the 16.7 ms budget of one frame at 60 Hz: the ratio is the share of a
// frame the animation takes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Bench.h"
#include "BenchGr.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFixtureChunks.h"
#include "ModelBench.h"

namespace {

constexpr unsigned MODELS = 200;
constexpr unsigned BONES = 60;
constexpr unsigned KEYS = 40;
constexpr float FRAME = 1.0f / 60;
constexpr char FILE_NAME[] = "/tmp/vandrel_bench_anim.mdl";

FixtureModel MakeFile() {
    FixtureModel m;
    m.geometry.layered = {FixtureLayeredMtl{}};
    m.texPaths = {u"bench.dds"}; // missing: the placeholder texture
    m.geometry.geosets = {FixtureFan(1)};
    FixtureSkeleton& s = m.skeleton;
    s.bones.resize(BONES);
    for (unsigned b = 0; b < BONES; ++b) {
        s.bones[b].flags = b >= 2 ? 1 : 0; // a root, and the others side by side under its first child
        for (unsigned k = 0; k < KEYS; ++k) {
            float t = 0.01f * (float)k;
            for (auto& times : s.bones[b].times)
                times.push_back((int32_t)(k * 2500));
            s.bones[b].values[0].insert(s.bones[b].values[0].end(), {t, 2 * t, 0});
            s.bones[b].values[1].insert(s.bones[b].values[1].end(), {t, 0, 0, 1 - t});
            s.bones[b].values[2].insert(s.bones[b].values[2].end(), {1 + t, 1, 1 - t});
        }
    }
    s.sequences.resize(4);
    for (unsigned i = 0; i < 4; ++i)
        s.sequences[i] = {i + 1, 0, (int32_t)(i * 25000), (int32_t)(i * 25000 + 75000), 0, 1, 0, 0};
    return m;
}

struct Scene {
    HGrDevice device;
    std::vector<HModel> models;
    TArray<HGrModel> list;
    unsigned frame = 0;
};

Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        scene->device = BenchGrDevice(BenchAcceptingEntry, "model_animation");
        std::u16string name = BenchModelFile("model_animation", FILE_NAME, FixtureExpandedMain(MakeFile()));
        for (unsigned i = 0; i < MODELS; ++i)
            scene->models.push_back(
                ModelCreate(name.c_str(), {(float)(i % 20) * 10, (float)(i / 20) * 10, 0}, MODEL_FLAG_SHOWN, nullptr));
        return scene;
    }();
    return *s_scene;
}

void Frame(Scene& scene) {
    ModelAdvanceTime(FRAME);
    // A fifth of the models change their sequence each 6 frames: each crossfades a fifth of the time.
    unsigned part = scene.frame++ % 30 / 6;
    scene.list.Trunc(0);
    for (unsigned i = 0; i < MODELS; ++i) {
        if (i % 5 == part && scene.frame % 6 == 0) ModelSetSequence(scene.models[i], 1 + scene.frame / 6 % 4, 0);
        ModelUpdate(scene.models[i], FRAME, &scene.list, 0);
    }
}

} // namespace

BENCH_REGISTER(ModelAnim) {
    BenchLimit(
        "model_animation", "frame_budget", MODELS, "models",
        [] {
            Scene& scene = GetScene();
            // Every model is listed; checked once, before timing.
            static const bool s_checked = [&] {
                Frame(scene);
                if (scene.list.Count() != MODELS || !ModelHasPose(scene.models[0])) {
                    std::fprintf(stderr, "model_animation: %u of %u models listed\n", scene.list.Count(), MODELS);
                    std::exit(1);
                }
                return true;
            }();
            benchmark::DoNotOptimize(s_checked);
            Frame(scene);
        },
        BenchFrameBudget);
}
