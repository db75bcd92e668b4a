// The animation monitor on the window probe, fed by the reports its UI messages carry, and in the in-game view with
// names measured as they read.
#include "Ui/Game/Hud/GmAnimMonitor.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace anim_monitor_test {

constexpr TextStringId TEXT_SEQUENCE = 500, TEXT_ANIMATION = 501, TEXT_OTHER = 502;

class AnimMonitorTest : public WindowProbe {
protected:
    AnimMonitorTest() { m_window = Open(GmAnimMonitorProc, 0, {100, 100}, {400, 200}); }
    void Report(uint32_t agent, const char16_t* name, TextStringId animation) {
        Inside([&] {
            TArray<CodedString> nameText, sequence, animationText;
            TextEncodeTo(&nameText, 8, 7u, name, 0u);
            TextEncodeIdTo(&sequence, TEXT_SEQUENCE);
            TextEncodeIdTo(&animationText, animation);
            const UiMsgAgentAnimMonitor msg = {agent, nameText.Ptr(), sequence.Ptr(), animationText.Ptr()};
            FrameBroadcastMsg(UI_MSG_AGENT_ANIM_MONITOR, &msg, nullptr);
        });
        Step();
    }
    void End(uint32_t agent) {
        Inside([&] { FrameBroadcastMsg(UI_MSG_AGENT_ANIM_MONITOR_END, &agent, nullptr); });
        Step();
    }
    FrameId List() {
        FrameId list = 0;
        Inside([&] { list = CtlViewGetContent(FrameGetChild(m_window, GM_ANIM_MONITOR_CHILD_VIEW)); });
        return list;
    }
    bool Shown() { return Child(FrameGetParent(m_window), 0).shown; }

    FrameId m_window = 0;
};

// The first report of an agent adds its row and shows the window, later ones change the texts only, also while
// the window is hidden; a removal shows the window while rows remain and hides it with the last; a removal of an
// agent without a row changes nothing.
TEST_F(AnimMonitorTest, RowsAndShowing) {
    EXPECT_FALSE(Shown());
    Report(7, u"Ann", TEXT_ANIMATION);
    EXPECT_TRUE(Shown());
    FrameId row = Child(List(), 7).id;
    ASSERT_TRUE(row);
    EXPECT_EQ(CodedText(Child(row, GM_ANIM_MONITOR_ROW_ANIMATION).id, CTL_TEXT_MSG_GET_CODED), TextOf(TEXT_ANIMATION));
    Inside([&] { FrameShow(m_window, 0); });
    Report(7, u"Ann", TEXT_OTHER);
    EXPECT_FALSE(Shown());
    EXPECT_EQ(Child(List(), 7).id, row);
    EXPECT_EQ(CodedText(Child(row, GM_ANIM_MONITOR_ROW_ANIMATION).id, CTL_TEXT_MSG_GET_CODED), TextOf(TEXT_OTHER));
    Report(8, u"Bo", TEXT_ANIMATION);
    EXPECT_TRUE(Shown());
    Inside([&] { FrameShow(m_window, 0); });
    End(99);
    EXPECT_FALSE(Shown());
    End(8);
    EXPECT_TRUE(Shown());
    EXPECT_FALSE(Child(List(), 8).id);
    End(7);
    EXPECT_FALSE(Shown());
}

} // namespace anim_monitor_test

namespace anim_monitor_row_test {

// The view's monitor with the literal text read as its parameter, so a name measures as it reads.
class AnimMonitorRowTest : public GmTestWorld {
protected:
    AnimMonitorRowTest() : GmTestWorld(RECORDER, GM_TEST_FORMS, {{8, u"%str1%"}}) {}
    void Report(uint32_t agent, const char16_t* name) {
        Inside([&] {
            TArray<CodedString> nameText, sequence, animation;
            TextEncodeTo(&nameText, 8, 7u, name, 0u);
            TextEncodeIdTo(&sequence, 500);
            TextEncodeIdTo(&animation, 501);
            const UiMsgAgentAnimMonitor msg = {agent, nameText.Ptr(), sequence.Ptr(), animation.Ptr()};
            FrameBroadcastMsg(UI_MSG_AGENT_ANIM_MONITOR, &msg, nullptr);
        });
        Steps(3);
    }
    float RowHeight(uint32_t agent) {
        Vec2 position = {}, size = {};
        Inside([&] {
            FrameId list = CtlViewGetContent(FrameGetChild(FrameGetChild(m_view, 5), GM_ANIM_MONITOR_CHILD_VIEW));
            FrameGetRect(FrameGetChild(list, agent), &position, &size, nullptr, nullptr);
        });
        return size.y;
    }
};

// A row whose name once took two lines keeps that height when a shorter name replaces it.
TEST_F(AnimMonitorRowTest, ARowKeepsItsTallestHeight) {
    MakeView();
    const char16_t* kLong = u"Magnificent Mergoyle Waywatcher of the Northern Reach, the Southern Shore, the Eastern "
                            u"Marches and the Western Isles beyond the Sea";
    Report(7, kLong);
    Report(8, u"Bo");
    float tall = RowHeight(7), low = RowHeight(8);
    ASSERT_GT(low, 0);
    ASSERT_GT(tall, low);
    Report(7, u"Bo");
    EXPECT_EQ(RowHeight(7), tall);
}

} // namespace anim_monitor_row_test
