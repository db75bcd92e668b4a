// The native window a graphics back end draws into. A back end reaches it only through these operations and
// hears of it through its window-event procedure; every message of the window also reaches the OS input layer,
// and so the event system.
#pragma once
#include <cstdint>

struct GrWindowRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

enum : uint32_t {
    GR_WINDOW_EVENT_CREATED = 0,         // a: the GrWindow
    GR_WINDOW_EVENT_DESTROYED = 1,       // the object goes after the procedure returns
    GR_WINDOW_EVENT_MOVED = 2,           // a, b: the client area's screen position
    GR_WINDOW_EVENT_RESIZED = 3,         // a, b: client width and height (not for minimise or maximise)
    GR_WINDOW_EVENT_DISPLAY_CHANGED = 4, //
    GR_WINDOW_EVENT_FULL_SCREEN = 5,     // the maximise command, or Alt+Enter while windowed
    GR_WINDOW_EVENT_WINDOWED = 6,        // Alt+Enter in full screen
    GR_WINDOW_EVENT_TAB = 7,             // a: 1 with Shift held
    GR_WINDOW_EVENT_SYSTEM_CHAR = 8,     // a: the low byte of an Alt+key character
};

struct GrWindowEvent {
    uint32_t code;
    intptr_t a; // pointer-sized, so that the created event can carry the window
    int32_t b;
};
typedef void (*GrWindowEventProc)(const GrWindowEvent* event, void* param);

enum : uint32_t {
    GR_WINDOW_MODE_FULL_SCREEN = 0,
    GR_WINDOW_MODE_HIDDEN = 1, // also after destruction
    GR_WINDOW_MODE_WINDOWED = 2,
};

// Frame kinds of SetMode.
enum : uint32_t {
    GR_WINDOW_FRAME_NORMAL = 0,
    GR_WINDOW_FRAME_WORK_AREA = 1,
    GR_WINDOW_FRAME_MONITOR = 2,
};

// The creator's option word.
constexpr uint32_t GR_WINDOW_OPTION_OWN_CURSOR = 0x1; // the procedure answers cursor requests itself

constexpr unsigned GR_WINDOW_CURSOR_SIZE = 32;

// The operations in slot order.
class GrWindow {
public:
    // The object is freed by the window's destruction: drop every pointer to it on GR_WINDOW_EVENT_DESTROYED.
    virtual void Destroy() = 0;
    virtual uint32_t GetHandle() = 0;
    virtual uint32_t GetMonitor() = 0;
    virtual bool IsMinimized() = 0;
    // Full screen: {0, 0, full-screen size}; otherwise the client area on the screen.
    virtual void GetClientScreenRect(GrWindowRect* rect) = 0;
    // Where a window of the requested client size goes on the monitor, its caption on the work area.
    virtual void ComputeWindowRect(GrWindowRect* rect, const GrWindowRect& requested, bool placeAtCorner) = 0;
    virtual void SetFullScreenSize(unsigned width, unsigned height) = 0;
    virtual void SetMode(unsigned mode, unsigned frameKind, uint32_t parent) = 0;
    virtual void Move(int x, int y, int width, int height) = 0;
    virtual void SetTitle(const char* title) = 0;
    virtual void Show() = 0;
    virtual void ResetCursor() = 0;
    // A GR_WINDOW_CURSOR_SIZE square: colour as ARGB 8888 (format 0) or RGB 565 (format 5) words and one alpha byte
    // per pixel, rows top down; alpha below 0x80 is transparent. Another format leaves no cursor of the window's own.
    virtual void SetCursorImage(unsigned format, const void* colour, const uint8_t* alpha, int hotX, int hotY) = 0;

protected:
    ~GrWindow() = default;
};
