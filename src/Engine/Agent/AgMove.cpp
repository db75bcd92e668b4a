/*
 * Moves and turns agents by dead reckoning: an agent stores a point, a velocity, a rotation rate
 * and the time they hold for, and its place at another time is computed from them. Commands such
 * as MoveTo and RotateTo set up a straight segment or a turn with its end time, run the checks
 * that apply and call Schedule; OnTimer then handles the events as they fall due. UpdatePosition
 * must run before a velocity, rate or target is replaced, or the time already elapsed would be
 * reckoned with the new values. An event time of 0 means no event.
 */
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentLocal.h"

using namespace IAgent;

unsigned IAgent::WorldTime(const AgAgent* agent) {
    return GetContext()->world[agent->m_world].timerQueue.GetTime();
}

// One step of 2 PI toward -PI..PI.
static float WrapAngle(float angle) {
    // Enough for angles within 3 PI of zero, which holds after fmod or for the difference of two
    // wrapped angles. The difference also gives the shorter way round: from -3 to 3 it is 6,
    // wrapped to about -0.28. An infinite angle keeps its sign.
    if (angle > PI) return angle - 2 * PI;
    if (angle < -PI) return angle + 2 * PI;
    return angle;
}

// A duration in whole milliseconds, capped at never so that event times keep their wrap-around order.
static unsigned Duration(float ms) {
    // The comparison comes before the cast because converting a float too large for unsigned is
    // undefined; NaN fails it too.
    return ms < (float)TIME_NEVER ? (unsigned)ms : TIME_NEVER;
}

float IAgent::RotationAt(AgAgent* agent, unsigned time) {
    float rotation = agent->m_rotation;
    // HUGE_VALF marks a rotation not yet derived from the facing direction, as SetFacing leaves
    // it.
    if (rotation == HUGE_VALF) agent->m_rotation = rotation = std::atan2(agent->m_facingDir.y, agent->m_facingDir.x);
    if (!agent->m_timeStopRotation) return rotation;
    float rate = WrapAngle(agent->m_targetAngle - rotation) < 0 ? -agent->m_rotationRate : agent->m_rotationRate;
    // At 2 rad/s, 500 ms adds 1 rad. The signed difference lets a time before the last update be
    // read as well.
    float angle = rotation + rate * 0.001f * (float)(int)(time - agent->m_timeUpdate);
    return WrapAngle(std::fmod(angle, 2 * PI));
}

void IAgent::UpdatePosition(AgAgent* agent) {
    unsigned time = WorldTime(agent);
    if (agent->IsMoving()) {
        agent->m_point = PositionAt(agent, time);
        MapCheckPoint(&GetContext()->world[agent->m_world].map, agent->m_point);
    }
    if (agent->m_timeStopRotation) {
        agent->m_rotation = RotationAt(agent, time);
        agent->m_facingDir = {std::cos(agent->m_rotation), std::sin(agent->m_rotation)};
    }
    // Point and rotation share this one time stamp, so both must have been brought forward before
    // it moves.
    agent->m_timeUpdate = time;
}

AgentPoint IAgent::CurrentPoint(const AgAgent* agent, unsigned time) {
    // Once the stop time is due the segment's own end is returned, so the agent neither overshoots
    // nor picks up rounding error.
    return EventDue(agent->m_timeStopMovement, time) ? agent->m_segmentPoint : PositionAt(agent, time);
}

static void NoteWalkable(AgAgent* agent, const AgentPoint& point) {
    if (MapIsPointWalkable(point)) agent->m_lastMapPoint = point;
}

void IAgent::EndMove(AgAgent* agent, unsigned type, const AgAgent* reached) {
    // The notice carries the token, so it goes out before the token is cleared; only the displayed
    // world reports the end of a move.
    if (agent->m_world == WORLD_DISPLAYED) Notify(GetContext(), type, agent, reached, agent->m_moveToken);
    agent->m_moveToken = 0;
}

static void EndRotation(AgAgent* agent, unsigned type) {
    if (agent->m_world == WORLD_DISPLAYED) Notify(GetContext(), type, agent, nullptr, agent->m_rotateToken);
    agent->m_rotateToken = 0;
}

// The point and rotation must already be at the world's time.
static void StopWhereItStands(AgAgent* agent) {
    EndMove(agent, AGENT_NOTIFY_MOVE_STOPPED, nullptr);
    StopAt(agent, agent->m_point);
}

