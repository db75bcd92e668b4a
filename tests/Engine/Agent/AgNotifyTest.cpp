/*
 * Checks the path of a notification from the moment it is raised to the callback that receives it.
 * Creating and removing agents, and direct calls to Notify, put entries in the context's queue,
 * and nothing reaches the kit's recorder until Deliver runs. The tests then compare the kept
 * records by type, value, agents, objects and delivery pass. They also pin down how long a removed
 * agent stays reachable and which notifications its removal silences.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Agent/TestKit/AgTestKit.h"

TEST(AgNotify, RemovalIsDeliveredBeforeDeletion) {
    AgTestKit kit;
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(40, 1, 1000, 1000)));
    kit.Deliver();
    bool bothThere = false;
    kit.onNotify = [&](const AgentNotify& notify) {
        // The lookup has to happen inside the callback, because after Deliver returns both copies
        // are gone and the test could no longer tell the order.
        if (notify.type == AGENT_NOTIFY_DESTROY)
            bothThere = kit.Agent(WORLD_SYNC, 40) && kit.Agent(WORLD_DISPLAYED, 40);
    };
    kit.Remove(40);
    for (unsigned world = 0; world < AGENT_WORLDS; ++world) {
        const IAgent::AgAgent* agent = kit.Agent(world, 40);
        ASSERT_TRUE(agent); // removed agents wait in their arrays until the removal is delivered
        // Of the two masked flags only the destroying one may remain, so the agent has already
        // left the world although its array slot is still filled.
        EXPECT_EQ(agent->m_flags & (INTERNAL_FLAG_DESTROYING | INTERNAL_FLAG_IN_WORLD), INTERNAL_FLAG_DESTROYING);
        EXPECT_EQ(agent->m_cellRect[1].x1, 0);
    }
    kit.Deliver();
    EXPECT_TRUE(bothThere);
    EXPECT_FALSE(kit.Agent(WORLD_SYNC, 40));
    EXPECT_FALSE(kit.Agent(WORLD_DISPLAYED, 40));
    // The recorder frees the client object on the destroy notification, so zero here shows that it
    // arrived exactly once for the one agent made.
    EXPECT_EQ(kit.liveObjects, 0u);
    ASSERT_EQ(kit.records.size(), 2u);
    EXPECT_EQ(kit.records[1].notify.type, AGENT_NOTIFY_DESTROY);
    EXPECT_EQ(kit.records[1].notify.agent, 40u);
    EXPECT_TRUE(kit.Create(AgTestKit::Standing(40, 1, 1000, 1000))); // the id is free again
}

// What the callbacks of the first pass raise arrives in the second; what the second raises waits.
TEST(AgNotify, TwoPassesPerDelivery) {
    AgTestKit kit;
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 1000, 1000)));
    kit.Deliver();
    kit.records.clear();
    const IAgent::AgAgent* agent = kit.Agent(WORLD_DISPLAYED, 1);
    kit.onNotify = [&](const AgentNotify& notify) {
        if (notify.value < 3) IAgent::Notify(kit.Context(), AGENT_NOTIFY_SERVER_EVENT, agent, agent, notify.value + 1);
    };
    IAgent::Notify(kit.Context(), AGENT_NOTIFY_SERVER_EVENT, agent, agent, 0);
    kit.Deliver();
    // Value 0 goes out in pass 1 and raises 1, which goes out in pass 2 and raises 2. That one is
    // still queued here. The next delivery sends 2 and then 3, and 3 raises nothing more.
    EXPECT_FALSE(IAgent::NotifyIsEmpty(&kit.Context()->notifyQueue));
    kit.Deliver();
    EXPECT_TRUE(IAgent::NotifyIsEmpty(&kit.Context()->notifyQueue));
    ASSERT_EQ(kit.records.size(), 4u);
    for (unsigned value = 0; value < 4; ++value) {
        EXPECT_EQ(kit.records[value].notify.value, value);
        EXPECT_EQ(kit.records[value].pass, value % 2 + 1);
    }
}

TEST(AgNotify, NamesTheOtherAgent) {
    AgTestKit kit;
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 1000, 1000)));
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(2, 4, 1200, 1000)));
    kit.Deliver();
    // The two creation records come in creation order, so they supply the object pointers expected
    // for agents 1 and 2.
    void* objects[2] = {kit.records[0].notify.object, kit.records[1].notify.object};
    IAgent::Notify(kit.Context(), AGENT_NOTIFY_MOVE_DONE, kit.Agent(WORLD_DISPLAYED, 1), kit.Agent(WORLD_DISPLAYED, 2),
                   9);
    kit.Deliver();
    ASSERT_EQ(kit.records.size(), 3u);
    const AgentNotify& notify = kit.records[2].notify;
    EXPECT_EQ(notify.type, AGENT_NOTIFY_MOVE_DONE);
    EXPECT_EQ(notify.agent, 1u);
    EXPECT_EQ(notify.def, 1u);
    EXPECT_EQ(notify.object, objects[0]);
    EXPECT_EQ(notify.otherAgent, 2u);
    EXPECT_EQ(notify.otherDef, 4u);
    EXPECT_EQ(notify.otherObject, objects[1]);
    EXPECT_EQ(notify.value, 9u);
}

TEST(AgNotify, NothingAboutAgentsBeingDestroyed) {
    AgTestKit kit;
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 1000, 1000)));
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(2, 1, 1200, 1000)));
    kit.Deliver();
    kit.records.clear();
    kit.Remove(1);
    IAgent::AgContext* context = kit.Context();
    // Agent 1 is being destroyed, so neither the notification about it (value 5) nor the one
    // naming it as the other agent (value 6) arrives. Value 7 concerns agent 2 alone and does.
    IAgent::Notify(context, AGENT_NOTIFY_MOVE_STOPPED, kit.Agent(WORLD_DISPLAYED, 1), nullptr, 5);
    IAgent::Notify(context, AGENT_NOTIFY_MOVE_DONE, kit.Agent(WORLD_DISPLAYED, 2), kit.Agent(WORLD_DISPLAYED, 1), 6);
    IAgent::Notify(context, AGENT_NOTIFY_TEAM, kit.Agent(WORLD_DISPLAYED, 2), nullptr, 7);
    kit.Deliver();
    ASSERT_EQ(kit.records.size(), 2u);
    EXPECT_EQ(kit.records[0].notify.type, AGENT_NOTIFY_DESTROY);
    EXPECT_EQ(kit.records[1].notify.type, AGENT_NOTIFY_TEAM);
    EXPECT_EQ(kit.records[1].notify.value, 7u);
}
