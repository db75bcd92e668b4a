// The server's agent messages, injected as the message layer hands them over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Support/LogCount.h"

using IAgent::AgAgent;
using namespace IAgent;

namespace {

unsigned Count(const AgTestKit& kit, unsigned type, AgentId id) {
    unsigned count = 0;
    for (const AgTestKit::Record& record : kit.records)
        count += record.notify.type == type && record.notify.agent == id;
    return count;
}

// A timer of a game-state module on the displayed clock, counting its firings.
struct CountedTimer : AgTimer {
    CountedTimer() : AgTimer(0) {}
    void OnTimer() override {
        ++fired;
        GetQueue()->Remove(GetHeapIndex());
    }
    unsigned fired = 0;
};

} // namespace

TEST(AgMsg, TimeAdvanceJumpsBeyondOneSecondOfLag) {
    struct Case {
        unsigned elapsed;
        unsigned displayedTime;
        int syncLag;
    };
    const Case cases[] = {{1000, 0, 1000}, {1001, 1001, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        AgTestKit kit;
        EXPECT_TRUE(kit.Inject(AgTimeMsg(c.elapsed)));
        EXPECT_EQ(kit.Time(WORLD_SYNC), c.elapsed);
        EXPECT_EQ(kit.Time(WORLD_DISPLAYED), c.displayedTime);
        EXPECT_EQ(kit.Context()->syncLag, c.syncLag);
    }
}

// A timer of a game-state module that keeps a period on the server's clock, as the observer's ranking does.
struct PeriodicTimer : AgTimer {
    PeriodicTimer() : AgTimer(0) {}
    void OnTimer() override {
        ++fired;
        AgTimerSet(this, GetTargetMs() + 5000);
    }
    unsigned fired = 0;
};

// Up to ten minutes a time message advances the server's clock, every period of a periodic timer firing; beyond,
// it is refused with one Error, so that no message makes the client fire a timer hundreds of thousands of times.
TEST(AgMsg, TimeAdvanceBeyondTenMinutesIsRefused) {
    struct Case {
        unsigned elapsed;
        unsigned fired;
        unsigned errors;
    };
    const Case cases[] = {{600000, 120, 0}, {600001, 0, 1}, {0x7FFFFFFF, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        AgTestKit kit;
        PeriodicTimer timer;
        AgTimerSet(&timer, 5000);
        CLogCount errors(LOG_TYPE_ERROR);
        EXPECT_TRUE(kit.Inject(AgTimeMsg(c.elapsed)));
        EXPECT_EQ(errors.Count(), c.errors);
        EXPECT_EQ(timer.fired, c.fired);
        EXPECT_EQ(kit.Time(WORLD_SYNC), c.errors ? 0 : c.elapsed);
    }
}

// More than 10 s ahead, the displayed world is sent half the clock on: every pending event fires once, and the next
// time message brings it level.
TEST(AgMsg, DisplayedWorldFarAheadRunsEveryEventOnce) {
    AgTestKit kit;
    kit.Advance(WORLD_DISPLAYED, 10001);
    ASSERT_TRUE(kit.Inject(AgTestKit::CreateRecord(AgTestKit::Moving(1, 1, 100, 100, {300, 100}, 2000, 0))));
    IAgent::CreateFields turning = AgTestKit::Standing(2, 1, 1000, 1000);
    turning.timeStopRotation = 3000;
    ASSERT_TRUE(kit.Inject(AgTestKit::CreateRecord(turning)));
    ASSERT_TRUE(kit.Inject(AgTestKit::CreateRecord(AgTestKit::Standing(3, 1, 2000, 2000))));
    const float inf = INFINITY;
    ASSERT_TRUE(kit.Inject({AGENT_SMSG_ROTATE_TO, 3, AgWord(inf), AgWord(1)}));
    CountedTimer timer;
    AgTimerSetDisplayed(&timer, kit.Time(WORLD_DISPLAYED) + 5000);
    kit.records.clear();

    EXPECT_TRUE(kit.Inject(AgTimeMsg(0)));
    EXPECT_EQ(kit.Time(WORLD_DISPLAYED), 10001u + 0x7FFFFFFF);
    EXPECT_EQ(kit.Context()->syncLag, 0);
    EXPECT_EQ(Count(kit, AGENT_NOTIFY_MOVE_DONE, 1), 1u);
    EXPECT_EQ(Count(kit, AGENT_NOTIFY_ROTATE_DONE, 2), 1u);
    EXPECT_EQ(Count(kit, AGENT_NOTIFY_ROTATE_DONE, 3), 1u);
    EXPECT_EQ(timer.fired, 1u);
    EXPECT_EQ(kit.Agent(WORLD_DISPLAYED, 1)->m_point.position, (AgentVec2{300, 100}));
    EXPECT_TRUE(kit.Agent(WORLD_SYNC, 1)->IsMoving());

    EXPECT_TRUE(kit.Inject(AgTimeMsg(0)));
    EXPECT_EQ(kit.Time(WORLD_DISPLAYED), kit.Time(WORLD_SYNC));
}

// Notifications pending when the clock is set go out first, on the old clocks.
TEST(AgMsg, TimeSetDeliversPendingNotificationsFirst) {
    AgTestKit kit;
    kit.Advance(WORLD_SYNC, 700);
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(4, 2, 100, 100)));
    std::vector<unsigned> timesAtDelivery;
    kit.onNotify = [&](const AgentNotify&) { timesAtDelivery.push_back(kit.Time(WORLD_SYNC)); };
    kit.Context()->syncLag = 400;
    kit.Context()->sinceTimeMsg = 900;
    EXPECT_TRUE(kit.Inject({AGENT_SMSG_TIME_SET, 5000}));
    EXPECT_EQ(timesAtDelivery, std::vector<unsigned>{700});
    EXPECT_EQ(kit.Time(WORLD_SYNC), 5000u);
    EXPECT_EQ(kit.Time(WORLD_DISPLAYED), 5000u);
    EXPECT_EQ(kit.Context()->syncLag, 0);
    EXPECT_EQ(kit.Context()->sinceTimeMsg, 0u);
}