static bool Normalize(AgentVec2* vector) {
    float length = std::sqrt(vector->x * vector->x + vector->y * vector->y);
    if (!(length > 0) || !std::isfinite(length)) return false;
    *vector = {vector->x / length, vector->y / length};
    return true;
}

void IAgent::SetSegment(AgAgent* agent, const AgentPoint& point, bool detour, bool applyFacing) {
    AgContext* context = GetContext();
    ASSERT_TEXT(AgentPointIsValid(point), "segmentPoint.position != AGENT_INVALID_POSITION");
    MapCheckPoint(&context->world[agent->m_world].map, point);
    ASSERT(AgentPointIsValid(agent->m_point));
    UpdatePosition(agent);
    NoteWalkable(agent, agent->m_point);
    // Without free rotation a new segment ends the turn under way. UpdatePosition has already put
    // the angle reached so far into the facing.
    if (!(agent->m_flags & AGENT_FLAG_FREE_ROTATION)) {
        agent->m_rotationRate = agent->m_targetAngle = 0;
        agent->m_timeStopRotation = 0;
    }
    if (detour) {
        agent->m_flags |= INTERNAL_FLAG_DETOUR;
    } else {
        agent->m_flags &= ~INTERNAL_FLAG_DETOUR;
        agent->m_avoidCount = 0;
    }

    unsigned time = WorldTime(agent);
    // The segment point is kept even for a step within reach: the segment's end is read from it.
    agent->m_segmentPoint = point;
    AgentVec2 way = {point.position.x - agent->m_point.position.x, point.position.y - agent->m_point.position.y};
    float distanceSq = way.x * way.x + way.y * way.y;
    // Within one unit the agent is put on the point at once. The stop event 1 ms later still lets
    // OnTimer finish the segment in the usual way, and no division by a tiny distance takes place.
    if (distanceSq <= 1) {
        agent->m_point = point;
        agent->m_velocity = {0, 0};
        SetStopMovement(agent, EventTime(time + 1));
        return;
    }
    float speed = agent->m_moveSpeed * agent->m_maxSpeed;
    if (!(speed > 0) || !std::isfinite(speed)) {
        LogMsgA(LOG_TYPE_ERROR, "AgAgent: agent %u (world %u) cannot move at speed %g; it stops where it stands",
                agent->agentId, agent->m_world, (double)speed);
        StopWhereItStands(agent);
        return;
    }
    float distance = std::sqrt(distanceSq);
    // A way of (300, 400) is 500 long: at speed 250 it lasts 2000 ms with velocity (150, 200).
    SetStopMovement(agent, EventTime(time + Duration(distance * 1000 / speed)));
    agent->m_velocity = {way.x / distance * speed, way.y / distance * speed};
    // The direction is passed at unit length because SetFacing normalizes only the modes that mix
    // its components.
    if (applyFacing) SetFacing(agent, {way.x / distance, way.y / distance}, agent->m_facing);
    TrackNote(context, agent);
}

void IAgent::MoveTo(AgAgent* agent, AgentPoint point, AgentId targetAgent, unsigned plane) {
    ASSERT(agent->m_flags & INTERNAL_FLAG_IN_WORLD);
    agent->m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    if (plane != PLANE_KEEP) agent->m_point.plane = plane;
    if (std::isfinite(point.position.x) && std::isfinite(point.position.y)) {
        point.position = ClampIntoWorld(GetContext(), point.position);
        agent->m_segmentPoint = agent->m_targetPoint = point;
        agent->m_targetAgent = targetAgent;
        SetSegment(agent, point, false, true);
    } else {
        LogMsgA(LOG_TYPE_ERROR, "AgAgent: agent %u (world %u) cannot move to (%g, %g); it stops where it stands",
                agent->agentId, agent->m_world, (double)point.position.x, (double)point.position.y);
        UpdatePosition(agent);
        StopWhereItStands(agent);
    }
    // Both branches went through UpdatePosition, so this is the world's time now. Schedule comes
    // after the checks because they set event times.
    unsigned time = agent->m_timeUpdate;
    AgentPoint current = agent->m_point;
    CellUpdate(agent, time, current);
    ObstacleUpdate(agent, time, current);
    ContactUpdate(agent, time, current, true, false);
    NeighbourUpdate(agent, time, current, false);
    Schedule(agent);
}

