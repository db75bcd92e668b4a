#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Bench.h"
#include "Engine/Agent/AgentLocal.h"

// 1,000 colliding agents in 500 pairs, each pair on a lane of its own 100 units from the next (so only partners
// touch): the two walk toward each other at the pair's speed, turn back when they touch (96 units: both radii of 20
// and the spacing of 56), and walk toward each other again once both are home. The agent engine, advanced by 16-ms
// frames; a plain loop that steps the same agents every 16 ms and tests all pairs for contact checks it. A run is 64
// frames (1.024 s of world time); the units are the engine's events over them. Beside it Box2D, the library a
// game would move such agents with: the same agents as sensor circles (radius 48, so partners touch 96 apart),
// stepped every 16 ms, turning back on its contact events; scaled by 1/100 into the metres it is tuned for.
namespace {

constexpr unsigned PAIRS = 500;
constexpr unsigned AGENTS = 2 * PAIRS;
constexpr unsigned FRAME_MS = 16;
constexpr unsigned RUN_FRAMES = 64;
constexpr unsigned CHECK_MS = 6000;
constexpr unsigned SCENE_MS = 60000;
constexpr float RADIUS = 20;
constexpr float REACH_SQ = 96 * 96;
constexpr float HOME[2] = {500, 1500};

static float Speed(unsigned agent) {
    return 80.0f + (float)(agent / 2 % 7) * 10;
}

static float Lane(unsigned agent) {
    return 100.0f + (float)(agent / 2) * 100;
}

// Where each agent first touched its partner, per side, for the check.
struct Contacts {
    float x[AGENTS];
    unsigned count[AGENTS] = {};
    unsigned stray = 0; // a touch of anyone but the partner, or a move blocked
    void Add(unsigned agent, float position) {
        if (!count[agent]++) x[agent] = position;
    }
};

// The agents in the displayed world of an agent engine of their own (made on first use, on the thread that runs).
class Ours {
public:
    explicit Ours(Contacts* contacts) : m_property(PropContextCreate(0)), m_contacts(contacts) {
        PropContextSet(m_property);
        s_ours = this;
        m_context = IAgent::GetContext();
        AgentDefSetFactory(1, Factory);
        AgentSetWorldDims(0, 0, 2000, Lane(AGENTS) + 100);
        for (unsigned agent = 0; agent < AGENTS; ++agent) {
            IAgent::CreateFields fields = {};
            fields.agent = agent + 1;
            fields.agentDef = 1;
            fields.flags = AGENT_FLAG_COLLIDE;
            fields.point = {{HOME[agent % 2], Lane(agent)}, 0};
            fields.facingDir = {1, 0};
            fields.maxSpeed = Speed(agent);
            fields.moveSpeed = 1;
            fields.boundingRadius = RADIUS;
            fields.targetPoint = fields.segmentPoint = {AGENT_INVALID_POSITION, 0};
            IAgent::CreateAgent(m_context, fields);
        }
        for (unsigned agent = 0; agent < AGENTS; ++agent)
            Approach(agent);
    }
    ~Ours() {
        PropContextSet(m_property);
        s_ours = this;
        for (unsigned world = 0; world < AGENT_WORLDS; ++world) {
            for (unsigned agent = 0; agent < AGENTS; ++agent)
                IAgent::RemoveFromWorld(IAgent::GetAgent(m_context, world, agent + 1));
        }
        IAgent::NotifyDeliver(m_context);
        s_ours = nullptr;
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    Ours(const Ours&) = delete;
    Ours& operator=(const Ours&) = delete;

    void Frame() {
        PropContextSet(m_property);
        s_ours = this;
        m_context->world[WORLD_DISPLAYED].timerQueue.Advance(FRAME_MS);
    }
    // Agent events that fall due in the next frame.
    unsigned Due() const {
        const IAgent::AgTimerQueue& queue = m_context->world[WORLD_DISPLAYED].timerQueue;
        unsigned end = queue.GetTime() + FRAME_MS;
        unsigned due = 0;
        for (unsigned index = 0; index < queue.Count(); ++index)
            due += (int)(queue.At(index)->GetTargetMs() - end) <= 0;
        return due;
    }

private:
    static void Factory(AgentId, unsigned, unsigned, AgentNotifyProc* callback, void** object, float*, unsigned*) {
        *callback = OnNotify;
        *object = nullptr;
    }
    static void OnNotify(const AgentNotify* notify) {
        Ours* ours = s_ours;
        unsigned agent = notify->agent - 1;
        if (notify->type == AGENT_NOTIFY_MOVE_STOPPED) {
            ++ours->m_contacts->stray;
            return;
        }
        if (notify->type != AGENT_NOTIFY_MOVE_DONE) return;
        IAgent::AgAgent* shown = IAgent::GetAgent(ours->m_context, WORLD_DISPLAYED, notify->agent);
        if (notify->otherAgent) {
            ours->m_contacts->Add(agent, shown->m_point.position.x);
            ours->GoHome(agent);
        } else if (shown->m_point.position.x == HOME[agent % 2]) {
            ours->Approach(agent);
        } else {
            ours->GoHome(agent);
        }
    }
    void Approach(unsigned agent) {
        IAgent::AgAgent* shown = IAgent::GetAgent(m_context, WORLD_DISPLAYED, agent + 1);
        IAgent::MoveTo(shown, {{HOME[(agent + 1) % 2], Lane(agent)}, 0}, (agent ^ 1) + 1, IAgent::PLANE_KEEP);
    }
    void GoHome(unsigned agent) {
        IAgent::AgAgent* shown = IAgent::GetAgent(m_context, WORLD_DISPLAYED, agent + 1);
        IAgent::MoveTo(shown, {{HOME[agent % 2], Lane(agent)}, 0}, 0, IAgent::PLANE_KEEP);
    }

    static inline Ours* s_ours;
    PropContext* m_property;
    IAgent::AgContext* m_context;
    Contacts* m_contacts;
};

// The check: the same agents stepped every frame, with every pair tested.
class Naive {
public:
    explicit Naive(Contacts* contacts) : m_contacts(contacts) {
        for (unsigned agent = 0; agent < AGENTS; ++agent) {
            m_x[agent] = HOME[agent % 2];
            m_y[agent] = Lane(agent);
            Head(agent, HOME[(agent + 1) % 2], true);
        }
    }
    void Frame() {
        for (unsigned agent = 0; agent < AGENTS; ++agent) {
            if (m_vx[agent] == 0) continue;
            float x = m_x[agent] + m_vx[agent] * (FRAME_MS * 0.001f);
            if ((x - m_targetX[agent]) * m_vx[agent] < 0) {
                m_x[agent] = x;
                continue;
            }
            m_x[agent] = m_targetX[agent];
            bool home = m_x[agent] == HOME[agent % 2];
            Head(agent, HOME[(agent + home) % 2], home);
        }
        for (unsigned a = 0; a < AGENTS; ++a) {
            for (unsigned b = a + 1; b < AGENTS; ++b) {
                float dx = m_x[b] - m_x[a], dy = m_y[b] - m_y[a];
                if (dx * dx + dy * dy > REACH_SQ) continue;
                if (b != (a ^ 1)) {
                    ++m_contacts->stray;
                    continue;
                }
                for (unsigned agent : {a, b}) {
                    if (!m_approaching[agent]) continue;
                    m_contacts->Add(agent, m_x[agent]);
                    Head(agent, HOME[agent % 2], false);
                }
            }
        }
    }

private:
    void Head(unsigned agent, float x, bool approach) {
        m_targetX[agent] = x;
        m_approaching[agent] = approach;
        m_vx[agent] = x > m_x[agent] ? Speed(agent) : -Speed(agent);
    }

