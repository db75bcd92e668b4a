// The skill monitor and the warm-up bar fed by the agent views' UI messages, with the controlled character from the
// game server: hidden agents' frames, warm-up codes, the bar's threshold and height, hostile agent ids.
#include "Ui/Game/Hud/GmSkMonitor.h"

#include "AgentView/AgentView.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Support/FakeClock.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Hud/GmSkWarmup.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_sk_monitor_test {

constexpr AgentId PLAYER_AGENT = 12, OTHER = 30;
constexpr SkillId SKILL = 1;
// These are bases of child ids, added to an agent id or a warm-up code: agent 30 is the monitor's
// child 0x100001E. AGENT_FRAME and FAST_BOOST may share a value because they are looked up under
// different parents, the monitor and the agent's frame.
constexpr unsigned AGENT_FRAME = 0x1000000, FAST_BOOST = 0x1000000, WARMUP = 0x2000000;

// The messages carry 32-bit words, so a float travels as its bit pattern: 1.5f becomes 0x3FC00000,
// where a plain conversion would give 1.
uint32_t Bits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

class GmSkMonitorTest : public WindowProbe {
protected:
    // The body runs before m_world is destroyed, so the frames go while the world still exists.
    ~GmSkMonitorTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    void SetUp() override { ASSERT_TRUE(m_world.Start({{m_world.Player(PLAYER_AGENT), {}}})) << m_world.Error(); }
    void TearDown() override { EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error(); }

    void Warmup(AgentId agent, float seconds) { Broadcast(UI_MSG_SKILL_WARMUP, {agent, SKILL, 0, Bits(seconds)}); }
    // Frames of the time passing.
    void Pass(unsigned ms) {
        // The clock moves before each step so that the frame sees the new time. A span that is no
        // multiple of 50 is rounded up: 120 ms takes three frames.
        for (unsigned passed = 0; passed < ms; passed += 50) {
            FakeClock::Advance(50);
            Step();
        }
    }
    float Opacity(FrameId frame) {
        // -1 matches neither 0 nor 1, so a read that never happened fails the comparison.
        float opacity = -1;
        Inside([&] { opacity = FrameGetOpacity(frame); });
        return opacity;
    }
    void Target(AgentId agent) { Broadcast(UI_MSG_TARGET_CHANGED, {agent, 1, 0, 0, agent, 1}); }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

TEST_F(GmSkMonitorTest, AgentsOffTargetAreKeptHiddenUntilTargeted) {
    FrameId monitor = Open(GmSkMonitorProc, 0, {10, 10}, {160, 40});
    Broadcast(UI_MSG_SKILL_USED, {OTHER, SKILL});
    Step();
    ChildState agent = Child(monitor, AGENT_FRAME + OTHER);
    ASSERT_TRUE(agent.id);
    EXPECT_TRUE(Child(agent.id, FAST_BOOST).id);
    EXPECT_EQ(Opacity(agent.id), 0);
    Target(OTHER);
    Pass(300);
    EXPECT_EQ(Opacity(agent.id), 1);
    Target(0);
    Pass(300);
    EXPECT_EQ(Opacity(agent.id), 0);
    // The agent id is itself the data argument here, not the first word of a list.
    Inside([] { FrameBroadcastMsg(UI_MSG_AGENT_VIEW_REMOVED, (void*)(uintptr_t)OTHER, nullptr); });
    Step();
    EXPECT_FALSE(Child(monitor, AGENT_FRAME + OTHER).id);
}

TEST_F(GmSkMonitorTest, SecondWarmupTakesTheNextCodeAndTheFirstFadesByItsTimer) {
    FrameId monitor = Open(GmSkMonitorProc, 0, {10, 10}, {160, 40});
    Target(OTHER);
    Warmup(OTHER, 2);
    Warmup(OTHER, 2);
    Step();
    FrameId agent = Child(monitor, AGENT_FRAME + OTHER).id;
    ASSERT_TRUE(agent);
    EXPECT_TRUE(Child(agent, WARMUP).id);
    EXPECT_TRUE(Child(agent, WARMUP + 1).id);
    // The executed message ends the second; the first stays until 2 + 5 seconds and its second of fading.
    Broadcast(UI_MSG_SKILL_EXECUTED, {OTHER, SKILL});
    // 3 s is short of the first warm-up's 7; the next 6 make 9, past the 8 at which its fade ends.
    Pass(3000);
    EXPECT_TRUE(Child(agent, WARMUP).id);
    Pass(6000);
    EXPECT_FALSE(Child(agent, WARMUP).id);
    EXPECT_FALSE(Child(agent, WARMUP + 1).id);
}

TEST_F(GmSkMonitorTest, HostileAgentIdsAreDropped) {
    FrameId monitor = Open(GmSkMonitorProc, 0, {10, 10}, {160, 40});
    // Added to AGENT_FRAME, 0xFFFFFF gives 0x1FFFFFF, while 0xFFFFFFFF wraps round to 0xFFFFFF.
    for (uint32_t agent : {0xFFFFFFu, 0xFFFFFFFFu})
        Broadcast(UI_MSG_SKILL_USED, {agent, SKILL});
    Warmup(0x1000000, 2);
    Step();
    Inside([&] {
        TArray<FrameId> children;
        FrameGetChildren(monitor, &children);
        EXPECT_EQ(children.Count(), 0u);
    });
    // One line for each of the two skill uses and the warm-up.
    EXPECT_EQ(ErrorLines({u"GmSkMonitor"}).size(), 3u);
}

TEST_F(GmSkMonitorTest, WarmupBarShowsTheControlledCharactersLongWarmups) {
    FrameId bar = Open(GmSkWarmupProc, 0, {10, 10}, {300, 30});
    // 1.4 s is just too short, and the other agent's 3 s is long enough but not the controlled
    // character's; one check covers both.
    Warmup(PLAYER_AGENT, 1.4f);
    Warmup(OTHER, 3);
    Step();
    EXPECT_FALSE(Child(bar, 0x1000001).id);
    Warmup(PLAYER_AGENT, 1.5f);
    Step();
    EXPECT_TRUE(Child(bar, 0x1000001).id);
    Broadcast(UI_MSG_SKILL_INTERRUPTED, {PLAYER_AGENT, SKILL});
    Pass(2500);
    EXPECT_FALSE(Child(bar, 0x1000001).id);

    // The height: 8 % of the width within 20 and the room.
    for (auto [width, height] : {std::pair{500.0f, 30.0f}, std::pair{200.0f, 20.0f}}) {
        // 8 % of 500 is 40, cut to the room's 30; 8 % of 200 is 16, raised to 20.
        float size[2] = {};
        FrameMsgMeasure measure = {width, 30, size};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(bar), FRAME_MSG_MEASURE, &measure, nullptr); });
        EXPECT_EQ(size[0], width);
        EXPECT_EQ(size[1], height) << width;
    }
}

} // namespace gm_sk_monitor_test
