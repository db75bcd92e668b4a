// The path data's records (planes of trapezoids, their point-location nodes, portals, obstacles) and the search
// state that the path files share.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Map/Path/Path.h"

namespace IPath {

constexpr uint32_t PATH_MAGIC = 0xEEFE704C;
constexpr uint32_t PATH_VERSION = 12;
constexpr uint32_t PATH_SEQUENCE_FAST_SAVE = 0xFFFFFFFF;
constexpr uint32_t PATH_NO_PROP = 0xFFFFFFFF;
constexpr uint32_t FIRST_X_NODE_INDEX = 0;
constexpr uint32_t FIRST_Y_NODE_INDEX = 0x40000000;
constexpr uint32_t FIRST_SINK_NODE_INDEX = 0x80000000;
constexpr uint32_t NO_NODE_INDEX = 0xFFFFFFFF;
constexpr float BUFFER_DISTANCE = 50;
constexpr unsigned LOCATE_MAX_POPS = 49999;
constexpr unsigned OBSTACLE_CELL = 1024;
constexpr uint8_t PORTAL_NO_SEARCH = 0x4;
constexpr uint32_t MAP_FLAG_DISABLED = 0x1;

enum : uint32_t { X_NODE = 0, Y_NODE = 1, SINK_NODE = 2 };

// The sections of the expanded chunk: tag 8 holds the planes, each of the ten plane sections.
enum : unsigned {
    TAG_COUNTS = 0,
    TAG_VERTICES = 1,
    TAG_TRAPEZOIDS = 2,
    TAG_ROOT = 3,
    TAG_X_NODES = 4,
    TAG_Y_NODES = 5,
    TAG_SINK_NODES = 6,
    TAG_STARTS = 7,
    TAG_PLANES = 8,
    TAG_PORTALS = 9,
    TAG_ARRAY_G = 10,
    TAG_SEEDS = 11,
    TAG_PROP_PLANES = 12,
    TAG_OBSTACLES = 13,
    TAG_SYNC = 14,
    TAG_END = 255,
};

struct Portal;

struct Trapezoid {
    uint32_t id;
    Trapezoid* above[2];
    Trapezoid* below[2];
    int portalLeft; // index in the plane's portals, -1 = none
    int portalRight;
    float xHighLeft, xHighRight, yHigh;
    float xLowLeft, xLowRight, yLow;
};

struct QueryNode {
    uint32_t type; // X_NODE, Y_NODE, SINK_NODE
    uint32_t id;   // from 1 over every node of the chunk
};
struct XNode : QueryNode {
    float x0, y0, dx, dy;
    QueryNode* childLeft;
    QueryNode* childRight;
};
struct YNode : QueryNode {
    float x, y;
    QueryNode* childAbove;
    QueryNode* childBelow;
};
struct SinkNode : QueryNode {
    Trapezoid* trapezoid;
};

struct Portal {
    uint16_t map;
    uint16_t pairMap;
    uint8_t flags; // PORTAL_NO_SEARCH
    Portal* pair;
    unsigned trapezoidCount;
    Trapezoid** trapezoids; // a run of the plane's array G
};

struct Point {
    float x, y;
};

struct PathMap {
    uint32_t propIndex; // PATH_NO_PROP for plane 0
    uint32_t propLayer;
    TArray<Point> seeds;
    TArray<Trapezoid> trapezoids;
    TArray<XNode> xNodes;
    TArray<YNode> yNodes;
    TArray<SinkNode> sinkNodes;
    TArray<Trapezoid*> arrayG;
    TArray<Portal> portals;
    QueryNode* root;
    unsigned nodeCount; // of the three kinds
};

// The key is the first word (propIndex << 16 | propLayer).
struct PropEntry {
    uint32_t key;
    THashLink<PropEntry> link;
    uint32_t plane;
};

using Circle = PathCircle;
struct ObstacleCell {
    unsigned count;
    const Circle* circles; // into the grid's circles, also for an empty cell
};
struct ObstacleGrid {
    unsigned width, height;
    TArray<ObstacleCell> cells;
    TArray<Circle> circles;
};

struct StaticData {
    uint32_t guid[4];
    TArray<PathMap*> map;
    ObstacleGrid obstacles;
    TArray<PropEntry> props;
    THashTableDeclare<PropEntry, &PropEntry::link> propTable;
    TArray<Point> startPoints;
    TArray<Trapezoid*> trapezoidById; // every plane's trapezoids by id
    uint32_t trapezoidTotal;
    uint32_t nodeTotal;
    uint32_t outOfSync;
};

// A position on the path data: the plane's trapezoid under it, null while not located.
struct Position {
    float x, y;
    unsigned plane;
    Trapezoid* trapezoid;
};

// As handed out: the node word carries the trapezoid's id + 1 (0: not located).
inline MapPosition ToMapPosition(const Position& p) {
    return {p.x, p.y, p.plane, p.trapezoid ? p.trapezoid->id + 1 : 0};
}

// The open list takes the largest key (the smallest f) first; an equal key sinks below its children.
struct NodeOrder {
    using Key = float;
    static constexpr bool SINK_ON_TIE = true;
    static bool Before(float a, float b) { return a > b; }
};

struct PathNode {
    uint32_t closed;
    float g;
    TPriQLink<float> priority; // key = -(g + heuristic)
    Position entry;
    PathNode* link; // the parent during the search, the next node once the path is extracted
};

struct CrossedPortal {
    float x, y, dx, dy;
    unsigned plane;
    Trapezoid* trapezoid;
};

struct PathState {
    StaticData* staticData;
    float rect[4];                     // the map rectangle: x0, y0, x1, y1
    TArray<uint32_t> mapFlags;         // MAP_FLAG_
    TArray<PathNode> nodePool;         // one node per trapezoid id, used while nodeByTrapezoid names it
    TArray<PathNode*> nodeByTrapezoid; // null outside a search
    TArray<uint32_t> nodeCache;        // ids handled by the buffered location, cleared after it
    TArray<uint8_t> nodeSeen;          // by node id: handled by the buffered location
    TPriQ<PathNode, NodeOrder> open{LinkOffsetOf(&PathNode::priority)};
    TArray<PathNode*> nodeList;           // every node of the current search
    TArray<CrossedPortal> crossedPortals; // portal segments passed since the funnel's apex
    TArray<const QueryNode*> queryStack;
    unsigned expanded;       // nodes the last search took from the open list
    TArray<uint8_t> tileMap; // PathGetTileMap's last answer
    HGrModel debugModel;     // plane 0's walls while the debug view is on
};

// Point location.
Trapezoid* FindTrapezoid(PathState* state, float x, float y, unsigned plane);
Trapezoid* FindBufferTrapezoid(PathState* state, float x, float y, unsigned plane);
Trapezoid* PathLocate(PathState* state, float x, float y, unsigned plane, Position* out);
// Squared distance from a point to a trapezoid, 0 inside.
float TrapezoidDistance2(const Trapezoid* trapezoid, float x, float y);
unsigned PlaneCount(const PathState* state);

// Search and smoothing.
void PathSearch(PathState* state, const Position& start, const Position& goal, float limit, unsigned maxCount,
                unsigned* count, MapPosition* points);
void PathSmooth(PathState* state, const Position& start, const Position& target, unsigned maxCount, unsigned* count,
                MapPosition* points);
// The overlap of a portal side of trapezoid n with trapezoid t's facing side: upper end a, lower end b; false when
// they do not overlap.
bool PortalOverlap(const Trapezoid* n, const Trapezoid* t, bool leftPortal, Point* a, Point* b);

// The straight move trace, no sliding: the end of the move or the first wall.
void PathTraceStraight(PathState* state, const Position& start, float dirX, float dirY, float distance,
                       unsigned maxCount, unsigned* count, MapPosition* points);
// The trace that slides along walls.
void PathTraceSlide(PathState* state, const Position& start, float dirX, float dirY, float distance, unsigned maxCount,
                    unsigned* count, MapPosition* points);

// Diagnostics are not logged while a recording plays back.
bool InPlayback();

} // namespace IPath
