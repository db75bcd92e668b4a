#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Agent/AgentLocal.h"
#include "Engine/Map/Map.h"

using namespace IAgent;

static MapPosition ToMap(const AgentPoint& point) {
    return {point.position.x, point.position.y, point.plane, 0};
}

static float Dot(const AgentVec2& a, const AgentVec2& b) {
    return a.x * b.x + a.y * b.y;
}

static AgentVec2 Sub(const AgentVec2& a, const AgentVec2& b) {
    return {a.x - b.x, a.y - b.y};
}

// b lies within 60 degrees of a; never when either is zero.
static bool WithinCone(const AgentVec2& a, const AgentVec2& b) {
    float lengths = std::sqrt(Dot(a, a)) * std::sqrt(Dot(b, b));
    return lengths > 0 && Dot(a, b) / lengths > CONTACT_COS;
}

// A check due after a contact time in seconds: at least 1 ms, at most the cap.
static unsigned CheckDelay(float seconds) {
    float ms = seconds * 1000;
    if (!(ms < TIME_CHECK_CAP)) return TIME_CHECK_CAP;
    unsigned delay = (unsigned)MathCeil(ms);
    return delay ? delay : 1;
}

bool IAgent::MapIsPointWalkable(const AgentPoint& point) {
    return MapIsPathPointFree(ToMap(point));
}

// Seconds until the agent's circle, moving from the point at the velocity, touches a map obstacle inside its link-0
// rectangle; +infinity when none.
static float MapTimeToObstacle(const AgAgent* agent, const AgentPoint& point, const AgentVec2& velocity,
                               AgentVec2* center, float* obstacleRadius) {
    const CellRect8& rect = agent->m_cellRect[0];
    const float start[2] = {point.position.x, point.position.y};
    const float direction[2] = {velocity.x, velocity.y};
    const float clip[4] = {rect.x0 * CELL_SIZE, rect.y0 * CELL_SIZE, rect.x1 * CELL_SIZE, rect.y1 * CELL_SIZE};
    float found[2];
    float time = MapTraceObstacle(start, direction, agent->m_boundingRadius, clip, found, obstacleRadius);
    ASSERT(time >= 0);
    *center = {found[0], found[1]};
    return time;
}

// Agents of one definition keep its spacing apart, team mates twice the smaller team radius; an agent and the one
// it moves to always keep the full distance.
float IAgent::CombinedRadiusSq(const AgAgent* a, const AgAgent* b) {
    float radius;
    if (a->m_agentDef == b->m_agentDef) {
        if (a->m_teamToken && a->m_teamToken == b->m_teamToken && a->m_targetAgent != b->agentId &&
            b->m_targetAgent != a->agentId)
            radius = 2 * (a->m_teamRadius < b->m_teamRadius ? a->m_teamRadius : b->m_teamRadius);
        else
            radius = a->m_boundingRadius + b->m_boundingRadius + GetContext()->def[a->m_agentDef].spacing;
    } else {
        radius = a->m_boundingRadius + b->m_boundingRadius;
    }
    return radius * radius;
}

float IAgent::TimeToContact(float distanceSq, float velocitySq, float dot, float radiusSq) {
    float c = distanceSq - radiusSq;
    ASSERT(c >= 0);
    if (velocitySq == 0) return HUGE_VALF;
    float discriminant = dot * dot - velocitySq * c;
    if (!(discriminant > 0)) return HUGE_VALF;
    float time = (-dot - std::sqrt(discriminant)) / velocitySq;
    return time >= 0 ? time : HUGE_VALF; // also when huge speeds overflow into NaN
}

AgentPoint IAgent::AvoidancePoint(AgAgent* agent, const AgentPoint& point, const AgentVec2& center, float radiusSq) {
    const AgentPoint none = {AGENT_INVALID_POSITION, 0};
    ASSERT(AgentPointIsValid(agent->m_targetPoint));
    const AgentVec2& p = point.position;
    AgentVec2 way = Sub(agent->m_targetPoint.position, p);
    float length = std::sqrt(Dot(way, way));
    if (length == 0) return none; // standing on its target: no line to step off
    AgentVec2 fromTarget = Sub(agent->m_targetPoint.position, center);
    if (Dot(fromTarget, fromTarget) < radiusSq) return none;

    // Positive when the centre lies right of the way.
    AgentVec2 normal = {way.y / length, -way.x / length};
    float side = Dot(normal, Sub(center, p));
    float radius = std::sqrt(radiusSq);
    if (!(radius + 1 >= std::fabs(side))) return none; // the circle does not reach the way
    float offset = radius + DETOUR_CLEARANCE - std::fabs(side);
    const AgentVec2& v = agent->m_velocity;
    AgentVec2 step = side >= 0 ? AgentVec2{-v.y, v.x} : AgentVec2{v.y, -v.x};
    float stepLength = std::sqrt(Dot(step, step));
    if (stepLength == 0) return none;
    AgentPoint detour = {
        ClampIntoWorld(GetContext(), {p.x + offset * step.x / stepLength, p.y + offset * step.y / stepLength}),
        point.plane};
    if (!MapIsPointWalkable(detour) || !IsDetourClear(agent, point, detour)) return none;

    const float move[2] = {detour.position.x - p.x, detour.position.y - p.y};
    MapPosition trace[4];
    unsigned count = 0;
    MapTraceMove(ToMap(point), move, MAP_TRACE_STRAIGHT, 4, &count, trace);
    for (unsigned index = 0; index < count; ++index) {
        if (trace[index].plane != point.plane) return none;
    }
    return detour;
}

