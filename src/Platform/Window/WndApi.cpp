#include <time.h>

#include <atomic>
#include <cstdlib>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/WndLocal.h"

using namespace IWnd;

namespace {

enum : int { BACKEND_UNKNOWN, BACKEND_HEADLESS, BACKEND_X11 };

// Atomic for the one reader on another thread (WndIsX11Open); it is decided on the window thread.
std::atomic<int> s_backend = BACKEND_UNKNOWN;
TArray<Record> s_windows;
TArray<OsInputMsg> s_posted;
uint32_t s_lastWindow;

// Headless monitor and pointer, as tests set them.
unsigned s_headlessDpi = 96;
int s_headlessCursorX;
int s_headlessCursorY;
uint32_t s_headlessActive;

bool UseX11() {
    if (s_backend == BACKEND_UNKNOWN) {
        const char* display = getenv("DISPLAY");
        s_backend = (display && *display && X11Open()) ? BACKEND_X11 : BACKEND_HEADLESS;
    }
    return s_backend == BACKEND_X11;
}

// Monotonic milliseconds; timers compare them by signed difference.
unsigned NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (unsigned)((uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000);
}

// The timer that is due first: its window and how long until it is due (0 when it is).
Record* NextTimer(int* waitMs) {
    Record* next = nullptr;
    unsigned now = NowMs();
    for (unsigned i = 0; i < s_windows.Count(); ++i) {
        Record& window = s_windows[i];
        if (!window.id || !window.timerMs) continue;
        int left = (int)(window.timerDue - now);
        if (!next || left < *waitMs) {
            next = &window;
            *waitMs = left < 0 ? 0 : left;
        }
    }
    return next;
}

bool TakePosted(OsInputMsg* msg) {
    if (!s_posted.Count()) return false;
    *msg = s_posted[0];
    s_posted.DeleteOrdered(0);
    return true;
}

void SleepMs(int ms) {
    timespec delay = {ms / 1000, (long)(ms % 1000) * 1000000};
    nanosleep(&delay, nullptr);
}

} // namespace

TArray<Record>* IWnd::Windows() {
    return &s_windows;
}

Record* IWnd::Find(uint32_t window) {
    if (!window) return nullptr;
    for (unsigned i = 0; i < s_windows.Count(); ++i)
        if (s_windows[i].id == window) return &s_windows[i];
    return nullptr;
}

void IWnd::Post(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    if (message == WM_PAINT) {
        for (unsigned i = 0; i < s_posted.Count(); ++i)
            if (s_posted[i].window == window && s_posted[i].message == WM_PAINT) return;
    }
    s_posted.Add({window, message, wParam, lParam, TimeGetMs()});
}

void WndUseHeadless() {
    ASSERT(!WndGetLast());
    s_backend = BACKEND_HEADLESS;
}

bool WndIsHeadless() {
    return !UseX11();
}

bool WndIsX11Open() {
    return s_backend == BACKEND_X11;
}

uint32_t WndCreate(const char16_t* title, uint32_t, int x, int y, int width, int height, WndProc proc,
                   uint32_t createParam) {
    Record record = {};
    record.proc = proc;
    record.x = x;
    record.y = y;
    record.width = width;
    record.height = height;
    StrCopy(record.text, title, WND_TEXT_CHARS);
    if (UseX11()) {
        record.id = X11Create(title, x, y, width, height);
        if (!record.id) return 0;
        s_windows.Add(record);
    } else {
        unsigned slot = 0;
        while (slot < s_windows.Count() && s_windows[slot].id)
            ++slot;
        if (slot == s_windows.Count()) s_windows.Push();
        record.id = slot + 1;
        s_windows[slot] = record;
        s_headlessActive = record.id;
    }
    s_lastWindow = record.id;
    proc(record.id, WM_NCCREATE, 0, 0);
    proc(record.id, WM_CREATE, createParam, 0);
    Post(record.id, WM_PAINT, 0, 0);
    return record.id;
}

bool WndDestroy(uint32_t window) {
    Record* record = Find(window);
    if (!record) return false;
    WndProc proc = record->proc;
    proc(window, WM_DESTROY, 0, 0);
    // The procedure may have created windows, which can move the table.
    record = Find(window);
    if (!record) return true;
    if (UseX11()) X11Destroy(window);
    record->id = 0;
    if (s_headlessActive == window) s_headlessActive = 0;
    while (s_windows.Count() && !s_windows.Top().id)
        s_windows.Trunc(s_windows.Count() - 1);
    if (s_lastWindow == window) s_lastWindow = 0;
    return true;
}

bool WndGetText(uint32_t window, const char16_t** text) {
    Record* record = Find(window);
    if (!record) return false;
    *text = record->text;
    return true;
}

bool WndSetText(uint32_t window, const char16_t* text) {
    Record* record = Find(window);
    if (!record) return false;
    StrCopy(record->text, text, WND_TEXT_CHARS);
    if (UseX11()) X11SetTitle(window, record->text);
    return true;
}

bool WndExists(uint32_t window) {
    return Find(window) != nullptr;
}

uint32_t WndGetLast() {
    if (Find(s_lastWindow)) return s_lastWindow;
    for (unsigned i = s_windows.Count(); i-- > 0;)
        if (s_windows[i].id) return s_windows[i].id;
    return 0;
}

bool WndPeekMessage() {
    if (UseX11()) X11Drain();
    int waitMs = 0;
    return s_posted.Count() || (NextTimer(&waitMs) && !waitMs);
}

