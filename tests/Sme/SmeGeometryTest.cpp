/*
 * Checks how far polygons block a line between two points, and whether a spatial tree reports the
 * boxes that a line meets. The geometry tests add squares through QueryFixture, which owns the
 * query, and read back the blocked share of a line, from 0 for a free path to 1 for a full block.
 * The tree tests link Box items into the tree of a TreeFixture. When an item's bounds change, they
 * either call SmeSpatialTreeMove afterwards or take the item out first and insert it again. The
 * random test compares the walk with Hits, which tests one box directly without the tree.
 */
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <vector>

#include "SmeGeometry.h"
#include "SmeMemory.h"
#include "SmeSpatialTree.h"

namespace {

// A geometry query of its own, released with everything in it.
struct QueryFixture {
    QueryFixture() { SmeGeometryQueryInit(&query, 1000); }
    ~QueryFixture() { SmeGeometryQueryRelease(&query); }

    SmeGeometry* Geometry() {
        SmeGeometry* geometry = nullptr;
        EXPECT_EQ(SmeGeometryCreate(&query, &geometry), SME_OK);
        return geometry;
    }
    // A 2 × 2 square across the z axis at `z`, its front facing +z.
    void Square(SmeGeometry* geometry, float z, float direct, float reverb, bool doubleSided) {
        // The corners run counter-clockwise as seen from +z, and this order is what makes +z the
        // front. Reversing it would swap the results of the single-sided cases.
        const SmeVector corners[4] = {{-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, 1, z}};
        // A failed ASSERT returns from this helper alone, so the calling test goes on without the
        // square.
        ASSERT_EQ(SmeGeometryAddPolygon(geometry, direct, reverb, doubleSided, 4, corners, nullptr), SME_OK);
    }
    float Direct(SmeVector from, SmeVector to) {
        // Both start at -1, which no test expects as a result, so an output that the query leaves
        // unwritten shows up as a failure.
        float direct = -1, reverb = -1;
        EXPECT_EQ(SmeGeometryQueryLineOcclusion(&query, from, to, &direct, &reverb), SME_OK);
        return direct;
    }

    SmeGeometryQuery query;
};

constexpr SmeVector ORIGIN = {0, 0, 0};
constexpr SmeVector AHEAD = {0, 0, 10};

} // namespace

TEST(SmeGeometry, PolygonsMultiplyTheirTransmission) {
    QueryFixture f;
    EXPECT_EQ(f.Direct(ORIGIN, AHEAD), 0.0f); // nothing there
    SmeGeometry* geometry = f.Geometry();
    f.Square(geometry, 5, 0.5f, 0.25f, false);
    f.Square(geometry, 7, 0.5f, 0.25f, false);
    float direct = 0, reverb = 0;
    ASSERT_EQ(SmeGeometryQueryLineOcclusion(&f.query, ORIGIN, AHEAD, &direct, &reverb), SME_OK);
    // Each square lets half of the direct sound through, so 0.5 * 0.5 = 0.25 passes both and 0.75
    // is blocked. For reverb 0.75 * 0.75 = 0.5625 passes, which leaves 0.4375 blocked.
    EXPECT_FLOAT_EQ(direct, 0.75f);
    EXPECT_FLOAT_EQ(reverb, 1 - 0.75f * 0.75f);
    EXPECT_EQ(f.Direct({3, 0, 0}, {3, 0, 10}), 0.0f); // beside them
    EXPECT_EQ(f.Direct(ORIGIN, {0, 0, 6}), 0.5f);     // ends between them

    // Blocked enough on both paths: the walk stops early, the result is the same.
    SmeGeometry* wall = f.Geometry();
    // A transmission of 0 keeps the product at 0 whatever the two squares behind the wall add, so
    // the results below can be compared for exactly 1.
    f.Square(wall, 3, 1, 1, true);
    ASSERT_EQ(SmeGeometryQueryLineOcclusion(&f.query, ORIGIN, AHEAD, &direct, &reverb), SME_OK);
    EXPECT_EQ(direct, 1.0f);
    EXPECT_EQ(reverb, 1.0f);
}

