#include <new>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Agent/AgentLocal.h"
#include "Engine/Map/Map.h"
#include "Net/Msg/Msg.h"

using namespace IAgent;

namespace {

constexpr unsigned TOLERANCE_TIME = 250; // how far from the displayed time a history node still counts
constexpr unsigned RATE_DENOM = 32;
constexpr unsigned STARVING_MS = 1250; // without server time the display clock slows from here ...
constexpr unsigned STOPPED_MS = 3250;  // ... to a stop here
constexpr int LAG_BEHIND_MS = 250;     // the displayed world runs fast beyond this lag
constexpr int LAG_AHEAD_MS = -50;      // and slow beyond this lead
constexpr float ON_COURSE = 25;        // a twin this close to its history point follows it as it is
constexpr unsigned REFRESH_MS = 3333;  // a history older than this gets a fresh node
constexpr unsigned UNCHANGED_MS = 2500;
constexpr unsigned BLOCK_REUSE_MS = 5000;
constexpr float PREDICTION_TOLERANCE = 100; // a server point this close to the predicted path confirms it
constexpr float PREDICTION_RANGE = 300;
constexpr float SEGMENT_END_SNAP = 0.99f;

constexpr AgentPoint NO_POINT = {AGENT_INVALID_POSITION, 0};

MapPosition ToMap(const AgentPoint& point) {
    return {point.position.x, point.position.y, point.plane, 0};
}

bool SamePoint(const AgentPoint& a, const AgentPoint& b) {
    return a.position == b.position && a.plane == b.plane;
}

float DistanceSq(const AgentVec2& a, const AgentVec2& b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

bool Later(unsigned a, unsigned b) {
    return (int)(a - b) > 0;
}

TrackEntry* Entry(AgTrack* track, AgentId id) {
    ASSERT(id < track->entries.Count());
    return &track->entries[id];
}

bool InBlock(const HistoryNode* node, const HistoryBlock* block) {
    return node >= block->nodes && node < block->nodes + HISTORY_BLOCK_NODES;
}

unsigned NewestTime(const HistoryBlock* block) {
    unsigned newest = block->nodes[0].time;
    for (unsigned index = 1; index < block->used; ++index) {
        if (Later(block->nodes[index].time, newest)) newest = block->nodes[index].time;
    }
    return newest;
}

// A node at the record time: from the newest block, else from the oldest one once all its nodes are old (every
// history is cut where it enters that block), else from a new block.
HistoryNode* AllocNode(AgTrack* track, unsigned time) {
    HistoryBlock* block = track->blocks.Head();
    if (block && block->used < HISTORY_BLOCK_NODES) return &block->nodes[block->used++];
    HistoryBlock* oldest = track->blocks.Tail();
    if (oldest && (int)(time - NewestTime(oldest)) > (int)BLOCK_REUSE_MS) {
        for (unsigned id = 0; id < track->entries.Count(); ++id) {
            for (HistoryNode** link = &track->entries[id].history; *link; link = &(*link)->next) {
                if (InBlock(*link, oldest)) {
                    *link = nullptr;
                    break;
                }
            }
        }
        oldest->used = 0;
        block = oldest;
    } else {
        block = new (ALLOCZERO(sizeof(HistoryBlock))) HistoryBlock;
    }
    track->blocks.Link(block, LIST_LINK_AFTER, nullptr);
    return &block->nodes[block->used++];
}

void RecordHistory(AgTrack* track, TrackEntry* entry, AgAgent* agent) {
    if (!AgentPointIsValid(agent->m_point)) return;
    unsigned time = WorldTime(agent);
    AgentPoint current = CurrentPoint(agent, time);
    bool moving = agent->IsMoving();
    AgentPoint end = moving ? agent->m_segmentPoint : current;
    unsigned endTime = moving ? agent->m_timeStopMovement : time;
    const HistoryNode* newest = entry->history;
    if (newest && (int)(time - newest->time) < (int)UNCHANGED_MS && newest->velocity == agent->m_velocity &&
        newest->maxSpeed == agent->m_maxSpeed && newest->moveSpeed == agent->m_moveSpeed &&
        newest->facing == agent->m_facing && SamePoint(entry->endPoint, end)) {
        // Nothing new: a standing agent only stands longer.
        if (!moving) {
            ASSERT(!newest->velocity.x);
            ASSERT(!newest->velocity.y);
            entry->endTime = endTime;
        }
        return;
    }
    entry->endPoint = end;
    entry->endTime = endTime;
    HistoryNode* node = AllocNode(track, time); // may cut this entry's history
    *node = {time, entry->history, current, agent->m_velocity, agent->m_maxSpeed, agent->m_moveSpeed, agent->m_facing};
    entry->history = node;
}

// Where a node's movement had taken the agent at a time within its span (it ends at the next node's point).
AgentPoint NodeAt(const HistoryNode* node, unsigned time, const AgentPoint& end, unsigned endTime) {
    ASSERT((int)(time - node->time) >= 0);
    ASSERT((int)(endTime - time) >= 0);
    if (time == endTime) return end;
    float seconds = (float)(time - node->time) * 0.001f;
    return {{node->point.position.x + node->velocity.x * seconds, node->point.position.y + node->velocity.y * seconds},
            node->point.plane};
}

struct HistoryFound {
    const HistoryNode* node; // null when the movement has settled
    AgentPoint point;        // where the displayed twin belongs now
    AgentPoint target;       // where it moves on to; invalid when it stands
};

// The history position for the displayed time, preferring the point nearest the twin within the tolerance; drops
// the nodes older than the one chosen. False when no node can be followed.
bool FindHistory(unsigned time, const AgentPoint& current, const AgentVec2& velocity, TrackEntry* entry,
                 HistoryFound* found) {
    HistoryNode* node = entry->history;
    ASSERT(node);
    *found = {nullptr, NO_POINT, NO_POINT};
    if ((int)(time - entry->endTime) > (int)TOLERANCE_TIME) {
        found->point = AgentPointIsValid(entry->endPoint) ? entry->endPoint : node->point;
        return true;
    }
    // Each node's movement ends where the next newer one starts; the newest one's where the entry says.
    AgentPoint end = entry->endPoint;
    unsigned endTime = entry->endTime;
    while ((int)(node->time - time) > (int)TOLERANCE_TIME) {
        if (!node->next) {
            *found = {node, node->point, NO_POINT};
            return true;
        }
        end = node->point;
        endTime = node->time;
        node = node->next;
    }
    HistoryNode* taken = nullptr;
    float best = ON_COURSE * ON_COURSE;
    bool standing = velocity.x == 0 && velocity.y == 0;
    for (;;) {
        // A node that starts after the one it leads to breaks the order of time: nothing from there on can be
        // followed.
        if (Later(node->time, endTime)) break;
        unsigned compareTime = Later(node->time, time) ? node->time : Later(endTime, time) ? time : endTime;
        bool moves = node->velocity.x != 0 || node->velocity.y != 0;
        if (best == ON_COURSE * ON_COURSE && (!taken || (int)(compareTime - time) >= 0)) {
            *found = {node, NodeAt(node, compareTime, end, endTime), moves ? end : NO_POINT};
            taken = node;
        }
        // The point of the node nearest the twin, in time within the tolerance of now.
        const AgentVec2& from = node->point.position;
        AgentVec2 nearest = from;
        unsigned nearestTime = node->time;
        bool inSpan = true;
        if (moves) {
            AgentVec2 way = {end.position.x - from.x, end.position.y - from.y};
            float lengthSq = way.x * way.x + way.y * way.y;
            float along = 0;
            if (lengthSq >= 1) {
                along = ((current.position.x - from.x) * way.x + (current.position.y - from.y) * way.y) / lengthSq;
                along = along < 0 ? 0 : along > 1 ? 1 : along;
            }
            nearestTime = node->time + (unsigned)(along * (float)(endTime - node->time));
            if ((int)(nearestTime - time) < -(int)TOLERANCE_TIME) nearestTime = time - TOLERANCE_TIME;
            if ((int)(nearestTime - time) > (int)TOLERANCE_TIME) nearestTime = time + TOLERANCE_TIME;
            inSpan = (int)(nearestTime - node->time) >= 0 && (int)(endTime - nearestTime) >= 0;
            if (inSpan) nearest = NodeAt(node, nearestTime, end, endTime).position;
        }
        float distanceSq = DistanceSq(nearest, current.position);
        if (inSpan && distanceSq <= best) {
            *found = {node, moves ? NodeAt(node, nearestTime, end, endTime) : node->point, moves ? end : NO_POINT};
            taken = node;
            best = distanceSq;
        }
        if ((standing && best < ON_COURSE * ON_COURSE) || (int)(time - node->time) > (int)TOLERANCE_TIME || !node->next)
            break;
        end = node->point;
        endTime = node->time;
        node = node->next;
    }
    if (!taken) return false;
    taken->next = nullptr;
    return true;
}

// A server change of a predicted agent confirms the prediction when it lies on the recorded path (which is cut
// after the oldest node it touches), or when the twin can reach the server's point by a clear way.
bool CheckPrediction(AgContext* context, TrackEntry* entry, AgAgent* sync) {
    ASSERT(entry->clientControlled);
    ASSERT(sync->m_world == WORLD_SYNC);
    if ((sync->IsMoving() && sync->m_facing == 9) || !AgentPointIsValid(sync->m_point)) return true;
    const AgentPoint& point = sync->m_point;
    AgentPoint previous = entry->endPoint;
    HistoryNode* match = nullptr;
    for (HistoryNode* node = entry->history; node; node = node->next) {
        const AgentVec2& from = node->point.position;
        AgentVec2 way = {previous.position.x - from.x, previous.position.y - from.y};
        float lengthSq = way.x * way.x + way.y * way.y;
        float along = 0;
        if (lengthSq >= 1)
            along = ((point.position.x - from.x) * way.x + (point.position.y - from.y) * way.y) / lengthSq;
        AgentPoint closest = node->point;
        if (along >= SEGMENT_END_SNAP)
            closest = previous;
        else if (along > 0)
            closest.position = {from.x + way.x * along, from.y + way.y * along};
        if (DistanceSq(closest.position, point.position) <= PREDICTION_TOLERANCE * PREDICTION_TOLERANCE &&
            MapGetPathDistance(ToMap(closest), ToMap(point), PREDICTION_TOLERANCE, false) <= PREDICTION_TOLERANCE)
            match = node;
        previous = node->point;
    }
    if (match) {
        match->next = nullptr;
        return true;
    }
    AgAgent* twin = GetAgent(context, WORLD_DISPLAYED, sync->agentId);
    ASSERT(twin);
    AgentPoint from = CurrentPoint(sync, WorldTime(sync));
    AgentPoint to = CurrentPoint(twin, WorldTime(twin));
    if (!(MapGetPathDistance(ToMap(from), ToMap(to), PREDICTION_RANGE, true) <= PREDICTION_RANGE)) return false;
    MapPosition path[4];
    unsigned count = 0;
    MapFindPath(ToMap(from), ToMap(to), PREDICTION_RANGE, 4, &count, path);
    return count && IsDetourClear(sync, from, {{path[0].x, path[0].y}, path[0].plane});
}

void Send(const AgTrack* track, unsigned msgId) {
    if (!track->connection) return;
    uint8_t record[4];
    WriteLe32(record, msgId);
    MsgConnSend(track->connection, sizeof record, record);
}

// Steers an uncontrolled displayed twin along its history at the displayed time.
void Steer(AgContext* context, TrackEntry* entry, AgentId id, unsigned time) {
    AgAgent* agent = GetAgent(context, WORLD_DISPLAYED, id);
    if (!agent || (agent->m_flags & INTERNAL_FLAG_DESTROYING)) return;
    AgentPoint current = CurrentPoint(agent, time);
    HistoryFound found;
    if (!FindHistory(time, current, agent->m_velocity, entry, &found)) {
        LogMsgA(LOG_TYPE_ERROR, "AgTrack: agent %u has no history to follow; it takes the server's movement", id);
        entry->history = nullptr;
        ResyncFrom(agent, GetAgent(context, WORLD_SYNC, id), id != context->track.lastControlled);
        return;
    }
    ASSERT_TEXT(AgentPointIsValid(found.point), "historyPoint.position != AGENT_INVALID_POSITION");
    bool hasTarget = AgentPointIsValid(found.target);
    if (MapGetPathDistance(ToMap(found.point), ToMap(current), ON_COURSE, false) <= ON_COURSE) {
        if (!hasTarget || SamePoint(found.target, current) || SamePoint(found.target, agent->m_targetPoint)) return;
    } else {
        SetPoint(agent, found.point);
        if (!hasTarget || SamePoint(found.target, found.point)) return;
    }
    SetSpeedAndFacing(agent, found.node->moveSpeed, found.node->facing);
    MoveTo(agent, found.target, 0, PLANE_KEEP);
}

} // namespace

void IAgent::TrackAdd(AgContext* context, AgentId id) {
    AgTrack* track = &context->track;
    TArray<TrackEntry>& entries = track->entries;
    if (id >= entries.Count()) {
        unsigned old = entries.Count();
        entries.SetCount(id + 1);
        MemZero(entries.Ptr() + old, (size_t)(id + 1 - old) * sizeof(TrackEntry));
    }
    ++track->agentCount;
    if (id == track->lastControlled) track->lastControlled = 0;
}

void IAgent::TrackRemove(AgContext* context, AgentId id) {
    AgTrack* track = &context->track;
    *Entry(track, id) = {};
    ASSERT(track->agentCount);
    if (--track->agentCount) return;
    track->lastControlled = 0;
    track->rateRemainder = 0;
    TrackFree(track);
}

void IAgent::TrackFree(AgTrack* track) {
    while (HistoryBlock* block = track->blocks.Head()) {
        track->blocks.Unlink(block);
        block->~HistoryBlock();
        FREE(block);
    }
    track->entries.Free();
}

void IAgent::TrackNote(AgContext* context, AgAgent* agent) {
    if (!agent->IsInWorld()) return; // a removal is no movement to follow
    AgTrack* track = &context->track;
    TrackEntry* entry = Entry(track, agent->agentId);
    if (!entry->clientControlled) {
        if (agent->m_world == WORLD_SYNC) RecordHistory(track, entry, agent);
        return;
    }
    if (agent->m_world == WORLD_DISPLAYED) {
        RecordHistory(track, entry, agent);
        return;
    }
    if (CheckPrediction(context, entry, agent)) return;
    entry->clientControlled = 0;
    RecordHistory(track, entry, agent);
    TrackResyncAll(context, false);
}

void IAgent::TrackSetControlled(AgContext* context, AgentId id) {
    TrackEntry* entry = Entry(&context->track, id);
    if (entry->clientControlled) return;
    entry->clientControlled = 1;
    entry->history = nullptr;
    context->track.lastControlled = id;
}

void IAgent::TrackSetUncontrolled(AgContext* context, AgentId id) {
    TrackEntry* entry = Entry(&context->track, id);
    if (!entry->clientControlled) return;
    entry->clientControlled = 0;
    entry->history = nullptr;
}

bool IAgent::TrackIsPredicted(const AgContext* context, AgentId id) {
    const AgTrack& track = context->track;
    return id == track.lastControlled || (id < track.entries.Count() && track.entries[id].clientControlled);
}

void IAgent::TrackResyncAll(AgContext* context, bool clearHistory) {
    AgTrack* track = &context->track;
    const TArray<AgAgent*>& agents = context->world[WORLD_DISPLAYED].agentArray;
    for (AgentId id = 0; id < agents.Count(); ++id) {
        AgAgent* agent = agents[id];
        if (!agent || (agent->m_flags & INTERNAL_FLAG_DESTROYING)) continue;
        TrackEntry* entry = Entry(track, id);
        entry->clientControlled = 0;
        if (clearHistory) entry->history = nullptr;
        ResyncFrom(agent, GetAgent(context, WORLD_SYNC, id), id != track->lastControlled);
    }
}

void IAgent::TrackRate(AgContext* context, unsigned* elapsedMs) {
    AgTrack* track = &context->track;
    unsigned since = context->sinceTimeMsg + *elapsedMs;
    if (since < context->sinceTimeMsg) since = ~0u;
    context->sinceTimeMsg = since;
    unsigned rate;
    if (since >= STOPPED_MS)
        rate = 0;
    else if (since >= STARVING_MS)
        rate = RATE_DENOM - (RATE_DENOM * since - RATE_DENOM * STARVING_MS) / (STOPPED_MS - STARVING_MS);
    else if (context->syncLag > LAG_BEHIND_MS)
        rate = RATE_DENOM + 1;
    else if (context->syncLag >= LAG_AHEAD_MS)
        rate = RATE_DENOM;
    else
        rate = RATE_DENOM - 1;
    uint64_t scaled = (uint64_t)*elapsedMs * rate + track->rateRemainder;
    *elapsedMs = (unsigned)(scaled / RATE_DENOM);
    track->rateRemainder = (unsigned)(scaled % RATE_DENOM);
    unsigned previous = track->prevSinceTimeMsg;
    if (previous < STARVING_MS && since >= STARVING_MS) Send(track, AGENT_CMSG_STARVING);
    if (since < STARVING_MS && previous >= STARVING_MS) Send(track, AGENT_CMSG_RESUMED);
    track->prevSinceTimeMsg = since;
}

void IAgent::TrackUpdate(AgContext* context) {
    AgTrack* track = &context->track;
    unsigned time = context->world[WORLD_DISPLAYED].timerQueue.GetTime();
    for (AgentId id = 0; id < track->entries.Count(); ++id) {
        TrackEntry* entry = &track->entries[id];
        if (!entry->history) continue;
        if (!entry->clientControlled) Steer(context, entry, id, time);
        // A standing agent keeps a fresh node.
        if (!entry->history || (int)(time - entry->history->time) <= (int)REFRESH_MS) continue;
        AgAgent* source = GetAgent(context, entry->clientControlled ? WORLD_DISPLAYED : WORLD_SYNC, id);
        ASSERT(source);
        if (source->IsInWorld()) RecordHistory(track, entry, source);
    }
}

void AgentSetConnection(MsgConn* connection) {
    GetContext()->track.connection = connection;
}
