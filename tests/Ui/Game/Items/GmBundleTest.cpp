// The bundle button on the window probe with the controlled character sent by the game server: it fades in when
// the character picks up a bundle and out when it drops it; another agent's bundle is none of its business.
#include "Ui/Game/Items/GmBundle.h"

#include "AgentView/AvSoundRecorder.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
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

using Lines = std::vector<std::string>;
constexpr uint32_t SOUND_NOTES = 160721;

// The notes as a frame queue host sees them: none to show at first; a text while not the active entry asks to be
// queued and sounds on its first showing only; a showing lasts 21 s and fades for 1 s; a text that starts a new
// list, and the first text after a clear, replace the earlier notes; bullets show with more than one note.
TEST_F(GmBundleTest, NotesQueueAndTimes) {
    AvSoundRecorder sounds;
    ASSERT_TRUE(m_world.Start({{m_world.Player(PLAYER_AGENT), {}}})) << m_world.Error();
    FrameId notes = Open(GmBundleNoticeProc, 0, {20, 20}, {300, 120});
    EXPECT_EQ(Notes(), Lines{"0 7"});
    auto rows = [&] {
        std::vector<bool> bullets;
        Inside([&] {
            FrameId list = FrameGetChild(notes, 0), row = 0;
            CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &row, nullptr);
            for (; row; CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, FrameGetChildCode(row), &row, nullptr))
                bullets.push_back(FrameIsShown(FrameGetChild(row, 1)));
        });
        return bullets;
    };
    Inside([] { CharCliOnBundleText(TextEncodeId(11), 1); });
    EXPECT_EQ(Notes(), (Lines{"0 11", "0 10"})); // not the active entry: queued
    Send(notes, GM_BUNDLE_NOTES_MSG_SHOW, nullptr);
    EXPECT_EQ(sounds.Files(), std::vector<uint32_t>{SOUND_NOTES});
    Answer(GM_BUNDLE_NOTES_NOTIFY_IS_ACTIVE, 1);
    Run(20);
    Inside([] { CharCliOnBundleText(TextEncodeId(12), 0); }); // restarts the 21 s, without a sound
    EXPECT_EQ(Notes(), Lines{"0 11"});
    EXPECT_EQ(rows(), (std::vector<bool>{true, true}));
    Run(20.9f);
    EXPECT_EQ(Notes(), Lines{});
    Run(0.2f);
    EXPECT_EQ(Notes(), Lines{"0 8"});
    Run(1);
    EXPECT_EQ(Notes(), Lines{"0 9"});
    EXPECT_EQ(sounds.Files().size(), 1u);
    Inside([] { CharCliOnBundleText(TextEncodeId(13), 2); });
    EXPECT_EQ(rows(), std::vector<bool>{false});
    Inside([] { CharCliOnBundleTextClear(); });
    Inside([] { CharCliOnBundleText(TextEncodeId(14), 0); });
    EXPECT_EQ(rows(), std::vector<bool>{false});
    Notes();
    Inside([&] { FrameClose(notes); });
    EXPECT_EQ(Notes(), Lines{"0 7"});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace gm_bundle_test
