/*
 * Serves each window call through the X11 layer or through an in-memory headless model, chosen
 * when a call first needs to know. Both keep their windows in one table of records and their
 * messages in one queue. WndGetMessage takes queued messages first, then makes one for a due
 * timer, then waits; WndDispatchMessage finds the window's record and runs its procedure. Key and
 * button states change as messages leave the queue, so they match what the program has read. A
 * pointer to a record holds only until the table changes, so look it up again after running a
 * window procedure.
 */
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdint>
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
// A record with id 0 is a free slot. Headless ids are the slot index plus 1, so records must not
// be shifted to close a gap.
TArray<Record> s_windows;
TArray<OsInputMsg> s_posted;
uint32_t s_lastWindow;

// Headless monitor and pointer, as tests set them.
unsigned s_headlessDpi = 96;
int s_headlessCursorX;
int s_headlessCursorY;
// May name a window that is gone, since WndHeadlessActivate stores the id unchecked; WndGetFocus
// tests it before use.
uint32_t s_headlessActive;
int32_t s_headlessInsets[4];
constexpr int HEADLESS_CLIENT_WIDTH = 1024;
constexpr int HEADLESS_CLIENT_HEIGHT = 768;
constexpr int32_t HEADLESS_DESKTOP[4] = {0, 0, 1920, 1080};
// Size of the rectangle arrays that callers of Monitors provide.
constexpr unsigned MAX_MONITORS = 16;

// Keys and buttons as of the messages taken from the queue.
bool s_keyState[256];
uint32_t s_buttonState;

// Decides the backend on the first call and keeps the answer, so X11Open is not tried again after
// a failure. An empty DISPLAY counts as unset.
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
    // The cut to 32 bits wraps after about 49.7 days, which signed differences between nearby
    // times survive.
    return (unsigned)((uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000);
}

// The timer that is due first: its window and how long until it is due (0 when it is).
Record* NextTimer(int* waitMs) {
    // With no running timer the result is null and waitMs stays as the caller set it. The first
    // running timer is accepted before waitMs is read.
    Record* next = nullptr;
    unsigned now = NowMs();
    for (unsigned i = 0; i < s_windows.Count(); ++i) {
        Record& window = s_windows[i];
        if (!window.id || !window.timerMs) continue;
        // Correct across the wrap: due at 5 with now at 0xFFFFFFFB gives 10 ms left. A timer
        // already overdue gives a negative number.
        int left = (int)(window.timerDue - now);
        if (!next || left < *waitMs) {
            next = &window;
            *waitMs = left < 0 ? 0 : left;
        }
    }
    return next;
}

// Called when a message is taken, not when it is posted, so a key still waiting in the queue does
// not yet count as held. Messages sent directly with WndSendMessage do not pass through here.
void NoteTaken(const OsInputMsg& msg) {
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: s_keyState[msg.wParam & 0xFF] = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN; return;
    case WM_LBUTTONDOWN: s_buttonState |= 1u << OS_BUTTON_LEFT; return;
    case WM_LBUTTONUP: s_buttonState &= ~(1u << OS_BUTTON_LEFT); return;
    case WM_MBUTTONDOWN: s_buttonState |= 1u << OS_BUTTON_MIDDLE; return;
    case WM_MBUTTONUP: s_buttonState &= ~(1u << OS_BUTTON_MIDDLE); return;
    case WM_RBUTTONDOWN: s_buttonState |= 1u << OS_BUTTON_RIGHT; return;
    case WM_RBUTTONUP: s_buttonState &= ~(1u << OS_BUTTON_RIGHT); return;
    default: return;
    }
}

bool TakePosted(OsInputMsg* msg) {
    if (!s_posted.Count()) return false;
    *msg = s_posted[0];
    // The ordered delete keeps the remaining messages in arrival order, which key-down and key-up
    // pairs depend on.
    s_posted.DeleteOrdered(0);
    NoteTaken(*msg);
    return true;
}

// Length shared by two ranges, 0 when they merely touch: 0..1920 and 1800..2600 share 120.
int32_t Overlap(int32_t low0, int32_t high0, int32_t low1, int32_t high1) {
    int32_t low = low0 > low1 ? low0 : low1;
    int32_t high = high0 < high1 ? high0 : high1;
    return high > low ? high - low : 0;
}

