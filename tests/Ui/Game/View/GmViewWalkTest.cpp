// The in-game view's walking keys and ground clicks on an entered map: the view hands them to the walking
// controller, whose orders the character client sends (kept here in place of a connection). Also the HUD's skill
// displays that the controlled character's skills feed.
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgForTest.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/Common/GmWalk.h"
#include "Ui/Game/GmTestWorld.h"

namespace gm_view_walk_test {

constexpr uint32_t PLAYER = 1; // the player of the map's information
constexpr AgentId AGENT = 9;
constexpr uint32_t MSG_WALK_DIRECTION = 61, MSG_WALK_TO_POINT = 62;

std::vector<std::vector<uint32_t>> s_sent; // the records sent, as words

class GmViewWalkTest : public GmTestWorld {
protected:
    GmViewWalkTest() {
        CharMsgSetSendHookForTest([](const void* record, unsigned bytes) {
            std::vector<uint32_t> words(bytes / 4);
            memcpy(words.data(), record, words.size() * 4);
            s_sent.push_back(words);
        });
    }
    ~GmViewWalkTest() override {
        Inside([&] { m_kit.reset(); });
        CharMsgSetSendHookForTest(nullptr);
        s_sent.clear();
    }
    // The map entered with the player's character standing in its middle.
    void Enter() {
        ASSERT_TRUE(EnterMap());
        StandControlled(&m_kit, PLAYER, AGENT);
        AgentId controlled = 0;
        Inside([&] { controlled = CharCliAgentGetControlled(); });
        ASSERT_EQ(controlled, AGENT);
        Steps(3);
        s_sent.clear();
    }
    void Key(unsigned msgId, unsigned action) {
        Inside([&] {
            FrameMsgKey key = {action, 0, 0};
            IFrame::SendTop(IFrame::Lookup(m_view), msgId, &key, nullptr);
        });
    }
    unsigned Sent(uint32_t id) {
        unsigned count = 0;
        for (const std::vector<uint32_t>& sent : s_sent)
            count += sent[0] == id;
        s_sent.clear();
        return count;
    }

