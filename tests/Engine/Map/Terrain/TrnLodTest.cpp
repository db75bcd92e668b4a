// The level-of-detail tables, box maps, chunk fields, distance levels, box choice and triangulation.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "Engine/Map/Terrain/TrnChunkFixture.h"

namespace TrnLodTestFile {

using namespace ITerrain;

unsigned VertexAt(unsigned x, unsigned y) {
    return s_lod.s_vertexNumber[y * (CHUNK_SIZE + 1) + x];
}

TEST(TrnLodTest, TablesNumberVerticesTrianglesAndBoxes) {
    TrnLodTablesInit();
    EXPECT_EQ(s_lod.vertexCount, 1089u);
    const struct {
        unsigned x, y, number;
    } vertices[] = {{0, 32, 0}, {0, 0, 1}, {32, 0, 2}, {32, 32, 3}, {16, 16, 4}, {0, 16, 5}, {32, 16, 7}};
    for (const auto& v : vertices) {
        EXPECT_EQ(VertexAt(v.x, v.y), v.number) << v.x << "," << v.y;
        EXPECT_EQ(s_lod.s_vertexXY[v.number][0], v.x);
        EXPECT_EQ(s_lod.s_vertexXY[v.number][1], v.y);
    }
    const uint16_t pathTri[5][2] = {{0, 1}, {7, 8}, {9, 10}, {6, 13}, {12, 11}};
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(s_lod.s_pathTri[i][0], pathTri[i][0]) << i;
        EXPECT_EQ(s_lod.s_pathTri[i][1], pathTri[i][1]) << i;
    }
    EXPECT_EQ(s_lod.s_triPartner[7], 8u);
    EXPECT_EQ(s_lod.s_chunkTexCoord[16], 0.5f);
    EXPECT_EQ(s_lod.s_chunkTexCoord[1], 0.031707763671875f);
    EXPECT_EQ(s_lod.s_boxEdges[0], 15u);
    EXPECT_EQ(std::vector<unsigned>(s_lod.s_boxEdges + 1, s_lod.s_boxEdges + 5), std::vector<unsigned>({5, 6, 9, 10}));

    // Every triangle is a right isosceles triangle with the right angle first, the last level has unit legs,
    // and partners share their hypotenuse.
    for (unsigned tri = 0; tri < TRI_COUNT; ++tri) {
        const uint16_t* v = s_lod.s_triVerts[tri];
        int ax = s_lod.s_vertexXY[v[0]][0], ay = s_lod.s_vertexXY[v[0]][1];
        int bx = s_lod.s_vertexXY[v[1]][0] - ax, by = s_lod.s_vertexXY[v[1]][1] - ay;
        int cx = s_lod.s_vertexXY[v[2]][0] - ax, cy = s_lod.s_vertexXY[v[2]][1] - ay;
        ASSERT_EQ(bx * cx + by * cy, 0) << tri;
        ASSERT_EQ(bx * bx + by * by, cx * cx + cy * cy) << tri;
        if (tri >= 2046) {
            ASSERT_EQ(bx * bx + by * by, 1) << tri;
        }
        // A hypotenuse on the box's border has its partner on the opposite border, standing in for the box
        // beyond.
        bool border = (bx + ax == cx + ax && (bx + ax == 0 || bx + ax == 32)) ||
                      (by + ay == cy + ay && (by + ay == 0 || by + ay == 32));
        ASSERT_EQ(s_lod.s_triPartner[s_lod.s_triPartner[tri]], tri);
        if (border) continue;
        const uint16_t* p = s_lod.s_triVerts[s_lod.s_triPartner[tri]];
        ASSERT_EQ(std::set<unsigned>({v[1], v[2]}), std::set<unsigned>({p[1], p[2]})) << tri;
    }
    // The coarse vertices come first: a box of size s reaches only the first vertices.
    unsigned highest = 0;
    for (unsigned tri = 0; tri < 6; ++tri)
        for (unsigned k = 0; k < 3; ++k)
            highest = std::max<unsigned>(highest, s_lod.s_triVerts[tri][k]);
    EXPECT_EQ(highest, 4u);
}

