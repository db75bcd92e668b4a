#include <cmath>

#include "Engine/Frame/FrameTest.h"

using namespace FrameTest;

namespace {

struct Fired {
    FrameId frame;
    unsigned code;
    float elapsed;
    bool operator==(const Fired&) const = default;
};

// Keeps every FRAME_MSG_TIMER; onTimer, when set, runs after the timer is kept.
class FrameTimerTest : public FrameFixture {
protected:
    FrameTimerTest() {
        g_action = [this](unsigned, const FrameMsgHdr* hdr, void* data, void*) {
            if (hdr->msgId != FRAME_MSG_TIMER) return 0u;
            const FrameMsgTimer* msg = (const FrameMsgTimer*)data;
            m_fired.push_back({hdr->frameId, msg->code, msg->elapsed});
            if (m_onTimer) m_onTimer(hdr->frameId, msg->code);
            return 0u;
        };
    }

    std::vector<Fired> m_fired;
    std::function<void(FrameId, unsigned)> m_onTimer;
};

} // namespace

TEST_F(FrameTimerTest, FiresOnceWhenItsElapsedTimeReachesTheDelay) {
    FrameId f = Create(m_root.Id());
    FrameSetTimer(f, 7, 0.5f);
    FrameRunTimers(0.2f);
    FrameRunTimers(0.2f);
    EXPECT_TRUE(m_fired.empty());
    FrameRunTimers(0.2f);
    EXPECT_EQ(m_fired, (std::vector<Fired>{{f, 7, 0.2f + 0.2f + 0.2f}}));
    FrameRunTimers(10);
    EXPECT_EQ(m_fired.size(), 1u); // one-shot

    // Zero seconds fire at the next run, even one that advances nothing.
    FrameSetTimer(f, 1, 0);
    FrameSetTimer(f, 2, 0.1f);
    FrameRunTimers(0);
    EXPECT_EQ(m_fired.back(), (Fired{f, 1, 0}));
    FrameRunTimers(5);
    EXPECT_EQ(m_fired.back(), (Fired{f, 2, 5}));
}

TEST_F(FrameTimerTest, EveryTimerOfACodeFiresAndOneKillRemovesThemAll) {
    FrameId f = Create(m_root.Id());
    FrameId g = Create(m_root.Id());
    FrameSetTimer(f, 7, 0.1f);
    FrameRunTimers(0.1f);
    FrameSetTimer(f, 7, 0.1f);
    FrameRunTimers(0.1f);
    EXPECT_EQ(m_fired, (std::vector<Fired>{{f, 7, 0.1f}, {f, 7, 0.1f}}));

    m_fired.clear();
    FrameSetTimer(f, 7, 0.1f);
    FrameSetTimer(f, 8, 0.1f);
    FrameSetTimer(f, 7, 0.2f);
    FrameSetTimer(g, 7, 0.1f);
    FrameKillTimer(f, 7);
    FrameKillTimer(f, 99);
    FrameRunTimers(1);
    EXPECT_EQ(m_fired, (std::vector<Fired>{{f, 8, 1}, {g, 7, 1}}));
}

// A fired timer is gone when its handler runs: killing its code there spares nothing it needs, setting it again
// makes a new one, which waits for the next run.
TEST_F(FrameTimerTest, HandlersSetAndKillTimers) {
    FrameId f = Create(m_root.Id());
    FrameId g = Create(m_root.Id());
    FrameSetTimer(f, 1, 0);
    FrameSetTimer(f, 3, 0.25f);
    FrameSetTimer(g, 2, 0);
    m_onTimer = [&](FrameId frame, unsigned code) {
        if (code == 1) FrameKillTimer(frame, 1);
        if (code == 2) FrameSetTimer(f, 4, 0); // f was run already
        if (code == 4) FrameSetTimer(frame, 5, 1);
    };
    FrameRunTimers(0.125f);
    EXPECT_EQ(m_fired, (std::vector<Fired>{{f, 1, 0.125f}, {g, 2, 0.125f}}));
    m_fired.clear();
    FrameRunTimers(0.125f);
    EXPECT_EQ(m_fired, (std::vector<Fired>{{f, 3, 0.25f}, {f, 4, 0.125f}}));
    FrameRunTimers(1);
    EXPECT_EQ(m_fired.back(), (Fired{f, 5, 1}));
}

// A handler that sets its timer again fires once per run, however long the run's frame was.
TEST_F(FrameTimerTest, RepeatingTimerFiresOncePerLongRun) {
    FrameId f = Create(m_root.Id());
    FrameSetTimer(f, 1, 1);
    m_onTimer = [&](FrameId frame, unsigned code) { FrameSetTimer(frame, code, 1); };
    FrameRunTimers(5);
    FrameRunTimers(0);
    FrameRunTimers(5);
    EXPECT_EQ(m_fired, (std::vector<Fired>{{f, 1, 5}, {f, 1, 5}}));
}

TEST_F(FrameTimerTest, HandlersThatDestroyFramesOrKillTimersEndTheWalkSafely) {
    FrameId f = Create(m_root.Id());
    FrameId g = Create(m_root.Id());
    FrameId h = Create(m_root.Id());
    FrameSetTimer(f, 1, 0);
    FrameSetTimer(f, 2, 0); // f goes before this is due
    FrameSetTimer(g, 1, 0);
    FrameSetTimer(g, 2, 0); // killed by the first
    FrameSetTimer(g, 3, 0); // g's handler destroys h, which is next in the list
    FrameSetTimer(h, 1, 0);
    m_onTimer = [&](FrameId frame, unsigned code) {
        if (frame == f) FrameDestroy(f);
        if (frame == g && code == 1) FrameKillTimer(g, 2);
        if (frame == g && code == 3) FrameDestroy(h);
    };
    FrameRunTimers(0);
    EXPECT_EQ(m_fired, (std::vector<Fired>{{f, 1, 0}, {g, 1, 0}, {g, 3, 0}}));
    EXPECT_FALSE(FrameIsValid(f));
    EXPECT_FALSE(FrameIsValid(h));

    // Destroying a frame takes its timers without a message; a frame with a child's timers goes with them.
    m_fired.clear();
    FrameId parent = Create(m_root.Id());
    FrameSetTimer(Create(parent), 1, 0);
    FrameSetTimer(parent, 1, 0);
    FrameDestroy(parent);
    FrameRunTimers(1);
    EXPECT_TRUE(m_fired.empty());
}

TEST(FrameTimerDeathTest, DelaysThatCannotFire) {
    CFrameRoot root;
    FrameId f = FrameCreate(root.Id(), 0, 0, Proc<1>, 0, nullptr);
    EXPECT_DEATH(FrameSetTimer(0, 1, 1), "frameId");
    EXPECT_DEATH(FrameSetTimer(f, 1, -0.001f), "seconds >= 0");
    EXPECT_DEATH(FrameSetTimer(f, 1, NAN), "seconds >= 0");
    EXPECT_DEATH(FrameSetTimer(f, 1, INFINITY), "seconds < \\(float\\)");
}
