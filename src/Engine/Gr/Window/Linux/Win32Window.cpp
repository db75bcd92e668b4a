/*
 * Puts a render window on the platform's window layer and turns its messages into the owner's
 * window events. Creation parks the new object in a static pointer, the creation message ties it
 * to its native handle, and from then on the window procedure finds it by that handle in a shared
 * list. Each later message is first translated for the owner, then offered to the input layer, and
 * last given default processing. The destruction message frees the object, so code that runs after
 * an owner callback must look the object up again. A shared count of windows that are not hidden
 * decides when the program quits.
 */
#include "Engine/Gr/Window/Linux/Win32Window.h"

#include <new>

#include "Base/Os/Linux/Ime/Ime.h"
#include "Base/Os/OsApp.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"

namespace {

constexpr char WINDOW_CLASS[] = "Quillmere_Dx_Window_Class";
constexpr unsigned TITLE_CHARS = 256;
constexpr unsigned CURSOR_PIXELS = GR_WINDOW_CURSOR_SIZE * GR_WINDOW_CURSOR_SIZE;

// No member has an initialiser; the creation function allocates zeroed memory and then sets the
// fields that need another value.
struct Win32Window final : GrWindow {
    uint32_t option;
    GrWindowEventProc eventProc;
    void* eventParam;
    uint32_t mode;
    uint32_t frameKind;
    uint32_t window; // 0 before creation and once Destroy began
    uint32_t native; // the native window for the procedure, kept until the object goes
    uint32_t parent;
    // True while an image set by SetCursorImage is in place, so that ResetCursor can skip the
    // native call otherwise.
    bool hasCursor;
    uint32_t fullScreenSize[2];
    // Read from the native window after creation. The top inset is the caption height that
    // ComputeWindowRect keeps free above the client area.
    int32_t insets[4]; // left, top, right, bottom
    uint32_t dpi;