TEST(TrnLodTest, FullBoxLeavesFollowOneClosedCurve) {
    TrnLodTablesInit();
    ChainBuffer buffer;
    TrnChainBufferInit(&buffer);
    ChunkBox full, other;
    TrnBoxInit(&full, &buffer);
    TrnBoxInit(&other, &buffer);
    TrnBoxFill(&full);
    TrnBoxFill(&other);
    EXPECT_TRUE(TrnBoxEqual(&full, &other));
    TrnBoxCollectLeaves(&full);
    uint16_t leaves[CHUNK_SAMPLES];
    ASSERT_EQ(TrnChainRead(&full.leaves, leaves), 1024u);
    std::set<unsigned> seen;
    for (unsigned i = 0; i < 1024; ++i) {
        unsigned a = leaves[i], b = leaves[(i + 1) % 1024];
        ASSERT_EQ(s_lod.s_boxSize[a], 1u);
        seen.insert(a);
        int dx = s_lod.s_boxPos[a][0] - s_lod.s_boxPos[b][0], dy = s_lod.s_boxPos[a][1] - s_lod.s_boxPos[b][1];
        ASSERT_EQ(std::abs(dx) + std::abs(dy), 1) << i;
    }
    EXPECT_EQ(seen.size(), 1024u);
    // The curve starts in the top-left quadrant at its bottom-left square.
    EXPECT_EQ(s_lod.s_boxPos[leaves[0]][0], 0u);
    EXPECT_EQ(s_lod.s_boxPos[leaves[0]][1], 15u);

    TrnBoxEmpty(&other);
    EXPECT_EQ(other.count, 1u);
    EXPECT_EQ(other.hash, 0u);
    EXPECT_FALSE(TrnBoxEqual(&full, &other));
    TrnBoxSplit(&other, 0);
    TrnBoxSplit(&other, 4);
    EXPECT_EQ(other.count, 7u);
    EXPECT_EQ(TrnBoxLeafOf(&other, 4 * 4 + 1), 17u);
    EXPECT_EQ(TrnBoxLeafOf(&other, 4 * 17 + 2), 17u);
    EXPECT_EQ(TrnBoxLeafOf(&other, 4 * 1 + 2), 1u);
    // Copying moves the leaf list and leaves the source without one.
    TrnBoxCopy(&other, &full);
    EXPECT_EQ(other.leaves.count, 1024u);
    EXPECT_EQ(full.leaves.count, 0u);
    TrnBoxFree(&full);
    TrnBoxFree(&other);
    buffer.blocks.Free();
}

struct TerrainGuard {
    Terrain* terrain;
    ~TerrainGuard() { TrnDestroy(terrain); }
};

TEST(TrnLodTest, PlaneHasNoErrorAndOneBoxWhereverTheCameraIs) {
    // Heights on one tilted plane, border included.
    TerrainGuard guard = {TrnTestTerrain({64, 64}, [](unsigned x, unsigned y) { return 3.0f * x - 2.0f * y + 50; })};
    Terrain* terrain = guard.terrain;
    Chunk* chunk = TrnTestBuildChunk(terrain, 1, 0);
    for (unsigned node = 0; node < BOX_SPLIT_NODES; ++node)
        ASSERT_EQ(chunk->m_errorField[node], 0u) << node;
    EXPECT_EQ(chunk->m_minHeight, 3.0f * 32 - 2.0f * 32 + 50);
    EXPECT_EQ(chunk->m_maxHeight, 3.0f * 64 + 50);
    // The lowest sample is the bottom-left corner.
    EXPECT_EQ(chunk->m_peakField[0], VertexAt(0, 32));
    const float cameras[][3] = {{48, 16, 0}, {40, 2, -500}, {200, 200, 0}};
    for (const auto& c : cameras) {
        float camera[3];
        TrnTestCamera(terrain, c[0], c[1], c[2], camera);
        TrnChunkChooseBoxes(terrain, chunk, camera);
        EXPECT_EQ(chunk->m_box.count, 1u) << c[0];
    }
    // The shared vertices: corner positions, gradients and texture coordinates.
    const float* v = (const float*)terrain->m_update.m_vertices.Ptr() + SHARED_FLOATS * VertexAt(32, 32);
    EXPECT_EQ(v[0], 64.0f * 96);
    EXPECT_EQ(v[1], 64.0f * 96 - 32 * 96);
    EXPECT_EQ(v[2], 3.0f * 64 - 2.0f * 32 + 50);
    // Right of the border column the centre sample stands in.
    EXPECT_FLOAT_EQ(v[3], 3.0f / 96);
    EXPECT_FLOAT_EQ(v[4], 4.0f / 96);
    EXPECT_EQ(v[5], -2.0f);
    EXPECT_EQ(v[6], 2047.0f / 2048);
}

