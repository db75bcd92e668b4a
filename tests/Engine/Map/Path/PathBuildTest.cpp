// The path data build: the splitting tree, the trapezoid map with its pruning, the portals and the plane writer,
// checked through the import that reads what it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Map/Path/PathBuildLocal.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Support/LogCapture.h"

using namespace IPath::IBuild;
using IPath::Bsp;
using IPath::PathBspCreate;
using IPath::PathBspDestroy;
using IPath::PathBspInsert;
using IPath::PathBuildLinksCreate;
using IPath::PathBuildLinksFree;
using IPath::PathBuildPlane;
using IPath::PathState;
using IPath::SINK_NODE;
using IPath::X_NODE;
using IPath::Y_NODE;

namespace {

// Start at the end point with the larger y, as the build takes them.
Segment BuildSeg(double x0, double y0, double x1, double y1, int16_t portal = -1) {
    if (y1 > y0 || (y1 == y0 && x1 > x0)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    return {{x0, y0}, {x1, y1}, {x1 - x0, y1 - y0}, 0, portal};
}

struct BspCase {
    const char* name;
    std::vector<Segment> earlier;
    Segment segment;
    std::vector<SplitParam> expected;
    Vec clippedStart;
};

TEST(PathBspTest, SplitParameters) {
    const BspCase cases[] = {
        {"first", {}, BuildSeg(0, 10, 0, 0), {{0, 1}, {1, 1}}, {0, 10}},
        {"start on an earlier end", {BuildSeg(0, 10, 0, 0)}, BuildSeg(0, 0, 5, -5), {{0, 0}, {1, 1}}, {0, 0}},
        {"middle crossing", {BuildSeg(0, 10, 0, -10)}, BuildSeg(-5, 5, 5, -5), {{0, 1}, {0.5, 1}, {1, 1}}, {-5, 5}},
        {"through an earlier end",
         {BuildSeg(0, 10, 0, 0)},
         BuildSeg(-5, 5, 5, -5),
         {{0, 1}, {0.5, 0}, {1, 1}},
         {-5, 5}},
        {"on a longer collinear one", {BuildSeg(0, 10, 0, -10)}, BuildSeg(0, 5, 0, -5), {}, {0, 5}},
        {"overlap at the start", {BuildSeg(0, 10, 0, 0)}, BuildSeg(0, 5, 0, -5), {{0.5, 0}, {1, 1}}, {0, 0}},
        {"two new crossings at one parameter",
         {BuildSeg(-1, 1, 1, -1), BuildSeg(1, 1, -1, -1)},
         BuildSeg(0, 5, 0, -5),
         {{0, 1}, {0.5, 1}, {1, 1}},
         {0, 5}},
        {"a crossing merged with an end",
         {BuildSeg(-1, 1, 1, -1), BuildSeg(0, 0, 3, -2)},
         BuildSeg(0, 5, 0, -5),
         {{0, 1}, {0.5, 0}, {1, 1}},
         {0, 5}},
    };
    for (const BspCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bsp* tree = PathBspCreate(0);
        TArray<SplitParam> params;
        Segment clipped;
        for (const Segment& s : c.earlier) {
            params.Trunc(0);
            PathBspInsert(tree, s, &clipped, &params);
        }
        params.Trunc(0);
        PathBspInsert(tree, c.segment, &clipped, &params);
        ASSERT_EQ(params.Count(), c.expected.size());
        for (unsigned i = 0; i < params.Count(); ++i) {
            EXPECT_DOUBLE_EQ(params[i].t, c.expected[i].t) << i;
            EXPECT_EQ(params[i].newVertex, c.expected[i].newVertex) << i;
        }
        if (params.Count()) {
            EXPECT_DOUBLE_EQ(clipped.start.x, c.clippedStart.x);
            EXPECT_DOUBLE_EQ(clipped.start.y, c.clippedStart.y);
            EXPECT_DOUBLE_EQ(clipped.end.x, c.segment.end.x);
            EXPECT_DOUBLE_EQ(clipped.end.y, c.segment.end.y);
        }
        PathBspDestroy(tree);
    }
}

// Crossing segments copy themselves into every slot they reach: the tree refuses to grow past its limit.
TEST(PathBspTest, NodeLimit) {
    Bsp* tree = PathBspCreate(0);
    tree->nodeLimit = 40;
    TArray<SplitParam> params;
    Segment clipped;
    bool refused = false;
    for (int i = 0; i < 40 && !refused; ++i) {
        params.Trunc(0);
        refused = !PathBspInsert(tree, i % 2 ? BuildSeg(i, 100, 100 - i, 0) : BuildSeg(0, i, 100, 100 - i), &clipped,
                                 &params);
    }
    EXPECT_TRUE(refused);
    EXPECT_LE(tree->nodeCount, 40u);
    PathBspDestroy(tree);
}

// Every neighbour link has its partner, and no trapezoid lists a freed one.
void ExpectLinksMutual(const Builder* b) {
    std::vector<const Trapezoid*> live;
    for (const Trapezoid* t = b->head; t; t = t->next)
        live.push_back(t);
    auto isLive = [&](const Trapezoid* t) { return std::find(live.begin(), live.end(), t) != live.end(); };
    for (const Trapezoid* t : live)
        for (unsigned i = 0; i < 2; ++i) {
            if (const Trapezoid* a = t->above[i]) {
                ASSERT_TRUE(isLive(a));
                EXPECT_TRUE(a->below[0] == t || a->below[1] == t);
            }
            if (const Trapezoid* d = t->below[i]) {
                ASSERT_TRUE(isLive(d));
                EXPECT_TRUE(d->above[0] == t || d->above[1] == t);
            }
        }
}

TEST(PathBuildTest, OneSegmentGraph) {
    Builder* b = BuildCreate(0, nullptr);
    BuildInsert(b, BuildSeg(0, 10, 0, 0));
    const QueryNode* root = b->root;
    ASSERT_EQ(root->type, Y_NODE);
    EXPECT_EQ(root->vertex.y, 10);
    EXPECT_EQ(root->child[0]->type, SINK_NODE);
    const QueryNode* end = root->child[1];
    ASSERT_EQ(end->type, Y_NODE);
    EXPECT_EQ(end->vertex.y, 0);
    const QueryNode* x = end->child[0];
    ASSERT_EQ(x->type, X_NODE);
    EXPECT_EQ(end->child[1]->type, SINK_NODE);
    ASSERT_EQ(x->child[0]->type, SINK_NODE);
    ASSERT_EQ(x->child[1]->type, SINK_NODE);
    EXPECT_EQ(x->child[0]->trapezoid->right->start.y, 10);
    EXPECT_EQ(x->child[1]->trapezoid->left->end.y, 0);
    EXPECT_EQ(b->trapezoidCount, 4u);
    ExpectLinksMutual(b);
    BuildDestroy(b);
}

TEST(PathBuildTest, CrossingCutsTheLaterSegment) {
    Builder* b = BuildCreate(0, nullptr);
    BuildInsert(b, BuildSeg(0, 10, 0, -10));
    BuildInsert(b, BuildSeg(-5, 5, 5, -5));
    ASSERT_FALSE(b->failed);
    EXPECT_TRUE(BuildFindVertex(b, {0, 0}));
    const Trapezoid* leftOfCut = BuildLocate(b, {-1, 0.5});
    ASSERT_TRUE(leftOfCut && leftOfCut->right);
    EXPECT_EQ(leftOfCut->right->start.x, -5);
    EXPECT_EQ(leftOfCut->right->end.x, 0);
    EXPECT_EQ(leftOfCut->right->end.y, 0);
    const Trapezoid* rightOfWhole = BuildLocate(b, {1, 0.5});
    ASSERT_TRUE(rightOfWhole && rightOfWhole->left);
    EXPECT_EQ(rightOfWhole->left->start.y, 10);
    EXPECT_EQ(rightOfWhole->left->end.y, -10);
    ExpectLinksMutual(b);
    BuildDestroy(b);
}

// The walks compare heights within the build's tolerance: points within 0.01 of one height are ordered by x. A
// segment that starts 0.005 above the top of an earlier one, to its left, starts below that top: it splits the
// trapezoid left of the earlier segment, where the exact order (higher y first) would split the one above it.
TEST(PathBuildTest, HeightsWithinTheToleranceAreOrderedByX) {
    Builder* b = BuildCreate(0, nullptr);
    BuildInsert(b, BuildSeg(0, 10, 0, 0));
    BuildInsert(b, BuildSeg(-5, 10.005, -5, 0));
    ASSERT_FALSE(b->failed);
    ExpectLinksMutual(b);
    // Between the two heights, left of the first segment: still the trapezoid above everything.
    const Trapezoid* above = BuildLocate(b, {-2.5, 10.002});
    ASSERT_TRUE(above);
    EXPECT_EQ(above->high.y, HUGE_VAL);
    EXPECT_EQ(above->low.y, 10);
    // The new segment bounds what lies left of the first one from its start down.
    const Trapezoid* between = BuildLocate(b, {-2.5, 5});
    ASSERT_TRUE(between && between->left && between->right);
    EXPECT_EQ(between->left->start.x, -5);
    EXPECT_EQ(between->right->start.x, 0);
    BuildDestroy(b);
}

// A closed square (with the seed inside) and the segments given in an order that needs the walks.
void AddSquare(Builder* b, double x0, double y0, double x1, double y1) {
    BuildInsert(b, BuildSeg(x0, y0, x1, y0));
    BuildInsert(b, BuildSeg(x1, y1, x1, y0));
    BuildInsert(b, BuildSeg(x0, y1, x1, y1));
    BuildInsert(b, BuildSeg(x0, y1, x0, y0));
}

TEST(PathBuildTest, ZeroHeightTrapezoidsGo) {
    Builder* b = BuildCreate(0, nullptr);
    // Two ends at y = 0 that no segment joins make a trapezoid of height 0 between them.
    BuildInsert(b, BuildSeg(0, 5, 0, 0));
    BuildInsert(b, BuildSeg(5, 0, 5, -5));
    ASSERT_FALSE(b->failed);
    auto flatCount = [&] {
        unsigned n = 0;
        for (const Trapezoid* t = b->head; t; t = t->next)
            n += t->high.y == t->low.y;
        return n;
    };
    EXPECT_GT(flatCount(), 0u);
    unsigned before = b->trapezoidCount;
    EXPECT_TRUE(BuildRemoveZeroHeight(b));
    EXPECT_FALSE(BuildRemoveZeroHeight(b));
    EXPECT_EQ(flatCount(), 0u);
    EXPECT_LT(b->trapezoidCount, before);
    ExpectLinksMutual(b);
    const Trapezoid* t = BuildLocate(b, {2, 1});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->low.y, 0);
    BuildDestroy(b);
}

TEST(PathBuildTest, PruningKeepsWhatTheSeedsReach) {
    Builder* b = BuildCreate(0, nullptr);
    AddSquare(b, 0, 0, 100, 100);
    AddSquare(b, 200, 0, 300, 100);
    b->seeds.Add({50, 50, 0});
    BuildPrune(b);
    ASSERT_FALSE(b->failed);
    for (const Trapezoid* t = b->head; t; t = t->next) {
        EXPECT_GE(t->xHighLeft, 0);
        EXPECT_LE(t->xHighRight, 100);
    }
    EXPECT_TRUE(BuildLocate(b, {50, 50}));
    EXPECT_FALSE(BuildLocate(b, {250, 50})); // the second room's sinks are cut
    EXPECT_FALSE(BuildLocate(b, {150, 50})); // between the rooms
    EXPECT_FALSE(BuildLocate(b, {50, 500})); // above
    ExpectLinksMutual(b);
    BuildDestroy(b);
}

// A Bloated chunk around planes written by the build, as the import reads it.
std::vector<uint8_t> WrapPlanes(const TArray<uint8_t>& planes, uint16_t propCount = 1) {
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        uint8_t b[4];
        WriteLe32(b, v);
        out.insert(out.end(), b, b + 4);
    };
    auto tag = [&](uint8_t t, uint32_t length) {
        out.push_back(t);
        u32(length);
    };
    u32(IPath::PATH_MAGIC);
    u32(IPath::PATH_VERSION);
    u32(0);
    tag(7, 2);
    out.push_back(0);
    out.push_back(0);
    tag(8, planes.Count());
    out.insert(out.end(), planes.Ptr(), planes.Term());
    tag(12, 2 + 2 * propCount);
    out.push_back((uint8_t)propCount);
    out.push_back(0);
    for (unsigned i = 0; i < propCount; ++i) {
        out.push_back(0);
        out.push_back(0);
    }
    tag(13, 6);
    for (int i = 0; i < 6; ++i)
        out.push_back(0);
    tag(14, 5);
    u32(0);
    out.push_back(0);
    tag(255, 0);
    return out;
}