// A clock set keeps what remains of each agent's movement in both worlds; the twin starts again from the server's
// agent.
TEST(AgMsg, TimeSetKeepsTheAgentsRemainingTimes) {
    AgTestKit kit;
    ASSERT_TRUE(kit.Inject(AgTestKit::CreateRecord(AgTestKit::Moving(1, 1, 100, 100, {600, 100}, 2000, 0))));
    ASSERT_TRUE(kit.Inject(AgTimeMsg(500)));
    const unsigned set = 0x60000000;
    EXPECT_TRUE(kit.Inject({AGENT_SMSG_TIME_SET, set}));
    EXPECT_EQ(kit.Agent(WORLD_SYNC, 1)->m_timeStopMovement, set + 1500);
    EXPECT_FALSE(kit.Context()->track.entries[1].history); // it belonged to the old clock
    for (unsigned world = 0; world < AGENT_WORLDS; ++world)
        EXPECT_EQ(PositionAt(kit.Agent(world, 1), set).position, (AgentVec2{225, 100})) << world;
    EXPECT_TRUE(kit.Inject(AgTimeMsg(1500)));
    kit.Advance(WORLD_DISPLAYED, 5000);
    for (unsigned world = 0; world < AGENT_WORLDS; ++world) {
        EXPECT_FALSE(kit.Agent(world, 1)->IsMoving()) << world;
        EXPECT_EQ(kit.Agent(world, 1)->m_point.position, (AgentVec2{600, 100})) << world;
    }
}

// The check is the XOR of the raw bit patterns of x, y, plane and velocity.
TEST(AgMsg, PositionCheck) {
    struct Case {
        float x;
        uint32_t check;
        bool warningsOff;
        unsigned errors;
    };
    const Case cases[] = {
        {1.0f, 0x7F800000, false, 0}, {1.0f, 0x7F800001, false, 1},
        {1.0f, 0x7F800001, true, 0},  {-0.0f, 0x40000000, false, 1}, // -0.0 is not +0.0
        {0.0f, 0x40000000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.check);
        AgTestKit kit;
        ASSERT_TRUE(kit.Create(AgTestKit::Standing(7, 1, c.x, 2.0f)));
        if (c.warningsOff) AgentDisableSyncCheck();
        CLogCount errors(LOG_TYPE_ERROR, u"Agent 7 position out of sync with server");
        CLogCount all(LOG_TYPE_ERROR);
        EXPECT_TRUE(kit.Inject({AGENT_SMSG_POSITION_CHECK, 7, c.check}));
        EXPECT_EQ(errors.Count(), c.errors);
        EXPECT_EQ(all.Count(), c.errors);
    }
}

