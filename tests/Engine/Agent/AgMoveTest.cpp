#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Support/LogCount.h"

using IAgent::AgAgent;

constexpr float HALF_PI = 1.5707964f;

// A standing agent in both worlds at (1000, 1000), with both clocks at 100 and its creation delivered.
static AgAgent* StandingAt100(AgTestKit& kit, unsigned flags = 0) {
    IAgent::CreateFields fields = AgTestKit::Standing(1, 1, 1000, 1000);
    fields.flags = flags;
    EXPECT_TRUE(kit.Create(fields));
    kit.Advance(WORLD_SYNC, 100);
    kit.Advance(WORLD_DISPLAYED, 100);
    kit.records.clear();
    return kit.Agent(WORLD_DISPLAYED, 1);
}

TEST(AgMove, ShortMoveArrivesOneMillisecondLater) {
    AgTestKit kit;
    AgAgent* shown = StandingAt100(kit);
    AgAgent* sync = kit.Agent(WORLD_SYNC, 1);
    for (AgAgent* agent : {sync, shown}) {
        agent->m_moveToken = 77;
        IAgent::MoveTo(agent, At(1000.9f, 1000), 0, IAgent::PLANE_KEEP);
        EXPECT_EQ(agent->m_timeStopMovement, 101u);
    }
    kit.Advance(WORLD_SYNC, 1);
    EXPECT_TRUE(kit.records.empty()); // the server's world tells nobody
    kit.Advance(WORLD_DISPLAYED, 1);
    for (AgAgent* agent : {sync, shown}) {
        EXPECT_EQ(agent->m_point.position, (AgentVec2{1000.9f, 1000}));
        EXPECT_FALSE(agent->IsMoving());
        EXPECT_EQ(agent->m_moveToken, 0u);
    }
    ASSERT_EQ(kit.records.size(), 1u);
    EXPECT_EQ(kit.records[0].notify.type, AGENT_NOTIFY_MOVE_DONE);
    EXPECT_EQ(kit.records[0].notify.agent, 1u);
    EXPECT_EQ(kit.records[0].notify.otherAgent, 0u);
    EXPECT_EQ(kit.records[0].notify.value, 77u);
}

// A stop ends the move where the agent is and says so; a teleport ends it in silence.
TEST(AgMove, StopAndTeleport) {
    AgTestKit kit;
    AgAgent* shown = StandingAt100(kit);
    shown->m_moveToken = 5;
    IAgent::MoveTo(shown, At(2000, 1000), 0, IAgent::PLANE_KEEP);
    EXPECT_EQ(shown->m_timeStopMovement, 10100u);
    kit.Advance(WORLD_DISPLAYED, 2500);
    IAgent::StopMove(shown);
    EXPECT_FALSE(shown->IsMoving());
    EXPECT_NEAR(shown->m_point.position.x, 1250, 1e-3f);
    EXPECT_FALSE(AgentPointIsValid(shown->m_targetPoint));
    kit.Advance(WORLD_DISPLAYED, 0);
    ASSERT_EQ(kit.records.size(), 1u);
    EXPECT_EQ(kit.records[0].notify.type, AGENT_NOTIFY_MOVE_STOPPED);
    EXPECT_EQ(kit.records[0].notify.value, 5u);

    IAgent::MoveTo(shown, At(2000, 1000), 0, IAgent::PLANE_KEEP);
    kit.Advance(WORLD_DISPLAYED, 1000);
    IAgent::SetPoint(shown, At(3000, 3000));
    EXPECT_FALSE(shown->IsMoving());
    EXPECT_EQ(shown->m_point.position, (AgentVec2{3000, 3000}));
    EXPECT_EQ(shown->m_cellRect[0].x0, 1); // entered where it landed
    kit.Advance(WORLD_DISPLAYED, 20000);
    EXPECT_EQ(kit.records.size(), 1u);
}

