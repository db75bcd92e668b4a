// The path data: import of the expanded chunk and refusal of damaged ones, the interface, point location, search
// with smoothing, move tracing and the static obstacles, on the hand-made maps of the fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Map/Path/PathFixtures.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Support/LogCapture.h"

namespace path_test {

using namespace IPath;

const uint32_t kGuid[4] = {1, 2, 3, 4};

struct State {
    explicit State(const PathFixChunk& chunk) : bytes(PathChunkBytes(chunk)) {
        state = PathImport(kGuid, (unsigned)bytes.size(), bytes.data(), nullptr);
    }
    ~State() {
        if (state) PathFree(state);
    }
    operator PathState*() const { return state; }
    PathState* operator->() const { return state; }
    MapBytes bytes;
    PathState* state;
};

struct Found {
    unsigned count = 0;
    MapPosition points[8] = {};
};

Found Find(PathState* state, MapPosition start, MapPosition goal, float limit = 10000, unsigned maxCount = 8) {
    Found found;
    PathFindPoints(state, start, goal, limit, maxCount, &found.count, found.points);
    return found;
}

Found Trace(PathState* state, MapPosition start, float dx, float dy, float distance, bool straight) {
    Found found;
    const float dir[2] = {dx, dy};
    PathTrace(state, start, dir, distance, straight, 8, &found.count, found.points);
    return found;
}

void ExpectPoint(const MapPosition& p, float x, float y, unsigned plane) {
    EXPECT_NEAR(p.x, x, 0.02f);
    EXPECT_NEAR(p.y, y, 0.02f);
    EXPECT_EQ(p.plane, plane);
    EXPECT_NE(p.node, 0u);
}

TEST(PathImportTest, PlanesPropsPortalsAndIdsComeFromTheChunk) {
    State room(PathFixRoom());
    ASSERT_TRUE(room.state);
    unsigned prop, layer;
    PathGetProp(room, 0, &prop, &layer);
    EXPECT_EQ(prop, 0xFFFFFFFFu);
    EXPECT_EQ(layer, 0xFFFFFFFFu);
    EXPECT_TRUE(PathIsInSync(room));

    PathFixChunk props = PathFixRoom();
    for (int i = 0; i < 3; ++i)
        props.planes.push_back(props.planes[0]);
    props.props = {0, 7, 7, 9};
    State layered(props);
    ASSERT_TRUE(layered.state);
    const unsigned expected[][3] = {{7, 0, 1}, {7, 1, 2}, {9, 0, 3}};
    for (const auto& e : expected) {
        PathGetProp(layered, e[2], &prop, &layer);
        EXPECT_EQ(prop, e[0]);
        EXPECT_EQ(layer, e[1]);
        EXPECT_EQ(PathGetMapIndex(layered, e[0], e[1]), e[2]);
    }
    EXPECT_EQ(PathGetMapIndex(layered, 9, 1), 0u);
    // Trapezoid ids go on across planes.
    EXPECT_EQ(layered->staticData->map[2]->trapezoids[0].id, 2u);

    // The partner of plane 0's portal comes in plane 1; a portal without one stays unpaired.
    PathFixChunk lone = PathFixTwoPlanes();
    lone.planes[1].portals[0].key = 5;
    State paired(PathFixTwoPlanes()), unpaired(lone);
    ASSERT_TRUE(paired.state && unpaired.state);
    EXPECT_EQ(paired->staticData->map[0]->portals[0].pair, &paired->staticData->map[1]->portals[0]);
    EXPECT_EQ(paired->staticData->map[1]->portals[0].pair, &paired->staticData->map[0]->portals[0]);
    EXPECT_EQ(unpaired->staticData->map[0]->portals[0].pair, nullptr);

    PathFixChunk mismatch = PathFixRoom();
    mismatch.mismatch = 1;
    State outOfSync(mismatch);
    ASSERT_TRUE(outOfSync.state);
    EXPECT_FALSE(PathIsInSync(outOfSync));
    EXPECT_TRUE(PathIsPointOnMap(outOfSync, {500, 500, 0, 0}));
}

// Offsets in a chunk of the two-plane fixture: the first plane's sections follow the header, the start points and
// the planes' tag and count.
constexpr size_t kFirstPlane = 12 + 5 + 2 + 5 + 4;

TEST(PathImportTest, DamagedChunksAreRefusedWithoutAssertions) {
    const MapBytes good = PathChunkBytes(PathFixTwoPlanes());
    auto section = [&](unsigned n) { // start of the n-th section of plane 0
        size_t at = kFirstPlane;
        for (unsigned i = 0; i < n; ++i)
            at += 5 + ReadLe32(&good[at + 1]);
        return at + 5;
    };
    struct Case {
        const char* name;
        std::function<void(MapBytes*)> damage;
    };
    const Case cases[] = {
        {"magic", [](MapBytes* b) { (*b)[0] ^= 1; }},
        {"fast save", [](MapBytes* b) { WriteLe32(&(*b)[8], 0xFFFFFFFF); }},
        {"neighbour", [&](MapBytes* b) { WriteLe32(&(*b)[section(3)], 1); }},
        {"portal index", [&](MapBytes* b) { WriteLe16(&(*b)[section(3) + 18], 1); }},
        {"root type", [&](MapBytes* b) { (*b)[section(4)] = 3; }},
        {"x node child", [&](MapBytes* b) { WriteLe32(&(*b)[section(5) + 8], 0x7F); }},
        {"y node child", [&](MapBytes* b) { WriteLe32(&(*b)[section(6) + 4], 0x40000040); }},
        {"sink", [&](MapBytes* b) { WriteLe32(&(*b)[section(7)], 1); }},
        {"array G", [&](MapBytes* b) { WriteLe32(&(*b)[section(8)], 9); }},
        {"portal run", [&](MapBytes* b) { WriteLe16(&(*b)[section(9)], 2); }},
        {"pair map", [&](MapBytes* b) { WriteLe16(&(*b)[section(9) + 4], 2); }},
        {"vertex", [&](MapBytes* b) { WriteLe32(&(*b)[section(5)], 99); }},
        {"node cycle", [&](MapBytes* b) { WriteLe32(&(*b)[section(6) + 8], 0x40000000); }},
    };
    CLogCapture log;
    for (const Case& c : cases) {
        MapBytes bytes = good;
        c.damage(&bytes);
        PathState* state = PathImport(kGuid, (unsigned)bytes.size(), bytes.data(), nullptr);
        if (std::string(c.name) == "node cycle") {
            // A cycle is only found by walking: the walk ends after as many pops as the plane has nodes.
            ASSERT_TRUE(state);
            PathIsPointOnMap(state, {-5000, 250, 0, 0});
            PathFree(state);
            continue;
        }
        EXPECT_EQ(state, nullptr) << c.name;
        if (state) PathFree(state);
    }
    // A third portal on one key pair, and more prop planes than planes.
    PathFixChunk third = PathFixTwoPlanes();
    third.planes.push_back(third.planes[1]);
    third.props = {0};
    PathFixChunk props = PathFixRoom();
    props.props = {0, 1};
    for (const PathFixChunk& chunk : {third, props}) {
        MapBytes bytes = PathChunkBytes(chunk);
        EXPECT_EQ(PathImport(kGuid, (unsigned)bytes.size(), bytes.data(), nullptr), nullptr);
    }
    for (size_t length = 0; length < good.size(); ++length)
        EXPECT_EQ(PathImport(kGuid, (unsigned)length, good.data(), nullptr), nullptr) << length;
}

TEST(PathInterfaceTest, PlanesStatesAndFreePoints) {
    PathState* empty = PathCreate(kGuid, 0, nullptr);
    EXPECT_FALSE(PathIsPointOnMap(empty, {1, 1, 0, 0}));
    EXPECT_EQ(Find(empty, {1, 1, 0, 0}, {2, 2, 0, 0}).count, 0u);
    PathFree(empty);

    State planes(PathFixTwoPlanes());
    EXPECT_EQ(PathGetMapIndex(planes, 3, 0), 0u);
    PathDisablePlane(planes, 1);
    EXPECT_EQ(planes->mapFlags[1], MAP_FLAG_DISABLED);
    PathEnablePlane(planes, 1);
    EXPECT_EQ(planes->mapFlags[1], 0u);
    {
        CLogCapture log;
        unsigned prop, layer;
        PathGetProp(planes, 5, &prop, &layer);
        EXPECT_EQ(prop, 0xFFFFFFFFu);
        EXPECT_EQ(log.Lines().size(), 2u);
    }

    PathFixChunk chunk = PathFixRoom();
    chunk.obstacleWidth = 1;
    chunk.obstacleHeight = 1;
    chunk.cells = {{{300, 300, 50}}};
    State room(chunk);
    const float rect[4] = {0, 0, 1000, 1000};
    EXPECT_TRUE(PathIsPointFree(room, rect, {500, 500, 0, 0}));
    EXPECT_FALSE(PathIsPointFree(room, rect, {1010, 500, 0, 0})); // moved onto the room
    EXPECT_TRUE(PathIsPointOnMap(room, {1010, 500, 0, 0}));
    EXPECT_FALSE(PathIsPointOnMap(room, {1060, 500, 0, 0}));
    EXPECT_FALSE(PathIsPointFree(room, rect, {320, 300, 0, 0})); // in the obstacle
}

TEST(PathSearchTest, PathsThroughCorridorsAndPortals) {
    State room(PathFixRoom()), corridor(PathFixCorridor()), planes(PathFixTwoPlanes());
    Found same = Find(room, {100, 100, 0, 0}, {900, 800, 0, 0});
    ASSERT_EQ(same.count, 1u);
    ExpectPoint(same.points[0], 900, 800, 0);

    Found corner = Find(corridor, {50, 50, 0, 0}, {950, 950, 0, 0});
    ASSERT_EQ(corner.count, 2u);
    ExpectPoint(corner.points[0], 900, 100, 0);
    ExpectPoint(corner.points[1], 950, 950, 0);
    Found first = Find(corridor, {50, 50, 0, 0}, {950, 950, 0, 0}, 10000, 1);
    ASSERT_EQ(first.count, 1u);
    ExpectPoint(first.points[0], 900, 100, 0);

    // A straight corridor over two trapezoids: only the goal.
    PathFixChunk straight;
    PathFixTrapezoid low{0, 0, 100, 500}, high{0, 500, 100, 1000};
    low.above[0] = 1;
    high.below[0] = 0;
    straight.planes.push_back({{low, high}, {}, {}});
    State column(straight);
    Found up = Find(column, {50, 50, 0, 0}, {50, 950, 0, 0});
    ASSERT_EQ(up.count, 1u);
    ExpectPoint(up.points[0], 50, 950, 0);

    // Across the portal: a point on it with the new plane.
    Found across = Find(planes, {250, 250, 0, 0}, {750, 250, 1, 0}, 600);
    ASSERT_EQ(across.count, 2u);
    ExpectPoint(across.points[0], 500, 250, 1);
    ExpectPoint(across.points[1], 750, 250, 1);

    // Over the bridge and down again: a point on each portal, each with the plane beyond it.
    State bridge(PathFixBridge());
    Found over = Find(bridge, {200, 250, 0, 0}, {800, 250, 0, 0});
    ASSERT_EQ(over.count, 3u);
    ExpectPoint(over.points[0], 400, 250, 1);
    ExpectPoint(over.points[1], 600, 250, 0);
    ExpectPoint(over.points[2], 800, 250, 0);
}

TEST(PathSearchTest, UnreachableGoalsEndInTheFallbacks) {
    State corridor(PathFixCorridor()), room(PathFixRoom());
    // A limit below the first edge: the straight trace for the limit.
    Found short_ = Find(corridor, {50, 50, 0, 0}, {950, 950, 0, 0}, 10);
    ASSERT_EQ(short_.count, 1u);
    float d = 10 / std::sqrt(900.0f * 900 + 900 * 900);
    ExpectPoint(short_.points[0], 50 + 900 * d, 50 + 900 * d, 0);
    // A goal off the path data: the trace stops at the wall.
    Found off = Find(room, {500, 500, 0, 0}, {5000, 500, 0, 0});
    ASSERT_EQ(off.count, 1u);
    ExpectPoint(off.points[0], 1000, 500.5f, 0);

    // A portal that the search must not cross, and a switched-off plane: the trace takes over and runs the limit.
    State flagged(PathFixTwoPlanes(PORTAL_NO_SEARCH)), disabled(PathFixTwoPlanes());
    Found noCross = Find(flagged, {250, 250, 0, 0}, {750, 250, 1, 0}, 600);
    ASSERT_EQ(noCross.count, 2u);
    ExpectPoint(noCross.points[1], 850, 250.6f, 1);
    PathDisablePlane(disabled, 1);
    Found wall = Find(disabled, {250, 250, 0, 0}, {750, 250, 1, 0}, 600);
    ASSERT_EQ(wall.count, 1u);
    ExpectPoint(wall.points[0], 500, 250.25f, 0);

    // A goal on a switched-off platform over the room: the partial path to its spot on the room.
    PathFixChunk platform;
    PathFixTrapezoid floor{0, 0, 1000, 1000}, top{400, 400, 600, 600};
    floor.portalRight = 0;
    top.portalLeft = 0;
    platform.planes.push_back({{floor}, {0}, {{0, 1, 1, 1}}});
    platform.planes.push_back({{top}, {0}, {{0, 1, 0, 1}}});
    platform.props = {0, 3};
    State raised(platform);
    PathDisablePlane(raised, 1);
    Found partial = Find(raised, {100, 100, 0, 0}, {500, 500, 1, 0});
    ASSERT_EQ(partial.count, 1u);
    ExpectPoint(partial.points[0], 500, 500, 0);
}

TEST(PathSearchTest, AnEqualCostLetsTheLaterCandidateWin) {
    // Two mirrored ways round a hole reach the top trapezoid at the same cost: the right one, offered last, wins.
    PathFixChunk chunk;
    PathFixTrapezoid base{0, 0, 1000, 100}, left{0, 100, 400, 200}, right{600, 100, 1000, 200}, top{0, 200, 1000, 300};
    base.above[0] = 1;
    base.above[1] = 2;
    left.below[0] = right.below[0] = 0;
    left.above[0] = right.above[0] = 3;
    top.below[0] = 1;
    top.below[1] = 2;
    chunk.planes.push_back({{base, left, right, top}, {}, {}});
    State ring(chunk);
    Found found = Find(ring, {500, 50, 0, 0}, {500, 250, 0, 0});
    ASSERT_EQ(found.count, 3u);
    ExpectPoint(found.points[0], 600, 100, 0);
    ExpectPoint(found.points[1], 600, 200, 0);
    ExpectPoint(found.points[2], 500, 250, 0);
}

TEST(PathSmoothTest, ACornerOnThePortalIsWrittenOnce) {
    // Plane 1 is an L whose inner corner lies on the portal's upper end: the portal point and the corner coincide.
    PathFixChunk chunk = PathFixTwoPlanes();
    PathFixTrapezoid bar{500, 0, 1000, 100}, column{900, 100, 1000, 500};
    bar.portalLeft = 0;
    bar.above[0] = 1;
    column.below[0] = 0;
    chunk.planes[1].trapezoids = {bar, column};
    State planes(chunk);
    Found found = Find(planes, {250, 400, 0, 0}, {950, 400, 1, 0});
    ASSERT_EQ(found.count, 3u);
    ExpectPoint(found.points[0], 500, 100, 1);
    ExpectPoint(found.points[1], 900, 100, 1);
    ExpectPoint(found.points[2], 950, 400, 1);
}

TEST(PathTraceTest, MovesStopAtWallsAndSlideRoundCorners) {
    State room(PathFixRoom()), corridor(PathFixCorridor());
    Found inside = Trace(room, {500, 500, 0, 0}, 1, 0, 100, true);
    ASSERT_EQ(inside.count, 1u);
    EXPECT_FLOAT_EQ(inside.points[0].x, 500 + 100 * 0.99999899f);
    EXPECT_FLOAT_EQ(inside.points[0].y, 500 + 100 * 0.001f);
    Found down = Trace(room, {500, 500, 0, 0}, 0, -1, 100, true);
    EXPECT_FLOAT_EQ(down.points[0].x, 500 + 100 * 0.001f);
    EXPECT_FLOAT_EQ(down.points[0].y, 500 - 100 * 0.99999899f);

    Found wall = Trace(room, {500, 500, 0, 0}, 1, 0, 1000, true);
    ASSERT_EQ(wall.count, 1u);
    ExpectPoint(wall.points[0], 1000, 500.5f, 0);

    // The rectangle grown by 1024 ends at x = 924.
    const float rect[4] = {-2000, -2000, -100, 2000};
    PathSetMapRect(room, rect);
    EXPECT_EQ(Trace(room, {900, 500, 0, 0}, 1, 0, 50, true).count, 0u);

    // Exactly through the junction of two upper neighbours: the left one when heading left or straight up.
    PathFixChunk fork;
    PathFixTrapezoid base{0, 0, 200, 100}, left{0, 100, 100, 200}, right{100, 100, 200, 200};
    base.above[0] = 1;
    base.above[1] = 2;
    left.below[0] = right.below[0] = 0;
    fork.planes.push_back({{base, left, right}, {}, {}});
    State junction(fork);
    const float d = std::sqrt(0.5f);
    EXPECT_EQ(Trace(junction, {150, 50, 0, 0}, -d, d, 100, true).points[0].node, 2u);
    EXPECT_EQ(Trace(junction, {50, 50, 0, 0}, d, d, 100, true).points[0].node, 3u);

    // Into the corridor's wall: along it to the opening (convex: free again), up to the far wall, then along it
    // into the concave corner, where the slide stops.
    const float r = std::sqrt(0.5f);
    Found slide = Trace(corridor, {500, 50, 0, 0}, r, r, 2000, false);
    ASSERT_EQ(slide.count, 4u);
    ExpectPoint(slide.points[0], 550, 100, 0);
    ExpectPoint(slide.points[1], 900, 100, 0);
    ExpectPoint(slide.points[2], 1000, 200, 0);
    ExpectPoint(slide.points[3], 1000, 1000, 0);
}

// A slide that reaches a wall of another plane which turns against the move stops there: the turn against the move
// is tested before the change of plane, which would otherwise set the move free to go on up the column.
TEST(PathTraceTest, AWallOfAnotherPlaneThatTurnsAgainstTheMoveEndsTheSlide) {
    PathFixChunk chunk = PathFixTwoPlanes();
    PathFixTrapezoid shelf{400, 0, 500, 500}, column{400, 500, 500, 800}; // plane 1
    shelf.portalLeft = 0;
    shelf.above[0] = 1;
    column.below[0] = 0;
    chunk.planes[1].trapezoids = {shelf, column};
    State planes(chunk);
    Found slide = Trace(planes, {400, 400, 0, 0}, 0.6f, 0.8f, 1000, false);
    ASSERT_EQ(slide.count, 2u);
    ExpectPoint(slide.points[0], 475, 500, 0);
    ExpectPoint(slide.points[1], 500, 500, 1);
}

TEST(PathObstacleTest, CirclesAreListedInTheCellsTheirGrownSquaresOverlap) {
    const float rect[4] = {0, 0, 4096, 4096};
    const PathCircle circles[] = {{500, 500, 50}, {1000, 500, 50}, {2000, 2000, 0}};
    ObstacleGrid grid;
    ASSERT_TRUE(PathObstacleBuild(rect, 3, circles, &grid));
    TArray<uint8_t> body;
    PathObstacleWrite(grid, &body);
    ASSERT_EQ(ReadLe16(body.Ptr()), 4u);
    EXPECT_EQ(ReadLe16(body.Ptr() + 4), 3u); // one circle listed twice, radius 0 not at all
    auto cell = [&](unsigned column, unsigned row) { return body.Ptr() + 6 + 3 * (column + 4 * row); };
    EXPECT_EQ(cell(0, 3)[0], 2u);
    EXPECT_EQ(ReadLe16(cell(1, 3) + 1), 2u); // its first circle follows the two of the cell before
    EXPECT_EQ(cell(1, 3)[0], 1u);
    EXPECT_EQ(body.Count(), 6u + 16 * 3 + 3 * 12);

    // Read back and written again, the grid gives the same bytes; a short body or a cell naming circles past the
    // list is refused.
    ObstacleGrid read;
    ASSERT_TRUE(PathObstacleRead(&read, body.Ptr(), body.Ptr() + body.Count()));
    TArray<uint8_t> again;
    PathObstacleWrite(read, &again);
    ASSERT_EQ(again.Count(), body.Count());
    EXPECT_EQ(memcmp(again.Ptr(), body.Ptr(), body.Count()), 0);
    EXPECT_TRUE(PathObstacleContains(read, rect, 520, 510));
    EXPECT_FALSE(PathObstacleRead(&read, body.Ptr(), body.Ptr() + body.Count() - 1));
    body[6 + 3 * 15] = 1; // the last cell: a circle at index 3 of 3
    EXPECT_FALSE(PathObstacleRead(&read, body.Ptr(), body.Ptr() + body.Count()));

    // Read back: a point on the rectangle's border is never inside.
    PathFixChunk chunk = PathFixRoom();
    chunk.obstacleWidth = chunk.obstacleHeight = 1;
    chunk.cells = {{{0, 500, 50}, {300, 300, 50}}};
    State room(chunk);
    const float small[4] = {0, 0, 1000, 1000};
    EXPECT_TRUE(PathObstacleContains(room->staticData->obstacles, small, 310, 300));
    EXPECT_TRUE(PathObstacleContains(room->staticData->obstacles, small, 10, 500));
    EXPECT_FALSE(PathObstacleContains(room->staticData->obstacles, small, 0, 500));
}

TEST(PathObstacleTest, RaysMeetTheFirstCircleAlongThem) {
    const float rect[4] = {0, -1024, 2048, 0}, clip[4] = {0, -1024, 2048, 0};
    const float start[2] = {0, -1}, along[2] = {1, 0}, away[2] = {-1, 0};
    struct Case {
        std::vector<std::vector<PathFixCircle>> cells;
        const float* direction;
        float t, centerX;
    };
    const Case cases[] = {
        {{{{40, -1, 2}, {10, -1, 2}}, {}}, along, 7, 10}, // the nearer of one cell's circles
        {{{{40, -1, 2}}, {{25, -1, 2}}}, along, 37, 40},  // a later cell is not tested
        {{{{0.5f, -1, 2}}, {}}, along, 0, 0.5f},          // the start lies in it
        {{{{10, -1, 2}}, {}}, away, INFINITY, INFINITY},  // behind the ray
    };
    for (const Case& c : cases) {
        PathFixChunk chunk = PathFixRoom();
        chunk.obstacleWidth = 2;
        chunk.obstacleHeight = 1;
        chunk.cells = c.cells;
        State room(chunk);
        float center[2], radius;
        EXPECT_FLOAT_EQ(
            PathObstacleTrace(room->staticData->obstacles, rect, start, c.direction, 1, clip, center, &radius), c.t);
        EXPECT_EQ(center[0], c.centerX);
    }
}

} // namespace path_test
