// Static obstacles: the zones' ground-cover placements as circles in a grid of 1024-unit cells over the map
// rectangle, each listed in every cell that its square grown by 100 units overlaps.
#include <bit>
#include <cmath>
#include <cstring>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Services/GridStepper.h"

using namespace IPath;

// Columns count from the left edge, rows downward from the top edge rect[3]. With a rectangle from
// (0, 0) to (4096, 4096), the point (1500, 3000) is in column 1 and row floor(1096 / 1024) = 1.
// The negated test also turns NaN away before the conversion to unsigned.
static const ObstacleCell* CellAt(const ObstacleGrid& grid, const float rect[4], float x, float y) {
    float column = floorf((x - rect[0]) / OBSTACLE_CELL), row = floorf((rect[3] - y) / OBSTACLE_CELL);
    if (!(column >= 0 && row >= 0 && column < grid.width && row < grid.height)) return nullptr;
    return &grid.cells[(unsigned)column + (unsigned)row * grid.width];
}

// One cell is enough, because PathObstacleBuild lists a circle in every cell it reaches. Points on
// the map's border or exactly on a circle do not count as contained.
bool PathObstacleContains(const ObstacleGrid& grid, const float rect[4], float x, float y) {
    if (!(x > rect[0] && x < rect[2] && y > rect[1] && y < rect[3])) return false;
    const ObstacleCell* cell = CellAt(grid, rect, x, y);
    for (unsigned i = 0; cell && i < cell->count; ++i) {
        const Circle& c = cell->circles[i];
        if (c.radius * c.radius > (c.y - y) * (c.y - y) + (c.x - x) * (c.x - x)) return true;
    }
    return false;
}

// The cells that a circle's square grown by 100 units overlaps: columns and rows, upper bounds exclusive; false
// when the clipped square is empty.
static bool CellRange(const float rect[4], const unsigned dims[2], const PathCircle& c, unsigned range[4]) {
    ASSERT_TEXT(c.radius >= 0, "radius >= 0");
    // The extra 100 units list a circle in nearby cells it does not touch itself, so that a trace
    // with a radius of its own can meet it from there.
    float grow = c.radius + 100;
    float minX = fmaxf(c.x - grow, rect[0]), maxX = fminf(c.x + grow, rect[2]);
    float minY = fmaxf(c.y - grow, rect[1]), maxY = fminf(c.y + grow, rect[3]);
    if (!(minX < maxX && minY < maxY)) return false;
    const float cell = OBSTACLE_CELL;
    // Rows run downward, so the first row comes from maxY and the last from minY. On a 4096-unit
    // map at the origin, a circle at (1000, 1000) with radius 10 spans 890 to 1110 on both axes:
    // columns 0 to 2 and rows 2 to 4, upper bounds exclusive.
    range[0] = (unsigned)floorf((minX - rect[0]) / cell);
    range[1] = (unsigned)floorf((rect[3] - maxY) / cell);
    range[2] = (unsigned)fminf(ceilf((maxX - rect[0]) / cell), (float)dims[0]);
    range[3] = (unsigned)fminf(ceilf((rect[3] - minY) / cell), (float)dims[1]);
    return true;
}

// Each cell's circles lie together, in placement order: counted first, then filled.
bool PathObstacleBuild(const float rect[4], unsigned count, const PathCircle* circles, ObstacleGrid* grid) {
    const unsigned dims[2] = {(unsigned)ceilf((rect[2] - rect[0]) / OBSTACLE_CELL),
                              (unsigned)ceilf((rect[3] - rect[1]) / OBSTACLE_CELL)};
    // The width and height are stored as 16-bit values by PathObstacleWrite.
    if (dims[0] > 0xFFFF || dims[1] > 0xFFFF) return false;
    TArray<unsigned> starts;
    // A cell's count is gathered one slot further on, so that the running sum leaves each cell's
    // first circle index in its own slot. Counts of 2, 0 and 3 become starts of 0, 2, 2 and 5.
    starts.SetCountExact(dims[0] * dims[1] + 1);
    memset(starts.Ptr(), 0, starts.Count() * sizeof(unsigned));
    unsigned range[4], total = 0;
    for (unsigned i = 0; i < count; ++i)
        if (circles[i].radius != 0 && CellRange(rect, dims, circles[i], range))
            for (unsigned row = range[1]; row < range[3]; ++row)
                for (unsigned column = range[0]; column < range[2]; ++column)
                    ++starts[column + row * dims[0] + 1], ++total;
    for (unsigned i = 1; i < starts.Count(); ++i) {
        // The limit has to be tested before the sum is added, while the slot still holds one
        // cell's own count. PathObstacleWrite stores that count in a single byte.
        if (starts[i] > 255) {
            LogMsgA(LOG_TYPE_ERROR, "Path: %u obstacles in one cell", starts[i]);
            return false;
        }
        starts[i] += starts[i - 1];
    }
    // Circle indices and the circle count are written as 16-bit values. The total counts list
    // entries, so a circle listed in four cells adds four. Up to this point the grid has not been
    // touched.
    if (total > 0xFFFF) {
        LogMsgA(LOG_TYPE_ERROR, "Path: %u obstacle entries", total);
        return false;
    }
    grid->width = dims[0];
    grid->height = dims[1];
    grid->circles.SetCountExact(total);
    grid->cells.SetCountExact(starts.Count() - 1);
    // Counts restart at 0 because the second pass uses them as fill positions. An empty cell still
    // gets a pointer into the array, which PathObstacleWrite needs to compute its offset.
    for (unsigned i = 0; i < grid->cells.Count(); ++i)
        grid->cells[i] = {0, grid->circles.Ptr() + starts[i]};
    // This pass must skip and visit exactly what the counting pass did, or circles would spill
    // into a neighbouring cell's run.
    for (unsigned i = 0; i < count; ++i)
        if (circles[i].radius != 0 && CellRange(rect, dims, circles[i], range))
            for (unsigned row = range[1]; row < range[3]; ++row)
                for (unsigned column = range[0]; column < range[2]; ++column) {
                    unsigned index = column + row * dims[0];
                    grid->circles[starts[index] + grid->cells[index].count++] = circles[i];
                }
    return true;
}