bool IAgent::IsDetourClear(AgAgent* agent, const AgentPoint& from, const AgentPoint& to) {
    AgContext* context = GetContext();
    AgWorld& world = context->world[agent->m_world];
    unsigned time = world.timerQueue.GetTime();
    const CellRect8& rect = agent->m_cellRect[0];
    TBitArray* found = &context->query[1];
    MapQuery(&world.map, found, 0, {rect.x0, rect.y0, rect.x1, rect.y1});
    AgentVec2 way = Sub(to.position, from.position);
    for (int id = NextId(*found, -1); id >= 0; id = NextId(*found, id)) {
        if ((AgentId)id == agent->agentId) continue;
        AgAgent* other = GetAgent(context, agent->m_world, (AgentId)id);
        ASSERT(other);
        AgentVec2 toOther = Sub(PositionAt(other, time).position, from.position);
        if (WithinCone(way, toOther) && Dot(toOther, toOther) <= CombinedRadiusSq(agent, other)) return false;
    }
    // Half a millisecond of the way at the agent's speed must be free of map obstacles.
    float speed = agent->m_moveSpeed * agent->m_maxSpeed;
    float length = std::sqrt(Dot(way, way));
    AgentVec2 velocity = {0, 0};
    if (length > 0 && speed > 0 && std::isfinite(speed)) velocity = {way.x / length * speed, way.y / length * speed};
    AgentVec2 center;
    float obstacleRadius;
    return MapTimeToObstacle(agent, from, velocity, &center, &obstacleRadius) >= PATH_BLOCK_SECONDS;
}

// Counts a detour; false once the limit is spent. The count saturates, so a server's count near the top never
// wraps back into new detours.
static bool TakeDetour(AgAgent* agent) {
    bool allowed = agent->m_avoidCount < AVOID_LIMIT;
    if (agent->m_avoidCount != ~0u) ++agent->m_avoidCount;
    return allowed;
}

static bool IsStill(const AgAgent* agent) {
    return agent->m_velocity.x == 0 && agent->m_velocity.y == 0;
}

bool IAgent::ObstacleUpdate(AgAgent* agent, unsigned time, const AgentPoint& point) {
    if (IsStill(agent) || !(agent->m_flags & AGENT_FLAG_COLLIDE)) {
        agent->m_timeObstacleEvent = 0;
        return false;
    }
    bool changed = false;
    // Each pass either ends, stops the agent, or spends a detour.
    for (;;) {
        if (IsStill(agent)) {
            agent->m_timeObstacleEvent = 0;
            return changed;
        }
        AgentVec2 center;
        float obstacleRadius;
        float seconds = MapTimeToObstacle(agent, point, agent->m_velocity, &center, &obstacleRadius);
        if (seconds > OBSTACLE_NEVER_SECONDS) {
            agent->m_timeObstacleEvent = 0;
            return changed;
        }
        unsigned ms = (unsigned)MathRound(seconds * 1000);
        if (ms) {
            agent->m_timeObstacleEvent = EventTime(time + (ms < TIME_CHECK_CAP ? ms : TIME_CHECK_CAP));
            return changed;
        }
        changed = true;
        float reach = agent->m_boundingRadius + obstacleRadius;
        AgentVec2 targetFromCenter = Sub(agent->m_targetPoint.position, center);
        if (!(agent->m_flags & AGENT_FLAG_ALWAYS_AVOID) && Dot(targetFromCenter, targetFromCenter) < reach * reach) {
            EndMove(agent, AGENT_NOTIFY_MOVE_STOPPED, nullptr);
            StopAt(agent, point);
            continue;
        }
        AgentPoint detour = {AGENT_INVALID_POSITION, 0};
        if (TakeDetour(agent)) detour = AvoidancePoint(agent, point, center, reach * reach);
        if (!AgentPointIsValid(detour)) {
            // Out of detours: it keeps its segment, unchecked against the map until the segment changes.
            agent->m_timeObstacleEvent = 0;
            return true;
        }
        SetSegment(agent, detour, true, false);
        CellUpdate(agent, time, point);
    }
}

// Whether this agent, running into the other, must act on it now.
static bool ClosingIn(const AgAgent* agent, const AgAgent* other, const AgentVec2& toOther, float dot, bool force) {
    return (dot <= 0 || force) && (agent->m_flags & other->m_flags & AGENT_FLAG_COLLIDE) &&
           !(toOther.x == 0 && toOther.y == 0);
}

