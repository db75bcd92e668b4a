// The window system under the program's windows: X11 (Xlib) when DISPLAY names a display that opens, else a
// headless window object that sends the same messages. Windows are 32-bit ids (the X11 window id, or the
// headless slot + 1); 0 is none. Messages carry the ids and parameters of Platform/WinMsg. One thread at a time.
#pragma once
#include <cstdint>

#include "Base/Os/OsInput.h"

typedef uintptr_t (*WndProc)(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam);

enum : uint32_t {
    WND_STYLE_SYSMENU = 0x00080000,
};

// The rectangle is the client area in screen pixels. WM_NCCREATE and WM_CREATE (with createParam as first
// parameter) reach proc before this returns.
uint32_t WndCreate(const char16_t* title, uint32_t style, int x, int y, int width, int height, WndProc proc,
                   uint32_t createParam);
// The window's text (its title), cut to WND_TEXT_CHARS - 1 characters. Each false for a window that does not exist.
constexpr unsigned WND_TEXT_CHARS = 256;
bool WndGetText(uint32_t window, const char16_t** text);
bool WndSetText(uint32_t window, const char16_t* text);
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
void WndMinimize(uint32_t window);
void WndRestore(uint32_t window);

void WndGetScreenSize(int* width, int* height);
// Smaller of the horizontal and vertical DPI of the primary monitor.
unsigned WndGetDpi();
uint32_t WndGetFocus();
uint32_t WndGetForeground();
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
// How often the window was presented, and the size of the last one.
unsigned WndHeadlessLastPresent(uint32_t window, unsigned* width, unsigned* height);
