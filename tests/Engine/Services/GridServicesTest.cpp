// The grid services: the banded bit matrix, the grid stepper's walks and the polygon tests.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "Engine/Services/BitArray2d.h"
#include "Engine/Services/GridStepper.h"
#include "Engine/Services/Poly.h"

namespace grid_services_test {

using Cells = std::vector<std::pair<unsigned, unsigned>>;

// A 4 x 4 grid of 10-unit cells over (0, 0, 40, 40); row 0 is the top row.
CGridStepper Grid() {
    CGridStepper stepper;
    const float rect[4] = {0, 0, 40, 40};
    const unsigned dims[2] = {4, 4};
    stepper.Init(rect, dims);
    return stepper;
}

Cells Walk(CGridStepper* stepper, int started) {
    Cells cells;
    for (int more = started; more; more = stepper->Step())
        cells.push_back({stepper->m_cell[0], stepper->m_cell[1]});
    return cells;
}

Cells Segment(float x0, float y0, float x1, float y1) {
    CGridStepper stepper = Grid();
    const float from[2] = {x0, y0}, to[2] = {x1, y1};
    return Walk(&stepper, stepper.StartSegment(from, to));
}

TEST(GridStepper, SegmentEntersThroughTheLeftEdge) {
    CGridStepper stepper = Grid();
    const float from[2] = {-5, 35}, to[2] = {15, 35};
    ASSERT_EQ(stepper.StartSegment(from, to), 1);
    EXPECT_EQ(stepper.m_cell[0], 0u);
    EXPECT_EQ(stepper.m_cell[1], 0u);
    EXPECT_FLOAT_EQ(stepper.m_point[0], 0);
    EXPECT_FLOAT_EQ(stepper.m_remaining, 15);
    float rect[4];
    stepper.GetCellRect(rect);
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{0, 30, 10, 40}));
    ASSERT_EQ(stepper.Step(), 1);
    EXPECT_EQ(stepper.m_cell[0], 1u);
    EXPECT_FLOAT_EQ(stepper.m_remaining, 5);
    EXPECT_EQ(stepper.Step(), 0); // the next edge lies beyond the end
}