bool WndGetMessage(OsInputMsg* msg, bool wait) {
    for (;;) {
        bool x11 = UseX11();
        if (x11) X11Drain();
        if (TakePosted(msg)) return true;
        int waitMs = 0;
        Record* timer = NextTimer(&waitMs);
        if (timer && !waitMs) {
            timer->timerDue = NowMs() + timer->timerMs;
            *msg = {timer->id, WM_TIMER, 1, 0, TimeGetMs()};
            return true;
        }
        if (!wait) return false;
        if (x11) {
            X11Wait(timer ? waitMs : -1);
        } else if (timer) {
            SleepMs(waitMs);
        } else {
            uint32_t last = WndGetLast();
            if (!last) return false;
            LogMsgA(LOG_TYPE_DEBUG, "Wnd: no display and no input: window %#x closes", last);
            Post(last, WM_CLOSE, 0, 0);
        }
    }
}

uintptr_t WndDispatchMessage(const OsInputMsg& msg) {
    Record* record = Find(msg.window);
    if (!record) {
        LogMsgA(LOG_TYPE_DEBUG, "Wnd: message %#x for window %#x that is gone", msg.message, msg.window);
        return 0;
    }
    return record->proc(msg.window, msg.message, msg.wParam, msg.lParam);
}

uintptr_t WndSendMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    return WndDispatchMessage({window, message, wParam, lParam, 0});
}

void WndPostMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    Post(window, message, wParam, lParam);
}

bool WndGetClientSize(uint32_t window, int* width, int* height) {
    Record* record = Find(window);
    if (!record) return false;
    *width = record->width;
    *height = record->height;
    return true;
}

bool WndGetClientRectScreen(uint32_t window, int32_t rect[4]) {
    Record* record = Find(window);
    if (!record) return false;
    rect[0] = record->x;
    rect[1] = record->y;
    rect[2] = record->x + record->width;
    rect[3] = record->y + record->height;
    return true;
}

bool WndScreenToClient(uint32_t window, int* x, int* y) {
    Record* record = Find(window);
    if (!record) return false;
    *x -= record->x;
    *y -= record->y;
    return true;
}

void WndMoveResize(uint32_t window, int x, int y, int width, int height) {
    Record* record = Find(window);
    if (!record) return;
    bool moved = record->x != x || record->y != y;
    bool sized = record->width != width || record->height != height;
    record->x = x;
    record->y = y;
    record->width = width;
    record->height = height;
    if (UseX11()) X11MoveResize(window, x, y, width, height);
    if (moved) Post(window, WM_MOVE, 0, WinMakeLong(x, y));
    if (sized) Post(window, WM_SIZE, 0, WinMakeLong(width, height));
}

void WndPresent(uint32_t window, const uint8_t* pixels, unsigned stride, unsigned width, unsigned height) {
    Record* record = Find(window);
    if (!record) return;
    ++record->presentCount;
    record->presentWidth = width;
    record->presentHeight = height;
    if (UseX11()) X11Present(window, pixels, stride, width, height);
}

void WndInvalidate(uint32_t window) {
    if (Find(window)) Post(window, WM_PAINT, 0, 0);
}

void WndSetTimer(uint32_t window, unsigned ms) {
    Record* record = Find(window);
    if (!record) return;
    record->timerMs = ms ? ms : 1;
    record->timerDue = NowMs() + record->timerMs;
}

void WndKillTimer(uint32_t window) {
    if (Record* record = Find(window)) record->timerMs = 0;
}

bool WndIsMinimized(uint32_t window) {
    Record* record = Find(window);
    return record && record->minimized;
}

void WndMinimize(uint32_t window) {
    Record* record = Find(window);
    if (!record) return;
    record->minimized = true;
    if (UseX11()) X11Minimize(window);
}

void WndRestore(uint32_t window) {
    Record* record = Find(window);
    if (!record) return;
    record->minimized = false;
    if (UseX11()) X11Restore(window);
}

void WndGetScreenSize(int* width, int* height) {
    if (UseX11()) {
        X11ScreenSize(width, height);
        return;
    }
    *width = 1920;
    *height = 1080;
}

unsigned WndGetDpi() {
    return UseX11() ? X11Dpi() : s_headlessDpi;
}

uint32_t WndGetFocus() {
    return UseX11() ? X11Focus() : (Find(s_headlessActive) ? s_headlessActive : 0);
}

uint32_t WndGetForeground() {
    return WndGetFocus();
}

bool WndGetCursorPos(int* x, int* y) {
    if (UseX11()) return X11CursorPos(x, y);
    *x = s_headlessCursorX;
    *y = s_headlessCursorY;
    return true;
}

void WndSetCursorPos(int x, int y) {
    if (UseX11()) {
        X11SetCursorPos(x, y);
        return;
    }
    s_headlessCursorX = x;
    s_headlessCursorY = y;
}

void WndShowCursor(bool show) {
    if (UseX11()) X11ShowCursor(show);
}

void WndClipCursor(const int32_t* rect) {
    if (UseX11()) X11Clip(rect);
}

bool WndIsKeyDownAsync(uint32_t vKey) {
    return UseX11() && X11KeyDown(vKey);
}

uint32_t WndScanToChar(uint32_t scan, bool extended) {
    if (!UseX11() || extended) return 0xFFFFFFFF;
    return X11ScanToChar(scan);
}

void WndHeadlessPost(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    Post(window, message, wParam, lParam);
}

void WndHeadlessSetDpi(unsigned dpi) {
    s_headlessDpi = dpi;
}

void WndHeadlessSetCursorPos(int x, int y) {
    s_headlessCursorX = x;
    s_headlessCursorY = y;
}

void WndHeadlessActivate(uint32_t window) {
    s_headlessActive = window;
}

unsigned WndHeadlessLastPresent(uint32_t window, unsigned* width, unsigned* height) {
    Record* record = Find(window);
    if (!record) return 0;
    *width = record->presentWidth;
    *height = record->presentHeight;
    return record->presentCount;
}
