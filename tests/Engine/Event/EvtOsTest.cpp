/*
 * Feeds window messages, scripted gamepads and input handler records into the OS input layer,
 * steps a context once, and compares the resulting events as lines of text. Messages pass through
 * a headless window whose procedure forwards them to the input queue, while handler records wait
 * in a list until the next pump. Key, button and capture state lasts from one pump to the next, so
 * within a test the order of posts and pumps matters. The state is shared by the whole process and
 * is reset when the fixture is built.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Base/Os/Linux/Ime/Ime.h"
#include "Base/Os/Linux/OsInputLocal.h"
#include "Base/Rtl/Mem.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"
#include "Support/EventRun.h"

namespace {

using Lines = std::vector<std::string>;

// A window that hands every message to the OS input queue, as the render window does.
uintptr_t Forward(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    OsInputPostRaw(window, message, wParam, lParam);
    return 0;
}

// Records delivered by a registered input handler at the next pump.
struct ScriptHandler : OsInputHandler {
    std::vector<OsInputEvent> pending;
    // Swaps the list out before walking it. Each record is thus delivered once, and one added
    // during the walk waits for the next visit instead of disturbing this one.
    void Visit(VisitProc proc, void* data) override {
        std::vector<OsInputEvent> records;
        records.swap(pending);
        for (const OsInputEvent& record : records)
            proc(&record, data);
    }
    bool SupportsOsk() override { return false; }
    int ShowOsk(const float*) override { return 0; }
    void HideOsk() override {}
};

// Builds the lParam that Windows sends with a key: repeat count 1 in the low bits, the scan code
// above it and, for a release, both the was-down and the going-up bits.
uint32_t KeyLParam(uint32_t scan, bool up = false) {
    return (scan << KEY_LPARAM_SCAN_SHIFT) | (up ? KEY_LPARAM_REPEAT | KEY_LPARAM_UP : 0) | 1;
}

// A 1000 x 500 headless window whose messages become events of a context stepped by the test.
class EventOsTest : public testing::Test {
protected:
    EventOsTest() {
        // The context in m_run is a member and so exists before this body runs. Headless mode has
        // to be chosen before the window is created.
        WndUseHeadless();
        IOsInput::GetQueue()->Reset();
        *IOsInput::GetMouse() = {};
        *IOsInput::GetKeys() = {};
        m_window = WndCreate(u"input", 0, 0, 0, 1000, 500, Forward, 0);
        OsInputHandlerAdd(&m_handler, 0);
    }
    ~EventOsTest() override {
        // The input layer holds a pointer to this member, so it must be removed before the fixture
        // goes away.
        OsInputHandlerRemove(&m_handler);
        if (WndExists(m_window)) WndDestroy(m_window);
    }
    void Post(uint32_t message, uint32_t wParam = 0, uint32_t lParam = 0) {
        WndHeadlessPost(m_window, message, wParam, lParam);
    }
    // One step turns everything posted so far into events. Take hands over their lines, so a
    // second pump shows only what is new.
    Lines Pump() {
        m_run.Step();
        return m_run.Take();
    }
    // Queues a record for the next pump. Positions are client pixels counted from the top left,
    // and the use of code, flags and payload depends on the type.
    void Deliver(uint32_t type, int32_t x, int32_t y, uint32_t code, uint32_t flags = 0, void* payload = nullptr) {
        m_handler.pending.push_back({type, x, y, code, flags, payload});
    }

    uint32_t m_window;
    ScriptHandler m_handler;
    CEventRun m_run;
};

} // namespace

TEST_F(EventOsTest, KeysModifiersAndDeactivation) {
    // Print Screen arrives as a release only.
    Post(WM_KEYUP, VK_SNAPSHOT, KeyLParam(0x37, true) | KEY_LPARAM_EXTENDED);
    EXPECT_EQ(Pump(), (Lines{"KEY_DOWN 16 0 0", "KEY_UP 16 16384 0"}));

    Post(WM_KEYDOWN, VK_SHIFT, KeyLParam(0x2A));
    Post(WM_KEYDOWN, 'A', KeyLParam(0x1E));
    Post(WM_KEYDOWN, 'A', KeyLParam(0x1E) | KEY_LPARAM_REPEAT);
    Post(WM_CHAR, 'A', KeyLParam(0x1E));
    // The numbers are key, flags and modifiers. The flag 16384 appears on the repeated press and
    // on posted releases, but not on a first press.
    EXPECT_EQ(Pump(), (Lines{"KEY_DOWN 2 0 4", "KEY_DOWN 65 0 4", "KEY_DOWN 65 16384 4", "CHAR 65 0 4"}));
    EXPECT_TRUE(EventIsKeyDown(65));

    // Losing the window releases what is held, lowest code first, without modifiers.
    Post(WM_KILLFOCUS);
    Post(WM_ACTIVATE, 0);
    Post(WM_KEYUP, 'A', KeyLParam(0x1E, true)); // already released: nothing
    EXPECT_EQ(Pump(), (Lines{"FOCUS_LOST", "KEY_UP 2 0 0", "KEY_UP 65 0 0"}));
    EXPECT_FALSE(EventIsKeyDown(65));
    EXPECT_FALSE(EventIsKeyDown(OS_KEY_SHIFT));

    Post(WM_SYSKEYDOWN, VK_MENU, KeyLParam(0x38));
    Post(WM_KEYDOWN, VK_CONTROL, KeyLParam(0x1D));
    Post(WM_KEYUP, VK_MENU, KeyLParam(0x38, true));
    // The modifiers form a mask in which Alt is 1, Control 2 and Shift 4. Pressing Alt and then
    // Control gives 1 and 3, and letting go of Alt leaves 2.
    EXPECT_EQ(Pump(), (Lines{"KEY_DOWN 0 0 1", "KEY_DOWN 1 0 3", "KEY_UP 0 16384 2"}));
}

TEST_F(EventOsTest, PositionsAreFractionsOfTheClientFromTheBottomLeft) {
    Post(WM_SIZE, 0, WinMakeLong(1000, 500));
    Post(WM_MOUSEMOVE, 0, WinMakeLong(0, 0));
    Post(WM_MOUSEMOVE, 0, WinMakeLong(0, 0)); // the same pixel again: nothing
    Post(WM_MOUSEMOVE, 0, WinMakeLong(999, 499));
    Post(WM_RBUTTONDOWN, 0, WinMakeLong(500, 250));
    Post(WM_RBUTTONDOWN, 0, WinMakeLong(500, 250)); // already down: nothing
    Post(WM_MOUSEWHEEL, WinMakeLong(0, -120), WinMakeLong(250, 0));
    Post(WM_RBUTTONUP, 0, WinMakeLong(500, 499));
    Post(WM_MOUSELEAVE);
    // On this 1000 x 500 client x is pixel / 1000 and y is (499 - pixel) / 500, so row 0 gives
    // 0.998, row 250 gives 0.498 and the bottom row 0. In a move, 5 is the first number past the
    // valid buttons, so it names none. The number after the position is the mask of held buttons,
    // with the right one as 4.
    EXPECT_EQ(Pump(), (Lines{"WINDOW_SIZE 1000 500", "MOUSE_MOVE 5 0 0 0.998 0 0", "MOUSE_MOVE 5 0 0.999 0 0 0",
                             "MOUSE_DOWN 2 0 0.5 0.498 4 0", "MOUSE_WHEEL -120 0 0.25 0.998 4 0",
                             "MOUSE_UP 2 0 0.5 0 0 0", "MOUSE_LEAVE"}));
    unsigned size[2];
    EventGetWindowSize(size);
    EXPECT_EQ(size[0], 1000u);
    EXPECT_EQ(size[1], 500u);
}

// The handler of a press captures the mouse; the events that follow see relative motion until the last
// captured button goes up.
TEST_F(EventOsTest, RelativeMotionWhileCaptured) {
    CEventRun::s_onEvent = [](const EventHdr* hdr, const void* data) {
        // Only the left press captures, so the right press made during the capture does not start
        // another.
        if (hdr->id == EVENT_MOUSE_DOWN && *(const uint32_t*)data == OS_BUTTON_LEFT) EventCaptureMouse(OS_BUTTON_LEFT);
    };
    OsInputRegisterRawMouse();
    Post(WM_SIZE, 0, WinMakeLong(1000, 500));
    Post(WM_LBUTTONDOWN, 0, WinMakeLong(100, 100));
    EXPECT_EQ(Pump(), (Lines{"WINDOW_SIZE 1000 500", "MOUSE_DOWN 0 0 0.1 0.798 1 0"}));

    // Motion goes straight into the queue, not through the window. 10 pixels right and 50 up
    // become 10 / 1000 = 0.01 and 50 / 500 = 0.1, with y growing upwards.
    OsInputPostRaw(m_window, WM_INPUT, 0, WinMakeLong(10, -50));
    Post(WM_MOUSEMOVE, 0, WinMakeLong(300, 300)); // the pointer stays put while captured: nothing
    Post(WM_RBUTTONDOWN, 0, WinMakeLong(300, 300));
    Post(WM_MOUSEWHEEL, WinMakeLong(0, 120), WinMakeLong(300, 300)); // ignored while captured
    Post(WM_RBUTTONUP, 0, WinMakeLong(300, 300));
    Post(WM_LBUTTONUP, 0, WinMakeLong(300, 300));
    // The capture's event was queued by the handler: it comes first in the next step.
    EXPECT_EQ(Pump(), (Lines{"MOUSE_CAPTURE 0", "MOUSE_MOVE_RELATIVE 5 0 0.01 0.1 1 0", "MOUSE_DOWN 2 0 inf 0.798 5 0",
                             "MOUSE_UP 2 0 0.3 0.398 1 0", "MOUSE_CAPTURE 1", "MOUSE_UP 0 0 0.3 0.398 0 0"}));

    // Losing the capture while buttons are held releases them all.
    Post(WM_LBUTTONDOWN, 0, WinMakeLong(0, 0));
    EXPECT_EQ(Pump(), (Lines{"MOUSE_DOWN 0 0 0 0.998 1 0"}));
    Post(WM_MBUTTONDOWN, 0, WinMakeLong(0, 0));
    Post(WM_CAPTURECHANGED);
    // Capture 0 is the taking and 1 the loss. Both releases already show an empty button mask and
    // come lowest button first, because the whole state is cleared before they are sent.
    EXPECT_EQ(Pump(), (Lines{"MOUSE_CAPTURE 0", "MOUSE_DOWN 1 0 inf 0.998 3 0", "MOUSE_CAPTURE 1",
                             "MOUSE_UP 0 0 0 0.998 0 0", "MOUSE_UP 1 0 0 0.998 0 0"}));
    EXPECT_FALSE(IOsInput::GetMouse()->captured);
}

// The query state follows the dispatch: a handler of the press sees the key down although its release was
// translated already, and a replayed event moves it as a live one does.
TEST_F(EventOsTest, QueriesFollowTheDispatchLiveAndReplayed) {
    // All four messages are translated in one pump. A query that read the translated state would
    // see everything released and give only zeros.
    std::vector<int> seen;
    CEventRun::s_onEvent = [&](const EventHdr* hdr, const void*) {
        if (hdr->id == EVENT_KEY_DOWN || hdr->id == EVENT_KEY_UP) seen.push_back(EventIsKeyDown('B'));
        if (hdr->id == EVENT_MOUSE_DOWN || hdr->id == EVENT_MOUSE_UP) seen.push_back(EventIsButtonDown(1));
    };
    Post(WM_KEYDOWN, 'B', KeyLParam(0x30));
    Post(WM_KEYUP, 'B', KeyLParam(0x30, true));
    Post(WM_MBUTTONDOWN);
    Post(WM_MBUTTONUP);
    Pump();
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0}));

    const uint32_t down[3] = {'B', 0, 0};
    const uint32_t dpi[2] = {144, 120};
    m_run.Inside([&] {
        EventDispatchPost(m_run.Context(), EVENT_KEY_DOWN, sizeof down, down, true, true);
        EventDispatchPost(m_run.Context(), EVENT_DPI_CHANGED, sizeof dpi, dpi, true, true);
        // Carries 4 bytes where the event has 12, so it must not change the state: B still counts
        // as down below.
        EventDispatchPost(m_run.Context(), EVENT_KEY_UP, 4, down, true, true); // damaged: too short
    });
    EXPECT_TRUE(EventIsKeyDown('B'));
    unsigned pair[2];
    EventGetDpi(pair);
    EXPECT_EQ(pair[1], 120u);
}

TEST_F(EventOsTest, GamepadsAreComparedWithWhatWasStored) {
    IOsInput::RawPad pad = {{0, 0, 0, 0}, {0, 0}, 1u << GAMEPAD_BUTTON_X};
    IOsInput::GamepadScript(1, &pad);
    EXPECT_EQ(Pump(), (Lines{"GAMEPAD_CONNECTED 1", "GAMEPAD_BUTTON_DOWN 1 3"}));
    // The pad still holds its button, but events come only from differences to the stored state.
    EXPECT_EQ(Pump(), Lines{});
    pad.thumb[2] = 32767;
    pad.trigger[0] = 255;
    pad.buttons |= 1u << GAMEPAD_BUTTON_A;
    // The right stick's x is at its end and gives 1. Its untouched y gives 1 / 65535, about
    // 1.5259e-05, as the signed 16-bit range has no exact middle.
    IOsInput::GamepadScript(1, &pad);
    // A full trigger is also its button (9).
    EXPECT_EQ(Pump(), (Lines{"GAMEPAD_AXIS 1 1 1 1.5259e-05", "GAMEPAD_AXIS 1 2 1 0", "GAMEPAD_BUTTON_DOWN 1 1",
                             "GAMEPAD_BUTTON_DOWN 1 9"}));
    // Unplugged: what it held is let go first.
    IOsInput::GamepadScript(1, nullptr);
    EXPECT_EQ(Pump(), (Lines{"GAMEPAD_AXIS 1 1 0 0", "GAMEPAD_AXIS 1 2 0 0", "GAMEPAD_BUTTON_UP 1 1",
                             "GAMEPAD_BUTTON_UP 1 3", "GAMEPAD_BUTTON_UP 1 9", "GAMEPAD_DISCONNECTED 1"}));
    EXPECT_EQ(Pump(), Lines{});
}

TEST_F(EventOsTest, TouchesFromAnInputHandlerAndTheFirstFingerAsMouse) {
    Post(WM_SIZE, 0, WinMakeLong(1000, 500));
    Pump();
    Deliver(OS_INPUT_TOUCH_DOWN, 500, 249, 0, 7);
    Deliver(OS_INPUT_TOUCH_DOWN, 500, 249, 0, 7); // already down
    Deliver(OS_INPUT_TOUCH_DOWN, 0, 0, 3);
    Deliver(OS_INPUT_TOUCH_MOVE, 250, 249, 0);
    Deliver(OS_INPUT_TOUCH_UP, 250, 249, 0);
    Deliver(OS_INPUT_TOUCH_UP, 250, 249, 0); // already up
    Deliver(OS_INPUT_TOUCH_DOWN, 0, 0, 40);  // no such touch: dropped
    // The last number of a touch line is the mask of fingers still down: finger 0 adds 1 and
    // finger 3 adds 8, giving 1, 9 and then 8. Only finger 0 is doubled as the left mouse button,
    // and the move comes before the press so that the pointer is in place first.
    EXPECT_EQ(Pump(), (Lines{"TOUCH_DOWN 0 0.5 0.5 7 1", "MOUSE_MOVE 5 0 0.5 0.5 0 0", "MOUSE_DOWN 0 0 0.5 0.5 1 0",
                             "TOUCH_DOWN 3 0 0.998 0 9", "TOUCH_MOVE 0 0.25 0.5 0 9", "MOUSE_MOVE 5 0 0.25 0.5 1 0",
                             "TOUCH_UP 0 0.25 0.5 0 8", "MOUSE_UP 0 0 0.25 0.5 0 0"}));
    Deliver(OS_INPUT_TOUCH_DOWN, 0, 0, 0);
    // Finger 3 is still down from the first part. One cancel lifts every finger and the doubled
    // mouse button, whichever touch it names.
    Deliver(OS_INPUT_TOUCH_CANCEL, 0, 499, 0);
    EXPECT_EQ(Pump(), (Lines{"TOUCH_DOWN 0 0 0.998 0 9", "MOUSE_MOVE 5 0 0 0.998 0 0", "MOUSE_DOWN 0 0 0 0.998 1 0",
                             "TOUCH_UP 0 0 0 0 0", "TOUCH_UP 3 0 0 0 0", "MOUSE_UP 0 0 0 0 0 0"}));
}

TEST_F(EventOsTest, InputMethodRecordsCarryTheirBlocks) {
    // Builds a payload of 32-bit words followed by extra zero bytes. Eight words and 6 extra bytes
    // make 38, and the event line shows the words and then the tail as +6.
    auto block = [](std::initializer_list<uint32_t> words, unsigned extra) {
        uint8_t* data = (uint8_t*)MemAlloc(4 * (unsigned)words.size() + extra, MEM_ZERO, __FILE__, __LINE__);
        unsigned i = 0;
        for (uint32_t word : words)
            memcpy(data + 4 * i++, &word, 4);
        return data;
    };
    Deliver(IME_INPUT_CANDIDATES_OPENED, 0, 0, 0, 0, block({1, 2, 0, 0, 0, 10, 1, 6}, 6));
    Deliver(IME_INPUT_CANDIDATES_CHANGED, 0, 0, 0, 0, block({1, 2, 0, 1, 0, 10, 1, 6}, 6));
    Deliver(IME_INPUT_COMPOSITION, 0, 0, 0, 0, block({0, 1, 1, 1, 0, 1, 4, 12}, 16));
    Deliver(IME_INPUT_READING, 0, 0, 0, 0, block({1, 1, 0xFFFFFFFF, 4}, 4));
    Deliver(IME_INPUT_READING, 0, 0, 0, 0, block({1, 1, 0, 4000}, 4)); // says more than it holds: dropped
    Deliver(IME_INPUT_STATE, 3, 0, 0x10001, 4);
    Deliver(IME_INPUT_SELECTION, 2, 0, 1, 5);
    Deliver(IME_INPUT_CANDIDATES_CLOSED, 0, 0, 0);
    Deliver(OS_INPUT_IME_CHAR, 0, 0, 0x3042);
    EXPECT_EQ(Pump(), (Lines{"IME_CANDIDATE_OPEN 1 2 0 0 0 10 1 6 +6", "IME_CANDIDATE_CHANGE 1 2 0 1 0 10 1 6 +6",
                             "IME_COMPOSITION 0 1 1 1 0 1 4 12 16 +16", "IME_READING 1 1 4294967295 4 +4",
                             "IME_MODE 3 65537 4", "IME_CURSOR 2 1 5", "IME_CANDIDATE_CLOSE", "IME_CHAR 12354 0 0"}));
    EXPECT_EQ(EventGetImeMode(), 0x10001u);
    EXPECT_EQ(EventGetImeKind(), 4u);
    // The same three words as in the event line: the second is the mode and the third the kind.
    const uint32_t mode[3] = {0, 0, 2};
    EventSetImeMode(mode);
    EXPECT_EQ(EventGetImeMode(), 0u);
    EXPECT_EQ(EventGetImeKind(), 2u);
}

TEST_F(EventOsTest, WindowAndDeviceRecords) {
    // Positions left of or above the screen are negative, but the line prints them unsigned: -8
    // becomes 2^32 - 8 = 4294967288. Further down, the activation's 5 is reduced to 1, and the
    // timer message gives no event.
    Post(WM_MOVE, 0, WinMakeLong(-8, 30));
    Post(WM_ACTIVATEAPP, 5);
    Post(WM_SETFOCUS);
    Post(WM_DPICHANGED, WinMakeLong(120, 120));
    Post(OS_INPUT_MSG_NOTIFY_0);
    Post(OS_INPUT_MSG_NOTIFY_1);
    Post(WM_TIMER, 1);
    Deliver(OS_INPUT_PLATFORM_NOTICE, 0, 0, 0);
    EXPECT_EQ(Pump(), (Lines{"WINDOW_MOVE 4294967288 30", "APP_ACTIVATE 1", "FOCUS_GAINED", "DPI_CHANGED 120 120",
                             "GR_DRIVER_ERROR", "GR_DEVICE_RESET", "PLATFORM_NOTICE"}));
}

// Nothing the OS or a handler delivers ends the program: what does not fit is dropped.
TEST_F(EventOsTest, BadInputIsDropped) {
    uint32_t gone = WndCreate(u"gone", 0, 0, 0, 10, 10, Forward, 0);
    WndDestroy(gone);
    WndHeadlessPost(gone, WM_KEYDOWN, 'A', KeyLParam(0x1E));
    Deliver(99, 0, 0, 0);
    // KEYS is the first key code past the end, and 5 below is the same for buttons.
    Deliver(OS_INPUT_KEY_DOWN, 0, 0, KEYS);
    Deliver(OS_INPUT_KEY_UP, 0, 0, 0xFFFFFFFF);
    Deliver(OS_INPUT_BUTTON_DOWN, 0, 0, 5);
    Deliver(IME_INPUT_COMPOSITION, 0, 0, 0); // without its block
    EXPECT_EQ(Pump(), Lines{});
    EXPECT_TRUE(m_run.Alive());
}

TEST_F(EventOsTest, TheQuitMessageEndsTheContext) {
    // Sent to no window, so it does not pass through Forward. The same pump delivers the quit
    // event and ends the context.
    WndPostMessage(0, WM_QUIT, 0, 0);
    EXPECT_EQ(Pump(), (Lines{"QUIT"}));
    EXPECT_FALSE(m_run.Alive());
}

// The limits themselves are tested, being the first values out of range. The capture runs inside a
// context so that it fails for want of a held button and not for want of a context.
TEST(EventOsDeathTest, QueriesOutOfRangeAndCaptureWithoutAPress) {
    EXPECT_DEATH(EventIsKeyDown(KEYS), "key < KEYS");
    EXPECT_DEATH(EventIsKeyToggled(KEYS), "key < KEYS");
    EXPECT_DEATH(EventIsButtonDown(5), "button < BUTTONS");
    EXPECT_DEATH(
        {
            CEventRun run;
            run.Inside([] { EventCaptureMouse(0); });
        },
        "s_asyncState.buttonState");
}
