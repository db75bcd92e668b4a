// The map's queries against scripted terrain, props, path data and sight.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Map/MapForTest.h"
#include "Engine/Sound/SndLocal.h"
#include "Support/CallLines.h"
#include "Support/CallLog.h"
#include "Support/LogCapture.h"

namespace map_query_test {

// Stands in for the modules under the map. Queries answer from the public fields a test sets,
// setters write a line to the call log, and whatever is not overridden falls back to
// CMapAbsentModules.
class QuerySeams : public CMapAbsentModules {
public:
    std::vector<MapPosition> trace;    // what a trace answers
    std::vector<MapPosition> search;   // what a path search answers
    std::vector<std::string> searches; // "start -> end range"
    bool endFree = true;
    // z points down, so a smaller altitude is higher: the prop at -50 lies above the terrain at
    // -10.
    float terrainAltitude = -10;
    bool terrainFound = true;
    float propAltitude = -50;
    unsigned tileFlags = 0;
    bool tileFound = false;
    uint32_t modelFlags = 0;
    // Distances along the ray at which something is hit; a negative value means a miss, as Hit
    // reads it.
    float terrainHit = -1, propHit = -1, sightHit = -1, terrainSegmentHit = -1;
    // Lets a test show that a bad point is turned away before a module is asked.
    unsigned queries = 0; // terrain and prop look-ups

