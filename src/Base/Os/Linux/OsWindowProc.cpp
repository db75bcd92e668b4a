/*
 * Handles the messages of the native windows and paints them. The procedure first brings the slot
 * up to date, then translates the message to an input event and hands it to the window's owner in
 * 96-DPI units. Painting clears a back buffer, lets the owner draw into it and presents it. Owner
 * calls can open or close windows, so slots are looked up again by handle after them.
 */
#include <sys/resource.h>

#include <cerrno>

#include "Base/Os/Linux/OsWindowLocal.h"
#include "Base/Rtl/Log.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"

using namespace IOsWindow;

// The window created last; it becomes 0 when that one is destroyed, even if others are open.
static uint32_t s_mainWindow;

// Normal priority while the program is active, idle priority behind other programs; raising it back may be
// refused to an unprivileged process, which then stays low.
static void SetActivePriority(bool active) {
    if (setpriority(PRIO_PROCESS, 0, active ? 0 : 19))
        LogMsgA(LOG_TYPE_DEBUG, "OsWindow: priority not changed (errno %d)", errno);
}

// Touches come only from registered input handlers; a cancel carries no pointer.
static bool IsMouseEvent(uint32_t type) {
    switch (type) {
    case OS_INPUT_BUTTON_DOWN:
    case OS_INPUT_MOUSE_MOVE:
    case OS_INPUT_BUTTON_UP:
    case OS_INPUT_WHEEL:
    case OS_INPUT_TOUCH_DOWN:
    case OS_INPUT_TOUCH_MOVE:
    case OS_INPUT_TOUCH_UP: return true;
    default: return false;
    }
}

// Linux carries no suggested rectangle with a DPI change: the window keeps its place and takes its client
// size at the new DPI.
static void ChangeDpi(OsWindowSlot* slot, uint32_t window, uint32_t wParam) {
    unsigned dpiX = wParam & 0xFFFF;
    unsigned dpiY = wParam >> 16;
    // The two axes come in the low and high half, and the smaller counts: 0x00900078 is 120 across
    // and 144 down, so 120.
    unsigned dpi = dpiX < dpiY ? dpiX : dpiY;
    if (!dpi) return;
    slot->dpi = dpi;
    for (unsigned i = 0; i < slot->fonts.Count(); ++i) {
        FontEntry* entry = &slot->fonts[i];
        OsWindowDeleteFont(entry->font);
        // Made from the 96-DPI height, so that rounding does not add up over several changes. The
        // entry keeps its place, and with it the font number the owner uses.
        entry->font = entry->family ? OsWindowCreateNamedFont(entry->family, Scale(entry->height, dpi))
                                    : OsWindowCreateFont(Scale(entry->height, dpi), entry->bold, entry->underline);
    }
    int32_t rect[4];
    if (WndGetClientRectScreen(window, rect))
        WndMoveResize(window, rect[0], rect[1], Scale(slot->width, dpi), Scale(slot->height, dpi));
    WndInvalidate(window);
}

// X11 has no keyboard menu and takes its own pointer grab on a press, so nothing here suppresses or captures.
uintptr_t OsWindowProc(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    switch (message) {
    case WM_CREATE:
        s_mainWindow = window;
        // wParam is the slot index given to WndCreate; until it is used here, SlotOfWindow cannot
        // find the window.
        if (wParam < Table()->Count()) Slot(wParam)->window = window;
        break;
    case WM_DESTROY:
        if (s_mainWindow == window) s_mainWindow = 0;
        // With the handle cleared, the destructor knows that there is no native window left to
        // destroy.
        if (OsWindowSlot* slot = SlotOfWindow(window)) slot->window = 0;
        break;
    case WM_PAINT:
        if (OsWindowSlot* slot = SlotOfWindow(window)) Paint(slot);
        break;
    case WM_ACTIVATEAPP: SetActivePriority(wParam != 0); break;
    case WM_DPICHANGED:
        if (OsWindowSlot* slot = SlotOfWindow(window)) ChangeDpi(slot, window, wParam);
        break;
    default: break;
    }

    // Looked up after the switch, because painting may have closed the window or moved the table.
    OsWindowSlot* slot = SlotOfWindow(window);
    if (slot && message != WM_DESTROY) {
        unsigned dpi = slot->dpi ? slot->dpi : 96;
        OsInputEvent event = {};
        if (OsInputTranslate({window, message, wParam, lParam, 0}, &event)) {
            if (IsMouseEvent(event.type)) {
                // Pixels to the units of the owner's layout: 150 at 144 DPI is 100.
                event.x = event.x * 96 / (int)dpi;
                event.y = event.y * 96 / (int)dpi;
            }
            // The translation may have closed the window, which frees its slot.
            slot = SlotOfWindow(window);
            if (slot && slot->owner) slot->owner->OnInput(event);
        }
    }
    return 0;
}

