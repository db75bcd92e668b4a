#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/WndLocal.h"

using namespace IWnd;

namespace {

Display* s_display;
Atom s_deleteAtom;
Cursor s_blankCursor;
uint32_t s_focus;
uint32_t s_grabWindow;
// X11 key codes held now, so that auto-repeat presses carry the repeat bit.
bool s_held[256];

enum : uint32_t {
    MK_LBUTTON = 0x1,
    MK_RBUTTON = 0x2,
    MK_SHIFT = 0x4,
    MK_CONTROL = 0x8,
    MK_MBUTTON = 0x10,
};

// Set-1 scan codes of the evdev codes above the main block, all extended (0: no such key).
uint32_t ExtendedScan(unsigned evdev) {
    switch (evdev) {
    case 96: return 0x1C;  // pad Enter
    case 97: return 0x1D;  // right Ctrl
    case 98: return 0x35;  // pad divide
    case 99: return 0x37;  // Print Screen
    case 100: return 0x38; // right Alt
    case 102: return 0x47; // Home
    case 103: return 0x48; // Up
    case 104: return 0x49; // Page Up
    case 105: return 0x4B; // Left
    case 106: return 0x4D; // Right
    case 107: return 0x4F; // End
    case 108: return 0x50; // Down
    case 109: return 0x51; // Page Down
    case 110: return 0x52; // Insert
    case 111: return 0x53; // Delete
    case 125: return 0x5B; // left logo
    case 126: return 0x5C; // right logo
    case 127: return 0x5D; // menu
    default: return 0;
    }
}

// The key-message second parameter of an X11 key code (evdev code + 8), without the transition bits.
uint32_t KeyLParam(unsigned keycode, uint32_t* vKey) {
    unsigned evdev = keycode >= 8 ? keycode - 8 : 0;
    uint32_t scan = 0;
    bool extended = false;
    if (evdev < 0x59) {
        scan = evdev;
        extended = evdev == 0x45; // Num Lock is reported as extended
    } else if ((scan = ExtendedScan(evdev)) != 0) {
        extended = true;
    }
    *vKey = evdev == 99 ? (uint32_t)VK_SNAPSHOT : OsInputScanToVirtualKey(scan);
    return (scan << KEY_LPARAM_SCAN_SHIFT) | (extended ? KEY_LPARAM_EXTENDED : 0) | 1;
}

uint32_t KeysymToUcs(KeySym keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return (uint32_t)keysym;
    if ((keysym & 0xFF000000) == 0x01000000) return (uint32_t)(keysym & 0x00FFFFFF);
    switch (keysym) {
    case 0xFF08: return 8;  // BackSpace
    case 0xFF09: return 9;  // Tab
    case 0xFF0D: return 13; // Return
    case 0xFF1B: return 27; // Escape
    case 0xFF8D: return 13; // pad Enter
    default: return 0;
    }
}

uint32_t MouseKeys(unsigned state) {
    uint32_t keys = 0;
    if (state & Button1Mask) keys |= MK_LBUTTON;
    if (state & Button2Mask) keys |= MK_MBUTTON;
    if (state & Button3Mask) keys |= MK_RBUTTON;
    if (state & ShiftMask) keys |= MK_SHIFT;
    if (state & ControlMask) keys |= MK_CONTROL;
    return keys;
}

void PostKey(const XKeyEvent& event, bool down, bool repeat) {
    uint32_t vKey;
    uint32_t lParam = KeyLParam(event.keycode, &vKey);
    bool alt = (event.state & Mod1Mask) || vKey == VK_MENU || vKey == VK_F10;
    uint32_t message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    if (repeat || !down) lParam |= KEY_LPARAM_REPEAT;
    if (!down) lParam |= KEY_LPARAM_UP;
    uint32_t window = (uint32_t)event.window;
    Post(window, message, vKey, lParam);
    // Characters follow their key-down; with Alt they are system characters, which nothing reads.
    if (!down || alt) return;
    XKeyEvent copy = event;
    KeySym keysym = NoSymbol;
    char text[8];
    int bytes = XLookupString(&copy, text, sizeof text, &keysym, nullptr);
    uint32_t ch = KeysymToUcs(keysym);
    if (!ch && bytes == 1) ch = (uint8_t)text[0];
    if (!ch) return;
    if (ch > 0xFFFF) {
        ch -= 0x10000;
        Post(window, WM_CHAR, 0xD800 + (ch >> 10), lParam);
        Post(window, WM_CHAR, 0xDC00 + (ch & 0x3FF), lParam);
    } else {
        Post(window, WM_CHAR, ch, lParam);
    }
}

void PostButton(const XButtonEvent& event, bool down) {
    uint32_t window = (uint32_t)event.window;
    uint32_t keys = MouseKeys(event.state);
    uint32_t pos = WinMakeLong(event.x, event.y);
    switch (event.button) {
    case Button1: Post(window, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, keys, pos); return;
    case Button2: Post(window, down ? WM_MBUTTONDOWN : WM_MBUTTONUP, keys, pos); return;
    case Button3: Post(window, down ? WM_RBUTTONDOWN : WM_RBUTTONUP, keys, pos); return;
    case Button4:
    case Button5:
        // Wheel notches come as presses; the message carries screen coordinates.
        if (down)
            Post(window, WM_MOUSEWHEEL, WinMakeLong((int)keys, event.button == Button4 ? 120 : -120),
                 WinMakeLong(event.x_root, event.y_root));
        return;
    case 8:
    case 9:
        Post(window, down ? WM_XBUTTONDOWN : WM_XBUTTONUP, WinMakeLong((int)keys, event.button == 8 ? 1 : 2), pos);
        return;
    default: return;
    }
}

void UpdateGeometry(uint32_t window) {
    Record* record = Find(window);
    if (!record) return;
    ::Window root, child;
    int x, y;
    unsigned width, height, border, depth;
    if (!XGetGeometry(s_display, window, &root, &x, &y, &width, &height, &border, &depth)) return;
    XTranslateCoordinates(s_display, window, root, 0, 0, &x, &y, &child);
    if (x != record->x || y != record->y) {
        record->x = x;
        record->y = y;
        Post(window, WM_MOVE, 0, WinMakeLong(x, y));
    }
    if ((int)width != record->width || (int)height != record->height) {
        record->width = (int)width;
        record->height = (int)height;
        Post(window, WM_SIZE, 0, WinMakeLong((int)width, (int)height));
    }
}

void Translate(XEvent* event) {
    uint32_t window = (uint32_t)event->xany.window;
    if (!Find(window)) return;
    switch (event->type) {
    case KeyPress: {
        unsigned keycode = event->xkey.keycode & 0xFF;
        PostKey(event->xkey, true, s_held[keycode]);
        s_held[keycode] = true;
        return;
    }
    case KeyRelease: {
        // Auto-repeat comes as a release and a press at the same time: only the press is kept.
        if (XEventsQueued(s_display, QueuedAfterReading)) {
            XEvent next;
            XPeekEvent(s_display, &next);
            if (next.type == KeyPress && next.xkey.keycode == event->xkey.keycode && next.xkey.time == event->xkey.time)
                return;
        }
        s_held[event->xkey.keycode & 0xFF] = false;
        PostKey(event->xkey, false, false);
        return;
    }
    case ButtonPress:
    case ButtonRelease: PostButton(event->xbutton, event->type == ButtonPress); return;
    case MotionNotify:
        Post(window, WM_MOUSEMOVE, MouseKeys(event->xmotion.state), WinMakeLong(event->xmotion.x, event->xmotion.y));
        return;
    case LeaveNotify:
        if (event->xcrossing.mode == NotifyNormal) Post(window, WM_MOUSELEAVE, 0, 0);
        return;
    case FocusIn:
        if (!s_focus) Post(window, WM_ACTIVATEAPP, 1, 0);
        s_focus = window;
        Post(window, WM_ACTIVATE, 1, 0);
        Post(window, WM_SETFOCUS, 0, 0);
        return;
    case FocusOut:
        if (s_focus == window) s_focus = 0;
        Post(window, WM_KILLFOCUS, 0, 0);
        Post(window, WM_ACTIVATE, 0, 0);
        if (!s_focus) Post(window, WM_ACTIVATEAPP, 0, 0);
        return;
    case Expose:
        if (!event->xexpose.count) Post(window, WM_PAINT, 0, 0);
        return;
    case ConfigureNotify: UpdateGeometry(window); return;
    case MapNotify: Find(window)->minimized = false; return;
    case UnmapNotify: Find(window)->minimized = true; return;
    case ClientMessage:
        if ((Atom)event->xclient.data.l[0] == s_deleteAtom) Post(window, WM_CLOSE, 0, 0);
        return;
    default: return;
    }
}

int IgnoreErrors(Display*, XErrorEvent* error) {
    LogMsgA(LOG_TYPE_DEBUG, "Wnd: X error %u on request %u", error->error_code, error->request_code);
    return 0;
}

// A fixed-size dialog: the window manager keeps the requested position and size.
void SetFixedPlacement(::Window window, int x, int y, int width, int height) {
    XSizeHints hints = {};
    hints.flags = PPosition | PMinSize | PMaxSize;
    hints.x = x;
    hints.y = y;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints(s_display, window, &hints);
}

} // namespace