// Ends the movement without a notice and leaves the move token alone; callers that owe a notice
// use EndMove. The point may differ from where the agent stood, as in a teleport. The invalid
// target point tells SetMaxSpeed that there is no move to repeat.
void IAgent::StopAt(AgAgent* agent, const AgentPoint& point) {
    ASSERT(AgentPointIsValid(point));
    UpdatePosition(agent);
    agent->m_velocity = {0, 0};
    agent->m_point = point;
    agent->m_segmentPoint = agent->m_targetPoint = {AGENT_INVALID_POSITION, 0};
    agent->m_targetAgent = 0;
    NoteWalkable(agent, point);
    agent->m_timeCellEvent = agent->m_timeObstacleEvent = 0;
    SetStopMovement(agent, 0);
    TrackNote(GetContext(), agent);
}

void IAgent::StopMove(AgAgent* agent) {
    ASSERT(agent->m_flags & INTERNAL_FLAG_IN_WORLD);
    EndMove(agent, AGENT_NOTIFY_MOVE_STOPPED, nullptr);
    UpdatePosition(agent);
    StopAt(agent, agent->m_point);
    unsigned time = WorldTime(agent);
    ASSERT(agent->m_timeUpdate == time);
    NeighbourUpdate(agent, time, agent->m_point, false);
    Schedule(agent);
}

// Teleports or re-places the agent; out of the world it leaves the grid.
void IAgent::SetPoint(AgAgent* agent, const AgentPoint& point) {
    if (agent->IsMoving()) {
        StopAt(agent, point);
    } else {
        agent->m_point = point;
        NoteWalkable(agent, point);
        TrackNote(GetContext(), agent);
    }
    unsigned time = WorldTime(agent);
    CellUpdate(agent, time, agent->m_point);
    agent->m_timeObstacleEvent = 0;
    ContactUpdate(agent, time, agent->m_point, true, true);
    NeighbourUpdate(agent, time, agent->m_point, true);
    Schedule(agent);
}

// Any speed is kept; a move that cannot be made at it stops where the agent stands.
void IAgent::SetMaxSpeed(AgAgent* agent, float speed) {
    UpdatePosition(agent);
    agent->m_maxSpeed = speed;
    // A valid target means a move is under way. It is issued again from the present point to get a
    // new velocity and end time, which also drops a detour, since MoveTo heads straight for the
    // target.
    if (agent->IsInWorld() && AgentPointIsValid(agent->m_targetPoint))
        MoveTo(agent, agent->m_targetPoint, agent->m_targetAgent, PLANE_KEEP);
}

void IAgent::SetSpeedAndFacing(AgAgent* agent, float moveSpeed, unsigned facing) {
    ASSERT(moveSpeed >= AGENT_MIN_MOVE_SPEED);
    ASSERT(moveSpeed <= AGENT_MAX_MOVE_SPEED);
    ASSERT(!(facing & ~AGENT_FACING_MASK));
    ASSERT(agent->m_flags & INTERNAL_FLAG_IN_WORLD);
    // The new speed does not fit the segment still running. MoveTo clears the mark, and OnTimer
    // asserts that it is clear, so a move must follow before the timer fires unless the caller
    // clears it.
    agent->m_flags |= INTERNAL_FLAG_MOVEMENT_STALE;
    agent->m_facing = facing;
    agent->m_moveSpeed = moveSpeed;
}

// The facing relative to a direction of travel d; a direction that gives no facing leaves it as it was.
void IAgent::SetFacing(AgAgent* agent, const AgentVec2& direction, unsigned mode) {
    ASSERT(!(mode & ~AGENT_FACING_MASK));
    const AgentVec2& d = direction;
    AgentVec2 facing;
    // For d = (1, 0), mode 2 gives (2, -1) and mode 3 (2, 1), about 27 degrees to either side;
    // modes 5 and 6 give -135 and 135 degrees, modes 7 and 8 -90 and 90.
    switch (mode) {
    case 1: facing = d; break;
    case 2: facing = {2 * d.x + d.y, 2 * d.y - d.x}; break;
    case 3: facing = {2 * d.x - d.y, 2 * d.y + d.x}; break;
    case 4: facing = {-d.x, -d.y}; break;
    case 5: facing = {-d.x + d.y, -d.y - d.x}; break;
    case 6: facing = {-d.x - d.y, -d.y + d.x}; break;
    case 7: facing = {d.y, -d.x}; break;
    case 8: facing = {-d.y, d.x}; break;
    default: facing = agent->m_facingDir; break; // 0 and 9-15
    }
    // A running rotation goes on from the facing at this time.
    UpdatePosition(agent);
    // The other modes keep the length of their input; only these sums need scaling back to length
    // 1.
    bool normalized = mode == 2 || mode == 3 || mode == 5 || mode == 6;
    bool usable = normalized ? Normalize(&facing) : std::isfinite(facing.x) && std::isfinite(facing.y);
    if (usable) agent->m_facingDir = facing;
    // Makes the next RotationAt derive the angle from the facing direction.
    agent->m_rotation = HUGE_VALF;
}

