/*
 * Sets up the agent engine on a property context, feeds it agents and server messages, and records
 * what it notifies. Start makes the context current, registers the factory and sets the world's
 * size. From then on the engine calls Factory for a new agent's client object and Callback for
 * each delivered notification, and both find the kit through one static pointer. The destructor
 * reverses this, and needs the context and that pointer until its last delivery is done.
 */
#include "Engine/Agent/TestKit/AgTestKit.h"

#include <gtest/gtest.h>

#include "Base/Rtl/ByteOrder.h"
#include "Net/Msg/MsgLocal.h"

// Factory and Callback are plain functions without a kit argument, so this is their way to the
// running kit.
static AgTestKit* s_kit;

AgTestKit::AgTestKit() : m_previous(PropContextGet()), m_property(PropContextCreate(0)), m_ownsProperty(true) {
    clock.emplace();
    Start();
}

AgTestKit::AgTestKit(PropContext* property)
    : m_previous(PropContextGet()), m_property(property), m_ownsProperty(false) {
    Start();
    // The client's context is current only during setup here, whereas the other constructor leaves
    // its own current until the kit ends.
    PropContextSet(m_previous);
}

void AgTestKit::Start() {
    EXPECT_FALSE(s_kit);
    s_kit = this;
    // This has to come before GetContext, which takes no argument and works on the current
    // property context.
    PropContextSet(m_property);
    m_context = IAgent::GetContext();
    for (unsigned def = 1; def < AGENT_MAX_DEF_COUNT; ++def)
        AgentDefSetFactory(def, Factory);
    EXPECT_TRUE(AgentSetWorldDims(0, 0, 6144, 6144));
}

AgTestKit::~AgTestKit() {
    PropContextSet(m_property);
    // Tests declare the kit before the locals their hook captures, so those are already destroyed
    // when the final delivery runs.
    onNotify = nullptr;
    for (unsigned world = 0; world < AGENT_WORLDS; ++world) {
        for (AgentId id = ArrayCount(world); id--;) {
            if (IAgent::AgAgent* agent = Agent(world, id)) IAgent::RemoveFromWorld(agent);
        }
    }
    // Removal only queues the destroy notifications. This delivery makes Callback free the client
    // objects, which the count below relies on.
    Deliver();
    EXPECT_EQ(liveObjects, 0u);
    if (m_registered) MsgChannelUnregister(MSG_PROTOCOL_GAME, nullptr);
    // The earlier context becomes current again before the kit's own is destroyed, so no destroyed
    // context stays current.
    PropContextSet(m_previous);
    if (m_ownsProperty) PropContextDestroy(m_property);
    s_kit = nullptr;
}

// The order of the words is the message layout: the id and 23 fields, five of them vectors, make
// 29 words. Inject checks the size but not the order, so swapped words would go unnoticed.
std::vector<uint32_t> AgTestKit::CreateRecord(const IAgent::CreateFields& f) {
    return {IAgent::AGENT_SMSG_CREATE,
            f.agent,
            f.defData,
            f.agentDef,
            f.flags,
            AgWord(f.point.position.x),
            AgWord(f.point.position.y),
            f.point.plane,
            AgWord(f.facingDir.x),
            AgWord(f.facingDir.y),
            f.facing,
            AgWord(f.maxSpeed),
            AgWord(f.moveSpeed),
            AgWord(f.boundingRadius),
            f.teamToken,
            AgWord(f.teamRadius),
            f.timeStopMovement,
            f.timeStopRotation,
            f.timePoint,
            f.avoidCount,
            AgWord(f.velocity.x),
            AgWord(f.velocity.y),
            AgWord(f.targetPoint.position.x),
            AgWord(f.targetPoint.position.y),
            f.targetPoint.plane,
            f.targetAgent,
            AgWord(f.segmentPoint.position.x),
            AgWord(f.segmentPoint.position.y),
            f.segmentPoint.plane};
}

bool AgTestKit::Inject(const std::vector<uint32_t>& record) {
    unsigned bytes;
    MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &bytes);
    if (!channel) {
        // No network client here: the kit makes the game channel of the agents' rows.
        AgentMsgRegister();
        // Remembered so that the destructor unregisters the channel only if this kit made it; a
        // running client keeps its own.
        m_registered = true;
        channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &bytes);
    }
    const MsgHandlerEntry* entry = MsgChannelGetHandler(channel, record.at(0));
    bool result = false;
    // Sizes are compared in bytes: a time message of 2 words must match a definition that unpacks
    // to 8.
    if (!entry) {
        ADD_FAILURE() << "no handler for message " << record[0];
    } else if (MsgDefValidate(entry->msg, entry->count, MSG_MAX_BUFFER_SIZE) != 4 * record.size()) {
        ADD_FAILURE() << "message " << record[0] << " of " << record.size() << " words";
    } else {
        std::vector<uint8_t> unpacked(4 * record.size());
        for (size_t i = 0; i < record.size(); ++i)
            WriteLe32(&unpacked[4 * i], record[i]);
        result = entry->dispatch(unpacked.data(), nullptr);
    }
    // Reached after both failures above as well, so each acquired channel is released.
    MsgChannelRelease(channel);
    return result;
}

IAgent::CreateFields AgTestKit::Standing(AgentId id, unsigned def, float x, float y) {
    // Fields not set below stay zero, including the velocity and the stop times, so the agent has
    // no movement to end.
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
    // The subtraction wraps, so a stop at 0x1 with a point time of 0xFFFFF000 gives 4097 ms. The
    // stop must be later than the point time, as the velocity is divided by this span.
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

// The new object belongs to the kit, not the engine, and is freed in Callback. The visibility
// outputs are left as the engine passed them.
void AgTestKit::Factory(AgentId agent, unsigned defData, unsigned, AgentNotifyProc* callback, void** object, float*,
                        unsigned*) {
    *callback = Callback;
    *object = new AgTestObject{agent, defData};
    ++s_kit->liveObjects;
}

void AgTestKit::Callback(const AgentNotify* notify) {
    AgTestKit* kit = s_kit;
    kit->records.push_back({*notify, kit->m_context->notifyQueue.pass});
    // The hook runs before the object is freed, so it can still read it during a destroy
    // notification. The kept record holds the bare pointer, which must not be followed afterwards.
    if (kit->onNotify) kit->onNotify(*notify);
    if (notify->type == AGENT_NOTIFY_DESTROY) {
        delete (AgTestObject*)notify->object;
        --kit->liveObjects;
    }
}
