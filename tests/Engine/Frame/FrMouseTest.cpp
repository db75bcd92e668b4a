#include "Engine/Frame/InputFixture.h"

using namespace FrameInput;

namespace {

constexpr unsigned DRAG_WORD = 77;

class FrameMouseTest : public InputFixture {
protected:
    // Two frames side by side and one between them drawn above both (a popup).
    void MakeRow() {
        m_a = Make("A", 0, {100, 100}, {100, 100});
        m_b = Make("B", 0, {250, 100}, {100, 100});
        Step();
        Take();
    }
    void Click(Vec2 point) {
        Mouse(WM_LBUTTONDOWN, point);
        Mouse(WM_LBUTTONUP, point);
        Step();
    }
    void SetFlags(FrameId frame, unsigned set, unsigned clear = 0) {
        Inside([=] { FrameSetMouseFlags(frame, set, clear); });
    }

    FrameId m_a = 0;
    FrameId m_b = 0;
    const Vec2 m_inA = {150, 150};
    const Vec2 m_inB = {300, 150};
    const Vec2 m_outside = {500, 350};
};

} // namespace

// The pressed frame keeps the mouse: moved off, it hears the motion with value 0, and the release; the frame under
// the mouse hears nothing meanwhile. Hovering again makes it the mouse-over frame.
TEST_F(FrameMouseTest, ThePressedFrameHoldsTheButton) {
    MakeRow();
    Mouse(WM_MOUSEMOVE, m_inA);
    Mouse(WM_LBUTTONDOWN, m_inA);
    Mouse(WM_MOUSEMOVE, m_inB);
    Mouse(WM_LBUTTONUP, m_inB);
    Step();
    EXPECT_EQ(Take(), (Lines{"A MOUSE_OVER 1", "A MOUSE_MOVE 0 1 0", "A MOUSE_DOWN 0 1 1", "A MOUSE_MOVE 0 0 1",
                             "A MOUSE_UP 0 0 0"}));
    Mouse(WM_MOUSEMOVE, {305, 150});
    Mouse(WM_MOUSEMOVE, m_outside);
    Step();
    EXPECT_EQ(Take(), (Lines{"A MOUSE_OVER 0", "B MOUSE_OVER 1", "B MOUSE_MOVE 0 1 0", "B MOUSE_OVER 0"}));
    // A second button while the first is held goes to the same frame.
    Mouse(WM_LBUTTONDOWN, m_inA);
    Mouse(WM_RBUTTONDOWN, m_inB);
    Mouse(WM_RBUTTONUP, m_inB);
    Mouse(WM_LBUTTONUP, m_inB);
    Step();
    EXPECT_EQ(Take({"MOUSE_DOWN", "MOUSE_UP"}),
              (Lines{"A MOUSE_DOWN 0 1 1", "A MOUSE_DOWN 2 1 5", "A MOUSE_UP 2 0 1", "A MOUSE_UP 0 0 0"}));
}

// Presses find frames by the button's role: a frame without FRAME_MOUSE_RIGHT lets right presses through to the
// frame behind it. Mouse-over follows the drawing order: a popup above, then what shows when it hides.
TEST_F(FrameMouseTest, HitTestsByRoleAndDrawingOrder) {
    FrameId back = Make("back", 0, {100, 100}, {300, 200});
    FrameId front = Make("front", back, {50, 50}, {100, 100});
    SetFlags(back, FRAME_MOUSE_RIGHT | FRAME_MOUSE_MIDDLE);
    Step();
    Take();
    Vec2 inFront = {200, 200};
    Mouse(WM_RBUTTONDOWN, inFront);
    Mouse(WM_RBUTTONUP, inFront);
    Mouse(WM_MBUTTONDOWN, inFront);
    Mouse(WM_MBUTTONUP, inFront);
    Step();
    SetFlags(front, FRAME_MOUSE_RIGHT);
    Mouse(WM_RBUTTONDOWN, inFront);
    Mouse(WM_RBUTTONUP, inFront);
    Step();
    EXPECT_EQ(Take({"MOUSE_DOWN"}),
              (Lines{"back MOUSE_DOWN 2 1 4", "back MOUSE_DOWN 1 1 2", "front MOUSE_DOWN 2 1 4"}));

    FrameId popup = Make("popup", back, {0, 0}, {200, 200}, FRAME_STYLE_TOPLEVEL);
    Step();
    Mouse(WM_MOUSEMOVE, inFront);
    Step();
    Inside([popup] { FrameShow(popup, 0); });
    Step();
    EXPECT_EQ(Take({"MOUSE_OVER"}),
              (Lines{"front MOUSE_OVER 0", "popup MOUSE_OVER 1", "popup MOUSE_OVER 0", "front MOUSE_OVER 1"}));
    // A modal dialog hides everything behind it.
    FrameId modal = Make("modal", 0, {0, 0}, {50, 50}, FRAME_STYLE_MODAL | FRAME_STYLE_TOPLEVEL);
    Step();
    Mouse(WM_MOUSEMOVE, {210, 200});
    Step();
    EXPECT_EQ(Take({"MOUSE_OVER"}), (Lines{"front MOUSE_OVER 0"}));
    Inside([modal] { FrameDestroy(modal); });
}

