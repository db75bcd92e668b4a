#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrCull.h"

namespace {

// The frustum's edges by its planes (0 left, 1 bottom, 2 right, 3 top, 4 far) and points (0 apex, 1 to 4 far
// corners): {plane A, plane B, point 1, point 2, then two more corners of A's face and two of B's}. The extra
// corners decide whether the edge is the longest of a vertical face.
constexpr uint32_t EDGES[8][8] = {
    {0, 1, 0, 1, 4, 4, 2, 2}, {1, 2, 0, 2, 1, 1, 3, 3}, {2, 3, 0, 3, 2, 2, 4, 4}, {3, 0, 0, 4, 3, 3, 1, 1},
    {0, 4, 1, 4, 0, 0, 3, 2}, {1, 4, 2, 1, 0, 0, 4, 4}, {2, 4, 3, 2, 0, 0, 1, 4}, {3, 4, 4, 3, 0, 0, 2, 1},
};

// A row may come out inverted by this much from rounding.
constexpr float TOLERANCE = 0.1f;
constexpr float CELL_LIMIT = 1 << 24;

} // namespace

static float DistSq2(const Vec3& a, const Vec3& b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Whether the edge q-r is the longest of the face that holds it and the two other corners.
static bool LongestOfFace(const Vec3& q, const Vec3& r, const Vec3& other1, const Vec3& other2) {
    float length = DistSq2(q, r);
    return !(DistSq2(q, other1) > length || DistSq2(r, other1) > length || DistSq2(q, other2) > length ||
             DistSq2(r, other2) > length);
}

void GrCullAddEdgeLine(unsigned* lineCount, Vec3* lines, const GrPlane* planes, const Vec3* points, unsigned edge) {
    const uint32_t* row = EDGES[edge];
    const GrPlane& planeA = planes[row[0]];
    const GrPlane& planeB = planes[row[1]];
    const Vec3& q = points[row[2]];
    const Vec3& r = points[row[3]];
    // A vertical edge projects to a point.
    if (q.x == r.x && q.y == r.y) return;
    // Seen from above, only an edge between a face turned up and one turned down is on the outline.
    if ((planeA.z < 0 && planeB.z < 0) || (planeA.z > 0 && planeB.z > 0)) return;
    if (planeA.z == 0 && !LongestOfFace(q, r, points[row[4]], points[row[5]])) return;
    if (planeB.z == 0 && !LongestOfFace(q, r, points[row[6]], points[row[7]])) return;

    float a = q.y - r.y, b = r.x - q.x;
    float scale = a * a + b * b;
    MathRecipSqrt(&scale);
    a *= scale;
    b *= scale;
    // Rows are bounded by the outline's lowest and highest y instead.
    if (a == 0) return;
    Vec3 line = {a, b, -(a * q.x + b * q.y)};
    // The line's normal points to the side of the frustum's outward normals.
    float sx = planeA.x + planeB.x, sy = planeA.y + planeB.y;
    float ex = r.x - q.x, ey = r.y - q.y;
    if ((sx * ey - sy * ex > 0) != (a * ey - b * ex > 0)) line = {-line.x, -line.y, -line.z};
    for (unsigned i = 0; i < *lineCount; ++i) {
        if (lines[i].x == line.x && lines[i].y == line.y && lines[i].z == line.z) return;
    }
    ASSERT(*lineCount < MAX_LINE_COUNT);
    lines[(*lineCount)++] = line;
}

// A cell index of a grid coordinate, held within int's range: a camera far off its map (a server may place one)
// puts the frustum's corners past it.
static int CellFloor(float value) {
    return MathFloor(std::fmax(std::fmin(value, CELL_LIMIT), -CELL_LIMIT));
}
static int CellCeil(float value) {
    return MathCeil(std::fmax(std::fmin(value, CELL_LIMIT), -CELL_LIMIT));
}

void GrCullGridLines(const Vec2& gridStep, const GrCullRange& horzLineRange, GrCullSpan* horzLineData,
                     GrCullBounds* overallBounds) {
    ASSERT(gridStep.x > 0);
    ASSERT(gridStep.y > 0);
    ASSERT(horzLineData || (horzLineRange.min == horzLineRange.max));
    ASSERT(horzLineData || overallBounds);
    const GrPlane* planes;
    const Vec3* points;
    GrFrustumGetShape(GrFrustumGetCurrent(), &planes, &points);

    float minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (unsigned i = 1; i < GR_FRUSTUM_POINTS; ++i) {
        minX = std::fmin(minX, points[i].x);
        maxX = std::fmax(maxX, points[i].x);
        minY = std::fmin(minY, points[i].y);
        maxY = std::fmax(maxY, points[i].y);
    }
    float sx = 1 / gridStep.x, sy = 1 / gridStep.y;
    int cellMinX = CellFloor(minX * sx), cellMinY = CellFloor(minY * sy);
    int cellMaxX = CellCeil(maxX * sx), cellMaxY = CellCeil(maxY * sy);

    if (horzLineData) {
        Vec3 lines[MAX_LINE_COUNT];
        unsigned lineCount = 0;
        for (unsigned edge = 0; edge < 8; ++edge)
            GrCullAddEdgeLine(&lineCount, lines, planes, points, edge);

        GrCullSpan* out = horzLineData;
        int row = horzLineRange.min;
        for (; row < horzLineRange.max && row < cellMinY; ++row)
            *out++ = {0, 0};
        float y0 = gridStep.y * (float)row;
        for (; row < horzLineRange.max && row < cellMaxY; ++row, y0 += gridStep.y) {
            float y1 = y0 + gridStep.y;
            float x0 = minX, x1 = maxX;
            for (unsigned i = 0; i < lineCount; ++i) {
                const Vec3* curr = &lines[i];
                ASSERT(curr->x);
                // The end of the row where the line reaches farthest out.
                float y = curr->y > 0 ? y0 : y1;
                float x = (-y * curr->y - curr->z) / curr->x;
                if (curr->x < 0)
                    x0 = std::fmax(x0, x);
                else
                    x1 = std::fmin(x1, x);
            }
            ASSERT(x1 + TOLERANCE >= x0);
            *out++ = {CellFloor(x0 * sx), CellCeil(x1 * sx)};
        }
        for (; row < horzLineRange.max; ++row)
            *out++ = {0, 0};
    }
    if (overallBounds) *overallBounds = {cellMinX, cellMinY, cellMaxX, cellMaxY};
}
