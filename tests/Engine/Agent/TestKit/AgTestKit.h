// The agent engine on a property context of its own, on injected clocks and a test map: a test class factory for
// every definition (each makes a counted client object and names the recorder), a recorder that keeps every
// delivered notification with its delivery pass, and creation of agents in both worlds from the server's 23 fields.
// One kit at a time; it removes and deletes what is left when it ends.
//
// Server messages reach the engine through Inject, which lays a record out as the message layer unpacks it (the id
// word, then a word per scalar field and two per vector) and calls the handler registered for its id.
#pragma once
#include <bit>
#include <functional>
#include <optional>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentLocal.h"
#include "Engine/Agent/TestKit/AgTestMap.h"
#include "Support/FakeClock.h"

// A path point at (x, y) on plane 0.
inline AgentPoint At(float x, float y) {
    return {{x, y}, 0};
}

// What a test factory makes for each agent.
struct AgTestObject {
    AgentId agent;
    unsigned defData;
};

class AgTestKit {
public:
    struct Record {
        AgentNotify notify; // the object pointers are only compared
        unsigned pass;      // 1 or 2
    };

    // A world of map rectangle (0, 0, 6144, 6144): world dims (-1024, -1024, 7168, 7168).
    AgTestKit();
    // The same on the property context of a running client (its UI thread's), on the client's clock: the engine's
    // calls then belong inside the client's runs.
    explicit AgTestKit(PropContext* property);
    ~AgTestKit();
    AgTestKit(const AgTestKit&) = delete;
    AgTestKit& operator=(const AgTestKit&) = delete;

    IAgent::AgContext* Context() const { return m_context; }
    IAgent::AgAgent* Agent(unsigned world, AgentId id) const { return IAgent::GetAgent(m_context, world, id); }
    unsigned ArrayCount(unsigned world) const { return m_context->world[world].agentArray.Count(); }
    unsigned Time(unsigned world) const { return m_context->world[world].timerQueue.GetTime(); }

    // A standing agent at (x, y) on plane 0: bounding radius 20, full speed 100, no team.
    static IAgent::CreateFields Standing(AgentId id, unsigned def, float x, float y);
    // One moving from (x, y) straight to target at its speed, with its segment ending at stopMs (WORLD_SYNC's time).
    static IAgent::CreateFields Moving(AgentId id, unsigned def, float x, float y, AgentVec2 target, unsigned stopMs,
                                       unsigned pointMs);

    bool Create(const IAgent::CreateFields& fields) { return IAgent::CreateAgent(m_context, fields); }
    // Message 32's record of the fields.
    static std::vector<uint32_t> CreateRecord(const IAgent::CreateFields& fields);
    // Calls the registered handler of record[0] with the record; false (a test failure) when its size is not the
    // definition's.
    bool Inject(const std::vector<uint32_t>& record);
    void Remove(AgentId id); // from both worlds, as the server's removal does
    void Deliver() { IAgent::NotifyDeliver(m_context); }
    int Advance(unsigned world, unsigned ms) { return m_context->world[world].timerQueue.Advance(ms); }

    std::vector<Record> records;
    unsigned liveObjects = 0; // client objects not yet released by their removal
    // Runs inside the callback, after the record is kept.
    std::function<void(const AgentNotify&)> onNotify;
    std::optional<FakeClock> clock; // none on a client's context
    AgTestMap map;                  // walkable over the map rectangle, without obstacles

private:
    void Start();
    static void Factory(AgentId agent, unsigned defData, unsigned reserved, AgentNotifyProc* callback, void** object,
                        float visibilityRadius[3], unsigned visibilityMask[3]);
    static void Callback(const AgentNotify* notify);

    PropContext* m_previous;
    PropContext* m_property;
    bool m_ownsProperty;
    bool m_registered = false; // the kit made the game channel for Inject
    IAgent::AgContext* m_context;
};

// A float as the record word that carries it.
inline uint32_t AgWord(float value) {
    return std::bit_cast<uint32_t>(value);
}

// The server's time advance and move-to-point messages, as Inject takes them.
inline std::vector<uint32_t> AgTimeMsg(unsigned elapsedMs) {
    return {IAgent::AGENT_SMSG_TIME_ADVANCE, elapsedMs};
}

inline std::vector<uint32_t> AgMoveMsg(AgentId id, float x, float y) {
    return {IAgent::AGENT_SMSG_MOVE_TO_POINT, id, AgWord(x), AgWord(y), 0, 0};
}