    // Ignores the move itself and copies the scripted points, cut off at maxCount so the caller's
    // array is not overrun.
    void PathTrace(const MapPosition&, const Vec2&, float, unsigned, unsigned maxCount, unsigned* count,
                   MapPosition* points) override {
        *count = 0;
        for (const MapPosition& point : trace) {
            if (*count < maxCount) points[(*count)++] = point;
        }
    }
    // Notes the request before answering, so a test can check from which end the search started
    // and with what range.
    void PathFindPoints(const MapPosition& start, const MapPosition& end, float range, unsigned maxCount,
                        unsigned* count, MapPosition* points) override {
        char line[96];
        snprintf(line, sizeof line, "(%g, %g) -> (%g, %g) %g", start.x, start.y, end.x, end.y, range);
        searches.push_back(line);
        *count = 0;
        for (const MapPosition& point : search) {
            if (*count < maxCount) points[(*count)++] = point;
        }
    }
    bool PathIsPointFree(const MapPosition&) override { return endFree; }
    // Plane numbers of props start at 1, so plane 3 is prop 2. Plane 0 is the ground and must be
    // handled before this call, as the unsigned subtraction would wrap.
    bool PathGetProp(unsigned plane, unsigned* prop, unsigned* layer) override {
        *prop = plane - 1;
        *layer = 1;
        return true;
    }
    // Packs both arguments into one number so a result shows where it came from: prop 4, layer 1
    // is 141 and prop 5, layer 1 is 151.
    unsigned PathGetMapIndex(unsigned prop, unsigned layer) override { return 100 + prop * 10 + layer; }
    // The altitude is written even when the answer is false, so a caller that ignores the return
    // value shows up in the tests. The normal is optional and has unit length: 0.36 + 0.64 = 1.
    bool TrnQueryAltitude(float, float, float, float* altitude, Vec3* normal) override {
        ++queries;
        *altitude = terrainAltitude;
        if (normal) *normal = {0, 0.6f, -0.8f};
        return terrainFound;
    }
    bool PrQueryAltitude(unsigned prop, unsigned layer, const Vec3&, float, float* altitude) override {
        ++queries;
        *altitude = propAltitude;
        // Prop 2, layer 1 alone has a surface, which through PathGetProp is plane 3. Plane 4 asks
        // for prop 3 and gets false.
        return prop == 2 && layer == 1;
    }
    bool TrnGetTileFlags(float, float, unsigned* flags) override {
        ++queries;
        *flags = tileFlags;
        return tileFound;
    }
    bool PrGetModelFlags(unsigned, uint32_t* flags) override {
        *flags = modelFlags;
        return true;
    }
    // The distance is a limit on the way in and the hit on the way out. With a limit of 100 a hit
    // at 30 lowers it to 30, after which one at 70 is a miss; a hit exactly at the limit still
    // counts. On a miss the limit stays as it was.
    static bool Hit(float at, float* distance) {
        if (at < 0 || at > *distance) return false;
        *distance = at;
        return true;
    }
    bool TrnQueryIntersectRay(const Vec3&, const Vec3&, float* distance) override { return Hit(terrainHit, distance); }
    // Prop and layer are written on a miss too, so the caller may use them just when the result is
    // true.
    bool PrIntersectRay(const Vec3&, const Vec3&, float* distance, unsigned* prop, unsigned* layer) override {
        *prop = 4;
        *layer = 2;
        return Hit(propHit, distance);
    }
    bool StTraceLine(const Vec3&, const Vec3&, unsigned, float* distance, float) override {
        return Hit(sightHit, distance);
    }
    bool TrnQueryIntersectSegment(const Vec3&, const Vec3&, float* distance) override {
        return Hit(terrainSegmentHit, distance);
    }
    // Props by index: where each one's bound and its exact shape are hit (-1: missed).
    std::vector<std::pair<float, float>> props;
    unsigned PrGetCount() override { return (unsigned)props.size(); }
    bool PrIntersectBound(unsigned prop, const Vec3&, const Vec3&, float* distance) override {
        return Hit(props[prop].first, distance);
    }
    bool PrIntersectProp(unsigned prop, const Vec3&, const Vec3&, float* distance) override {
        return Hit(props[prop].second, distance);
    }
    // Id 77 is the one known prop, at index 5; -1 tells the caller that there is none.
    int PrFindById(unsigned id) override { return id == 77 ? 5 : -1; }
    void PathSetMapDisabled(unsigned index, bool disabled) override {
        CallLogAdd("PathSetMapDisabled %u %u", index, disabled);
    }
    void PrSetSequence(unsigned prop, uint32_t sequence, uint32_t flags) override {
        CallLogAdd("PrSetSequence %u %u %u", prop, sequence, flags);
    }
    // Logs the last of the five values, enough to show that the array arrived whole.
    void PrSetColor(unsigned prop, const float tint[5]) override { CallLogAdd("PrSetColor %u %g", prop, tint[4]); }
    void PrSetVariant(unsigned prop, uint32_t key, MapPropVariantProc procedure) override {
        CallLogAdd("PrSetVariant %u %u %u", prop, key, procedure != nullptr);
    }
};

// GoogleTest builds a new fixture for each test, so the seams start from their default values.
// They are installed before the map is created and removed after it is destroyed.
class MapQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        MapModulesSetAllForTest(&seams);
        MapCreate(u"(null)", nullptr, 0);
    }
    void TearDown() override {
        MapDestroy();
        MapModulesSetAllForTest(nullptr);
    }
    std::vector<MapPosition> FindPath(const MapPosition& start, const MapPosition& end) {
        MapPosition points[8];
        // 99 is more than the array holds, so MapFindPath has to write the count even when there
        // is no path; otherwise the copy below would run past the eight points.
        unsigned count = 99;
        MapFindPath(start, end, 1000, 8, &count, points);
        return std::vector<MapPosition>(points, points + count);
    }
    // Writes each point as (x,y:plane) with the coordinates cut to whole numbers, so 30.3 prints
    // as 30.
    static std::string Text(const std::vector<MapPosition>& points) {
        std::string text;
        for (const MapPosition& point : points)
            text += "(" + std::to_string((int)point.x) + "," + std::to_string((int)point.y) + ":" +
                    std::to_string(point.plane) + ")";
        return text;
    }

    QuerySeams seams;
};

