#include "Base/Rtl/Error.h"
#include "Engine/Agent/AgentLocal.h"

using namespace IAgent;

void IAgent::NotifyRegister(NotifyQueue* queue, AgentId id, AgentNotifyProc func, void* object) {
    ASSERT(id);
    ASSERT(func);
    TArray<NotifyRegistration>& registrations = queue->registrations;
    if (id >= registrations.Count()) {
        unsigned old = registrations.Count();
        registrations.SetCount(id + 1);
        MemZero(registrations.Ptr() + old, (size_t)(id + 1 - old) * sizeof(NotifyRegistration));
    }
    registrations[id] = {func, object};
}

void IAgent::NotifyUnregister(NotifyQueue* queue, AgentId id) {
    ASSERT(id);
    if (id < queue->registrations.Count()) queue->registrations[id] = {};
}

static NotifyRegistration Registration(const NotifyQueue* queue, AgentId id) {
    return id < queue->registrations.Count() ? queue->registrations[id] : NotifyRegistration{};
}

// Raised from either world, told about the WORLD_SYNC agents of the same ids: nothing is said about an agent that
// is being destroyed, nor about one that involves such an agent.
void IAgent::Notify(AgContext* context, unsigned type, const AgAgent* agent, const AgAgent* other, unsigned value) {
    ASSERT(agent);
    const AgAgent* sync = GetAgent(context, WORLD_SYNC, agent->agentId);
    const AgAgent* otherSync = other ? GetAgent(context, WORLD_SYNC, other->agentId) : nullptr;
    if ((sync && (sync->m_flags & INTERNAL_FLAG_DESTROYING)) ||
        (otherSync && (otherSync->m_flags & INTERNAL_FLAG_DESTROYING)))
        return;
    NotifyQueue* queue = &context->notifyQueue;
    NotifyRegistration target = Registration(queue, agent->agentId);
    NotifyEntry entry = {target.func, {type, agent->agentId, agent->m_agentDef, target.object, 0, 0, nullptr, value}};
    ASSERT(entry.func);
    if (other) {
        entry.notify.otherAgent = other->agentId;
        entry.notify.otherDef = other->m_agentDef;
        entry.notify.otherObject = Registration(queue, other->agentId).object;
    }
    queue->lists[queue->current].Add(entry);
}

void* IAgent::NotifyGetObject(const NotifyQueue* queue, AgentId id) {
    return Registration(queue, id).object;
}

bool IAgent::NotifyIsEmpty(const NotifyQueue* queue) {
    return !queue->lists[0].Count() && !queue->lists[1].Count();
}

static void DeleteAgent(AgContext* context, unsigned world, AgentId id) {
    AgAgent* agentPtr = GetAgent(context, world, id);
    ASSERT(agentPtr);
    delete agentPtr; // its destructor clears its slot
}

// Two passes: the entries queued before the call, then those their callbacks raised; what the second pass raises
// waits for the next delivery. A removal is delivered before either copy of the agent is deleted.
void IAgent::NotifyDeliver(AgContext* context) {
    NotifyQueue* queue = &context->notifyQueue;
    ASSERT(!queue->pass); // a callback must not deliver
    for (unsigned pass = 1; pass <= 2 && queue->lists[queue->current].Count(); ++pass) {
        TArray<NotifyEntry>& list = queue->lists[queue->current];
        queue->current ^= 1;
        queue->pass = pass;
        for (unsigned index = 0; index < list.Count(); ++index) {
            const NotifyEntry& entry = list[index];
            entry.func(&entry.notify);
            if (entry.notify.type == AGENT_NOTIFY_DESTROY) {
                DeleteAgent(context, WORLD_SYNC, entry.notify.agent);
                DeleteAgent(context, WORLD_DISPLAYED, entry.notify.agent);
            }
        }
        list.Trunc(0);
    }
    queue->pass = 0;
}

void IAgent::NotifyFree(NotifyQueue* queue) {
    queue->registrations.Free();
    for (TArray<NotifyEntry>& list : queue->lists)
        list.Free();
}