// A drop target that leaves the accept word 0 gets no drop: the source hears the end with accept 0. One that
// accepts gets the drop.
TEST_F(FrameMouseTest, DragAndDrop) {
    MakeRow();
    SetFlags(m_b, FRAME_MOUSE_DROP);
    unsigned accept = 0;
    s_action = [&](const FrameMsgHdr* hdr, void* data) {
        if (hdr->msgId == FRAME_MSG_MOUSE_DOWN && hdr->frameId == m_a)
            FrameDragSourceBegin(m_a, FRAME_BUTTON_LEFT, 0, DRAG_WORD, "item", 5);
        if (hdr->msgId == FRAME_MSG_DRAG_QUERY) *((FrameDragMsg*)data)->acceptPtr = accept;
        return 0u;
    };
    const Lines refused = {"A MOUSE_DOWN 0 1 1", "A DRAG_MOVE 0", "B DRAG_OVER 1", "B DRAG_QUERY 77", "A DRAG_MOVE 0",
                           "B DRAG_QUERY 77",    "A DRAG_END 0",  "B DRAG_OVER 0", "A MOUSE_UP 0 0 0"};
    Mouse(WM_LBUTTONDOWN, m_inA);
    Mouse(WM_MOUSEMOVE, m_inB);
    Mouse(WM_LBUTTONUP, m_inB);
    Step();
    EXPECT_EQ(Take({"MOUSE_DOWN", "MOUSE_UP", "DRAG", "DROP"}), refused);

    accept = 1;
    Mouse(WM_LBUTTONDOWN, m_inA);
    Mouse(WM_MOUSEMOVE, m_inB);
    Mouse(WM_LBUTTONUP, m_inB);
    Step();
    EXPECT_EQ(Take({"DROP", "DRAG_END"}), (Lines{"B DROP 77", "A DRAG_END 1"}));

    // With click-to-drop the release does not drop; the next press does, and goes no further.
    s_action = [&](const FrameMsgHdr* hdr, void* data) {
        if (hdr->msgId == FRAME_MSG_MOUSE_DOWN && hdr->frameId == m_a)
            FrameDragSourceBegin(m_a, FRAME_BUTTON_LEFT, FRAME_DRAG_CLICK_TO_DROP, DRAG_WORD, nullptr, 0);
        if (hdr->msgId == FRAME_MSG_DRAG_QUERY) *((FrameDragMsg*)data)->acceptPtr = 1;
        return 0u;
    };
    Click(m_inA);
    Mouse(WM_MOUSEMOVE, m_inB);
    Step();
    Inside([] { EXPECT_TRUE(FrameIsDragging()); });
    Take();
    Click(m_inB);
    Inside([] { EXPECT_FALSE(FrameIsDragging()); });
    EXPECT_EQ(Take({"DROP", "DRAG_END", "MOUSE_DOWN"}), (Lines{"B DROP 77", "A DRAG_END 1"}));
}

// Escape cancels a drag before any frame sees the key; with no drag it closes the ephemeral frame.
TEST_F(FrameMouseTest, EscapeCancelsADrag) {
    MakeRow();
    Inside([this] { FrameSetFocus(m_b); });
    Inside([this] { FrameDragSourceBegin(m_a, FRAME_BUTTON_LEFT, FRAME_DRAG_CLICK_TO_DROP, DRAG_WORD, nullptr, 0); });
    Take();
    KeyDown(SCAN_ESCAPE);
    KeyUp(SCAN_ESCAPE);
    Step();
    EXPECT_EQ(Take({"KEY", "DRAG_END"}), (Lines{"A DRAG_END 0"}));
    FrameId menu = Make("menu", m_a, {0, 0}, {50, 50}, FRAME_STYLE_EPHEMERAL);
    KeyDown(SCAN_ESCAPE);
    Step();
    Inside([menu] { EXPECT_FALSE(FrameIsValid(menu)); });
    KeyUp(SCAN_ESCAPE);
    KeyDown(SCAN_ESCAPE);
    KeyUp(SCAN_ESCAPE);
    Step();
    EXPECT_EQ(Take({"KEY"}), (Lines{"B KEY_DOWN 9 0 0", "B KEY_UP 9 1 0"}));
}

