// The world map view's rules: mission points over the test maps, and the explored cells as the fog geometry and
// the satellite blocks show them, including grids the server sends short or empty.
#include "Ui/Game/Map/GmMapView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Engine/Gr/GrGeoset.h"

namespace GmMapViewTest {

// A grid of the given width whose cells in the list are explored.
struct Grid {
    TArray<uint32_t> bits;
    GmMapExplored explored;
    Grid(uint32_t width, uint32_t height, std::initializer_list<std::pair<unsigned, unsigned>> cells) {
        bits.SetCount(width / 32 * height);
        std::memset(bits.Ptr(), 0, bits.Count() * sizeof(uint32_t));
        for (auto [x, y] : cells)
            bits[y * (width / 32) + x / 32] |= 1u << (x % 32);
        explored = {{width, height}, &bits};
    }
};

TEST(GmMapView, ExploredCellsAreBitsOfRowWords) {
    Grid grid(256, 8, {{40, 3}});
    EXPECT_EQ(grid.bits[25], 1u << 8);
    EXPECT_TRUE(GmMapViewIsExplored(grid.explored, 40, 3));
    EXPECT_FALSE(GmMapViewIsExplored(grid.explored, 41, 3));
    // Outside the grid, past a grid the server cut short, and without a grid nothing is explored.
    EXPECT_FALSE(GmMapViewIsExplored(grid.explored, -1, 3));
    EXPECT_FALSE(GmMapViewIsExplored(grid.explored, 256, 3));
    grid.bits.Trunc(20);
    EXPECT_FALSE(GmMapViewIsExplored(grid.explored, 40, 3));
    GmMapExplored none = {{0, 0}, &grid.bits};
    EXPECT_FALSE(GmMapViewIsExplored(none, 0, 0));
    EXPECT_EQ(GmMapViewExploredNeighbours(none, 0, 0), 0u);
}

// A cell explored alone covers a quarter of each corner and gives its block alpha 3; a fully explored
// neighbourhood gives 15; an unexplored neighbourhood leaves the block transparent; a half-explored side ramps.
TEST(GmMapView, NeighbourhoodsShadeCornersAndSatelliteBlocks) {
    Grid alone(64, 4, {{5, 1}});
    unsigned mask = GmMapViewExploredNeighbours(alone.explored, 5, 1);
    EXPECT_EQ(mask, 1u << 4);
    float corners[4];
    GmMapViewFogCorners(mask, corners);
    for (float c : corners)
        EXPECT_EQ(c, 0.25f);
    uint8_t alpha[8];
    GmMapViewFogBlockAlpha(mask, alpha);
    for (uint8_t a : alpha)
        EXPECT_EQ(a, 0x33);
    EXPECT_EQ(GmMapViewExploredNeighbours(alone.explored, 7, 1), 0u);
    GmMapViewFogBlockAlpha(0, alpha);
    for (uint8_t a : alpha)
        EXPECT_EQ(a, 0);
    GmMapViewFogBlockAlpha(0x1FF, alpha);
    for (uint8_t a : alpha)
        EXPECT_EQ(a, 0xFF);
    // The left column explored (bits 0, 3, 6): left corners 0.5, right 0; each row falls from 7 to 1.
    GmMapViewFogCorners(0x49, corners);
    EXPECT_EQ(corners[0], 0.5f);
    EXPECT_EQ(corners[1], 0.0f);
    GmMapViewFogBlockAlpha(0x49, alpha);
    for (unsigned row = 0; row < 4; ++row) {
        EXPECT_EQ(alpha[2 * row], 0x57) << row; // texels 0 and 1: 7, 5
        EXPECT_EQ(alpha[2 * row + 1], 0x13) << row;
    }
    // Cells at the grid's edge count their outside neighbours as unexplored.
    Grid corner(32, 2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    EXPECT_EQ(GmMapViewExploredNeighbours(corner.explored, 0, 0), 0x1B0u);
}

// 16 x 16 cells of four vertices: 1024 vertices and 1536 indices; a cell's corners carry their coverage on the
// second pair, and the chunk's picture is mapped across the first.
TEST(GmMapView, FogGeosetOfOneChunk) {
    Grid grid(64, 32, {{17, 18}});
    HGrGeoset geoset = GmMapViewBuildFogGeoset(grid.explored, 1, 1);
    const GrGeosetData& data = *IGrGeosetResolve(geoset)->m_data;
    ASSERT_EQ(data.vertexCount, 1024u);
    ASSERT_EQ(data.index.Count(), 1536u);
    EXPECT_EQ(data.fvf, 0x301u);
    const float* v = (const float*)data.vertex.Ptr();
    auto vertex = [&](unsigned cellRow, unsigned cellColumn, unsigned corner) {
        return v + 7 * (4 * (cellRow * 16 + cellColumn) + corner);
    };
    // Cell (17, 18) is row 2, column 1 of chunk (1, 1): its top-left corner at map pixel (544, 576).
    const float* topLeft = vertex(2, 1, 0);
    EXPECT_EQ(topLeft[0], 544.0f);
    EXPECT_EQ(topLeft[1], -576.0f);
    EXPECT_EQ(topLeft[3], 1.0f / 16);
    EXPECT_EQ(topLeft[4], 2.0f / 16);
    EXPECT_EQ(topLeft[5], 0.25f);
    const float* bottomRight = vertex(2, 1, 3);
    EXPECT_EQ(bottomRight[0], 576.0f);
    EXPECT_EQ(bottomRight[1], -608.0f);
    EXPECT_EQ(bottomRight[6], 0.25f);
    EXPECT_EQ(vertex(2, 2, 0)[5], 0.25f); // the right neighbour's top-left touches the explored cell
    EXPECT_EQ(vertex(2, 2, 1)[5], 0.0f);
    const uint16_t first[6] = {0, 3, 2, 0, 1, 3};
    EXPECT_EQ(std::memcmp(data.index.Ptr(), first, sizeof(first)), 0);
    EXPECT_EQ(data.index[1535], 1023);
    HandleClose(geoset);
}

} // namespace GmMapViewTest
