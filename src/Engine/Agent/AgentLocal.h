// The agent engine's state: one AgContext per property context (slot PROP_SLOT_AGENT), each file owning its part.
#pragma once
#include <cmath>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/List.h"
#include "Engine/Agent/Agent.h"

namespace IAgent {

constexpr unsigned TIME_NEVER = 0x1FFFFFFF;        // no event
constexpr unsigned TIME_CHECK_CAP = 60000;         // longest delay of a cell, obstacle or contact check
constexpr unsigned TIME_CHECK_BLOCK = 63;          // checks fall due at the end of their 64-ms block
constexpr unsigned TIMER_REPS_INSERT_LIMIT = 3072; // from then on nothing may be inserted at the current millisecond
constexpr float DEF_SPACING = 56.0f;
constexpr float AGENT_RADIUS_LIMIT = 524288.0f; // the whole grid's width: a larger radius is no agent's
constexpr float PI = 3.1415927f;
constexpr unsigned ENGINE_FLAGS = 0x3F0000;            // bits 16-21: the engine's own, kept through every flag change
constexpr unsigned PLANE_KEEP = 0xFFFFFFFF;            // a move keeps the plane the agent stands on
constexpr unsigned AVOID_LIMIT = 6;                    // chained detours before a move gives up
constexpr float DETOUR_CLEARANCE = 10.0f;              // how far beyond the combined radius a detour point lies
constexpr float CONTACT_COS = 0.5f;                    // another agent lies ahead within 60 degrees of the way
constexpr float PATH_BLOCK_SECONDS = 0.0005f;          // a detour meeting an obstacle sooner is blocked
constexpr float OBSTACLE_NEVER_SECONDS = 536870.9375f; // obstacle times beyond this are never

// An event time of 0 means none, so a computed 0 is stored as 1.
inline unsigned EventTime(unsigned time) {
    return time ? time : 1;
}
// Set and not after time.
inline bool EventDue(unsigned event, unsigned time) {
    return event && (int)(event - time) <= 0;
}

// In cells of CELL_SIZE units, upper bounds exclusive; the all-zero rectangle covers no cell.
constexpr float CELL_SIZE = 2048.0f;
constexpr unsigned LINKS = 2; // link 0: the collision footprint; link 1: the wider one
struct CellRect {
    int x0, y0, x1, y1;
};
inline bool operator==(const CellRect& a, const CellRect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
// As an agent stores it: always clamped into the grid, so it fits.
struct CellRect8 {
    int8_t x0, y0, x1, y1;
};

class AgAgent : public AgTimer {
public:
    static void* operator new(size_t bytes);
    static void operator delete(void* block);
    explicit AgAgent(AgentId id) : AgTimer(id), agentId(id) {}
    ~AgAgent() override;
    void OnTimer() override; // the agent's next event

    bool IsMoving() const { return m_timeStopMovement != 0; }
    bool IsInWorld() const { return (m_flags & INTERNAL_FLAG_IN_WORLD) != 0; }

    AgentId agentId;
    unsigned m_createValue = 0;
    unsigned m_defData = 0;
    unsigned m_agentDef = 0;
    unsigned m_flags = 0;
    unsigned m_world = 0;
    unsigned m_timeCellEvent = 0;
    unsigned m_timeObstacleEvent = 0;
    unsigned m_timeRadiusEvent = 0;
    unsigned m_timeStopMovement = 0; // end of the current segment
    unsigned m_timeStopRotation = 0;
    unsigned m_moveToken = 0;
    unsigned m_rotateToken = 0;
    unsigned m_timeUpdate = 0; // when m_point and m_velocity were taken
    float m_maxSpeed = 0;
    float m_moveSpeed = 0; // fraction of m_maxSpeed
    unsigned m_avoidCount = 0;
    AgentPoint m_lastMapPoint = {AGENT_INVALID_POSITION, 0};
    AgentPoint m_point = {AGENT_INVALID_POSITION, 0};
    AgentPoint m_segmentPoint = {AGENT_INVALID_POSITION, 0};
    AgentId m_targetAgent = 0;
    AgentPoint m_targetPoint = {AGENT_INVALID_POSITION, 0};
    AgentVec2 m_velocity = {0, 0};
    float m_rotation = HUGE_VALF; // +infinity: not yet taken from m_facingDir
    AgentVec2 m_facingDir = {1, 0};
    unsigned m_facing = 0;
    float m_rotationRate = 0;
    float m_targetAngle = 0; // ±infinity: turn without end
    float m_boundingRadius = 0;
    unsigned m_teamToken = 0;
    float m_teamRadius = 0;
    CellRect8 m_cellRect[LINKS] = {};
    unsigned m_movingIndex = 0; // its place in its world's moving list while it moves
};

// The 23 fields of an agent creation from the server, in the server's order. Times are WORLD_SYNC's.
struct CreateFields {
    AgentId agent;
    unsigned defData;
    unsigned agentDef;
    unsigned flags;
    AgentPoint point;
    AgentVec2 facingDir;
    unsigned facing;
    float maxSpeed;
    float moveSpeed;
    float boundingRadius;
    unsigned teamToken;
    float teamRadius;
    unsigned timeStopMovement; // 0: standing
    unsigned timeStopRotation; // 0: not rotating
    unsigned timePoint;
    unsigned avoidCount;
    AgentVec2 velocity;
    AgentPoint targetPoint;
    AgentId targetAgent;
    AgentPoint segmentPoint;
};

struct AgContext;

// Each world's clock: advancing it fires what falls due, in time order, and delivers notifications between firings.
class AgTimerQueue : public AgTimerHeap {
public:
    explicit AgTimerQueue(AgContext* context);
    // The delay from the new time to the next timer, or -1 when none is left.
    int Advance(unsigned elapsedMs);
    void SetTime(unsigned time); // every queued timer keeps its delay
    void Insert(AgTimer* timer); // an unlinked timer, not before the current time
    unsigned GetTime() const { return m_time; }

private:
    AgContext* m_context;
    bool m_advancing = false;
    bool m_errorRepsAtTime = false; // a timer keeps firing at this millisecond
    unsigned m_time = 0;
};

// One layer of the grid: per cell, the ids entered in it (in no order).
struct CellLink {
    TArray<TArray<AgentId>> cells;
};

// The coarse grid over one world, by which collision queries find agents near a rectangle.
struct AgMap {
    CellLink links[LINKS];
    CellRect m_dims = {};
};

struct NotifyEntry {
    AgentNotifyProc func;
    AgentNotify notify;
};
struct NotifyRegistration {
    AgentNotifyProc func;
    void* object;
};
struct NotifyQueue {
    unsigned current = 0; // the list new entries go to
    unsigned pass = 0;    // the delivery pass under way (1 or 2), 0 outside delivery
    TArray<NotifyRegistration> registrations;
    TArray<NotifyEntry> lists[2];
};

struct AgDef {
    AgentClassFactory classFactoryFunc;
    float spacing; // kept between two agents of the definition
};

struct AgWorld {
    explicit AgWorld(AgContext* context) : timerQueue(context) {}
    TArray<AgAgent*> agentArray; // by id; null: no agent
    TArray<AgentId> moving;      // the agents that move, in no order
    AgMap map;
    AgTimerQueue timerQueue;
};

// One recorded change of an agent's movement: where it was at the time and how it moved on from there.
struct HistoryNode {
    unsigned time;
    HistoryNode* next; // the next older node of the agent, or null
    AgentPoint point;
    AgentVec2 velocity;
    float maxSpeed;
    float moveSpeed;
    unsigned facing;
};
constexpr unsigned HISTORY_BLOCK_NODES = 256;
// Nodes are never freed one by one: a whole block is reused once its newest node is old.
struct HistoryBlock {
    unsigned used;
    HistoryNode nodes[HISTORY_BLOCK_NODES];
    TLink<HistoryBlock> link;
};

struct TrackEntry {
    unsigned clientControlled; // the client predicts the agent: its history holds the displayed twin's changes
    HistoryNode* history;      // newest first
    AgentPoint endPoint;       // where the last recorded movement ends
    unsigned endTime;          // when it ends (the record time for a standing agent)
};

// How the displayed world follows WORLD_SYNC: the histories and the display clock rate.
struct AgTrack {
    unsigned agentCount = 0;                                // agents of both worlds
    unsigned rateRemainder = 0;                             // of the scaled frame time, in 32nds of a millisecond
    TListDeclare<HistoryBlock, &HistoryBlock::link> blocks; // newest first
    AgentId lastControlled = 0;                             // the most recently client-controlled id
    unsigned prevSinceTimeMsg = 0;
    MsgConn* connection = nullptr; // for the starving messages
    TArray<TrackEntry> entries;    // by id
};

struct AgContext {
    AgContext() : world{AgWorld(this), AgWorld(this)} {}
    TBitArray query[2]; // results of cell queries
    AgDef def[AGENT_MAX_DEF_COUNT] = {};
    NotifyQueue notifyQueue;           // AgNotify.cpp
    AgWorld world[AGENT_WORLDS];       // AgAgent.cpp, AgMap.cpp, AgTimer.cpp
    float worldDims[4] = {0, 0, 0, 0}; // x0, y0, x1, y1
    AgTrack track;                     // AgTrack.cpp
    // Set by the server's time messages (AgMsg.cpp), read by the clock rate.
    int syncLag = 0;              // WORLD_SYNC's time minus the displayed world's at the last time message
    unsigned sinceTimeMsg = 0;    // frame time since the last time message
    bool syncWarningsOff = false; // position-check mismatches go unlogged
    bool crowdRefused = false;    // creations are refused at AGENT_COUNT_LIMIT: logged once
};

AgContext* GetContext();
AgAgent* GetAgent(AgContext* context, unsigned world, AgentId id); // null when none
// The next id in a query result after the given one (-1 to start); -1 at the end.
inline int NextId(const TBitArray& ids, int after) {
    unsigned bit = (unsigned)(after + 1);
    return ids.FindSet(bit / 32, ~0u << (bit % 32));
}

// Creates the agent in both worlds; the creation notification waits for the next delivery. False, logged and
// nothing changed when the server's fields are unfit.
bool CreateAgent(AgContext* context, const CreateFields& fields);
void Schedule(AgAgent* agent); // re-targets the agent's timer at its earliest event
// The end of the agent's segment (0: it stands), kept in its world's moving list.
void SetStopMovement(AgAgent* agent, unsigned time);
AgentVec2 ClampIntoWorld(const AgContext* context, const AgentVec2& position);
bool InWorldDims(const AgContext* context, const AgentVec2& position); // false for NaN
AgentPoint PositionAt(const AgAgent* agent, unsigned time);            // clamped into the world
unsigned WorldTime(const AgAgent* agent);

// Movement (AgMove.cpp). A move that cannot be planned (no finite target, a speed that is not above 0 or not finite)
// ends where the agent stands, as a stop does, with one Error line; so does a rotation at a rate that is not.
float RotationAt(AgAgent* agent, unsigned time);
void UpdatePosition(AgAgent* agent); // the point and rotation at the world's time
// Where the agent stands at a time: its segment's end once that has passed.
AgentPoint CurrentPoint(const AgAgent* agent, unsigned time);
void SetSegment(AgAgent* agent, const AgentPoint& point, bool detour, bool applyFacing);
void MoveTo(AgAgent* agent, AgentPoint point, AgentId targetAgent, unsigned plane);
void StopMove(AgAgent* agent);
void StopAt(AgAgent* agent, const AgentPoint& point);
void SetPoint(AgAgent* agent, const AgentPoint& point);
void SetMaxSpeed(AgAgent* agent, float speed);
void SetSpeedAndFacing(AgAgent* agent, float moveSpeed, unsigned facing); // a move must follow
void SetFacing(AgAgent* agent, const AgentVec2& direction, unsigned mode);
void RotateTo(AgAgent* agent, float angle, float rate); // an infinite angle turns until stopped
void StopRotate(AgAgent* agent);
// False, with one Error line, when visibility would change while the agent moves.
bool SetFlags(AgAgent* agent, unsigned flags);
void SetTeamToken(AgAgent* agent, unsigned token);
void ResyncFrom(AgAgent* agent, AgAgent* twin, bool copyRotation); // a displayed agent from its server twin
void RemoveFromWorld(AgAgent* agent);
// The move ends: world 1 tells the owner with the move's token (naming the agent reached, if any).
void EndMove(AgAgent* agent, unsigned type, const AgAgent* reached);

// The grid (AgMap.cpp).
void MapSetDims(AgMap* map, const CellRect& dims);
void MapFree(AgMap* map);
CellRect MapCellRect(const AgentPoint& point, float radius);
bool MapMove(AgMap* map, unsigned link, AgentId id, CellRect8* stored, const CellRect& rect);
void MapQuery(const AgMap* map, TBitArray* result, unsigned link, const CellRect& rect);
unsigned MapCount(const AgMap* map, unsigned link, const CellRect& rect); // entries of the cells, repeats counted
// Whether an agent's stored rectangle shares a cell with the rectangle: MapQuery would find it.
bool MapCovers(const AgMap* map, const CellRect8& stored, const CellRect& rect);
void MapCheckPoint(const AgMap* map, const AgentPoint& point);
bool CellUpdate(AgAgent* agent, unsigned time, const AgentPoint& point);

// Notifications (AgNotify.cpp).
void NotifyRegister(NotifyQueue* queue, AgentId id, AgentNotifyProc func, void* object);
void NotifyUnregister(NotifyQueue* queue, AgentId id);
void Notify(AgContext* context, unsigned type, const AgAgent* agent, const AgAgent* other, unsigned value);
bool NotifyIsEmpty(const NotifyQueue* queue);
void NotifyDeliver(AgContext* context);
void NotifyFree(NotifyQueue* queue);

// Collision with map obstacles and other agents (AgCollide.cpp). Each returns whether it changed the movement.
float CombinedRadiusSq(const AgAgent* a, const AgAgent* b);
// Seconds until two circles touch, from their relative position and velocity; +infinity when never.
float TimeToContact(float distanceSq, float velocitySq, float dot, float radiusSq);
// A point beside the way, away from the circle that blocks it, that the agent can reach; invalid when none.
AgentPoint AvoidancePoint(AgAgent* agent, const AgentPoint& point, const AgentVec2& center, float radiusSq);
bool IsDetourClear(AgAgent* agent, const AgentPoint& from, const AgentPoint& to);
bool ObstacleUpdate(AgAgent* agent, unsigned time, const AgentPoint& point);
bool ContactUpdate(AgAgent* agent, unsigned time, const AgentPoint& point, bool recalcAll, bool force);
// Brings forward the contact checks of moving agents that may run into this one.
void NeighbourUpdate(AgAgent* agent, unsigned time, const AgentPoint& point, bool force);
bool MapIsPointWalkable(const AgentPoint& point);

// Notifications (continued): the client object registered for the id, null when none.
void* NotifyGetObject(const NotifyQueue* queue, AgentId id);

// The position history that steers the displayed world, client control and the display clock rate (AgTrack.cpp).
void TrackAdd(AgContext* context, AgentId id);
void TrackRemove(AgContext* context, AgentId id);
void TrackFree(AgTrack* track);
// Records a change of the agent's movement: server changes, and the client's own for a controlled agent.
void TrackNote(AgContext* context, AgAgent* agent);
void TrackSetControlled(AgContext* context, AgentId id);
void TrackSetUncontrolled(AgContext* context, AgentId id);
// Server facing and rotation commands stop at WORLD_SYNC: the client predicts the agent, or did last.
bool TrackIsPredicted(const AgContext* context, AgentId id);
// Every live displayed agent back in line with its server twin; clearHistory also drops each history.
void TrackResyncAll(AgContext* context, bool clearHistory);
void TrackRate(AgContext* context, unsigned* elapsedMs); // scales a frame's time for the displayed world
void TrackUpdate(AgContext* context);                    // steers the displayed twins along their histories

// Game-server message ids of the agents.
enum : unsigned {
    AGENT_CMSG_STARVING = 12, // no server time for a while
    AGENT_CMSG_RESUMED = 13,  // server time arrives again
    AGENT_SMSG_TIME_ADVANCE = 30,
    AGENT_SMSG_TIME_SET = 31,
    AGENT_SMSG_CREATE = 32,
    AGENT_SMSG_REMOVE = 33,
    AGENT_SMSG_SERVER_EVENT = 34,
    AGENT_SMSG_POSITION_CHECK = 35,
    AGENT_SMSG_DEF_DATA = 36,
    AGENT_SMSG_FACING = 37,
    AGENT_SMSG_FLAGS = 38,
    AGENT_SMSG_MAX_SPEED = 39,
    AGENT_SMSG_STOP = 40,
    AGENT_SMSG_MOVE_TO_POINT = 41,
    AGENT_SMSG_MOVE_TO_AGENT = 42,
    AGENT_SMSG_SPEED_AND_FACING = 43,
    AGENT_SMSG_TELEPORT = 44,
    AGENT_SMSG_STOP_ROTATE = 45,
    AGENT_SMSG_ROTATE_TO = 46,
    AGENT_SMSG_TEAM = 47,
};

} // namespace IAgent
