#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"
#include "Engine/Services/MeshReduce/MeshReduceLocal.h"

namespace {

using Indices = std::vector<uint16_t>;

struct Mesh {
    unsigned floats = 3; // per vertex: position, then a texture pair when 5
    std::vector<float> vertices;
    Indices indices;

    unsigned VertexCount() const { return (unsigned)vertices.size() / floats; }
    unsigned Triangles() const { return (unsigned)indices.size() / 3; }
};

std::vector<int32_t> Values(const TArray<int32_t>& array) {
    return std::vector<int32_t>(array.Ptr(), array.Ptr() + array.Count());
}

std::vector<uint16_t> Values(const TArray<uint16_t>& array) {
    return std::vector<uint16_t>(array.Ptr(), array.Ptr() + array.Count());
}

unsigned Weld(const Mesh& mesh, MeshAdjacency* adjacency) {
    return MeshReduceBuildAdjacency(4 * mesh.floats, mesh.VertexCount(), mesh.vertices.data(),
                                    (unsigned)mesh.indices.size(), mesh.indices.data(), 0.1f, adjacency);
}

struct Reduction {
    bool byCount = false;
    float threshold = 1e30f;
    unsigned target = 0;
    Indices locked;
    uint32_t fvf = GR_FVF_POSITION;
};

Indices Reduce(const Mesh& mesh, const Reduction& how) {
    MeshAdjacency adjacency;
    Weld(mesh, &adjacency);
    TArray<uint16_t> out;
    out.Add(7); // the result is appended
    if (how.byCount)
        MeshReduceByCount(how.fvf, mesh.VertexCount(), mesh.vertices.data(), (unsigned)mesh.indices.size(),
                          mesh.indices.data(), (unsigned)how.locked.size(), how.locked.data(), adjacency, how.target,
                          100, 100, &out);
    else
        MeshReduceToCost(how.fvf, mesh.VertexCount(), mesh.vertices.data(), (unsigned)mesh.indices.size(),
                         mesh.indices.data(), (unsigned)how.locked.size(), how.locked.data(), adjacency, how.threshold,
                         100, 100, &out);
    EXPECT_EQ(out[0], 7);
    Indices result(out.Ptr() + 1, out.Ptr() + out.Count());
    EXPECT_EQ(result.size() % 3, 0u);
    for (uint16_t index : result)
        EXPECT_LT(index, mesh.VertexCount());
    return result;
}

// A bumpy grid of side × side vertices with a texture pair; with seam, the middle column is doubled, the second
// copy taking the triangles on its right with texture coordinates of its own.
Mesh Grid(unsigned side, bool seam = false) {
    std::mt19937 random(94);
    Mesh mesh;
    mesh.floats = 5;
    std::vector<uint16_t> right(side * side);
    for (unsigned y = 0; y < side; ++y) {
        for (unsigned x = 0; x < side; ++x) {
            float z = (float)(random() % 1000) * 0.0005f;
            mesh.vertices.insert(mesh.vertices.end(), {(float)x, (float)y, z, (float)x * 0.1f, (float)y * 0.1f});
            right[y * side + x] = (uint16_t)(y * side + x);
        }
    }
    if (seam) {
        unsigned middle = side / 2;
        for (unsigned y = 0; y < side; ++y) {
            const float* v = &mesh.vertices[5 * (y * side + middle)];
            right[y * side + middle] = (uint16_t)mesh.VertexCount();
            mesh.vertices.insert(mesh.vertices.end(), {v[0], v[1], v[2], 5 + v[3], v[4]});
        }
    }
    for (unsigned y = 0; y + 1 < side; ++y) {
        for (unsigned x = 0; x + 1 < side; ++x) {
            unsigned v = y * side + x;
            // The vertices a quad right of the seam takes.
            auto at = [&](unsigned w) { return seam && x >= side / 2 ? right[w] : (uint16_t)w; };
            mesh.indices.insert(mesh.indices.end(), {at(v), at(v + 1), at(v + side)});
            mesh.indices.insert(mesh.indices.end(), {at(v + 1), at(v + side + 1), at(v + side)});
        }
    }
    return mesh;
}

// Only the positions, three floats per vertex.
Mesh Positions(const Mesh& mesh) {
    Mesh out;
    out.indices = mesh.indices;
    for (unsigned v = 0; v < mesh.VertexCount(); ++v)
        out.vertices.insert(out.vertices.end(), &mesh.vertices[mesh.floats * v], &mesh.vertices[mesh.floats * v + 3]);
    return out;
}

std::set<uint16_t> Used(const Indices& indices) {
    return std::set<uint16_t>(indices.begin(), indices.end());
}

TEST(MeshAdjacency, WeldsWithinTheToleranceAndItsCells) {
    struct Case {
        float a, b; // x of vertex 1 and of its copy, vertex 3
        std::vector<uint16_t> groups;
    };
    const Case cases[] = {
        {1.0f, 1.05f, {2, 3, 1}},                             // the later vertex first
        {1.0f, 1.2f, {}},          {1.04f, 0.99f, {2, 3, 1}}, // a later vertex one cell below joins the record
        {0.99f, 1.04f, {}},                                   // one cell above starts its own
        {1e20f, 1e20f, {2, 3, 1}},                            // far beyond every cell, in the outermost key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        Mesh mesh;
        mesh.vertices = {0, 0, 0, c.a, 0, 0, 0, 1, 0, c.b, 0, 0, 2, 0, 0, 2, 1, 0};
        mesh.indices = {0, 1, 2, 3, 4, 5};
        MeshAdjacency adjacency;
        EXPECT_EQ(Weld(mesh, &adjacency), 0u);
        EXPECT_EQ(Values(adjacency.seamGroups), c.groups);
    }
}

TEST(MeshAdjacency, NeighboursByIndexAndByPosition) {
    Mesh shared;
    shared.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    shared.indices = {0, 1, 2, 2, 1, 3};
    MeshAdjacency adjacency;
    EXPECT_EQ(Weld(shared, &adjacency), 0u);
    const std::vector<int32_t> partnered = {-1, 1, -1, 0, -1, -1};
    EXPECT_EQ(Values(adjacency.rawNeighbours), partnered);
    EXPECT_EQ(Values(adjacency.weldedNeighbours), partnered);
    EXPECT_EQ(adjacency.seamGroups.Count(), 0u);

    // The shared corners duplicated: neighbours only through the welded positions, and a seam group each.
    Mesh split = shared;
    split.vertices.insert(split.vertices.end(), {0, 1, 0, 1, 0, 0});
    split.indices = {0, 1, 2, 4, 5, 3};
    MeshAdjacency seams;
    EXPECT_EQ(Weld(split, &seams), 0u);
    EXPECT_EQ(Values(seams.rawNeighbours), std::vector<int32_t>(6, -1));
    EXPECT_EQ(Values(seams.weldedNeighbours), partnered);
    EXPECT_EQ(Values(seams.seamGroups), (std::vector<uint16_t>{2, 5, 1, 2, 4, 2}));

    // A directed edge used twice: the answer says so, and the first triangle keeps the edge.
    Mesh twice = shared;
    twice.vertices.insert(twice.vertices.end(), {0, -1, 0, 0.5f, -1, 0});
    twice.indices = {0, 1, 2, 0, 1, 4, 1, 0, 5};
    MeshAdjacency repeated;
    EXPECT_EQ(Weld(twice, &repeated), 1u);
    EXPECT_EQ(repeated.rawNeighbours[6], 0);
    EXPECT_EQ(repeated.weldedNeighbours[6], 0);
}

TEST(MeshReduce, CallsThatKeepTheInput) {
    Mesh grid = Grid(6);
    unsigned triangles = grid.Triangles();
    Reduction zero;
    zero.threshold = 0; // no priority is below 0
    Reduction noBudget;
    noBudget.byCount = true;
    noBudget.target = triangles;
    Reduction oneShort = noBudget;
    oneShort.target = triangles - 1; // (1 / 2) steps
    for (const Reduction* how : {&zero, &noBudget, &oneShort})
        EXPECT_EQ(Reduce(grid, *how), grid.indices);

    // A flat square whose four corners are locked.
    Mesh square;
    square.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    square.indices = {0, 1, 2, 2, 1, 3};
    Reduction locked;
    locked.locked = {0, 1, 2, 3};
    EXPECT_EQ(Reduce(square, locked), square.indices);

    // Triangles without area give their vertices no weight: such vertices never move.
    Mesh sliver;
    sliver.vertices = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    sliver.indices = {0, 1, 2, 1, 3, 2};
    Reduction all;
    all.byCount = true;
    EXPECT_EQ(Reduce(sliver, all), sliver.indices);
}

// An octahedron: collapsing one edge of a closed mesh takes exactly the two triangles that share it.
TEST(MeshReduce, InteriorCollapseRemovesItsTwoTriangles) {
    Mesh octahedron;
    octahedron.vertices = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1.2f};
    octahedron.indices = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    Reduction step;
    step.byCount = true;
    step.target = 6;
    Indices result = Reduce(octahedron, step);
    std::set<uint16_t> used = Used(result);
    ASSERT_EQ(used.size(), 5u);
    uint16_t gone = 0;
    while (used.count(gone))
        ++gone;
    // Some kept vertex took the place of the gone one: the input with that substitution, less the triangles that
    // lost a corner, is the result.
    unsigned matches = 0;
    for (uint16_t onto : used) {
        Indices mapped;
        unsigned dropped = 0;
        for (size_t i = 0; i < octahedron.indices.size(); i += 3) {
            uint16_t t[3];
            for (unsigned k = 0; k < 3; ++k)
                t[k] = octahedron.indices[i + k] == gone ? onto : octahedron.indices[i + k];
            if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0])
                ++dropped;
            else
                mapped.insert(mapped.end(), t, t + 3);
        }
        if (mapped == result) {
            ++matches;
            EXPECT_EQ(dropped, 2u);
        }
    }
    EXPECT_EQ(matches, 1u);
}