    Contacts* m_contacts;
    float m_x[AGENTS], m_y[AGENTS], m_vx[AGENTS], m_targetX[AGENTS];
    bool m_approaching[AGENTS];
};

// Box2D's world of the same agents.
class Box2d final : public b2ContactListener {
public:
    explicit Box2d(Contacts* contacts) : m_world(b2Vec2(0, 0)), m_contacts(contacts) {
        m_world.SetContactListener(this);
        b2CircleShape circle;
        circle.m_radius = 48 * SCALE;
        b2FixtureDef fixture;
        fixture.shape = &circle;
        fixture.isSensor = true;
        fixture.density = 1;
        for (unsigned agent = 0; agent < AGENTS; ++agent) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position.Set(HOME[agent % 2] * SCALE, Lane(agent) * SCALE);
            def.userData.pointer = agent;
            m_body[agent] = m_world.CreateBody(&def);
            m_body[agent]->CreateFixture(&fixture);
            Head(agent, HOME[(agent + 1) % 2], true);
        }
    }
    void Frame() {
        m_touches.clear();
        m_world.Step(FRAME_MS * 0.001f, 1, 1);
        for (unsigned agent = 0; agent < AGENTS; ++agent) {
            const float x = m_body[agent]->GetPosition().x / SCALE;
            if ((x - m_targetX[agent]) * m_vx[agent] < 0) continue;
            m_body[agent]->SetTransform(b2Vec2(m_targetX[agent] * SCALE, Lane(agent) * SCALE), 0);
            const bool home = m_targetX[agent] == HOME[agent % 2];
            Head(agent, HOME[(agent + home) % 2], home);
        }
        for (const auto& [a, b] : m_touches) {
            if (b != (a ^ 1)) {
                ++m_contacts->stray;
                continue;
            }
            for (unsigned agent : {a, b}) {
                if (!m_approaching[agent]) continue;
                m_contacts->Add(agent, m_body[agent]->GetPosition().x / SCALE);
                Head(agent, HOME[agent % 2], false);
            }
        }
    }

private:
    static constexpr float SCALE = 0.01f;
    // Bodies change only after the step.
    void BeginContact(b2Contact* contact) override {
        m_touches.emplace_back((unsigned)contact->GetFixtureA()->GetBody()->GetUserData().pointer,
                               (unsigned)contact->GetFixtureB()->GetBody()->GetUserData().pointer);
    }
    void Head(unsigned agent, float x, bool approach) {
        m_targetX[agent] = x;
        m_approaching[agent] = approach;
        m_vx[agent] = x > m_body[agent]->GetPosition().x / SCALE ? Speed(agent) : -Speed(agent);
        m_body[agent]->SetLinearVelocity(b2Vec2(m_vx[agent] * SCALE, 0));
    }

