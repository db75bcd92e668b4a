// Shore strip geometry and the wave layers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Engine/Map/Shore/ShoreLocal.h"

namespace shr_strip_test {

const float kCell[4] = {0, 0, 3072, 3072};

struct Strip {
    TArray<ShoreVertex> vertices;
    TArray<uint16_t> indices;
    TArray<ShorePiece> pieces;
};

std::unique_ptr<CShoreChain> Chain(std::vector<std::pair<float, float>> points, bool loop) {
    auto chain = std::make_unique<CShoreChain>();
    chain->loop = loop;
    chain->height = 9;
    chain->alpha = 0.8f;
    for (auto [x, y] : points) {
        *chain->points.Push() = x;
        *chain->points.Push() = y;
    }
    return chain;
}

bool Build(const std::unique_ptr<CShoreChain>& chain, Strip* strip, unsigned maxVertices = SHORE_PIECE_VERTICES,
           const float* cell = kCell) {
    return ShrStripBuild(chain.get(), cell, 256, 256, maxVertices, &strip->vertices, &strip->indices, &strip->pieces);
}

// Every index inside its piece and, for strips that do not fold over themselves, every triangle facing up (z
// grows downwards).
void ExpectSound(const Strip& strip, bool facing = true) {
    for (const ShorePiece& piece : std::vector<ShorePiece>(strip.pieces.Ptr(), strip.pieces.Term())) {
        ASSERT_LE(piece.vertexCount, SHORE_PIECE_VERTICES);
        for (unsigned t = 0; t < piece.indexCount; t += 3) {
            const ShoreVertex* v[3];
            for (unsigned k = 0; k < 3; ++k) {
                unsigned index = strip.indices[piece.firstIndex + t + k];
                ASSERT_LT(index, piece.vertexCount);
                v[k] = &strip.vertices[piece.firstVertex + index];
            }
            float z = (v[1]->x - v[0]->x) * (v[2]->y - v[0]->y) - (v[1]->y - v[0]->y) * (v[2]->x - v[0]->x);
            if (facing) {
                EXPECT_LE(z, 0) << "triangle " << t / 3 << " faces down";
            }
        }
    }
}

TEST(ShrStrip, WidthVerticesAndFacing) {
    EXPECT_NEAR(ShrStripWidth(256), 219.43f, 0.005f);
    // Two points: one quad; both ends of an open chain are clear at the water.
    Strip two;
    ASSERT_TRUE(Build(Chain({{100, 100}, {400, 100}}, false), &two));
    ASSERT_EQ(two.vertices.Count(), 4u);
    EXPECT_EQ(two.indices.Count(), 6u);
    EXPECT_EQ(two.vertices[1].color, 0xFFFFFFu);
    EXPECT_EQ(two.vertices[3].color, 0xFFFFFFu);
    EXPECT_EQ(two.vertices[0].v, 1.0f);
    EXPECT_EQ(two.vertices[1].z, 8.0f);
    EXPECT_EQ(two.vertices[0].z, 4.0f);
    EXPECT_NEAR(two.vertices[2].u, 300 * 112.0f / (96 * 256), 1e-5f);
    ExpectSound(two);
    // A loop of three points: three quads and a closing pair at point 0.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        std::vector<std::pair<float, float>> p = {{500, 500}, {900, 500}, {700, 900}};
        if (reversed) std::swap(p[1], p[2]);
        Strip loop;
        ASSERT_TRUE(Build(Chain(p, true), &loop));
        EXPECT_EQ(loop.vertices.Count(), 8u);
        EXPECT_EQ(loop.indices.Count(), 18u);
        EXPECT_EQ(loop.vertices[1].color, 0xCCFFFFFFu); // 0.8 × 255 = 204
        ExpectSound(loop);
        Strip open;
        ASSERT_TRUE(Build(Chain(p, false), &open));
        ExpectSound(open);
    }
}

TEST(ShrStrip, CellsTakeTheSegmentsStartingInThem) {
    // The chain crosses from the cell into its right neighbour: the first cell ends on the crossing segment's far
    // pair, the next starts again at u = 0.
    std::unique_ptr<CShoreChain> chain = Chain({{3000, 100}, {3100, 100}, {3200, 100}}, false);
    Strip left, right, none;
    ASSERT_TRUE(Build(chain, &left));
    EXPECT_EQ(left.vertices.Count(), 4u);
    const float next[4] = {3072, 0, 6144, 3072};
    ASSERT_TRUE(Build(chain, &right, SHORE_PIECE_VERTICES, next));
    EXPECT_EQ(right.vertices.Count(), 4u);
    EXPECT_EQ(right.vertices[0].u, 0.0f);
    const float far[4] = {0, 3072, 3072, 6144};
    EXPECT_FALSE(Build(chain, &none, SHORE_PIECE_VERTICES, far));
}

TEST(ShrStrip, LongChainsSplitAndHostileChainsStayInBounds) {
    // More points than 16-bit indices reach, in one cell.
    std::vector<std::pair<float, float>> points;
    for (unsigned i = 0; i < 40000; ++i)
        points.push_back({10 + (float)i * 0.05f, 10 + (float)(i % 7)});
    for (bool loop : {false, true}) {
        Strip strip;
        ASSERT_TRUE(Build(Chain(points, loop), &strip));
        EXPECT_GT(strip.pieces.Count(), 1u);
        ExpectSound(strip, false);
    }
    Strip small;
    ASSERT_TRUE(Build(Chain(points, true), &small, 8));
    EXPECT_GT(small.pieces.Count(), 1000u);
    // Zero-length segments and repeated points: nothing fatal, every index in bounds.
    Strip same;
    ASSERT_TRUE(Build(Chain({{5, 5}, {5, 5}, {5, 5}}, true), &same));
    for (unsigned i = 0; i < same.indices.Count(); ++i)
        EXPECT_LT(same.indices[i], same.vertices.Count());
}

TEST(ShrStrip, WavePhases) {
    struct Case {
        double phase;
        bool layerB;
        unsigned alpha;
        float vShift, uShift;
    } cases[] = {
        {0.25, false, 127, -0.2487f, 0}, {0, false, 127, 0.0625f, 0},         {0.4999999, true, 229, -1.0f, -0.65f},
        {0.5, false, 0, -1.0f, 0},       {0.75, true, 162, -0.5934f, -0.65f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        unsigned alpha;
        float u, v;
        ShrWave(c.phase, c.layerB, &alpha, &u, &v);
        EXPECT_EQ(alpha, c.alpha);
        EXPECT_NEAR(v, c.vShift, 1e-4f);
        EXPECT_EQ(u, c.uShift);
    }
    double a, b;
    ShrWavePhases(12.3, 0, &a, &b);
    EXPECT_EQ(a, 0.5);
    EXPECT_EQ(b, 0.5);
    ShrWavePhases(2.5, 2, &a, &b);
    EXPECT_DOUBLE_EQ(a, 0.25);
    EXPECT_DOUBLE_EQ(b, 0.75);
}

} // namespace shr_strip_test