TEST(TrnLodTest, DistanceGivesTextureLevels) {
    struct Case {
        unsigned quality;
        float distance;
        unsigned level;
    };
    const Case cases[] = {{2, 0, 0},     {2, 3071, 0}, {2, 3072, 1}, {2, 9216, 3},
                          {2, 20000, 3}, {0, 1535, 0}, {0, 1536, 1}, {4, 6143, 1}};
    TerrainGuard guard = {TrnTestTerrain({64, 64}, [](unsigned, unsigned) { return 0.0f; })};
    Terrain* terrain = guard.terrain;
    Chunk* chunk = TrnChunkCreate(&terrain->m_chunkMgr, 0, 0);
    TrnChunkSetOrigin(chunk, 0, 0, terrain->m_rect);
    for (const Case& c : cases) {
        terrain->m_tex.quality = c.quality;
        // Right of the chunk, level with its middle.
        const float camera[3] = {chunk->m_origin[0] + 3072 + c.distance, chunk->m_origin[1] - 1536, 0};
        TrnChunkEvalDistance(chunk, terrain, camera);
        EXPECT_EQ(chunk->m_lodDistance, c.distance);
        EXPECT_EQ(chunk->m_texLevel, c.level) << c.quality << " " << c.distance;
        EXPECT_EQ(chunk->FlagTest(CHUNK_FLAG_FULL_BOXES), c.level == 0);
        EXPECT_EQ(chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL), c.level == 0 && c.quality >= 2);
    }
    // Entering full detail reports the change once and marks the detail pending.
    terrain->m_tex.quality = 2;
    const float inside[3] = {chunk->m_origin[0] + 100, chunk->m_origin[1] - 100, 0};
    const float far[3] = {chunk->m_origin[0] + 20000, chunk->m_origin[1], 0};
    TrnChunkEvalDistance(chunk, terrain, far);
    EXPECT_EQ(TrnChunkEvalDistance(chunk, terrain, inside), 1u);
    EXPECT_EQ(chunk->m_lodDistance, 0.0f);
    EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_DETAIL_PENDING));
    EXPECT_EQ(TrnChunkEvalDistance(chunk, terrain, inside), 0u);
}

