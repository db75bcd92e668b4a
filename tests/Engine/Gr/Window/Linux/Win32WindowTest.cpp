#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Base/Os/Linux/OsInputLocal.h"
#include "Engine/Gr/Window/Linux/Win32Window.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"
#include "Support/EventRun.h"

namespace {

using Lines = std::vector<std::string>;

// The window events as "W<code> a b"; a created event's a is written as 1 when it is the window.
Lines s_windowEvents;
std::function<void(const GrWindowEvent*)> s_onWindowEvent;
GrWindow* s_created;

void OnWindowEvent(const GrWindowEvent* event, void* param) {
    EXPECT_EQ(param, &s_windowEvents);
    intptr_t a = event->a;
    if (event->code == GR_WINDOW_EVENT_CREATED) {
        s_created = (GrWindow*)a;
        a = 1;
    }
    s_windowEvents.push_back("W" + std::to_string(event->code) + " " + std::to_string(a) + " " +
                             std::to_string(event->b));
    if (s_onWindowEvent) s_onWindowEvent(event);
}

// Render windows on the headless window object, feeding an event context the test steps.
class RenderWindowTest : public testing::Test {
protected:
    RenderWindowTest() {
        WndUseHeadless();
        OsInputMsg stale;
        while (WndGetMessage(&stale, false)) {
        }
        WndHeadlessSetDpi(96);
        const int32_t none[4] = {};
        WndHeadlessSetFrameExtents(none);
        IOsInput::GetQueue()->Reset();
        *IOsInput::GetMouse() = {};
        *IOsInput::GetKeys() = {};
        s_windowEvents.clear();
        s_onWindowEvent = nullptr;
    }
    ~RenderWindowTest() override {
        s_onWindowEvent = nullptr;
        for (uint32_t handle : m_handles)
            WndDestroy(handle);
    }
    GrWindow* Create() {
        GrWindow* window = Win32WindowCreate("Vandrel", 0, OnWindowEvent, &s_windowEvents);
        if (window) m_handles.push_back(window->GetHandle());
        return window;
    }
    void Post(GrWindow* window, uint32_t message, uint32_t wParam = 0, uint32_t lParam = 0) {
        WndHeadlessPost(window->GetHandle(), message, wParam, lParam);
    }
    // One step; the window events and the input events it brought, the window's first.
    Lines Pump() {
        s_windowEvents.clear();
        m_run.Step();
        Lines lines = s_windowEvents;
        for (const std::string& line : m_run.Take())
            lines.push_back(line);
        return lines;
    }

    CEventRun m_run;
    std::vector<uint32_t> m_handles; // destroyed at the end unless gone
};

} // namespace

TEST_F(RenderWindowTest, CreationFillsTheWorkAreaAndAnnouncesTheDpi) {
    GrWindow* window = Create();
    ASSERT_TRUE(window);
    EXPECT_EQ(s_windowEvents, (Lines{"W0 1 0"}));
    EXPECT_EQ(s_created, window);
    int width, height;
    ASSERT_TRUE(WndGetClientSize(window->GetHandle(), &width, &height));
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_EQ(WndGetStyle(window->GetHandle()), WND_STYLE_OVERLAPPEDWINDOW | WND_STYLE_VISIBLE);
    uint32_t cursor[WND_CURSOR_SIZE * WND_CURSOR_SIZE];
    int hot[2];
    EXPECT_FALSE(WndHeadlessGetCursor(window->GetHandle(), cursor, &hot[0], &hot[1])); // blank until one is set
    EXPECT_EQ(Pump(), (Lines{"W3 1024 768", "W2 0 0", "DPI_CHANGED 96 96", "WINDOW_SIZE 1024 768", "WINDOW_MOVE 0 0"}));
    unsigned dpi[2];
    EventGetDpi(dpi);
    EXPECT_EQ(dpi[0], 96u);

    // A monitor of another density is what the next window announces.
    WndHeadlessSetDpi(144);
    Create();
    EXPECT_EQ(Pump(),
              (Lines{"W3 1024 768", "W2 0 0", "DPI_CHANGED 144 144", "WINDOW_SIZE 1024 768", "WINDOW_MOVE 0 0"}));
}