    void Destroy() override;
    uint32_t GetHandle() override { return window; }
    uint32_t GetMonitor() override { return WndGetMonitor(native); }
    bool IsMinimized() override { return WndIsMinimized(native); }
    void GetClientScreenRect(GrWindowRect* rect) override;
    void ComputeWindowRect(GrWindowRect* rect, const GrWindowRect& requested, bool placeAtCorner) override;
    void SetFullScreenSize(unsigned width, unsigned height) override {
        fullScreenSize[0] = width;
        fullScreenSize[1] = height;
    }
    void SetMode(unsigned mode, unsigned frameKind, uint32_t parent) override;
    void Move(int x, int y, int width, int height) override;
    void SetTitle(const char* title) override;
    // SetMode carries the visible bit over unchanged, so a switch to or from hidden takes effect
    // on the screen here.
    void Show() override { WndShow(native, mode != GR_WINDOW_MODE_HIDDEN); }
    void ResetCursor() override;
    void SetCursorImage(unsigned format, const void* colour, const uint8_t* alpha, int hotX, int hotY) override;
};

// Windows that are not hidden: the last one to go ends the program.
unsigned s_liveWindows;
// Holds the objects from their creation message until just before they are freed; being found here
// is what proves that an object still exists.
TArray<Win32Window*> s_objects;
Win32Window* s_creating; // handed to the procedure's creation message
// The input-method layer serves one window at a time: the first render window made while it was free.
uint32_t s_imeWindow;
// Cleared when the window that holds the input method goes, so that the next creation initialises
// the layer again.
bool s_imePrepared;

Win32Window* FindObject(uint32_t native) {
    for (unsigned i = 0; i < s_objects.Count(); ++i)
        if (s_objects[i]->native == native) return s_objects[i];
    return nullptr;
}

// Calls the owner synchronously. The owner may destroy the window inside the call, which frees the
// object before this returns.
void Notify(Win32Window* object, uint32_t code, intptr_t a = 0, int32_t b = 0) {
    GrWindowEvent event = {code, a, b};
    object->eventProc(&event, object->eventParam);
}

// The confinement belongs to the whole desktop, not to one window; without a client rectangle the
// cursor is released rather than left confined to an old area.
void ClipToClient(Win32Window* object, bool clip) {
    int32_t rect[4];
    if (clip && WndGetClientRectScreen(object->native, rect))
        WndClipCursor(rect);
    else
        WndClipCursor(nullptr);
}

void OnDestroy(Win32Window* object) {
    // A hidden window already left the count in SetMode, so it must not be subtracted twice. The
    // mode changes before the owner hears of the destruction.
    if (object->mode != GR_WINDOW_MODE_HIDDEN) {
        object->mode = GR_WINDOW_MODE_HIDDEN;
        ASSERT(s_liveWindows);
        if (!--s_liveWindows) WndPostMessage(0, WM_QUIT, 0, 0);
    }
    if (s_imeWindow == object->native) {
        ImeShutdown(object->native);
        s_imeWindow = 0;
        s_imePrepared = false;
    }
    // The object is still listed and intact here, so the owner can still read from it while it
    // drops its pointers.
    Notify(object, GR_WINDOW_EVENT_DESTROYED);
    WndClipCursor(nullptr);
    // The entry must go before the memory does, because FindObject reads the handle of the entries
    // it passes.
    for (unsigned i = 0; i < s_objects.Count(); ++i)
        if (s_objects[i] == object) s_objects.DeleteOrdered(i);
    // The object was built by placement new in MemAlloc memory, so it is destroyed and freed in
    // two steps.
    object->~Win32Window();
    MemFree(object);
}

// Sets handled when the message needs no default processing; the result is the procedure's answer.
uintptr_t Handle(Win32Window* object, uint32_t message, uint32_t wParam, uint32_t lParam, bool* handled) {
    switch (message) {
    // The halves are signed because a client area can lie left of or above the origin: a low half
    // of 0xFFF6 is -10.
    case WM_MOVE: Notify(object, GR_WINDOW_EVENT_MOVED, WinLowSigned(lParam), WinHighSigned(lParam)); return 0;
    case WM_SIZE:
        // Width is the low half and height the high one: 0x02D00500 is 1280 by 720. Skipping
        // SIZE_MAXIMIZED also keeps the message that Move sends in full screen from coming back to
        // the owner as a resize.
        if (wParam != SIZE_MINIMIZED && wParam != SIZE_MAXIMIZED)
            Notify(object, GR_WINDOW_EVENT_RESIZED, lParam & 0xFFFF, (int32_t)(lParam >> 16));
        return 0;
    case WM_CLOSE: *handled = true; return 0; // the OS input layer destroys it when it reads the close
    // The answer 1 says that the background is already erased, which keeps default processing from
    // painting over the rendered picture.
    case WM_ERASEBKGND: *handled = true; return 1;
    // Confines the cursor when the program becomes active in full screen, and releases it on
    // deactivation or in another mode.
    case WM_ACTIVATEAPP: ClipToClient(object, wParam && object->mode == GR_WINDOW_MODE_FULL_SCREEN); return 0;
    case WM_SETCURSOR: *handled = (object->option & GR_WINDOW_OPTION_OWN_CURSOR) != 0; return *handled;
    case WM_DISPLAYCHANGE: Notify(object, GR_WINDOW_EVENT_DISPLAY_CHANGED); return 0;
    case WM_NCHITTEST:
        *handled = object->mode == GR_WINDOW_MODE_FULL_SCREEN;
        return *handled; // all of it is client area
    case WM_CHAR:
        if (wParam == '\t') Notify(object, GR_WINDOW_EVENT_TAB, WndGetKeyState(VK_SHIFT) ? 1 : 0);
        return 0;
    case WM_SYSCHAR: Notify(object, GR_WINDOW_EVENT_SYSTEM_CHAR, wParam & 0xFF); return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command itself, so 0xF032 from a double click
        // on the caption must still match SC_MAXIMIZE, 0xF030.
        switch (wParam & 0xFFF0) {
        case SC_MAXIMIZE:
            // A minimised window is restored first, so that the owner switches to full screen from
            // a window that is back on the screen.
            if (WndIsMinimized(object->native)) WndRestore(object->native);
            Notify(object, GR_WINDOW_EVENT_FULL_SCREEN);
            *handled = true;
            return 0;
        case SC_KEYMENU:
            // The window has no menu: Alt+Enter toggles full screen, any other key does nothing.
            if (lParam == '\r' && object->mode == GR_WINDOW_MODE_WINDOWED) Notify(object, GR_WINDOW_EVENT_FULL_SCREEN);
            if (lParam == '\r' && object->mode == GR_WINDOW_MODE_FULL_SCREEN) Notify(object, GR_WINDOW_EVENT_WINDOWED);
            *handled = true;
            return 0;
        default: return 0;
        }
    case WM_DPICHANGED: {
        // The platform suggests no rectangle: the window keeps its place.
        unsigned x = wParam & 0xFFFF, y = wParam >> 16;
        object->dpi = x < y ? x : y;
        return 0;
    }
    default: return 0;
    }
}

uintptr_t Win32WindowProc(uint32_t native, uint32_t message, uint32_t wParam, uint32_t lParam) {
    // The destructor puts the caller's floating-point precision back on each return path; the
    // owner's callbacks run inside this scope too.
    struct Precision {
        unsigned previous = OsFpuSetPrecision(0);
        ~Precision() { OsFpuSetPrecision(previous); }
    } precision;
    // WndCreate has not returned yet, so the object learns its handle here. The owner therefore
    // receives the window before Win32WindowCreate returns it, and before the frame insets are
    // read.
    if (message == WM_CREATE && s_creating) {
        Win32Window* object = s_creating;
        s_creating = nullptr;
        object->window = object->native = native;
        s_objects.Add(object);
        // The cast to the base class comes first, so that the receiver can turn the integer
        // straight back into a GrWindow pointer.
        Notify(object, GR_WINDOW_EVENT_CREATED, (intptr_t)(GrWindow*)object);
        return 0;
    }
    Win32Window* object = FindObject(native);
    if (!object) return WndDefProc(native, message, wParam, lParam);
    // Destruction is dealt with apart from Handle, because the object no longer exists for the
    // steps below.
    if (message == WM_DESTROY) {
        OnDestroy(object);
        return 0;
    }
    bool handled = false;
    uintptr_t result = Handle(object, message, wParam, lParam, &handled);
    // The owner's event procedure may have destroyed the window meanwhile.
    object = FindObject(native);
    if (!object) return result;
    // The input layer is asked even when Handle marked the message as handled: a close depends on
    // it. A true result ends processing, and messages of hidden windows bypass the layer.
    if (object->mode != GR_WINDOW_MODE_HIDDEN && OsInputPostRaw(native, message, wParam, lParam)) return result;
    if (handled) return result;
    return WndDefProc(native, message, wParam, lParam);
}

// Only the first Destroy reaches the native window: a handler of its destruction may call it again.
void Win32Window::Destroy() {
    ResetCursor();
    // The handle is copied because destroying the native window can free this object; no member
    // may be touched after WndDestroy.
    uint32_t native = window;
    window = 0;
    if (native) WndDestroy(native);
}

void Win32Window::GetClientScreenRect(GrWindowRect* rect) {
    if (mode == GR_WINDOW_MODE_FULL_SCREEN) {
        *rect = {0, 0, (int32_t)fullScreenSize[0], (int32_t)fullScreenSize[1]};
        return;
    }
    // Starts at zero so that a query which fails without writing gives an empty rectangle.
    int32_t client[4] = {};
    WndGetClientRectScreen(native, client);
    *rect = {client[0], client[1], client[2], client[3]};
}

void Win32Window::ComputeWindowRect(GrWindowRect* rect, const GrWindowRect& requested, bool placeAtCorner) {
    int32_t area[4];
    WndGetWorkArea(area);
    int32_t monitor[4], work[4];
    bool found = WndGetMonitorRect(WndGetMonitor(native), monitor, work);
    // Without a monitor the full-screen size stands in for its rectangle, and the general work
    // area for its own.
    if (!found) {
        int32_t whole[4] = {0, 0, (int32_t)fullScreenSize[0], (int32_t)fullScreenSize[1]};
        MemCopy(monitor, whole, sizeof whole);
        MemCopy(work, area, sizeof area);
    }
    // The two filling frame kinds ignore the requested rectangle and the corner flag.
    if (frameKind == GR_WINDOW_FRAME_WORK_AREA) {
        *rect = {work[0], work[1], work[2], work[3]};
        return;
    }
    if (frameKind == GR_WINDOW_FRAME_MONITOR) {
        *rect = {monitor[0], monitor[1], monitor[2], monitor[3]};
        return;
    }
    // A child window has no caption, so nothing is kept free above it.
    int32_t inset = parent ? 0 : insets[1];
    int32_t workWidth = work[2] - work[0];
    int32_t areaWidth = area[2] - area[0];
    int32_t width = requested.right - requested.left;
    int32_t widest = workWidth > areaWidth ? workWidth : areaWidth;
    if (width > widest) width = widest;
    int32_t height = requested.bottom - requested.top;
    // With a work area from 0 to 1040 and an inset of 30, a requested height of 1080 becomes 1010;
    // placed at the corner, the client area then runs from 30 to 1040.
    if (height > work[3] - work[1] - inset) height = work[3] - work[1] - inset;
    int32_t left, top;
    if (placeAtCorner) {
        left = work[0];
        top = work[1] + inset;
    } else {
        // The caption stays on the work area, and at least the inset's width of the window on screen.
        left = requested.left;
        if (found) {
            // With a work area from 0 to 1920, an inset of 30 and a width of 800, left is held
            // between -770 and 1890, so 30 pixels stay in view at either side.
            if (left < work[0] + inset - width) left = work[0] + inset - width;
            if (left > work[2] - inset) left = work[2] - inset;
        }
        top = requested.top > work[1] + inset ? requested.top : work[1] + inset;
        // The caption lies above top, so even at this limit it occupies the last rows of the work
        // area.
        if (top > work[3]) top = work[3];
    }
    *rect = {left, top, left + width, top + height};
}

void Win32Window::SetMode(unsigned newMode, unsigned newFrameKind, uint32_t newParent) {
    // The count follows changes between hidden and not hidden alone; a switch between windowed and
    // full screen leaves it as it is. Hiding the last window here posts no quit, unlike destroying
    // it.
    if (mode == GR_WINDOW_MODE_HIDDEN && newMode != GR_WINDOW_MODE_HIDDEN) ++s_liveWindows;
    if (mode != GR_WINDOW_MODE_HIDDEN && newMode == GR_WINDOW_MODE_HIDDEN) --s_liveWindows;
    mode = newMode;
    frameKind = newFrameKind;
    if (parent && !newParent) WndSetParent(native, 0);
    parent = newParent;
    // WndSetStyle is given a complete style, so the visible bit has to be carried over or a shown
    // window would lose it.
    uint32_t visible = WndGetStyle(native) & WND_STYLE_VISIBLE;
    // A parent outranks the mode: the window takes the child style even when full screen is asked
    // for. A hidden window without a parent keeps its style.
    if (parent) {
        WndSetParent(native, parent);
        WndSetStyle(native, WND_STYLE_CHILD | visible, false);
    } else if (mode == GR_WINDOW_MODE_FULL_SCREEN) {
        WndSetStyle(native, WND_STYLE_POPUP | WND_STYLE_SYSMENU | visible, true);
    } else if (mode == GR_WINDOW_MODE_WINDOWED) {
        // Releases the confinement that activation in full screen may have left behind.
        WndClipCursor(nullptr);
        uint32_t frame = frameKind == GR_WINDOW_FRAME_NORMAL ? (uint32_t)WND_STYLE_OVERLAPPEDWINDOW : 0u;
        WndSetStyle(native, frame | visible, false);
    }
}

void Win32Window::Move(int x, int y, int width, int height) {
    if (mode == GR_WINDOW_MODE_FULL_SCREEN) {
        // The window stays; the new size still reaches the input layer.
        WndSendMessage(native, WM_SIZE, SIZE_MAXIMIZED, WinMakeLong(width, height));
        return;
    }
    // A decorated window's rectangle is its client area, which the window layer places; a frameless or child
    // window's is the whole window, which is its client area.
    WndMoveResize(native, x, y, width, height);
}

void Win32Window::SetTitle(const char* title) {
    char16_t wide[TITLE_CHARS];
    StrAnsiToUnicode(wide, title, TITLE_CHARS);
    WndSetTitle(native, wide);
}

void Win32Window::ResetCursor() {
    if (!hasCursor) return;
    hasCursor = false;
    WndSetCursorImage(native, nullptr, 0, 0);
}

void Win32Window::SetCursorImage(unsigned format, const void* colour, const uint8_t* alpha, int hotX, int hotY) {
    // Runs before the format check, so that an unsupported format also removes the previous image.
    ResetCursor();
    if (format != 0 && format != 5) return;
    uint32_t argb[CURSOR_PIXELS];
    for (unsigned i = 0; i < CURSOR_PIXELS; ++i) {
        uint32_t rgb;
        if (format == 0) {
            // Copying bytes puts no alignment demand on the colour data. The top byte is dropped
            // because the separate alpha array decides transparency.
            MemCopy(&rgb, (const uint8_t*)colour + 4 * i, 4);
            rgb &= 0xFFFFFF;
        } else {
            uint16_t pixel;
            MemCopy(&pixel, (const uint8_t*)colour + 2 * i, 2);
            uint32_t r = (pixel >> 11) & 0x1F, g = (pixel >> 5) & 0x3F, b = pixel & 0x1F;
            // Repeating the high bits in the low ones stretches each channel over the full range:
            // red 31 gives 248 | 7 = 255, and red 16 gives 128 | 4 = 132.
            rgb = ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
        }
        // The cursor has no partial transparency: alpha 0x7F gives an all-zero pixel, 0x80 an
        // opaque one.
        argb[i] = alpha[i] < 0x80 ? 0 : 0xFF000000 | rgb;
    }
    WndSetCursorImage(native, argb, hotX, hotY);
    hasCursor = true;
}

} // namespace

