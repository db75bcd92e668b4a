#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/Agent/TestKit/AgTestKit.h"

using IAgent::AgAgent;

// Standing agents of bounding radius 20 in both worlds, created at time 0; both clocks then stand at 100.
static void Place(AgTestKit& kit, AgentId id, float x, float y, unsigned flags = AGENT_FLAG_COLLIDE) {
    IAgent::CreateFields fields = AgTestKit::Standing(id, 1, x, y);
    fields.flags = flags;
    ASSERT_TRUE(kit.Create(fields));
}

static void Start(AgTestKit& kit) {
    kit.Advance(WORLD_SYNC, 100);
    kit.Advance(WORLD_DISPLAYED, 100);
    kit.records.clear();
}

static void Move(AgAgent* agent, float x, float y, AgentId targetAgent = 0) {
    agent->m_moveToken = 30 + agent->agentId;
    IAgent::MoveTo(agent, At(x, y), targetAgent, IAgent::PLANE_KEEP);
}

TEST(AgCollide, CombinedRadii) {
    struct Case {
        const char* name;
        unsigned otherDef;
        unsigned token, otherToken;
        bool targets; // the first moves to the second
        float radiusSq;
    };
    const Case cases[] = {
        {"team mates: twice the smaller team radius", 1, 5, 5, false, 400},
        {"no team: both radii and the spacing", 1, 0, 0, false, 11236},
        {"other teams", 1, 5, 6, false, 11236},
        {"a team mate as target", 1, 5, 5, true, 11236},
        {"other definitions: both radii", 2, 5, 5, false, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgTestKit kit;
        IAgent::CreateFields a = AgTestKit::Standing(1, 1, 1000, 1000);
        a.teamToken = c.token;
        a.teamRadius = 10;
        IAgent::CreateFields b = AgTestKit::Standing(2, c.otherDef, 3000, 3000);
        b.boundingRadius = 30;
        b.teamToken = c.otherToken;
        b.teamRadius = 20;
        ASSERT_TRUE(kit.Create(a));
        ASSERT_TRUE(kit.Create(b));
        AgAgent* first = kit.Agent(WORLD_SYNC, 1);
        AgAgent* second = kit.Agent(WORLD_SYNC, 2);
        if (c.targets) first->m_targetAgent = 2;
        EXPECT_EQ(IAgent::CombinedRadiusSq(first, second), c.radiusSq);
        EXPECT_EQ(IAgent::CombinedRadiusSq(second, first), c.radiusSq);
    }
}

// A move to an agent ends when the two touch (96 units: both radii and the spacing), naming that agent; the contact
// check falls at the end of the predicted time's 64-ms block.
TEST(AgCollide, ContactEndsAMoveToATargetAgent) {
    AgTestKit kit;
    Place(kit, 1, 1000, 1000);
    Place(kit, 2, 2000, 1000);
    Start(kit);
    AgAgent* mover = kit.Agent(WORLD_DISPLAYED, 1);
    Move(mover, 3000, 1000, 2);
    EXPECT_NEAR((int)(mover->m_timeRadiusEvent - 100), 9040, 1); // (1000 - 96) / 100 s
    kit.Advance(WORLD_DISPLAYED, 9100);
    EXPECT_FALSE(mover->IsMoving());
    EXPECT_NEAR(mover->m_point.position.x, 1905.1f, 0.01f); // at 9151 ms, 94.9 units from the other
    ASSERT_EQ(kit.records.size(), 1u);
    const AgentNotify& notify = kit.records[0].notify;
    EXPECT_EQ(notify.type, AGENT_NOTIFY_MOVE_DONE);
    EXPECT_EQ(notify.agent, 1u);
    EXPECT_EQ(notify.otherAgent, 2u);
    EXPECT_EQ(notify.otherDef, 1u);
    EXPECT_EQ(((const AgTestObject*)notify.otherObject)->agent, 2u);
    EXPECT_EQ(notify.value, 31u);
}

TEST(AgCollide, StandingAgentsNeverCollide) {
    AgTestKit kit;
    Place(kit, 1, 1000, 1000);
    Place(kit, 2, 1010, 1000);
    Start(kit);
    IAgent::SetPoint(kit.Agent(WORLD_DISPLAYED, 2), At(1005, 1000));
    kit.Advance(WORLD_DISPLAYED, 60000);
    for (AgentId id : {1u, 2u}) {
        const AgAgent* agent = kit.Agent(WORLD_DISPLAYED, id);
        EXPECT_EQ(agent->m_timeRadiusEvent, 0u);
        EXPECT_FALSE(agent->IsLinked());
    }
    EXPECT_TRUE(kit.records.empty());
}

// An agent moving away from another is left alone; only a teleport forces its check, which then finds the other
// behind it.
TEST(AgCollide, MovingAwayIsIgnoredUnlessForced) {
    AgTestKit kit;
    Place(kit, 1, 1000, 1000);
    Start(kit);
    AgAgent* mover = kit.Agent(WORLD_DISPLAYED, 1);
    Move(mover, 3000, 1000);
    kit.Advance(WORLD_SYNC, 5000);
    kit.Advance(WORLD_DISPLAYED, 5000); // at 1500
    Place(kit, 2, 1450, 1000);          // touching it from behind
    EXPECT_EQ(mover->m_timeRadiusEvent, 0u);
    IAgent::SetPoint(kit.Agent(WORLD_DISPLAYED, 2), At(1450, 1000));
    EXPECT_EQ(mover->m_timeRadiusEvent, 5101u);
    kit.Deliver();
    kit.records.clear();
    kit.Advance(WORLD_DISPLAYED, 20000);
    EXPECT_EQ(mover->m_point.position, (AgentVec2{3000, 1000}));
    ASSERT_EQ(kit.records.size(), 1u);
    EXPECT_EQ(kit.records[0].notify.type, AGENT_NOTIFY_MOVE_DONE);
}

// An agent placed in a mover's way brings the mover's contact check forward alike, whether a crowd stands near (the
// movers then come from the world's list of them) or walks far off (they come from the cells); the list holds
// exactly the agents that move as they start, stop and go.
TEST(AgCollide, PlacedAgentBringsAMoversCheckForward) {
    unsigned due[2] = {};
    for (bool crowdWalks : {false, true}) {
        SCOPED_TRACE(crowdWalks);
        AgTestKit kit;
        Place(kit, 1, 1000, 1000);
        for (AgentId id = 10; id < 30; ++id)
            Place(kit, id, crowdWalks ? 4500.0f + 50 * (float)(id - 10) : 1000.0f + 50 * (float)(id - 10),
                  crowdWalks ? 5000 : 3000);
        Start(kit);
        if (crowdWalks) {
            for (AgentId id = 10; id < 30; ++id)
                Move(kit.Agent(WORLD_DISPLAYED, id), 4500.0f + 50 * (float)(id - 10), 6000);
        }
        AgAgent* mover = kit.Agent(WORLD_DISPLAYED, 1);
        Move(mover, 3000, 1000);
        EXPECT_EQ(mover->m_timeRadiusEvent, 0u);
        Place(kit, 2, 2000, 1000);
        due[crowdWalks] = mover->m_timeRadiusEvent;
        EXPECT_NE(due[crowdWalks], 0u);

        auto expectListed = [&] {
            const TArray<AgentId>& moving = kit.Context()->world[WORLD_DISPLAYED].moving;
            std::vector<AgentId> listed(moving.Ptr(), moving.Ptr() + moving.Count());
            std::sort(listed.begin(), listed.end());
            std::vector<AgentId> movers;
            for (AgentId id = 1; id < kit.ArrayCount(WORLD_DISPLAYED); ++id) {
                const AgAgent* agent = kit.Agent(WORLD_DISPLAYED, id);
                if (agent && agent->IsMoving()) movers.push_back(id);
            }
            EXPECT_EQ(listed, movers);
            for (unsigned index = 0; index < moving.Count(); ++index)
                EXPECT_EQ(kit.Agent(WORLD_DISPLAYED, moving[index])->m_movingIndex, index);
        };
        expectListed();
        kit.Remove(10);
        kit.Deliver();
        if (crowdWalks) IAgent::StopMove(kit.Agent(WORLD_DISPLAYED, 12));
        expectListed();
        kit.Advance(WORLD_DISPLAYED, 20000);
        expectListed();
    }
    EXPECT_EQ(due[0], due[1]);
}

// A mover from (1000, 1000) to (2000, 1000) meets a circle obstacle whose centre lies 40 units right of its way: it
// touches it at about x 1444, and a detour point lies 40 units to the left, 80 from the centre.
TEST(AgCollide, DetourAroundAMapObstacle) {
    enum Outcome { DETOUR, KEEPS_SEGMENT, STOPS };
    struct Case {
        const char* name;
        float circleX;
        unsigned flags;
        void (*setUp)(AgTestKit&);
        Outcome outcome;
    };
    const Case cases[] = {
        {"the left is open", 1500, 0, [](AgTestKit&) {}, DETOUR},
        {"the left is off the walkable area", 1500, 0, [](AgTestKit& kit) { kit.map.walkable.y1 = 1020; },
         KEEPS_SEGMENT},
        {"the left lies on another plane", 1500, 0,
         [](AgTestKit& kit) {
             kit.map.planes.push_back({1400, 1030, 1500, 1050, 3});
         },
         KEEPS_SEGMENT},
        {"an agent beside the way", 1500, 0, [](AgTestKit& kit) { Place(kit, 3, 1444, 1090, 0); }, KEEPS_SEGMENT},
        {"the target within the obstacle's reach", 1980, 0, [](AgTestKit&) {}, STOPS},
        {"always avoiding: no detour reaches it, but it goes on", 1980, AGENT_FLAG_ALWAYS_AVOID, [](AgTestKit&) {},
         KEEPS_SEGMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgTestKit kit;
        kit.map.circles.push_back({c.circleX, 960, 50});
        Place(kit, 1, 1000, 1000, AGENT_FLAG_COLLIDE | c.flags);
        c.setUp(kit);
        Start(kit);
        AgAgent* mover = kit.Agent(WORLD_DISPLAYED, 1);
        Move(mover, 2000, 1000);
        // Touching: 57.45 units short of the centre's x (reach 70, 40 off the line).
        float touchMs = (c.circleX - 57.45f - 1000) * 10;
        EXPECT_NEAR((int)(mover->m_timeObstacleEvent - 100), touchMs, 1);
        kit.Advance(WORLD_DISPLAYED, (unsigned)touchMs + 70);
        // Where it stood when the check (at the end of its 64-ms block) found it touching.
        float x = mover->m_point.position.x;
        switch (c.outcome) {
        case DETOUR:
            EXPECT_NEAR(x, c.circleX - 57.45f, 6.5f);
            EXPECT_TRUE(mover->m_flags & INTERNAL_FLAG_DETOUR);
            EXPECT_EQ(mover->m_segmentPoint.position, (AgentVec2{x, 1040}));
            EXPECT_EQ(mover->m_segmentPoint.plane, 0u);
            EXPECT_EQ(mover->m_avoidCount, 1u);
            break;
        case KEEPS_SEGMENT:
            EXPECT_FALSE(mover->m_flags & INTERNAL_FLAG_DETOUR);
            EXPECT_TRUE(mover->IsMoving());
            EXPECT_EQ(mover->m_segmentPoint.position, (AgentVec2{2000, 1000}));
            EXPECT_EQ(mover->m_timeObstacleEvent, 0u);
            break;
        case STOPS:
            EXPECT_NEAR(x, c.circleX - 57.45f, 6.5f);
            EXPECT_FALSE(mover->IsMoving());
            ASSERT_EQ(kit.records.size(), 1u);
            EXPECT_EQ(kit.records[0].notify.type, AGENT_NOTIFY_MOVE_STOPPED);
            EXPECT_EQ(kit.records[0].notify.value, 31u);
            break;
        }
        EXPECT_GT(kit.map.Count("MapTraceObstacle"), 0u);
    }
}

// Six detours may be chained; the seventh is not tried: against an agent the move ends, against a map obstacle it
// keeps its segment. Turning back toward the target restarts the count.
TEST(AgCollide, DetourLimit) {
    struct Case {
        const char* name;
        bool agentInTheWay;
        unsigned count; // detours already chained
    };
    const Case cases[] = {
        {"sixth around an obstacle", false, 5},
        {"seventh around an obstacle", false, 6},
        {"sixth around an agent", true, 5},
        {"seventh around an agent", true, 6},
        {"a server's count at the top never wraps", false, ~0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgTestKit kit;
        Place(kit, 1, 1000, 1000);
        if (c.agentInTheWay)
            Place(kit, 2, 1500, 1000);
        else
            kit.map.circles.push_back({1500, 960, 50});
        Start(kit);
        AgAgent* mover = kit.Agent(WORLD_DISPLAYED, 1);
        Move(mover, 2000, 1000);
        mover->m_avoidCount = c.count;
        kit.Advance(WORLD_DISPLAYED, 4500);
        EXPECT_EQ(mover->m_avoidCount, c.count == ~0u ? c.count : c.count + 1);
        bool detour = c.count < IAgent::AVOID_LIMIT;
        EXPECT_EQ((mover->m_flags & INTERNAL_FLAG_DETOUR) != 0, detour);
        EXPECT_EQ(mover->IsMoving(), detour || !c.agentInTheWay);
        if (!detour && c.agentInTheWay) {
            ASSERT_EQ(kit.records.size(), 1u);
            EXPECT_EQ(kit.records[0].notify.type, AGENT_NOTIFY_MOVE_STOPPED);
        }
        if (detour) {
            kit.Advance(WORLD_DISPLAYED, 1200); // the detour point reached
            EXPECT_FALSE(mover->m_flags & INTERNAL_FLAG_DETOUR);
            EXPECT_EQ(mover->m_avoidCount, 0u);
            EXPECT_EQ(mover->m_segmentPoint.position, (AgentVec2{2000, 1000}));
        }
    }
}

// The test map meets circles at their exact times, and its path distances reach 500 units past the distance asked.
TEST(AgTestMap, Answers) {
    AgTestMap map;
    map.circles.push_back({1000, 0, 50});
    const float start[2] = {0, 0}, toward[2] = {100, 0}, away[2] = {-100, 0}, clip[4] = {-2048, -2048, 2048, 2048};
    float center[2];
    float radius;
    EXPECT_NEAR(MapTraceObstacle(start, toward, 20, clip, center, &radius), 9.3f, 1e-4f);
    EXPECT_EQ(center[0], 1000.0f);
    EXPECT_EQ(radius, 50.0f);
    EXPECT_EQ(MapTraceObstacle(start, away, 20, clip, center, &radius), HUGE_VALF);
    EXPECT_FALSE(MapIsPathPointFree({1000, 40, 0, 0}));
    EXPECT_TRUE(MapIsPathPointFree({1000, 60, 0, 0}));
    EXPECT_FALSE(MapIsPathPointFree({-1, 60, 0, 0}));
    const MapPosition a = {100, 100, 0, 0}, b = {100, 700, 0, 0};
    EXPECT_EQ(MapGetPathDistance(a, b, 300, false), 301.0f); // found within 800, beyond 300
    EXPECT_EQ(MapGetPathDistance(a, b, 50, false), 51.0f);   // not found within 550
    EXPECT_EQ(MapGetPathDistance(b, a, 1000, false), 600.0f);
    EXPECT_EQ(map.Count("MapGetPathDistance"), 3u);
    EXPECT_EQ(map.queries.size(), 8u);
}
