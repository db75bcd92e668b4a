/*
 * The calls by which the rest of the program moves, turns and queries agents by id. Apart from
 * AgentGetDef, the calls on a single agent look up the twin in WORLD_DISPLAYED, check their
 * arguments with asserts and pass the work on to the IAgent functions. AgentMoveTo and
 * AgentSetFacing mark the agent as controlled before they change it, and AgentReleaseControl
 * undoes that. AgentAdvanceTime drives the displayed world's clock.
 */
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Engine/Agent/AgentLocal.h"

using namespace IAgent;

namespace {

constexpr float ROTATION_RATE_MIN = 0.03141593f; // radians per second
constexpr float ROTATION_RATE_MAX = 62.831856f;

// The id must name an agent still in the array. One whose removal is pending passes, as its flags
// are not looked at; AgentIsValid is the call that reports such an agent as gone.
AgAgent* Displayed(AgContext* context, AgentId id) {
    const TArray<AgAgent*>& agents = context->world[WORLD_DISPLAYED].agentArray;
    ASSERT(id < agents.Count());
    AgAgent* agent = agents[id];
    ASSERT(agent);
    return agent;
}

AgAgent* Displayed(AgentId id) {
    return Displayed(GetContext(), id);
}

} // namespace

void AgentAdvanceTime(unsigned elapsedMs) {
    // Clock differences are read as signed numbers, so a single step has to stay below 2^31 ms.
    ASSERT((int)elapsedMs >= 0);
    AgContext* context = GetContext();
    // TrackRate takes the address of the step and can alter it, so it has to run before Advance
    // uses the value.
    TrackRate(context, &elapsedMs);
    TrackUpdate(context);
    context->world[WORLD_DISPLAYED].timerQueue.Advance(elapsedMs);
}

void AgentClearAll(bool update) {
    if (update) AgentAdvanceTime(0);
    AgContext* context = GetContext();
    for (AgWorld& world : context->world) {
        // Counts down from the last slot: a count of 3 visits 2, 1 and 0, and an empty array is
        // skipped without the unsigned id wrapping into use.
        for (AgentId id = world.agentArray.Count(); id--;) {
            AgAgent* agent = world.agentArray[id];
            // An agent already being destroyed keeps its slot until its destructor runs, so it is
            // skipped here to avoid removing it twice.
            if (agent && !(agent->m_flags & INTERNAL_FLAG_DESTROYING)) RemoveFromWorld(agent);
        }
    }
    if (update) AgentAdvanceTime(0);
}

void AgentDisableSyncCheck() {
    GetContext()->syncWarningsOff = true;
}

unsigned AgentGetDef(AgentId id, unsigned* agentDef, void** object) {
    AgContext* context = GetContext();
    // Read from WORLD_SYNC, the world whose twin registers the object. Without an agent both
    // outputs are still written, as 0 and null, and the result is 0.
    const AgAgent* agent = GetAgent(context, WORLD_SYNC, id);
    *agentDef = agent ? agent->m_agentDef : 0;
    *object = agent ? NotifyGetObject(&context->notifyQueue, id) : nullptr;
    return agent ? 1 : 0;
}

unsigned AgentIsValid(AgentId id) {
    const AgAgent* agent = GetAgent(GetContext(), WORLD_DISPLAYED, id);
    return agent && !(agent->m_flags & INTERNAL_FLAG_DESTROYING) ? 1 : 0;
}

void AgentGetPosition(AgentPoint* point, AgentId id) {
    AgContext* context = GetContext();
    const AgAgent* agent = Displayed(context, id);
    *point = CurrentPoint(agent, WorldTime(agent));
    const float* worldDims = context->worldDims;
    const AgentVec2& pos = point->position;
    ASSERT(pos.x >= worldDims[0]);
    ASSERT(pos.y >= worldDims[1]);
    ASSERT(pos.x <= worldDims[2]);
    ASSERT(pos.y <= worldDims[3]);
}

