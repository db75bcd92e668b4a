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
    uint32_t style;
    bool topmost;
    uint32_t parent;
    bool hidden;
    bool maximized;        // X11: as the window manager last said
    unsigned long xCursor; // X11: the cursor defined for the window, 0 none
    uint32_t* cursor;      // headless: the last cursor image, null none
    int cursorHot[2];
    char16_t text[WND_TEXT_CHARS];
};

TArray<Record>* Windows();
Record* Find(uint32_t window);
// Queues a message unless an equal paint message is waiting already.
void Post(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam);

// The X11 side; only called when X11Open() succeeded.
bool X11Open();
// Raw motion of one device as WM_INPUT parameters: an absolute device's position scaled from its range to
// 0..65535, else the motion in pixels.
struct RawAxis {
    bool absolute;
    double min;
    double max;
};
void RawMotionParams(const RawAxis axes[2], const double values[2], uint32_t* wParam, uint32_t* lParam);
uint32_t X11Create(const char16_t* title, const Record& record);
void X11SetTitle(uint32_t window, const char16_t* title);
void X11SetClassName(uint32_t window, const char* name);
void X11SetStyle(const Record& record, const int32_t monitor[4]);
void X11SetParent(uint32_t window, uint32_t parent);
void X11Show(uint32_t window, bool show);
void X11SetAbove(uint32_t window, bool above);
bool X11FrameExtents(uint32_t window, int32_t insets[4]);
bool X11WorkArea(int32_t rect[4]);
// Monitor rectangles from XRandR, at most max; 0 when it has none to tell.
unsigned X11Monitors(int32_t (*rects)[4], unsigned max);
void X11SetCursor(Record* record, const uint32_t* argb, int hotX, int hotY);
uint32_t X11Buttons();
void X11RegisterRawMouse();
void X11Destroy(uint32_t window);
// Turns every waiting X event into posted messages; true when any came.
bool X11Drain();
// Waits for X events at most timeoutMs (negative: without limit).
void X11Wait(int timeoutMs);
void X11MoveResize(const Record& record);
void X11Present(uint32_t window, const uint8_t* pixels, unsigned stride, unsigned width, unsigned height);
void X11Minimize(uint32_t window);
void X11Restore(uint32_t window);
void X11ScreenSize(int* width, int* height);
bool X11DisplayMode(unsigned index, unsigned* width, unsigned* height, unsigned* refreshRate);
unsigned X11Dpi();
uint32_t X11Focus();
bool X11CursorPos(int* x, int* y);
void X11SetCursorPos(int x, int y);
void X11ShowCursor(bool show);
void X11Clip(const int32_t* rect);
bool X11KeyDown(uint32_t vKey);
uint32_t X11ScanToChar(uint32_t scan);

} // namespace IWnd
