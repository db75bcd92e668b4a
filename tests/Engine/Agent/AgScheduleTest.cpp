/*
 * Checks how an agent's next event becomes a timer target, and that such timers keep working when
 * the millisecond clock passes zero. The first test writes event times straight into one agent and
 * reads back the target that Schedule picks. The second runs whole moves through both worlds'
 * queues frame by frame and compares the order in which they end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Agent/TestKit/AgTestKit.h"

// The agent's timer falls due at its earliest event; the three checks at the end of their 64-ms block.
TEST(AgSchedule, EarliestEvent) {
    struct Case {
        const char* name;
        unsigned stop, rotation, cell, obstacle, radius;
        unsigned target; // 0: not queued
    };
    // A check time is rounded up to the last millisecond of its block: 10 becomes 63, 64 becomes
    // 127 and 130 becomes 191, which beats a stop at 200. Stop and rotation times are taken as
    // they are, and 0 means no such event. A stop at 0x30000000 is cut to 0x1FFFFFFF.
    const Case cases[] = {
        {"stop before the cell's block", 30, 0, 10, 0, 0, 30},
        {"cell alone", 0, 0, 10, 0, 0, 63},
        {"rotation", 0, 50, 0, 0, 100, 50},
        {"obstacle in the second block", 0, 0, 0, 64, 0, 127},
        {"contact", 200, 0, 0, 0, 130, 191},
        {"far beyond never", 0x30000000, 0, 0, 0, 0, 0x1FFFFFFF},
        {"no event", 0, 0, 0, 0, 0, 0},
    };
    AgTestKit kit;
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 1000, 1000)));
    IAgent::AgAgent* agent = kit.Agent(WORLD_SYNC, 1);
    // The same agent serves all cases, so each one overwrites all five times. The last case also
    // shows that an agent already queued is taken out when no event is left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agent->m_timeStopMovement = c.stop;
        agent->m_timeStopRotation = c.rotation;
        agent->m_timeCellEvent = c.cell;
        agent->m_timeObstacleEvent = c.obstacle;
        agent->m_timeRadiusEvent = c.radius;
        IAgent::Schedule(agent);
        EXPECT_EQ(agent->IsLinked(), c.target != 0);
        if (c.target) {
            EXPECT_EQ(agent->GetTargetMs(), c.target);
        }
    }
}

// Agents and a game-state timer run through the 32-bit millisecond wrap frame by frame: every one fires once, in
// time order, and each agent ends its move at its target.
TEST(AgSchedule, AgentsRunAcrossTheClockWrap) {
    struct Timer : AgTimer {
        explicit Timer(std::vector<std::string>* log) : AgTimer(0), m_log(log) {}
        void OnTimer() override {
            m_log->push_back("timer");
            GetQueue()->Remove(GetHeapIndex());
        }
        std::vector<std::string>* m_log;
    };
    AgTestKit kit;
    const unsigned start = 0xFFFFF000;
    for (IAgent::AgWorld& world : kit.Context()->world)
        world.timerQueue.SetTime(start);
    // Three stops lie before the wrap and three after it. The first move lasts 0x800 ms and the
    // last 0x17FF ms.
    const unsigned stops[] = {0xFFFFF800, 0xFFFFFFC0, 0xFFFFFFFF, 0x1, 0x40, 0x7FF};
    for (unsigned index = 0; index < 6; ++index) {
        float y = 500.0f + 800 * index;
        ASSERT_TRUE(kit.Create(AgTestKit::Moving(index + 1, 1, 1000, y, {1200, y}, stops[index], start)));
    }
    std::vector<std::string> log;
    Timer timer(&log);
    // Target 0 is 0x1000 ms ahead of the start, so the timer belongs between the stops at
    // 0xFFFFFFFF and 0x1.
    AgTimerSetDisplayed(&timer, 0);
    kit.onNotify = [&](const AgentNotify& notify) {
        if (notify.type != AGENT_NOTIFY_CREATE)
            log.push_back(std::to_string(notify.type) + ":" + std::to_string(notify.agent));
    };
    // 512 frames of 16 ms make 0x2000 ms, which takes the clock from 0xFFFFF000 to 0x1000, past
    // the last stop at 0x7FF.
    for (unsigned frame = 0; frame < 512; ++frame) {
        kit.Advance(WORLD_SYNC, 16);
        kit.Advance(WORLD_DISPLAYED, 16);
    }
    EXPECT_EQ(kit.Time(WORLD_DISPLAYED), 0x1000u);
    EXPECT_EQ(log, (std::vector<std::string>{"5:1", "5:2", "5:3", "timer", "5:4", "5:5", "5:6"}));
    for (unsigned world = 0; world < AGENT_WORLDS; ++world) {
        for (AgentId id = 1; id <= 6; ++id) {
            const IAgent::AgAgent* agent = kit.Agent(world, id);
            EXPECT_EQ(agent->m_point.position.x, 1200.0f);
            EXPECT_FALSE(agent->IsMoving());
            EXPECT_FALSE(agent->IsLinked());
        }
    }
}
