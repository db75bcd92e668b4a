#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/Window/Linux/Win32Window.h"
#include "Platform/Window/Wnd.h"
#include "Support/EventRun.h"
#include "Support/WaitUntil.h"
#include "Support/Xvfb.h"

namespace win32_window_x11_test {

namespace {

std::vector<std::string> s_lines; // window events ("W<code> a b") and input events, in the order they came

void OnWindowEvent(const GrWindowEvent* event, void*) {
    intptr_t a = event->code == GR_WINDOW_EVENT_CREATED ? 1 : event->a;
    s_lines.push_back("W" + std::to_string(event->code) + " " + std::to_string(a) + " " + std::to_string(event->b));
}

void Fail(int code, const char* what) {
    fprintf(stderr, "%s; lines:", what);
    for (const std::string& line : s_lines)
        fprintf(stderr, " [%s]", line.c_str());
    fprintf(stderr, "\n");
    _exit(code); // the event context is still alive: the exit-time shutdown would report that instead
}

// Steps the context until a line starts with the prefix, at most 20 seconds; the line, or empty.
std::string PumpUntil(CEventRun& run, const std::string& prefix) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        for (const std::string& line : s_lines)
            if (line.compare(0, prefix.size(), prefix) == 0) return line;
        if (std::chrono::steady_clock::now() > deadline || !run.Alive()) return "";
        run.Step();
        for (const std::string& line : run.Take())
            s_lines.push_back(line);
        usleep(2000);
    }
}

// The driver's next client message on the root window, within 5 seconds.
bool WaitStateRequest(Display* driver, ::Window window, Atom state) {
    Atom netState = XInternAtom(driver, "_NET_WM_STATE", False);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(driver)) {
            XEvent event;
            XNextEvent(driver, &event);
            if (event.type == ClientMessage && event.xclient.window == window &&
                event.xclient.message_type == netState && event.xclient.data.l[0] == 1 &&
                (Atom)event.xclient.data.l[1] == state)
                return true;
        }
        pollfd fd = {ConnectionNumber(driver), POLLIN, 0};
        poll(&fd, 1, 50);
    }
    return false;
}

// The pointer's cursor as the server shows it: every pixel must equal the value.
// The window's own connection sets the cursor, so the server may answer this one first: it waits for the image.
bool CursorIs(Display* driver, unsigned long pixel) {
    return WaitUntil([&] {
        XSync(driver, False);
        XFixesCursorImage* image = XFixesGetCursorImage(driver);
        if (!image) return false;
        bool same = image->width == WND_CURSOR_SIZE && image->height == WND_CURSOR_SIZE;
        for (unsigned i = 0; same && i < WND_CURSOR_SIZE * WND_CURSOR_SIZE; ++i)
            same = (image->pixels[i] & 0xFFFFFFFF) == pixel;
        XFree(image);
        return same;
    });
}

void SendKey(Display* driver, ::Window window, unsigned keycode, unsigned state) {
    XEvent event = {};
    event.xkey.type = KeyPress;
    event.xkey.display = driver;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(driver);
    event.xkey.same_screen = True;
    event.xkey.keycode = keycode;
    event.xkey.state = state;
    XSendEvent(driver, window, True, KeyPressMask, &event);
    XFlush(driver);
}