TEST_F(RenderWindowTest, ShortcutsBecomeWindowEventsAndKeysStillReachTheEvents) {
    GrWindow* window = Create();
    Pump();
    // Alt+Enter: the key-down stays with the system, its character opens no menu but asks for full screen.
    Post(window, WM_SYSKEYDOWN, VK_MENU, (0x38u << 16) | 1);
    Post(window, WM_SYSKEYDOWN, VK_RETURN, (0x1Cu << 16) | 1);
    Post(window, WM_SYSCHAR, '\r', (0x1Cu << 16) | 1);
    Post(window, WM_SYSCHAR, 'x', (0x2Du << 16) | 1);
    EXPECT_EQ(Pump(), (Lines{"W8 13 0", "W5 0 0", "W8 120 0", "KEY_DOWN 0 0 1"}));

    window->SetMode(GR_WINDOW_MODE_FULL_SCREEN, GR_WINDOW_FRAME_NORMAL, 0);
    Post(window, WM_SYSCHAR, '\r', (0x1Cu << 16) | 1);
    Post(window, WM_SYSKEYUP, VK_MENU, (0x38u << 16) | 0xC0000001);
    EXPECT_EQ(Pump(), (Lines{"W8 13 0", "W6 0 0", "KEY_UP 0 16384 0"}));

    // The maximise command asks for full screen too, from a minimised window as well.
    window->SetMode(GR_WINDOW_MODE_WINDOWED, GR_WINDOW_FRAME_NORMAL, 0);
    WndMinimize(window->GetHandle());
    Post(window, WM_SYSCOMMAND, SC_MAXIMIZE);
    EXPECT_EQ(Pump(), (Lines{"W5 0 0"}));
    EXPECT_FALSE(window->IsMinimized());

    Post(window, WM_KEYDOWN, VK_SHIFT, (0x2Au << 16) | 1);
    Post(window, WM_CHAR, '\t', (0x0Fu << 16) | 1);
    Post(window, WM_KEYUP, VK_SHIFT, (0x2Au << 16) | 0xC0000001);
    Post(window, WM_CHAR, '\t', (0x0Fu << 16) | 1);
    EXPECT_EQ(Pump(), (Lines{"W7 1 0", "W7 0 0", "KEY_DOWN 2 0 4", "KEY_UP 2 16384 0"}));
}

TEST_F(RenderWindowTest, CloseDestroysAtTheNextPumpAndTheLastWindowQuits) {
    GrWindow* first = Create();
    GrWindow* second = Create();
    GrWindow* hidden = Create();
    hidden->SetMode(GR_WINDOW_MODE_HIDDEN, GR_WINDOW_FRAME_NORMAL, 0);
    hidden->Show();
    EXPECT_EQ(WndGetStyle(hidden->GetHandle()), WND_STYLE_OVERLAPPEDWINDOW | WND_STYLE_VISIBLE); // kept as it was
    Pump();

    uint32_t firstHandle = first->GetHandle();
    Post(first, WM_CLOSE);
    Post(first, WM_CLOSE); // a second close finds the window gone
    EXPECT_EQ(Pump(), (Lines{"W1 0 0"}));
    EXPECT_FALSE(WndExists(firstHandle));
    EXPECT_EQ(Pump(), Lines{});

    // A hidden window does not keep the program running.
    Post(second, WM_CLOSE);
    EXPECT_EQ(Pump(), (Lines{"W1 0 0"}));
    EXPECT_TRUE(m_run.Alive());
    EXPECT_EQ(Pump(), (Lines{"QUIT"}));
    EXPECT_FALSE(m_run.Alive());
    hidden->Destroy();
}