// u16 width, height and circle count; per cell {u8 count, u16 first circle}; the circles {f32 x, y, radius}.
void PathObstacleWrite(const ObstacleGrid& grid, TArray<uint8_t>* body) {
    uint8_t bytes[12];
    WriteLe16(bytes, (uint16_t)grid.width);
    WriteLe16(bytes + 2, (uint16_t)grid.height);
    WriteLe16(bytes + 4, (uint16_t)grid.circles.Count());
    body->AddBytes(bytes, 6);
    for (unsigned i = 0; i < grid.cells.Count(); ++i) {
        bytes[0] = (uint8_t)grid.cells[i].count;
        // The pointer is stored as an index into the circle array, which PathObstacleRead turns
        // back into a pointer.
        WriteLe16(bytes + 1, (uint16_t)(grid.cells[i].circles - grid.circles.Ptr()));
        body->AddBytes(bytes, 3);
    }
    for (unsigned i = 0; i < grid.circles.Count(); ++i) {
        const Circle& c = grid.circles[i];
        const float values[3] = {c.x, c.y, c.radius};
        for (unsigned k = 0; k < 3; ++k)
            WriteLe32(bytes + 4 * k, std::bit_cast<uint32_t>(values[k]));
        body->AddBytes(bytes, 12);
    }
}

// Reverses PathObstacleWrite. On false the grid may already be partly replaced, so the caller must
// not use it.
bool PathObstacleRead(ObstacleGrid* grid, const uint8_t* cursor, const uint8_t* end) {
    uint64_t length = (uint64_t)(end - cursor);
    if (length < 6) return false;
    unsigned width = ReadLe16(cursor), height = ReadLe16(cursor + 2), circleCount = ReadLe16(cursor + 4);
    uint64_t cellCount = (uint64_t)width * height;
    // The sizes are added in 64 bits and checked before the grid is changed: 2 by 2 cells with 3
    // circles need 6 + 12 + 36 = 54 bytes. Additional bytes after that are accepted.
    if (6 + cellCount * 3 + (uint64_t)circleCount * 12 > length) return false;
    grid->width = width;
    grid->height = height;
    grid->circles.SetCountExact(circleCount);
    const uint8_t* at = cursor + 6 + cellCount * 3;
    for (unsigned i = 0; i < circleCount; ++i, at += 12)
        grid->circles[i] = {std::bit_cast<float>(ReadLe32(at)), std::bit_cast<float>(ReadLe32(at + 4)),
                            std::bit_cast<float>(ReadLe32(at + 8))};
    grid->cells.SetCountExact((unsigned)cellCount);
    for (unsigned i = 0; i < cellCount; ++i) {
        unsigned count = cursor[6 + 3 * i], first = ReadLe16(cursor + 7 + 3 * i);
        // Each cell's run must end within the circle array, since the queries walk it without a
        // further check.
        if (first + count > circleCount) return false;
        grid->cells[i] = {count, grid->circles.Ptr() + first};
    }
    return true;
}

// Returns the hit as a multiple of direction, which need not have unit length, and reports the
// circle that was hit. A miss returns INFINITY with the center at INFINITY and the radius at 0.
float PathObstacleTrace(const ObstacleGrid& grid, const float rect[4], const float start[2], const float direction[2],
                        float radius, const float clipRect[4], float center[2], float* obstacleRadius) {
    ASSERT_TEXT(center, "obstacleCenter");
    ASSERT(obstacleRadius);
    center[0] = center[1] = INFINITY;
    *obstacleRadius = 0;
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
            // A circle that the ray is not approaching is ignored even if the start lies within
            // reach, so a move can leave a circle it already overlaps.
            if (b >= 0) continue;
            float reach = c.radius + radius, e2 = ex * ex + ey * ey;
            // The start already overlaps the circle and moves further in, so the trace is blocked
            // at once.
            if (e2 < reach * reach) {
                center[0] = c.x;
                center[1] = c.y;
                *obstacleRadius = c.radius;
                return 0;
            }
            // The quadratic with its middle term halved; the smaller root is the entry. From (0,
            // 0) along (1, 0) with radius 2 towards a circle at (10, 0) with radius 3, b is -10
            // and reach 5, so the discriminant is 100 - 75 = 25 and t = 5. A grazing ray, with 0
            // here, is no hit.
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
