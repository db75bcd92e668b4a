#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <queue>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Bench.h"
#include "Engine/Agent/AgentLocal.h"

// 10,000 agents' timers, each re-targeted 1 to 32 ms ahead when it fires, with the world clock advanced by one
// 16-ms frame per run: the agent timer queue against std::priority_queue doing the same pops and pushes on
// (target, order) pairs.
constexpr unsigned TIMERS = 10000;
constexpr unsigned FRAME_MS = 16;

static unsigned Delay(unsigned order, unsigned target) {
    return 1 + ((order * 2654435761u + target * 40503u) >> 27);
}

static unsigned FirstTarget(unsigned order) {
    return 0xFFFFFF00 + order % 64; // the first frames cross the clock's wrap
}

// Order and targets of every firing, folded.
struct Trace {
    uint64_t sum = 0;
    uint64_t count = 0;
    void Add(unsigned target, unsigned order) {
        sum = sum * 1000003 + ((uint64_t)target << 20 | order);
        ++count;
    }
};

struct BenchTimer : AgTimer {
    BenchTimer(unsigned order, Trace* trace) : AgTimer(order), m_trace(trace) {}
    void OnTimer() override {
        unsigned target = GetTargetMs();
        unsigned order = m_link.m_priority.order;
        if (m_trace) m_trace->Add(target, order);
        AgTimerSet(this, target + Delay(order, target));
    }
    Trace* m_trace;
};

// The timers on the agent engine of a property context of their own (made on first use, on the thread that runs).
class Ours {
public:
    explicit Ours(Trace* trace) : m_property(PropContextCreate(0)) {
        PropContextSet(m_property);
        m_queue = &IAgent::GetContext()->world[WORLD_SYNC].timerQueue;
        m_queue->SetTime(0xFFFFFF00);
        m_timers.reserve(TIMERS);
        for (unsigned order = 0; order < TIMERS; ++order) {
            m_timers.push_back(std::make_unique<BenchTimer>(order, trace));
            AgTimerSet(m_timers.back().get(), FirstTarget(order));
        }
    }
    ~Ours() {
        m_timers.clear();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    void Frame() { m_queue->Advance(FRAME_MS); }

private:
    PropContext* m_property;
    IAgent::AgTimerQueue* m_queue;
    std::vector<std::unique_ptr<BenchTimer>> m_timers;
};

class Peer {
public:
    explicit Peer(Trace* trace) : m_trace(trace) {
        for (unsigned order = 0; order < TIMERS; ++order)
            m_heap.push({FirstTarget(order), order});
    }
    // Fires what falls due up to the frame's end, as the agent queue does.
    unsigned Frame() {
        m_time += FRAME_MS;
        unsigned fired = 0;
        while ((int)(m_heap.top().target - m_time) <= 0) {
            Entry entry = m_heap.top();
            m_heap.pop();
            if (m_trace) m_trace->Add(entry.target, entry.order);
            m_heap.push({entry.target + Delay(entry.order, entry.target), entry.order});
            ++fired;
        }
        return fired;
    }

private:
    struct Entry {
        unsigned target, order;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            int difference = (int)(a.target - b.target);
            return difference > 0 || (difference == 0 && a.order > b.order);
        }
    };
    Trace* m_trace;
    unsigned m_time = 0xFFFFFF00;
    std::priority_queue<Entry, std::vector<Entry>, Later> m_heap;
};

// Both sides fire the same timers in the same order, checked on first use.
static void CheckSame() {
    Trace ours, peer;
    {
        Ours side(&ours);
        Peer other(&peer);
        for (unsigned frame = 0; frame < 40; ++frame) {
            side.Frame();
            other.Frame();
        }
    }
    if (ours.sum != peer.sum || ours.count != peer.count) {
        std::fprintf(stderr, "agent timers: firings differ (%llu and %llu)\n", (unsigned long long)ours.count,
                     (unsigned long long)peer.count);
        std::exit(1);
    }
}

BENCH_REGISTER(AgentTimers) {
    // Timers fired per frame, in the steady state.
    Peer probe(nullptr);
    for (unsigned frame = 0; frame < 64; ++frame)
        probe.Frame();
    uint64_t fired = 0;
    for (unsigned frame = 0; frame < 256; ++frame)
        fired += probe.Frame();
    BenchPair(
        "agent_timers", "std::priority_queue", (int64_t)(fired / 256), "timers",
        [] {
            static bool checked = (CheckSame(), true);
            static Ours ours(nullptr);
            (void)checked;
            ours.Frame();
        },
        [] {
            static Peer peer(nullptr);
            benchmark::DoNotOptimize(peer.Frame());
        });
}