// Destroy from the window's own handling, and again from the handler of the destruction, frees it once.
TEST_F(RenderWindowTest, AWindowClosedDuringItsOwnMessageGoesOnce) {
    GrWindow* window = Create();
    Create(); // keeps the program running
    Pump();
    unsigned destroyed = 0;
    s_onWindowEvent = [&](const GrWindowEvent* event) {
        if (event->code == GR_WINDOW_EVENT_RESIZED) window->Destroy();
        if (event->code == GR_WINDOW_EVENT_DESTROYED) {
            ++destroyed;
            window->Destroy();
            EXPECT_EQ(window->GetHandle(), 0u);
        }
    };
    uint32_t handle = window->GetHandle();
    Post(window, WM_SIZE, 0, WinMakeLong(800, 600));
    Post(window, WM_MOVE, 0, WinMakeLong(1, 2)); // for the window that went
    EXPECT_EQ(Pump(), (Lines{"W3 800 600", "W1 0 0"}));
    EXPECT_EQ(destroyed, 1u);
    EXPECT_FALSE(WndExists(handle));
}

TEST_F(RenderWindowTest, MovesAndModes) {
    GrWindow* window = Create();
    uint32_t handle = window->GetHandle();
    Pump();
    // Windowed with a frame: the client goes where it is asked.
    window->Move(100, 50, 640, 480);
    EXPECT_EQ(Pump(), (Lines{"W2 100 50", "W3 640 480", "WINDOW_MOVE 100 50", "WINDOW_SIZE 640 480"}));

    // Full screen: nothing moves, but the size reaches the events.
    window->SetFullScreenSize(1920, 1080);
    window->SetMode(GR_WINDOW_MODE_FULL_SCREEN, GR_WINDOW_FRAME_NORMAL, 0);
    EXPECT_EQ(WndGetStyle(handle), WND_STYLE_POPUP | WND_STYLE_SYSMENU | WND_STYLE_VISIBLE);
    window->Move(0, 0, 1920, 1080);
    EXPECT_EQ(Pump(), (Lines{"WINDOW_SIZE 1920 1080"}));
    GrWindowRect rect;
    window->GetClientScreenRect(&rect);
    EXPECT_EQ(rect.right, 1920);
    int32_t client[4];
    WndGetClientRectScreen(handle, client);
    EXPECT_EQ(client[2], 740);

    // Without a frame the rectangle is the whole window, which is all client: the insets measured with a frame
    // do not shrink it.
    const int32_t insets[4] = {4, 20, 6, 8};
    WndHeadlessSetFrameExtents(insets);
    GrWindow* framed = Create();
    window->SetMode(GR_WINDOW_MODE_WINDOWED, GR_WINDOW_FRAME_WORK_AREA, 0);
    EXPECT_EQ(WndGetStyle(handle), WND_STYLE_VISIBLE);
    framed->SetMode(GR_WINDOW_MODE_WINDOWED, GR_WINDOW_FRAME_MONITOR, 0);
    framed->Move(0, 0, 1000, 500);
    WndGetClientRectScreen(framed->GetHandle(), client);
    EXPECT_EQ((std::vector<int32_t>(client, client + 4)), (std::vector<int32_t>{0, 0, 1000, 500}));
    window->GetClientScreenRect(&rect);
    EXPECT_EQ(rect.left, 100);

    window->SetMode(GR_WINDOW_MODE_WINDOWED, GR_WINDOW_FRAME_NORMAL, framed->GetHandle());
    EXPECT_EQ(WndGetStyle(handle), WND_STYLE_CHILD | WND_STYLE_VISIBLE);
    window->SetMode(GR_WINDOW_MODE_WINDOWED, GR_WINDOW_FRAME_NORMAL, 0);
    EXPECT_EQ(WndGetStyle(handle), WND_STYLE_OVERLAPPEDWINDOW | WND_STYLE_VISIBLE);
    EXPECT_EQ(window->GetMonitor(), 1u);
}

