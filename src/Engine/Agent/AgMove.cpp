#include <cmath>

#include "Base/Rtl/Error.h"
#include "Engine/Agent/AgentLocal.h"

using namespace IAgent;

static unsigned WorldTime(const AgAgent* agent) {
    return GetContext()->world[agent->m_world].timerQueue.GetTime();
}

// One step of 2 PI toward -PI..PI.
static float WrapAngle(float angle) {
    if (angle > PI) return angle - 2 * PI;
    if (angle < -PI) return angle + 2 * PI;
    return angle;
}

static float RotationAt(AgAgent* agent, unsigned time) {
    float rotation = agent->m_rotation;
    if (rotation == HUGE_VALF) agent->m_rotation = rotation = std::atan2(agent->m_facingDir.y, agent->m_facingDir.x);
    if (!agent->m_timeStopRotation) return rotation;
    float rate = WrapAngle(agent->m_targetAngle - rotation) < 0 ? -agent->m_rotationRate : agent->m_rotationRate;
    float angle = rotation + rate * 0.001f * (float)(int)(time - agent->m_timeUpdate);
    return WrapAngle(std::fmod(angle, 2 * PI));
}

// Brings the point and the rotation to the world's time.
static void UpdatePosition(AgAgent* agent) {
    unsigned time = WorldTime(agent);
    if (agent->IsMoving()) {
        agent->m_point = PositionAt(agent, time);
        MapCheckPoint(&GetContext()->world[agent->m_world].map, agent->m_point);
    }
    if (agent->m_timeStopRotation) {
        agent->m_rotation = RotationAt(agent, time);
        agent->m_facingDir = {std::cos(agent->m_rotation), std::sin(agent->m_rotation)};
    }
    agent->m_timeUpdate = time;
}

static void NoteWalkable(AgAgent* agent, const AgentPoint& point) {
    if (MapIsPointWalkable(point)) agent->m_lastMapPoint = point;
}

// A straight segment from the current point toward the target (not a detour).
static void SetSegment(AgAgent* agent, const AgentPoint& point) {
    AgContext* context = GetContext();
    ASSERT(AgentPointIsValid(point));
    MapCheckPoint(&context->world[agent->m_world].map, point);
    ASSERT(AgentPointIsValid(agent->m_point));
    UpdatePosition(agent);
    NoteWalkable(agent, agent->m_point);
    if (!(agent->m_flags & AGENT_FLAG_FREE_ROTATION)) {
        agent->m_rotationRate = agent->m_targetAngle = 0;
        agent->m_timeStopRotation = 0;
    }
    agent->m_flags &= ~INTERNAL_FLAG_DETOUR;
    agent->m_avoidCount = 0;

    unsigned time = WorldTime(agent);
    float dx = point.position.x - agent->m_point.position.x;
    float dy = point.position.y - agent->m_point.position.y;
    float distanceSq = dx * dx + dy * dy;
    if (distanceSq <= 1) {
        agent->m_point = point;
        agent->m_velocity = {0, 0};
        agent->m_timeStopMovement = EventTime(time + 1);
        return;
    }
    agent->m_segmentPoint = point;
    float speed = agent->m_moveSpeed * agent->m_maxSpeed;
    float distance = std::sqrt(distanceSq);
    float ms = distance * 1000 / speed;
    agent->m_timeStopMovement = EventTime(time + (ms < TIME_NEVER ? (unsigned)ms : TIME_NEVER));
    agent->m_velocity = {dx / distance * speed, dy / distance * speed};
    TrackNote(context, agent);
}

static void StopAt(AgAgent* agent, const AgentPoint& point) {
    ASSERT(AgentPointIsValid(point));
    UpdatePosition(agent);
    agent->m_velocity = {0, 0};
    agent->m_point = point;
    agent->m_segmentPoint = agent->m_targetPoint = {AGENT_INVALID_POSITION, 0};
    agent->m_targetAgent = 0;
    NoteWalkable(agent, point);
    agent->m_timeCellEvent = agent->m_timeObstacleEvent = agent->m_timeStopMovement = 0;
    TrackNote(GetContext(), agent);
}

// Teleports or re-places the agent; out of the world it leaves the grid.
static void SetPoint(AgAgent* agent, const AgentPoint& point) {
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
    NeighbourUpdate(agent, time, agent->m_point, true, true);
    Schedule(agent);
}

// The agent stays in its world's array until its removal has been delivered (WORLD_SYNC raises it).
void IAgent::RemoveFromWorld(AgAgent* agent) {
    if (agent->m_flags & INTERNAL_FLAG_DESTROYING) return;
    AgentPoint point = AgentPointIsValid(agent->m_point) ? PositionAt(agent, WorldTime(agent)) : agent->m_point;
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
    AgContext* context = GetContext();
    unsigned stop = m_timeStopMovement;
    AgentPoint point = EventDue(stop, time) ? m_segmentPoint : PositionAt(this, time);

    if (stop && time == stop) {
        ASSERT(AgentPointIsValid(point));
        ASSERT(AgentPointIsValid(m_segmentPoint));
        ASSERT(AgentPointIsValid(m_targetPoint));
        if (m_flags & INTERNAL_FLAG_DETOUR) {
            SetSegment(this, m_targetPoint);
        } else {
            float dx = m_targetPoint.position.x - point.position.x;
            float dy = m_targetPoint.position.y - point.position.y;
            ASSERT(dx * dx + dy * dy <= 1.0f);
            StopAt(this, m_targetPoint);
            if (m_world == WORLD_DISPLAYED) Notify(context, AGENT_NOTIFY_MOVE_DONE, this, nullptr, m_moveToken);
            m_moveToken = 0;
            point = m_point;
        }
    }
    if (m_timeStopRotation && time == m_timeStopRotation) {
        float angle = std::isinf(m_targetAngle) ? RotationAt(this, time) : m_targetAngle;
        m_timeStopRotation = 0;
        UpdatePosition(this);
        m_rotation = angle;
        m_facingDir = {std::cos(angle), std::sin(angle)};
        m_rotationRate = m_targetAngle = 0;
        if (m_world == WORLD_DISPLAYED) Notify(context, AGENT_NOTIFY_ROTATE_DONE, this, nullptr, m_rotateToken);
        m_rotateToken = 0;
    }

    bool segmentEnd = stop && time == stop;
    bool cell = (EventDue(m_timeCellEvent, time) || segmentEnd) && CellUpdate(this, time, point);
    bool obstacle = (EventDue(m_timeObstacleEvent, time) || segmentEnd || cell) && ObstacleUpdate(this, time, point);
    bool contact = false;
    if (EventDue(m_timeRadiusEvent, time) || segmentEnd)
        contact = ContactUpdate(this, time, point, true, false);
    else if (cell || obstacle)
        contact = ContactUpdate(this, time, point, obstacle, false);
    if (segmentEnd)
        NeighbourUpdate(this, time, point, true, false);
    else if (cell || obstacle || contact)
        NeighbourUpdate(this, time, point, obstacle || contact, false);
    Schedule(this);
}