// Server facing and rotation commands stop at WORLD_SYNC for the agent the client predicts or predicted last.
TEST(AgMsg, FacingSparesThePredictedAgent) {
    AgTestKit kit;
    for (AgentId id : {1u, 2u})
        ASSERT_TRUE(kit.Create(AgTestKit::Standing(id, 1, 500.0f * (float)id, 500)));
    AgentMoveTo(1, {{1000, 1500}, 0}, 1, 0, 9);
    AgentStop(1, 9);
    AgentReleaseControl(1);
    EXPECT_FALSE(kit.Context()->track.entries[1].clientControlled);
    for (AgentId id : {1u, 2u}) {
        EXPECT_TRUE(kit.Inject({AGENT_SMSG_FACING, id, AgWord(0), AgWord(-1), 1}));
        EXPECT_TRUE(kit.Inject({AGENT_SMSG_ROTATE_TO, id, AgWord(1.0f), AgWord(2.0f)}));
    }
    EXPECT_EQ(kit.Agent(WORLD_SYNC, 1)->m_facingDir, (AgentVec2{0, -1}));
    EXPECT_EQ(kit.Agent(WORLD_SYNC, 1)->m_rotationRate, 2.0f);
    EXPECT_NE(kit.Agent(WORLD_DISPLAYED, 1)->m_facingDir, (AgentVec2{0, -1}));
    EXPECT_EQ(kit.Agent(WORLD_DISPLAYED, 1)->m_rotationRate, 0.0f);
    for (unsigned world = 0; world < AGENT_WORLDS; ++world) {
        EXPECT_EQ(kit.Agent(world, 2)->m_facingDir, (AgentVec2{0, -1}));
        EXPECT_EQ(kit.Agent(world, 2)->m_rotationRate, 2.0f);
    }
    // Once the id is created anew, nothing remembers the old prediction.
    kit.Remove(1);
    kit.Deliver();
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 500, 500)));
    EXPECT_TRUE(kit.Inject({AGENT_SMSG_FACING, 1, AgWord(0), AgWord(-1), 1}));
    EXPECT_EQ(kit.Agent(WORLD_DISPLAYED, 1)->m_facingDir, (AgentVec2{0, -1}));
}

// A turn takes any finite angle, as the same direction within -PI..PI.
TEST(AgMsg, RotationTakesAnyFiniteAngle) {
    AgTestKit kit;
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 500, 500)));
    for (float angle : {4.0f, 4.0f + 4 * PI, -4.0f}) {
        SCOPED_TRACE(angle);
        EXPECT_TRUE(kit.Inject({AGENT_SMSG_ROTATE_TO, 1, AgWord(angle), AgWord(1.0f)}));
        const float expected = angle > 0 ? 4 - 2 * PI : 2 * PI - 4;
        for (unsigned world = 0; world < AGENT_WORLDS; ++world) {
            EXPECT_NEAR(kit.Agent(world, 1)->m_targetAngle, expected, 1e-5f);
            EXPECT_EQ(kit.Agent(world, 1)->m_rotationRate, 1.0f);
        }
    }
}

// Moves reach only WORLD_SYNC; a teleport ends the prediction and places both copies.
TEST(AgMsg, MovesStopAtTheServersWorldTeleportsDoNot) {
    AgTestKit kit;
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 500, 500)));
    EXPECT_TRUE(kit.Inject(AgMoveMsg(1, 900, 500)));
    EXPECT_TRUE(kit.Agent(WORLD_SYNC, 1)->IsMoving());
    EXPECT_FALSE(kit.Agent(WORLD_DISPLAYED, 1)->IsMoving());
    AgentSetFacing(1, {1, 0}, 0);
    EXPECT_TRUE(kit.Context()->track.entries[1].clientControlled);
    EXPECT_TRUE(kit.Inject({AGENT_SMSG_TELEPORT, 1, AgWord(2000), AgWord(2500), 3}));
    EXPECT_FALSE(kit.Context()->track.entries[1].clientControlled);
    for (unsigned world = 0; world < AGENT_WORLDS; ++world) {
        EXPECT_FALSE(kit.Agent(world, 1)->IsMoving());
        EXPECT_EQ(kit.Agent(world, 1)->m_point.position, (AgentVec2{2000, 2500}));
        EXPECT_EQ(kit.Agent(world, 1)->m_point.plane, 3u);
    }
}