// Distance from the point to the rectangle along one axis.
int64_t Gap(int32_t value, int32_t low, int32_t high) {
    return value < low ? low - value : value > high ? value - high : 0;
}

// Fills rects, which must hold MAX_MONITORS entries, and returns at least 1, so callers may use
// the first entry unchecked. If X11 lists no monitors, the whole screen stands in as one.
unsigned Monitors(int32_t (*rects)[4]) {
    unsigned count = UseX11() ? X11Monitors(rects, MAX_MONITORS) : 0;
    if (count) return count;
    if (UseX11()) {
        int width, height;
        X11ScreenSize(&width, &height);
        const int32_t screen[4] = {0, 0, width, height};
        MemCopy(rects[0], screen, sizeof screen);
    } else {
        MemCopy(rects[0], HEADLESS_DESKTOP, sizeof HEADLESS_DESKTOP);
    }
    return 1;
}

void SleepMs(int ms) {
    // Split because nanosleep wants less than a second in the nanosecond part: 1500 ms becomes 1 s
    // and 500000000 ns. A signal may end the sleep early; the loop in WndGetMessage then works out
    // the remaining wait again.
    timespec delay = {ms / 1000, (long)(ms % 1000) * 1000000};
    nanosleep(&delay, nullptr);
}

} // namespace

TArray<Record>* IWnd::Windows() {
    return &s_windows;
}

// Refuses 0 first, because free slots hold id 0 and would match. The pointer goes stale when the
// table grows or is trimmed.
Record* IWnd::Find(uint32_t window) {
    if (!window) return nullptr;
    for (unsigned i = 0; i < s_windows.Count(); ++i)
        if (s_windows[i].id == window) return &s_windows[i];
    return nullptr;
}

// Queues at most one WM_PAINT per window; a repeat is dropped and the waiting one keeps its place.
// Other messages are added even when equal. The window is not checked here, as WndDispatchMessage
// discards messages for windows that are gone.
void IWnd::Post(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    if (message == WM_PAINT) {
        for (unsigned i = 0; i < s_posted.Count(); ++i)
            if (s_posted[i].window == window && s_posted[i].message == WM_PAINT) return;
    }
    s_posted.Add({window, message, wParam, lParam, TimeGetMs()});
}

void WndUseHeadless() {
    // Several users in one process may each ask; only a switch under open windows is a mistake.
    if (s_backend == BACKEND_HEADLESS) return;
    // Reached while the backend is undecided or X11. Ids and records from one backend mean nothing
    // to the other, so no window may be open at the switch.
    ASSERT(!WndGetLast());
    s_backend = BACKEND_HEADLESS;
}

bool WndIsHeadless() {
    return !UseX11();
}

// Reads the stored choice without calling UseX11, so another thread cannot set off the opening of
// the display. While the choice is open the answer is false.
bool WndIsX11Open() {
    return s_backend == BACKEND_X11;
}

// The record enters the table before the procedure runs, so the procedure can already use the id
// in other window calls. What it returns for the two creation messages is ignored. Only the local
// copy of the record is read afterwards, since the procedure may move the table by creating
// windows.
uint32_t WndCreate(const char16_t* title, uint32_t style, int x, int y, int width, int height, WndProc proc,
                   uint32_t createParam) {
    Record record = {};
    record.proc = proc;
    record.x = x;
    record.y = y;
    record.width = width;
    record.height = height;
    StrCopy(record.text, title, WND_TEXT_CHARS);
    record.style = style;
    if (UseX11()) {
        record.id = X11Create(title, record);
        if (!record.id) return 0;
        s_windows.Add(record);
    } else {
        // Reuses the first free slot, and with it the id: after window 2 of three is destroyed,
        // the next window is 2 again. An id kept past its window's end can therefore name a
        // different one.
        unsigned slot = 0;
        while (slot < s_windows.Count() && s_windows[slot].id)
            ++slot;
        if (slot == s_windows.Count()) s_windows.Push();
        record.id = slot + 1;
        if (style & WND_STYLE_SIZEBOX) {
            record.width = HEADLESS_CLIENT_WIDTH;
            record.height = HEADLESS_CLIENT_HEIGHT;
        }
        s_windows[slot] = record;
        s_headlessActive = record.id;
    }
    s_lastWindow = record.id;
    proc(record.id, WM_NCCREATE, 0, 0);
    proc(record.id, WM_CREATE, createParam, 0);
    Post(record.id, WM_PAINT, 0, 0);
    return record.id;
}