TEST(GridStepper, Walks) {
    // Ending in its first cell.
    EXPECT_EQ(Segment(1, 1, 2, 2), (Cells{{0, 3}}));
    // Zero length outside, and a segment that misses the grid.
    EXPECT_EQ(Segment(-5, -5, -5, -5), Cells{});
    EXPECT_EQ(Segment(-5, -5, -5, 50), Cells{});
    // Horizontal lines cross only left and right edges, vertical ones only top and bottom edges.
    EXPECT_EQ(Segment(-5, 15, 45, 15), (Cells{{0, 2}, {1, 2}, {2, 2}, {3, 2}}));
    EXPECT_EQ(Segment(35, 15, -5, 15), (Cells{{3, 2}, {2, 2}, {1, 2}, {0, 2}}));
    EXPECT_EQ(Segment(15, 45, 15, -5), (Cells{{1, 0}, {1, 1}, {1, 2}, {1, 3}}));
    // Through cell corners the y edge is crossed first.
    EXPECT_EQ(Segment(5, 5, 25, 25), (Cells{{0, 3}, {0, 2}, {1, 2}, {1, 1}, {2, 1}}));
    // Along the top and right borders, from a point on them: the cells inside, every one of them.
    EXPECT_EQ(Segment(5, 40, 35, 40), (Cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(Segment(35, 40, 5, 40), (Cells{{3, 0}, {2, 0}, {1, 0}, {0, 0}}));
    EXPECT_EQ(Segment(40, 5, 40, 35), (Cells{{3, 3}, {3, 2}, {3, 1}, {3, 0}}));
}

TEST(GridStepper, ClippedRayStopsAtTheFirstCellOutside) {
    CGridStepper stepper = Grid();
    const float point[2] = {5, 35}, dir[2] = {1, 0}, clip[4] = {0, 30, 25, 40};
    EXPECT_EQ(Walk(&stepper, stepper.StartRay(point, dir, clip)), (Cells{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_TRUE(std::isinf(stepper.m_remaining));
    // A ray starting beside the clip cells reports none.
    const float beside[4] = {30, 0, 40, 10};
    EXPECT_EQ(stepper.StartRay(point, dir, beside), 0);
    // A clip rectangle wholly left of the grid gives no cells rather than wrapped bounds.
    const float left[4] = {-50, 0, -20, 40};
    EXPECT_EQ(stepper.StartRay(point, dir, left), 0);
}

TEST(GridStepper, NonFiniteLinesReachNoCell) {
    const float nan = std::nanf(""), inf = INFINITY;
    EXPECT_EQ(Segment(nan, 5, 5, 5), Cells{});
    EXPECT_EQ(Segment(-inf, 5, 5, 5), Cells{});
    // From inside the walk stops at the first cell.
    EXPECT_EQ(Segment(5, 5, inf, nan), (Cells{{0, 3}}));
}

struct PolyCase {
    const char* what;
    std::vector<Vec2> polygon;
    Vec2 point;
    bool inside;
};

TEST(Poly, ContainsPoint) {
    const std::vector<Vec2> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<Vec2> clockwise = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    const std::vector<Vec2> unit = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const PolyCase cases[] = {
        {"centre", square, {5, 5}, true},
        {"clockwise", clockwise, {5, 5}, true},
        {"a cross product of 1.5 inside", square, {9.85f, 5}, true},
        {"a cross product of 0.5 inside", square, {9.95f, 5}, false},
        {"beyond the edge", square, {10.5f, 5}, false},
        {"on the bottom edge", square, {5, 0}, true},
        {"on the top edge", square, {5, 10}, false},
        {"centre of a unit square", unit, {0.5f, 0.5f}, false},
        {"single point", {{3, 3}}, {3, 3}, false},
    };
    for (const PolyCase& c : cases) {
        SCOPED_TRACE(c.what);
        TArray<Vec2> polygon;
        for (const Vec2& p : c.polygon)
            polygon.Add(p);
        EXPECT_EQ(PolyContainsPoint(c.point, polygon), c.inside);
    }
}

TEST(Poly, BoundingCircle) {
    TArray<Vec2> polygon;
    for (Vec2 p : {Vec2{0, 0}, Vec2{4, 0}, Vec2{4, 2}, Vec2{0, 2}})
        polygon.Add(p);
    Vec2 centre;
    float radiusSq;
    PolyGetBoundingCircle(polygon, &centre, &radiusSq);
    EXPECT_FLOAT_EQ(centre.x, 2);
    EXPECT_FLOAT_EQ(centre.y, 1);
    EXPECT_FLOAT_EQ(radiusSq, 5);
}

TEST(BitArray2d, GrowsByBandsAndColumns) {
    BitArray2d matrix;
    matrix.EnsureColumns(5);
    matrix.EnsureBands(2); // rows up to 47
    // Agent 40 sees agent 5 at level 3: row 40 is bit 2 x 8 of band 2.
    (*matrix.GetBand(40 / 16))[5] |= 3u << 2 * (40 % 16);
    matrix.EnsureColumns(70);
    matrix.EnsureBands(1); // already there
    unsigned bands = 0;
    BitArray2d* cursor = nullptr;
    while (TArray<uint32_t>* words = matrix.NextBand(&cursor)) {
        ASSERT_EQ(words->Count(), 71u);
        for (unsigned c = 0; c < words->Count(); ++c)
            EXPECT_EQ((*words)[c], bands == 2 && c == 5 ? 3u << 16 : 0u);
        ++bands;
    }
    EXPECT_EQ(bands, 3u);
    EXPECT_EQ(matrix.NextBand(&cursor), matrix.GetBand(0)); // a null cursor starts again
}

TEST(BitArray2dDeathTest, MissingBandIsFatal) {
    BitArray2d matrix;
    matrix.EnsureBands(1);
    EXPECT_DEATH(matrix.GetBand(3), "array");
}

} // namespace grid_services_test
