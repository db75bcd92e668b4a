/*
 * Answers the map's path queries from plain geometry: each query writes its log line first, then
 * works its result out from the walkable rectangle, the circles or the plane areas. The
 * constructor installs the object as the path source and the destructor puts null back rather than
 * an earlier source, so two lifetimes must not overlap. Tests change the public fields between
 * queries, and the next query sees the change at once.
 */
#include "Engine/Agent/TestKit/AgTestMap.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

AgTestMap::AgTestMap() {
    MapSetPathForTest(this);
}

AgTestMap::~AgTestMap() {
    MapSetPathForTest(nullptr);
}

unsigned AgTestMap::Count(const std::string& name) const {
    unsigned count = 0;
    // A prefix match: "MapTrace" counts obstacle and move traces alike, and an empty name counts
    // every line.
    for (const std::string& line : queries)
        count += line.compare(0, name.size(), name) == 0;
    return count;
}

void AgTestMap::Log(const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    // A longer line is cut to 159 characters and still terminated.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    queries.push_back(line);
}

bool AgTestMap::OnPath(float x, float y) const {
    return walkable.x0 <= x && x <= walkable.x1 && walkable.y0 <= y && y <= walkable.y1;
}

// The first circle the moving circle touches, over every circle that reaches into the clip rectangle; one it
// starts inside counts only while it moves toward the centre.
float AgTestMap::TraceObstacle(const float start[2], const float direction[2], float radius, const float clipRect[4],
                               float center[2], float* obstacleRadius) {
    Log("MapTraceObstacle (%g, %g) (%g, %g) %g", start[0], start[1], direction[0], direction[1], radius);
    center[0] = center[1] = HUGE_VALF;
    *obstacleRadius = 0;
    float a = direction[0] * direction[0] + direction[1] * direction[1];
    if (a == 0) return HUGE_VALF;
    float best = HUGE_VALF;
    for (const Circle& circle : circles) {
        // Growing the circle by the mover's radius lets the mover be traced as a point.
        float reach = circle.radius + radius;
        if (circle.x + reach < clipRect[0] || circle.x - reach > clipRect[2] || circle.y + reach < clipRect[1] ||
            circle.y - reach > clipRect[3])
            continue;
        float ex = start[0] - circle.x, ey = start[1] - circle.y;
        float b = direction[0] * ex + direction[1] * ey;
        // The start is moving away from the centre or square to it, so it cannot get any closer.
        if (b >= 0) continue;
        float distanceSq = ex * ex + ey * ey;
        // An overlap ends the search at once, even when an earlier circle gave a later time; among
        // several overlaps the first in the list wins.
        if (distanceSq < reach * reach) {
            center[0] = circle.x;
            center[1] = circle.y;
            *obstacleRadius = circle.radius;
            return 0;
        }
        // Solves |e + t * direction| = reach for the smaller t, counted in lengths of direction.
        // From (0, 0) along (2, 0), a circle at (10, 0) with reach 2 gives a = 4, b = -20,
        // discriminant 16 and t = 4, which is 8 units of travel.
        float discriminant = b * b - (distanceSq - reach * reach) * a;
        // A zero discriminant is a mere graze and does not count as a hit.
        if (!(discriminant > 0)) continue;
        float t = (-b - std::sqrt(discriminant)) / a;
        if (t >= 0 && t < best) {
            best = t;
            center[0] = circle.x;
            center[1] = circle.y;
            *obstacleRadius = circle.radius;
        }
    }
    return best;
}

bool AgTestMap::IsPathPointFree(const MapPosition& position) {
    Log("MapIsPathPointFree (%g, %g) %u", position.x, position.y, position.plane);
    if (!OnPath(position.x, position.y)) return false;
    for (const Circle& circle : circles) {
        float dx = circle.x - position.x, dy = circle.y - position.y;
        // The comparison is strict, so a point exactly on the rim is free.
        if (circle.radius * circle.radius > dx * dx + dy * dy) return false;
    }
    return true;
}

void AgTestMap::TraceMove(const MapPosition& start, const float move[2], unsigned mode, unsigned, unsigned* count,
                          MapPosition* points) {
    Log("MapTraceMove (%g, %g) %u (%g, %g) %u", start.x, start.y, start.plane, move[0], move[1], mode);
    *count = 0;
    // Only the start is checked; the end may lie off the rectangle or inside a circle.
    if (!OnPath(start.x, start.y)) return;
    MapPosition end = {start.x + move[0], start.y + move[1], start.plane, 0};
    // The first area holding the end decides its plane; with none, the start's plane stays.
    for (const Area& area : planes) {
        if (area.x0 <= end.x && end.x <= area.x1 && area.y0 <= end.y && end.y <= area.y1) {
            end.plane = area.plane;
            break;
        }
    }
    points[0] = end;
    *count = 1;
}

void AgTestMap::FindPath(const MapPosition& start, const MapPosition& end, float range, unsigned, unsigned* count,
                         MapPosition* points) {
    Log("MapFindPath (%g, %g) (%g, %g) %g", start.x, start.y, end.x, end.y, range);
    float dx = end.x - start.x, dy = end.y - start.y;
    *count = 0;
    // A distance equal to the range already finds no path.
    if (!OnPath(start.x, start.y) || !OnPath(end.x, end.y) || !(std::sqrt(dx * dx + dy * dy) < range)) return;
    points[0] = end;
    *count = 1;
}

// A search reaches 500 units beyond the distance asked for; beyond that, or off the path data, the points are
// unreachable (maxDistance + 1).
float AgTestMap::GetPathDistance(const MapPosition& a, const MapPosition& b, float maxDistance, bool straight) {
    Log("MapGetPathDistance (%g, %g) (%g, %g) %g %d", a.x, a.y, b.x, b.y, maxDistance, straight);
    float dx = b.x - a.x, dy = b.y - a.y;
    float distanceSq = dx * dx + dy * dy;
    float distance = std::sqrt(distanceSq);
    float unreachable = maxDistance + 1;
    if (!((a.plane == b.plane && distanceSq <= 1) || straight) &&
        (!OnPath(a.x, a.y) || !OnPath(b.x, b.y) || !(distance < maxDistance + 500)))
        distance = unreachable;
    // Reachable distances are capped too: with maxDistance 100, points 300 apart pass the search
    // limit of 600 but still give 101.
    return distance < unreachable ? distance : unreachable;
}
