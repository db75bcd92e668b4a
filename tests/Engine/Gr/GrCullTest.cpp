/*
 * Checks GrCullGridLines, which turns the frustum of the current transforms into overall grid
 * bounds and a cell span per row. The camera reaches it only through the projection and view
 * transforms, so a test sets those first and calls it afterwards; the fixture resets them before
 * and after each test because they are shared state. One test pins exact numbers, one compares the
 * spans with random points of five frustums, and the last covers the asserted preconditions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"

namespace {

class GrCullTest : public testing::Test {
protected:
    DdiRecorder recorder;
    HGrDevice device = nullptr;

    void SetUp() override {
        GrTestResetTransforms();
        device = recorder.CreateDevice();
    }
    void TearDown() override {
        GrTestResetTransforms();
        HandleClose(device);
    }
};

using GrCullDeathTest = GrCullTest;

void LookDown() {
    // The far corners at x 15 to 95, y -40 to 40 on the ground, the eye above x = 55.
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-40, -40, 40, 40}, 1000);
    // The far distance equals the eye's height, so the far plane falls on z = 0, and centring the
    // rectangle on x = 55 gives 55 - 40 = 15 and 55 + 40 = 95.
    GrTransformLookAt(GR_TRANSFORM_VIEW, Vec3{55, 0, 1000}, Vec3{55, 0, 0}, Vec3{0, 1, 0});
}

} // namespace

TEST_F(GrCullTest, RowsWithinTheOverallCells) {
    LookDown();
    GrCullSpan spans[6];
    GrCullBounds bounds;
    // Six rows of 192 cover y from -576 to 576, and the frustum's -40 to 40 meets only rows -1 and
    // 0, at indexes 2 and 3. Ends are exclusive: x 15 to 95 lies in cell 0, which is the span {0,
    // 1}, while {0, 0} is an empty row.
    GrCullGridLines(Vec2{192, 192}, GrCullRange{-3, 3}, spans, &bounds);
    const GrCullSpan expected[6] = {{0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 0}, {0, 0}};
    for (unsigned row = 0; row < 6; ++row) {
        EXPECT_EQ(spans[row].first, expected[row].first) << row;
        EXPECT_EQ(spans[row].last, expected[row].last) << row;
    }
    EXPECT_EQ(bounds.minX, 0);
    EXPECT_EQ(bounds.minY, -1);
    EXPECT_EQ(bounds.maxX, 1);
    EXPECT_EQ(bounds.maxY, 1);

    // Only the rectangle, without rows.
    GrCullBounds only = {};
    // An empty row range permits null spans. The bounds round outwards: 15 / 10 goes down to 1, 95
    // / 10 up to 10, and -40 / 20 and 40 / 20 are exactly -2 and 2.
    GrCullGridLines(Vec2{10, 20}, GrCullRange{4, 4}, nullptr, &only);
    EXPECT_EQ(only.minX, 1);
    EXPECT_EQ(only.minY, -2);
    EXPECT_EQ(only.maxX, 10);
    EXPECT_EQ(only.maxY, 2);

    // Rows wholly below the frustum.
    GrCullSpan below[3] = {{7, 7}, {7, 7}, {7, 7}};
    // These rows span y -200 to -170. The starting value 7 proves that empty rows are written as
    // {0, 0} rather than skipped.
    GrCullGridLines(Vec2{10, 10}, GrCullRange{-20, -17}, below, nullptr);
    for (const GrCullSpan& span : below) {
        EXPECT_EQ(span.first, 0);
        EXPECT_EQ(span.last, 0);
    }
}

// Every point of the frustum, seen from above, lies in the cells of its row; rows the frustum does not reach
// are empty. Cameras of every attitude, the level one with vertical side planes among them.
TEST_F(GrCullTest, RowsCoverTheFrustumSeenFromAbove) {
    struct Camera {
        const char* name;
        std::function<void()> set;
    };
    const Camera cameras[] = {
        {"down", LookDown},
        {"level",
         [] {
             GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-50, -30, 50, 30}, 1000);
             GrTransformLookAt(GR_TRANSFORM_VIEW, Vec3{0, 0, 100}, Vec3{1000, 0, 100}, Vec3{0, 0, 1});
         }},
        {"tilted down",
         [] {
             GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-400, -300, 400, 300}, 2000);
             GrTransformLookAt(GR_TRANSFORM_VIEW, Vec3{-300, 200, 500}, Vec3{400, -100, 0}, Vec3{0, 0, 1});
         }},
        {"tilted up",
         [] {
             GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-600, -300, 500, 400}, 1500);
             GrTransformLookAt(GR_TRANSFORM_VIEW, Vec3{0, 0, 10}, Vec3{1000, 300, 400}, Vec3{0, 0, 1});
         }},
        {"orthographic",
         [] {
             GrTransformOrtho(GR_TRANSFORM_PROJECTION, GrRect{-100, -50, 100, 50}, 800);
             GrTransformLookAt(GR_TRANSFORM_VIEW, Vec3{0, 0, 300}, Vec3{500, 200, 0}, Vec3{0, 0, 1});
         }},
    };
    const Vec2 step = {50, 70};
    std::mt19937 random(134);
    std::uniform_real_distribution<float> weight(0, 1);
    for (const Camera& camera : cameras) {
        SCOPED_TRACE(camera.name);
        GrTestResetTransforms();
        camera.set();
        GrCullBounds bounds;
        GrCullGridLines(step, GrCullRange{0, 0}, nullptr, &bounds);
        // The first call yields just the bounds; two extra rows on each side make the second call
        // report rows that have to be empty.
        GrCullRange range = {bounds.minY - 2, bounds.maxY + 2};
        std::vector<GrCullSpan> spans(range.max - range.min);
        GrCullGridLines(step, range, spans.data(), nullptr);
        for (int row = range.min; row < range.max; ++row) {
            const GrCullSpan& span = spans[row - range.min];
            if (row < bounds.minY || row >= bounds.maxY) {
                EXPECT_EQ(span.first, 0) << row;
                EXPECT_EQ(span.last, 0) << row;
            } else {
                EXPECT_GE(span.first, bounds.minX) << row;
                EXPECT_LE(span.last, bounds.maxX) << row;
            }
        }

        const GrPlane* planes;
        const Vec3* points;
        GrFrustumGetShape(GrFrustumGetCurrent(), &planes, &points);
        for (unsigned trial = 0; trial < 3000; ++trial) {
            // A point of the frustum: the points weighted, often towards one corner or edge.
            float weights[GR_FRUSTUM_POINTS], sum = 0;
            for (float& w : weights) {
                // The fourth power pushes weights towards 0 (0.5 becomes 0.0625), so a few corners
                // dominate. Dividing by the sum below keeps the point inside the convex hull.
                w = std::pow(weight(random), 4.0f);
                sum += w;
            }
            Vec3 p = {};
            for (unsigned i = 0; i < GR_FRUSTUM_POINTS; ++i) {
                p.x += points[i].x * weights[i] / sum;
                p.y += points[i].y * weights[i] / sum;
            }
            // The floor matters below zero: y = -10 with a step of 70 belongs to row -1, but the
            // cast alone would truncate it to 0.
            int row = (int)std::floor(p.y / step.y);
            // These two stop the test before a stray row could index outside spans.
            ASSERT_GE(row, range.min);
            ASSERT_LT(row, range.max);
            const GrCullSpan& span = spans[row - range.min];
            EXPECT_LE(span.first * step.x, p.x + 1e-3f) << p.x << ", " << p.y;
            EXPECT_GE(span.last * step.x, p.x - 1e-3f) << p.x << ", " << p.y;
            // One failure is enough; the remaining trials would only repeat it thousands of times.
            if (testing::Test::HasFailure()) return;
        }
    }
}

// Each call breaks one precondition and keeps the others. The messages are regular expressions,
// hence the escaped bars and parentheses. GoogleTest runs suites whose names end in DeathTest
// ahead of the others.
TEST_F(GrCullDeathTest, Preconditions) {
    GrCullSpan spans[2];
    GrCullBounds bounds;
    EXPECT_DEATH(GrCullGridLines(Vec2{0, 1}, GrCullRange{0, 2}, spans, &bounds), "gridStep.x > 0");
    EXPECT_DEATH(GrCullGridLines(Vec2{1, -1}, GrCullRange{0, 2}, spans, &bounds), "gridStep.y > 0");
    EXPECT_DEATH(GrCullGridLines(Vec2{1, 1}, GrCullRange{0, 2}, nullptr, &bounds),
                 "horzLineData \\|\\| \\(horzLineRange.min == horzLineRange.max\\)");
    EXPECT_DEATH(GrCullGridLines(Vec2{1, 1}, GrCullRange{0, 0}, nullptr, nullptr), "horzLineData \\|\\| overallBounds");
}
