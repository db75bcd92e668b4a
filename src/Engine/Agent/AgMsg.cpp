// The agents' share of the game protocol. Server commands change WORLD_SYNC and, for most of them, the displayed
// world at once; moves reach the displayed twin through its history. A value the engine would assert on drops the
// message with one Error line; the connection stays.
#include <bit>
#include <cmath>
#include <initializer_list>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentLocal.h"
#include "Net/Msg/Msg.h"

using namespace IAgent;

namespace {

constexpr int LAG_AHEAD_LIMIT_MS = -10000; // the displayed world this far ahead is sent half the clock back
constexpr int LAG_BEHIND_LIMIT_MS = 1000;  // this far behind it jumps level
constexpr unsigned HALF_CLOCK_MS = 0x7FFFFFFF;
// A time message covers the server's last tick. One longer than the longest stall the client's own frame clock
// takes in one step is damaged: taken whole, it would fire each periodic timer once per period across it (the
// observer's ranking 400,000 times for 24 days); a server moves its clock that far with a time set.
constexpr unsigned ADVANCE_LIMIT_MS = 600000;
constexpr unsigned PLANE_LIMIT = 0xFFFF; // planes are 16 bits on the wire

// Field commands as the server's definitions write them.
constexpr uint32_t U32 = 0x404;
constexpr uint32_t U16 = 0x204;
constexpr uint32_t U8 = 0x104;
constexpr uint32_t F32 = 0x1;
constexpr uint32_t F32_B = 0x21;
constexpr uint32_t VEC = 0x2;
constexpr uint32_t POS = 0x12;

const uint32_t s_starving[] = {AGENT_CMSG_STARVING};
const uint32_t s_resumed[] = {AGENT_CMSG_RESUMED};
const MsgSendEntry s_sendMsgs[] = {{s_starving, 1}, {s_resumed, 1}};

// One unpacked record: the id word, then a word per scalar field and two per vector.
class CRecord {
public:
    explicit CRecord(const void* record) : m_words((const uint8_t*)record) {}
    unsigned Word(unsigned index) const { return ReadLe32(m_words + 4 * index); }
    float Float(unsigned index) const { return std::bit_cast<float>(Word(index)); }
    AgentVec2 Vec(unsigned index) const { return {Float(index), Float(index + 1)}; }

private:
    const uint8_t* m_words;
};

bool IsFinite(const AgentVec2& vector) {
    return std::isfinite(vector.x) && std::isfinite(vector.y);
}

bool Drop(unsigned msgId, AgentId id, const char* reason) {
    LogMsgA(LOG_TYPE_ERROR, "AgMsg: message %u for agent %u dropped: %s", msgId, id, reason);
    return true;
}

// The agent the server names, in WORLD_SYNC and in the displayed world; false (logged) when it is not in the world.
bool FindAgents(AgContext* context, unsigned msgId, AgentId id, AgAgent** sync, AgAgent** displayed) {
    AgAgent* agent = GetAgent(context, WORLD_SYNC, id);
    if (!agent || !agent->IsInWorld()) return !Drop(msgId, id, agent ? "agent being removed" : "no such agent");
    *sync = agent;
    *displayed = GetAgent(context, WORLD_DISPLAYED, id);
    ASSERT(*displayed && (*displayed)->IsInWorld()); // both copies are created and removed together
    return true;
}

bool Deliver(AgContext* context) {
    NotifyDeliver(context);
    return true;
}

bool OnTimeAdvance(const void* record, void*) {
    unsigned elapsed = CRecord(record).Word(1);
    if ((int)elapsed < 0) return Drop(AGENT_SMSG_TIME_ADVANCE, 0, "negative elapsed time");
    if (elapsed > ADVANCE_LIMIT_MS) return Drop(AGENT_SMSG_TIME_ADVANCE, 0, "elapsed time beyond ten minutes");
    AgContext* context = GetContext();
    AgTimerQueue& sync = context->world[WORLD_SYNC].timerQueue;
    AgTimerQueue& displayed = context->world[WORLD_DISPLAYED].timerQueue;
    sync.Advance(elapsed);
    int lag = (int)(sync.GetTime() - displayed.GetTime());
    context->syncLag = lag;
    context->sinceTimeMsg = 0;
    if (lag < LAG_AHEAD_LIMIT_MS) {
        // Every displayed event falls due; the next time message brings the world level.
        displayed.Advance(HALF_CLOCK_MS);
        context->syncLag = 0;
    } else if (lag > LAG_BEHIND_LIMIT_MS) {
        displayed.Advance((unsigned)lag);
        context->syncLag = 0;
    }
    return Deliver(context);
}

// The queue keeps its timers' remaining delays; the agents keep theirs likewise, their timers re-targeted on them.
void SetWorldTime(AgContext* context, unsigned world, unsigned time) {
    AgTimerQueue& queue = context->world[world].timerQueue;
    unsigned shift = time - queue.GetTime();
    queue.SetTime(time);
    const TArray<AgAgent*>& agents = context->world[world].agentArray;
    for (AgentId id = 0; id < agents.Count(); ++id) {
        AgAgent* agent = agents[id];
        if (!agent) continue;
        for (unsigned* event : {&agent->m_timeCellEvent, &agent->m_timeObstacleEvent, &agent->m_timeRadiusEvent,
                                &agent->m_timeStopMovement, &agent->m_timeStopRotation}) {
            if (*event) *event = EventTime(*event + shift);
        }
        agent->m_timeUpdate += shift;
        if (agent->IsLinked()) Schedule(agent);
    }
}

// Pending notifications go out on the old clocks first: the end of a message is where the engine delivers. The
// histories belong to the old clocks: the displayed twins start again from the server's agents.
bool OnTimeSet(const void* record, void*) {
    unsigned time = CRecord(record).Word(1);
    AgContext* context = GetContext();
    if (!NotifyIsEmpty(&context->notifyQueue)) NotifyDeliver(context);
    context->syncLag = 0;
    context->sinceTimeMsg = 0;
    SetWorldTime(context, WORLD_DISPLAYED, time);
    SetWorldTime(context, WORLD_SYNC, time);
    TrackResyncAll(context, true);
    return true;
}

bool OnCreate(const void* record, void*) {
    CRecord msg(record);
    CreateFields fields;
    fields.agent = msg.Word(1);
    fields.defData = msg.Word(2);
    fields.agentDef = msg.Word(3);
    fields.flags = msg.Word(4);
    fields.point = {msg.Vec(5), msg.Word(7)};
    fields.facingDir = msg.Vec(8);
    fields.facing = msg.Word(10);
    fields.maxSpeed = msg.Float(11);
    fields.moveSpeed = msg.Float(12);
    fields.boundingRadius = msg.Float(13);
    fields.teamToken = msg.Word(14);
    fields.teamRadius = msg.Float(15);
    fields.timeStopMovement = msg.Word(16);
    fields.timeStopRotation = msg.Word(17);
    fields.timePoint = msg.Word(18);
    fields.avoidCount = msg.Word(19);
    fields.velocity = msg.Vec(20);
    fields.targetPoint = {msg.Vec(22), msg.Word(24)};
    fields.targetAgent = msg.Word(25);
    fields.segmentPoint = {msg.Vec(26), msg.Word(28)};
    AgContext* context = GetContext();
    CreateAgent(context, fields); // logs a refusal
    return Deliver(context);
}

bool OnRemove(const void* record, void*) {
    AgentId id = CRecord(record).Word(1);
    AgContext* context = GetContext();
    AgAgent *sync, *displayed;
    if (!FindAgents(context, AGENT_SMSG_REMOVE, id, &sync, &displayed)) return true;
    RemoveFromWorld(sync);
    RemoveFromWorld(displayed);
    return Deliver(context);
}

bool OnServerEvent(const void* record, void*) {
    CRecord msg(record);
    AgentId id = msg.Word(1);
    if (!id) {
        AgentClearAll(false);
        return true;
    }
    AgContext* context = GetContext();
    if (AgAgent* agent = GetAgent(context, WORLD_SYNC, id))
        Notify(context, AGENT_NOTIFY_SERVER_EVENT, agent, agent, msg.Word(2));
    return Deliver(context);
}

// The server's check: the bit patterns of the point and the velocity, so -0.0 and +0.0 differ.
bool OnPositionCheck(const void* record, void*) {
    CRecord msg(record);
    AgentId id = msg.Word(1);
    AgContext* context = GetContext();
    const AgAgent* agent = GetAgent(context, WORLD_SYNC, id);
    if (!agent) return Drop(AGENT_SMSG_POSITION_CHECK, id, "no such agent");
    unsigned check = std::bit_cast<unsigned>(agent->m_point.position.x) ^
                     std::bit_cast<unsigned>(agent->m_point.position.y) ^ agent->m_point.plane ^
                     std::bit_cast<unsigned>(agent->m_velocity.x) ^ std::bit_cast<unsigned>(agent->m_velocity.y);
    if (check != msg.Word(2) && !context->syncWarningsOff)
        LogMsgA(LOG_TYPE_ERROR, "Agent %u position out of sync with server", id);
    return true;
}

bool OnDefData(const void* record, void*) {
    CRecord msg(record);
    AgContext* context = GetContext();
    AgAgent *sync, *displayed;
    if (!FindAgents(context, AGENT_SMSG_DEF_DATA, msg.Word(1), &sync, &displayed)) return true;
    sync->m_defData = displayed->m_defData = msg.Word(2);
    return Deliver(context);
}

bool OnFacing(const void* record, void*) {
    CRecord msg(record);
    AgentId id = msg.Word(1);
    AgentVec2 direction = msg.Vec(2);
    unsigned mode = msg.Word(4);
    AgContext* context = GetContext();
    AgAgent *sync, *displayed;
    if (!FindAgents(context, AGENT_SMSG_FACING, id, &sync, &displayed)) return true;
    if (!IsFinite(direction)) return Drop(AGENT_SMSG_FACING, id, "direction not finite");
    if (mode & ~AGENT_FACING_MASK) return Drop(AGENT_SMSG_FACING, id, "no such facing mode");
    SetFacing(sync, direction, mode);
    if (!TrackIsPredicted(context, id)) SetFacing(displayed, direction, mode);
    return Deliver(context);
}

bool OnFlags(const void* record, void*) {
    CRecord msg(record);
    AgentId id = msg.Word(1);
    unsigned flags = msg.Word(2);
    AgContext* context = GetContext();
    AgAgent *sync, *displayed;
    if (!FindAgents(context, AGENT_SMSG_FLAGS, id, &sync, &displayed)) return true;
    if (flags & ~AGENT_SERVER_FLAGS) return Drop(AGENT_SMSG_FLAGS, id, "flags beyond the server's");
    SetFlags(sync, flags);
    SetFlags(displayed, flags);
    return Deliver(context);
}

bool OnMaxSpeed(const void* record, void*) {
    CRecord msg(record);
    AgentId id = msg.Word(1);
    float speed = msg.Float(2);
    AgContext* context = GetContext();
    AgAgent *sync, *displayed;
    if (!FindAgents(context, AGENT_SMSG_MAX_SPEED, id, &sync, &displayed)) return true;
    if (!(speed >= 0) || !std::isfinite(speed)) return Drop(AGENT_SMSG_MAX_SPEED, id, "bad maximum speed");
    SetMaxSpeed(sync, speed);
    SetMaxSpeed(displayed, speed);
    return Deliver(context);
}

bool OnStop(const void* record, void*) {
    AgContext* context = GetContext();
    AgAgent *sync, *displayed;
    if (!FindAgents(context, AGENT_SMSG_STOP, CRecord(record).Word(1), &sync, &displayed)) return true;
    StopMove(sync);
    StopMove(displayed);
    return Deliver(context);
}

// 41 and 42: WORLD_SYNC only; the displayed twin follows through its history.
bool MoveToFrom(const void* record, unsigned msgId, AgentId targetAgent) {
    CRecord msg(record);
    AgentId id = msg.Word(1);
    AgentPoint target = {msg.Vec(2), msg.Word(4)};
    unsigned plane = msg.Word(5);
    AgContext* context = GetContext();
    AgAgent *sync, *displayed;
    if (!FindAgents(context, msgId, id, &sync, &displayed)) return true;
    if (!InWorldDims(context, target.position)) return Drop(msgId, id, "target outside the world");
    if (target.plane > PLANE_LIMIT || plane > PLANE_LIMIT) return Drop(msgId, id, "plane beyond 16 bits");
    MoveTo(sync, target, targetAgent, plane);
    return Deliver(context);
}

bool OnMoveToPoint(const void* record, void*) {
    return MoveToFrom(record, AGENT_SMSG_MOVE_TO_POINT, 0);
}

bool OnMoveToAgent(const void* record, void*) {
    return MoveToFrom(record, AGENT_SMSG_MOVE_TO_AGENT, CRecord(record).Word(6));
}

// The speed and facing of the server's next move. A moving agent keeps its segment until then, so the mark that
// a move must follow is cleared: a timer of the agent may fire first.
bool OnSpeedAndFacing(const void* record, void*) {
    CRecord msg(record);
    AgentId id = msg.Word(1);
    float speed = msg.Float(2);
    unsigned facing = msg.Word(3);
    AgContext* context = GetContext();
    AgAgent *sync, *displayed;
    if (!FindAgents(context, AGENT_SMSG_SPEED_AND_FACING, id, &sync, &displayed)) return true;
    if (!(speed >= AGENT_MIN_MOVE_SPEED && speed <= AGENT_MAX_MOVE_SPEED))
        return Drop(AGENT_SMSG_SPEED_AND_FACING, id, "bad move speed");
    if (facing & ~AGENT_FACING_MASK) return Drop(AGENT_SMSG_SPEED_AND_FACING, id, "no such facing mode");
    SetSpeedAndFacing(sync, speed, facing);
    sync->m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    return Deliver(context);
}

// A teleport ends the client's prediction, with the history it made.
bool OnTeleport(const void* record, void*) {
    CRecord msg(record);
    AgentId id = msg.Word(1);
    AgentPoint point = {msg.Vec(2), msg.Word(4)};
    AgContext* context = GetContext();
    AgAgent *sync, *displayed;
    if (!FindAgents(context, AGENT_SMSG_TELEPORT, id, &sync, &displayed)) return true;
    if (!InWorldDims(context, point.position)) return Drop(AGENT_SMSG_TELEPORT, id, "point outside the world");
    if (point.plane > PLANE_LIMIT) return Drop(AGENT_SMSG_TELEPORT, id, "plane beyond 16 bits");
    TrackSetUncontrolled(context, id);
    SetPoint(sync, point);
    SetPoint(displayed, point);
    return Deliver(context);
}

bool OnStopRotate(const void* record, void*) {
    AgentId id = CRecord(record).Word(1);
    AgContext* context = GetContext();
    AgAgent *sync, *displayed;
    if (!FindAgents(context, AGENT_SMSG_STOP_ROTATE, id, &sync, &displayed)) return true;
    StopRotate(sync);
    if (!TrackIsPredicted(context, id)) StopRotate(displayed);
    return Deliver(context);
}

// Any finite angle is taken (the turn wraps it); an infinite one turns until stopped.
bool OnRotateTo(const void* record, void*) {
    CRecord msg(record);
    AgentId id = msg.Word(1);
    float angle = msg.Float(2);
    float rate = msg.Float(3);
    AgContext* context = GetContext();
    AgAgent *sync, *displayed;
    if (!FindAgents(context, AGENT_SMSG_ROTATE_TO, id, &sync, &displayed)) return true;
    if (std::isnan(angle)) return Drop(AGENT_SMSG_ROTATE_TO, id, "bad angle");
    if (!(rate > 0) || !std::isfinite(rate)) return Drop(AGENT_SMSG_ROTATE_TO, id, "bad rotation rate");
    RotateTo(sync, angle, rate);
    if (!TrackIsPredicted(context, id)) RotateTo(displayed, angle, rate);
    return Deliver(context);
}

bool OnTeam(const void* record, void*) {
    CRecord msg(record);
    AgContext* context = GetContext();
    AgAgent *sync, *displayed;
    if (!FindAgents(context, AGENT_SMSG_TEAM, msg.Word(1), &sync, &displayed)) return true;
    SetTeamToken(sync, msg.Word(2));
    SetTeamToken(displayed, msg.Word(2));
    return Deliver(context);
}

const uint32_t s_timeAdvance[] = {AGENT_SMSG_TIME_ADVANCE, U32};
const uint32_t s_timeSet[] = {AGENT_SMSG_TIME_SET, U32};
const uint32_t s_create[] = {AGENT_SMSG_CREATE,
                             U32,
                             U32,
                             U8,
                             U8,
                             POS,
                             U16,
                             VEC,
                             U8,
                             F32_B,
                             F32,
                             U32,
                             U32,
                             U32,
                             U32,
                             U32,
                             U32,
                             U32,
                             VEC,
                             POS,
                             U16,
                             U32,
                             POS,
                             U16};
const uint32_t s_remove[] = {AGENT_SMSG_REMOVE, U32};
const uint32_t s_serverEvent[] = {AGENT_SMSG_SERVER_EVENT, U32, U32};
const uint32_t s_positionCheck[] = {AGENT_SMSG_POSITION_CHECK, U32, U32};
const uint32_t s_defData[] = {AGENT_SMSG_DEF_DATA, U32, U32};
const uint32_t s_facing[] = {AGENT_SMSG_FACING, U32, VEC, U8};
const uint32_t s_flags[] = {AGENT_SMSG_FLAGS, U32, U8};
const uint32_t s_maxSpeed[] = {AGENT_SMSG_MAX_SPEED, U32, F32_B};
const uint32_t s_stop[] = {AGENT_SMSG_STOP, U32};
const uint32_t s_moveToPoint[] = {AGENT_SMSG_MOVE_TO_POINT, U32, POS, U16, U16};
const uint32_t s_moveToAgent[] = {AGENT_SMSG_MOVE_TO_AGENT, U32, POS, U16, U16, U32};
const uint32_t s_speedAndFacing[] = {AGENT_SMSG_SPEED_AND_FACING, U32, F32, U8};
const uint32_t s_teleport[] = {AGENT_SMSG_TELEPORT, U32, POS, U16};
const uint32_t s_stopRotate[] = {AGENT_SMSG_STOP_ROTATE, U32};
const uint32_t s_rotateTo[] = {AGENT_SMSG_ROTATE_TO, U32, U32, U32};
const uint32_t s_team[] = {AGENT_SMSG_TEAM, U32, U32};

#define ROW(def, handler)                                                                                              \
    { def, arrsize(def), handler }
const MsgHandlerEntry s_handlers[] = {
    ROW(s_timeAdvance, OnTimeAdvance),
    ROW(s_timeSet, OnTimeSet),
    ROW(s_create, OnCreate),
    ROW(s_remove, OnRemove),
    ROW(s_serverEvent, OnServerEvent),
    ROW(s_positionCheck, OnPositionCheck),
    ROW(s_defData, OnDefData),
    ROW(s_facing, OnFacing),
    ROW(s_flags, OnFlags),
    ROW(s_maxSpeed, OnMaxSpeed),
    ROW(s_stop, OnStop),
    ROW(s_moveToPoint, OnMoveToPoint),
    ROW(s_moveToAgent, OnMoveToAgent),
    ROW(s_speedAndFacing, OnSpeedAndFacing),
    ROW(s_teleport, OnTeleport),
    ROW(s_stopRotate, OnStopRotate),
    ROW(s_rotateTo, OnRotateTo),
    ROW(s_team, OnTeam),
};
#undef ROW

} // namespace

void AgentMsgRegister() {
    MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, s_sendMsgs, arrsize(s_sendMsgs), s_handlers, arrsize(s_handlers));
}