const uint32_t kBuildGuid[4] = {1, 2, 3, 4};

// Plane count first, then each plane as PathBuildPlane writes it.
bool BuildPlanes(const std::vector<std::vector<Segment>>& planes, const std::vector<std::vector<PortalRecord>>& portals,
                 const std::vector<std::vector<Seed>>& seeds, TArray<uint8_t>* out) {
    uint8_t count[4];
    WriteLe32(count, (uint32_t)planes.size());
    out->AddBytes(count, 4);
    PortalLinks* links = PathBuildLinksCreate();
    bool ok = true;
    for (unsigned i = 0; i < planes.size() && ok; ++i)
        ok = PathBuildPlane(MAP_STAGE_BLOATED, i, (unsigned)planes[i].size(), planes[i].data(),
                            (unsigned)portals[i].size(), portals[i].data(), (unsigned)seeds[i].size(), seeds[i].data(),
                            nullptr, links, out);
    PathBuildLinksFree(links);
    return ok;
}

std::vector<Segment> Square(double x0, double y0, double x1, double y1) {
    return {BuildSeg(x0, y0, x1, y0), BuildSeg(x1, y1, x1, y0), BuildSeg(x0, y1, x1, y1), BuildSeg(x0, y1, x0, y0)};
}

TEST(PathBuildTest, WrittenPlaneImports) {
    TArray<uint8_t> bytes;
    ASSERT_TRUE(BuildPlanes({Square(0, 0, 1000, 1000)}, {{}}, {{{500, 500, 0}}}, &bytes));
    std::vector<uint8_t> chunk = WrapPlanes(bytes);
    PathState* state = PathImport(kBuildGuid, (unsigned)chunk.size(), chunk.data(), nullptr);
    ASSERT_TRUE(state);
    for (float x = -50; x <= 1050; x += 100)
        for (float y = -50; y <= 1050; y += 100) {
            bool inside = x > 0 && x < 1000 && y > 0 && y < 1000;
            EXPECT_EQ(PathIsPointOnMap(state, {x, y, 0, 0}), inside) << x << ", " << y;
        }
    PathFree(state);
}

