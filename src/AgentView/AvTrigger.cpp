#include <new>

#include "AgentView/AgentViewLocal.h"
#include "Base/Rtl/Error.h"

namespace IAgentView {

// Per type: fired (not cancelled) when the owning view is flushed, the animation key it stands for, and the
// character view's pending bit: types 3, 4, 5 and 10 (a sequence end, delayed attack and skill starts, footsteps).
const TriggerTypeInfo kTriggerTypes[TRIGGER_TYPES] = {
    {0, 22, 0}, {1, 19, 0}, {1, 22, 0}, {1, 22, 0x40}, {1, 22, 0x100}, {1, 1, 0x200}, {1, 21, 0},
    {1, 22, 0}, {1, 22, 0}, {0, 22, 0}, {0, 22, 0x80}, {0, 22, 0},     {0, 22, 0},    {1, 22, 0},
    {1, 1, 0},  {1, 1, 0},  {1, 22, 0}, {0, 18, 0},    {1, 22, 0},     {1, 22, 0},    {0, 22, 0},
};

static Triggers& T() {
    return s_av->triggers;
}

CTrigger::~CTrigger() {
    // Actions still hanging on the trigger belong to their character view: only let go of them.
    m_actions.UnlinkAll();
}

static CTrigger* Create(uint32_t type, float delay, uintptr_t param, uint32_t param2, AgentId agent,
                        TriggerProc callback) {
    Triggers& t = T();
    CTrigger* trigger = new (t.pool.Alloc(sizeof(CTrigger), "IAgentView::CTrigger")) CTrigger;
    trigger->m_queueLink.m_priority = (float)t.clock + delay;
    trigger->m_agent = agent;
    trigger->m_type = type;
    trigger->m_callback = callback;
    trigger->m_param = param;
    trigger->m_param2 = param2;
    t.queue.Add(trigger);
    return trigger;
}

CTrigger* AvTriggerCreate(uint32_t type, float delay, uintptr_t data, uint32_t param2, TriggerProc callback) {
    return Create(type, delay, data, param2, 0, callback);
}

CTrigger* AvTriggerCreateForAgent(uint32_t type, float delay, uintptr_t param, uint32_t param2, AgentId agent) {
    return Create(type, delay, param, param2, agent, nullptr);
}

void AvTriggerReset() {
    T().clock = 0;
}

void AvTriggerUnlink(CTrigger* trigger) {
    if (trigger->m_queueLink.IsLinked()) T().queue.Remove(trigger->m_queueLink.m_index);
    trigger->m_ownerLink.Unlink();
}

static void Destroy(CTrigger* trigger) {
    AvTriggerUnlink(trigger);
    trigger->~CTrigger();
    T().pool.Free(trigger);
}

void AvTriggerFire(CTrigger* trigger) {
    trigger->m_firing = 1;
    if (trigger->m_agent) {
        if (CAgentView* view = ManagerFindAgent(trigger->m_agent)) view->OnTrigger(trigger);
    } else if (trigger->m_callback) {
        trigger->m_callback(trigger);
    }
    Destroy(trigger);
}

void AvTriggerAdvance(float elapsed) {
    Triggers& t = T();
    t.clock += elapsed;
    // The head is read again after each firing: handlers may add triggers that are already due.
    while (CTrigger* head = t.queue.Head()) {
        if (head->Time() > t.clock) break;
        AvTriggerFire(head);
    }
}

void AvTriggerCancel(CTrigger* trigger) {
    AvTriggerUnlink(trigger);
    if (!trigger->m_firing) Destroy(trigger);
}

void AvTriggerShutdown() {
    Triggers& t = T();
    while (CTrigger* head = t.queue.Head())
        Destroy(head);
    t.queue.UnlinkAll();
    t.pool.FreeAll();
}

ActionChar* AvActionCharAlloc() {
    return new (s_av->actionPool.Alloc(sizeof(ActionChar), "IAgentView::ActionChar")) ActionChar{};
}

void AvActionCharFree(ActionChar* action) {
    action->link.Unlink();
    action->sequenceLink.Unlink();
    action->triggerLink.Unlink();
    // Its effects are shown with the next ready ones.
    while (EffectChar* effect = action->effects.Head()) {
        effect->action = nullptr;
        effect->actionLink.Unlink();
    }
    action->~ActionChar();
    s_av->actionPool.Free(action);
}

EffectChar* AvEffectCharAlloc() {
    return new (s_av->effectPool.Alloc(sizeof(EffectChar), "IAgentView::EffectChar")) EffectChar{};
}

void AvEffectCharFree(EffectChar* effect) {
    effect->link.Unlink();
    effect->actionLink.Unlink();
    effect->~EffectChar();
    s_av->effectPool.Free(effect);
}

void AvCharRecordPoolsFree() {
    s_av->actionPool.FreeAll();
    s_av->effectPool.FreeAll();
}

} // namespace IAgentView
