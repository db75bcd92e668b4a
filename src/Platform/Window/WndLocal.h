#pragma once
#include "Base/Rtl/Array.h"
#include "Platform/Window/Wnd.h"

namespace IWnd {

struct Record {
    uint32_t id; // 0: a free slot
    WndProc proc;
    int x; // client area in screen pixels
    int y;
    int width;
    int height;
    unsigned timerMs; // 0: no timer
    unsigned timerDue;
    bool minimized;
    unsigned presentCount;
    unsigned presentWidth;
    unsigned presentHeight;
    char16_t text[WND_TEXT_CHARS];
};

TArray<Record>* Windows();
Record* Find(uint32_t window);
// Queues a message unless an equal paint message is waiting already.
void Post(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam);

// The X11 side; only called when X11Open() succeeded.
bool X11Open();
uint32_t X11Create(const char16_t* title, int x, int y, int width, int height);
void X11Destroy(uint32_t window);
void X11SetTitle(uint32_t window, const char16_t* title);
// Turns every waiting X event into posted messages; true when any came.
bool X11Drain();
// Waits for X events at most timeoutMs (negative: without limit).
void X11Wait(int timeoutMs);
void X11MoveResize(uint32_t window, int x, int y, int width, int height);
void X11Present(uint32_t window, const uint8_t* pixels, unsigned stride, unsigned width, unsigned height);
void X11Minimize(uint32_t window);
void X11Restore(uint32_t window);
void X11ScreenSize(int* width, int* height);
unsigned X11Dpi();
uint32_t X11Focus();
bool X11CursorPos(int* x, int* y);
void X11SetCursorPos(int x, int y);
void X11ShowCursor(bool show);
void X11Clip(const int32_t* rect);
bool X11KeyDown(uint32_t vKey);
uint32_t X11ScanToChar(uint32_t scan);

} // namespace IWnd