TEST(PathBuildTest, UnenclosedSeedFails) {
    TArray<uint8_t> bytes;
    CLogCapture log;
    EXPECT_FALSE(BuildPlanes({{BuildSeg(0, 0, 100, 100)}}, {{}}, {{{50, 0, 0}}}, &bytes));
    std::vector<std::u16string> lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"2:Failure: Infinite trapezoid bounds"), lines.end());
}

} // namespace

namespace {

// Random crossing segments: a plane that builds keeps its links mutual, and every probe point lands in a trapezoid
// that holds it. The walks take a neighbour by the tolerance, so a segment that passes within it of a vertex it does
// not touch can be led past its start: that plane fails with its one line, as any plane the build cannot make.
TEST(PathBuildTest, RandomSegmentsLocateConsistently) {
    unsigned built = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        unsigned state = seed * 2654435761u;
        auto next = [&] {
            state = state * 1664525u + 1013904223u;
            return (double)((state >> 8) % 1000);
        };
        CLogCapture log;
        Builder* b = BuildCreate(0, nullptr);
        for (unsigned i = 0; i < 40; ++i) {
            double x0 = next(), y0 = next(), x1 = next(), y1 = next();
            if (x0 == x1 && y0 == y1) continue;
            BuildInsert(b, BuildSeg(x0, y0, x1, y1));
        }
        std::vector<std::u16string> lines = log.Lines();
        if (b->failed) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(u"2:Failure: ", 0), 0u);
            BuildDestroy(b);
            continue;
        }
        ++built;
        for (const std::u16string& line : lines)
            ADD_FAILURE() << std::string(line.begin(), line.end());
        ExpectLinksMutual(b);
        for (unsigned i = 0; i < 200 && !b->failed; ++i) {
            Vec p = {next() + 0.37, next() + 0.61};
            const Trapezoid* t = BuildLocate(b, p);
            ASSERT_TRUE(t);
            EXPECT_LE(p.y, t->high.y);
            EXPECT_GE(p.y, t->low.y);
            auto sideOf = [&](const Segment* s) {
                return (p.y - s->start.y) * s->vector.x - (p.x - s->start.x) * s->vector.y;
            };
            if (t->left) {
                EXPECT_GE(sideOf(t->left), -1e-6);
            }
            if (t->right) {
                EXPECT_LE(sideOf(t->right), 1e-6);
            }
        }
        BuildDestroy(b);
    }
    EXPECT_GE(built, 18u); // near misses are rare
}

} // namespace

