#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Base/Rtl/Prop.h"
#include "Bench.h"
#include "Engine/Agent/AgentLocal.h"

// 500 uncontrolled agents walking back and forth on the server's world, each server move recorded in its
// history, with the displayed world 200 ms behind: the displayed twins steered along their histories by one
// TrackUpdate per 16-ms frame (and walking on the displayed clock), against the limit of showing each agent
// straight at its server position. Both sides run the same server world. A run is 64 frames; the units are agent
// frames.
namespace {

constexpr unsigned AGENTS = 500;
constexpr unsigned FRAME_MS = 16;
constexpr unsigned RUN_FRAMES = 64;
constexpr unsigned LAG_MS = 200;
constexpr unsigned CHECK_MS = 10000;
constexpr float ENDS[2] = {200, 1800};
constexpr float FOLLOW = 30; // how near a twin keeps to its server agent (it takes each move within 250 ms)

float Speed(unsigned agent) {
    return 80.0f + (float)(agent % 7) * 10;
}

float Lane(unsigned agent) {
    return 100.0f + (float)(agent % 180) * 10;
}

class Scene {
public:
    Scene() : m_property(PropContextCreate(0)) {
        PropContextSet(m_property);
        m_context = IAgent::GetContext();
        AgentDefSetFactory(1, Factory);
        AgentSetWorldDims(0, 0, 2000, 2000);
        for (unsigned agent = 0; agent < AGENTS; ++agent) {
            IAgent::CreateFields fields = {};
            fields.agent = agent + 1;
            fields.agentDef = 1;
            fields.point = {{ENDS[agent % 2] + (float)(agent % 13) * 50, Lane(agent)}, 0};
            fields.facingDir = {1, 0};
            fields.maxSpeed = Speed(agent);
            fields.moveSpeed = 1;
            fields.boundingRadius = 20;
            fields.targetPoint = fields.segmentPoint = {AGENT_INVALID_POSITION, 0};
            IAgent::CreateAgent(m_context, fields);
        }
        Server(LAG_MS);
    }
    ~Scene() {
        PropContextSet(m_property);
        for (unsigned world = 0; world < AGENT_WORLDS; ++world) {
            for (unsigned agent = 0; agent < AGENTS; ++agent)
                IAgent::RemoveFromWorld(Agent(world, agent));
        }
        IAgent::NotifyDeliver(m_context);
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The server's world moves on; an agent at one end heads for the other.
    void Server(unsigned ms) {
        PropContextSet(m_property);
        m_context->world[WORLD_SYNC].timerQueue.Advance(ms);
        for (unsigned agent = 0; agent < AGENTS; ++agent) {
            IAgent::AgAgent* server = Agent(WORLD_SYNC, agent);
            if (server->IsMoving()) continue;
            float x = server->m_point.position.x < (ENDS[0] + ENDS[1]) / 2 ? ENDS[1] : ENDS[0];
            IAgent::MoveTo(server, {{x, Lane(agent)}, 0}, 0, IAgent::PLANE_KEEP);
        }
    }
    void Steer() {
        IAgent::TrackUpdate(m_context);
        m_context->world[WORLD_DISPLAYED].timerQueue.Advance(FRAME_MS);
    }
    // Every agent at its server position.
    void Straight() {
        unsigned time = m_context->world[WORLD_SYNC].timerQueue.GetTime();
        for (unsigned agent = 0; agent < AGENTS; ++agent)
            m_shown[agent] = IAgent::PositionAt(Agent(WORLD_SYNC, agent), time).position;
        benchmark::DoNotOptimize(m_shown);
    }
    // The farthest a twin lies from its server agent.
    float Farthest() const {
        float farthest = 0;
        for (unsigned agent = 0; agent < AGENTS; ++agent) {
            const IAgent::AgAgent* twin = Agent(WORLD_DISPLAYED, agent);
            const IAgent::AgAgent* server = Agent(WORLD_SYNC, agent);
            AgentVec2 a = IAgent::PositionAt(twin, IAgent::WorldTime(twin)).position;
            AgentVec2 b = IAgent::PositionAt(server, IAgent::WorldTime(server)).position;
            farthest = std::fmax(farthest, std::hypot(a.x - b.x, a.y - b.y));
        }
        return farthest;
    }

private:
    static void Factory(AgentId, unsigned, unsigned, AgentNotifyProc* callback, void** object, float*, unsigned*) {
        *callback = [](const AgentNotify*) {};
        *object = nullptr;
    }
    IAgent::AgAgent* Agent(unsigned world, unsigned agent) const {
        return IAgent::GetAgent(m_context, world, agent + 1);
    }

    PropContext* m_property;
    IAgent::AgContext* m_context;
    AgentVec2 m_shown[AGENTS];
};

// Over 10 s of walking, every twin keeps within reach of its server agent.
void CheckFollows() {
    Scene scene;
    float farthest = 0;
    for (unsigned ms = 0; ms < CHECK_MS; ms += FRAME_MS) {
        scene.Server(FRAME_MS);
        scene.Steer();
        farthest = std::fmax(farthest, scene.Farthest());
    }
    if (farthest > FOLLOW) {
        std::fprintf(stderr, "agent track: a twin strays %g units from its server agent\n", (double)farthest);
        std::exit(1);
    }
    BenchNote("agent_track", "farthest twin", farthest);
}

} // namespace

BENCH_REGISTER(AgentTrack) {
    BenchLimit(
        "agent_track", "server positions", (int64_t)AGENTS * RUN_FRAMES, "agent frames",
        [] {
            static bool checked = (CheckFollows(), true);
            static Scene scene;
            (void)checked;
            for (unsigned frame = 0; frame < RUN_FRAMES; ++frame) {
                scene.Server(FRAME_MS);
                scene.Steer();
            }
        },
        [] {
            static Scene scene;
            for (unsigned frame = 0; frame < RUN_FRAMES; ++frame) {
                scene.Server(FRAME_MS);
                scene.Straight();
            }
        });
}
