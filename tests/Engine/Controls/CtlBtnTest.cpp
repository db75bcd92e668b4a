/*
 * Drives buttons with mouse, key and message input and checks what their parent hears, how their
 * state changes and how they are drawn. The fixture's hook turns the messages of interest into
 * text lines in m_log, and taking the log empties it, so each check sees only what came since the
 * last one. Tests that compare padding, quads or labels step the host first, so that the frames
 * have been laid out and painted.
 */
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTestHost.h"
#include "Support/ContentArchive.h"
#include "Ui/Controls/UiCtlBtn.h"

using namespace CtlTest;

namespace {

// The archive is the first base, so it is constructed before the host and outlives it.
class CtlBtnTest : private ContentArchive, public CtlTestHost {
protected:
    CtlBtnTest() {
        m_parent = Plain("P", Root(), {0, 0}, {600, 400});
        // The parent's notifications and the buttons' check messages, as heard.
        s_action = [this](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            // Notifications numbered below FRAME_NOTIFY_EX are left out of the log.
            if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && ((const FrameMsgNotify*)data)->notifyId >= FRAME_NOTIFY_EX) {
                const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
                m_log.push_back(Name(notify.childId) + " notify " + std::to_string(notify.notifyId));
            }
            // Message numbers from FRAME_MSG_EX up can mean something else to another class, hence
            // the check of the frame's class.
            if (hdr->msgId == FRAME_MSG_EX + 1 && FrameHasClass(hdr->frameId, CtlBtnProc))
                m_log.push_back(Name(hdr->frameId) + " 85 " + std::to_string((uintptr_t)data));
            return 0;
        };
    }
    FrameId Button(const char* name, unsigned style, Vec2 position = {10, 10}, FrameProc proc = CtlBtnProc,
                   unsigned classFlags = 0) {
        return Over(name, m_parent, position, {80, 30}, style, proc, 0, classFlags);
    }
    Lines TakeLog() {
        Lines log;
        log.swap(m_log);
        return log;
    }
    // For checks on several buttons where the order between them does not matter.
    Lines TakeSorted() {
        Lines log = TakeLog();
        std::sort(log.begin(), log.end());
        return log;
    }
    void KeyPress(unsigned key) {
        Inside([&] {
            IFrame::KeysKeyDown(key, 0, 0);
            IFrame::KeysKeyUp(key, 0, 0);
        });
    }

    FrameId m_parent = 0;
    Lines m_log;
};

TEST_F(CtlBtnTest, HotKeyIsTheLetterOrDigitAfterTheFirstUnderscore) {
    struct Case {
        const char16_t* label;
        Lines keys;
    };
    // The keys expected are upper-case codes: "_apply" gives 65 for 'A'. In "a_,b" the underscore
    // is followed by neither a letter nor a digit, and in "x_y_z" only the first underscore
    // counts, so Y is the key and Z is not.
    const Case cases[] = {
        {u"_apply", {"65 0", "65 3"}}, {u"_1st", {"49 0", "49 3"}}, {u"end_", {}}, {u"a_,b", {}},
        {u"x_y_z", {"89 0", "89 3"}},
    };
    // One button serves all the cases, so a key left over from the previous label would show up in
    // the next comparison.
    FrameId button = Button("B", 0);
    for (const Case& c : cases) {
        Inside([&] { CtlBtnSetText(button, c.label); });
        // The old label's key went before the new one came.
        EXPECT_EQ(Registered(button), c.keys) << (const char*)std::u8string(c.label, c.label + 1).c_str();
    }
}

TEST_F(CtlBtnTest, DisabledButtonIgnoresClicksMessagesAndKeys) {
    FrameId button = Button("B", CTL_BTN_STYLE_ENTER_KEY);
    Inside([&] { CtlBtnSetText(button, u"_ok"); });
    Step();
    Inside([&] { FrameEnable(button, 0); });
    Click(button);
    Inside([&] { CtlBtnClick(button); });
    KeyPress('O');
    KeyPress(OS_KEY_ENTER);
    Step();
    EXPECT_EQ(TakeLog(), Lines{});

    // The same four inputs again, now each giving one click. This shows that the empty log above
    // came from the disabled state and not from input that missed the button.
    Inside([&] { FrameEnable(button, 1); });
    Click(button);
    Inside([&] { CtlBtnClick(button); });
    KeyPress('O');
    KeyPress(OS_KEY_ENTER);
    Step();
    EXPECT_EQ(TakeLog(), Lines(4, "B notify 7"));

    // Held down with the mouse, message 84 does nothing; moving out and releasing does not click.
    MouseIn(button, WM_MOUSEMOVE, {40, 15});
    MouseIn(button, WM_LBUTTONDOWN, {40, 15});
    Step();
    Inside([&] {
        EXPECT_EQ(CtlBtnGetPushed(button), 1u);
        CtlBtnClick(button);
    });
    // 200 is well past the button's width of 80, so the push is dropped while the mouse button is
    // still down.
    MouseIn(button, WM_MOUSEMOVE, {200, 15});
    Step();
    Inside([&] { EXPECT_EQ(CtlBtnGetPushed(button), 0u); });
    MouseIn(button, WM_LBUTTONUP, {200, 15});
    Step();
    EXPECT_EQ(TakeLog(), Lines{});
}