void SendDelete(Display* driver, ::Window window) {
    XEvent close = {};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(driver, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = (long)XInternAtom(driver, "WM_DELETE_WINDOW", False);
    XSendEvent(driver, window, False, NoEventMask, &close);
    XFlush(driver);
}

// Runs in a child process with DISPLAY set, so the window system picks X11 from the start.
void RunRenderWindowUnderX11(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    Display* driver = XOpenDisplay(display.c_str());
    if (!driver) exit(2);
    // Hears the requests a window manager would get, without being one.
    XSelectInput(driver, DefaultRootWindow(driver), SubstructureNotifyMask);
    CEventRun run;
    if (WndIsHeadless()) Fail(3, "no X11 display");

    GrWindow* window = Win32WindowCreate("Vandrel", 0, OnWindowEvent, nullptr);
    if (!window) Fail(4, "no window");
    uint32_t handle = window->GetHandle();
    XClassHint hint = {};
    if (!XGetClassHint(driver, handle, &hint) || strcmp(hint.res_class, "Quillmere_Dx_Window_Class")) Fail(5, "class");
    XFree(hint.res_name);
    XFree(hint.res_class);
    // Static gravity: the position asked for is the client area's, whatever frame a window manager adds.
    XSizeHints hints = {};
    long supplied = 0;
    if (!XGetWMNormalHints(driver, handle, &hints, &supplied) || !(hints.flags & PWinGravity) ||
        hints.win_gravity != StaticGravity || !(hints.flags & PPosition))
        Fail(21, "static gravity");
    std::string dpi = std::to_string(WndGetDpi());
    if (PumpUntil(run, "DPI_CHANGED") != "DPI_CHANGED " + dpi + " " + dpi) Fail(6, "first DPI");

    // Alt+Enter from the keyboard: a system character, then the request for full screen.
    SendKey(driver, handle, 36, Mod1Mask);
    if (PumpUntil(run, "W5").empty()) Fail(7, "Alt+Enter");
    if (std::find(s_lines.begin(), s_lines.end(), "W8 13 0") == s_lines.end()) Fail(8, "system character");
    window->SetFullScreenSize(1024, 768);
    window->SetMode(GR_WINDOW_MODE_FULL_SCREEN, GR_WINDOW_FRAME_NORMAL, 0);
    if (!WaitStateRequest(driver, handle, XInternAtom(driver, "_NET_WM_STATE_FULLSCREEN", False)))
        Fail(9, "full-screen request");

    // The cursor the server shows over the window, read back.
    XWarpPointer(driver, None, handle, 0, 0, 0, 0, 100, 100);
    uint32_t colour[GR_WINDOW_CURSOR_SIZE * GR_WINDOW_CURSOR_SIZE];
    uint8_t alpha[GR_WINDOW_CURSOR_SIZE * GR_WINDOW_CURSOR_SIZE];
    std::fill(std::begin(colour), std::end(colour), 0x00345678u);
    std::fill(std::begin(alpha), std::end(alpha), (uint8_t)0x80);
    window->SetCursorImage(0, colour, alpha, 1, 1);
    if (!CursorIs(driver, 0xFF345678)) Fail(10, "opaque cursor");
    std::fill(std::begin(alpha), std::end(alpha), (uint8_t)0x7F);
    window->SetCursorImage(0, colour, alpha, 1, 1);
    if (!CursorIs(driver, 0)) Fail(11, "transparent cursor");

    // Buttons held now, as the server has them.
    XTestFakeButtonEvent(driver, 3, True, CurrentTime);
    XSync(driver, False);
    if (WndGetButtonsAsync() != 1u << 2) Fail(12, "right button down");
    XTestFakeButtonEvent(driver, 3, False, CurrentTime);
    XSync(driver, False);
    if (WndGetButtonsAsync() != 0) Fail(13, "button up");

    // Raw motion while the mouse is captured: relative to the client size.
    XSetInputFocus(driver, handle, RevertToPointerRoot, CurrentTime);
    XSync(driver, False);
    if (PumpUntil(run, "FOCUS_GAINED").empty()) Fail(14, "focus");
    if (!OsInputCaptureMouse()) Fail(15, "capture");
    XTestFakeRelativeMotionEvent(driver, 10, 5, CurrentTime);
    XSync(driver, False);
    std::string motion = PumpUntil(run, "MOUSE_MOVE_RELATIVE");
    float dx = 0, dy = 0;
    if (sscanf(motion.c_str(), "MOUSE_MOVE_RELATIVE 5 0 %f %f", &dx, &dy) != 2) Fail(16, "raw motion");
    int width, height;
    WndGetClientSize(handle, &width, &height);
    if (std::fabs(dx * (float)width - 10) > 1 || std::fabs(dy * (float)height + 5) > 1) Fail(17, "raw motion size");
    OsInputReleaseMouse();

    // A second window closed by the window manager goes at the next pump; the program runs on.
    GrWindow* second = Win32WindowCreate("Second", 0, OnWindowEvent, nullptr);
    uint32_t secondHandle = second->GetHandle();
    s_lines.clear();
    SendDelete(driver, secondHandle);
    if (PumpUntil(run, "W1").empty() || WndExists(secondHandle)) Fail(18, "close at the next pump");

    // The first one's close is left unread in the input queue: the third flip after it destroys the window,
    // and the quit of the last window follows at the next pump.
    s_lines.clear();
    SendDelete(driver, handle);
    bool quit = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (s_lines.empty() && std::chrono::steady_clock::now() < deadline) {
        while (OsInputPumpMessage(&quit)) {
        }
        for (unsigned flip = 0; flip < 3; ++flip)
            OsInputQueueFlip(handle);
        usleep(2000);
    }
    if (s_lines != std::vector<std::string>{"W1 0 0"} || WndExists(handle)) Fail(19, "pending close");
    if (PumpUntil(run, "QUIT").empty()) Fail(20, "quit");

    XCloseDisplay(driver);
    _exit(0);
}

} // namespace

TEST(RenderWindowX11, UnderXvfb) {
    XvfbRunChild("VANDREL_TEST_XVFB", RunRenderWindowUnderX11);
}

} // namespace win32_window_x11_test