TEST(AgMove, Rotation) {
    AgTestKit kit;
    AgAgent* shown = StandingAt100(kit);
    // From facing 0 a quarter turn at 1 rad/s takes floor(1570.796) ms.
    shown->m_rotateToken = 9;
    IAgent::RotateTo(shown, HALF_PI, 1.0f);
    EXPECT_EQ(shown->m_timeStopRotation, 1670u);
    kit.Advance(WORLD_DISPLAYED, 1570);
    EXPECT_EQ(shown->m_timeStopRotation, 0u);
    EXPECT_EQ(shown->m_rotation, HALF_PI);
    EXPECT_EQ(shown->m_facingDir.x, std::cos(HALF_PI));
    ASSERT_EQ(kit.records.size(), 1u);
    EXPECT_EQ(kit.records[0].notify.type, AGENT_NOTIFY_ROTATE_DONE);
    EXPECT_EQ(kit.records[0].notify.value, 9u);

    // An infinite angle turns until stopped.
    for (float angle : {HUGE_VALF, -HUGE_VALF}) {
        IAgent::RotateTo(shown, angle, 1.0f);
        EXPECT_EQ(shown->m_timeStopRotation, 1670u + 0x1FFFFFFF);
    }
    IAgent::StopRotate(shown);
    EXPECT_EQ(shown->m_timeStopRotation, 0u);

    // A new segment cancels a rotation; while moving, a rotation command is ignored.
    IAgent::RotateTo(shown, 0, 1.0f);
    IAgent::MoveTo(shown, At(2000, 1000), 0, IAgent::PLANE_KEEP);
    EXPECT_EQ(shown->m_timeStopRotation, 0u);
    IAgent::RotateTo(shown, -HALF_PI, 1.0f);
    EXPECT_EQ(shown->m_timeStopRotation, 0u);
}

// With free rotation, turning and moving are independent.
TEST(AgMove, FreeRotationSurvivesMoves) {
    AgTestKit kit;
    AgAgent* shown = StandingAt100(kit, AGENT_FLAG_FREE_ROTATION);
    IAgent::RotateTo(shown, HALF_PI, 1.0f);
    IAgent::MoveTo(shown, At(2000, 1000), 0, IAgent::PLANE_KEEP);
    EXPECT_EQ(shown->m_timeStopRotation, 1670u);
    kit.Advance(WORLD_DISPLAYED, 1000);
    IAgent::RotateTo(shown, -HALF_PI, 2.0f);
    EXPECT_NEAR(IAgent::RotationAt(shown, 1100), 1.0f, 1e-5f);
    EXPECT_EQ(shown->m_timeStopRotation, 1100u + 1285); // (1 + PI/2) / 2 s
    EXPECT_TRUE(shown->IsMoving());
}

// The facing follows the direction of travel d by the agent's facing mode; modes 0 and 9-15 leave it alone.
TEST(AgMove, FacingModes) {
    const float r = 0.70710677f;
    const AgentVec2 expected[16] = {
        {0.6f, 0.8f}, {1, 0}, {0.8944272f, -0.4472136f}, {0.8944272f, 0.4472136f}, {-1, 0}, {-r, -r}, {-r, r},
        {0, -1},      {0, 1}};
    AgTestKit kit;
    AgAgent* shown = StandingAt100(kit);
    for (unsigned mode = 0; mode < 16; ++mode) {
        SCOPED_TRACE(mode);
        shown->m_facingDir = {0.6f, 0.8f};
        shown->m_rotation = 0.9272952f;
        IAgent::SetFacing(shown, {1, 0}, mode);
        AgentVec2 want = mode && mode < 9 ? expected[mode] : expected[0];
        EXPECT_NEAR(shown->m_facingDir.x, want.x, 1e-6f);
        EXPECT_NEAR(shown->m_facingDir.y, want.y, 1e-6f);
        EXPECT_EQ(shown->m_rotation, HUGE_VALF); // taken anew from the facing when next asked
    }
    // A direction that gives no facing leaves it alone.
    shown->m_facingDir = {0.6f, 0.8f};
    IAgent::SetFacing(shown, {0, 0}, 2);
    EXPECT_EQ(shown->m_facingDir, (AgentVec2{0.6f, 0.8f}));
    // A move applies the agent's own mode to its way.
    shown->m_facing = 2;
    IAgent::MoveTo(shown, At(2000, 1000), 0, IAgent::PLANE_KEEP);
    EXPECT_NEAR(shown->m_facingDir.x, 0.8944272f, 1e-6f);
    EXPECT_NEAR(shown->m_facingDir.y, -0.4472136f, 1e-6f);
    EXPECT_NEAR(IAgent::RotationAt(shown, 100), -0.4636476f, 1e-6f);
}