TEST_F(CtlBtnTest, RadioGroupsRunBetweenGroupButtons) {
    // Two buttons carry the group style, so R1 to R3 form one group and R4 starts the next.
    FrameId r1 = Button("R1", CTL_BTN_STYLE_RADIO | CTL_BTN_STYLE_GROUP, {0, 0});
    FrameId r2 = Button("R2", CTL_BTN_STYLE_RADIO, {0, 40});
    FrameId r3 = Button("R3", CTL_BTN_STYLE_RADIO, {0, 80});
    Button("C", CTL_BTN_STYLE_CHECKBOX, {0, 120}); // a button, passed over
    Button("R4", CTL_BTN_STYLE_RADIO | CTL_BTN_STYLE_GROUP, {0, 160});
    Plain("X", m_parent, {0, 200}, {80, 30});
    // R6 has no group style of its own; the plain frame X before it is what cuts it off from R4.
    FrameId r6 = Button("R6", CTL_BTN_STYLE_RADIO, {0, 240});
    Button("R7", CTL_BTN_STYLE_RADIO, {0, 280});
    Step();

    Click(r3);
    // Notification 8 reports the changed check and comes first. The others in the group are then
    // sent 0, walking back to the group's start and after that forward, and the click, 7, comes
    // last. From R3 the way forward passes C and ends at R4; from R2 it would give R1, then R3.
    EXPECT_EQ(TakeLog(), (Lines{"R3 notify 8", "R2 85 0", "R1 85 0", "R3 notify 7"}));
    Inside([&] { EXPECT_EQ(CtlBtnGetChecked(r3), 1); });
    // Checked already: it stays so and only clicks.
    Click(r3);
    EXPECT_EQ(TakeLog(), (Lines{"R2 85 0", "R1 85 0", "R3 notify 7"}));
    Click(r2);
    EXPECT_EQ(TakeLog(), (Lines{"R2 notify 8", "R1 85 0", "R3 85 0", "R2 notify 7"}));
    Inside([&] {
        EXPECT_EQ(CtlBtnGetChecked(r3), 0);
        EXPECT_EQ(CtlBtnGetChecked(r1), 0);
    });
    // The group of R6 starts after the frame that is not a button.
    Click(r6);
    EXPECT_EQ(TakeLog(), (Lines{"R6 notify 8", "R7 85 0", "R6 notify 7"}));
    Click(r1);
    EXPECT_EQ(TakeLog(), (Lines{"R1 notify 8", "R2 85 0", "R3 85 0", "R1 notify 7"}));
}

TEST_F(CtlBtnTest, SkinPaddingAndMetrics) {
    FrameId push = Button("A", CTL_BTN_STYLE_CHECKBOX | CTL_BTN_STYLE_PUSHLIKE, {0, 0}, UiCtlBtnProc);
    FrameId small = Button("S", CTL_BTN_STYLE_PUSHLIKE, {100, 0}, UiCtlBtnProc, UI_CTL_BTN_SMALL);
    FrameId check = Button("C", CTL_BTN_STYLE_CHECKBOX, {200, 0}, UiCtlBtnProc);
    Step();
    auto padding = [&](FrameId frame) {
        MathRect rect = {};
        Inside([&] { rect = FrameGetPadding(frame); });
        return std::vector<float>{rect.x0, rect.y0, rect.x1, rect.y1};
    };
    EXPECT_EQ(padding(push), (std::vector<float>{10, 11, 10, 9}));
    EXPECT_EQ(padding(small), (std::vector<float>{6, 5, 8, 6}));
    EXPECT_EQ(padding(check), (std::vector<float>{0, 0, 0, 0}));
    Inside([&] { CtlSendValue85(push, 1); });
    // Against the first padding, left and bottom change by +1 and -1 and the opposite sides make
    // up for it. Both sums stay at 20, so the content shifts by a unit without changing size.
    EXPECT_EQ(padding(push), (std::vector<float>{11, 10, 9, 10}));

    CtlBtnMetrics metrics = {};
    Inside([&] { FrameSendMsg(check, CTL_BTN_MSG_METRICS, nullptr, &metrics); });
    EXPECT_EQ((std::vector<float>{metrics.checkHeight, metrics.checkWidth, metrics.checkGap, metrics.fitMode,
                                  metrics.insets[0], metrics.insets[1], metrics.insets[2], metrics.insets[3]}),
              (std::vector<float>{18, 18, 4, 0, 0, 0, 0, 0}));
    FrameId engine = Button("E", CTL_BTN_STYLE_CHECKBOX, {300, 0});
    // Filled with ones so that an answer would show as a changed value.
    CtlBtnMetrics none = {1, 1, 1, 1, {1, 1, 1, 1}};
    Inside([&] { FrameSendMsg(engine, CTL_BTN_MSG_METRICS, nullptr, &none); });
    EXPECT_EQ(none.checkHeight, 1.0f); // not answered
}

