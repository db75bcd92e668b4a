// The hover check's pick: the agent under the pointer among 500 character views standing in front of the camera, as
// the in-game view asks every fourth frame (the ray, the hover marks, the cylinder test of every view that passed the
// frame's visibility query and the type mask). Beside it the limit: a plain loop of GrBoundRayDistance over the same
// 500 views' bounds. Units: views.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../model/ModelBench.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvServices.h"
#include "Bench.h"
#include "BenchGr.h"
#include "BenchViews.h"
#include "Engine/Agent/AgentLocal.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrTransform.h"

using namespace IAgentView;

namespace {

constexpr const char* KERNEL = "av_pick";
constexpr unsigned VIEWS = 500;
constexpr float MAP = 6144;
constexpr uint32_t MONSTER_CLASS = 0x20000003;
constexpr uint32_t PICK_MASK = 0x60026db; // the hover check's mask outside observer mode
constexpr char FILE_NAME[] = "/tmp/vandrel_bench_pick.mdl";
const float POINTER[2] = {0.05f, -0.1f}; // device coordinates, a little off the middle

uint32_t s_grid[400];
// A crowd of enemies, which the pick's mask takes.
class CEnemies : public CBenchFlatMap {
public:
    CEnemies() : CBenchFlatMap(MAP, s_grid) {}
    uint32_t GetRelation(AgentId) override { return 2; }
};

struct Scene {
    HGrDevice device;
    CEnemies map;
    std::vector<GrBound> bounds; // each view's cylinder as a bound
    Vec3 origin, direction;      // the pointer's ray
};

// The ray through the pointer, as the pick makes it.
void PointerRay(Scene& scene) {
    Vec3 end;
    GrTransformUnproject(&scene.origin, POINTER[0], POINTER[1], false);
    GrTransformUnproject(&end, POINTER[0], POINTER[1], true);
    Vec3 d = {end.x - scene.origin.x, end.y - scene.origin.y, end.z - scene.origin.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    scene.direction = {d.x / length, d.y / length, d.z / length};
}

Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        BenchViewsContext();
        scene->device = BenchGrDevice(BenchAcceptingEntry, KERNEL);
        FixtureModel body = BenchFanModel();
        const Vec3 eye = {MAP / 2, MAP / 2 - 900, -700};
        const Vec3 target = {MAP / 2, MAP / 2 + 300, 0};
        BenchCharViewsStart(&scene->map, MAP, s_grid, (unsigned)std::size(s_grid),
                            BenchModelFile(KERNEL, FILE_NAME, FixtureExpandedMain(body)), eye, target);
        // 25 rows of 20, 60 units apart, filling the lower middle of the picture.
        for (unsigned i = 0; i < VIEWS; ++i) {
            BenchCreateStandingAgent(i + 1, 1, MAP / 2 - 600 + (float)(i % 20) * 60,
                                     MAP / 2 - 300 + (float)(i / 20) * 60);
            AvCreateCharView(i + 1, MONSTER_CLASS);
        }
        // One frame places the views, fades them in and runs the visibility query the pick reads.
        TArray<HGrModel> models;
        for (unsigned frame = 0; frame < 2; ++frame) {
            ManagerUpdate(1.0f / 60);
            ManagerGetModels(1.0f / 60, &models);
            for (unsigned i = 0; i < models.Count(); ++i)
                HandleClose(models[i]);
            models.Trunc(0);
        }
        for (unsigned i = 0; i < VIEWS; ++i) {
            const CAgentView* view = ManagerFindAgent(i + 1);
            const Vec3& p = view->m_position;
            const float radius = view->m_size[1][0], height = view->m_size[1][1];
            GrBound bound;
            GrBoundFromBox(&bound, {p.x - radius, p.y - radius, p.z - height}, {p.x + radius, p.y + radius, p.z});
            scene->bounds.push_back(bound);
        }
        PointerRay(*scene);
        // Both sides find something under the pointer, and the pick's agent is one the bounds' ray meets.
        const AgentId picked = AvPick(PICK_MASK, POINTER);
        if (!picked || std::isinf(GrBoundRayDistance(scene->bounds[picked - 1], scene->origin, scene->direction))) {
            std::fprintf(stderr, "%s: the pick found %u, which the bounds' ray misses\n", KERNEL, picked);
            std::exit(1);
        }
        return scene;
    }();
    return *s_scene;
}

void Pick() {
    GetScene();
    benchmark::DoNotOptimize(AvPick(PICK_MASK, POINTER));
}

// The nearest bound the pointer's ray meets.
void Bounds() {
    Scene& scene = GetScene();
    float nearest = INFINITY;
    unsigned index = 0;
    for (unsigned i = 0; i < scene.bounds.size(); ++i) {
        const float d = GrBoundRayDistance(scene.bounds[i], scene.origin, scene.direction);
        if (d < nearest) {
            nearest = d;
            index = i;
        }
    }
    benchmark::DoNotOptimize(index);
}

} // namespace

BENCH_REGISTER(AvPick) {
    BenchLimit(KERNEL, "GrBoundRayDistance", VIEWS, "views", Pick, Bounds);
}