bool IAgent::ContactUpdate(AgAgent* agent, unsigned time, const AgentPoint& point, bool recalcAll, bool force) {
    AgContext* context = GetContext();
    AgWorld& world = context->world[agent->m_world];
    unsigned best = TIME_NEVER;
    if (!recalcAll && agent->m_timeRadiusEvent) {
        ASSERT((int)(agent->m_timeRadiusEvent - time) > 0);
        best = agent->m_timeRadiusEvent - time;
    }
    const CellRect8& rect = agent->m_cellRect[1];
    TBitArray* found = &context->query[0];
    bool changed = false;
    // After each contact the scan starts over; the query is made again, since what the contact set off may have
    // queried the other world into the same scratch set.
    // A standing agent runs into nothing: it queries nothing either.
    for (bool scan = agent->IsMoving(); scan;) {
        scan = false;
        MapQuery(&world.map, found, 0, {rect.x0, rect.y0, rect.x1, rect.y1});
        for (int id = NextId(*found, -1); id >= 0 && agent->IsMoving(); id = NextId(*found, id)) {
            if ((AgentId)id == agent->agentId) continue;
            ASSERT(id);
            AgAgent* other = GetAgent(context, agent->m_world, (AgentId)id);
            ASSERT(other);
            ASSERT(!(other->m_flags & AGENT_FLAG_INVISIBLE));
            AgentVec2 position = PositionAt(other, time).position;
            AgentVec2 toOther = Sub(position, point.position);
            AgentVec2 closing = Sub(other->m_velocity, agent->m_velocity);
            float dot = Dot(toOther, closing);
            if (!ClosingIn(agent, other, toOther, dot, force) || !WithinCone(agent->m_velocity, toOther)) continue;
            float radiusSq = CombinedRadiusSq(other, agent);
            float distanceSq = Dot(toOther, toOther);
            if (distanceSq > radiusSq) {
                float seconds = TimeToContact(distanceSq, Dot(closing, closing), dot, radiusSq);
                if (seconds * 1000 < best) best = CheckDelay(seconds);
                continue;
            }
            changed = scan = true;
            if ((AgentId)id == agent->m_targetAgent) {
                EndMove(agent, AGENT_NOTIFY_MOVE_DONE, other);
                StopAt(agent, point);
                break;
            }
            AgentPoint detour = {AGENT_INVALID_POSITION, 0};
            if (!(agent->m_point.position == agent->m_targetPoint.position) && TakeDetour(agent))
                detour = AvoidancePoint(agent, point, position, radiusSq);
            if (!AgentPointIsValid(detour)) {
                EndMove(agent, AGENT_NOTIFY_MOVE_STOPPED, nullptr);
                StopAt(agent, point);
                break;
            }
            SetSegment(agent, detour, true, false);
            ObstacleUpdate(agent, time, point);
            CellUpdate(agent, time, point);
            break;
        }
    }
    agent->m_timeRadiusEvent = best == TIME_NEVER ? 0 : EventTime(time + best);
    return changed;
}

void IAgent::NeighbourUpdate(AgAgent* agent, unsigned time, const AgentPoint& point, bool force) {
    AgContext* context = GetContext();
    AgWorld& world = context->world[agent->m_world];
    const CellRect8& stored = agent->m_cellRect[0];
    const CellRect rect = {stored.x0, stored.y0, stored.x1, stored.y1};
    TBitArray* found = &context->query[0];
    // Only moving agents matter: where fewer move than the cells hold (a standing crowd), they come from their list,
    // so that an agent placed among many costs no more than among few. Either way in id order.
    if (world.moving.Count() < MapCount(&world.map, 1, rect)) {
        found->Trunc(0);
        for (unsigned index = 0; index < world.moving.Count(); ++index) {
            const AgAgent* other = GetAgent(context, agent->m_world, world.moving[index]);
            if (MapCovers(&world.map, other->m_cellRect[1], rect)) BitArraySetBit(found, other->agentId);
        }
    } else {
        MapQuery(&world.map, found, 1, rect);
    }
    for (int id = NextId(*found, -1); id >= 0; id = NextId(*found, id)) {
        if ((AgentId)id == agent->agentId) continue;
        AgAgent* other = GetAgent(context, agent->m_world, (AgentId)id);
        ASSERT(other);
        if (!other->IsMoving()) continue;
        AgentVec2 fromOther = Sub(point.position, PositionAt(other, time).position);
        AgentVec2 closing = Sub(agent->m_velocity, other->m_velocity);
        float dot = Dot(fromOther, closing);
        if (!ClosingIn(agent, other, fromOther, dot, force)) continue;
        float radiusSq = CombinedRadiusSq(agent, other);
        float distanceSq = Dot(fromOther, fromOther);
        float seconds = distanceSq <= radiusSq ? 0 : TimeToContact(distanceSq, Dot(closing, closing), dot, radiusSq);
        if (!(seconds < HUGE_VALF)) continue;
        unsigned due = time + CheckDelay(seconds);
        if (other->m_timeRadiusEvent && (int)(due - other->m_timeRadiusEvent) >= 0) continue;
        other->m_timeRadiusEvent = EventTime(due);
        Schedule(other);
    }
}
