// The bundle button on the window probe with the controlled character sent by the game server: it fades in when
// the character picks up a bundle and out when it drops it; another agent's bundle is none of its business.
#include "Ui/Game/GmBundle.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_bundle_test {

constexpr AgentId PLAYER_AGENT = 12, OTHER_AGENT = 40;
constexpr uint32_t BUNDLE_ITEM = 77;

class GmBundleTest : public WindowProbe {
protected:
    ~GmBundleTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    // The button's enabled state and its opacity once any fade has ended.
    std::pair<bool, float> Button(FrameId bundle) {
        Run(0.3f);
        ChildState button = Child(bundle, GM_BUNDLE_CHILD_BUTTON);
        float opacity = -1;
        Inside([&] { opacity = FrameGetOpacity(button.id); });
        return {button.enabled, opacity};
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

TEST_F(GmBundleTest, FadesWithTheCarriedBundle) {
    ASSERT_TRUE(m_world.Start({{m_world.Player(PLAYER_AGENT), {}}})) << m_world.Error();
    FrameId bundle = Open(GmBundleProc, 0, {20, 20}, {120, 30});
    EXPECT_EQ(Button(bundle), (std::pair{false, 0.0f}));
    Broadcast(UI_MSG_BUNDLE_EQUIPPED, {OTHER_AGENT, BUNDLE_ITEM});
    EXPECT_EQ(Button(bundle), (std::pair{false, 0.0f}));
    Broadcast(UI_MSG_BUNDLE_EQUIPPED, {PLAYER_AGENT, BUNDLE_ITEM});
    EXPECT_EQ(Button(bundle), (std::pair{true, 1.0f}));
    Broadcast(UI_MSG_BUNDLE_DROPPED, {OTHER_AGENT});
    EXPECT_EQ(Button(bundle), (std::pair{true, 1.0f}));
    Broadcast(UI_MSG_BUNDLE_DROPPED, {PLAYER_AGENT});
    EXPECT_EQ(Button(bundle), (std::pair{false, 0.0f}));
    // A press without a bundle carried asks nothing of the server.
    Inside([&] { FrameNotify(FrameGetChild(bundle, GM_BUNDLE_CHILD_BUTTON), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr); });
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace gm_bundle_test
