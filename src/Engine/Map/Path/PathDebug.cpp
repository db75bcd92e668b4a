// The debug view of the path data: plane 0's walls as vertical quads 200 units high about the ground and each static
// obstacle circle as a capped cylinder of the same height, in one colour, so that they can be checked against the
// terrain and props they were built from.
#include <cmath>
#include <utility>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Path/PathLocal.h"

using namespace IPath;

namespace {

constexpr float WALL_HALF_HEIGHT = 100;
// A set ends after the quad that takes it to this many indices: at most 10,001 quads, 40,004 vertices.
constexpr unsigned SET_INDEX_LIMIT = 60001;
constexpr unsigned OBSTACLE_RINGS = 16;

struct Walls {
    TArray<float> vertices;
    TArray<uint16_t> indices;
    TArray<HGrGeoset> sets;
};

void CloseSet(Walls* walls) {
    if (!walls->indices.Count()) return;
    walls->sets.Add(GrGeosetCreate(walls->vertices.Count() / 3, GR_FVF_POSITION, walls->vertices.Ptr(),
                                   walls->indices.Count(), walls->indices.Ptr(), 0));
    walls->vertices.Trunc(0);
    walls->indices.Trunc(0);
}

void AddWall(Walls* walls, float x0, float y0, float x1, float y1) {
    if (x0 == x1 && y0 == y1) return;
    float z0 = MapGetAltitude({x0, y0, 0, 0}, 0), z1 = MapGetAltitude({x1, y1, 0, 0}, 0);
    uint16_t v = (uint16_t)(walls->vertices.Count() / 3);
    const float corners[4][3] = {{x0, y0, z0 - WALL_HALF_HEIGHT},
                                 {x1, y1, z1 - WALL_HALF_HEIGHT},
                                 {x1, y1, z1 + WALL_HALF_HEIGHT},
                                 {x0, y0, z0 + WALL_HALF_HEIGHT}};
    for (const auto& corner : corners)
        for (float value : corner)
            walls->vertices.Add(value);
    for (unsigned corner : {0u, 1u, 2u, 0u, 2u, 3u})
        walls->indices.Add((uint16_t)(v + corner));
    if (walls->indices.Count() >= SET_INDEX_LIMIT) CloseSet(walls);
}

// Sides without a portal, edges without neighbours, and the stretches of the high edge that no neighbour above
// overlaps.
void AddTrapezoidWalls(Walls* walls, const Trapezoid& t) {
    if (t.portalLeft < 0) AddWall(walls, t.xLowLeft, t.yLow, t.xHighLeft, t.yHigh);
    if (t.portalRight < 0) AddWall(walls, t.xLowRight, t.yLow, t.xHighRight, t.yHigh);
    if (!t.below[0] && !t.below[1]) AddWall(walls, t.xLowLeft, t.yLow, t.xLowRight, t.yLow);
    const Trapezoid* above[2] = {t.above[0], t.above[1]};
    if (above[0] && above[1] && above[1]->xLowLeft < above[0]->xLowLeft) std::swap(above[0], above[1]);
    float x = t.xHighLeft;
    for (const Trapezoid* n : above) {
        if (!n) continue;
        float from = fmaxf(t.xHighLeft, n->xLowLeft);
        if (from > x) AddWall(walls, x, t.yHigh, from, t.yHigh);
        x = fmaxf(x, fminf(t.xHighRight, n->xLowRight));
    }
    if (t.xHighRight > x) AddWall(walls, x, t.yHigh, t.xHighRight, t.yHigh);
}

HGrModel BuildDebugModel(const PathState* state, uint32_t color) {
    if (!PlaneCount(state)) return nullptr;
    Walls walls;
    const PathMap* plane = state->staticData->map[0];
    for (unsigned i = 0; i < plane->trapezoids.Count(); ++i)
        AddTrapezoidWalls(&walls, plane->trapezoids[i]);
    CloseSet(&walls);
    const TArray<Circle>& circles = state->staticData->obstacles.circles;
    for (unsigned i = 0; i < circles.Count(); ++i) {
        const Circle& c = circles[i];
        float z = MapGetAltitude({c.x, c.y, 0, 0}, 0);
        walls.sets.Add(
            GrBuildCylinder({c.x, c.y, 0}, c.radius, {z - WALL_HALF_HEIGHT, z + WALL_HALF_HEIGHT}, OBSTACLE_RINGS));
    }
    HGrModel model = nullptr;
    if (walls.sets.Count()) {
        HGrMaterial material = GrMaterialCreateSolid(&color, 0, 0);
        TArray<HGrMaterial> materials;
        for (unsigned i = 0; i < walls.sets.Count(); ++i)
            materials.Add(material);
        model = GrModelCreate(walls.sets.Count(), walls.sets.Ptr(), materials.Ptr(), nullptr, nullptr);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        HandleClose(material);
        materials.Free();
    }
    for (unsigned i = 0; i < walls.sets.Count(); ++i)
        HandleClose(walls.sets[i]);
    walls.sets.Free();
    walls.vertices.Free();
    walls.indices.Free();
    return model;
}

} // namespace

void PathToggleDebugView(PathState* state, uint32_t color) {
    if (state->debugModel) {
        HandleClose(state->debugModel);
        state->debugModel = nullptr;
    } else {
        state->debugModel = BuildDebugModel(state, color);
    }
}

void PathAddDebugModel(PathState* state, TArray<HGrModel>* models) {
    if (state->debugModel) models->Add(state->debugModel);
}
