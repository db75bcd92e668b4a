// The agent views' frame: 1,000 standing character views spread over a 6144-unit map, the camera in the middle,
// one ManagerUpdate (facing, position, proximity and re-filing in the partition) and one ManagerGetModels
// (visibility query, the draw pass that appends each view's one graphics model and binds them to the frustum)
// per run, the views' model updates left out: against the limit of a plain loop that runs the same 1,000 positions
// through one frustum test. The units are views.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "AgentView/AvForTest.h"
#include "Bench.h"
#include "BenchGr.h"
#include "BenchViews.h"
#include "Engine/Agent/AgentLocal.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

using namespace IAgentView;

namespace {

constexpr unsigned VIEWS = 1000;
constexpr float MAP = 6144;
constexpr float RADIUS = 30;
constexpr float HEIGHT = 100;

uint32_t s_grid[400];

// A character view that draws one shared graphics model, sized as a character is.
class BenchView : public CAgentView {
public:
    BenchView(AgentId agent, HGrModel model) : CAgentView(agent, AV_TYPE_CHAR), m_grModel(model) {
        m_size[1][0] = RADIUS;
        m_size[1][1] = HEIGHT;
    }
    bool AppendModels(bool outside, float, TArray<HGrModel>* models) override {
        if (outside) return false;
        models->Add((HGrModel)HandleDuplicate(m_grModel));
        return true;
    }

private:
    HGrModel m_grModel;
};

void IgnoreNotify(const AgentNotify*) {}

void Factory(AgentId, unsigned, unsigned, AgentNotifyProc* callback, void** object, float*, unsigned*) {
    *callback = IgnoreNotify;
    *object = nullptr;
}

struct Scene {
    HGrDevice device;
    HGrModel model;
    CBenchFlatMap map{MAP, s_grid};
    Vec3 positions[VIEWS];
    TArray<HGrModel> frame;
};

Vec3 Position(unsigned i) {
    return {100 + (float)(i % 32) * 185, 100 + (float)(i / 32) * 185, -1};
}

// Made on first use, on the thread that runs, which keeps the agent engine's property context current.
Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        BenchViewsContext();
        scene->device = BenchGrDevice(BenchAcceptingEntry, "agent_views");
        GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.2f, 5000, 1.5f, GR_PERSPECTIVE_HORIZONTAL);
        const Vec3 eye = {MAP / 2, MAP / 2 - 800, -600};
        const Vec3 target = {MAP / 2, MAP / 2 + 1000, 0};
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
        for (uint32_t& word : s_grid)
            word = 0xFFFFFFFF;

        const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const uint16_t indices[3] = {0, 1, 2};
        HGrGeoset geoset = GrGeosetCreate(3, GR_FVF_POSITION, vertices, 3, indices, 0);
        uint32_t color = 0xFF808080;
        HGrTexture texture = GrTextureCreateSolid(&color);
        uint32_t op = 0, flags = 0;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 1);
        scene->model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        HandleClose(texture);
        HandleClose(material);
        HandleClose(geoset);

        AgentDefSetFactory(1, Factory);
        AgentSetWorldDims(0, 0, MAP, MAP);
        AvSetServicesForTest(&scene->map);
        AvInit();
        AvSetCamera(eye, target);
        for (unsigned i = 0; i < VIEWS; ++i) {
            scene->positions[i] = Position(i);
            BenchCreateStandingAgent(i + 1, 1, scene->positions[i].x, scene->positions[i].y);
            ManagerAddView(new BenchView(i + 1, scene->model));
        }
        return scene;
    }();
    return *s_scene;
}

void ViewFrame(Scene& scene) {
    ManagerUpdate(0.016f);
    ManagerGetModels(0.016f, &scene.frame);
    for (unsigned i = 0; i < scene.frame.Count(); ++i)
        HandleClose(scene.frame[i]);
    scene.frame.Trunc(0);
}

unsigned FrustumLoop(Scene& scene) {
    unsigned id, occluders;
    const GrPlane* planes;
    const GrPlane* occluderPlanes;
    float length;
    GrFrustumGetCullData(GrFrustumGetCurrent(), &id, &planes, &length, &occluders, &occluderPlanes);
    unsigned inside = 0;
    for (const Vec3& position : scene.positions) {
        GrBound bound;
        GrBoundFromBox(&bound, {position.x - RADIUS, position.y - RADIUS, position.z - HEIGHT},
                       {position.x + RADIUS, position.y + RADIUS, position.z});
        float depth;
        inside += (unsigned)GrBoundCullFrustum(bound, planes, length, occluders, occluderPlanes, &depth);
    }
    return inside;
}

} // namespace

BENCH_REGISTER(AgentViews) {
    BenchLimit(
        "agent_views", "frustum_loop", VIEWS, "views",
        [] {
            Scene& scene = GetScene();
            // Every view is drawn: all lie within the visibility range of the grids.
            static const bool s_checked = [&] {
                ManagerGetModels(0.016f, &scene.frame);
                if (scene.frame.Count() != VIEWS) {
                    std::fprintf(stderr, "agent_views: %u of %u views drawn\n", scene.frame.Count(), VIEWS);
                    std::exit(1);
                }
                for (unsigned i = 0; i < scene.frame.Count(); ++i)
                    HandleClose(scene.frame[i]);
                scene.frame.Trunc(0);
                return true;
            }();
            benchmark::DoNotOptimize(s_checked);
            ViewFrame(scene);
        },
        [] { benchmark::DoNotOptimize(FrustumLoop(GetScene())); });
}
