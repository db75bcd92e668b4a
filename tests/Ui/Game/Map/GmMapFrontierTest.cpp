// The frontier between the two sides' locations: the traced line, the ribbons along it and where they fade, with
// the settings the world map uses.
#include "Ui/Game/Map/GmMapFrontier.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Support/LogCapture.h"

namespace GmMapFrontierTest {

// The world map's frontier: near scale 20, falloff from 500 to 1000, raster cell 25, ribbons from 0.17 to 0.18.
struct Frontier : CMapFrontier {
    Frontier() {
        SetFalloff(20, 500, 1000, 0);
        SetCellSize(25);
        SetAlphaThresholds(0.17f, 0.18f);
    }
};

// The strips of a side's ribbons: each starts with two vertices of its own before its quads.
unsigned Strips(const GmMapRibbons& r) {
    return (r.vertices.Count() - 2 * (r.indices.Count() / 6)) / 2;
}

TEST(GmMapFrontier, OneSideAloneHasNoFrontier) {
    Frontier frontier;
    frontier.SetControlPoint(1, 0, {0, 0});
    frontier.SetControlPoint(2, 0, {110, 0});
    GmMapRibbons ribbons;
    frontier.BuildRibbons(0, &ribbons);
    EXPECT_EQ(ribbons.vertices.Count(), 0u);
    EXPECT_EQ(ribbons.indices.Count(), 0u);
}

// Two facing pairs of locations 600 apart: the line runs midway between the sides; it is drawn only where the other
// side is strong, so one chain gives two strips, each side's ribbon lying on its own side of the line.
TEST(GmMapFrontier, RibbonsFollowTheLineWhereTheOtherSideIsStrong) {
    Frontier frontier;
    frontier.SetControlPoint(1, 0, {0, -300});
    frontier.SetControlPoint(2, 0, {0, 300});
    frontier.SetControlPoint(3, 1, {110, -300});
    frontier.SetControlPoint(4, 1, {110, 300});
    for (unsigned side = 0; side < MAP_FRONTIER_SIDES; ++side) {
        SCOPED_TRACE(side);
        GmMapRibbons ribbons;
        frontier.BuildRibbons(side, &ribbons);
        ASSERT_GT(ribbons.indices.Count(), 0u);
        EXPECT_EQ(Strips(ribbons), 2u);
        for (unsigned i = 0; i < ribbons.vertices.Count(); ++i) {
            const GmMapRibbonVertex& v = ribbons.vertices[i];
            ASSERT_GT(std::fabs(v.y), 150) << i; // nothing midway, where the other side is weak
            if (v.v == 0 && v.color >> 24 == 255) {
                EXPECT_NEAR(v.x, 55, 1) << i;
            }
            float outward = side == 0 ? 55 - v.x : v.x - 55;
            if (v.v == 1 && std::fabs(std::fabs(v.y) - 300) < 20) {
                EXPECT_NEAR(outward, 32, 2) << i;
            }
        }
    }
}

// A location whose owner goes away takes its point with it and marks the sides for a rebuild; setting what is
// already set changes nothing; a position that is not a number is refused with a log.
TEST(GmMapFrontier, ControlPointChangesMarkTheSides) {
    Frontier frontier;
    frontier.SetControlPoint(1, 0, {0, 0});
    frontier.SetControlPoint(2, 1, {110, 0});
    frontier.ClearDirty(0);
    frontier.ClearDirty(1);
    frontier.SetControlPoint(2, 1, {110.0005f, 0});
    EXPECT_FALSE(frontier.IsDirty(0));
    frontier.RemoveControlPoint(2);
    EXPECT_TRUE(frontier.IsDirty(0));
    EXPECT_TRUE(frontier.IsDirty(1));
    EXPECT_EQ(frontier.ControlPointCount(), 1u);
    GmMapRibbons ribbons;
    frontier.BuildRibbons(1, &ribbons);
    EXPECT_EQ(ribbons.indices.Count(), 0u);
    CLogCapture log;
    frontier.SetControlPoint(3, 1, {NAN, 0});
    EXPECT_EQ(frontier.ControlPointCount(), 1u);
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:Frontier: location 3 has no usable position"}));
}

// Raster samples fall on the control points here (the lattice runs through whole multiples of 25), one cell from
// the line: the ribbons stay finite.
TEST(GmMapFrontier, SamplesOnControlPointsStayFinite) {
    Frontier frontier;
    frontier.SetControlPoint(1, 0, {0, 0});
    frontier.SetControlPoint(2, 1, {30, 0});
    for (unsigned side = 0; side < MAP_FRONTIER_SIDES; ++side) {
        GmMapRibbons ribbons;
        frontier.BuildRibbons(side, &ribbons);
        ASSERT_GT(ribbons.indices.Count(), 0u);
        for (unsigned i = 0; i < ribbons.vertices.Count(); ++i) {
            const GmMapRibbonVertex& v = ribbons.vertices[i];
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.u)) << side << " " << i;
        }
    }
}

} // namespace GmMapFrontierTest
