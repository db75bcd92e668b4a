// A crowd of characters: 200 character views (composite, animation data, stance idle) standing in front of the
// camera, one frame each run: the update pass (facing, ground, water, movement choice, display data) and the draw
// pass (sequence apply, model update into the frame's list), against the limit of the model work alone, the same
// 200 models advanced and listed. The ratio above 1 is the views' own share. The units are views.
#include <benchmark/benchmark.h>

#include "AgentView/AvChar.h"
#include "AgentView/AvServices.h"
#include "Bench.h"
#include "BenchGr.h"
#include "BenchViews.h"
#include "Engine/Agent/AgentLocal.h"
#include "Engine/Gr/GrTransform.h"
#include "ModelBench.h"

using namespace IAgentView;

namespace {

constexpr unsigned VIEWS = 200;
constexpr float MAP = 6144;
constexpr float FRAME = 1.0f / 60;
constexpr uint32_t MONSTER_CLASS = 0x20000003;
constexpr char FILE_NAME[] = "/tmp/vandrel_bench_char.mdl";

uint32_t s_grid[400];

// A character's body: a fan with an idle of set u (animation code 2) of one second.
FixtureModel MakeFile() {
    FixtureModel m = BenchFanModel();
    m.skeleton.sequences[0].id = AvSeqLetterId(0x33E46F23, AvSeqLetterIndex('u'));
    return m;
}

struct Scene {
    HGrDevice device;
    CBenchFlatMap map{MAP, s_grid};
    TArray<HGrModel> frame;
    TArray<HModel> models; // the views' own
};

Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        BenchViewsContext();
        scene->device = BenchGrDevice(BenchAcceptingEntry, "char_views");
        const Vec3 eye = {MAP / 2, MAP / 2 - 800, -600};
        const Vec3 target = {MAP / 2, MAP / 2 + 200, 0};
        BenchCharViewsStart(&scene->map, MAP, s_grid, (unsigned)std::size(s_grid),
                            BenchModelFile("char_views", FILE_NAME, FixtureExpandedMain(MakeFile())), eye, target);
        for (unsigned i = 0; i < VIEWS; ++i) {
            BenchCreateStandingAgent(i + 1, 1, MAP / 2 - 700 + (float)(i % 20) * 70, MAP / 2 + (float)(i / 20) * 70);
            AvCreateCharView(i + 1, MONSTER_CLASS);
            scene->models.Add(CharViewFind(i + 1)->m_model);
        }
        return scene;
    }();
    return *s_scene;
}

void ViewFrame(Scene& scene) {
    ModelAdvanceTime(FRAME);
    ManagerUpdate(FRAME);
    ManagerGetModels(FRAME, &scene.frame);
    for (unsigned i = 0; i < scene.frame.Count(); ++i)
        HandleClose(scene.frame[i]);
    scene.frame.Trunc(0);
}

void ModelFrame(Scene& scene) {
    ModelAdvanceTime(FRAME);
    for (unsigned i = 0; i < scene.models.Count(); ++i)
        ModelUpdate(scene.models[i], FRAME, &scene.frame, 0);
    scene.frame.Trunc(0);
}

} // namespace

BENCH_REGISTER(CharViews) {
    BenchLimit(
        "char_views", "model_work", VIEWS, "views", [] { ViewFrame(GetScene()); }, [] { ModelFrame(GetScene()); });
}