TEST(SmeGeometry, SidesOfAPolygon) {
    struct SideCase {
        bool doubleSided;
        SmeVector from, to;
        float direct;
    };
    // The square at z = 5 faces +z: a single-sided one blocks only a line from its back to its front.
    const SideCase cases[] = {
        {false, ORIGIN, AHEAD, 0.5f},           {false, AHEAD, ORIGIN, 0.0f},    {true, AHEAD, ORIGIN, 0.5f},
        {false, ORIGIN, {0, 0, 5}, 0.0f},                                        // ends on the plane
        {false, AHEAD, {0, 0, 5}, 0.0f},                                         // ends on the plane from the front
        {true, AHEAD, {0, 0, 5}, 0.0f},         {false, {0, 0, 5}, AHEAD, 0.0f}, // starts on the plane: no crossing
        {false, {-5, 0, 0}, {5, 0, 10}, 0.5f},                                   // through the middle at an angle
        {false, {-5, 0, 0}, {15, 0, 10}, 0.0f},                                  // crosses the plane at x = 5, outside
    };
    for (const SideCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.doubleSided << " " << c.from.z << " -> " << c.to.z);
        // A new query per case keeps the squares of earlier cases from adding to the result.
        QueryFixture f;
        f.Square(f.Geometry(), 5, 0.5f, 0, c.doubleSided);
        EXPECT_EQ(f.Direct(c.from, c.to), c.direct);
    }
}

