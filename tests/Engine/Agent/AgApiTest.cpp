// The engine's interface as the client's modules call it.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Agent/TestKit/AgTestKit.h"

using IAgent::AgAgent;

// A removed agent is no longer valid to the displayed world, while WORLD_SYNC answers for it until its deletion.
TEST(AgApi, RemovedAgentUntilItsDeletion) {
    AgTestKit kit;
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(5, 3, 100, 100)));
    kit.Deliver();
    void* object = kit.records.at(0).notify.object;
    kit.Remove(5);
    EXPECT_EQ(AgentIsValid(5), 0u);
    unsigned def = 0;
    void* found = nullptr;
    EXPECT_EQ(AgentGetDef(5, &def, &found), 1u);
    EXPECT_EQ(def, 3u);
    EXPECT_EQ(found, object);
    kit.Deliver();
    for (AgentId id : {5u, 99u, 0xFFFFFFFFu}) {
        def = 7;
        found = &def;
        EXPECT_EQ(AgentGetDef(id, &def, &found), 0u);
        EXPECT_EQ(def, 0u);
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(AgentIsValid(id), 0u);
    }
}

// Rates are clamped into 0.0314..62.83 radians per second: a quarter turn takes 25 ms or 50 s.
TEST(AgApi, RotationRateIsClamped) {
    struct Case {
        float rate;
        double used;
        unsigned ms;
    };
    for (const Case& c : {Case{100, 62.831856, 25}, Case{0.001f, 0.03141593, 50000}, Case{1, 1, 1571}}) {
        SCOPED_TRACE(c.rate);
        AgTestKit kit;
        ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 100, 100)));
        AgentRotateTo(1, 1.5707964f, c.rate, 3);
        EXPECT_NEAR(kit.Agent(WORLD_DISPLAYED, 1)->m_timeStopRotation, c.ms, 1);
        EXPECT_FALSE(kit.Agent(WORLD_SYNC, 1)->m_timeStopRotation);
        unsigned half = c.ms / 2;
        kit.Advance(WORLD_DISPLAYED, half);
        AgentVec2 facing;
        AgentGetFacing(&facing, 1);
        EXPECT_NEAR(std::atan2(facing.y, facing.x), c.used * half / 1000, 0.001);
    }
}

// With delivery the agents are gone on return, their objects released; without, they wait for the next delivery.
TEST(AgApi, ClearAll) {
    for (bool update : {true, false}) {
        SCOPED_TRACE(update);
        AgTestKit kit;
        for (AgentId id : {2u, 9u})
            ASSERT_TRUE(kit.Create(AgTestKit::Standing(id, 1, 100.0f * (float)id, 100)));
        AgentClearAll(update);
        EXPECT_EQ(kit.liveObjects, update ? 0u : 2u);
        EXPECT_EQ(AgentIsValid(2) + AgentIsValid(9), 0u);
        AgentAdvanceTime(0);
        EXPECT_EQ(kit.liveObjects, 0u);
        for (unsigned world = 0; world < AGENT_WORLDS; ++world) {
            EXPECT_FALSE(kit.Agent(world, 2));
            EXPECT_FALSE(kit.Agent(world, 9));
        }
        EXPECT_EQ(kit.Context()->track.agentCount, 0u);
    }
}

// The player's commands: the displayed twin moves at once, WORLD_SYNC waits for the server.
TEST(AgApi, MoveToPredicts) {
    AgTestKit kit;
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 100, 100)));
    AgentMoveTo(1, {{300, 100}, 0}, 0.5f, 1, 11);
    EXPECT_TRUE(kit.Context()->track.entries[1].clientControlled);
    EXPECT_FALSE(kit.Agent(WORLD_SYNC, 1)->IsMoving());
    AgAgent* shown = kit.Agent(WORLD_DISPLAYED, 1);
    EXPECT_EQ(shown->m_timeStopMovement, 4000u);
    AgentVec2 velocity;
    AgentGetMoveVector(&velocity, 1);
    EXPECT_EQ(velocity, (AgentVec2{50, 0}));
    kit.Advance(WORLD_DISPLAYED, 2000);
    AgentVec2 point;
    AgentGetPoint(&point, 1);
    EXPECT_NEAR(point.x, 200, 0.01);
    EXPECT_EQ(point.y, 100);
    AgentStop(1, 12);
    kit.Deliver();
    ASSERT_FALSE(kit.records.empty());
    EXPECT_EQ(kit.records.back().notify.type, AGENT_NOTIFY_MOVE_STOPPED);
    EXPECT_EQ(kit.records.back().notify.value, 12u);
}

// Each check reports the text that names it, whatever the code tests.
TEST(AgApiDeathTest, CallersMistakesAreFatal) {
    AgTestKit kit;
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 100, 100)));
    const struct {
        const char* report;
        void (*call)();
    } cases[] = {
        {"id < agents.Count\\(\\)",
         [] {
             AgentPoint point;
             AgentGetPosition(&point, 2);
         }},
        {"infinity \\|\\| \\(targetAngle >= -PI\\)", [] { AgentRotateTo(1, -3.2f, 1, 0); }},
        {"infinity \\|\\| \\(targetAngle <= PI\\)", [] { AgentRotateTo(1, 3.2f, 1, 0); }},
        {"rotationRate > 0", [] { AgentRotateTo(1, 1, 0, 0); }},
        {"targetPoint.position != AGENT_INVALID_POSITION",
         [] {
             AgentMoveTo(1, {AGENT_INVALID_POSITION, 0}, 0.5f, 0, 0);
         }},
    };
    for (const auto& c : cases)
        EXPECT_DEATH(c.call(), std::string("Assertion: ") + c.report + "\n") << c.report;
}