TEST_F(RenderWindowTest, ComputedRectanglesKeepTheCaptionOnTheWorkArea) {
    const int32_t insets[4] = {8, 30, 8, 8};
    WndHeadlessSetFrameExtents(insets);
    GrWindow* window = Create();
    struct Case {
        unsigned frameKind;
        GrWindowRect requested;
        bool corner;
        GrWindowRect expected;
    } const cases[] = {
        {GR_WINDOW_FRAME_WORK_AREA, {5, 5, 10, 10}, false, {0, 0, 1920, 1080}},
        {GR_WINDOW_FRAME_MONITOR, {5, 5, 10, 10}, true, {0, 0, 1920, 1080}},
        {GR_WINDOW_FRAME_NORMAL, {100, -500, 900, 100}, false, {100, 30, 900, 630}},     // above the top
        {GR_WINDOW_FRAME_NORMAL, {100, 200, 900, 800}, true, {0, 30, 800, 630}},         // at the corner
        {GR_WINDOW_FRAME_NORMAL, {0, 0, 4000, 3000}, false, {0, 30, 1920, 1080}},        // clamped to the area
        {GR_WINDOW_FRAME_NORMAL, {-2000, 100, -1200, 500}, false, {-770, 100, 30, 500}}, // kept on screen
        {GR_WINDOW_FRAME_NORMAL, {5000, 5000, 5100, 5100}, false, {1890, 1080, 1990, 1180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested.left);
        window->SetMode(GR_WINDOW_MODE_WINDOWED, c.frameKind, 0);
        GrWindowRect rect;
        window->ComputeWindowRect(&rect, c.requested, c.corner);
        EXPECT_EQ((std::vector<int32_t>{rect.left, rect.top, rect.right, rect.bottom}),
                  (std::vector<int32_t>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}));
    }
}

TEST_F(RenderWindowTest, CursorImagesFollowTheAlphaPlane) {
    GrWindow* window = Create();
    uint32_t handle = window->GetHandle();
    uint32_t colour[GR_WINDOW_CURSOR_SIZE * GR_WINDOW_CURSOR_SIZE];
    uint16_t colour565[GR_WINDOW_CURSOR_SIZE * GR_WINDOW_CURSOR_SIZE];
    uint8_t alpha[GR_WINDOW_CURSOR_SIZE * GR_WINDOW_CURSOR_SIZE];
    std::fill(std::begin(colour), std::end(colour), 0x12345678u);
    std::fill(std::begin(colour565), std::end(colour565), (uint16_t)0xF81F); // magenta
    uint32_t image[WND_CURSOR_SIZE * WND_CURSOR_SIZE];
    int hotX, hotY;
    struct Case {
        unsigned format;
        uint8_t alpha;
        uint32_t pixel;
    } const cases[] = {{0, 0x7F, 0}, {0, 0x80, 0xFF345678}, {5, 0xFF, 0xFFFF00FF}, {5, 0x00, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        std::fill(std::begin(alpha), std::end(alpha), c.alpha);
        window->SetCursorImage(c.format, c.format ? (const void*)colour565 : colour, alpha, 3, 4);
        ASSERT_TRUE(WndHeadlessGetCursor(handle, image, &hotX, &hotY));
        EXPECT_TRUE(std::all_of(std::begin(image), std::end(image), [&](uint32_t p) { return p == c.pixel; }));
        EXPECT_EQ(hotX, 3);
        EXPECT_EQ(hotY, 4);
    }
    window->SetCursorImage(2, colour, alpha, 0, 0); // no such format: no cursor of its own
    EXPECT_FALSE(WndHeadlessGetCursor(handle, image, &hotX, &hotY));
    window->SetCursorImage(0, colour, alpha, 0, 0);
    window->ResetCursor();
    EXPECT_FALSE(WndHeadlessGetCursor(handle, image, &hotX, &hotY));
}
