// Static obstacles: the zones' ground-cover placements as circles in a grid of 1024-unit cells over the map
// rectangle, each listed in every cell that its square grown by 100 units overlaps.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Services/GridStepper.h"

using namespace IPath;

static const ObstacleCell* CellAt(const ObstacleGrid& grid, const float rect[4], float x, float y) {
    float column = floorf((x - rect[0]) / OBSTACLE_CELL), row = floorf((rect[3] - y) / OBSTACLE_CELL);
    if (!(column >= 0 && row >= 0 && column < grid.width && row < grid.height)) return nullptr;
    return &grid.cells[(unsigned)column + (unsigned)row * grid.width];
}

bool IPath::ObstacleContains(const StaticData* data, const float rect[4], float x, float y) {
    if (!(x > rect[0] && x < rect[2] && y > rect[1] && y < rect[3])) return false;
    const ObstacleCell* cell = CellAt(data->obstacles, rect, x, y);
    for (unsigned i = 0; cell && i < cell->count; ++i) {
        const Circle& c = cell->circles[i];
        if (c.radius * c.radius > (c.y - y) * (c.y - y) + (c.x - x) * (c.x - x)) return true;
    }
    return false;
}

float PathObstacleQuery(IPath::PathState* state, const float rect[4], const float start[2], const float direction[2],
                        float radius, const float clipRect[4], float center[2], float* obstacleRadius) {
    ASSERT(center && "obstacleCenter");
    ASSERT(obstacleRadius && "obstacleRadius");
    center[0] = center[1] = INFINITY;
    *obstacleRadius = 0;
    const ObstacleGrid& grid = state->staticData->obstacles;
    if ((direction[0] == 0 && direction[1] == 0) || !grid.width || !grid.height) return INFINITY;
    CGridStepper stepper;
    const unsigned dims[2] = {grid.width, grid.height};
    stepper.Init(rect, dims);
    if (!stepper.StartRay(start, direction, clipRect)) return INFINITY;
    float a = direction[0] * direction[0] + direction[1] * direction[1];
    do {
        const ObstacleCell& cell = grid.cells[stepper.m_cell[0] + stepper.m_cell[1] * grid.width];
        float best = INFINITY;
        for (unsigned i = 0; i < cell.count; ++i) {
            const Circle& c = cell.circles[i];
            float ex = start[0] - c.x, ey = start[1] - c.y;
            float b = direction[0] * ex + direction[1] * ey;
            if (b >= 0) continue;
            float reach = c.radius + radius, e2 = ex * ex + ey * ey;
            if (e2 < reach * reach) {
                center[0] = c.x;
                center[1] = c.y;
                *obstacleRadius = c.radius;
                return 0;
            }
            float discriminant = b * b - (e2 - reach * reach) * a;
            if (!(discriminant > 0)) continue;
            float t = (-b - sqrtf(discriminant)) / a;
            if (t < 0 || !(t < best)) continue;
            best = t;
            center[0] = c.x;
            center[1] = c.y;
            *obstacleRadius = c.radius;
        }
        if (best < INFINITY) return best;
    } while (stepper.Step());
    return INFINITY;
}
