/*
 * Turns one queued window message into at most one input event; false means that the message gives
 * none. Key, button and capture state is updated here, so it follows the messages as they are read
 * and not as they are posted. Some messages act without an event: a close destroys its window and
 * a display change stores the new screen size. Mouse leave and motion deltas clear the event
 * first, while the other cases written out here set just the fields they use.
 */
#include <atomic>

#include "Base/Os/Linux/Ime/Ime.h"
#include "Base/Os/Linux/OsInputLocal.h"
#include "Base/Rtl/Log.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"

using namespace IOsInput;

static MouseState s_mouse;
static KeyState s_keys;

MouseState* IOsInput::GetMouse() {
    return &s_mouse;
}

KeyState* IOsInput::GetKeys() {
    return &s_keys;
}

void IOsInput::DestroyWindow(uint32_t window) {
    if (!WndDestroy(window)) LogMsgA(LOG_TYPE_DEBUG, "OsInput: close for window %#x that is gone", window);
}

static uint32_t RepeatFlags(uint32_t lParam) {
    return (lParam & KEY_LPARAM_REPEAT) ? OS_INPUT_REPEAT : 0;
}

static void TrackKeyState(uint32_t message, uint32_t vKey, uint32_t lParam) {
    bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    // Auto-repeat is left out, or holding Caps Lock down would flip the toggle again and again.
    if (down && vKey == VK_CAPITAL && !(lParam & KEY_LPARAM_REPEAT)) s_keys.capsToggled = !s_keys.capsToggled;
    // The watchdog reads it from its own thread.
    std::atomic_ref<uint8_t>(s_keys.down[vKey & 0xFF]).store(down, std::memory_order_relaxed);
}

static bool TranslateKey(const OsInputMsg& input, OsInputEvent* event) {
    unsigned code;
    // Print Screen is told by its virtual key, before the scan code is looked at.
    if (input.wParam == VK_SNAPSHOT) {
        code = OS_KEY_PRINT_SCREEN;
        TrackKeyState(input.message, VK_SNAPSHOT, input.lParam);
    } else {
        uint32_t vKey = UsScanToVirtualKey((input.lParam >> KEY_LPARAM_SCAN_SHIFT) & 0xFF);
        ASSERT(!(vKey & VK_EXTENDED));
        // Tracked before the extended bit is added, so both keys of a pair share one entry, and
        // before the returns below, so a key that gives no event still updates the state.
        TrackKeyState(input.message, vKey, input.lParam);
        if (input.lParam & KEY_LPARAM_EXTENDED) vKey += VK_EXTENDED;
        code = KeyFromVirtualKey(vKey);
    }
    // The system keeps Alt+Enter and Alt+F4.
    if (input.message == WM_SYSKEYDOWN && (code == OS_KEY_ENTER || code == OS_KEY_F4)) return false;
    // The IME has taken this key, so it must not act as a key press as well.
    if (input.wParam == VK_PROCESSKEY) return false;
    switch (input.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: event->type = OS_INPUT_KEY_DOWN; break;
    case WM_KEYUP:
    case WM_SYSKEYUP: event->type = OS_INPUT_KEY_UP; break;
    default: ASSERT_SWITCH(input.message);
    }
    event->code = code;
    event->flags = RepeatFlags(input.lParam);
    return true;
}

static bool TranslateButton(const OsInputMsg& input, OsInputEvent* event) {
    uint32_t button;
    bool down = false;
    bool doubleClick = false;
    // The cases fall through from double click to press to release, so a double click also counts
    // as a press, and each button is named once.
    switch (input.message) {
    case WM_LBUTTONDBLCLK: doubleClick = true; [[fallthrough]];
    case WM_LBUTTONDOWN: down = true; [[fallthrough]];
    case WM_LBUTTONUP: button = OS_BUTTON_LEFT; break;
    case WM_RBUTTONDBLCLK: doubleClick = true; [[fallthrough]];
    case WM_RBUTTONDOWN: down = true; [[fallthrough]];
    case WM_RBUTTONUP: button = OS_BUTTON_RIGHT; break;
    case WM_MBUTTONDBLCLK: doubleClick = true; [[fallthrough]];
    case WM_MBUTTONDOWN: down = true; [[fallthrough]];
    case WM_MBUTTONUP: button = OS_BUTTON_MIDDLE; break;
    case WM_XBUTTONDBLCLK: doubleClick = true; [[fallthrough]];
    case WM_XBUTTONDOWN: down = true; [[fallthrough]];
    case WM_XBUTTONUP: button = (input.wParam >> 16) == MK_XBUTTON1_HIGH ? OS_BUTTON_X1 : OS_BUTTON_X2; break;
    default: return false;
    }
    event->x = WinLowSigned(input.lParam);
    event->y = WinHighSigned(input.lParam);
    event->code = button;
    if (down) {
        // The first button pressed picks the capture window, and it stays until the last one is
        // up: with left held, pressing and releasing right changes nothing here.
        if (!s_mouse.heldMask) s_mouse.captureWindow = input.window;
        s_mouse.heldMask |= 1u << button;
        event->type = OS_INPUT_BUTTON_DOWN;
        event->flags = doubleClick ? OS_INPUT_DOUBLE_CLICK : 0;
    } else {
        s_mouse.heldMask &= ~(1u << button);
        if (!s_mouse.heldMask) s_mouse.captureWindow = 0;
        event->type = OS_INPUT_BUTTON_UP;
        event->flags = 0;
    }
    return true;
}