    b2World m_world;
    Contacts* m_contacts;
    b2Body* m_body[AGENTS];
    float m_vx[AGENTS], m_targetX[AGENTS];
    bool m_approaching[AGENTS];
    std::vector<std::pair<unsigned, unsigned>> m_touches;
};

} // namespace

// Over the first 6 s each agent touches its partner once, nobody else, at the same place on both sides give or
// take the engine's 64-ms check blocks.
static void CheckSame() {
    static Contacts ours, naive, box2d;
    {
        Ours side(&ours);
        Naive other(&naive);
        Box2d world(&box2d);
        for (unsigned ms = 0; ms < CHECK_MS; ms += FRAME_MS) {
            side.Frame();
            other.Frame();
            world.Frame();
        }
    }
    for (unsigned agent = 0; agent < AGENTS; ++agent) {
        if (ours.count[agent] != 1 || naive.count[agent] != 1 || box2d.count[agent] != 1 ||
            std::fabs(ours.x[agent] - naive.x[agent]) > 10 || std::fabs(box2d.x[agent] - naive.x[agent]) > 10) {
            std::fprintf(stderr, "agent moves: agent %u touches %u, %u and %u times, at %g, %g and %g\n", agent,
                         ours.count[agent], naive.count[agent], box2d.count[agent], ours.x[agent], naive.x[agent],
                         box2d.x[agent]);
            std::exit(1);
        }
    }
    if (ours.stray || naive.stray || box2d.stray) {
        std::fprintf(stderr, "agent moves: %u, %u and %u stray contacts\n", ours.stray, naive.stray, box2d.stray);
        std::exit(1);
    }
}

// Agent events per run over a minute of world time.
static int64_t EventsPerFrame() {
    static const int64_t events = [] {
        Contacts contacts;
        Ours probe(&contacts);
        uint64_t due = 0;
        for (unsigned ms = 0; ms < SCENE_MS; ms += FRAME_MS) {
            due += probe.Due();
            probe.Frame();
        }
        return (int64_t)(due * FRAME_MS * RUN_FRAMES / SCENE_MS);
    }();
    return events;
}

static void RunOurs() {
    static bool checked = (CheckSame(), true);
    static Contacts contacts;
    static Ours ours(&contacts);
    (void)checked;
    for (unsigned frame = 0; frame < RUN_FRAMES; ++frame)
        ours.Frame();
}

BENCH_REGISTER(AgentMoves) {
    BenchPair("agent_moves", "box2d", EventsPerFrame, "events", RunOurs, [] {
        static Contacts contacts;
        static Box2d world(&contacts);
        for (unsigned frame = 0; frame < RUN_FRAMES; ++frame)
            world.Frame();
        benchmark::DoNotOptimize(contacts.stray);
    });
}