void AgentGetPoint(AgentVec2* point, AgentId id) {
    AgentPoint full;
    AgentGetPosition(&full, id);
    *point = full.position;
}

void AgentGetFacing(AgentVec2* direction, AgentId id) {
    AgAgent* agent = Displayed(id);
    unsigned stop = agent->m_timeStopRotation;
    if (!stop) {
        *direction = agent->m_facingDir;
        return;
    }
    unsigned now = WorldTime(agent);
    // A turn whose stop time has passed is evaluated at that stop: with a stop at 500 and now at
    // 520 the angle is the one at 500, so the facing never overshoots.
    float angle = RotationAt(agent, (int)(stop - now) < 0 ? stop : now);
    *direction = {std::cos(angle), std::sin(angle)};
}

void AgentGetMoveVector(AgentVec2* velocity, AgentId id) {
    *velocity = Displayed(id)->m_velocity;
}

unsigned AgentGetTeamToken(AgentId id) {
    return Displayed(id)->m_teamToken;
}

void AgentMoveTo(AgentId id, const AgentPoint& target, float moveSpeed, unsigned facing, unsigned moveToken) {
    AgContext* context = GetContext();
    AgAgent* agent = Displayed(context, id);
    ASSERT_TEXT(AgentPointIsValid(target), "targetPoint.position != AGENT_INVALID_POSITION");
    ASSERT(moveSpeed >= AGENT_MIN_MOVE_SPEED);
    ASSERT(moveSpeed <= AGENT_MAX_MOVE_SPEED);
    ASSERT(InWorldDims(context, target.position));
    TrackSetControlled(context, id);
    facing &= AGENT_FACING_MASK;
    // Speed and facing are settled before MoveTo so that the new move starts out with them. Equal
    // values skip the call.
    if (agent->m_facing != facing || agent->m_moveSpeed != moveSpeed) SetSpeedAndFacing(agent, moveSpeed, facing);
    agent->m_moveToken = moveToken;
    MoveTo(agent, target, 0, PLANE_KEEP);
}

void AgentStop(AgentId id, unsigned moveToken) {
    AgAgent* agent = Displayed(id);
    agent->m_moveToken = moveToken;
    StopMove(agent);
}

void AgentSetFacing(AgentId id, const AgentVec2& direction, unsigned facing) {
    AgContext* context = GetContext();
    AgAgent* agent = Displayed(context, id);
    ASSERT(!(facing & ~AGENT_FACING_MASK));
    TrackSetControlled(context, id);
    SetFacing(agent, direction, facing);
}

void AgentRotateTo(AgentId id, float angle, float rate, unsigned rotateToken) {
    AgAgent* agent = Displayed(id);
    // An infinite angle is let through beside the range -PI to PI. A NaN fails the checks.
    bool infinity = std::isinf(angle);
    ASSERT_TEXT(infinity || (angle >= -PI), "infinity || (targetAngle >= -PI)");
    ASSERT_TEXT(infinity || (angle <= PI), "infinity || (targetAngle <= PI)");
    ASSERT_TEXT(rate > 0, "rotationRate > 0");
    agent->m_rotateToken = rotateToken;
    // Rates out of range are clamped, not refused: 100 becomes 62.831856, about ten turns a
    // second, and 0.01 becomes 0.03141593.
    RotateTo(agent, angle,
             rate < ROTATION_RATE_MIN   ? ROTATION_RATE_MIN
             : rate > ROTATION_RATE_MAX ? ROTATION_RATE_MAX
                                        : rate);
}

void AgentStopRotate(AgentId id, unsigned rotateToken) {
    AgAgent* agent = Displayed(id);
    agent->m_rotateToken = rotateToken;
    StopRotate(agent);
}

void AgentReleaseControl(AgentId id) {
    AgContext* context = GetContext();
    // Called only for its asserts that the agent exists; the result is not needed.
    Displayed(context, id);
    TrackSetUncontrolled(context, id);
}

void AgentResyncAll() {
    TrackResyncAll(GetContext(), true);
}