// Visibility changes only on a standing agent, which moves it out of (or back into) the collision link.
TEST(AgMove, FlagsAndTeam) {
    AgTestKit kit;
    AgAgent* shown = StandingAt100(kit, AGENT_FLAG_COLLIDE);
    IAgent::SetFlags(shown, AGENT_FLAG_COLLIDE | AGENT_FLAG_INVISIBLE);
    EXPECT_EQ(shown->m_flags, AGENT_FLAG_COLLIDE | AGENT_FLAG_INVISIBLE | INTERNAL_FLAG_IN_WORLD);
    EXPECT_EQ(shown->m_cellRect[0].x1, 0);
    EXPECT_NE(shown->m_cellRect[1].x1, 0);
    IAgent::SetFlags(shown, AGENT_FLAG_COLLIDE);
    EXPECT_EQ(shown->m_cellRect[0].x1, shown->m_cellRect[1].x1);

    IAgent::MoveTo(shown, At(2000, 1000), 0, IAgent::PLANE_KEEP);
    {
        CLogCount errors(LOG_TYPE_ERROR);
        EXPECT_FALSE(IAgent::SetFlags(shown, AGENT_FLAG_INVISIBLE));
        EXPECT_EQ(errors.Count(), 1u);
    }
    EXPECT_EQ(shown->m_flags, AGENT_FLAG_COLLIDE | INTERNAL_FLAG_IN_WORLD);
    EXPECT_TRUE(IAgent::SetFlags(shown, AGENT_FLAG_ALWAYS_AVOID)); // visibility unchanged: allowed while moving
    EXPECT_EQ(shown->m_flags, AGENT_FLAG_ALWAYS_AVOID | INTERNAL_FLAG_IN_WORLD);

    IAgent::SetTeamToken(shown, 12);
    IAgent::SetTeamToken(kit.Agent(WORLD_SYNC, 1), 12);
    EXPECT_EQ(shown->m_teamToken, 12u);
    kit.Deliver();
    ASSERT_EQ(kit.records.size(), 1u); // from the displayed world only
    EXPECT_EQ(kit.records[0].notify.type, AGENT_NOTIFY_TEAM);
    EXPECT_EQ(kit.records[0].notify.value, 12u);
}