namespace {

using IPath::LinePoint;

TEST(PathDataTest, LinesBecomeSeedsSegmentsAndPortals) {
    const float starts[] = {1001.6f, -1001.6f, 3, 3};
    const LinePoint points[] = {
        {0, 0, 0, IPath::LINE_PORTAL | IPath::LINE_SIDE_1, 0x8000, 0}, // drawn upward
        {0, 100, 0, IPath::LINE_END, 0, 0},
        {50, 100, 0, IPath::LINE_PORTAL | IPath::LINE_SIDE_1, 0x8001, 0}, // drawn downward
        {50, 0, 0, IPath::LINE_END, 0, 0},
        {5, 5, 1, 0, 0, 0}, // two equal points
        {5, 5, 1, IPath::LINE_END, 0, 0},
        {7, 8, 1, IPath::LINE_SEED | IPath::LINE_END, 0, 0},
        {0, 0, 2, IPath::LINE_PORTAL | IPath::LINE_SIDE_2, 3, 1},
        {10, 0, 2, IPath::LINE_END, 0, 0},
    };
    IPath::PlaneInput planes;
    CLogCapture log;
    ASSERT_TRUE(IPath::PathDataSplitLines(2, starts, 9, points, &planes));
    std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"0:Degenerate pathing segment at (5, 5)");

