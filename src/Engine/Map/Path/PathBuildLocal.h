// The path data build: the terrain flood that outlines the ground, the splitting tree and the trapezoid map that
// decompose each walking plane, its portals and the writer of the plane's sections. Everything here runs on one
// expansion at a time and keeps nothing between expansions. Checks that map data can reach set the plane's
// failure flag and log; they never assert.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/MapLocal.h"

namespace IPath {

struct Bsp;
struct BspNode;
struct RangeEntry;

namespace IBuild {

constexpr double EPSILON = 0.01;
constexpr double SEED_LIMIT = 131071.0;
constexpr unsigned PORTAL_RUN_LIMIT = 1024;

struct Vec {
    double x, y;
};

// The start is the end point with the larger y (equal y: the larger x).
struct Segment {
    Vec start, end, vector;
    uint16_t map;
    int16_t portal; // the plane's portal definition, -1 = none
};

struct Seed {
    double x, y;
    uint16_t plane;
};

struct PortalRecord {
    int16_t plane;
    uint16_t pairMap;
    uint16_t key;
    uint8_t sides;
};

struct SplitParam {
    double t;
    uint32_t newVertex;
};

// The walkable stretch of a portal in the plane that wrote it, keyed (plane << 16) | portal key.
struct PortalLink {
    uint32_t key;
    double highX, highY, lowX, lowY;
    THashLink<PortalLink> link;
};
struct PortalLinks {
    CBlockAlloc records;
    THashTableDeclare<PortalLink, &PortalLink::link> table;
};

struct Trapezoid;

enum : uint8_t {
    MARK_REACHED = 0x1,
    MARK_UNREACHABLE = 0x2,
    MARK_SEEN = 0x4,
    MARK_NUMBERED = 0x8,
    MARK_COLLECTED = 0x10,
    MARK_EXPANDED = 0x20, // the unreachable marking has stacked the node's children
};

// X node: child {left (side value <= 0, smaller x), right}; Y node: child {above, below}; sink: the trapezoid.
struct QueryNode {
    uint8_t type;
    uint8_t marks;
    uint32_t index; // given by the writer
    Segment segment;
    Vec vertex;
    QueryNode* child[2];
    Trapezoid* trapezoid;
};

struct Trapezoid {
    uint32_t index;
    Trapezoid* above[2]; // above[1] only with above[0], at larger x
    Trapezoid* below[2];
    int16_t portalLeft, portalRight;
    const Segment* left; // null: unbounded on that side
    const Segment* right;
    bool portalCut[2]; // the side's portal was cut away towards another plane
    double xHighLeft, xHighRight;
    Vec high;
    double xLowLeft, xLowRight;
    Vec low;
    QueryNode* sink;
    Trapezoid* prev;
    Trapezoid* next;
};

struct Vertex {
    double x, y; // quantized
    uint32_t index;
    THashLink<Vertex> link;
};

struct TrapezoidTag {
    Trapezoid* trapezoid;
    TrapezoidTag* next;
};
enum : unsigned { SIDE_LEFT = 0, SIDE_RIGHT = 1 };
struct PortalDef {
    uint16_t pairMap;
    uint16_t key;
    uint8_t flags;
    TrapezoidTag* list[2]; // newest first while collecting
    unsigned count[2];
    unsigned first[2]; // in array G, once the run is chosen
};

struct Crossed {
    Trapezoid* orig;
    Trapezoid* left;
    Trapezoid* right;
};

struct Builder {
    bool failed;
    unsigned plane;
    TArray<Seed> seeds;
    TArray<PortalDef> defs;
    TArray<Trapezoid*> arrayG;
    TArray<QueryNode*> stack;
    TArray<SplitParam> params;
    TArray<Vec> points;
    TArray<Crossed> crossed;
    CBlockAlloc nodeAlloc, trapezoidAlloc, tagAlloc, segmentAlloc, vertexAlloc;
    Trapezoid* head;
    Trapezoid* tail;
    unsigned trapezoidCount;
    THashTableDeclare<Vertex, &Vertex::link> vertices;
    QueryNode* root;
    Bsp* bsp;
    PortalLinks* links;
};

Builder* BuildCreate(unsigned plane, PortalLinks* links);
void BuildDestroy(Builder* b);
void BuildInsert(Builder* b, const Segment& segment);
// One pass; true when it removed a trapezoid.
bool BuildRemoveZeroHeight(Builder* b);
// Drops what the builder's seeds do not reach.
void BuildPrune(Builder* b);
Trapezoid* BuildLocate(const Builder* b, Vec point);
const Vertex* BuildFindVertex(const Builder* b, Vec point);
// Adds the point's quantized position unless a vertex has it.
void BuildAddVertex(Builder* b, Vec point);
// Splits t at the height of v into the part above (returned) and the part below; t's sink becomes a Y node.
Trapezoid* BuildSplit(Builder* b, Trapezoid* t, Vec v, Trapezoid** lower);
void BuildFail(Builder* b, const char* format, ...);

} // namespace IBuild

// The segment splitting tree of one plane.
struct Bsp {
    BspNode* root;
    CBlockAlloc nodes;
    CBlockAlloc ranges;
    RangeEntry* rangeHead;
    TArray<BspNode*> stack;
    TArray<IBuild::SplitParam> work;
    TArray<BspNode**> slots;
    unsigned plane;
    unsigned nodeCount;
    unsigned nodeLimit;
};
// Outlines that do not cross give a tree of a few nodes per segment; crossing ones can copy themselves into
// every slot they reach.
constexpr unsigned BSP_NODES_PER_SEGMENT = 64;
constexpr unsigned BSP_NODE_LIMIT = 1u << 22;
Bsp* PathBspCreate(unsigned plane);
// Appends to params (which the caller empties) the sorted split parameters of the segment against the segments inserted
// before, and clipped with the segment cut to its first and last kept parameter; no parameters: the segment lies
// on earlier ones and is not inserted. False when the tree would pass its node limit.
bool PathBspInsert(Bsp* tree, const IBuild::Segment& segment, IBuild::Segment* clipped,
                   TArray<IBuild::SplitParam>* params);
void PathBspDestroy(Bsp* tree);

// One plane: trapezoid map, pruning, portals and the ten sections appended to output. False on failure.
bool PathBuildPlane(unsigned stage, unsigned plane, unsigned segmentCount, const IBuild::Segment* segments,
                    unsigned portalCount, const IBuild::PortalRecord* portals, unsigned seedCount,
                    const IBuild::Seed* seeds, MsProgress* progress, IBuild::PortalLinks* links,
                    TArray<uint8_t>* output);
IBuild::PortalLinks* PathBuildLinksCreate();
void PathBuildLinksFree(IBuild::PortalLinks* links);

// Plane 0's outline from the terrain: appends the segments, shuffled. Portal points come in pairs. False (and a
// log line) when a start point lies outside the grid or the flood's limits are passed.
struct FloodInput {
    unsigned formatLevel;
    unsigned width, height; // height samples
    const float* heights;   // row by row, from the largest y down
    float x0, y1;           // the map rectangle's smallest x and largest y
    uint32_t mapFlags;
    unsigned startCount;
    const float* startPoints; // x, y pairs
    unsigned portalPointCount;
    const float* portalPoints; // x, y pairs
};
bool PathFloodRun(const FloodInput& input, TArray<IBuild::Segment>* segments);

enum : uint32_t {
    FLOOD_BLOCKED = 0x1,
    FLOOD_STEEP = 0x2,
    FLOOD_REACHED = 0x4,
    FLOOD_PORTAL_CELL = 0x10,
    FLOOD_NEAR_PORTAL = 0x20,
    FLOOD_SEPARATOR = 0x40,
};
struct FloodThresholds {
    float steep, blocked, step; // radians
};
FloodThresholds FloodGetThresholds(unsigned formatLevel);
// A triangle's class (0, FLOOD_STEEP or FLOOD_BLOCKED) and slope from its corners {x, y, z}.
uint32_t FloodClassify(const FloodThresholds& limits, uint32_t mapFlags, const float p0[3], const float p1[3],
                       const float p2[3], float* slope);
struct FloodPoint {
    float x, y;
    uint32_t flags;
};
// Simplifies a closed loop (last point equal to the first) in place; false when it is dropped. portalCell tells
// whether a chord's walk meets a portal cell (null: no point is near a portal).
using FloodPortalTest = bool (*)(const void* context, const float from[2], const float to[2]);
bool FloodSimplify(TArray<FloodPoint>* loop, FloodPortalTest portalCell, const void* context);

struct PathState;
// Clears the tiles of a byte map of 96-unit tiles (corner (x0, y1), row 0 at the largest y) that plane 0 covers.
void PathFloodMarkTiles(const PathState* state, float x0, float y1, const unsigned dims[2], uint8_t* tiles);

// A line point of the collision object or a prop, as the planes are made from them.
struct LinePoint {
    float x, y;
    uint32_t plane;
    uint32_t flags; // LINE_
    uint16_t key;
    uint16_t pairMap;
};
enum : uint32_t {
    LINE_SEED = 0x1,
    LINE_END = 0x2,
    LINE_PORTAL = 0x4,
    LINE_SIDE_1 = 0x8,
    LINE_SIDE_2 = 0x10,
};
struct PlaneInput {
    TArray<IBuild::Segment> segments;
    TArray<IBuild::PortalRecord> portals;
    TArray<IBuild::Seed> seeds;
};
// Plane 0's seeds from the start points, then the line points split into seeds, segments and portal records.
// False when a start point lies beyond the seed limits.
bool PathDataSplitLines(unsigned startCount, const float* startPoints, unsigned pointCount, const LinePoint* points,
                        PlaneInput* planes);
bool PathDataBuildPlanes(unsigned stage, unsigned propListCount, const PlaneInput& planes, MsProgress* progress,
                         TArray<uint8_t>* output);

} // namespace IPath