bool IWnd::X11Open() {
    XInitThreads();
    s_display = XOpenDisplay(nullptr);
    if (!s_display) {
        LogMsgA(LOG_TYPE_ERROR, "Wnd: cannot open display \"%s\"; windows are headless", getenv("DISPLAY"));
        return false;
    }
    XSetErrorHandler(IgnoreErrors);
    XrmInitialize();
    s_deleteAtom = XInternAtom(s_display, "WM_DELETE_WINDOW", False);
    Bool supported;
    XkbSetDetectableAutoRepeat(s_display, True, &supported);
    return true;
}

uint32_t IWnd::X11Create(const char16_t* title, int x, int y, int width, int height) {
    int screen = DefaultScreen(s_display);
    ::Window window =
        XCreateSimpleWindow(s_display, RootWindow(s_display, screen), x, y, (unsigned)width, (unsigned)height, 0,
                            BlackPixel(s_display, screen), WhitePixel(s_display, screen));
    if (!window) return 0;
    XSelectInput(s_display, window,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     LeaveWindowMask | FocusChangeMask | ExposureMask | StructureNotifyMask);
    XSetWMProtocols(s_display, window, &s_deleteAtom, 1);
    X11SetTitle((uint32_t)window, title);
    SetFixedPlacement(window, x, y, width, height);
    XMapWindow(s_display, window);
    XFlush(s_display);
    return (uint32_t)window;
}