void IAgent::RotateTo(AgAgent* agent, float angle, float rate) {
    ASSERT(agent->m_flags & INTERNAL_FLAG_IN_WORLD);
    if (agent->IsMoving() && !(agent->m_flags & AGENT_FLAG_FREE_ROTATION)) return;
    // An infinite angle is let through: it turns without a target, its sign giving the direction.
    if (!(rate > 0) || !std::isfinite(rate) || std::isnan(angle)) {
        LogMsgA(LOG_TYPE_ERROR, "AgAgent: agent %u (world %u) cannot turn to %g at %g rad/s; it stops turning",
                agent->agentId, agent->m_world, (double)angle, (double)rate);
        StopRotate(agent);
        return;
    }
    // A server's angle may lie anywhere: the target is kept within -PI..PI, as every angle of the agent.
    if (!std::isinf(angle)) angle = WrapAngle(std::fmod(angle, 2 * PI));
    // The rotation under way is taken to now before the new one replaces it.
    UpdatePosition(agent);
    float current = RotationAt(agent, agent->m_timeUpdate);
    agent->m_targetAngle = angle;
    agent->m_rotationRate = rate;
    // The turn takes the shorter way: from 3 to -3 is about 0.28 rad, or 283 ms at 1 rad/s, not 6
    // rad.
    unsigned duration = std::isinf(angle) ? TIME_NEVER : Duration(std::fabs(WrapAngle(angle - current)) * 1000 / rate);
    agent->m_timeStopRotation = EventTime(agent->m_timeUpdate + duration);
    Schedule(agent);
}

void IAgent::StopRotate(AgAgent* agent) {
    ASSERT(agent->m_flags & INTERNAL_FLAG_IN_WORLD);
    EndRotation(agent, AGENT_NOTIFY_ROTATE_STOPPED);
    // Fixes the angle reached so far while the rate and stop time are still there to compute it.
    UpdatePosition(agent);
    agent->m_rotationRate = agent->m_targetAngle = 0;
    agent->m_timeStopRotation = 0;
    Schedule(agent);
}

bool IAgent::SetFlags(AgAgent* agent, unsigned flags) {
    ASSERT(agent->m_flags & INTERNAL_FLAG_IN_WORLD);
    // The engine's own bits stay as they are whatever the caller passes. When the call is refused
    // below, none of the new flags are applied.
    unsigned next = (flags & ~ENGINE_FLAGS) | (agent->m_flags & ENGINE_FLAGS);
    if (!((next ^ agent->m_flags) & AGENT_FLAG_INVISIBLE)) {
        agent->m_flags = next;
        return true;
    }
    // Leaving or entering link 0 needs a standing agent: a moving one's contact times name it.
    if (agent->IsMoving()) {
        LogMsgA(LOG_TYPE_ERROR,
                "AgAgent: agent %u (world %u) cannot change its visibility while moving; flags %#x refused",
                agent->agentId, agent->m_world, flags);
        return false;
    }
    agent->m_flags = next;
    // Placing the agent again on its own point makes CellUpdate enter it into link 0 or take it
    // out.
    SetPoint(agent, agent->m_point);
    return true;
}

void IAgent::SetTeamToken(AgAgent* agent, unsigned token) {
    agent->m_teamToken = token;
    if (agent->m_world == WORLD_DISPLAYED) Notify(GetContext(), AGENT_NOTIFY_TEAM, agent, nullptr, token);
}