// A click outside an ephemeral frame closes it; on it, inside it or on its parent it stays. A second ephemeral
// frame outside the first closes the first; clearing the transients closes the open one.
TEST_F(FrameMouseTest, EphemeralFrames) {
    MakeRow();
    FrameId menu = Make("menu", m_a, {0, 0}, {50, 50}, FRAME_STYLE_EPHEMERAL);
    FrameId item = Make("item", menu, {0, 0}, {20, 20});
    Step();
    Click({110, 110});
    Click(m_inA);
    Inside([menu] { EXPECT_TRUE(FrameIsValid(menu)); });
    Click(m_inB);
    Inside([menu, item] {
        EXPECT_FALSE(FrameIsValid(menu));
        EXPECT_FALSE(FrameIsValid(item));
    });
    FrameId first = Make("first", m_a, {0, 0}, {50, 50}, FRAME_STYLE_EPHEMERAL);
    FrameId inner = Make("inner", first, {0, 0}, {20, 20}, FRAME_STYLE_EPHEMERAL);
    Inside([first] { EXPECT_TRUE(FrameIsValid(first)); });
    Inside([inner] { FrameDestroy(inner); });
    FrameId second = Make("second", m_b, {0, 0}, {50, 50}, FRAME_STYLE_EPHEMERAL);
    Inside([first] { EXPECT_FALSE(FrameIsValid(first)); });
    // Clearing the transients closes the open one with the ephemeral frames inside it, and nothing else.
    FrameId nested = Make("nested", second, {0, 0}, {20, 20}, FRAME_STYLE_EPHEMERAL);
    Inside([&] {
        FrameClearTransients();
        EXPECT_FALSE(FrameIsValid(second));
        EXPECT_FALSE(FrameIsValid(nested));
        EXPECT_TRUE(FrameIsValid(m_b));
        FrameClearTransients();
        EXPECT_TRUE(FrameIsValid(m_a));
    });
}

// The extra buttons are keys 110 and 111.
TEST_F(FrameMouseTest, ExtraButtonsAreKeys) {
    MakeRow();
    Inside([this] { FrameSetFocus(m_a); });
    Take();
    Mouse(WM_XBUTTONDOWN, m_inB, MK_XBUTTON1_HIGH << 16);
    Mouse(WM_XBUTTONUP, m_inB, MK_XBUTTON1_HIGH << 16);
    Mouse(WM_XBUTTONDOWN, m_inB, 2u << 16);
    Step();
    EXPECT_EQ(Take(), (Lines{"A KEY_DOWN 110 0 0", "A KEY_UP 110 0 0", "A KEY_DOWN 111 0 0"}));
    Mouse(WM_XBUTTONUP, m_inB, 2u << 16);
    Step();
}

// The wheel reaches the frame under the mouse that asks for it. The drag frame follows the mouse and goes with the
// drag.
TEST_F(FrameMouseTest, TheWheelAndTheDragFrame) {
    MakeRow();
    SetFlags(m_b, FRAME_MOUSE_WHEEL);
    Mouse(WM_MOUSEWHEEL, m_inA, WinMakeLong(0, 120));
    Mouse(WM_MOUSEWHEEL, m_inB, WinMakeLong(0, -120));
    Step();
    EXPECT_EQ(Take({"WHEEL"}), (Lines{"B WHEEL -120"}));

    FrameId dragged = 0;
    Inside([&] {
        FrameDragSourceBegin(m_a, FRAME_BUTTON_LEFT, FRAME_DRAG_CLICK_TO_DROP, DRAG_WORD, nullptr, 0);
        dragged = FrameDragBegin(0, FrameDefProc, 0, {20, 20}, {5, 5});
    });
    Mouse(WM_MOUSEMOVE, {300, 200});
    Step();
    Inside([&] {
        Vec2 position;
        FrameGetRect(dragged, &position, nullptr, nullptr, nullptr);
        // The mouse lands on whole pixels.
        EXPECT_NEAR(position.x, 295, 1.5f);
        EXPECT_NEAR(position.y, 195, 1.5f);
    });
    KeyDown(SCAN_ESCAPE);
    KeyUp(SCAN_ESCAPE);
    Step();
    Inside([&] {
        EXPECT_FALSE(FrameIsDragging());
        EXPECT_FALSE(FrameIsValid(dragged));
    });
}

