// The window system under the program's windows: X11 (Xlib) when DISPLAY names a display that opens, else a
// headless window object that sends the same messages. Windows are 32-bit ids (the X11 window id, or the
// headless slot + 1); 0 is none. Messages carry the ids and parameters of Platform/WinMsg. One thread at a time.
#pragma once
#include <cstdint>

#include "Base/Os/OsInput.h"

typedef uintptr_t (*WndProc)(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam);

// Window styles. With a caption a window is decorated; with the sizing border the user may resize it; a pop-up
// covers its monitor (full screen); a child lies inside its parent.
enum : uint32_t {
    WND_STYLE_MAXIMIZEBOX = 0x00010000,
    WND_STYLE_MINIMIZEBOX = 0x00020000,
    WND_STYLE_SIZEBOX = 0x00040000,
    WND_STYLE_SYSMENU = 0x00080000,
    WND_STYLE_CAPTION = 0x00C00000,
    WND_STYLE_OVERLAPPEDWINDOW = 0x00CF0000,
    WND_STYLE_VISIBLE = 0x10000000,
    WND_STYLE_CHILD = 0x40000000,
    WND_STYLE_POPUP = 0x80000000,
};

constexpr unsigned WND_CURSOR_SIZE = 32;

// The rectangle is the client area in screen pixels; without a display a sizable window gets a 1024 x 768
// client, as a window manager would choose. WM_NCCREATE and WM_CREATE (with createParam as first parameter)
// reach proc before this returns.
uint32_t WndCreate(const char16_t* title, uint32_t style, int x, int y, int width, int height, WndProc proc,
                   uint32_t createParam);
// The window's title, cut to WND_TEXT_CHARS - 1 characters. Each false for a window that does not exist.
constexpr unsigned WND_TEXT_CHARS = 256;
bool WndGetTitle(uint32_t window, const char16_t** title);
// Sends WM_DESTROY; false for a window that does not exist (any more).
bool WndDestroy(uint32_t window);
bool WndExists(uint32_t window);
// The most recent window that still exists, 0 when none.
uint32_t WndGetLast();

// True when a message is waiting (due timers included); touches nothing else.
bool WndPeekMessage();
// Takes the next message; with wait, blocks until there is one. A headless wait with nothing scripted and no
// timer running closes the most recent window (WM_CLOSE), as a person would.
bool WndGetMessage(OsInputMsg* msg, bool wait);
uintptr_t WndDispatchMessage(const OsInputMsg& msg);
uintptr_t WndSendMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam);
void WndPostMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam);

// What the system does with a message the procedure leaves: a system character opens the window menu
// (WM_SYSCOMMAND with SC_KEYMENU and the character), the maximise and minimise commands change the window, a
// close destroys it.
uintptr_t WndDefProc(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam);

// The class name that window managers group windows by (WM_CLASS).
void WndSetClassName(uint32_t window, const char* name);
bool WndSetTitle(uint32_t window, const char16_t* title);
// Changes the frame and the full-screen state; topmost keeps the window above others. Size and place stay.
void WndSetStyle(uint32_t window, uint32_t style, bool topmost);
uint32_t WndGetStyle(uint32_t window);
// 0: a top-level window again.
void WndSetParent(uint32_t window, uint32_t parent);
void WndShow(uint32_t window, bool show);
// The frame around the client area {left, top, right, bottom}; 0 where no window manager tells it.
bool WndGetFrameExtents(uint32_t window, int32_t insets[4]);
// The desktop area outside panels and docks, {left, top, right, bottom}.
void WndGetWorkArea(int32_t rect[4]);
// Monitors are ids from 1; the one that holds most of the window, else the nearest. 0 when the window is gone.
uint32_t WndGetMonitor(uint32_t window);
// The monitor's rectangle and the part of the work area on it.
bool WndGetMonitorRect(uint32_t monitor, int32_t rect[4], int32_t work[4]);
// A WND_CURSOR_SIZE square of ARGB pixels, rows top down, alpha 0 or 255; null hides the pointer over the window.
void WndSetCursorImage(uint32_t window, const uint32_t* argb, int hotX, int hotY);
// A key as of the key messages taken from the queue so far (the virtual key without side).
bool WndGetKeyState(uint32_t vKey);
// Mouse buttons held now, bit 1 << button (0 left, 1 middle, 2 right, 3 and 4 extra); without a display, as of
// the button messages taken so far.
uint32_t WndGetButtonsAsync();
// Raw mouse motion reaches the focus window as WM_INPUT: first parameter 1 for an absolute device (the second
// holds x and y as 0..65535 of the device's range), else 0 and the motion in pixels as signed halves.
void WndRegisterRawMouse();

