// The default procs of controls and dialogs under real input: the focus cycle on Tab and Shift+Tab, focus on
// click, a dialog taking the focus, and a dialog's enabled state reaching its descendants.
#include "Engine/Controls/CtlTestHost.h"

namespace ctl_def_test {

using namespace CtlTest;

// A dialog with A (focusable), B (not focusable) and C (focusable) inside D, a frame of its own.
class CtlDefTest : public CtlTestHost {
protected:
    CtlDefTest() {
        m_dialog = Dialog("dialog", {100, 100}, {400, 300});
        m_a = Control("A", m_dialog, {10, 10}, {50, 20}, CTL_STYLE_FOCUSABLE);
        m_b = Control("B", m_dialog, {70, 10}, {50, 20});
        m_d = Plain("D", m_dialog, {10, 100}, {200, 100});
        m_c = Control("C", m_d, {10, 10}, {50, 20}, CTL_STYLE_FOCUSABLE);
        Inside([&] { FrameSetFocus(m_a); });
        Step();
        Take();
    }
    void Enable(FrameId frame, bool enable) {
        Inside([&] { FrameEnable(frame, enable); });
    }
    bool Enabled(FrameId frame) {
        bool enabled = false;
        Inside([&] { enabled = FrameIsEnabled(frame); });
        return enabled;
    }

    FrameId m_dialog, m_a, m_b, m_c, m_d;
};

TEST_F(CtlDefTest, TabCyclesThroughTheDialogsFocusableControls) {
    Press(SCAN_TAB);
    EXPECT_EQ(Focus(), m_c);
    EXPECT_EQ(Take({"FOCUS"}), (Lines{"A FOCUS 0", "C FOCUS 1"}));
    Press(SCAN_TAB); // round again
    EXPECT_EQ(Focus(), m_a);
    Press(SCAN_TAB, true); // backward from A: round to the last control
    EXPECT_EQ(Focus(), m_c);
    Press(SCAN_TAB, true);
    EXPECT_EQ(Focus(), m_a);
}

TEST_F(CtlDefTest, OnlyFocusableControlUnderEnabledFramesTakesTheFocus) {
    Enable(m_d, false);
    Press(SCAN_TAB);
    EXPECT_EQ(Focus(), m_a);
    Press(SCAN_TAB, true);
    EXPECT_EQ(Focus(), m_a);
    EXPECT_EQ(Take({"KEY_DOWN"}), (Lines{"A KEY_DOWN 22 0", "A KEY_DOWN 2 4", "A KEY_DOWN 22 4"})); // Shift, then Tab
}

TEST_F(CtlDefTest, OnlyLeftPressOnFocusableControlMovesTheFocus) {
    Inside([&] { FrameSetMouseFlags(m_c, FRAME_MOUSE_RIGHT | FRAME_MOUSE_MIDDLE, 0); });
    Click(m_c, FRAME_BUTTON_RIGHT);
    Click(m_c, FRAME_BUTTON_MIDDLE);
    Click(m_b, FRAME_BUTTON_LEFT);
    EXPECT_EQ(Focus(), m_a);
    EXPECT_EQ(Take({"MOUSE_DOWN"}), (Lines{"C MOUSE_DOWN 2", "C MOUSE_DOWN 1", "B MOUSE_DOWN 0"}));
    Click(m_c, FRAME_BUTTON_LEFT);
    EXPECT_EQ(Focus(), m_c);
}

TEST_F(CtlDefTest, FocusedDialogPassesTheFocusOnOrDropsIt) {
    Inside([&] { FrameSetFocus(m_dialog); });
    EXPECT_EQ(Focus(), m_a);
    FrameId empty = Dialog("empty", {600, 100}, {100, 100});
    Control("E", empty, {10, 10}, {50, 20});
    Inside([&] { FrameSetFocus(empty); });
    EXPECT_EQ(Focus(), 0u);
    EXPECT_EQ(Take({"FOCUS"}), (Lines{"A FOCUS 0", "dialog FOCUS 1", "dialog FOCUS 0", "A FOCUS 1", "A FOCUS 0",
                                      "empty FOCUS 1", "empty FOCUS 0"}));
}

TEST_F(CtlDefTest, DisabledDialogDisablesAllButTopLevelSubtrees) {
    FrameId popup = Plain("popup", m_dialog, {300, 10}, {50, 50}, FRAME_STYLE_TOPLEVEL);
    FrameId inPopup = Control("P", popup, {0, 0}, {10, 10});
    Enable(m_dialog, false);
    for (FrameId frame : {m_a, m_b, m_c, m_d})
        EXPECT_FALSE(Enabled(frame)) << Name(frame);
    EXPECT_TRUE(Enabled(popup));
    EXPECT_TRUE(Enabled(inPopup));
    Enable(m_dialog, true);
    for (FrameId frame : {m_a, m_b, m_c, m_d})
        EXPECT_TRUE(Enabled(frame)) << Name(frame);
}

} // namespace ctl_def_test
