// The agent engine: every agent exists twice, in the world that follows the server (WORLD_SYNC) and in the displayed
// world that trails it, and moves only on the events of its world's timer queue. Owner thread only.
//
// The interface below addresses the displayed world by id (only AgentGetDef reads WORLD_SYNC); an id without an
// agent is fatal unless said otherwise. Notifications that a call raises arrive at the next timer advance or server
// message, never inside the call.
#pragma once
#include <cstdint>

#include "Base/Rtl/PriQ.h"

// Index of an agent in both worlds; 0 means none. Ids come from the server and stay below AGENT_ID_LIMIT.
using AgentId = unsigned;
constexpr unsigned AGENT_ID_LIMIT = 1u << 20;
// Agents a world holds at most: far beyond any map's crowd, so that a server cannot grow the tables without bound.
constexpr unsigned AGENT_COUNT_LIMIT = 1u << 15;

enum : unsigned {
    WORLD_SYNC = 0,
    WORLD_DISPLAYED = 1,
    AGENT_WORLDS = 2,
};

struct AgentVec2 {
    float x, y;
};

// A map point; (+infinity, +infinity) means none.
struct AgentPoint {
    AgentVec2 position;
    unsigned plane;
};
// HUGE_VALF, spelled as the builtin it stands for so that <cmath> stays out of every includer.
constexpr AgentVec2 AGENT_INVALID_POSITION = {__builtin_huge_valf(), __builtin_huge_valf()};

inline bool operator==(const AgentVec2& a, const AgentVec2& b) {
    return a.x == b.x && a.y == b.y;
}

inline bool AgentPointIsValid(const AgentPoint& point) {
    return !(point.position == AGENT_INVALID_POSITION);
}

// Bits 0-7 come from the server; the engine's own bits 16-21 survive every change from outside.
enum : unsigned {
    AGENT_FLAG_COLLIDE = 0x1,
    AGENT_FLAG_INVISIBLE = 0x2, // not found by other agents' collision queries
    AGENT_FLAG_FREE_ROTATION = 0x4,
    AGENT_FLAG_ALWAYS_AVOID = 0x8,
    AGENT_SERVER_FLAGS = 0xFF,
    INTERNAL_FLAG_DESTROYING = 0x10000, // removed, waiting for deletion
    INTERNAL_FLAG_IN_WORLD = 0x20000,
    INTERNAL_FLAG_DETOUR = 0x40000,         // the segment ends at an avoidance waypoint short of the target
    INTERNAL_FLAG_MOVEMENT_STALE = 0x80000, // speed or facing changed without a new move
};

constexpr float AGENT_MIN_MOVE_SPEED = 0.01f;
constexpr float AGENT_MAX_MOVE_SPEED = 1.0f;
constexpr unsigned AGENT_FACING_MASK = 15;
constexpr unsigned AGENT_MAX_DEF_COUNT = 9; // definitions 1-8 have factories

enum : unsigned {
    AGENT_NOTIFY_CREATE = 0,
    AGENT_NOTIFY_DESTROY = 1,
    AGENT_NOTIFY_SERVER_EVENT = 2,
    AGENT_NOTIFY_TEAM = 3,
    AGENT_NOTIFY_MOVE_STOPPED = 4,
    AGENT_NOTIFY_MOVE_DONE = 5,
    AGENT_NOTIFY_ROTATE_STOPPED = 6,
    AGENT_NOTIFY_ROTATE_DONE = 7,
};

// What a game-state module hears about one of its agents; valid only during the callback.
struct AgentNotify {
    unsigned type;
    AgentId agent;
    unsigned def;
    void* object; // the client object its factory made
    AgentId otherAgent;
    unsigned otherDef;
    void* otherObject;
    unsigned value;
};
using AgentNotifyProc = void (*)(const AgentNotify* notify);

// Called once per agent created in WORLD_SYNC: makes the module's object for it and names its callback. The three
// visibility radii and masks arrive cleared and must stay so.
using AgentClassFactory = void (*)(AgentId agent, unsigned defData, unsigned reserved, AgentNotifyProc* callback,
                                   void** object, float visibilityRadius[3], unsigned visibilityMask[3]);

// Definition 1..8; a start-up registration of the owning module.
void AgentDefSetFactory(unsigned agentDef, AgentClassFactory factory);

// The rectangle every agent position lies in: the map's rectangle with a margin of 1024 units. False, logged and
// nothing changed when its cells would not fit the grid's signed bytes.
bool AgentSetWorldDims(float x0, float y0, float x1, float y1);