TEST_F(MapQueryTest, FindPathEndsExactlyAtTheEnd) {
    EXPECT_EQ(Text(FindPath({5, 5, 2, 0}, {5, 5, 3, 7})), "(5,5:3)"); // start on the end: the end alone

    // A free straight line: the trace's last points at the same spot merge into the exact end.
    seams.trace = {{10, 0, 0, 0}, {20, 0, 0, 0}, {30.3f, 0, 0, 0}, {30.3f, 0, 0, 0}};
    // Four trace points become three: the two at 30.3 are 0.3 from the end and collapse into it.
    EXPECT_EQ(Text(FindPath({0, 0, 0, 0}, {30, 0, 0, 0})), "(10,0:0)(20,0:0)(30,0:0)");
    EXPECT_TRUE(seams.searches.empty());

    // A trace that stops short, lands on another plane or ends at a blocked end point: the search answers.
    seams.search = {{15, 15, 0, 0}, {30, 0, 0, 0}};
    // Each row fails one condition for taking the straight trace. In "short" the last point is 1
    // unit from the end, too far, while the 0.3 above was close enough.
    struct Case {
        const char* what;
        std::vector<MapPosition> trace;
        bool endFree;
    } cases[] = {
        {"short", {{10, 0, 0, 0}, {29, 0, 0, 0}}, true},
        {"other plane", {{30.3f, 0, 4, 0}}, true},
        {"end blocked", {{30.3f, 0, 0, 0}}, false},
        {"no trace", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seams.trace = c.trace;
        seams.endFree = c.endFree;
        // The requests pile up across cases, so the list is emptied for the check below to see
        // this case's single search.
        seams.searches.clear();
        EXPECT_EQ(Text(FindPath({0, 0, 0, 0}, {30, 0, 0, 0})), "(15,15:0)(30,0:0)");
        EXPECT_EQ(seams.searches, std::vector<std::string>{"(0, 0) -> (30, 0) 1000"});
    }
    // Not finite: no path, and nothing asked.
    seams.searches.clear();
    EXPECT_EQ(Text(FindPath({NAN, 0, 0, 0}, {30, 0, 0, 0})), "");
    EXPECT_TRUE(seams.searches.empty());
}

// The scripted trace is empty, so the one point that comes back is the start itself, plane
// included.
TEST_F(MapQueryTest, TraceMoveOfNothingStaysAtTheStart) {
    MapPosition points[4];
    unsigned count = 0;
    const float still[2] = {0, 0};
    MapTraceMove({7, 8, 1, 0}, still, MAP_TRACE_SLIDE, 4, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].x, 7);
    EXPECT_EQ(points[0].plane, 1u);
}

TEST_F(MapQueryTest, PathDistanceIsTheSameBothWays) {
    MapPosition a = {0, 0, 1, 0}, b = {0.8f, 0, 1, 0};
    // Points 0.8 apart on the same plane are measured directly, without a search.
    EXPECT_FLOAT_EQ(MapGetPathDistance(a, b, 100, false), 0.8f);
    EXPECT_FLOAT_EQ(MapGetPathDistance(b, a, 100, false), 0.8f);
    EXPECT_TRUE(seams.searches.empty());

    // Farther: a search within the widened range, from the end with the higher plane.
    MapPosition c = {30, 40, 0, 0};
    // The scripted path leaves out the end point. The result of 70 is 40 to this corner plus 30
    // from there to the end, so the last leg is added by the map code.
    seams.search = {{0, 40, 0, 0}};
    EXPECT_FLOAT_EQ(MapGetPathDistance(a, c, 100, false), 70);
    EXPECT_FLOAT_EQ(MapGetPathDistance(c, a, 100, false), 70);
    // Both calls search from a, which is on plane 1 while c is on plane 0. Starting from the same
    // end is what makes the two directions agree. The range asked for is 600 for a maximum of 100.
    EXPECT_EQ(seams.searches, (std::vector<std::string>(2, "(0, 0) -> (30, 40) 600")));
    // With the last argument true the answer is the straight line: the square root of 900 + 1600
    // is 50.
    EXPECT_FLOAT_EQ(MapGetPathDistance(c, a, 100, true), 50);
    EXPECT_FLOAT_EQ(MapGetPathDistance(c, a, 60, false), 61); // capped at max + 1
    seams.search.clear();
    EXPECT_FLOAT_EQ(MapGetPathDistance(c, a, 100, false), 101); // unreachable
}