    ASSERT_EQ(planes.seeds.Count(), 3u);
    EXPECT_EQ(planes.seeds[0].x, 1000);
    EXPECT_EQ(planes.seeds[0].y, -1000);
    EXPECT_EQ(planes.seeds[1].x, 0);
    EXPECT_EQ(planes.seeds[1].y, 0);
    EXPECT_EQ(planes.seeds[2].plane, 1);

    ASSERT_EQ(planes.segments.Count(), 3u);
    EXPECT_EQ(planes.segments[0].start.y, 100); // reversed: the start is the higher end
    EXPECT_EQ(planes.segments[0].portal, 0);
    EXPECT_EQ(planes.segments[1].portal, 1);
    EXPECT_EQ(planes.segments[2].map, 2);
    EXPECT_EQ(planes.segments[2].portal, 0); // counted from the plane's first record
    ASSERT_EQ(planes.portals.Count(), 3u);
    EXPECT_EQ(planes.portals[0].sides, 2);
    EXPECT_EQ(planes.portals[1].sides, 1);
    EXPECT_EQ(planes.portals[2].sides, 1); // the second side bit of a line drawn towards larger x: reversed
    EXPECT_EQ(planes.portals[2].pairMap, 1);
    EXPECT_EQ(planes.portals[2].key, 3);

    const float far[] = {131071, 0};
    IPath::PlaneInput none;
    EXPECT_FALSE(IPath::PathDataSplitLines(1, far, 0, nullptr, &none));
}

// Imports a plane-0 build of the segments; null when the build fails.
IPath::PathState* ImportBuilt(std::vector<Segment> segments, std::vector<PortalRecord> portals,
                              std::vector<Seed> seeds) {
    TArray<uint8_t> bytes;
    if (!BuildPlanes({segments}, {portals}, {seeds}, &bytes)) return nullptr;
    std::vector<uint8_t> chunk = WrapPlanes(bytes);
    return PathImport(kBuildGuid, (unsigned)chunk.size(), chunk.data(), nullptr);
}