void IWnd::X11SetTitle(uint32_t window, const char16_t* title) {
    char utf8[512];
    StrToUtf8(utf8, sizeof utf8, title);
    XStoreName(s_display, window, utf8);
    XChangeProperty(s_display, window, XInternAtom(s_display, "_NET_WM_NAME", False),
                    XInternAtom(s_display, "UTF8_STRING", False), 8, PropModeReplace, (const unsigned char*)utf8,
                    (int)strlen(utf8));
    XFlush(s_display);
}

void IWnd::X11Destroy(uint32_t window) {
    if (s_focus == window) s_focus = 0;
    if (s_grabWindow == window) {
        XUngrabPointer(s_display, CurrentTime);
        s_grabWindow = 0;
    }
    XDestroyWindow(s_display, window);
    XFlush(s_display);
}

bool IWnd::X11Drain() {
    bool any = false;
    while (XPending(s_display)) {
        XEvent event;
        XNextEvent(s_display, &event);
        Translate(&event);
        any = true;
    }
    return any;
}

void IWnd::X11Wait(int timeoutMs) {
    XFlush(s_display);
    if (XPending(s_display)) return;
    pollfd fd = {ConnectionNumber(s_display), POLLIN, 0};
    poll(&fd, 1, timeoutMs);
}

void IWnd::X11MoveResize(uint32_t window, int x, int y, int width, int height) {
    SetFixedPlacement(window, x, y, width, height);
    XMoveResizeWindow(s_display, window, x, y, (unsigned)width, (unsigned)height);
    XFlush(s_display);
}

void IWnd::X11Present(uint32_t window, const uint8_t* pixels, unsigned stride, unsigned width, unsigned height) {
    int screen = DefaultScreen(s_display);
    Visual* visual = DefaultVisual(s_display, screen);
    int depth = DefaultDepth(s_display, screen);
    if (depth != 24 && depth != 32) {
        LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, "Wnd: screen depth %d cannot show native windows", depth);
        return;
    }
    uint32_t* data = (uint32_t*)MemAlloc(width * height * 4, 0, __FILE__, __LINE__);
    for (unsigned row = 0; row < height; ++row) {
        const uint8_t* source = pixels + (size_t)row * stride * 3;
        for (unsigned column = 0; column < width; ++column, source += 3)
            data[row * width + column] = ((uint32_t)source[2] << 16) | ((uint32_t)source[1] << 8) | source[0];
    }
    XImage* image = XCreateImage(s_display, visual, (unsigned)depth, ZPixmap, 0, (char*)data, width, height, 32, 0);
    if (image) {
        XPutImage(s_display, window, DefaultGC(s_display, screen), image, 0, 0, 0, 0, width, height);
        image->data = nullptr;
        XDestroyImage(image);
    }
    MemFree(data);
    XFlush(s_display);
}

void IWnd::X11Minimize(uint32_t window) {
    XIconifyWindow(s_display, window, DefaultScreen(s_display));
    XFlush(s_display);
}