// The engine background is a solid quad inset by a unit, coloured by state.
TEST_F(CtlBtnTest, EngineBackgroundFollowsTheState) {
    FrameId button = Button("B", CTL_BTN_STYLE_CHECKBOX);
    // Moves the mouse far off the button first, so that the first colour is the one without
    // hovering.
    MouseIn(button, WM_MOUSEMOVE, {400, 300});
    Step();
    std::vector<Quad> quads = Quads(button, 0);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_TRUE(SameColor(quads[0].color, 0xFF404040));
    EXPECT_EQ(quads[0].materialFlags, 0x20003E0u);
    // The frame is 80 by 30 and its client area starts 4 units in, so in client coordinates it
    // runs from -4 to 76 and from -4 to 26. A unit off each side leaves -3 to 75 and -3 to 25.
    EXPECT_EQ((std::vector<float>{quads[0].rect.x0, quads[0].rect.y0, quads[0].rect.x1, quads[0].rect.y1}),
              (std::vector<float>{-3, -3, 75, 25})); // the frame rectangle around the padding of 4
    MouseIn(button, WM_MOUSEMOVE, {40, 15});
    Step();
    EXPECT_TRUE(SameColor(Quads(button, 0).at(0).color, 0xFF808080));
    // The mouse is still over the button, so the next colour stands for checked and hovered
    // together.
    Inside([&] { CtlSendValue85(button, 1); });
    Step();
    EXPECT_TRUE(SameColor(Quads(button, 0).at(0).color, 0xFF8080FF));
    WriteShot("CtlBtnEngine");
}

// With the flash on, the engine label is drawn every other interval; the skin draws it grey instead. Switching it
// off shows the label whichever phase it was in.
TEST_F(CtlBtnTest, FlashingLabel) {
    FrameId engine = Button("E", 0, {0, 0});
    FrameId skinned = Button("S", 0, {100, 0}, UiCtlBtnProc);
    // Replaces the fixture's hook, so the log now holds label draws alone. The logged word is 1 in
    // the flash phase and 0 in the plain one.
    s_action = [this](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
        if (hdr->msgId == CTL_BTN_MSG_DRAW_LABEL)
            m_log.push_back(Name(hdr->frameId) + " label " + std::to_string(((const FrameTextMsg*)data)->word));
        return 0;
    };
    // The message takes the interval by address; a null pointer, as sent further down, turns the
    // flash off.
    float interval = 0.2f;
    Inside([&] {
        CtlBtnSetText(engine, u"Go");
        CtlBtnSetText(skinned, u"Go");
        FrameSendMsg(engine, CTL_BTN_MSG_SET_FLASH, &interval, nullptr);
        FrameSendMsg(skinned, CTL_BTN_MSG_SET_FLASH, &interval, nullptr);
    });
    Step();
    EXPECT_EQ(TakeSorted(), (Lines{"E label 1", "S label 1"}));
    // Each run lasts one whole interval, so the phase flips once between checks.
    Run(0.2f);
    EXPECT_EQ(TakeSorted(), (Lines{"E label 0", "S label 0"}));
    Run(0.2f);
    EXPECT_EQ(TakeSorted(), (Lines{"E label 1", "S label 1"}));
    Run(0.2f);
    EXPECT_EQ(TakeSorted(), (Lines{"E label 0", "S label 0"}));
    // Off in the shown phase: still shown.
    Inside([&] {
        FrameSendMsg(engine, CTL_BTN_MSG_SET_FLASH, nullptr, nullptr);
        FrameSendMsg(skinned, CTL_BTN_MSG_SET_FLASH, nullptr, nullptr);
    });
    Step();
    EXPECT_EQ(TakeSorted(), (Lines{"E label 0", "S label 0"}));
}

} // namespace