// A pyramid whose apex is split in two coincident vertices joined by two slivers: collapsing them costs the same
// both ways, and then the edge's second vertex moves onto its first.
TEST(MeshReduce, EqualCostsMoveTheSecondVertex) {
    Mesh pyramid;
    pyramid.vertices = {0, 0, 1, 1, 1, 0, -1, 1, 0, -1, -1, 0, 1, -1, 0, 0, 0, 1};
    const Indices slivers[2] = {{0, 5, 3}, {5, 0, 1}};
    for (unsigned first = 0; first < 2; ++first) {
        SCOPED_TRACE(first);
        pyramid.indices = {0, 1, 2, 0, 2, 3, 5, 3, 4, 5, 4, 1};
        pyramid.indices.insert(pyramid.indices.end(), slivers[first].begin(), slivers[first].end());
        pyramid.indices.insert(pyramid.indices.end(), slivers[1 - first].begin(), slivers[1 - first].end());
        Reduction step;
        step.byCount = true;
        step.target = 4;
        uint16_t apex = first == 0 ? 0 : 5; // the start of the first use of the edge
        Indices expected = {apex, 1, 2, apex, 2, 3, apex, 3, 4, apex, 4, 1};
        EXPECT_EQ(Reduce(pyramid, step), expected);
    }
}