TEST_F(MapQueryTest, AltitudeOnTheGroundAndOnBridges) {
    float altitude = 0;
    Vec3 normal;
    EXPECT_TRUE(MapQueryAltitude({0, 0, 0, 0}, 10, &altitude, &normal));
    EXPECT_EQ(altitude, -10);
    EXPECT_EQ(normal.y, 0.6f);

    // On a bridge plane the higher surface wins (z points down).
    EXPECT_TRUE(MapQueryAltitude({0, 0, 3, 0}, 10, &altitude, &normal));
    EXPECT_EQ(altitude, -50);
    // The prop query returns no normal, so a prop surface gets one pointing straight up, which is
    // -1 in z.
    EXPECT_EQ(normal.z, -1);
    seams.terrainAltitude = -60;
    EXPECT_TRUE(MapQueryAltitude({0, 0, 3, 0}, 10, &altitude, nullptr));
    EXPECT_EQ(altitude, -60);
    // False although the terrain has an answer at this point: a missing bridge surface does not
    // fall back to the ground.
    EXPECT_FALSE(MapQueryAltitude({0, 0, 4, 0}, 10, &altitude, nullptr)); // no surface of that prop

    // Outside the rectangle: logged and answered for the point moved inside.
    {
        CLogCapture log;
        // The map's left edge is at -3072, so this point lies 50 units outside.
        EXPECT_TRUE(MapQueryAltitude({-3122, 0, 0, 0}, 10, &altitude, nullptr));
        std::vector<std::u16string> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(u"2:MapQueryAltitude() invalid params point=(-3122.000000,0.000000,0)", 0), 0u);
    }
    unsigned asked = seams.queries;
    EXPECT_FALSE(MapQueryAltitude({INFINITY, 0, 0, 0}, 10, &altitude, nullptr));
    // The output is cleared to 0 on refusal and does not keep the -60 from before.
    EXPECT_EQ(altitude, 0);
    EXPECT_EQ(MapGetAltitude({0, NAN, 3, 0}, 10), 0);
    EXPECT_EQ(seams.queries, asked);

    // The terrain alone: a point without ground is logged, not fatal.
    seams.terrainFound = false;
    CLogCapture log;
    // The seam still writes -60 while reporting no ground, so the 0 shows that its return value is
    // respected.
    EXPECT_EQ(MapGetTerrainAltitude(5, 6, 1), 0);
    std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(u"2:MapGetTerrainAltitude() no ground at (5.000000,6.000000)", 0), 0u);
}

TEST_F(MapQueryTest, SurfaceCodes) {
    // On plane 0 the tile decides: 0x24 passes through, 0xC3 is mapped to 4, and a missing tile
    // gives 0. On a prop plane the model flags decide and the tile is ignored. Added bits can
    // override others: 0x80 gives 12, with 0x10 added it gives 40, and with 0x100 on top 28. A
    // flag without a surface, such as 0x20, gives 0.
    struct Case {
        unsigned plane;
        bool tileFound;
        unsigned tileFlags;
        uint32_t modelFlags;
        unsigned surface;
    } cases[] = {
        {0, true, 0x24, 0, 0x24}, {0, true, 0xC3, 0, 4},   {0, false, 0x24, 0, 0}, {2, true, 0, 0x80, 12},
        {2, true, 0, 0x90, 40},   {2, true, 0, 0x190, 28}, {2, true, 0, 0x20, 0},
    };
    for (const Case& c : cases) {
        // Joins both flag values into one number, so a failure message identifies the row.
        SCOPED_TRACE(c.tileFlags * 1000 + c.modelFlags);
        seams.tileFound = c.tileFound;
        seams.tileFlags = c.tileFlags;
        seams.modelFlags = c.modelFlags;
        EXPECT_EQ(MapGetSurface({1, 1, c.plane, 0}), c.surface);
    }
    EXPECT_EQ(MapGetSurface({NAN, 1, 0, 0}), 0u);
}

