// The ground's outline: slope classes, the flood from the start points, the traced and simplified loops and the
// shuffled segments they become.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "Engine/Map/Path/PathBuildLocal.h"
#include "Support/LogCapture.h"

using IPath::FloodPoint;
using IPath::IBuild::Segment;

namespace {

struct SlopeCase {
    float degrees;
    float base; // the height of the lowest corner
    unsigned level;
    uint32_t mapFlags;
    uint32_t expected;
};

TEST(PathFloodTest, SlopeClasses) {
    const SlopeCase cases[] = {
        {0, 0, 1, 0, 0},
        {25, 0, 1, 0, 0},
        {33, 0, 1, 0, IPath::FLOOD_STEEP},
        {38, 0, 1, 0, IPath::FLOOD_BLOCKED},
        {33, 0, 2, 0, 0},
        {42, 0, 2, 0, IPath::FLOOD_STEEP},
        {50, 0, 2, 0, IPath::FLOOD_BLOCKED},
        {0, 50, 2, 0, IPath::FLOOD_BLOCKED}, // every corner above 40
        {50, 0, 2, 1, 0},                    // the map's flag keeps ground at or above 0 walkable
        {50, -10, 2, 1, IPath::FLOOD_BLOCKED},
    };
    for (const SlopeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, level " << c.level << ", flags " << c.mapFlags);
        float rise = 96 * std::tan(c.degrees * 3.14159265f / 180);
        const float p0[3] = {0, 0, c.base}, p1[3] = {96, 0, c.base + rise}, p2[3] = {0, -96, c.base};
        float slope;
        EXPECT_EQ(IPath::FloodClassify(IPath::FloodGetThresholds(c.level), c.mapFlags, p0, p1, p2, &slope), c.expected);
        // The table's reciprocal square root is about 0.4 % off, which moves level ground to about 4.5 degrees.
        EXPECT_NEAR(slope, c.degrees * 3.14159265f / 180, 0.1f);
    }
}

struct FloodMap {
    unsigned width = 8, height = 8;
    std::vector<float> heights = std::vector<float>(64, 0.0f);
    std::vector<float> starts;
    std::vector<float> portals;
};

bool RunFlood(const FloodMap& map, TArray<Segment>* segments) {
    IPath::FloodInput in = {2,
                            map.width,
                            map.height,
                            map.heights.data(),
                            0,
                            96.0f * (float)map.height,
                            0,
                            (unsigned)map.starts.size() / 2,
                            map.starts.data(),
                            (unsigned)map.portals.size() / 2,
                            map.portals.data()};
    return IPath::PathFloodRun(in, segments);
}

using SegmentKey = std::tuple<double, double, double, double>;
std::multiset<SegmentKey> SegmentSet(const TArray<Segment>& segments) {
    std::multiset<SegmentKey> set;
    for (unsigned i = 0; i < segments.Count(); ++i)
        set.insert({segments[i].start.x, segments[i].start.y, segments[i].end.x, segments[i].end.y});
    return set;
}

TEST(PathFloodTest, FlatMapGivesTheInsideOfTheBorder) {
    FloodMap map;
    map.starts = {300, 300};
    TArray<Segment> first, second;
    ASSERT_TRUE(RunFlood(map, &first));
    // The corners, and the point where the trace began, which anchors the simplification.
    const std::multiset<SegmentKey> corners = {
        {0, 768, 0, 672}, {0, 672, 0, 0}, {768, 768, 0, 768}, {768, 768, 768, 0}, {768, 0, 0, 0}};
    EXPECT_EQ(SegmentSet(first), corners);
    for (unsigned i = 0; i < first.Count(); ++i) {
        EXPECT_EQ(first[i].map, 0);
        EXPECT_EQ(first[i].portal, -1);
    }
    // The shuffle starts from seed 0 every time.
    ASSERT_TRUE(RunFlood(map, &second));
    ASSERT_EQ(first.Count(), second.Count());
    EXPECT_EQ(memcmp(first.Ptr(), second.Ptr(), first.Count() * sizeof(Segment)), 0);
}

TEST(PathFloodTest, EveryStartTracesWhatIsReached) {
    FloodMap one, blocked, same;
    // A wall of high ground splits the map in two columns.
    for (FloodMap* map : {&one, &blocked, &same})
        for (unsigned r = 0; r < 8; ++r)
            for (unsigned c = 3; c < 5; ++c)
                map->heights[r * 8 + c] = 100;
    one.starts = {100, 400};
    blocked.starts = {100, 400, -50, 400}; // the second lies on a border cell, which is blocked
    same.starts = {100, 400, 150, 200};
    TArray<Segment> a, b, c;
    ASSERT_TRUE(RunFlood(one, &a));
    ASSERT_TRUE(RunFlood(blocked, &b));
    ASSERT_TRUE(RunFlood(same, &c));
    ASSERT_GT(a.Count(), 0u);
    for (const Segment& s : std::vector<Segment>(a.Ptr(), a.Term()))
        EXPECT_LT(std::max(s.start.x, s.end.x), 400) << "the flood stays left of the wall";
    std::multiset<SegmentKey> twice = SegmentSet(a);
    for (const SegmentKey& k : SegmentSet(a))
        twice.insert(k);
    EXPECT_EQ(SegmentSet(b), twice);
    EXPECT_EQ(SegmentSet(c), twice);
}

TEST(PathFloodTest, StartOutsideTheGridFails) {
    FloodMap map;
    map.starts = {-1000, 300};
    TArray<Segment> segments;
    CLogCapture log;
    EXPECT_FALSE(RunFlood(map, &segments));
    std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"2:Failure: Start point outside the path grid at (-1000, 300)");
}

TEST(PathFloodTest, Simplification) {
    // Out and back along one edge: too few points once simplified.
    TArray<FloodPoint> sliver;
    for (FloodPoint p : {FloodPoint{0, 0, 0}, {96, 0, 0}, {192, 0, 0}, {96, 0, 0}, {0, 0, 0}})
        sliver.Add(p);
    EXPECT_FALSE(IPath::FloodSimplify(&sliver, nullptr, nullptr));

    // A square traced along its grid vertices keeps its corners only.
    TArray<FloodPoint> square;
    for (int i = 0; i < 4; ++i)
        square.Add({0, (float)(-96 * i), 0});
    for (int i = 0; i < 4; ++i)
        square.Add({(float)(96 * i), -384, 0});
    for (int i = 0; i < 4; ++i)
        square.Add({384, (float)(-384 + 96 * i), 0});
    for (int i = 0; i <= 4; ++i)
        square.Add({(float)(384 - 96 * i), 0, 0});
    ASSERT_TRUE(IPath::FloodSimplify(&square, nullptr, nullptr));
    ASSERT_EQ(square.Count(), 5u);
    EXPECT_EQ(square[2].x, 384);
    EXPECT_EQ(square[2].y, -384);
}

} // namespace