TEST(SmeGeometry, DegeneratePolygonsNeverBlock) {
    QueryFixture f;
    SmeGeometry* geometry = f.Geometry();
    const SmeVector line[3] = {{-1, 0, 5}, {0, 0, 5}, {1, 0, 5}};
    SmeGeometryPolygon* polygon = nullptr;
    // Three points on one line span no area and so give no normal. The polygon is still accepted,
    // and it is marked with a flag instead of being refused.
    ASSERT_EQ(SmeGeometryAddPolygon(geometry, 1, 1, true, 3, line, &polygon), SME_OK);
    // The line passes exactly through the middle point (0, 0, 5), and the polygon is double-sided
    // and fully opaque, so a polygon that took part would give 1 here.
    EXPECT_EQ(f.Direct(ORIGIN, AHEAD), 0.0f);
    EXPECT_TRUE(polygon->polygonFlags & SME_POLYGON_DEGENERATE);
    EXPECT_EQ(polygon->distance, 0.0f);

    const SmeVector two[2] = {{0, 0, 0}, {1, 0, 0}};
    const SmeVector nan[3] = {{0, 0, 0}, {1, 0, 0}, {0, NAN, 0}};
    EXPECT_EQ(SmeGeometryAddPolygon(geometry, 1, 1, true, 2, two, nullptr), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(SmeGeometryAddPolygon(geometry, 1, 1, true, 3, nan, nullptr), SME_ERR_INVALID_PARAM);
    // The corners are the ones accepted above, so the NaN in the direct value is the sole reason
    // left for the refusal.
    EXPECT_EQ(SmeGeometryAddPolygon(geometry, NAN, 1, true, 3, line, nullptr), SME_ERR_INVALID_PARAM);
}

TEST(SmeGeometry, PlacedByPositionAndMatrix) {
    QueryFixture f;
    SmeGeometry* geometry = f.Geometry();
    f.Square(geometry, 0, 0.5f, 0, false); // at the geometry's own origin
    EXPECT_EQ(f.Direct({0, 0, -5}, {0, 0, 5}), 0.5f);
    ASSERT_EQ(SmeGeometrySetPosition(geometry, {20, 0, 5}), SME_OK);
    // The square now covers x from 19 to 21 at z = 5, so the line along x = 0 misses it.
    EXPECT_EQ(f.Direct({0, 0, -5}, {0, 0, 5}), 0.0f);
    EXPECT_EQ(f.Direct({20, 0, 0}, {20, 0, 10}), 0.5f);
    // Turned to face -x and twice as large: the line now crosses it sideways, 1.5 off its centre.
    const float turned[9] = {0, 0, -2, 0, 2, 0, 2, 0, 0};
    // The rows give x = -2z, y = 2y and z = 2x of the local point. The front, local +z, therefore
    // turns to -x, and the square spans 2 to each side of its centre at (20, 0, 5).
    ASSERT_EQ(SmeGeometrySetMatrix(geometry, turned), SME_OK);
    // The line runs towards -x, from back to front, as a single-sided polygon needs to block. Its
    // offsets of 1.5 in y and z lie outside the unscaled half width of 1 but inside the scaled one
    // of 2.
    EXPECT_EQ(f.Direct({30, 1.5f, 6.5f}, {10, 1.5f, 6.5f}), 0.5f);
    // This line now lies within the plane of the square and so does not cross it.
    EXPECT_EQ(f.Direct({20, 0, 0}, {20, 0, 10}), 0.0f);
    // The lowest corner is at 5 - 2 = 3, and the box reaches 0.04 further out than the polygon.
    EXPECT_FLOAT_EQ(geometry->box.minZ, 3 - 0.04f);

    // The last row is zero, so the matrix flattens space and has no inverse.
    const float singular[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(SmeGeometrySetMatrix(geometry, singular), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(SmeGeometrySetPosition(geometry, {INFINITY, 0, 0}), SME_ERR_INVALID_PARAM);
    SmeGeometryRelease(geometry);
    EXPECT_FALSE(SmeGeometryQueryHasGeometry(&f.query));
    EXPECT_EQ(f.Direct({30, 1.5f, 6.5f}, {10, 1.5f, 6.5f}), 0.0f);
}

namespace {

// The tree links the item itself, as a.parent shows below, so a box has to keep its address and
// stay alive while it is in a tree.
struct Box : SmeSpatialItem {
    explicit Box(SmeVector centre, float half = 1) { MoveTo(centre, half); }
    // Changes the bounds alone. A tree that holds the box learns of it through SmeSpatialTreeMove.
    void MoveTo(SmeVector centre, float half = 1) {
        box = {centre.x - half, centre.x + half, centre.y - half, centre.y + half, centre.z - half, centre.z + half};
    }
};

// A tree of its own, emptied before it goes.
struct TreeFixture {
    TreeFixture() { SmeSpatialTreeInit(&tree, {0, 0, 0}, 1000); }
    ~TreeFixture() {
        for (Box* item : items)
            SmeSpatialTreeRemove(&tree, item);
        SmeSpatialTreeRelease(&tree);
        EXPECT_EQ(tree.root, nullptr);
    }

    SmeSpatialTree tree;
    std::vector<Box*> items;
};

bool Hits(const SmeSpatialBox& b, SmeVector s, SmeVector e) {
    // Slab test in double precision: does the segment meet the box?
    double t0 = 0, t1 = 1;
    const double from[3] = {s.x, s.y, s.z}, d[3] = {e.x - s.x, e.y - s.y, e.z - s.z};
    const double lo[3] = {b.minX, b.minY, b.minZ}, hi[3] = {b.maxX, b.maxY, b.maxZ};
    for (int a = 0; a < 3; ++a) {
        // Parallel to this slab: dividing by d[a] would be a division by zero, and the start alone
        // decides, since the coordinate stays the same along the segment.
        if (d[a] == 0) {
            if (from[a] < lo[a] || from[a] > hi[a]) return false;
            continue;
        }
        double u0 = (lo[a] - from[a]) / d[a], u1 = (hi[a] - from[a]) / d[a];
        // A segment running towards lower coordinates meets the upper face first.
        if (u0 > u1) std::swap(u0, u1);
        t0 = std::max(t0, u0);
        t1 = std::min(t1, u1);
        if (t0 > t1) return false;
    }
    return true;
}

} // namespace

TEST(SmeSpatialTree, MoveWithinACellOnlyRefreshesBounds) {
    // Declared before the fixture, so the boxes are destroyed after its destructor has removed
    // them from the tree.
    Box a({-400, 0, 0}), b({400, 0, 0});
    TreeFixture f;
    f.items = {&a, &b};
    SmeSpatialTreeInsert(&f.tree, &a);
    SmeSpatialTreeInsert(&f.tree, &b);
    SmeSpatialItem* split = f.tree.root;
    ASSERT_FALSE(split->flags & SME_SPATIAL_LEAF);
    EXPECT_EQ(split->flags & SME_SPATIAL_AXIS, 0u); // they differ along x
    EXPECT_EQ(a.parent, split);
    const uint32_t size = split->size;

    // A little further out: same cell, same split, wider bounds.
    a.MoveTo({-400.5f, 0, 0});
    SmeSpatialTreeMove(&f.tree, &a);
    EXPECT_EQ(f.tree.root, split);
    EXPECT_EQ(split->size, size);
    EXPECT_EQ(a.parent, split);
    EXPECT_EQ(split->box.minX, -401.5f);

    // Beside b: a new split between the two, far down the grid.
    a.MoveTo({390, 0, 0});
    SmeSpatialTreeMove(&f.tree, &a);
    ASSERT_FALSE(f.tree.root->flags & SME_SPATIAL_LEAF);
    EXPECT_LT(f.tree.root->size, size);
    EXPECT_EQ(f.tree.root->box.minX, 389.0f);
    EXPECT_EQ(a.parent, f.tree.root);
    EXPECT_EQ(b.parent, f.tree.root);

    SmeSpatialBox all = {};
    SmeSpatialTreeBounds(&f.tree, &all);
    EXPECT_EQ(all.minX, 389.0f);
    EXPECT_EQ(all.maxX, 401.0f);
    // The fixture's destructor removes both boxes a second time, so removing an item that is no
    // longer in the tree has to be harmless.
    SmeSpatialTreeRemove(&f.tree, &a);
    SmeSpatialTreeRemove(&f.tree, &b);
    SmeSpatialTreeBounds(&f.tree, &all);
    EXPECT_EQ(all.maxX, 0.0f); // empty: all zero
    // With no item left to hand to the callback, the walk returns true although the callback
    // itself would return false.
    EXPECT_TRUE(SmeSpatialTreeWalkLine(
        &f.tree, [](SmeSpatialItem*, void*) { return false; }, nullptr, ORIGIN, AHEAD));
}

TEST(SmeSpatialTree, WalkMeetsEveryBoxOnTheLine) {
    std::vector<Box> boxes;
    TreeFixture f;
    std::mt19937 random(146);
    // Centres reach 1200, beyond the 1000 given to SmeSpatialTreeInit, so boxes outside that range
    // are covered as well.
    std::uniform_real_distribution<float> place(-1200, 1200), size(0.01f, 300);
    boxes.reserve(400);
    for (int i = 0; i < 400; ++i)
        boxes.emplace_back(SmeVector{place(random), place(random), place(random)}, size(random));
    // Insertion waits until the vector is complete, because growth could move the boxes and leave
    // the tree with stale pointers.
    for (Box& box : boxes) {
        SmeSpatialTreeInsert(&f.tree, &box);
        f.items.push_back(&box);
    }
    // Churn: removals and moves near and far.
    for (int i = 0; i < 600; ++i) {
        Box& box = boxes[random() % boxes.size()];
        // The remainder picks the change: 0 takes the box out and reinserts it elsewhere, 1 shifts
        // it by 1 along x, and 2 moves it to a random place. Its size is drawn anew in all three
        // cases.
        if (i % 3 == 0) {
            SmeSpatialTreeRemove(&f.tree, &box);
            box.MoveTo({place(random), place(random), place(random)}, size(random));
            SmeSpatialTreeInsert(&f.tree, &box);
        } else {
            const SmeVector c = {(box.box.minX + box.box.maxX) / 2 + 1, (box.box.minY + box.box.maxY) / 2,
                                 (box.box.minZ + box.box.maxZ) / 2};
            box.MoveTo(i % 3 == 1 ? c : SmeVector{place(random), place(random), place(random)}, size(random));
            SmeSpatialTreeMove(&f.tree, &box);
        }
    }
    for (int line = 0; line < 200; ++line) {
        const SmeVector s = {place(random), place(random), place(random)};
        const SmeVector e = {place(random), place(random), place(random)};
        std::set<SmeSpatialItem*> met;
        SmeSpatialTreeWalkLine(
            &f.tree,
            [](SmeSpatialItem* item, void* user) { return ((std::set<SmeSpatialItem*>*)user)->insert(item).second; },
            &met, s, e);
        for (Box& box : boxes) {
            // The check goes one way: a box on the line has to be reported, while a reported box
            // that the line misses is no failure.
            if (Hits(box.box, s, e)) {
                EXPECT_EQ(met.count(&box), 1u) << "line " << line;
            }
        }
    }
}