// Timers due at one millisecond run in ascending order; times compare by their signed wrap-around difference.
struct AgTimerKey {
    unsigned targetMs;
    unsigned order;
};
struct CAgTimerOrder {
    using Key = AgTimerKey;
    static constexpr bool SINK_ON_TIE = false;
    // The time difference, then the order, in one signed 64-bit value (no branch for the heap to mispredict).
    static bool Before(const AgTimerKey& a, const AgTimerKey& b) {
        return (int64_t)(int)(a.targetMs - b.targetMs) * 0x100000000 + (int64_t)a.order - (int64_t)b.order < 0;
    }
};

class AgTimer;
using AgTimerHeap = TPriQ<AgTimer, CAgTimerOrder>;

// Base of everything that waits on an agent world clock. A firing timer is still linked and due: its OnTimer must
// re-target it later (AgTimerSet) or take it out (GetQueue()->Remove(GetHeapIndex())).
class AgTimer {
public:
    explicit AgTimer(unsigned order) { m_link.m_priority.order = order; }
    virtual ~AgTimer();
    AgTimer(const AgTimer&) = delete;
    AgTimer& operator=(const AgTimer&) = delete;
    virtual void OnTimer() = 0;
    // The server set the clock: the queue moved this linked timer's target by shift (modulo 2^32). A timer that
    // keeps due times of its own moves them alike; it must not touch the queue here.
    virtual void OnClockShift(unsigned) {}

    bool IsLinked() const { return m_link.IsLinked(); }
    unsigned GetTargetMs() const { return m_link.m_priority.targetMs; }
    unsigned GetHeapIndex() const { return m_link.m_index; }
    AgTimerHeap* GetQueue() const { return (AgTimerHeap*)m_link.m_queue; }

    TPriQLink<AgTimerKey> m_link;
    // Firings at one millisecond, which bound a timer that keeps itself due.
    unsigned m_fireMs = 0;
    unsigned m_fireCount = 0;
};

// Re-targets a linked timer in its own queue; an unlinked one goes into WORLD_SYNC's queue (the displayed world's
// for AgTimerSetDisplayed) and must not lie before that world's time.
void AgTimerSet(AgTimer* timer, unsigned targetMs);
void AgTimerSetDisplayed(AgTimer* timer, unsigned targetMs);
unsigned AgentGetSyncTime(); // WORLD_SYNC's clock

// Removes every agent of both worlds; true delivers before and after, so the agents are gone on return.
void AgentClearAll(bool update);
// The frame clock: the displayed world advances by the elapsed time scaled to trail the server slightly.
void AgentAdvanceTime(unsigned elapsedMs);
struct MsgConn;
// The game connection for the agents' messages; null once it ended.
// Also called AgSetMsgConn.
void AgentSetConnection(MsgConn* connection);
// Adds the agents' messages to the game channel; before the first game connection.
void AgentMsgRegister();
void AgentDisableSyncCheck(); // position-check mismatches go unlogged from now on

// 1 with WORLD_SYNC's definition and client object of the id; 0 (both cleared) when it names no agent.
unsigned AgentGetDef(AgentId id, unsigned* agentDef, void** object);
// 1 when the id names a displayed agent that is not being removed; never fails.
unsigned AgentIsValid(AgentId id);
void AgentGetPosition(AgentPoint* point, AgentId id);
void AgentGetPoint(AgentVec2* point, AgentId id);
void AgentGetFacing(AgentVec2* direction, AgentId id);
void AgentGetMoveVector(AgentVec2* velocity, AgentId id); // as stored at the last change
unsigned AgentGetTeamToken(AgentId id);

// Commands of the player: MoveTo and SetFacing make the agent client-controlled (its displayed twin moves at once,
// and server changes that match the prediction are accepted silently). The tokens come back with the notification
// that ends the move or rotation.
void AgentMoveTo(AgentId id, const AgentPoint& target, float moveSpeed, unsigned facing, unsigned moveToken);
void AgentStop(AgentId id, unsigned moveToken);
void AgentSetFacing(AgentId id, const AgentVec2& direction, unsigned facing);
// An infinite angle turns until stopped; the rate is clamped into 0.0314..62.83 radians per second.
void AgentRotateTo(AgentId id, float angle, float rate, unsigned rotateToken);
void AgentStopRotate(AgentId id, unsigned rotateToken);
void AgentReleaseControl(AgentId id);
void AgentResyncAll(); // every displayed agent back in line with WORLD_SYNC
