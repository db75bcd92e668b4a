#include <cmath>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Error.h"
#include "Engine/Map/Map.h"

bool MapBloat(uint32_t fileId, unsigned bytes, const void*, TArray<uint8_t>*, MapProgressProc, unsigned) {
    CallLogAdd("MapBloat %#x %u", fileId, bytes);
    return true;
}

bool MapBloatTerrainTexture(unsigned bytes, const void*, TArray<uint8_t>*) {
    CallLogAdd("MapBloatTerrainTexture %u", bytes);
    return true;
}

#ifdef VANDREL_TEST_HOOKS
static IMapPathForTest* s_testPath;

void MapSetPathForTest(IMapPathForTest* path) {
    s_testPath = path;
}
#endif

float MapTraceObstacle(const float start[2], const float direction[2], float radius, const float clipRect[4],
                       float center[2], float* obstacleRadius) {
    ASSERT(center);
    ASSERT(obstacleRadius);
#ifdef VANDREL_TEST_HOOKS
    if (s_testPath) return s_testPath->TraceObstacle(start, direction, radius, clipRect, center, obstacleRadius);
#endif
    (void)start, (void)direction, (void)radius, (void)clipRect;
    center[0] = center[1] = HUGE_VALF;
    *obstacleRadius = 0;
    return HUGE_VALF;
}

bool MapIsPathPointFree(const MapPosition& position) {
#ifdef VANDREL_TEST_HOOKS
    if (s_testPath) return s_testPath->IsPathPointFree(position);
#endif
    (void)position;
    return true;
}

// Path answers go into the caller's array of maxCount points and never write more.
static void CheckPathOutput(unsigned maxCount, const unsigned* count, const MapPosition* points) {
    ASSERT(maxCount);
    ASSERT(count);
    ASSERT(points);
}

void MapTraceMove(const MapPosition& start, const float move[2], unsigned mode, unsigned maxCount, unsigned* count,
                  MapPosition* points) {
    CheckPathOutput(maxCount, count, points);
    points[0] = {start.x + move[0], start.y + move[1], start.plane, 0};
    *count = 1;
#ifdef VANDREL_TEST_HOOKS
    if (s_testPath) s_testPath->TraceMove(start, move, mode, maxCount, count, points);
#endif
    (void)mode;
    ASSERT(*count <= maxCount);
}

void MapFindPath(const MapPosition& start, const MapPosition& end, float range, unsigned maxCount, unsigned* count,
                 MapPosition* points) {
    CheckPathOutput(maxCount, count, points);
    points[0] = end;
    *count = 1;
#ifdef VANDREL_TEST_HOOKS
    if (s_testPath) s_testPath->FindPath(start, end, range, maxCount, count, points);
#endif
    (void)start, (void)range;
    ASSERT(*count <= maxCount);
}

float MapGetPathDistance(const MapPosition& a, const MapPosition& b, float maxDistance, bool straight) {
#ifdef VANDREL_TEST_HOOKS
    if (s_testPath) return s_testPath->GetPathDistance(a, b, maxDistance, straight);
#endif
    (void)straight;
    float distance = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    return distance < maxDistance + 1 ? distance : maxDistance + 1;
}
