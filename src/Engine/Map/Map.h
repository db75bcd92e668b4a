// The current map of the calling thread's property context and the expansion of downloaded maps.
#pragma once
#include <cstdint>

template <typename T> class TArray;

// Told of new progress values (0.0 to 1.0); the first argument is null.
using MapProgressProc = void (*)(void* reserved, unsigned user, float progress);

// Makes the map file (a path, an archive file id's path, or "(null)") current; a file that cannot be loaded even
// after one expansion of its downloaded form gives the empty default map. The old map stays current until the
// new one is built. Always true.
bool MapCreate(const char16_t* name, MapProgressProc callback, unsigned user);
void MapDestroy();
bool MapIsCreated();
void MapSetId(unsigned mapId);
unsigned MapGetId();
void MapEnterCinematic();
void MapLeaveCinematic();

enum : unsigned {
    MAP_PREF_DEBUG_VIS = 0,
    MAP_PREF_REFLECTIONS = 1, // 0 to 3
    MAP_PREF_TEX_QUALITY = 2, // 0 to 4
    MAP_PREF_HIGH_DETAIL = 3, // set only
};
unsigned MapGetPref(unsigned id);
void MapSetPref(unsigned id, unsigned value); // unknown ids are ignored
void MapApplyTerrainPrefs();
void MapSetTerrainBudget(unsigned budget); // 0 to 2
void MapEnableTerrainTasks(bool enable);

// Expands a downloaded map (archive file id, stripped bytes) and stores the expanded form in stream 1 of its
// archive entry, beside the stripped stream 0. The output array and the callback may be null.
bool MapBloat(uint32_t fileId, unsigned bytes, const void* data, TArray<uint8_t>* output, MapProgressProc callback,
              unsigned user);
// Converts a downloaded terrain texture into its stored tile form.
bool MapBloatTerrainTexture(unsigned bytes, const void* data, TArray<uint8_t>* output);

// A point of the map: plane 0 is the ground, a plane above 0 the walkable surface of one prop layer; node is the
// path data's reference for the point, which path queries fill and everything else carries along.
struct MapPosition {
    float x, y;
    unsigned plane;
    unsigned node;
};

enum : unsigned {
    MAP_TRACE_SLIDE = 0,    // slides along the walls it meets
    MAP_TRACE_STRAIGHT = 1, // stops at the first wall
};

// Path queries of the current map. FIXME: the path data and its static obstacles are not built yet; until they
// are, every point is free, no obstacle is met, and moves and paths go straight to their ends.

// Where a circle of the radius moving from start along direction first touches a static obstacle within the clip
// rectangle {x0, y0, x1, y1}, as a multiple of the direction: 0 when it touches one already, +infinity (centre
// (+infinity, +infinity), radius 0) when none. The obstacle's centre and radius are written out.
float MapTraceObstacle(const float start[2], const float direction[2], float radius, const float clipRect[4],
                       float center[2], float* obstacleRadius);
// On the walkable area exactly (not moved onto it) and outside every static obstacle.
bool MapIsPathPointFree(const MapPosition& position);
// Traces a move from start and writes up to maxCount points (wall contacts, plane changes, the end) with their
// planes; count 0 when the start is off the path data.
void MapTraceMove(const MapPosition& start, const float move[2], unsigned mode, unsigned maxCount, unsigned* count,
                  MapPosition* points);
// A path of up to maxCount points from start to end whose cost stays below range; count 0 when none.
void MapFindPath(const MapPosition& start, const MapPosition& end, float range, unsigned maxCount, unsigned* count,
                 MapPosition* points);
// The walking distance between two points, at most maxDistance + 1 (which also means unreachable); straight: the
// distance as the crow flies.
float MapGetPathDistance(const MapPosition& a, const MapPosition& b, float maxDistance, bool straight);

#ifdef VANDREL_TEST_HOOKS
// A test's map behind the five path queries.
class IMapPathForTest {
public:
    virtual float TraceObstacle(const float start[2], const float direction[2], float radius, const float clipRect[4],
                                float center[2], float* obstacleRadius) = 0;
    virtual bool IsPathPointFree(const MapPosition& position) = 0;
    virtual void TraceMove(const MapPosition& start, const float move[2], unsigned mode, unsigned maxCount,
                           unsigned* count, MapPosition* points) = 0;
    virtual void FindPath(const MapPosition& start, const MapPosition& end, float range, unsigned maxCount,
                          unsigned* count, MapPosition* points) = 0;
    virtual float GetPathDistance(const MapPosition& a, const MapPosition& b, float maxDistance, bool straight) = 0;

protected:
    ~IMapPathForTest() = default;
};
// The path queries answer from path until it is replaced; null: the map's own answers again.
void MapSetPathForTest(IMapPathForTest* path);
#endif