bool OsInputTranslate(const OsInputMsg& input, OsInputEvent* event) {
    switch (input.message) {
    case WM_MOVE:
        event->type = OS_INPUT_WINDOW_MOVE;
        // Positions are signed, since a window can lie left of or above the origin: a low half of
        // 0xFFF6 is -10. The sizes in the next case are unsigned.
        event->x = WinLowSigned(input.lParam);
        event->y = WinHighSigned(input.lParam);
        return true;
    case WM_SIZE:
        event->type = OS_INPUT_WINDOW_SIZE;
        event->x = (int32_t)(input.lParam & 0xFFFF);
        event->y = (int32_t)(input.lParam >> 16);
        return true;
    case WM_ACTIVATE:
        event->type = OS_INPUT_ACTIVATE;
        event->code = (input.wParam & 0xFFFF) != 0;
        return true;
    case WM_ACTIVATEAPP:
        event->type = OS_INPUT_APP_ACTIVATE;
        event->code = input.wParam;
        return true;
    case WM_CHAR:
    case OS_INPUT_MSG_IME_CHAR:
        // Control characters, such as 8 for Backspace and 13 for Enter, give no character event.
        if (input.wParam < 32 || input.wParam == 127) return false;
        event->type = input.message == WM_CHAR ? OS_INPUT_CHAR : OS_INPUT_IME_CHAR;
        event->code = input.wParam;
        event->flags = RepeatFlags(input.lParam);
        return true;
    case WM_TIMER: event->type = OS_INPUT_TIMER; return true;
    case WM_MOUSELEAVE:
        *event = {};
        event->type = OS_INPUT_MOUSE_LEAVE;
        s_mouse.trackingLeave = false;
        return true;
    case WM_DPICHANGED:
        event->type = OS_INPUT_DPI_CHANGED;
        event->x = (int32_t)(input.wParam & 0xFFFF);
        event->y = WinHighSigned(input.wParam);
        return true;
    case WM_DEVICECHANGE:
        // Only arrival (code 1) and completed removal (code 0) are reported.
        if (input.wParam != DBT_DEVICEARRIVAL && input.wParam != DBT_DEVICEREMOVECOMPLETE) return false;
        event->type = OS_INPUT_DEVICE_CHANGE;
        event->code = input.wParam == DBT_DEVICEARRIVAL;
        return true;
    case OS_INPUT_MSG_NOTIFY_0: event->type = OS_INPUT_NOTIFY_0; return true;
    case OS_INPUT_MSG_NOTIFY_1: event->type = OS_INPUT_NOTIFY_1; return true;
    case WM_SETFOCUS:
        ImeActivateApp();
        event->type = OS_INPUT_FOCUS_GAINED;
        return true;
    case WM_KILLFOCUS:
        ImeDeactivateApp();
        event->type = OS_INPUT_FOCUS_LOST;
        return true;
    case WM_CLOSE: DestroyWindow(input.window); return false;
    case WM_DISPLAYCHANGE:
        // The raw motion rewrite scales absolute devices by this size, so it must follow the
        // display mode.
        s_mouse.screenWidth = (int)(input.lParam & 0xFFFF);
        s_mouse.screenHeight = (int)(input.lParam >> 16);
        return false;
    case WM_INPUTLANGCHANGE:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_APP + 2: return ImeTranslateMessage(input, event);
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: return TranslateKey(input, event);
    case WM_MOUSEMOVE:
        // While captured, motion is reported through the deltas, and reporting the cursor too
        // would count it twice.
        if (s_mouse.captured) return false;
        s_mouse.trackingLeave = true;
        event->type = OS_INPUT_MOUSE_MOVE;
        event->x = WinLowSigned(input.lParam);
        event->y = WinHighSigned(input.lParam);
        return true;
    case WM_MOUSEWHEEL: {
        int x = WinLowSigned(input.lParam);
        int y = WinHighSigned(input.lParam);
        // The wheel message carries screen coordinates, so they are converted to match the other
        // mouse events.
        if (!WndScreenToClient(input.window, &x, &y)) return false;
        event->type = OS_INPUT_WHEEL;
        event->x = x;
        event->y = y;
        // The turn is signed but stored in an unsigned field: a high half of 0xFF88 is -120, and
        // the reader must cast it back.
        event->code = (uint32_t)WinHighSigned(input.wParam);
        return true;
    }
    case WM_CAPTURECHANGED:
        // With no button held, losing the capture is just the end of a normal release. Otherwise
        // the held buttons are forgotten, as their releases may go to another window.
        if (!s_mouse.heldMask) return false;
        event->type = OS_INPUT_CAPTURE_LOST;
        s_mouse.heldMask = 0;
        s_mouse.captureWindow = 0;
        return true;
    case OS_INPUT_MSG_MOUSE_DELTA:
        // Drops deltas that were still queued when the mouse was released.
        if (!s_mouse.captured) return false;
        *event = {};
        event->type = OS_INPUT_MOUSE_DELTA;
        event->x = WinLowSigned(input.lParam);
        event->y = WinHighSigned(input.lParam);
        return true;
    default:
        // Whatever is left goes to TranslateButton, which returns false for a message that is no
        // button message.
        if (input.message >= WM_APP + 4 && input.message <= WM_APP + 10) return ImeTranslateAppMessage(input, event);
        return TranslateButton(input, event);
    }
}