// The displayed agent takes over its twin's move only when its clock has caught up with the server's and the
// twin's segment has not ended by then; otherwise it stands where the twin was (or ended) at its own time.
TEST(AgMove, ResyncFromTheTwin) {
    struct Case {
        const char* name;
        unsigned shownMs;
        AgentVec2 point;
        bool moving;
    };
    const Case cases[] = {
        {"level with the server", 1000, {1100, 1000}, true},
        {"trailing", 700, {1070, 1000}, false},
        {"ahead past the twin's stop", 12000, {2000, 1000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgTestKit kit;
        IAgent::CreateFields fields = AgTestKit::Moving(1, 1, 1000, 1000, {2000, 1000}, 10000, 0);
        fields.moveSpeed = 0.5f;
        fields.maxSpeed = 200;
        fields.facing = 7;
        ASSERT_TRUE(kit.Create(fields));
        kit.Advance(WORLD_SYNC, 1000);
        kit.Advance(WORLD_DISPLAYED, c.shownMs);
        AgAgent* twin = kit.Agent(WORLD_SYNC, 1);
        AgAgent* shown = kit.Agent(WORLD_DISPLAYED, 1);
        shown->m_moveSpeed = 1;
        IAgent::ResyncFrom(shown, twin, false);
        EXPECT_EQ(shown->m_point.position, c.point);
        EXPECT_EQ(shown->IsMoving(), c.moving);
        if (c.moving) {
            EXPECT_EQ(shown->m_timeStopMovement, 10000u);
            EXPECT_EQ(shown->m_moveSpeed, 0.5f);
            EXPECT_EQ(shown->m_facing, 7u);
            EXPECT_EQ(shown->m_targetPoint.position, (AgentVec2{2000, 1000}));
        }
    }
}

// A turning twin hands on its angle at the displayed agent's time and, once level, its turn.
TEST(AgMove, ResyncCopiesTheRotation) {
    AgTestKit kit;
    AgAgent* shown = StandingAt100(kit);
    AgAgent* twin = kit.Agent(WORLD_SYNC, 1);
    IAgent::RotateTo(twin, HALF_PI, 1.0f);
    kit.Advance(WORLD_SYNC, 500);
    kit.Advance(WORLD_DISPLAYED, 500);
    IAgent::ResyncFrom(shown, twin, true);
    EXPECT_NEAR(shown->m_rotation, 0.5f, 1e-6f);
    EXPECT_EQ(shown->m_timeStopRotation, 600u + 1070);
    EXPECT_EQ(shown->m_targetAngle, HALF_PI);
    kit.Advance(WORLD_DISPLAYED, 1070);
    EXPECT_EQ(shown->m_rotation, HALF_PI);
}

// Server numbers that would divide by zero, overflow the clock or leave the world: a move ends where the agent
// stands (one Error line, the owner told), a turn likewise; points are clamped into the world.
TEST(AgMove, HostileNumbers) {
    struct Case {
        const char* name;
        void (*command)(AgAgent*);
        unsigned errors;
        bool moving;
        bool rotating;
        unsigned notice; // ~0u: none
    };
    const Case cases[] = {
        {"max speed 0", [](AgAgent* a) { IAgent::SetMaxSpeed(a, 0); }, 1, false, false, AGENT_NOTIFY_MOVE_STOPPED},
        {"max speed -1", [](AgAgent* a) { IAgent::SetMaxSpeed(a, -1); }, 1, false, false, AGENT_NOTIFY_MOVE_STOPPED},
        {"max speed NaN", [](AgAgent* a) { IAgent::SetMaxSpeed(a, NAN); }, 1, false, false, AGENT_NOTIFY_MOVE_STOPPED},
        {"max speed +inf", [](AgAgent* a) { IAgent::SetMaxSpeed(a, INFINITY); }, 1, false, false,
         AGENT_NOTIFY_MOVE_STOPPED},
        {"max speed -inf", [](AgAgent* a) { IAgent::SetMaxSpeed(a, -INFINITY); }, 1, false, false,
         AGENT_NOTIFY_MOVE_STOPPED},
        {"max speed 300", [](AgAgent* a) { IAgent::SetMaxSpeed(a, 300); }, 0, true, false, ~0u},
        {"NaN point", [](AgAgent* a) { IAgent::MoveTo(a, At(NAN, 1000), 0, IAgent::PLANE_KEEP); }, 1, false, false,
         AGENT_NOTIFY_MOVE_STOPPED},
        {"no point",
         [](AgAgent* a) {
             IAgent::MoveTo(a, {AGENT_INVALID_POSITION, 0}, 0, IAgent::PLANE_KEEP);
         },
         1, false, false, AGENT_NOTIFY_MOVE_STOPPED},
        {"point far outside", [](AgAgent* a) { IAgent::MoveTo(a, At(1e30f, -1e30f), 0, IAgent::PLANE_KEEP); }, 0, true,
         false, ~0u},
        {"rate 0", [](AgAgent* a) { IAgent::RotateTo(a, HALF_PI, 0); }, 1, true, false, AGENT_NOTIFY_ROTATE_STOPPED},
        {"rate -1", [](AgAgent* a) { IAgent::RotateTo(a, HALF_PI, -1); }, 1, true, false, AGENT_NOTIFY_ROTATE_STOPPED},
        {"rate NaN", [](AgAgent* a) { IAgent::RotateTo(a, HALF_PI, NAN); }, 1, true, false,
         AGENT_NOTIFY_ROTATE_STOPPED},
        {"rate +inf", [](AgAgent* a) { IAgent::RotateTo(a, HALF_PI, INFINITY); }, 1, true, false,
         AGENT_NOTIFY_ROTATE_STOPPED},
        {"NaN angle", [](AgAgent* a) { IAgent::RotateTo(a, NAN, 1); }, 1, true, false, AGENT_NOTIFY_ROTATE_STOPPED},
        {"rate 1e30", [](AgAgent* a) { IAgent::RotateTo(a, HALF_PI, 1e30f); }, 0, true, true, AGENT_NOTIFY_ROTATE_DONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgTestKit kit;
        const float* dims = kit.Context()->worldDims;
        AgAgent* shown = StandingAt100(kit, AGENT_FLAG_COLLIDE | AGENT_FLAG_FREE_ROTATION);
        IAgent::MoveTo(shown, At(3000, 1000), 0, IAgent::PLANE_KEEP);
        kit.Advance(WORLD_DISPLAYED, 1000);
        {
            CLogCount errors(LOG_TYPE_ERROR);
            c.command(shown);
            EXPECT_EQ(errors.Count(), c.errors);
        }
        EXPECT_EQ(shown->IsMoving(), c.moving);
        EXPECT_EQ(shown->m_timeStopRotation != 0, c.rotating);
        if (!c.moving) {
            EXPECT_EQ(shown->m_point.position, (AgentVec2{1100, 1000})); // where it stood
        }
        kit.Advance(WORLD_DISPLAYED, 0);
        if (c.notice == ~0u) {
            EXPECT_TRUE(kit.records.empty());
        } else {
            ASSERT_EQ(kit.records.size(), 1u);
            EXPECT_EQ(kit.records[0].notify.type, c.notice);
        }
        // Wherever it goes, it stays inside the world.
        for (unsigned step = 0; step < 40; ++step) {
            AgentPoint point = IAgent::PositionAt(shown, kit.Time(WORLD_DISPLAYED));
            const AgentPoint& segment = shown->m_segmentPoint;
            for (const AgentPoint& p : {point, segment}) {
                if (!AgentPointIsValid(p)) continue;
                EXPECT_TRUE(p.position.x >= dims[0] && p.position.x <= dims[2]);
                EXPECT_TRUE(p.position.y >= dims[1] && p.position.y <= dims[3]);
            }
            kit.Advance(WORLD_DISPLAYED, 1000);
        }
    }
}

// A rotation at a huge rate ends at once; a slow agent's long segment ends no later than never.
TEST(AgMove, DurationsStayInTheClock) {
    AgTestKit kit;
    AgAgent* shown = StandingAt100(kit);
    IAgent::RotateTo(shown, HALF_PI, 1e30f);
    EXPECT_EQ(shown->m_timeStopRotation, 100u);
    kit.Advance(WORLD_DISPLAYED, 0);
    EXPECT_EQ(shown->m_rotation, HALF_PI);

    IAgent::SetSpeedAndFacing(shown, 0.01f, 0);
    IAgent::SetMaxSpeed(shown, 0.001f);
    IAgent::MoveTo(shown, At(7000, 7000), 0, IAgent::PLANE_KEEP);
    EXPECT_EQ(shown->m_timeStopMovement, 100u + 0x1FFFFFFF);
    kit.Advance(WORLD_DISPLAYED, 0x1FFFFFFF);
    EXPECT_EQ(shown->m_point.position, (AgentVec2{7000, 7000}));
    EXPECT_FALSE(shown->IsMoving());
}
