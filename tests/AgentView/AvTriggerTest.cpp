#include <gtest/gtest.h>

#include "AgentView/AvTestWorld.h"

using namespace IAgentView;

namespace AvTriggerTest {

std::vector<uint32_t> s_fired;
std::function<void(CTrigger*)> s_handler;

void Record(CTrigger* trigger) {
    s_fired.push_back(trigger->m_type);
    if (s_handler) s_handler(trigger);
}

class AvTrigger : public testing::Test {
protected:
    void SetUp() override {
        s_fired.clear();
        s_handler = nullptr;
    }
    void TearDown() override { s_handler = nullptr; }
    AvTestWorld world;
};

TEST_F(AvTrigger, FireInTimeOrderOnTheirOwnClock) {
    // Times exact in binary, so the float sums compare as written.
    AvTriggerCreate(3, 0.75f, 0, 0, Record);
    AvTriggerCreate(1, 0.25f, 0, 0, Record);
    AvTriggerCreate(2, 0.5f, 0, 0, Record);
    AvTriggerCreate(4, 0.5f, 0, 0, Record);
    AvTriggerAdvance(0.375f);
    EXPECT_EQ(s_fired, (std::vector<uint32_t>{1}));
    AvTriggerAdvance(0.125f); // equal times both fire, in either order
    ASSERT_EQ(s_fired.size(), 3u);
    EXPECT_EQ(s_fired[1] + s_fired[2], 6u);
    AvUpdate(0.25f); // the frame update advances the clock
    EXPECT_EQ(s_fired.size(), 4u);
    // Advancing by 0 fires what is due at the clock; a delay counts from the clock rounded to a float.
    AvTriggerCreate(5, 0, 0, 0, Record);
    AvTriggerAdvance(0);
    EXPECT_EQ(s_fired.back(), 5u);
    EXPECT_EQ(s_av->triggers.queue.Count(), 0u);
}

TEST_F(AvTrigger, HandlersMayAddAndCancel) {
    CTrigger* later = nullptr;
    s_handler = [&](CTrigger* trigger) {
        if (trigger->m_type == 1) {
            AvTriggerCreate(2, 0, 0, 0, Record); // due at once: fires in the same advance
            AvTriggerCancel(later);              // another pending trigger goes unfired
            AvTriggerCancel(trigger);            // itself: freed once, after the handler
        }
    };
    AvTriggerCreate(1, 0.1f, 0, 0, Record);
    later = AvTriggerCreate(3, 0.2f, 0, 0, Record);
    AvTriggerAdvance(1);
    EXPECT_EQ(s_fired, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(s_av->triggers.queue.Count(), 0u);
}

TEST_F(AvTrigger, AgentTriggersGoToTheirView) {
    AvTestView* view = world.AddView(4, AV_TYPE_GADGET, 100, 100);
    CTrigger* owned = AvTriggerCreateForAgent(15, 0.1f, 7, 8, 4);
    TListDeclare<CTrigger, &CTrigger::m_ownerLink> owner;
    owner.Link(owned, LIST_LINK_BEFORE, nullptr);
    AvTriggerCreateForAgent(14, 0.1f, 0, 0, 5); // no view for agent 5: freed without a call
    view->onTrigger = [](CTrigger* trigger) {
        EXPECT_EQ(trigger->m_firing, 1u);
        EXPECT_EQ(trigger->m_param, 7u);
        EXPECT_EQ(trigger->m_param2, 8u);
    };
    AvTriggerAdvance(0.1f);
    EXPECT_EQ(view->triggers, (std::vector<uint32_t>{15}));
    EXPECT_FALSE(owner.Head()); // fired triggers leave their owner's list
    // A trigger whose view went meanwhile.
    AvTriggerCreateForAgent(20, 0.1f, 0, 0, 4);
    ManagerRemoveView(view);
    AvTriggerAdvance(0.1f);
    EXPECT_EQ(s_av->triggers.queue.Count(), 0u);
}

TEST_F(AvTrigger, TheTypeTable) {
    EXPECT_EQ(kTriggerTypes[0].key, 22u);
    EXPECT_EQ(kTriggerTypes[1].key, 19u);
    EXPECT_EQ(kTriggerTypes[10].flags, 0x80u);
    EXPECT_EQ(kTriggerTypes[TRIGGER_TYPE_SEQUENCE_CHANGE].key, 18u);
    unsigned firedOnFlush = 0;
    for (const TriggerTypeInfo& type : kTriggerTypes)
        firedOnFlush += type.flushFires & 1;
    EXPECT_EQ(firedOnFlush, 14u);
}

TEST_F(AvTrigger, RecordPoolsLinkAndUnlink) {
    CTrigger* trigger = AvTriggerCreate(17, 5, 0, 0, Record);
    ActionChar* action = AvActionCharAlloc();
    EffectChar* effect = AvEffectCharAlloc();
    effect->action = action;
    action->effects.Link(effect, LIST_LINK_BEFORE, nullptr);
    trigger->m_actions.Link(action, LIST_LINK_BEFORE, nullptr);
    AvActionCharFree(action); // leaves its trigger's list and lets go of its effects, which become ready
    EXPECT_FALSE(trigger->m_actions.Head());
    EXPECT_FALSE(effect->actionLink.IsLinked());
    EXPECT_FALSE(effect->action);
    AvEffectCharFree(effect);
    // A trigger still holding an action only lets go of it when it is destroyed.
    ActionChar* held = AvActionCharAlloc();
    trigger->m_actions.Link(held, LIST_LINK_BEFORE, nullptr);
    AvTriggerCancel(trigger);
    EXPECT_FALSE(held->triggerLink.IsLinked());
    AvActionCharFree(held);
}

TEST(AvTriggerShutdown, LeavesNothingUnfired) {
    s_fired.clear();
    {
        AvTestWorld world;
        AvTriggerCreate(1, 10, 0, 0, Record);
        AvTriggerCreateForAgent(2, 10, 0, 0, 3);
        AvActionCharAlloc(); // the pools go whole at shutdown
        AvEffectCharAlloc();
    }
    EXPECT_TRUE(s_fired.empty());
    EXPECT_FALSE(s_av);
}

} // namespace AvTriggerTest
