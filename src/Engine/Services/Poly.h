// Polygon routines of the environment; a polygon is a closed ring of at least one point.
#pragma once
#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrMatrix.h"

// Winding number not zero. The edge cross products are truncated to integers, so a point closer than a unit cross
// product to an edge's line counts as on it and that edge adds nothing.
bool PolyContainsPoint(const Vec2& point, const TArray<Vec2>& polygon);
// The centre is the average of the points.
void PolyGetBoundingCircle(const TArray<Vec2>& polygon, Vec2* centre, float* radiusSq);