GrWindow* Win32WindowCreate(const char* title, uint32_t option, GrWindowEventProc eventProc, void* eventParam) {
    ASSERT(eventProc);
    int32_t area[4];
    WndGetWorkArea(area);
    if (!s_imePrepared) {
        ImeInitialize();
        s_imePrepared = true;
    }

    Win32Window* object = new (MemAlloc(sizeof(Win32Window), MEM_ZERO, __FILE__, __LINE__)) Win32Window;
    object->option = option;
    object->eventProc = eventProc;
    object->eventParam = eventParam;
    object->mode = GR_WINDOW_MODE_WINDOWED;
    object->frameKind = GR_WINDOW_FRAME_NORMAL;
    object->dpi = 96;
    // Counted before the native window exists, because the owner can already change the mode or
    // destroy the window during the created event.
    ++s_liveWindows;

    char16_t wide[TITLE_CHARS];
    StrAnsiToUnicode(wide, title, TITLE_CHARS);
    s_creating = object;
    uint32_t native = WndCreate(wide, WND_STYLE_OVERLAPPEDWINDOW | WND_STYLE_VISIBLE, area[0], area[1],
                                area[2] - area[0], area[3] - area[1], Win32WindowProc, 0);
    if (!native) {
        LogMsgA(LOG_TYPE_ERROR, "Render window: the native window could not be made");
        // Cleared so that a later creation message cannot pick up the object freed below.
        s_creating = nullptr;
        --s_liveWindows;
        object->~Win32Window();
        MemFree(object);
        return nullptr;
    }
    WndSetClassName(native, WINDOW_CLASS);
    WndSetCursorImage(native, nullptr, 0, 0); // the class cursor is blank

    if (!s_imeWindow) {
        ImeAttachWindow(native);
        s_imeWindow = native;
    }
    OsInputRegisterRawMouse();
    WndGetFrameExtents(native, object->insets);
    object->dpi = WndGetDpi();
    // Both halves carry the same value, so 96 is queued as 0x00600060. It goes straight into the
    // input queue, not through the window procedure.
    OsInputQueueAdd({native, WM_DPICHANGED, WinMakeLong((int)object->dpi, (int)object->dpi), 0, 0});
    // A window shown at creation hears its first size and place as it would from a move; the events want them.
    int32_t client[4];
    if (WndGetClientRectScreen(native, client)) {
        // Posted rather than sent, so the owner hears of them after this function has returned.
        // The zero wParam is neither minimised nor maximised, which lets the size through as a
        // resize event.
        WndPostMessage(native, WM_SIZE, 0, WinMakeLong(client[2] - client[0], client[3] - client[1]));
        WndPostMessage(native, WM_MOVE, 0, WinMakeLong(client[0], client[1]));
    }
    return object;
}