// Noisy heights: every node has a large error.
float Rough(unsigned x, unsigned y) {
    uint32_t h = (x * 73856093u) ^ (y * 19349663u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (float)(h % 4000);
}

TEST(TrnLodTest, RoughRootAlwaysSplits) {
    TerrainGuard guard = {TrnTestTerrain({64, 64}, Rough)};
    Terrain* terrain = guard.terrain;
    Chunk* chunk = TrnTestBuildChunk(terrain, 0, 0);
    EXPECT_GT(chunk->m_errorField[0], 40u);
    float camera[3];
    TrnTestCamera(terrain, 1e6f, -1e6f, -1e5f, camera);
    TrnChunkChooseBoxes(terrain, chunk, camera);
    EXPECT_TRUE(TrnBoxIsSplit(&chunk->m_box, 0));
}

// Builds the 2 x 2 chunks of a 64 x 64 terrain and chooses their boxes for the camera.
struct Grid2x2 {
    Terrain* terrain;
    Chunk* chunks[4];
    explicit Grid2x2(const TrnHeightFn& height) {
        terrain = TrnTestTerrain({64, 64}, height);
        for (unsigned i = 0; i < 4; ++i)
            chunks[i] = TrnTestBuildChunk(terrain, i % 2, i / 2);
    }
    ~Grid2x2() { TrnDestroy(terrain); }
    // Decimation phases as the Decimate task runs them, with a budget that never runs out.
    void Decimate() {
        Task task = {};
        int64_t units = INT64_MAX;
        while (task.phase != 2 || terrain->m_update.m_decimateList.Count())
            TrnDecimate(terrain, &task, &units);
    }
    std::vector<ChunkCoord> DecimateList() const {
        const TArray<ChunkCoord>& list = terrain->m_update.m_decimateList;
        return std::vector<ChunkCoord>(list.Ptr(), list.Ptr() + list.Count());
    }
};

// The triangles drawn over the chunk square cover it exactly once: their areas add up to the square's.
unsigned TwiceArea(const Chunk* chunk) {
    unsigned twice = 0;
    for (unsigned i = 0; i + 2 < chunk->m_indexBuffer.count + 0; i += 3) {
        const uint16_t* t = chunk->m_indexBuffer.indices + i;
        int ax = s_lod.s_vertexXY[t[0]][0], ay = s_lod.s_vertexXY[t[0]][1];
        int bx = s_lod.s_vertexXY[t[1]][0] - ax, by = s_lod.s_vertexXY[t[1]][1] - ay;
        int cx = s_lod.s_vertexXY[t[2]][0] - ax, cy = s_lod.s_vertexXY[t[2]][1] - ay;
        twice += (unsigned)std::abs(bx * cy - by * cx);
    }
    return twice;
}

TEST(TrnLodTest, FirstTriangulationMarksNeighboursAndCoversTheChunk) {
    Grid2x2 grid(Rough);
    Terrain* terrain = grid.terrain;
    float camera[3];
    TrnTestCamera(terrain, 16, 16, -200, camera);
    terrain->m_tex.quality = 0;
    // Far enough for no full boxes: the metric decides.
    TrnTestCamera(terrain, 20, 10, -200, camera);
    for (Chunk* chunk : grid.chunks)
        TrnChunkEvalDistance(chunk, terrain, camera);
    for (Chunk* chunk : grid.chunks)
        chunk->m_flags &= ~(CHUNK_FLAG_FULL_BOXES | CHUNK_FLAG_FULL_DETAIL);
    // The first chunk's choice queues it and all its built neighbours (untriangulated: mask 15).
    TrnChunkChooseBoxes(terrain, grid.chunks[0], camera);
    std::vector<ChunkCoord> list = grid.DecimateList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].x, 1u);
    EXPECT_EQ(list[2].y, 1u);
    for (unsigned i = 1; i < 4; ++i)
        TrnChunkChooseBoxes(terrain, grid.chunks[i], camera);
    grid.Decimate();
    for (Chunk* chunk : grid.chunks) {
        EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED | CHUNK_FLAG_AWAITING_TRIANGULATION));
        EXPECT_GT(chunk->m_box.count, 1u);
        ASSERT_TRUE(chunk->m_indexBuffer.indices);
        EXPECT_EQ(TwiceArea(chunk), 2u * 32 * 32);
        EXPECT_EQ(chunk->m_indexBuffer.vertexCount,
                  1u + *std::max_element(chunk->m_indexBuffer.indices,
                                         chunk->m_indexBuffer.indices + chunk->m_indexBuffer.count));
    }
    // Splits never cross the map border: no chunk sends anything beyond it.
    EXPECT_EQ(grid.chunks[0]->m_edgeSplits[0].nodes.Count(), 0u);
    EXPECT_EQ(grid.chunks[0]->m_edgeSplits[2].nodes.Count(), 0u);
    EXPECT_EQ(grid.chunks[3]->m_edgeSplits[1].nodes.Count(), 0u);
    EXPECT_EQ(grid.chunks[3]->m_edgeSplits[3].nodes.Count(), 0u);
}

TEST(TrnLodTest, NeighbourThatLosesASplitIsTriangulatedAgain) {
    // Rough on the left, flat on the right: the flat chunks stitch to their fine left neighbours, and the top
    // one hands splits on to the one below it.
    Grid2x2 grid([](unsigned x, unsigned y) { return x < 32 ? Rough(x, y) : 0.0f; });
    Terrain* terrain = grid.terrain;
    terrain->m_tex.quality = 0;
    float camera[3];
    TrnTestCamera(terrain, 16, 16, -100, camera);
    for (Chunk* chunk : grid.chunks)
        TrnChunkChooseBoxes(terrain, chunk, camera);
    grid.Decimate();
    Chunk* topRight = grid.chunks[1];
    Chunk* bottomRight = grid.chunks[3];
    ASSERT_GT(topRight->m_edgeSplits[3].nodes.Count(), 0u);
    // The left chunk turns coarse: the top-right chunk loses the splits it passed down, and the chunk below is
    // triangulated afresh in the same decimation rather than only stitched.
    TrnBoxEmpty(&grid.chunks[0]->m_box);
    terrain->m_update.m_decimateList.Add({1, 0});
    topRight->m_flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
    Task task = {};
    int64_t units = INT64_MAX;
    TrnDecimate(terrain, &task, &units);
    EXPECT_EQ(topRight->m_edgeSplits[3].nodes.Count(), 0u);
    std::vector<ChunkCoord> list = grid.DecimateList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].x, 1u);
    EXPECT_EQ(list[1].y, 1u);
    EXPECT_FALSE(bottomRight->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION));
}

} // namespace TrnLodTestFile