TEST_F(MapQueryTest, RaysHitPropsAndTerrain) {
    Vec3 hit;
    unsigned plane = 9;
    EXPECT_FALSE(MapIntersectRay({0, 0, 0}, {1, 0, 0}, &hit, &plane));
    // Reset from 9 on a miss, although the seam still named prop 4: the prop counts only with a
    // hit.
    EXPECT_EQ(plane, 0u);
    seams.propHit = 100;
    EXPECT_TRUE(MapIntersectRay({0, 0, 0}, {1, 0, 0}, &hit, &plane));
    EXPECT_EQ(hit.x, 100);
    EXPECT_EQ(plane, 141u); // the prop's path map of layer 2 - 1
    seams.terrainHit = 40;  // nearer: the ground
    EXPECT_TRUE(MapIntersectRay({0, 0, 0}, {0, 1, 0}, &hit, &plane));
    EXPECT_EQ(hit.y, 40);
    EXPECT_EQ(plane, 0u);

    // Sight: the terrain counts with flag 0x10 when it blocks nearer; the sound system sees a fraction.
    float distance = 100;
    seams.sightHit = 60;
    seams.terrainSegmentHit = 30;
    EXPECT_TRUE(MapTraceSight({0, 0, 0}, {100, 0, 0}, 0, &distance, 0));
    EXPECT_EQ(distance, 60);
    // The distance is the limit on input, so it goes back to the full length of the segment before
    // the next trace.
    distance = 100;
    EXPECT_TRUE(MapTraceSight({0, 0, 0}, {100, 0, 0}, 0x10, &distance, 0));
    EXPECT_EQ(distance, 30);
    // Equal ends give no direction to trace along, so the answer is false even with hits scripted.
    EXPECT_FALSE(MapTraceSight({1, 2, 3}, {1, 2, 3}, 0x10, &distance, 0));
    float fraction = 0;
    const float from[3] = {0, 0, 0}, to[3] = {0, 200, 0};
    EXPECT_EQ(MapRayHit(from, to, 0x1C, &fraction, 0), 1);
    // The flags 0x1C contain 0x10, so the terrain hit at 30 counts, and 30 / 200 = 0.15.
    EXPECT_FLOAT_EQ(fraction, 0.15f);
    // The sound system asks the same through the map's lend.
    ISndMap* sound = MapGetSoundQueries();
    EXPECT_TRUE(sound->IsCreated());
    // Cleared so that the value checked below has to come from the call through the interface.
    fraction = 0;
    EXPECT_EQ(sound->RayHit(from, to, 0x1C, &fraction, 0), 1);
    EXPECT_FLOAT_EQ(fraction, 0.15f);
}

TEST_F(MapQueryTest, PropsByRayAndById) {
    // The bound test works on a copy; the last prop whose exact shape is hit is the nearest.
    seams.props = {{10, 50}, {5, -1}, {20, 30}, {70, 40}, {35, 35}};
    float distance = 100;
    unsigned prop = 99;
    // Prop 0 is hit at 50 and becomes the limit. Prop 1 has its bound hit at 5 but its shape
    // missed, which must not lower the limit. Prop 2 brings it to 30, and the bounds of props 3
    // and 4, at 70 and 35, are then too far away.
    EXPECT_TRUE(MapIntersectProps({0, 0, 0}, {1, 0, 0}, &distance, &prop));
    EXPECT_EQ(prop, 2u);
    EXPECT_EQ(distance, 30);
    distance = 5;
    // With a limit of 5 the bound of prop 1 is just reached, but its shape is missed, and the
    // other bounds lie farther off.
    EXPECT_FALSE(MapIntersectProps({0, 0, 0}, {1, 0, 0}, &distance, &prop));

    CallLogClear();
    MapEnablePropPath(12, 1, false); // no such prop
    // Enabling is turned into its opposite on the way down: false here arrives as disabled 1. Id
    // 77 is prop 5, so with layer 1 the path map is 100 + 50 + 1 = 151. Calls with the unknown id
    // 12 leave no line in the log.
    MapEnablePropPath(77, 1, false);
    MapEnablePropPath(77, 1, true);
    MapSetPropSequence(12, 3, 4);
    MapSetPropSequence(77, 3, 4);
    const float tint[5] = {1, 2, 3, 4, 5};
    MapSetPropColor(12, tint);
    MapSetPropColor(77, tint);
    MapSetPropVariant(77, 9, [](HGrTexture, uint32_t, bool) {});
    MapSetPropVariant(77, 0, nullptr);
    std::vector<std::string> expected = {"PathSetMapDisabled 151 1", "PathSetMapDisabled 151 0", "PrSetSequence 5 3 4",
                                         "PrSetColor 5 5",           "PrSetVariant 5 9 1",       "PrSetVariant 5 0 0"};
    EXPECT_EQ(CallLines(), expected);

    Vec3 normal;
    MapGetGroundNormal(1, 1, 2, 5, &normal);
    // The scripted terrain normal has -0.8 in z, so this straight-up normal does not come from the
    // terrain.
    EXPECT_EQ(normal.z, -1);
}

