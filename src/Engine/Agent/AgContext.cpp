/*
 * Creates, hands out and destroys the agent context of the calling thread, and sets two parts of
 * its configuration: the class factory of an agent definition and the bounds of the world. The
 * create and destroy functions are registered during static initialization, and GetContext then
 * fetches the context from the property slot. AgentSetWorldDims widens the bounds, turns them into
 * cells and sizes the grid of each world.
 */
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Agent/AgentLocal.h"

using namespace IAgent;

static void* AgContextCreate() {
    AgContext* context = new (ALLOCZERO(sizeof(AgContext))) AgContext;
    for (TBitArray& set : context->query)
        set.SetGrowthStep(64);
    for (AgWorld& world : context->world)
        world.agentArray.SetGrowthStep(64);
    return context;
}

// Agents are not deleted here: they must have been removed and delivered first.
static void AgContextDestroy(void* value) {
    AgContext* context = (AgContext*)value;
    TrackFree(&context->track);
    for (unsigned world = AGENT_WORLDS; world--;)
        MapFree(&context->world[world].map);
    NotifyFree(&context->notifyQueue);
    // The context was built by placement new in ALLOCZERO memory, so the destructor is called by
    // hand before MemFree; a plain delete would not match.
    context->~AgContext();
    MemFree(context);
}

[[maybe_unused]] static const bool s_registered = [] {
    PropRegisterCreate(PROP_SLOT_AGENT, AgContextCreate);
    PropRegisterDestroy(PROP_SLOT_AGENT, AgContextDestroy);
    return true;
}();

AgContext* IAgent::GetContext() {
    AgContext* context = (AgContext*)PropGet(PROP_SLOT_AGENT);
    ASSERT(context); // the engine is per thread: the thread needs a property context of its own
    return context;
}

// Ids index the array directly; null means either an id past its end or an empty slot.
AgAgent* IAgent::GetAgent(AgContext* context, unsigned world, AgentId id) {
    const TArray<AgAgent*>& array = context->world[world].agentArray;
    return id < array.Count() ? array[id] : nullptr;
}

void AgentDefSetFactory(unsigned agentDef, AgentClassFactory factory) {
    ASSERT(agentDef);
    ASSERT(agentDef < AGENT_MAX_DEF_COUNT);
    AgContext* context = GetContext();
    context->def[agentDef].classFactoryFunc = factory;
    context->def[agentDef].spacing = DEF_SPACING;
}

bool AgentSetWorldDims(float x0, float y0, float x1, float y1) {
    const float dims[4] = {x0 - 1024, y0 - 1024, x1 + 1024, y1 + 1024};
    // A NaN bound fails the negated test too. The upper limit is 127 cells because the exclusive
    // end adds one: 126.5 cells gives 127, the largest signed byte.
    for (float bound : dims) {
        // Cells are signed bytes: a map whose margin reaches past them has no grid.
        if (!(bound >= -128 * CELL_SIZE && bound < 127 * CELL_SIZE)) {
            LogMsgA(LOG_TYPE_ERROR, "AgentSetWorldDims: rectangle (%g, %g, %g, %g) lies beyond the cell grid", x0, y0,
                    x1, y1);
            return false;
        }
    }
    if (!(dims[0] <= dims[2] && dims[1] <= dims[3])) {
        LogMsgA(LOG_TYPE_ERROR, "AgentSetWorldDims: rectangle (%g, %g, %g, %g) is not ordered", x0, y0, x1, y1);
        return false;
    }
    AgContext* context = GetContext();
    MemCopy(context->worldDims, dims, sizeof dims);
    CellRect cells = {MathFloor(dims[0] / CELL_SIZE), MathFloor(dims[1] / CELL_SIZE),
                      MathFloor(dims[2] / CELL_SIZE) + 1, MathFloor(dims[3] / CELL_SIZE) + 1};
    for (AgWorld& world : context->world)
        MapSetDims(&world.map, cells);
    return true;
}
