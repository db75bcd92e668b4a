// The cells of a regular ground grid that the current view frustum covers, seen from above. Conservative: a
// row's range covers the frustum's outline over the row's whole height.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrMatrix.h"

// Rows min up to max, max excluded.
struct GrCullRange {
    int32_t min, max;
};

// Cells first up to last of one row; {0, 0} for a row the frustum does not reach.
struct GrCullSpan {
    int32_t first, last;
};

struct GrCullBounds {
    int32_t minX, minY, maxX, maxY;
};

// The outline's edges: lines a·x + b·y + c = 0 as (x, y, z) = (a, b, c), (a, b) a unit normal pointing out.
constexpr unsigned MAX_LINE_COUNT = 5;

// Fills horzLineData (one span per row of horzLineRange) and overallBounds, each when given.
void GrCullGridLines(const Vec2& gridStep, const GrCullRange& horzLineRange, GrCullSpan* horzLineData,
                     GrCullBounds* overallBounds);
// Adds the line of one frustum edge (a row of the edge table) when it belongs to the outline seen from above.
void GrCullAddEdgeLine(unsigned* lineCount, Vec3* lines, const GrPlane* planes, const Vec3* points, unsigned edge);