// With two texture pairs the format has no single pair: the texture terms are 0, as without texture coordinates.
TEST(MeshReduce, TextureTermsOnlyWithOnePair) {
    Mesh grid = Grid(9, true);
    Reduction how;
    how.byCount = true;
    how.target = grid.Triangles() / 3;
    Indices plain = Reduce(Positions(grid), how);
    how.fvf = GR_FVF_POSITION | (GR_FVF_TEXCOORD0 << 1);
    EXPECT_EQ(Reduce(grid, how), plain);
    how.fvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
    EXPECT_NE(Reduce(grid, how), plain);
}

// Collapsing almost everything creates and frees edges and faces throughout; the arrays sized before the build
// hold them all. Triangles whose corners are all locked never change, and a lock holds every vertex at its
// position: the seam copies of locked vertices stay too.
TEST(MeshReduce, DeepReductionAcrossASeam) {
    constexpr unsigned SIDE = 12, MIDDLE = SIDE / 2;
    Mesh grid = Grid(SIDE, true);
    Reduction how;
    how.fvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
    std::set<uint16_t> held;
    for (uint16_t y = 0; y < 3; ++y) {
        for (uint16_t x : {0, 1, 2, (int)MIDDLE, (int)MIDDLE + 1})
            how.locked.push_back((uint16_t)(y * SIDE + x));
        held.insert((uint16_t)(SIDE * SIDE + y)); // the copy of (MIDDLE, y)
    }
    held.insert(how.locked.begin(), how.locked.end());
    Indices result = Reduce(grid, how);
    EXPECT_LT(result.size(), grid.indices.size() / 4);
    std::vector<Indices> fixed;
    for (size_t i = 0; i < grid.indices.size(); i += 3)
        if (held.count(grid.indices[i]) && held.count(grid.indices[i + 1]) && held.count(grid.indices[i + 2]))
            fixed.push_back(Indices(&grid.indices[i], &grid.indices[i + 3]));
    ASSERT_EQ(fixed.size(), 12u);
    std::vector<Indices> kept;
    for (size_t i = 0; i < result.size(); i += 3)
        kept.push_back(Indices(&result[i], &result[i + 3]));
    for (const Indices& triangle : fixed)
        EXPECT_NE(std::find(kept.begin(), kept.end(), triangle), kept.end());
}