// A value that the engine would assert on drops the message with one Error line; nothing changes and the
// connection stays.
TEST(AgMsg, HostileValuesDropTheMessage) {
    const float nan = NAN, inf = INFINITY;
    const uint32_t huge = 1u << 20;
    struct Case {
        const char* name;
        std::vector<uint32_t> record;
        unsigned errors;
    };
    const Case cases[] = {
        {"negative time", {AGENT_SMSG_TIME_ADVANCE, 0x80000000}, 1},
        {"unknown removal", {AGENT_SMSG_REMOVE, 99}, 1},
        {"oversized removal", {AGENT_SMSG_REMOVE, 0xFFFFFFFF}, 1},
        {"unknown server event", {AGENT_SMSG_SERVER_EVENT, 99, 5}, 0},
        {"unknown position check", {AGENT_SMSG_POSITION_CHECK, huge, 5}, 1},
        {"unknown data word", {AGENT_SMSG_DEF_DATA, huge, 5}, 1},
        {"NaN facing", {AGENT_SMSG_FACING, 1, AgWord(nan), AgWord(0), 1}, 1},
        {"facing mode 16", {AGENT_SMSG_FACING, 1, AgWord(1), AgWord(0), 16}, 1},
        {"unknown flags", {AGENT_SMSG_FLAGS, 2, 0}, 1},
        {"engine flags", {AGENT_SMSG_FLAGS, 1, 0x10000}, 1},
        {"negative max speed", {AGENT_SMSG_MAX_SPEED, 1, AgWord(-1)}, 1},
        {"infinite max speed", {AGENT_SMSG_MAX_SPEED, 1, AgWord(inf)}, 1},
        {"unknown stop", {AGENT_SMSG_STOP, 0}, 1},
        {"target outside", {AGENT_SMSG_MOVE_TO_POINT, 1, AgWord(7169), AgWord(0), 0, 0}, 1},
        {"NaN target", {AGENT_SMSG_MOVE_TO_POINT, 1, AgWord(nan), AgWord(0), 0, 0}, 1},
        {"plane beyond 16 bits", {AGENT_SMSG_MOVE_TO_POINT, 1, AgWord(10), AgWord(0), 0, 0x10000}, 1},
        {"unknown mover", {AGENT_SMSG_MOVE_TO_AGENT, 3, AgWord(10), AgWord(0), 0, 0, 1}, 1},
        {"move speed 0", {AGENT_SMSG_SPEED_AND_FACING, 1, AgWord(0), 0}, 1},
        {"NaN move speed", {AGENT_SMSG_SPEED_AND_FACING, 1, AgWord(nan), 0}, 1},
        {"move facing 16", {AGENT_SMSG_SPEED_AND_FACING, 1, AgWord(0.5f), 16}, 1},
        {"teleport outside", {AGENT_SMSG_TELEPORT, 1, AgWord(0), AgWord(-1025), 0}, 1},
        {"unknown rotation stop", {AGENT_SMSG_STOP_ROTATE, 1000}, 1},
        {"NaN angle", {AGENT_SMSG_ROTATE_TO, 1, AgWord(nan), AgWord(1)}, 1},
        {"rate 0", {AGENT_SMSG_ROTATE_TO, 1, AgWord(1), AgWord(0)}, 1},
        {"infinite rate", {AGENT_SMSG_ROTATE_TO, 1, AgWord(1), AgWord(inf)}, 1},
        {"unknown team", {AGENT_SMSG_TEAM, 77, 3}, 1},
        {"creation outside", AgTestKit::CreateRecord(AgTestKit::Standing(5, 1, 8000, 0)), 1},
    };
    AgTestKit kit;
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 500, 500)));
    kit.Deliver();
    // Every field a handler may change, in both worlds.
    auto snapshot = [&] {
        std::vector<uint8_t> bytes;
        for (unsigned world = 0; world < AGENT_WORLDS; ++world) {
            const AgAgent* agent = kit.Agent(world, 1);
            const unsigned words[] = {agent->m_defData,          agent->m_flags,     agent->m_timeStopMovement,
                                      agent->m_timeStopRotation, agent->m_teamToken, agent->m_facing,
                                      kit.ArrayCount(world),     kit.Time(world)};
            const float floats[] = {agent->m_point.position.x, agent->m_point.position.y, agent->m_facingDir.x,
                                    agent->m_facingDir.y,      agent->m_maxSpeed,         agent->m_moveSpeed,
                                    agent->m_rotationRate};
            bytes.insert(bytes.end(), (const uint8_t*)words, (const uint8_t*)(words + std::size(words)));
            bytes.insert(bytes.end(), (const uint8_t*)floats, (const uint8_t*)(floats + std::size(floats)));
        }
        return bytes;
    };
    const std::vector<uint8_t> before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCount errors(LOG_TYPE_ERROR);
        EXPECT_TRUE(kit.Inject(c.record));
        EXPECT_EQ(errors.Count(), c.errors);
        EXPECT_TRUE(snapshot() == before);
        EXPECT_EQ(kit.records.size(), 1u); // the creation
    }
    // After a clear whose removals wait for delivery, the agents are out of the world: commands for them drop.
    EXPECT_TRUE(kit.Inject({AGENT_SMSG_SERVER_EVENT, 0, 0}));
    EXPECT_EQ(kit.records.size(), 1u);
    CLogCount errors(LOG_TYPE_ERROR);
    EXPECT_TRUE(kit.Inject({AGENT_SMSG_FLAGS, 1, 1}));
    EXPECT_EQ(errors.Count(), 1u);
    EXPECT_EQ(kit.Agent(WORLD_SYNC, 1)->m_flags & AGENT_SERVER_FLAGS, 0u);
}