    std::optional<AgTestKit> m_kit;
};

TEST_F(GmViewWalkTest, WalkingKeysMoveTheCharacter) {
    Enter();
    for (unsigned action :
         {GM_WALK_KEY_FORWARD, GM_WALK_KEY_BACKWARD, GM_WALK_KEY_STRAFE_LEFT, GM_WALK_KEY_STRAFE_RIGHT}) {
        Key(FRAME_MSG_KEY_DOWN, action);
        Step();
        EXPECT_EQ(Sent(MSG_WALK_DIRECTION), 1u) << action;
        Key(FRAME_MSG_KEY_UP, action);
        Step();
    }
    // Turning on the spot sends no walk; autorun and the turn-around do.
    Key(FRAME_MSG_KEY_DOWN, GM_WALK_KEY_TURN_LEFT);
    Step();
    Key(FRAME_MSG_KEY_UP, GM_WALK_KEY_TURN_LEFT);
    Key(FRAME_MSG_KEY_DOWN, GM_WALK_KEY_TURN_RIGHT);
    Step();
    Key(FRAME_MSG_KEY_UP, GM_WALK_KEY_TURN_RIGHT);
    Step();
    EXPECT_EQ(Sent(MSG_WALK_DIRECTION), 0u);
    KeyAction(m_view, GM_WALK_KEY_AUTORUN, 0);
    Step();
    EXPECT_EQ(Sent(MSG_WALK_DIRECTION), 1u);
    KeyAction(m_view, GM_WALK_KEY_AUTORUN, 0);
    Step();
    KeyAction(m_view, GM_WALK_KEY_TURN_AROUND, 0);
    Step();
    EXPECT_EQ(Sent(MSG_WALK_DIRECTION), 1u);
}

// With double taps on, forward twice within 0.2 seconds runs on its own and backward twice turns around; taps
// further apart are plain presses.
TEST_F(GmViewWalkTest, DoubleTapsRunAndTurnAround) {
    Enter();
    Inside([] { GmWalkEnableDoubleTap(true); });
    KeyAction(m_view, GM_WALK_KEY_FORWARD, 0);
    KeyAction(m_view, GM_WALK_KEY_FORWARD, 0);
    Steps(5);
    EXPECT_EQ(Sent(MSG_WALK_DIRECTION), 1u); // autorun: one order, renewed only near its target
    KeyAction(m_view, GM_WALK_KEY_AUTORUN, 0);
    Step();
    Elapse(300);
    s_sent.clear();

    KeyAction(m_view, GM_WALK_KEY_BACKWARD, 0);
    KeyAction(m_view, GM_WALK_KEY_BACKWARD, 0);
    Step();
    std::vector<std::vector<uint32_t>> walks;
    for (const std::vector<uint32_t>& sent : s_sent)
        if (sent[0] == MSG_WALK_DIRECTION) walks.push_back(sent);
    ASSERT_EQ(walks.size(), 1u);
    float step[2]; // the turn-around's offset, words 4 and 5
    memcpy(step, &walks[0][4], 8);
    EXPECT_NEAR(std::hypot(step[0], step[1]), 2, 1e-4);
}

// Tap windows close on their timers: backward again after 0.2 seconds is a first press, which opens the window anew;
// a start while a mouse button steers closes the window and starts nothing; a timer that fires after double taps
// were switched off leaves the window as the switch left it.
TEST_F(GmViewWalkTest, TapWindowsCloseOnTheirTimers) {
    Enter();
    Inside([] { GmWalkEnableDoubleTap(true); });
    // The turn-arounds sent since the last look: walks of the 2-unit step. The walk then ends, so the next one
    // toward the same point is sent again.
    auto turnArounds = [&] {
        Step();
        Inside([] { GmWalkStop(); });
        unsigned count = 0;
        for (const std::vector<uint32_t>& sent : s_sent) {
            float step[2];
            if (sent[0] != MSG_WALK_DIRECTION) continue;
            memcpy(step, &sent[4], 8);
            count += std::fabs(std::hypot(step[0], step[1]) - 2) < 1e-4f;
        }
        s_sent.clear();
        return count;
    };
    auto back = [&] { KeyAction(m_view, GM_WALK_KEY_BACKWARD, 0); };

    back();
    Elapse(300);
    back();
    EXPECT_EQ(turnArounds(), 0u);
    back();
    EXPECT_EQ(turnArounds(), 1u);
    Elapse(300);

    back();
    Inside([] {
        GmWalkMouseButtons(GM_WALK_BUTTON_RIGHT, true);
        GmWalkStart();
        GmWalkMouseButtons(0, true);
    });
    EXPECT_EQ(turnArounds(), 0u);
    back();
    EXPECT_EQ(turnArounds(), 0u);
    Elapse(300);

    back();
    Inside([] { GmWalkEnableDoubleTap(false); });
    Elapse(300);
    Inside([] { GmWalkEnableDoubleTap(true); });
    back();
    EXPECT_EQ(turnArounds(), 0u);
    back();
    EXPECT_EQ(turnArounds(), 1u);
}

// Letting strafe left go while strafe right is held down walks right again.
TEST_F(GmViewWalkTest, ReleasedStrafeGivesBackTheHeldOne) {
    Enter();
    unsigned index = 0, osKey = 0;
    bool bound = false;
    Inside([&] { bound = FrameEnumRemappedKeys(GM_WALK_KEY_STRAFE_RIGHT, &index, &osKey); });
    ASSERT_TRUE(bound);
    auto osKeyState = [&](unsigned id) {
        const uint32_t key[3] = {osKey, 0, 0};
        Inside([&] { EventStateUpdate(id, sizeof key, key); });
    };
    osKeyState(EVENT_KEY_DOWN);
    Key(FRAME_MSG_KEY_DOWN, GM_WALK_KEY_STRAFE_RIGHT);
    Key(FRAME_MSG_KEY_DOWN, GM_WALK_KEY_STRAFE_LEFT);
    Step();
    Key(FRAME_MSG_KEY_UP, GM_WALK_KEY_STRAFE_LEFT);
    Step();
    osKeyState(EVENT_KEY_UP);
    std::vector<std::vector<uint32_t>> walks;
    for (const std::vector<uint32_t>& sent : s_sent)
        if (sent[0] == MSG_WALK_DIRECTION) walks.push_back(sent);
    ASSERT_EQ(walks.size(), 2u);
    float left, right; // the x offsets, words 4 of the records
    memcpy(&left, &walks[0][4], 4);
    memcpy(&right, &walks[1][4], 4);
    EXPECT_NE(left, 0);
    EXPECT_EQ(right, -left);
}

// The HUD's skill monitor (0x71) and warm-up bar (0x73) take the agent views' skill messages from the map's entry.
TEST_F(GmViewWalkTest, SkillMonitorAndWarmupBarFromWorldEntry) {
    constexpr unsigned MONITOR = 0x71, WARMUP_BAR = 0x73;
    Enter();
    const float seconds = 2;
    uint32_t duration;
    memcpy(&duration, &seconds, 4);
    Inside([&] {
        const uint32_t used[2] = {30, 1}, warmup[4] = {AGENT, 1, 0, duration};
        FrameBroadcastMsg(UI_MSG_SKILL_USED, used, nullptr);
        FrameBroadcastMsg(UI_MSG_SKILL_WARMUP, warmup, nullptr);
    });
    Step();
    Inside([&] {
        EXPECT_TRUE(FrameGetChild(FrameGetChild(m_view, MONITOR), 0x1000000 + 30));
        EXPECT_TRUE(FrameGetChild(FrameGetChild(m_view, MONITOR), 0x1000000 + AGENT));
        EXPECT_TRUE(FrameGetChild(FrameGetChild(m_view, WARMUP_BAR), 0x1000001));
    });
}

// A left click on the ground picks the terrain of the map's file under the cursor and walks there; released at once,
// the walk runs on.
TEST_F(GmViewWalkTest, ClickOnTheGroundWalksThere) {
    Enter();
    Inside([&] {
        // The view's middle: the frame system gives the view its mouse points client-normalized.
        FrameMouseMsg press = {0, 0, 0, 0, 0, 1, 0};
        IFrame::SendTop(IFrame::Lookup(m_view), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
        FrameMouseMsg release = {0, 0, 0, 0, 0, 0, 0};
        IFrame::SendTop(IFrame::Lookup(m_view), FRAME_MSG_MOUSE_UP, &release, nullptr);
    });
    EXPECT_EQ(Sent(MSG_WALK_TO_POINT), 1u);
    Steps(60);
    EXPECT_EQ(Sent(MSG_WALK_DIRECTION), 0u);
}

} // namespace gm_view_walk_test