// WM_DESTROY is delivered while the record still exists, so the procedure can still query its
// window. Messages already queued for the window stay there and are discarded at dispatch.
bool WndDestroy(uint32_t window) {
    Record* record = Find(window);
    if (!record) return false;
    WndProc proc = record->proc;
    proc(window, WM_DESTROY, 0, 0);
    // The procedure may have created windows, which can move the table.
    record = Find(window);
    // The procedure destroyed the window itself in a nested call, which has done the cleanup.
    if (!record) return true;
    if (UseX11()) X11Destroy(window);
    MemFree(record->cursor);
    *record = {};
    if (s_headlessActive == window) s_headlessActive = 0;
    // Trims free slots at the end of the table only. With windows 1, 2 and 3, destroying 2 leaves
    // a gap; destroying 3 then cuts the table to one record.
    while (s_windows.Count() && !s_windows.Top().id)
        s_windows.Trunc(s_windows.Count() - 1);
    if (s_lastWindow == window) s_lastWindow = 0;
    return true;
}

// Hands out a pointer into the record, not a copy: it is good until the title is set again or the
// table changes.
bool WndGetTitle(uint32_t window, const char16_t** title) {
    Record* record = Find(window);
    if (!record) return false;
    *title = record->text;
    return true;
}

bool WndExists(uint32_t window) {
    return Find(window) != nullptr;
}

// When the remembered window is gone, the highest occupied slot is used instead.
uint32_t WndGetLast() {
    if (Find(s_lastWindow)) return s_lastWindow;
    for (unsigned i = s_windows.Count(); i-- > 0;)
        if (s_windows[i].id) return s_windows[i].id;
    return 0;
}

bool WndPeekMessage() {
    if (UseX11()) X11Drain();
    int waitMs = 0;
    // A due timer counts as waiting but is not restarted here; that happens when WndGetMessage
    // takes it.
    return s_posted.Count() || (NextTimer(&waitMs) && !waitMs);
}

