#include <benchmark/benchmark.h>

#include "Base/Rtl/Prop.h"
#include "Bench.h"
#include "Engine/Agent/AgentLocal.h"

// Spawning a crowd: 1,000 standing agents created and removed again in a world that already holds 19,000 others,
// against the same 1,000 in an empty world. A spawn costs the same whatever the count when the ratio stays near 1.
// The agents stand on a grid over the whole world, as a map spreads them; the units are spawns.
namespace {

constexpr unsigned SPAWNS = 1000;
constexpr unsigned CROWD = 20000;
constexpr unsigned GRID = 150; // agents a row
constexpr float SPACING = 100;

class World {
public:
    explicit World(unsigned standing) : m_property(PropContextCreate(0)), m_standing(standing) {
        PropContextSet(m_property);
        m_context = IAgent::GetContext();
        AgentDefSetFactory(1, Factory);
        AgentSetWorldDims(0, 0, GRID * SPACING, GRID * SPACING);
        for (unsigned agent = 1; agent <= standing; ++agent)
            Create(agent);
    }
    ~World() {
        PropContextSet(m_property);
        Remove(1, m_standing);
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The next SPAWNS ids come and go.
    void Spawn() {
        PropContextSet(m_property);
        for (unsigned agent = m_standing + 1; agent <= m_standing + SPAWNS; ++agent)
            Create(agent);
        Remove(m_standing + 1, m_standing + SPAWNS);
    }

private:
    static void Factory(AgentId, unsigned, unsigned, AgentNotifyProc* callback, void** object, float*, unsigned*) {
        *callback = [](const AgentNotify*) {};
        *object = nullptr;
    }
    void Create(unsigned agent) {
        IAgent::CreateFields fields = {};
        fields.agent = agent;
        fields.agentDef = 1;
        fields.point = {{SPACING / 2 + (float)(agent % GRID) * SPACING, SPACING / 2 + (float)(agent / GRID) * SPACING},
                        0};
        fields.facingDir = {1, 0};
        fields.maxSpeed = 100;
        fields.moveSpeed = 1;
        fields.boundingRadius = 20;
        fields.targetPoint = fields.segmentPoint = {AGENT_INVALID_POSITION, 0};
        if (!IAgent::CreateAgent(m_context, fields)) std::abort();
    }
    void Remove(unsigned first, unsigned last) {
        for (unsigned world = 0; world < AGENT_WORLDS; ++world) {
            for (unsigned agent = first; agent <= last; ++agent)
                IAgent::RemoveFromWorld(IAgent::GetAgent(m_context, world, agent));
        }
        IAgent::NotifyDeliver(m_context);
    }

    PropContext* m_property;
    IAgent::AgContext* m_context;
    unsigned m_standing;
};

} // namespace

BENCH_REGISTER(AgentSpawn) {
    BenchLimit(
        "agent_spawn", "into an empty world", SPAWNS, "spawns",
        [] {
            static World world(BenchSize(CROWD, 4 * SPAWNS) - SPAWNS);
            world.Spawn();
        },
        [] {
            static World world(0);
            world.Spawn();
        });
}
