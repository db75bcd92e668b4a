/*
 * Checks the grid of 2048-unit cells in which a world enters its agents. An agent covers a
 * rectangle of cells on two links, and a timed cell event enters it anew when it moves across a
 * cell edge. The tests create agents, read back their stored rectangles and event times, and ask
 * WORLD_SYNC's map which ids lie in a given rectangle. The last ones change the world's
 * dimensions, from which the grid is laid out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Support/LogCount.h"

using IAgent::CellRect;

// Widens the agent's compact rectangle to a CellRect, so that it can be compared with what the map
// functions return.
static CellRect Stored(const IAgent::AgAgent* agent, unsigned link) {
    const IAgent::CellRect8& rect = agent->m_cellRect[link];
    return {rect.x0, rect.y0, rect.x1, rect.y1};
}

// Returns the ids in ascending order, since the bit number is the agent id and the bits are walked
// upward. The bit array belongs to the context and is reused by each call, so the ids are copied
// out before returning.
static std::vector<AgentId> Query(AgTestKit& kit, unsigned link, const CellRect& rect) {
    TBitArray* result = &kit.Context()->query[0];
    IAgent::MapQuery(&kit.Context()->world[WORLD_SYNC].map, result, link, rect);
    std::vector<AgentId> ids;
    // FindSet takes the word to start at and a mask for that word. After bit 33 the search goes on
    // in word 1 with the lowest two bits masked off, so that bit 33 is not found again.
    for (int bit = result->FindSet(0, ~0u); bit >= 0;
         bit = result->FindSet((unsigned)(bit + 1) / 32, ~0u << ((bit + 1) % 32)))
        ids.push_back((AgentId)bit);
    return ids;
}

TEST(AgMap, CellRectKeepsTheSquareStrictlyInside) {
    struct Case {
        float x, y, radius;
        CellRect rect;
    };
    // The right and lower bounds are exclusive: the square from 2952 to 3048 lies in cell 1 alone
    // and gives 1 to 2.
    const Case cases[] = {
        {4106, 100, 10, {1, 0, 3, 1}}, // touches x = 4096: the cell below it is taken too
        {3000, 3000, 48, {1, 1, 2, 2}},
        {-10, -10, 5, {-1, -1, 0, 0}},
        {0, 0, 0, {-1, -1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        CellRect rect = IAgent::MapCellRect({{c.x, c.y}, 0}, c.radius);
        EXPECT_EQ(rect, c.rect);
        // The comparisons are strict, so a square that ends exactly on a cell edge must reach into
        // the neighbouring cell.
        EXPECT_LT(rect.x0 * 2048.0f, c.x - c.radius);
        EXPECT_GT(rect.x1 * 2048.0f, c.x + c.radius);
    }
}

TEST(AgMap, CellEventAloneSchedulesTheAgent) {
    AgTestKit kit;
    // x 3000 moving at -200 units/s; r0 = half the spacing of 56 + bounding radius 20 = 48.
    ASSERT_TRUE(kit.Create(AgTestKit::Moving(7, 1, 3000, 3000, {1000, 3000}, 10000, 0)));
    const IAgent::AgAgent* agent = kit.Agent(WORLD_SYNC, 7);
    EXPECT_EQ(agent->m_velocity.x, -200.0f);
    EXPECT_EQ(agent->m_timeCellEvent, 4520u); // (3000 - 48 - 2048) / 200 s
    EXPECT_EQ(agent->GetTargetMs(), 63u);     // the first checks, due at once
    // This runs the first checks and leaves the cell event as the next thing due. Its time, 4520,
    // lies in the block from 4480 to 4543.
    kit.Advance(WORLD_SYNC, 63);
    EXPECT_EQ(agent->GetTargetMs(), 4543u); // the end of the cell event's 64-ms block
    // Past the cell edge it is entered in the next cell to the left.
    kit.Advance(WORLD_SYNC, 4543 - 63);
    // At 4543 ms the agent is at about x 2091, so its square spans 2043 to 2139 and covers columns
    // 0 and 1.
    EXPECT_EQ(Stored(agent, 0), (CellRect{0, 1, 2, 2}));
    EXPECT_EQ(Query(kit, 0, {0, 1, 1, 2}), std::vector<AgentId>{7});
}

TEST(AgMap, CellEvents) {
    struct Case {
        const char* name;
        AgentVec2 velocity;
        unsigned cellEvent;
    };
    // With a reach of 48 around (1000, 1000), the way along y is 2048 - 48 - 1000 = 1000 units, or
    // 10 s at 100 units a second. On two axes the left edge is 952 units off and comes first: 952
    // / 200 = 4.76 s.
    const Case cases[] = {
        {"standing still", {0, 0}, 0},
        {"slow: capped at a minute", {0.01f, 0}, 60000},
        {"along y", {0, 100}, 10000},
        {"the nearer edge of two axes", {-200, 200}, 4760},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgTestKit kit;
        // The stop time of 100000 lies beyond the latest event expected, 60000, so the end of the
        // movement cannot come first.
        IAgent::CreateFields fields = AgTestKit::Moving(1, 1, 1000, 1000, {1000, 1000}, 100000, 0);
        fields.velocity = c.velocity;
        if (c.velocity.x == 0 && c.velocity.y == 0) fields = AgTestKit::Standing(1, 1, 1000, 1000);
        ASSERT_TRUE(kit.Create(fields));
        EXPECT_EQ(kit.Agent(WORLD_SYNC, 1)->m_timeCellEvent, c.cellEvent);
    }
}

TEST(AgMap, InvisibleAgentsAreOnlyOnTheWiderLink) {
    AgTestKit kit;
    IAgent::CreateFields hidden = AgTestKit::Standing(3, 1, 1000, 1000);
    hidden.flags = AGENT_FLAG_INVISIBLE;
    ASSERT_TRUE(kit.Create(hidden));
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(4, 1, 1100, 1000)));
    const IAgent::AgAgent* agent = kit.Agent(WORLD_SYNC, 3);
    EXPECT_EQ(Stored(agent, 0), (CellRect{}));
    EXPECT_EQ(Stored(agent, 1), IAgent::MapCellRect(agent->m_point, 48));
    // Agent 4 spans x 1052 to 1148, in the same cell as agent 3, so only the choice of link can
    // tell the two queries apart.
    const CellRect around = Stored(agent, 1);
    EXPECT_EQ(Query(kit, 0, around), std::vector<AgentId>{4});
    EXPECT_EQ(Query(kit, 1, around), (std::vector<AgentId>{3, 4}));
}

TEST(AgMap, QueriesAndRemovalsAtTheGridsEdges) {
    AgTestKit kit;
    // Cells (-1, -1) to (4, 4): agents near the far corner and near the origin.
    IAgent::CreateFields wide = AgTestKit::Standing(1, 1, 7000, 7000);
    // The reach becomes 2000 + 28 = 2028, so the square runs from 4972 to 9028. That would be
    // columns 2 to 5, but the grid ends at 4.
    wide.boundingRadius = 2000;
    ASSERT_TRUE(kit.Create(wide));
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(2, 1, 100, 100)));
    EXPECT_EQ(Stored(kit.Agent(WORLD_SYNC, 1), 0), (CellRect{2, 2, 4, 4})); // clamped to the grid
    // Query rectangles may stick out of the grid: the part inside is searched, and one wholly
    // outside finds nothing.
    EXPECT_EQ(Query(kit, 0, {3, 3, 9, 9}), std::vector<AgentId>{1});
    EXPECT_EQ(Query(kit, 0, {-20, -20, 1, 1}), std::vector<AgentId>{2});
    EXPECT_TRUE(Query(kit, 0, {-20, -20, -5, -5}).empty());
    kit.Remove(1);
    kit.Deliver();
    EXPECT_EQ(Query(kit, 0, {-1, -1, 4, 4}), std::vector<AgentId>{2});
    // This is the last of the 5 * 5 cells, with indices counted from -1. Agent 1 was alone in it,
    // and its list must give up its storage once empty.
    EXPECT_EQ(kit.Context()->world[WORLD_SYNC].map.links[0].cells[(3 - -1) * 5 + (3 - -1)].Capacity(), 0u);
}

// A map far from the origin has a grid without cell 0, where every unplaced agent's empty rectangle lies.
TEST(AgMap, GridAwayFromTheOrigin) {
    AgTestKit kit;
    ASSERT_TRUE(AgentSetWorldDims(20000, 20000, 30000, 30000));
    // Cells 9 to 16 span 18432 to 32768 units, which takes in the dimensions asked for.
    EXPECT_EQ(kit.Context()->world[WORLD_SYNC].map.m_dims, (CellRect{9, 9, 16, 16}));
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(5, 1, 25000, 25000)));
    kit.Remove(5);
    kit.Deliver();
    EXPECT_FALSE(kit.Agent(WORLD_SYNC, 5));
}

TEST(AgMap, WorldDimsBeyondTheCellsAreRefused) {
    AgTestKit kit;
    CLogCount errors(LOG_TYPE_ERROR);
    // The three calls are refused for different reasons: too wide for the cells, not a number, and
    // a left edge beyond the right one.
    EXPECT_FALSE(AgentSetWorldDims(0, 0, 300000, 6144));
    EXPECT_FALSE(AgentSetWorldDims(NAN, 0, 6144, 6144));
    EXPECT_FALSE(AgentSetWorldDims(6144, 0, 0, 6144));
    EXPECT_EQ(errors.Count(), 3u);
    // The earlier world and its grid stay in force after a refusal, so agents already entered keep
    // valid cells.
    EXPECT_EQ(kit.Context()->worldDims[2], 7168.0f);
    EXPECT_EQ(kit.Context()->world[WORLD_DISPLAYED].map.m_dims, (CellRect{-1, -1, 4, 4}));
}
