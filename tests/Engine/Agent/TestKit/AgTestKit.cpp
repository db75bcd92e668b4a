#include "Engine/Agent/TestKit/AgTestKit.h"

#include <gtest/gtest.h>

static AgTestKit* s_kit;

AgTestKit::AgTestKit() : m_previous(PropContextGet()), m_property(PropContextCreate(0)) {
    EXPECT_FALSE(s_kit);
    s_kit = this;
    PropContextSet(m_property);
    m_context = IAgent::GetContext();
    for (unsigned def = 1; def < AGENT_MAX_DEF_COUNT; ++def)
        AgentDefSetFactory(def, Factory);
    EXPECT_TRUE(AgentSetWorldDims(0, 0, 6144, 6144));
}

AgTestKit::~AgTestKit() {
    onNotify = nullptr;
    for (unsigned world = 0; world < AGENT_WORLDS; ++world) {
        for (AgentId id = ArrayCount(world); id--;) {
            if (IAgent::AgAgent* agent = Agent(world, id)) IAgent::RemoveFromWorld(agent);
        }
    }
    Deliver();
    EXPECT_EQ(liveObjects, 0u);
    PropContextSet(m_previous);
    PropContextDestroy(m_property);
    s_kit = nullptr;
}

IAgent::CreateFields AgTestKit::Standing(AgentId id, unsigned def, float x, float y) {
    IAgent::CreateFields fields = {};
    fields.agent = id;
    fields.agentDef = def;
    fields.point = {{x, y}, 0};
    fields.facingDir = {1, 0};
    fields.maxSpeed = 100;
    fields.moveSpeed = 1;
    fields.boundingRadius = 20;
    fields.targetPoint = fields.segmentPoint = {AGENT_INVALID_POSITION, 0};
    return fields;
}

IAgent::CreateFields AgTestKit::Moving(AgentId id, unsigned def, float x, float y, AgentVec2 target, unsigned stopMs,
                                       unsigned pointMs) {
    IAgent::CreateFields fields = Standing(id, def, x, y);
    float seconds = (float)(int)(stopMs - pointMs) * 0.001f;
    fields.velocity = {(target.x - x) / seconds, (target.y - y) / seconds};
    fields.timeStopMovement = stopMs;
    fields.timePoint = pointMs;
    fields.targetPoint = fields.segmentPoint = {target, 0};
    return fields;
}

void AgTestKit::Remove(AgentId id) {
    for (unsigned world = 0; world < AGENT_WORLDS; ++world)
        IAgent::RemoveFromWorld(Agent(world, id));
}

void AgTestKit::Factory(AgentId agent, unsigned defData, unsigned, AgentNotifyProc* callback, void** object, float*,
                        unsigned*) {
    *callback = Callback;
    *object = new AgTestObject{agent, defData};
    ++s_kit->liveObjects;
}

void AgTestKit::Callback(const AgentNotify* notify) {
    AgTestKit* kit = s_kit;
    kit->records.push_back({*notify, kit->m_context->notifyQueue.pass});
    if (kit->onNotify) kit->onNotify(*notify);
    if (notify->type == AGENT_NOTIFY_DESTROY) {
        delete (AgTestObject*)notify->object;
        --kit->liveObjects;
    }
}