TEST(MeshReduce, TwoThreadsReduceAsOneAtATime) {
    Mesh grid = Grid(30, true);
    Reduction how;
    how.byCount = true;
    how.target = grid.Triangles() / 10;
    how.fvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
    Indices alone = Reduce(grid, how);
    Indices results[2];
    std::thread threads[2];
    for (unsigned i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] { results[i] = Reduce(grid, how); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(results[0], alone);
    EXPECT_EQ(results[1], alone);
}

// The collapse order, ties included, decides the result: a seamed, textured grid with a lock reduces to exactly these
// triangles.
TEST(MeshReduce, KnownResultOfASeamedGrid) {
    Mesh grid = Grid(7, true);
    Reduction how;
    how.byCount = true;
    how.target = grid.Triangles() / 4;
    how.fvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
    how.locked = {3};
    const Indices expected = {2,  3,  9,  3,  10, 9,  49, 4,  50, 6,  13, 4,  0,  2,  21, 2,  9,  21, 10, 17, 9,  50,
                              4,  51, 4,  19, 51, 4,  13, 19, 9,  23, 21, 9,  17, 23, 17, 24, 23, 51, 19, 52, 13, 34,
                              19, 21, 23, 28, 24, 31, 23, 52, 19, 53, 19, 39, 53, 19, 34, 39, 28, 43, 42, 28, 23, 43,
                              23, 31, 43, 31, 38, 43, 53, 39, 54, 34, 48, 39, 38, 45, 43, 54, 39, 55, 39, 48, 55};
    EXPECT_EQ(Reduce(grid, how), expected);
}

// The same on a larger grid, whose collapses grow many vertices' use lists far past their first size: the result is
// pinned by its length and a hash of its indices.
TEST(MeshReduce, KnownResultOfALargeSeamedGrid) {
    Mesh grid = Grid(60, true);
    Reduction how;
    how.byCount = true;
    how.target = grid.Triangles() / 10;
    how.fvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
    how.locked = {3, 200, 1000};
    Indices result = Reduce(grid, how);
    uint64_t hash = 1469598103934665603ull;
    for (uint16_t index : result)
        hash = (hash ^ index) * 1099511628211ull;
    EXPECT_EQ(result.size(), 2628u);
    EXPECT_EQ(hash, 0xa53abd12d52c945full);
}

} // namespace

// Removals move later keys of a probe run back into the hole: every key left is still found, none removed is.
TEST(MeshReduceKeyIndex, RemovalsKeepTheOtherKeysFound) {
    IMeshReduce::TKeyIndex<uint64_t> table;
    table.Reserve(300); // 1024 slots: long runs, some wrapping past the end
    std::vector<uint64_t> keys;
    for (uint64_t i = 0; i < 300; ++i) {
        keys.push_back(i * 0x9E3779B97F4A7C15ull);
        table.Add(keys.back(), (uint32_t)i);
    }
    for (unsigned i = 0; i < 300; i += 3)
        table.Remove(keys[(i * 7) % 300]);
    for (unsigned i = 0; i < 300; ++i) {
        bool removed = false;
        for (unsigned j = 0; j < 300; j += 3)
            removed = removed || (j * 7) % 300 == i;
        EXPECT_EQ(table.Find(keys[i]), removed ? IMeshReduce::NO_INDEX : i) << i;
    }
}