TEST_F(MapQueryTest, ElementSizes) {
    float size[2];
    MapGetElementSize(size, MAP_ELEMENT_TILE);
    EXPECT_EQ(size[0], 96);
    EXPECT_EQ(size[1], 96);
    MapGetElementSize(size, MAP_ELEMENT_CHUNK);
    // A chunk is 32 tiles of 96 units along a side.
    EXPECT_EQ(size[0], 3072);
    float rect[4];
    MapGetRect(rect);
    // A map created without data reaches 3072 units, one chunk, from the origin to either side.
    EXPECT_EQ(rect[0], -3072);
    EXPECT_EQ(rect[3], 3072);
}

using MapQueryDeathTest = MapQueryTest;

// The alias keeps the same fixture under a suite name ending in DeathTest, which GoogleTest runs
// ahead of the other suites.
TEST_F(MapQueryDeathTest, NoElementPastTheTileNorLightPastTheGlobal) {
    float size[2];
    // MAP_ELEMENTS is the count of element kinds, so as an index it is one past the last.
    EXPECT_DEATH(MapGetElementSize(size, MAP_ELEMENTS), "element < MAP_ELEMENTS");
    MapLight light;
    EXPECT_DEATH(MapGetLight(2, &light), "No valid case for switch variable 'type'");
}

// A segment meets the props, and the terrain when asked; the fraction is that of the nearer hit.
TEST_F(MapQueryTest, SegmentsMeetPropsAndOnRequestTheTerrain) {
    const Vec3 a = {0, 0, 0}, b = {0, 200, 0};
    float fraction = -1;
    seams.propHit = 50;
    EXPECT_TRUE(MapTraceSegment(a, b, 4, &fraction));
    // The fraction is the hit distance over the segment length: 50 / 200.
    EXPECT_EQ(fraction, 0.25f);
    seams.terrainSegmentHit = 20;
    EXPECT_TRUE(MapTraceSegment(a, b, 4, &fraction));
    // The terrain at 20 is nearer, but without MAP_SEGMENT_TERRAIN it is left out; with the flag
    // the result becomes 20 / 200 = 0.1.
    EXPECT_EQ(fraction, 0.25f);
    EXPECT_TRUE(MapTraceSegment(a, b, 4 | MAP_SEGMENT_TERRAIN, &fraction));
    EXPECT_EQ(fraction, 0.1f);
    seams.propHit = -1;
    EXPECT_TRUE(MapTraceSegment(a, b, MAP_SEGMENT_TERRAIN, &fraction));
    EXPECT_EQ(fraction, 0.1f);
    // Nothing met, equal ends, ends of no number: no hit, the fraction untouched.
    seams.terrainSegmentHit = -1;
    fraction = 7;
    EXPECT_FALSE(MapTraceSegment(a, b, MAP_SEGMENT_TERRAIN, &fraction));
    // A hit at distance 0 would be accepted by the seam, so the false below comes from the check
    // on the ends and not from a missed ray. Equal ends would also leave no length to divide by.
    seams.propHit = 0;
    EXPECT_FALSE(MapTraceSegment(a, a, 4, &fraction));
    EXPECT_FALSE(MapTraceSegment(a, {NAN, 0, 0}, 4, &fraction));
    EXPECT_EQ(fraction, 7);
}

// Without a terrain the profile is the two ends on the ground at 0, and the height lattice has no corners.
TEST_F(MapQueryTest, WithoutATerrainTheProfileIsItsEnds) {
    TArray<Vec3> points;
    // An old entry is put in first: the count of 2 afterwards shows that the call replaces the
    // contents instead of appending to them.
    points.Add({1, 2, 3});
    // False reports that there is no terrain, yet the two end points are still filled in and
    // usable.
    EXPECT_FALSE(MapTraceTerrainLine({10, 20}, {30, 40}, &points));
    ASSERT_EQ(points.Count(), 2u);
    EXPECT_EQ(points[0].x, 10);
    EXPECT_EQ(points[1].y, 40);
    EXPECT_EQ(points[1].z, 0);
    // Starts at 1 throughout, so the zeros read below must have been written by the call.
    MapLatticeBounds bounds = {1, 1, 1, 1};
    MapGetLatticeBounds(&bounds);
    EXPECT_EQ(bounds.columns + bounds.rows, 0u);
}

} // namespace map_query_test
