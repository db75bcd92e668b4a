/*
 * Tests whether a point lies in a closed ring of points by its winding number, and bounds such a
 * ring with a circle.
 */
#include "Engine/Services/Poly.h"

#include <cmath>

#include "Base/Rtl/Error.h"

bool PolyContainsPoint(const Vec2& p, const TArray<Vec2>& polygon) {
    unsigned count = polygon.Count();
    ASSERT_TEXT(count, "polygon.Count()");
    int winding = 0;
    for (unsigned i = 0; i < count; ++i) {
        const Vec2& a = polygon[i];
        const Vec2& b = polygon[i + 1 < count ? i + 1 : 0];
        float c = std::trunc((b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y));
        // Each edge holds its lower end but not its upper, so a corner level with the point that
        // the ring climbs or falls through counts once, and a level edge counts never.
        if (a.y <= p.y && p.y < b.y && c > 0)
            ++winding;
        else if (b.y <= p.y && p.y < a.y && c < 0)
            --winding;
    }
    return winding != 0;
}

void PolyGetBoundingCircle(const TArray<Vec2>& polygon, Vec2* centre, float* radiusSq) {
    unsigned count = polygon.Count();
    ASSERT_TEXT(count, "polygon.Count()");
    float sx = 0, sy = 0;
    for (unsigned i = 0; i < count; ++i) {
        sx += polygon[i].x;
        sy += polygon[i].y;
    }
    *centre = {sx / (float)count, sy / (float)count};
    float best = 0;
    for (unsigned i = 0; i < count; ++i) {
        float dx = polygon[i].x - centre->x, dy = polygon[i].y - centre->y;
        best = std::fmax(best, dx * dx + dy * dy);
    }
    *radiusSq = best;
}