void IOsWindow::Paint(OsWindowSlot* data) {
    // A paint asked for while the owner is drawing is dropped, since it would clear the buffer
    // under it.
    if (data->memDc || !data->window) return;
    int width, height;
    if (!WndGetClientSize(data->window, &width, &height) || width <= 0 || height <= 0) return;
    // Rounded up to a multiple of 4, so 101 becomes 104. Small size changes then often keep the
    // same buffer.
    unsigned bufferWidth = ((unsigned)width + 3) & ~3u;
    unsigned bufferHeight = ((unsigned)height + 3) & ~3u;
    if (!data->bitmap || bufferWidth != data->bitmapWidth || bufferHeight != data->bitmapHeight) {
        MemFree(data->bitmap);
        data->bitmap = (uint8_t*)MemAlloc(bufferWidth * bufferHeight * 3, 0, __FILE__, __LINE__);
        data->bitmapWidth = bufferWidth;
        data->bitmapHeight = bufferHeight;
        data->pixels = data->bitmap;
    }
    uint8_t* pixel = data->pixels;
    for (unsigned i = 0; i < bufferWidth * bufferHeight; ++i, pixel += 3) {
        pixel[0] = BUTTON_FACE.blue;
        pixel[1] = BUTTON_FACE.green;
        pixel[2] = BUTTON_FACE.red;
    }
    uint32_t window = data->window;
    // The text functions work on this window just while this is set.
    data->memDc = true;
    if (data->owner) data->owner->OnPaint(data->pixels, bufferWidth, bufferHeight);
    // The owner may have made windows, which can move the table.
    data = SlotOfWindow(window);
    if (!data) return;
    data->memDc = false;
    // The buffer's width gives the row length; just the real client area is shown, without the
    // rounding.
    WndPresent(window, data->pixels, data->bitmapWidth, (unsigned)width, (unsigned)height);
}

void OsWindowPaint(COsWindow* window) {
    OsWindowSlot* slot = Slot(window->GetSlot());
    if (slot->window) Paint(slot);
}

bool OsWindowIsSeen(COsWindow* window) {
    return WndIsSeen(Slot(window->GetSlot())->window);
}

uint32_t OsWindowGetMain() {
    return s_mainWindow;
}

void OsWindowCenter(uint32_t window) {
    int32_t rect[4];
    if (!WndGetClientRectScreen(window, rect)) return;
    int width = rect[2] - rect[0];
    int height = rect[3] - rect[1];
    int screenWidth, screenHeight;
    WndGetScreenSize(&screenWidth, &screenHeight);
    // Centres, but keeps the top left corner on the screen when the window is larger: 800 on 1920
    // gives 560, while 1000 on 768 gives -116, then -232, and ends at 0.
    auto place = [](int screen, int size) {
        int position = (screen - size) / 2;
        if (position + size > screen) position = screen - size;
        return position < 0 ? 0 : position;
    };
    WndMoveResize(window, place(screenWidth, width), place(screenHeight, height), width, height);
}

void OsGetScreenSize(int* width, int* height) {
    WndGetScreenSize(width, height);
}

float OsGetDpiScale() {
    return (float)WndGetDpi() / 96.0f;
}

void OsWindowMinimize(uint32_t window) {
    if (WndExists(window) && !WndIsMinimized(window)) WndMinimize(window);
}

void OsWindowShow(uint32_t window, bool show) {
    if (WndExists(window)) WndShow(window, show);
}

unsigned OsWindowGetDpi(COsWindow* window) {
    unsigned dpi = Slot(window->GetSlot())->dpi;
    // A slot without a DPI counts as 96.
    return dpi ? dpi : 96;
}

void OsWindowRestore(uint32_t window) {
    if (WndExists(window)) WndRestore(window);
}
