/*
 * Creates agents from the fields a server sends and checks what both worlds then hold. One
 * creation fills a slot in each world's table and makes one object, while its notice stays queued
 * until a delivery. The two worlds have separate clocks that the tests advance by hand, so the
 * times stored in the twins can be compared. The later tests send unfit fields or too many agents,
 * and expect a refusal to log an error and change nothing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Support/LogCount.h"

// Both tables are read straight after the creation, before time advances, so the values are those
// the creation itself stored.
TEST(AgCreate, BothWorldsAndTheCreationNotice) {
    AgTestKit kit;
    IAgent::CreateFields fields = AgTestKit::Standing(40, 2, 1000, 2000);
    fields.defData = 77;
    fields.flags = AGENT_FLAG_COLLIDE;
    ASSERT_TRUE(kit.Create(fields));
    // The table is indexed by agent id, so id 40 needs 41 entries, with slot 0 counted.
    EXPECT_EQ(kit.ArrayCount(WORLD_SYNC), 41u);
    EXPECT_EQ(kit.ArrayCount(WORLD_DISPLAYED), 41u);
    EXPECT_EQ(kit.liveObjects, 1u); // only the WORLD_SYNC agent asks its factory
    for (unsigned world = 0; world < AGENT_WORLDS; ++world) {
        SCOPED_TRACE(world);
        const IAgent::AgAgent* agent = kit.Agent(world, 40);
        ASSERT_TRUE(agent);
        EXPECT_EQ(agent->m_world, world);
        // The whole flag word is compared: the engine adds its own in-world bit to the flag given,
        // and a further internal bit would fail here.
        EXPECT_EQ(agent->m_flags, AGENT_FLAG_COLLIDE | INTERNAL_FLAG_IN_WORLD);
        EXPECT_EQ(agent->m_defData, 77u);
        EXPECT_EQ(agent->m_point.position, (AgentVec2{1000, 2000}));
        EXPECT_EQ(agent->m_lastMapPoint.position, (AgentVec2{1000, 2000}));
        EXPECT_FALSE(AgentPointIsValid(agent->m_targetPoint));
        // Its collision checks fall due at once, at the end of the first 64-ms block.
        EXPECT_TRUE(agent->IsLinked());
        EXPECT_EQ(agent->GetTargetMs(), 63u);
    }
    EXPECT_TRUE(kit.records.empty()); // the notice waits for the next delivery
    kit.Deliver();
    ASSERT_EQ(kit.records.size(), 1u);
    const AgentNotify& notify = kit.records[0].notify;
    EXPECT_EQ(notify.type, AGENT_NOTIFY_CREATE);
    EXPECT_EQ(notify.agent, 40u);
    EXPECT_EQ(notify.def, 2u);
    ASSERT_TRUE(notify.object);
    EXPECT_EQ(((const AgTestObject*)notify.object)->defData, 77u);
    // No second agent takes part in a creation, so the fields about the other one stay empty.
    EXPECT_EQ(notify.otherAgent, 0u);
    EXPECT_EQ(notify.otherDef, 0u);
    EXPECT_EQ(notify.otherObject, nullptr);
    EXPECT_EQ(notify.value, 0u);
}

// The server's times are WORLD_SYNC's; the displayed twin, which trails, takes them shifted onto its own clock.
TEST(AgCreate, TwinTakesTimesOnItsClock) {
    // The clocks are set 300 ms apart, so the twin should hold each of the server's times less
    // 300: 3000 becomes 2700 and 2500 becomes 2200.
    AgTestKit kit;
    kit.Advance(WORLD_SYNC, 1000);
    kit.Advance(WORLD_DISPLAYED, 700);
    IAgent::CreateFields fields = AgTestKit::Moving(9, 1, 1000, 1000, {1000, 3000}, 3000, 1000);
    fields.timeStopRotation = 2500;
    ASSERT_TRUE(kit.Create(fields));
    const IAgent::AgAgent* sync = kit.Agent(WORLD_SYNC, 9);
    const IAgent::AgAgent* shown = kit.Agent(WORLD_DISPLAYED, 9);
    EXPECT_EQ(sync->m_timeStopMovement, 3000u);
    EXPECT_EQ(shown->m_timeStopMovement, 2700u);
    EXPECT_EQ(sync->m_timeStopRotation, 2500u);
    EXPECT_EQ(shown->m_timeStopRotation, 2200u);
    // The update time is the displayed world's own clock at the creation, not a shifted server
    // time.
    EXPECT_EQ(shown->m_timeUpdate, 700u);
    EXPECT_EQ(shown->m_velocity.y, 1000.0f);
    // Each reaches the target at its own clock's stop time.
    kit.Advance(WORLD_SYNC, 2000);
    // The same 2000 ms takes WORLD_SYNC from 1000 to 3000 and the displayed world from 700 to
    // 2700, which are the two stop times.
    kit.Advance(WORLD_DISPLAYED, 2000);
    for (unsigned world = 0; world < AGENT_WORLDS; ++world) {
        EXPECT_EQ(kit.Agent(world, 9)->m_point.position, (AgentVec2{1000, 3000}));
        EXPECT_FALSE(kit.Agent(world, 9)->IsMoving());
    }
}

TEST(AgCreate, SegmentShortOfTheTargetIsADetour) {
    AgTestKit kit;
    IAgent::CreateFields fields = AgTestKit::Moving(3, 1, 1000, 1000, {1500, 1000}, 500, 0);
    // The segment still ends at x 1500 while the target now lies at 2000; that gap alone makes the
    // agent start as on a detour.
    fields.targetPoint = {{2000, 1000}, 0};
    ASSERT_TRUE(kit.Create(fields));
    EXPECT_TRUE(kit.Agent(WORLD_SYNC, 3)->m_flags & INTERNAL_FLAG_DETOUR);
    // At the waypoint it turns toward the target at its speed (100 units a second).
    kit.Advance(WORLD_DISPLAYED, 500);
    const IAgent::AgAgent* agent = kit.Agent(WORLD_DISPLAYED, 3);
    EXPECT_FALSE(agent->m_flags & INTERNAL_FLAG_DETOUR);
    // The first leg covers 500 units in 500 ms, as the server timed it. The 500 units left take
    // 5000 ms at 100 units a second, so the stop falls at 500 + 5000 = 5500.
    EXPECT_EQ(agent->m_timeStopMovement, 5500u);
    EXPECT_EQ(agent->m_velocity.x, 100.0f);
    kit.Advance(WORLD_DISPLAYED, 5000);
    EXPECT_EQ(agent->m_point.position, (AgentVec2{2000, 1000}));
    // Passing the waypoint raises no notice: the two records are the creation and the arrival.
    ASSERT_EQ(kit.records.size(), 2u);
    EXPECT_EQ(kit.records[1].notify.type, AGENT_NOTIFY_MOVE_DONE);
}

// Server fields the engine would end the program on, or be led astray by, are refused at the door: one Error
// line, and the context as it was.
TEST(AgCreate, RefusesUnfitFields) {
    using Fields = IAgent::CreateFields;
    // Each edit spoils otherwise good fields, so a refusal can be traced to the value named by the
    // case.
    struct Case {
        const char* name;
        void (*edit)(Fields*);
    };
    const Case cases[] = {
        {"duplicate id", [](Fields* f) { f->agent = 40; }},
        {"id 0", [](Fields* f) { f->agent = 0; }},
        {"id 2^20", [](Fields* f) { f->agent = AGENT_ID_LIMIT; }},
        {"definition 9", [](Fields* f) { f->agentDef = 9; }},
        {"definition 0 has no factory", [](Fields* f) { f->agentDef = 0; }},
        {"engine's own flag", [](Fields* f) { f->flags = INTERNAL_FLAG_DESTROYING; }},
        {"team radius above bounding", [](Fields* f) { f->teamRadius = 21; }},
        {"NaN team radius", [](Fields* f) { f->teamRadius = NAN; }},
        {"NaN bounding radius", [](Fields* f) { f->boundingRadius = NAN; }},
        {"infinite bounding radius", [](Fields* f) { f->boundingRadius = INFINITY; }},
        {"negative bounding radius",
         [](Fields* f) {
             // The team radius goes below the bounding radius as well; otherwise the rule that it
             // may not exceed the bounding radius could refuse these fields and hide the check for
             // a negative one.
             f->boundingRadius = -1;
             f->teamRadius = -2;
         }},
        {"bounding radius beyond the grid", [](Fields* f) { f->boundingRadius = 1e30f; }},
        {"point not placed", [](Fields* f) { f->point.position = AGENT_INVALID_POSITION; }},
        {"point outside the world", [](Fields* f) { f->point.position.x = 7169; }},
        {"NaN point", [](Fields* f) { f->point.position.y = NAN; }},
        {"facing mode 16", [](Fields* f) { f->facing = 16; }},
        {"NaN facing", [](Fields* f) { f->facingDir.x = NAN; }},
        {"move speed 0", [](Fields* f) { f->moveSpeed = 0; }},
        {"move speed above 1", [](Fields* f) { f->moveSpeed = 1.5f; }},
        {"negative max speed", [](Fields* f) { f->maxSpeed = -1; }},
        {"infinite max speed", [](Fields* f) { f->maxSpeed = INFINITY; }},
        {"movement ended before now", [](Fields* f) { f->timeStopMovement = 999; }},
        {"moving without speed", [](Fields* f) { f->maxSpeed = 0; }},
        {"NaN velocity", [](Fields* f) { f->velocity.x = NAN; }},
        {"segment outside the world", [](Fields* f) { f->segmentPoint.position.y = -5000; }},
        {"target not given", [](Fields* f) { f->targetPoint.position = AGENT_INVALID_POSITION; }},
    };
    AgTestKit kit;
    // Agent 40 is there for the duplicate id to clash with, and the clock at 1000 puts the stop
    // time of 999 in the past.
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(40, 1, 100, 100)));
    kit.Advance(WORLD_SYNC, 1000);
    kit.Advance(WORLD_DISPLAYED, 1000);
    // The creation notice of agent 40 has been delivered by now, so the notice queue starts empty
    // and anything found in it later comes from a refused creation.
    ASSERT_EQ(kit.records.size(), 1u);
    const Fields moving = AgTestKit::Moving(41, 1, 1000, 1000, {2000, 1000}, 5000, 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fields fields = moving;
        c.edit(&fields);
        // A fresh count for each case holds a refusal to exactly one line, and a case that logs
        // none cannot be covered by one that logs two.
        CLogCount errors(LOG_TYPE_ERROR);
        EXPECT_FALSE(kit.Create(fields));
        EXPECT_EQ(errors.Count(), 1u);
        for (unsigned world = 0; world < AGENT_WORLDS; ++world) {
            // The table still ends at agent 40. A refusal that came after the table had grown for
            // id 41 would show as 42 entries, and one after scheduling would leave an agent in the
            // timer queue.
            EXPECT_EQ(kit.ArrayCount(world), 41u);
            EXPECT_EQ(kit.Context()->world[world].timerQueue.Count(), 0u);
        }
        // The one object belongs to agent 40; a second would mean the factory had been asked
        // before the fields were refused.
        EXPECT_EQ(kit.liveObjects, 1u);
        EXPECT_TRUE(IAgent::NotifyIsEmpty(&kit.Context()->notifyQueue));
    }
    // Unspoiled, the same fields are accepted, which proves that the refusals above came from the
    // edits.
    EXPECT_TRUE(kit.Create(moving)); // the fields the cases spoil
}

// A server cannot grow the agent tables without bound: with AGENT_COUNT_LIMIT agents there, a creation is refused
// with one line however many follow, and once one has gone the next is taken again.
TEST(AgCreate, CrowdStopsAtTheLimit) {
    AgTestKit kit;
    // Ids start at 1, as 0 is refused. Rows of 192 agents, 32 units apart, keep x at 191 * 32 =
    // 6112 or less, inside the world.
    for (AgentId id = 1; id <= AGENT_COUNT_LIMIT; ++id)
        ASSERT_TRUE(kit.Create(AgTestKit::Standing(id, 1, (float)(id % 192) * 32, (float)(id / 192) * 32)));
    CLogCount errors(LOG_TYPE_ERROR);
    for (AgentId id = AGENT_COUNT_LIMIT + 1; id <= AGENT_COUNT_LIMIT + 100; ++id)
        EXPECT_FALSE(kit.Create(AgTestKit::Standing(id, 1, 100, 100)));
    EXPECT_EQ(errors.Count(), 1u);
    // The highest id accepted sets the size, plus slot 0; the hundred higher ids that were refused
    // have not enlarged the table.
    EXPECT_EQ(kit.ArrayCount(WORLD_SYNC), AGENT_COUNT_LIMIT + 1);
    kit.Remove(AGENT_COUNT_LIMIT);
    // A removed agent stays in WORLD_SYNC until the next delivery deletes it, so the delivery has
    // to come before the new creation.
    kit.Deliver();
    EXPECT_TRUE(kit.Create(AgTestKit::Standing(AGENT_COUNT_LIMIT + 1, 1, 100, 100)));
}