// The twin's times are on WORLD_SYNC's clock, which runs ahead: it is read at this world's time.
void IAgent::ResyncFrom(AgAgent* agent, AgAgent* twin, bool copyRotation) {
    unsigned time = WorldTime(agent);
    // The signed difference survives clock wrap-around. At time 5000 with the twin's clock at 5200
    // it is -200: the twin's point is read as of 5000, but its move and turn are not taken over.
    bool caughtUp = (int)(time - WorldTime(twin)) >= 0;
    if (agent->IsMoving()) StopMove(agent);
    AgentPoint point = CurrentPoint(twin, time);
    ASSERT_TEXT(AgentPointIsValid(point), "syncPoint.position != AGENT_INVALID_POSITION");
    SetPoint(agent, point);
    if (twin->IsMoving() && caughtUp && (int)(twin->m_timeStopMovement - time) >= 0) {
        SetSpeedAndFacing(agent, twin->m_moveSpeed, twin->m_facing);
        MoveTo(agent, twin->m_targetPoint, twin->m_targetAgent, PLANE_KEEP);
    }
    if (!copyRotation) return;
    if (agent->IsMoving() && agent->m_timeStopRotation) StopRotate(agent);
    unsigned end = twin->m_timeStopRotation;
    // A turn that ended before this time is read at its end, because RotationAt would carry it on
    // past the target.
    float angle = RotationAt(twin, end && (int)(end - time) < 0 ? end : time);
    UpdatePosition(agent);
    agent->m_rotation = angle;
    agent->m_facingDir = {std::cos(angle), std::sin(angle)};
    if (end && caughtUp && (int)(end - time) >= 0) RotateTo(agent, twin->m_targetAngle, twin->m_rotationRate);
}

// The agent stays in its world's array until its removal has been delivered (WORLD_SYNC raises it).
void IAgent::RemoveFromWorld(AgAgent* agent) {
    if (agent->m_flags & INTERNAL_FLAG_DESTROYING) return;
    AgentPoint point = AgentPointIsValid(agent->m_point) ? PositionAt(agent, WorldTime(agent)) : agent->m_point;
    // Cleared before SetPoint, so that CellUpdate finds the agent unplaced and takes its id out of
    // both links. The point was computed beforehand, while the move still stood.
    agent->m_flags &= ~INTERNAL_FLAG_IN_WORLD;
    SetPoint(agent, point);
    if (agent->m_world == WORLD_SYNC) Notify(GetContext(), AGENT_NOTIFY_DESTROY, agent, nullptr, 0);
    agent->m_flags |= INTERNAL_FLAG_DESTROYING;
}

// Handles every event due at the timer's time: segment end, rotation end, then the checks.
void AgAgent::OnTimer() {
    ASSERT(!(m_flags & INTERNAL_FLAG_MOVEMENT_STALE));
    ASSERT(IsLinked());
    unsigned time = GetTargetMs();
    ASSERT(time);
    unsigned stop = m_timeStopMovement;
    AgentPoint point = CurrentPoint(this, time);

    bool segmentEnd = stop && time == stop;
    if (segmentEnd) {
        ASSERT(AgentPointIsValid(point));
        ASSERT(AgentPointIsValid(m_segmentPoint));
        ASSERT(AgentPointIsValid(m_targetPoint));
        // The end of a detour starts a straight segment to the real target and leaves the facing
        // alone.
        if (m_flags & INTERNAL_FLAG_DETOUR) {
            SetSegment(this, m_targetPoint, false, false);
        } else {
            float dx = m_targetPoint.position.x - point.position.x;
            float dy = m_targetPoint.position.y - point.position.y;
            ASSERT(dx * dx + dy * dy <= 1.0f);
            StopAt(this, m_targetPoint);
            EndMove(this, AGENT_NOTIFY_MOVE_DONE, nullptr);
            point = m_point;
        }
    }
    if (m_timeStopRotation && time == m_timeStopRotation) {
        // A finite turn lands exactly on its target; an infinite one has none, so the angle
        // reached is taken.
        float angle = std::isinf(m_targetAngle) ? RotationAt(this, time) : m_targetAngle;
        // Cleared before UpdatePosition, which then brings only the point forward; the rotation is
        // set directly below.
        m_timeStopRotation = 0;
        UpdatePosition(this);
        m_rotation = angle;
        m_facingDir = {std::cos(angle), std::sin(angle)};
        m_rotationRate = m_targetAngle = 0;
        EndRotation(this, AGENT_NOTIFY_ROTATE_DONE);
    }

    // Each check runs when its own event is due or the segment ended, and a change found by one
    // sets off the next: a cell change runs the obstacle check, and either of them the contact
    // check.
    bool cell = (EventDue(m_timeCellEvent, time) || segmentEnd) && CellUpdate(this, time, point);
    bool obstacle = (EventDue(m_timeObstacleEvent, time) || segmentEnd || cell) && ObstacleUpdate(this, time, point);
    bool contact = false;
    if (EventDue(m_timeRadiusEvent, time) || segmentEnd)
        contact = ContactUpdate(this, time, point, true, false);
    else if (cell || obstacle)
        contact = ContactUpdate(this, time, point, obstacle, false);
    if (segmentEnd || cell || obstacle || contact) NeighbourUpdate(this, time, point, false);
    Schedule(this);
}