TEST(PathDataTest, PointsOnVerticesAreLocated) {
    // A block in a room: its corners are vertices of the query nodes, where the walk takes both children.
    std::vector<Segment> room = Square(0, 0, 1000, 1000), block = Square(400, 400, 600, 600);
    room.insert(room.end(), block.begin(), block.end());
    IPath::PathState* state = ImportBuilt(room, {}, {{100, 100, 0}});
    ASSERT_TRUE(state);
    for (auto [x, y] : {std::pair{400.0f, 400.0f}, {600.0f, 400.0f}, {400.0f, 600.0f}, {600.0f, 600.0f}}) {
        IPath::Trapezoid* t = IPath::FindTrapezoid(state, x, y, 0);
        ASSERT_TRUE(t) << x << ", " << y;
        EXPECT_EQ(IPath::TrapezoidDistance2(t, x, y), 0) << x << ", " << y;
        unsigned count = 0;
        MapPosition points[4];
        PathFindPoints(state, {100, 100, 0, 0}, {x, y, 0, 0}, 10000, 4, &count, points);
        ASSERT_GT(count, 0u);
        EXPECT_EQ(points[count - 1].x, x);
        EXPECT_EQ(points[count - 1].y, y);
    }
    PathFree(state);
}

struct SideCase {
    uint8_t sides;
    uint8_t leftFlags, rightFlags;
};

TEST(PathDataTest, PortalWithinThePlaneSplitsByItsSides) {
    const SideCase cases[] = {{1, 1, IPath::PORTAL_NO_SEARCH}, {2, IPath::PORTAL_NO_SEARCH, 2}, {3, 3, 3}, {0, 0, 0}};
    for (const SideCase& c : cases) {
        SCOPED_TRACE(c.sides);
        std::vector<Segment> room = Square(0, 0, 1000, 1000);
        room.push_back(BuildSeg(500, 1000, 500, 0, 0));
        // Walkable on both sides: the portal segment parts them, so each needs a seed.
        IPath::PathState* state = ImportBuilt(room, {{0, 0, 9, c.sides}}, {{250, 500, 0}, {750, 500, 0}});
        ASSERT_TRUE(state);
        const IPath::PathMap* plane = state->staticData->map[0];
        ASSERT_EQ(plane->portals.Count(), 2u);
        for (unsigned i = 0; i < 2; ++i) {
            const IPath::Portal& portal = plane->portals[i];
            ASSERT_GT(portal.trapezoidCount, 0u);
            // The first keeps the smaller-x side, the copy the larger.
            for (unsigned k = 0; k < portal.trapezoidCount; ++k)
                EXPECT_EQ(i == 0 ? portal.trapezoids[k]->xHighRight : portal.trapezoids[k]->xHighLeft, 500);
            EXPECT_EQ(portal.flags, i == 0 ? c.leftFlags : c.rightFlags);
        }
        EXPECT_TRUE(PathIsPointOnMap(state, {750, 500, 0, 0})) << "the portal does not wall off the other side";
        PathFree(state);
    }
}

TEST(PathDataTest, PortalKeepsItsHighestRun) {
    // The room's right wall is a portal that a hole interrupts between y = 400 and 600.
    std::vector<Segment> room = {BuildSeg(0, 0, 500, 0), BuildSeg(0, 1000, 500, 1000), BuildSeg(0, 1000, 0, 0),
                                 BuildSeg(500, 1000, 500, 0, 0)};
    for (const Segment& s : Square(400, 400, 600, 600))
        room.push_back(s);
    IPath::PathState* state = ImportBuilt(room, {{0, 0, 9, 1}}, {{100, 100, 0}});
    ASSERT_TRUE(state);
    const IPath::PathMap* plane = state->staticData->map[0];
    ASSERT_EQ(plane->portals.Count(), 1u);
    const IPath::Portal& portal = plane->portals[0];
    ASSERT_GT(portal.trapezoidCount, 0u);
    for (unsigned k = 0; k < portal.trapezoidCount; ++k)
        EXPECT_GE(portal.trapezoids[k]->yLow, 600);
    EXPECT_EQ(portal.trapezoids[0]->yHigh, 1000);
    PathFree(state);
}

TEST(PathDataTest, PortalToAnotherPlaneWithGroundOnBothSidesFails) {
    std::vector<Segment> room = Square(0, 0, 1000, 1000);
    room.push_back(BuildSeg(500, 1000, 500, 0, 0));
    CLogCapture log;
    EXPECT_FALSE(ImportBuilt(room, {{0, 1, 9, 1}}, {{250, 500, 0}, {750, 500, 0}}));
    std::vector<std::u16string> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind(u"2:Failure: Dual-sided portal singleton at (500.000000, ", 0), 0u);
}

} // namespace
