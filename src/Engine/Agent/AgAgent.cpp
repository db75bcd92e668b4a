/*
 * Builds and tears down agents, evaluates their positions and reduces their pending events to one
 * timer. CreateAgent checks all the fields first and then constructs the agent twice, once in
 * WORLD_SYNC and once in WORLD_DISPLAYED, each twin on its own world's clock. A twin sits in its
 * world's agentArray at its id and, while it moves, also in that world's moving list, which
 * SetStopMovement keeps in step with the stop time. A time of zero means that the event is not
 * set. Whoever changes an agent's event times has to call Schedule afterwards for the timer to
 * follow.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Agent/AgentLocal.h"

using namespace IAgent;

void* AgAgent::operator new(size_t bytes) {
    return ALLOC((unsigned)bytes);
}

void AgAgent::operator delete(void* block) {
    FREE(block);
}

// Runs only on an agent already removed, when its removal has been delivered.
AgAgent::~AgAgent() {
    ASSERT(m_flags & INTERNAL_FLAG_DESTROYING);
    ASSERT(!(m_flags & INTERNAL_FLAG_IN_WORLD));
    AgContext* context = GetContext();
    NotifyUnregister(&context->notifyQueue, agentId);
    TArray<AgAgent*>& array = context->world[m_world].agentArray;
    ASSERT(array[agentId] == this);
    // Takes the agent off the moving list. Were its id left there, NeighbourUpdate would look it
    // up, find the emptied slot and dereference null.
    SetStopMovement(this, 0);
    array[agentId] = nullptr;
    TrackRemove(context, agentId);
}

static bool IsFinite(float value) {
    return std::isfinite(value);
}

static bool IsFinite(const AgentVec2& vector) {
    return IsFinite(vector.x) && IsFinite(vector.y);
}

// The dims are minimum x, minimum y, maximum x and maximum y, with the edges counted as inside. A
// NaN coordinate fails the comparisons and so counts as outside.
bool IAgent::InWorldDims(const AgContext* context, const AgentVec2& position) {
    const float* dims = context->worldDims;
    return position.x >= dims[0] && position.y >= dims[1] && position.x <= dims[2] && position.y <= dims[3];
}

// What the engine would otherwise end the program on, or be led astray by: checked before anything changes.
static const char* RefusalReason(const AgContext* context, const CreateFields& fields) {
    // Id 0 stands for no agent. The upper limit also bounds how far Construct can grow agentArray,
    // which is indexed by id.
    if (!fields.agent || fields.agent >= AGENT_ID_LIMIT) return "id out of range";
    // Both worlds are searched because Construct needs a free slot in each. A slot is freed only
    // by the destructor, so an id whose removal is still pending is refused too.
    for (const AgWorld& world : context->world) {
        if (fields.agent < world.agentArray.Count() && world.agentArray[fields.agent]) return "id already in use";
    }
    if (fields.agentDef >= AGENT_MAX_DEF_COUNT || !context->def[fields.agentDef].classFactoryFunc)
        return "undefined definition";
    if (fields.flags & ~AGENT_SERVER_FLAGS) return "flags beyond the server's";
    if (!IsFinite(fields.point.position) || !InWorldDims(context, fields.point.position))
        return "point outside the world";
    if (!IsFinite(fields.facingDir) || fields.facing & ~AGENT_FACING_MASK) return "bad facing";
    // The range checks are written as negated comparisons so that NaN is refused: NaN >= 0 is
    // false, and its negation is true. A plain maxSpeed < 0 would let it through.
    if (!(fields.maxSpeed >= 0) || !IsFinite(fields.maxSpeed)) return "bad maximum speed";
    if (!(fields.moveSpeed >= AGENT_MIN_MOVE_SPEED && fields.moveSpeed <= AGENT_MAX_MOVE_SPEED))
        return "bad move speed";
    if (!(fields.boundingRadius >= 0 && fields.boundingRadius < AGENT_RADIUS_LIMIT)) return "bad bounding radius";
    if (!(fields.teamRadius >= 0 && fields.teamRadius <= fields.boundingRadius)) return "bad team radius";
    if (fields.timeStopMovement) {
        unsigned now = context->world[WORLD_SYNC].timerQueue.GetTime();
        // The signed difference survives the wrap of the millisecond clock: with now at 0xFFFFFFF0
        // and a stop at 0x10 it is 32, so the stop is still ahead. A stop exactly at now is
        // accepted.
        if ((int)(fields.timeStopMovement - now) < 0) return "movement ended before now";
        if (!(fields.maxSpeed * fields.moveSpeed > 0)) return "moving without speed";
        if (!IsFinite(fields.velocity)) return "bad velocity";
        if (!IsFinite(fields.segmentPoint.position) || !InWorldDims(context, fields.segmentPoint.position) ||
            !IsFinite(fields.targetPoint.position) || !InWorldDims(context, fields.targetPoint.position))
            return "segment or target outside the world";
    }
    return nullptr;
}

static void Construct(AgContext* context, unsigned world, const CreateFields& fields) {
    // For WORLD_SYNC the shift comes out as zero. With the displayed clock at 1000 and the sync
    // clock at 1200 it is -200 modulo 2^32, so an event at 1500 becomes 1300 and stays 300 ms
    // ahead in both worlds.
    AgTimerQueue& queue = context->world[world].timerQueue;
    // Event times arrive on WORLD_SYNC's clock.
    unsigned shift = queue.GetTime() - context->world[WORLD_SYNC].timerQueue.GetTime();
    AgAgent* agent = new AgAgent(fields.agent);
    agent->m_defData = fields.defData;
    agent->m_agentDef = fields.agentDef;
    agent->m_flags = fields.flags;
    agent->m_world = world;
    agent->m_facingDir = fields.facingDir;
    agent->m_facing = fields.facing;
    agent->m_maxSpeed = fields.maxSpeed;
    agent->m_moveSpeed = fields.moveSpeed;
    agent->m_boundingRadius = fields.boundingRadius;
    agent->m_teamToken = fields.teamToken;
    agent->m_teamRadius = fields.teamRadius;
    // The point time moves onto this world's clock with the event times, so that the segment ends where the
    // server's does.
    agent->m_timeUpdate = fields.timePoint + shift;
    ASSERT(agent->m_teamRadius <= agent->m_boundingRadius);

    TArray<AgAgent*>& array = context->world[world].agentArray;
    // The new slots are zeroed because null marks a free id. With a count of 5 and id 9 the array
    // grows to 10, and slots 5 to 9 are cleared.
    if (fields.agent >= array.Count()) {
        unsigned old = array.Count();
        array.SetCount(fields.agent + 1);
        MemZero(array.Ptr() + old, (size_t)(fields.agent + 1 - old) * sizeof(AgAgent*));
    }
    ASSERT(!array[fields.agent]);
    array[fields.agent] = agent;
    TrackAdd(context, fields.agent);

    // Only the sync twin goes through the class factory, so an agent gets one client object and
    // not two. The callback is registered before the create notification is raised, so that it is
    // in place to receive it.
    if (world == WORLD_SYNC) {
        ASSERT(fields.agentDef < arrsize(context->def));
        AgentClassFactory factory = context->def[fields.agentDef].classFactoryFunc;
        ASSERT(factory);
        AgentNotifyProc callback = nullptr;
        void* object = nullptr;
        float visibilityRadius[3] = {};
        unsigned visibilityMask[3] = {};
        factory(fields.agent, agent->m_defData, 0, &callback, &object, visibilityRadius, visibilityMask);
        // The client sees no farther than the server tells it.
        ASSERT(!visibilityRadius[0] && !visibilityRadius[1] && !visibilityRadius[2]);
        NotifyRegister(&context->notifyQueue, fields.agent, callback, object);
        Notify(context, AGENT_NOTIFY_CREATE, agent, nullptr, agent->m_createValue);
    }

    agent->m_flags |= INTERNAL_FLAG_IN_WORLD;
    agent->m_lastMapPoint = agent->m_point = fields.point;
    // A zero stop time means a standing agent. The velocity, segment and target in the fields are
    // then ignored, and RefusalReason has not checked them either.
    if (fields.timeStopMovement) {
        agent->m_avoidCount = fields.avoidCount;
        agent->m_velocity = fields.velocity;
        agent->m_segmentPoint = fields.segmentPoint;
        agent->m_targetPoint = fields.targetPoint;
        agent->m_targetAgent = fields.targetAgent;
        SetStopMovement(agent, EventTime(fields.timeStopMovement + shift));
        const AgentPoint& segment = agent->m_segmentPoint;
        // A segment that ends anywhere but at the target, in position or in plane, is a leg around
        // something, so the agent starts out marked as on a detour.
        const AgentPoint& target = agent->m_targetPoint;
        if (!(segment.position == target.position) || segment.plane != target.plane)
            agent->m_flags |= INTERNAL_FLAG_DETOUR;
    }
    if (fields.timeStopRotation) agent->m_timeStopRotation = EventTime(fields.timeStopRotation + shift);

    // Both collision checks fall due at once.
    unsigned time = queue.GetTime();
    // The order matters: NeighbourUpdate reads the agent's cell rectangle, so CellUpdate comes
    // first, and Schedule comes last to take in all the event times set above.
    AgentPoint point = PositionAt(agent, time);
    CellUpdate(agent, time, point);
    agent->m_timeObstacleEvent = agent->m_timeRadiusEvent = EventTime(time);
    NeighbourUpdate(agent, time, point, false);
    Schedule(agent);
}

bool IAgent::CreateAgent(AgContext* context, const CreateFields& fields) {
    // A server that keeps spawning past the limit is told once, not once a spawn. The count holds both worlds.
    if (context->track.agentCount >= AGENT_WORLDS * AGENT_COUNT_LIMIT) {
        if (!context->crowdRefused)
            LogMsgA(LOG_TYPE_ERROR, "AgentCreate: agent %u and those after it refused: %u agents are there",
                    fields.agent, AGENT_COUNT_LIMIT);
        context->crowdRefused = true;
        return false;
    }
    // Getting below the limit rearms the message, so the next time the worlds fill up it is logged
    // again.
    context->crowdRefused = false;
    if (const char* reason = RefusalReason(context, fields)) {
        LogMsgA(LOG_TYPE_ERROR, "AgentCreate: agent %u (definition %u) refused: %s", fields.agent, fields.agentDef,
                reason);
        return false;
    }
    // Every refusal lies above this line, so a refused agent leaves neither twin behind.
    Construct(context, WORLD_SYNC, fields);
    Construct(context, WORLD_DISPLAYED, fields);
    return true;
}

void IAgent::SetStopMovement(AgAgent* agent, unsigned time) {
    // The list is touched only when the agent starts or stops moving. Replacing one nonzero stop
    // time with another leaves its entry alone.
    bool moved = agent->IsMoving();
    agent->m_timeStopMovement = time;
    if (moved == agent->IsMoving()) return;
    AgContext* context = GetContext();
    TArray<AgentId>& moving = context->world[agent->m_world].moving;
    if (time) {
        agent->m_movingIndex = moving.Add(agent->agentId);
        return;
    }
    // DeleteUnordered fills the gap with the last entry, whose agent must learn its new index.
    // Removing agent 4 from {4, 7, 9} gives {9, 7}, and agent 9's index goes from 2 to 0. If the
    // removed entry was the last, index equals the new count and nothing has moved.
    unsigned index = agent->m_movingIndex;
    moving.DeleteUnordered(index);
    if (index < moving.Count()) GetAgent(context, agent->m_world, moving[index])->m_movingIndex = index;
}

// The three collision checks fall due at the end of their 64-ms block, so neighbouring agents' checks bunch.
void IAgent::Schedule(AgAgent* agent) {
    AgTimerQueue& queue = GetContext()->world[agent->m_world].timerQueue;
    unsigned time = queue.GetTime();
    unsigned delay = TIME_NEVER;
    bool any = false;
    // Keeps the smallest distance from now. The subtraction is unsigned, so it holds across a
    // clock wrap, but an event before now would look like one far in the future.
    auto take = [&](unsigned event, unsigned due) {
        if (!event) return;
        any = true;
        if (due - time < delay) delay = due - time;
    };
    take(agent->m_timeStopMovement, agent->m_timeStopMovement);
    take(agent->m_timeStopRotation, agent->m_timeStopRotation);
    // The OR moves a time up to the last millisecond of its block: 961 and 1000 both become 1023,
    // so one timer serves both. It never moves a time earlier.
    take(agent->m_timeCellEvent, agent->m_timeCellEvent | TIME_CHECK_BLOCK);
    take(agent->m_timeObstacleEvent, agent->m_timeObstacleEvent | TIME_CHECK_BLOCK);
    take(agent->m_timeRadiusEvent, agent->m_timeRadiusEvent | TIME_CHECK_BLOCK);
    if (!any) {
        // With no event set the agent must leave the queue, or its old timer would still fire.
        if (agent->IsLinked()) agent->GetQueue()->Remove(agent->GetHeapIndex());
        return;
    }
    if (agent->m_world == WORLD_SYNC)
        AgTimerSet(agent, EventTime(time + delay));
    else
        AgTimerSetDisplayed(agent, EventTime(time + delay));
}

AgentVec2 IAgent::ClampIntoWorld(const AgContext* context, const AgentVec2& position) {
    const float* dims = context->worldDims;
    return {position.x < dims[0]   ? dims[0]
            : position.x > dims[2] ? dims[2]
                                   : position.x,
            position.y < dims[1]   ? dims[1]
            : position.y > dims[3] ? dims[3]
                                   : position.y};
}

// Positions are never stepped, only evaluated: point + velocity * time since the point was taken, clamped into the
// world. The time may lie before the point's (a twin created behind its server time).
AgentPoint IAgent::PositionAt(const AgAgent* agent, unsigned time) {
    ASSERT(AgentPointIsValid(agent->m_point));
    // An agent may not be evaluated past its stop time, since the straight line would carry it
    // beyond the segment's end.
    ASSERT(!agent->m_timeStopMovement || ((int)(agent->m_timeStopMovement - time) >= 0));
    // The cast to int allows a negative span: time 900 against an update at 1000 gives -0.1 s,
    // where the unsigned difference would give over four million seconds.
    float seconds = (float)(int)(time - agent->m_timeUpdate) * 0.001f;
    AgentVec2 position = {agent->m_point.position.x + agent->m_velocity.x * seconds,
                          agent->m_point.position.y + agent->m_velocity.y * seconds};
    return {ClampIntoWorld(GetContext(), position), agent->m_point.plane};
}
