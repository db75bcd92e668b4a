// A map behind the map's path queries while it lives: a walkable rectangle minus listed circles (the static
// obstacles, met at their exact times), areas on which traces land on another plane, straight traces and paths,
// path distances as the crow flies within the search range, and a log of every query. One at a time.
#pragma once
#include <string>
#include <vector>

#include "Engine/Map/Map.h"

class AgTestMap : public IMapPathForTest {
public:
    struct Circle {
        float x, y, radius;
    };
    struct Area {
        float x0, y0, x1, y1;
        unsigned plane;
    };

    AgTestMap();
    virtual ~AgTestMap();
    AgTestMap(const AgTestMap&) = delete;
    AgTestMap& operator=(const AgTestMap&) = delete;

    // Queries whose line starts with the name.
    unsigned Count(const std::string& name) const;

    Area walkable = {0, 0, 6144, 6144, 0}; // the path data: points off it are not free and traces start nowhere
    std::vector<Circle> circles;
    std::vector<Area> planes; // a trace ending inside one lands on its plane
    std::vector<std::string> queries;

    float TraceObstacle(const float start[2], const float direction[2], float radius, const float clipRect[4],
                        float center[2], float* obstacleRadius) override;
    bool IsPathPointFree(const MapPosition& position) override;
    void TraceMove(const MapPosition& start, const float move[2], unsigned mode, unsigned maxCount, unsigned* count,
                   MapPosition* points) override;
    void FindPath(const MapPosition& start, const MapPosition& end, float range, unsigned maxCount, unsigned* count,
                  MapPosition* points) override;
    float GetPathDistance(const MapPosition& a, const MapPosition& b, float maxDistance, bool straight) override;

private:
    bool OnPath(float x, float y) const;
    void Log(const char* format, ...);
};
