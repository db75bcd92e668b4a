// The map's walking data: one trapezoid decomposition per walking plane (plane 0 the ground, the others on props,
// joined by portals), point location on it, path search with smoothing, and the static obstacles. The map core
// runs its chunk kind and passes its path calls on once it has registered at start-up. Map thread only.
#pragma once
#include <cstdint>

#include "Engine/Map/MapLocal.h"

namespace IPath {
struct PathState;
struct ObstacleGrid;
} // namespace IPath

// Path data without planes, keeping the start points; every position query on it finds nothing.
IPath::PathState* PathCreate(const uint32_t guid[4], unsigned startCount, const float* startPoints);
// Reads an expanded chunk; null (and one log line) for a chunk that cannot be read.
IPath::PathState* PathImport(const uint32_t guid[4], unsigned bytes, const void* data, MsProgress* progress);
void PathFree(IPath::PathState* state);
// Expands a downloaded (Stripped) chunk with the terrain, props, zones and collision of the same run; false (and a
// log line) when the chunk cannot be read or a plane cannot be built.
bool PathBloat(unsigned bytes, const void* data, const MapBloatState* state, MsProgress* progress,
               TArray<uint8_t>* out);
// The map rectangle {x0, y0, x1, y1} that ends traces and lays out the obstacle grid; everywhere until set.
void PathSetMapRect(IPath::PathState* state, const float rect[4]);

// Positions' node field carries the located trapezoid's id + 1 (0: not located).
void PathFindPoints(IPath::PathState* state, const MapPosition& start, const MapPosition& goal, float limit,
                    unsigned maxCount, unsigned* count, MapPosition* points);
bool PathIsPointFree(IPath::PathState* state, const float rect[4], const MapPosition& point);
bool PathIsPointOnMap(IPath::PathState* state, const MapPosition& point);

// Plane 0 and a plane beyond the plane count give 0xFFFFFFFF twice.
void PathGetProp(IPath::PathState* state, unsigned plane, unsigned* propIndex, unsigned* propLayer);
unsigned PathGetMapIndex(IPath::PathState* state, unsigned propIndex, unsigned propLayer); // 0: none
// Tiles of 96 x 96 units over the map rectangle, row 0 at the largest y: 0 where plane 0 can be walked, else 1.
// Lives until the next call or PathFree.
const uint8_t* PathGetTileMap(IPath::PathState* state, unsigned dims[2]);
void PathDisablePlane(IPath::PathState* state, unsigned plane);
void PathEnablePlane(IPath::PathState* state, unsigned plane);
bool PathIsInSync(IPath::PathState* state);
unsigned PathGetPlaneCount(IPath::PathState* state);
// Builds the model of plane 0's walls in the colour when there is none, else releases it.
void PathToggleDebugView(IPath::PathState* state, uint32_t color);
// Adds the walls' model to the models to draw while the debug view is on.
void PathAddDebugModel(IPath::PathState* state, TArray<HGrModel>* models);

// Static obstacles: circles in a grid of 1024-unit cells over the map rectangle {x0, y0, x1, y1}, row 0 at the
// largest y. The grid from circles (x, y, radius; radius 0 adds none); false, and a log line, when a cell would
// list more than 255 or the grid more than 65,535.
struct PathCircle {
    float x, y, radius;
};
bool PathObstacleBuild(const float rect[4], unsigned count, const PathCircle* circles, IPath::ObstacleGrid* grid);
// The grid as the body of its chunk section, and back: false when the bytes are short or name circles they lack.
void PathObstacleWrite(const IPath::ObstacleGrid& grid, TArray<uint8_t>* body);
bool PathObstacleRead(IPath::ObstacleGrid* grid, const uint8_t* cursor, const uint8_t* end);
// A point strictly inside the rectangle and inside one of its cell's circles.
bool PathObstacleContains(const IPath::ObstacleGrid& grid, const float rect[4], float x, float y);

// straight: stop at the first wall. The direction is a unit vector.
void PathTrace(IPath::PathState* state, const MapPosition& start, const float direction[2], float distance,
               bool straight, unsigned maxCount, unsigned* count, MapPosition* points);
// The first static obstacle along the ray grown by radius: its ray parameter (0 when the start lies in one),
// +infinity when none within the clip rectangle.
float PathObstacleTrace(const IPath::ObstacleGrid& grid, const float rect[4], const float start[2],
                        const float direction[2], float radius, const float clipRect[4], float center[2],
                        float* obstacleRadius);