// A frame that captures the mouse on its press hears the relative motion, in UI units, while the button is held;
// the cursor hides meanwhile.
TEST_F(FrameMouseTest, CaptureGivesRelativeMotion) {
    MakeRow();
    OsInputRegisterRawMouse();
    std::vector<Vec2> motion;
    s_action = [&](const FrameMsgHdr* hdr, void* data) {
        if (hdr->msgId == FRAME_MSG_MOUSE_DOWN && hdr->frameId == m_a) FrameCaptureMouse(FRAME_BUTTON_LEFT);
        if (hdr->msgId == FRAME_MSG_MOUSE_MOVE_RELATIVE) {
            const FrameMouseMsg& msg = *(const FrameMouseMsg*)data;
            EXPECT_EQ(hdr->frameId, m_a);
            EXPECT_EQ(msg.value, 0u);
            motion.push_back({msg.x, msg.y});
        }
        return 0u;
    };
    Mouse(WM_LBUTTONDOWN, m_inA);
    Step();
    OsInputPostRaw(m_window, WM_INPUT, 0, WinMakeLong(10, -50));
    Step();
    Inside([] {
        EXPECT_EQ(FrameShowCursor(1), 0); // hidden while captured
        FrameShowCursor(0);
    });
    Mouse(WM_LBUTTONUP, m_inA);
    Step();
    Inside([] {
        EXPECT_EQ(FrameShowCursor(0), 1); // shown again
        FrameShowCursor(1);
    });
    ASSERT_EQ(motion.size(), 1u);
    Vec2 screen = {};
    Inside([&] { screen = FrameGetScreenSize(); });
    EXPECT_FLOAT_EQ(motion[0].x, 10.0f / WINDOW_WIDTH * screen.x);
    EXPECT_FLOAT_EQ(motion[0].y, 50.0f / WINDOW_HEIGHT * screen.y);
}

// Disabling the frame that holds a button releases it at once; the real release then finds nothing.
// The button state of the pointer itself, headless as the window's messages had it.
TEST_F(FrameMouseTest, AsyncButtonState) {
    MakeRow();
    auto held = [&] {
        int left = 0, right = 0;
        Inside([&] {
            left = FrameTestAsyncButton(FRAME_BUTTON_LEFT);
            right = FrameTestAsyncButton(FRAME_BUTTON_RIGHT);
        });
        return std::make_pair(left, right);
    };
    Mouse(WM_RBUTTONDOWN, m_inA);
    Step();
    EXPECT_EQ(held(), std::make_pair(0, 1));
    Mouse(WM_RBUTTONUP, m_inA);
    Step();
    EXPECT_EQ(held(), std::make_pair(0, 0));
}

TEST_F(FrameMouseTest, DisablingReleasesTheButtons) {
    MakeRow();
    Mouse(WM_LBUTTONDOWN, m_inA);
    Step();
    Inside([this] { FrameEnable(m_a, 0); });
    Mouse(WM_LBUTTONUP, m_inA);
    Step();
    EXPECT_EQ(Take({"MOUSE_DOWN", "MOUSE_UP"}), (Lines{"A MOUSE_DOWN 0 1 1", "A MOUSE_UP 0 0 0"}));
}

// Frames that go in their own press, during a drag or while they hold a button or the mouse-over place end all of
// it; nothing is sent to them afterwards.
TEST_F(FrameMouseTest, FramesGoingWhileTheyHoldTheMouse) {
    MakeRow();
    s_action = [&](const FrameMsgHdr* hdr, void*) {
        if (hdr->msgId == FRAME_MSG_MOUSE_DOWN && hdr->frameId == m_a) FrameDestroy(m_a);
        return 0u;
    };
    Mouse(WM_MOUSEMOVE, m_inA);
    Mouse(WM_LBUTTONDOWN, m_inA);
    Mouse(WM_MOUSEMOVE, m_inB);
    Mouse(WM_LBUTTONUP, m_inB);
    Step();
    EXPECT_EQ(Take({"MOUSE_DOWN", "MOUSE_UP"}), (Lines{"A MOUSE_DOWN 0 1 1"}));
    Inside([] { EXPECT_EQ(FrameGetMouseOver(), 0u); });

    // The source and the target of a drag go during it; a frame holding a button goes before the release.
    s_action = nullptr;
    FrameId source = Make("source", 0, {100, 100}, {100, 100});
    SetFlags(m_b, FRAME_MOUSE_DROP);
    Step();
    Inside([source] { FrameDragSourceBegin(source, FRAME_BUTTON_LEFT, 0, DRAG_WORD, "x", 2); });
    Mouse(WM_LBUTTONDOWN, {150, 150});
    Mouse(WM_MOUSEMOVE, m_inB);
    Step();
    Inside([this] { FrameDestroy(m_b); });
    Inside([source] { FrameDestroy(source); });
    Inside([] { EXPECT_FALSE(FrameIsDragging()); });
    Mouse(WM_LBUTTONUP, m_inB);
    Step();
    EXPECT_EQ(Take({"DROP", "MOUSE_UP"}), Lines{});
}