bool WndGetClientSize(uint32_t window, int* width, int* height);
// {left, top, right, bottom} of the client area in screen pixels.
bool WndGetClientRectScreen(uint32_t window, int32_t rect[4]);
bool WndScreenToClient(uint32_t window, int* x, int* y);
void WndMoveResize(uint32_t window, int x, int y, int width, int height);
// Shows width x height of top-down rows of 24-bit pixels (bytes blue, green, red), stride pixels a row.
void WndPresent(uint32_t window, const uint8_t* pixels, unsigned stride, unsigned width, unsigned height);
void WndInvalidate(uint32_t window);
// One timer per window: WM_TIMER with first parameter 1 every period.
void WndSetTimer(uint32_t window, unsigned ms);
void WndKillTimer(uint32_t window);
bool WndIsMinimized(uint32_t window);
// Shown, not minimized, on a display: false for every headless window.
bool WndIsSeen(uint32_t window);
void WndMinimize(uint32_t window);
void WndRestore(uint32_t window);

void WndGetScreenSize(int* width, int* height);
// Display mode n of the screen (XRandR's modes in the server's order, each size and rate once); false past the
// last.
bool WndGetDisplayMode(unsigned index, unsigned* width, unsigned* height, unsigned* refreshRate);
// Smaller of the horizontal and vertical DPI of the primary monitor.
unsigned WndGetDpi();
uint32_t WndGetFocus();
uint32_t WndGetForeground();
// The foreground window, when it is a pop-up kept above the others, leaves the top band and is hidden, neither
// moved nor resized; any other window stays as it is.
void WndHideTopmost();
bool WndGetCursorPos(int* x, int* y);
void WndSetCursorPos(int x, int y);
void WndShowCursor(bool show);
// Confines the pointer to a screen rectangle; null frees it.
void WndClipCursor(const int32_t* rect);
// Whether a virtual key is held now; false without a display.
bool WndIsKeyDownAsync(uint32_t vKey);
// Any thread, and it never opens the display: true once the X11 window system is in use. WndIsKeyDownAsync may
// then be asked from another thread too.
bool WndIsX11Open();
// The character of a set-1 scan code on the current keyboard group; 0xFFFFFFFF without a display.
uint32_t WndScanToChar(uint32_t scan, bool extended);
bool WndIsHeadless();

// Tests: the headless window object even where a display is set; only while no window exists.
void WndUseHeadless();
// Headless only, for tests: queue a message, set the monitor, activate a window, read what was presented.
void WndHeadlessPost(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam);
void WndHeadlessSetDpi(unsigned dpi);
void WndHeadlessSetCursorPos(int x, int y);
void WndHeadlessActivate(uint32_t window);
void WndHeadlessSetFrameExtents(const int32_t insets[4]);
// The window's cursor as WndSetCursorImage left it; false when it has none.
bool WndHeadlessGetCursor(uint32_t window, uint32_t argb[WND_CURSOR_SIZE * WND_CURSOR_SIZE], int* hotX, int* hotY);
// How often the window was presented, and the size of the last one.
unsigned WndHeadlessLastPresent(uint32_t window, unsigned* width, unsigned* height);