// Timer messages are made on demand and rank behind queued ones, so a full queue delays them but
// they do not pile up. With wait set, false is returned only when running headless with no timer
// and no window left.
bool WndGetMessage(OsInputMsg* msg, bool wait) {
    for (;;) {
        bool x11 = UseX11();
        if (x11) X11Drain();
        if (TakePosted(msg)) return true;
        int waitMs = 0;
        Record* timer = NextTimer(&waitMs);
        if (timer && !waitMs) {
            // Counts the new period from now, not from the missed due time: a 100 ms timer read
            // 250 ms late fires once and is next due 100 ms later.
            timer->timerDue = NowMs() + timer->timerMs;
            *msg = {timer->id, WM_TIMER, 1, 0, TimeGetMs()};
            return true;
        }
        if (!wait) return false;
        if (x11) {
            // With no timer running, -1 sets no time limit. After the wait the loop starts over
            // and looks at the queue and timers afresh.
            X11Wait(timer ? waitMs : -1);
        } else if (timer) {
            SleepMs(waitMs);
        } else {
            uint32_t last = WndGetLast();
            if (!last) return false;
            LogMsgA(LOG_TYPE_DEBUG, "Wnd: no display and no input: window %#x closes", last);
            // The next turn of the loop takes this message and returns it. A procedure that
            // ignores the close gets another at the next idle wait.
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

// Runs the procedure before returning, ahead of whatever is queued. The message carries time 0.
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

// Right and bottom are exclusive: x 100 with width 1024 gives right 1124.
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
    // Compared before the record is overwritten, so that WM_MOVE and WM_SIZE are posted only for a
    // real change. Both go through the queue, by which time the record holds the new values.
    bool moved = record->x != x || record->y != y;
    bool sized = record->width != width || record->height != height;
    record->x = x;
    record->y = y;
    record->width = width;
    record->height = height;
    if (UseX11()) X11MoveResize(*record);
    if (moved) Post(window, WM_MOVE, 0, WinMakeLong(x, y));
    if (sized) Post(window, WM_SIZE, 0, WinMakeLong(width, height));
}

void WndPresent(uint32_t window, const uint8_t* pixels, unsigned stride, unsigned width, unsigned height) {
    Record* record = Find(window);
    if (!record) return;
    // Counted under either backend; the pixels themselves are not kept.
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
    // A period of 0 marks a stopped timer in the record, so a request for 0 becomes 1 ms. Setting
    // a running timer restarts its period.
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

bool WndIsSeen(uint32_t window) {
    Record* record = Find(window);
    return record && UseX11() && !record->hidden && !record->minimized;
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

bool WndGetDisplayMode(unsigned index, unsigned* width, unsigned* height, unsigned* refreshRate) {
    if (UseX11()) return X11DisplayMode(index, width, height, refreshRate);
    static const unsigned s_modes[][2] = {{1024, 768}, {1280, 720}, {1920, 1080}};
    if (index >= sizeof s_modes / sizeof s_modes[0]) return false;
    *width = s_modes[index][0];
    *height = s_modes[index][1];
    *refreshRate = 60;
    return true;
}

unsigned WndGetDpi() {
    return UseX11() ? X11Dpi() : s_headlessDpi;
}

// The headless id is looked up because the active window may have been destroyed or never have
// existed.
uint32_t WndGetFocus() {
    return UseX11() ? X11Focus() : (Find(s_headlessActive) ? s_headlessActive : 0);
}

uint32_t WndGetForeground() {
    return WndGetFocus();
}

// With no foreground window the lookup of 0 gives null and nothing happens. The topmost flag is
// cleared as well, so a second call leaves the window alone.
void WndHideTopmost() {
    Record* record = Find(WndGetForeground());
    if (!record || !(record->style & WND_STYLE_POPUP) || !record->topmost) return;
    record->topmost = false;
    if (UseX11()) X11SetAbove(record->id, false);
    WndShow(record->id, false);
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
    // Once the backend is decided, UseX11 merely reads the atomic, which lets another thread call
    // this after WndIsX11Open has returned true.
    return UseX11() && X11KeyDown(vKey);
}

uint32_t WndScanToChar(uint32_t scan, bool extended) {
    if (!UseX11() || extended) return 0xFFFFFFFF;
    return X11ScanToChar(scan);
}

uintptr_t WndDefProc(uint32_t window, uint32_t message, uint32_t wParam, uint32_t) {
    switch (message) {
    // Sent to the window's own procedure, which can handle the command itself or pass it back
    // here.
    case WM_SYSCHAR: return WndSendMessage(window, WM_SYSCOMMAND, SC_KEYMENU, wParam);
    case WM_CLOSE: WndDestroy(window); return 0;
    case WM_SYSCOMMAND:
        // Drops the low four bits, which may carry extra data: 0xF032 still matches SC_MAXIMIZE.
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: WndMinimize(window); return 0;
        case SC_RESTORE: WndRestore(window); return 0;
        // Posted rather than destroying at once, so the procedure sees WM_CLOSE and may keep the
        // window open.
        case SC_CLOSE: Post(window, WM_CLOSE, 0, 0); return 0;
        case SC_MAXIMIZE: {
            int32_t rect[4], work[4], insets[4];
            if (!WndGetMonitorRect(WndGetMonitor(window), rect, work) || !WndGetFrameExtents(window, insets)) return 0;
            // WndMoveResize takes the client area, so the frame is subtracted: a work area of 1920
            // x 1080 at 0,0 with insets 4, 24, 4, 4 gives a client of 1912 x 1052 at 4,24.
            WndMoveResize(window, work[0] + insets[0], work[1] + insets[1], work[2] - work[0] - insets[0] - insets[2],
                          work[3] - work[1] - insets[1] - insets[3]);
            return 0;
        }
        default: return 0; // no window menu
        }
    default: return 0;
    }
}

void WndSetClassName(uint32_t window, const char* name) {
    if (Find(window) && UseX11()) X11SetClassName(window, name);
}

bool WndSetTitle(uint32_t window, const char16_t* title) {
    Record* record = Find(window);
    if (!record) return false;
    StrCopy(record->text, title, WND_TEXT_CHARS);
    // Passes on the stored copy, so the display shows the same cut title that WndGetTitle returns.
    if (UseX11()) X11SetTitle(window, record->text);
    return true;
}

// The record is updated first, so WndGetStyle and WndHideTopmost see the new state under either
// backend. X11 also needs the rectangle of the window's monitor.
void WndSetStyle(uint32_t window, uint32_t style, bool topmost) {
    Record* record = Find(window);
    if (!record) return;
    record->style = style;
    record->topmost = topmost;
    if (!UseX11()) return;
    int32_t monitor[4], work[4];
    if (!WndGetMonitorRect(WndGetMonitor(window), monitor, work)) return;
    X11SetStyle(*record, monitor);
}

uint32_t WndGetStyle(uint32_t window) {
    Record* record = Find(window);
    return record ? record->style : 0;
}

void WndSetParent(uint32_t window, uint32_t parent) {
    Record* record = Find(window);
    if (!record) return;
    record->parent = parent;
    if (UseX11()) X11SetParent(window, parent);
}

void WndShow(uint32_t window, bool show) {
    Record* record = Find(window);
    if (!record) return;
    record->hidden = !show;
    if (UseX11()) X11Show(window, show);
}

// An unknown X11 frame counts as zero insets and still succeeds; false means the window is gone.
bool WndGetFrameExtents(uint32_t window, int32_t insets[4]) {
    if (!Find(window)) return false;
    if (!UseX11())
        MemCopy(insets, s_headlessInsets, sizeof s_headlessInsets);
    else if (!X11FrameExtents(window, insets))
        MemZero(insets, 4 * sizeof(int32_t));
    return true;
}

void WndGetWorkArea(int32_t rect[4]) {
    if (UseX11() && X11WorkArea(rect)) return;
    int32_t monitors[MAX_MONITORS][4];
    Monitors(monitors);
    MemCopy(rect, monitors[0], sizeof monitors[0]);
}

// Compares the window with its frame against each monitor. A frame spanning 1800..2600 over
// monitors 0..1920 and 1920..3840 of equal height overlaps them by 120 and 680 columns, so the
// second wins.
uint32_t WndGetMonitor(uint32_t window) {
    Record* record = Find(window);
    if (!record) return 0;
    int32_t insets[4];
    WndGetFrameExtents(window, insets);
    int32_t left = record->x - insets[0], top = record->y - insets[1];
    int32_t right = record->x + record->width + insets[2], bottom = record->y + record->height + insets[3];
    int32_t monitors[MAX_MONITORS][4];
    unsigned count = Monitors(monitors);
    unsigned best = 0;
    // Below any real area, so the first monitor is accepted at once and best is valid from then
    // on.
    int64_t bestArea = -1;
    int64_t bestGap = INT64_MAX;
    for (unsigned i = 0; i < count; ++i) {
        const int32_t* m = monitors[i];
        int64_t area = (int64_t)Overlap(left, right, m[0], m[2]) * Overlap(top, bottom, m[1], m[3]);
        // Matters only while nothing overlaps; it is measured from the frame's top left corner.
        int64_t gap = Gap(left, m[0], m[2]) + Gap(top, m[1], m[3]);
        // Strict comparisons leave a tie with the earlier monitor.
        if (area > bestArea || (area == 0 && bestArea == 0 && gap < bestGap)) {
            best = i;
            bestArea = area;
            bestGap = gap;
        }
    }
    return best + 1;
}

bool WndGetMonitorRect(uint32_t monitor, int32_t rect[4], int32_t work[4]) {
    int32_t monitors[MAX_MONITORS][4];
    unsigned count = Monitors(monitors);
    if (!monitor || monitor > count) return false;
    const int32_t* m = monitors[monitor - 1];
    MemCopy(rect, m, sizeof monitors[0]);
    int32_t area[4];
    WndGetWorkArea(area);
    // Intersects the desktop-wide work area with the monitor: {0, 30, 3840, 1080} on monitor
    // {1920, 0, 3840, 1080} gives {1920, 30, 3840, 1080}.
    work[0] = area[0] > m[0] ? area[0] : m[0];
    work[1] = area[1] > m[1] ? area[1] : m[1];
    work[2] = area[2] < m[2] ? area[2] : m[2];
    work[3] = area[3] < m[3] ? area[3] : m[3];
    // A work area on another monitor leaves this one whole.
    if (work[2] <= work[0] || work[3] <= work[1]) MemCopy(work, m, sizeof monitors[0]);
    return true;
}

void WndSetCursorImage(uint32_t window, const uint32_t* argb, int hotX, int hotY) {
    Record* record = Find(window);
    if (!record) return;
    if (UseX11()) {
        X11SetCursor(record, argb, hotX, hotY);
        return;
    }
    // The record owns its copy of the pixels. The old copy is freed before the new one is read, so
    // argb must not point into it.
    MemFree(record->cursor);
    record->cursor = nullptr;
    if (!argb) return;
    unsigned bytes = WND_CURSOR_SIZE * WND_CURSOR_SIZE * 4;
    record->cursor = (uint32_t*)MemAlloc(bytes, 0, __FILE__, __LINE__);
    MemCopy(record->cursor, argb, bytes);
    record->cursorHot[0] = hotX;
    record->cursorHot[1] = hotY;
}

bool WndGetKeyState(uint32_t vKey) {
    return s_keyState[vKey & 0xFF];
}

uint32_t WndGetButtonsAsync() {
    return UseX11() ? X11Buttons() : s_buttonState;
}

void WndRegisterRawMouse() {
    if (UseX11()) X11RegisterRawMouse();
}

// The first axis decides for both whether the device is absolute. Relative motion is rounded to
// whole pixels; absolute positions are scaled to 0..65535 and must be read back as unsigned
// halves, since values above 32767 would turn negative.
void IWnd::RawMotionParams(const RawAxis axes[2], const double values[2], uint32_t* wParam, uint32_t* lParam) {
    int out[2];
    for (unsigned i = 0; i < 2; ++i) {
        if (!axes[0].absolute) {
            out[i] = (int)std::lround(values[i]);
            continue;
        }
        double range = axes[i].max - axes[i].min;
        // An empty or reversed range gives 0 instead of a division by zero. With a range of
        // 0..1000, the value 250 becomes 16383.75 and rounds to 16384.
        double scaled = range > 0 ? (values[i] - axes[i].min) / range * 65535.0 : 0;
        out[i] = (int)std::lround(scaled < 0 ? 0 : scaled > 65535 ? 65535 : scaled);
    }
    *wParam = axes[0].absolute ? 1 : 0;
    *lParam = WinMakeLong(out[0], out[1]);
}

void WndHeadlessSetFrameExtents(const int32_t insets[4]) {
    MemCopy(s_headlessInsets, insets, sizeof s_headlessInsets);
}

bool WndHeadlessGetCursor(uint32_t window, uint32_t argb[WND_CURSOR_SIZE * WND_CURSOR_SIZE], int* hotX, int* hotY) {
    Record* record = Find(window);
    if (!record || !record->cursor) return false;
    MemCopy(argb, record->cursor, WND_CURSOR_SIZE * WND_CURSOR_SIZE * 4);
    *hotX = record->cursorHot[0];
    *hotY = record->cursorHot[1];
    return true;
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

// Changes the id alone and sends no activation or focus messages; a test that needs them posts
// them itself.
void WndHeadlessActivate(uint32_t window) {
    s_headlessActive = window;
}

// For a window that is gone the result is 0 and the sizes are left untouched; before the first
// present they are 0.
unsigned WndHeadlessLastPresent(uint32_t window, unsigned* width, unsigned* height) {
    Record* record = Find(window);
    if (!record) return 0;
    *width = record->presentWidth;
    *height = record->presentHeight;
    return record->presentCount;
}