void IWnd::X11Restore(uint32_t window) {
    XMapRaised(s_display, window);
    XFlush(s_display);
}

void IWnd::X11ScreenSize(int* width, int* height) {
    int screen = DefaultScreen(s_display);
    *width = DisplayWidth(s_display, screen);
    *height = DisplayHeight(s_display, screen);
}

unsigned IWnd::X11Dpi() {
    if (const char* resources = XResourceManagerString(s_display)) {
        XrmDatabase database = XrmGetStringDatabase(resources);
        char* type = nullptr;
        XrmValue value = {};
        unsigned dpi = 0;
        if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
            dpi = (unsigned)std::lround(atof(value.addr));
        XrmDestroyDatabase(database);
        if (dpi) return dpi;
    }
    int screen = DefaultScreen(s_display);
    int widthMm = DisplayWidthMM(s_display, screen);
    int heightMm = DisplayHeightMM(s_display, screen);
    if (widthMm <= 0 || heightMm <= 0) return 96;
    long dpiX = std::lround(DisplayWidth(s_display, screen) * 25.4 / widthMm);
    long dpiY = std::lround(DisplayHeight(s_display, screen) * 25.4 / heightMm);
    long dpi = dpiX < dpiY ? dpiX : dpiY;
    return dpi > 0 ? (unsigned)dpi : 96;
}

uint32_t IWnd::X11Focus() {
    ::Window focus;
    int revert;
    XGetInputFocus(s_display, &focus, &revert);
    return Find((uint32_t)focus) ? (uint32_t)focus : 0;
}

bool IWnd::X11CursorPos(int* x, int* y) {
    ::Window root, child;
    int windowX, windowY;
    unsigned mask;
    return XQueryPointer(s_display, DefaultRootWindow(s_display), &root, &child, x, y, &windowX, &windowY, &mask);
}

void IWnd::X11SetCursorPos(int x, int y) {
    XWarpPointer(s_display, None, DefaultRootWindow(s_display), 0, 0, 0, 0, x, y);
    XFlush(s_display);
}

void IWnd::X11ShowCursor(bool show) {
    uint32_t focus = X11Focus();
    if (!focus) return;
    if (show) {
        XUndefineCursor(s_display, focus);
    } else {
        if (!s_blankCursor) {
            static const char empty[8] = {};
            Pixmap pixmap = XCreateBitmapFromData(s_display, focus, empty, 8, 8);
            XColor black = {};
            s_blankCursor = XCreatePixmapCursor(s_display, pixmap, pixmap, &black, &black, 0, 0);
            XFreePixmap(s_display, pixmap);
        }
        XDefineCursor(s_display, focus, s_blankCursor);
    }
    XFlush(s_display);
}

// X11 confines the pointer to a window, not a rectangle: the focus window's client area is what callers ask.
void IWnd::X11Clip(const int32_t* rect) {
    if (rect) {
        uint32_t focus = X11Focus();
        if (focus && XGrabPointer(s_display, focus, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                  GrabModeAsync, GrabModeAsync, focus, None, CurrentTime) == GrabSuccess)
            s_grabWindow = focus;
    } else if (s_grabWindow) {
        XUngrabPointer(s_display, CurrentTime);
        s_grabWindow = 0;
    }
    XFlush(s_display);
}

bool IWnd::X11KeyDown(uint32_t vKey) {
    // Both keys of the pair (left, right) count, as the system's state of the combined key does.
    unsigned keycodes[2];
    switch (vKey) {
    case VK_MENU: keycodes[0] = 64, keycodes[1] = 108; break;
    case VK_CONTROL: keycodes[0] = 37, keycodes[1] = 105; break;
    case VK_SHIFT: keycodes[0] = 50, keycodes[1] = 62; break;
    case VK_SPACE: keycodes[0] = keycodes[1] = 65; break;
    case VK_RIGHT: keycodes[0] = keycodes[1] = 114; break;
    case 'D': keycodes[0] = keycodes[1] = 40; break; // the watchdog's chord
    case 'L': keycodes[0] = keycodes[1] = 46; break;
    default: return false;
    }
    char keys[32];
    XQueryKeymap(s_display, keys);
    for (unsigned keycode : keycodes)
        if (keys[keycode / 8] & (1 << (keycode % 8))) return true;
    return false;
}

uint32_t IWnd::X11ScanToChar(uint32_t scan) {
    XkbStateRec state;
    unsigned group = XkbGetState(s_display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    KeySym keysym = XkbKeycodeToKeysym(s_display, (KeyCode)(scan + 8), (int)group, 0);
    return KeysymToUcs(keysym);
}
