// The path data build: the splitting tree, the trapezoid map with its pruning, the portals and the plane writer,
// checked through the import that reads what it writes.
#include <gtest/gtest.h>

#include <algorithm>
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
        {"middle crossing",
         {BuildSeg(0, 10, 0, -10)},
         BuildSeg(-5, 5, 5, -5),
         {{0, 1}, {0.5, 1}, {1, 1}},
         {-5, 5}},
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
    EXPECT_FALSE(BuildLocate(b, {250, 50}));  // the second room's sinks are cut
    EXPECT_FALSE(BuildLocate(b, {150, 50}));  // between the rooms
    EXPECT_FALSE(BuildLocate(b, {50, 500}));  // above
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
                            (unsigned)portals[i].size(), portals[i].data(), (unsigned)seeds[i].size(),
                            seeds[i].data(), nullptr, links, out);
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

// Random crossing segments: the links stay mutual and every probe point lands in a trapezoid that holds it.
TEST(PathBuildTest, RandomSegmentsLocateConsistently) {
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
        EXPECT_FALSE(b->failed);
        for (const std::u16string& line : log.Lines())
            ADD_FAILURE() << std::string(line.begin(), line.end());
        ExpectLinksMutual(b);
        for (unsigned i = 0; i < 200 && !b->failed; ++i) {
            Vec p = {next() + 0.37, next() + 0.61};
            const Trapezoid* t = BuildLocate(b, p);
            ASSERT_TRUE(t);
            EXPECT_LE(p.y, t->high.y);
            EXPECT_GE(p.y, t->low.y);
            auto sideOf = [&](const Segment* s) { return (p.y - s->start.y) * s->vector.x - (p.x - s->start.x) * s->vector.y; };
            if (t->left) {
                EXPECT_GE(sideOf(t->left), -1e-6);
            }
            if (t->right) {
                EXPECT_LE(sideOf(t->right), 1e-6);
            }
        }
        BuildDestroy(b);
    }
}

} // namespace
