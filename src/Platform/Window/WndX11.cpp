/*
 * Drives windows over one X11 connection and turns X events into Windows-style messages. X11Open
 * fills the connection, the atoms and the extension numbers the other functions rely on, so it
 * must succeed before them. X11Wait sleeps until the connection has something to read; X11Drain
 * then hands each event to Translate, which updates the window's Record and queues messages with
 * Post. The other calls send requests or ask the server directly, and many state changes reach the
 * Record only when the matching event comes back. Focus, pointer grab, held keys, the last button
 * press and the raw device list are file-wide state shared by the event path and the calls.
 */
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/WndLocal.h"

using namespace IWnd;

namespace {

Display* s_display;
Atom s_deleteAtom;
Atom s_stateAtom;
Atom s_fullScreenAtom;
Atom s_aboveAtom;
// Vertical and horizontal maximising are separate states; IsMaximized wants both.
Atom s_maximizedAtoms[2];
Atom s_workAreaAtom;
Atom s_frameExtentsAtom;
Atom s_motifHintsAtom;
// Made on first use by BlankCursor and shared by the windows, so FreeCursor must never release it.
Cursor s_blankCursor;
int s_randrEvent = -1; // event base of XRandR, -1 without it
int s_xiOpcode = -1;   // XInput 2, -1 without it
// Set once raw motion has been selected, so a second registration does nothing.
bool s_rawMouse;

// What raw motion needs of one device: the kind of its first two valuators and, for an absolute one, where it is.
struct RawDevice {
    // The physical device (sourceid of the event), not the master pointer that merges several of
    // them.
    int id;
    RawAxis axes[2];
    // For an absolute axis the position last reported; it fills in for an axis that an event
    // leaves out.
    double last[2];
};
// Filled by FindRawDevice the first time a device moves, so the server is asked about each device
// once.
TArray<RawDevice> s_rawDevices;
// The window of ours that last got FocusIn, 0 for none. It follows the event queue, while X11Focus
// asks the server for the present state.
uint32_t s_focus;
// The window holding the pointer grab made by X11Clip, 0 for none. X11Destroy reads it to let go
// of the grab in time.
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
    // X key codes start at 8, so a smaller one is mapped to evdev 0 instead of wrapping round.
    unsigned evdev = keycode >= 8 ? keycode - 8 : 0;
    uint32_t scan = 0;
    bool extended = false;
    // Below 0x59 evdev numbers and set-1 scan codes agree, so the number is taken as it is: key
    // code 38 gives evdev 30 and scan 0x1E. Above that the table decides: key code 111 gives evdev
    // 103, scan 0x48, extended. A key in neither range keeps scan 0.
    if (evdev < 0x59) {
        scan = evdev;
        extended = evdev == 0x45; // Num Lock is reported as extended
    } else if ((scan = ExtendedScan(evdev)) != 0) {
        extended = true;
    }
    *vKey = evdev == 99 ? (uint32_t)VK_SNAPSHOT : OsInputScanToVirtualKey(scan);
    // The lookup above sees the scan code without the extended flag, and evdev 55 has scan 0x37 as
    // well, so Print Screen gets its virtual key by name. The 1 in the lowest bits is the repeat
    // count.
    return (scan << KEY_LPARAM_SCAN_SHIFT) | (extended ? KEY_LPARAM_EXTENDED : 0) | 1;
}

// Turns a keysym into a code point, 0 when it has none here. Latin-1 keysyms equal their
// characters, and keysyms from 0x01000000 carry the code point in the low 24 bits: 0x010020AC
// gives 0x20AC. Older keysym ranges give 0, and PostKey then tries the text from XLookupString.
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

// X numbers the middle button 2 and the right one 3, so the order differs from that of the flags.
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
    // Alt itself and F10 count as system keys even when the modifier state does not show Alt.
    bool alt = (event.state & Mod1Mask) || vKey == VK_MENU || vKey == VK_F10;
    uint32_t message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    // The repeat bit says that the key was down before this message, which holds for every release
    // as well as for auto-repeat.
    if (repeat || !down) lParam |= KEY_LPARAM_REPEAT;
    if (!down) lParam |= KEY_LPARAM_UP;
    uint32_t window = (uint32_t)event.window;
    Post(window, message, vKey, lParam);
    // Characters follow their key-down; with Alt they are system characters.
    if (!down) return;
    uint32_t charMessage = alt ? WM_SYSCHAR : WM_CHAR;
    // XLookupString takes a pointer to a non-const event, hence the copy.
    XKeyEvent copy = event;
    KeySym keysym = NoSymbol;
    char text[8];
    int bytes = XLookupString(&copy, text, sizeof text, &keysym, nullptr);
    uint32_t ch = KeysymToUcs(keysym);
    // The text is used only when the keysym gave nothing, and only as a single byte, since a
    // longer sequence would not fit one character code.
    if (!ch && bytes == 1) ch = (uint8_t)text[0];
    if (!ch) return;
    // Message characters are UTF-16 units, so a code point above 0xFFFF goes out as a surrogate
    // pair, high half first. U+1F600 less 0x10000 is 0xF600, which gives 0xD800 + 0x3D = 0xD83D
    // and 0xDC00 + 0x200 = 0xDE00.
    if (ch > 0xFFFF) {
        ch -= 0x10000;
        Post(window, charMessage, 0xD800 + (ch >> 10), lParam);
        Post(window, charMessage, 0xDC00 + (ch & 0x3FF), lParam);
    } else {
        Post(window, charMessage, ch, lParam);
    }
}

// X reports no double clicks: a second press of the same button on the same window soon after the first and near
// it is one, as the desktop's double-click time and distance have it (500 ms, 4 pixels). The time is taken as the
// press is read: a sent event carries none.
constexpr unsigned DOUBLE_CLICK_MS = 500;
constexpr int DOUBLE_CLICK_PIXELS = 4;
struct LastPress {
    ::Window window = 0;
    unsigned button = 0;
    unsigned time = 0;
    int x = 0, y = 0;
    bool doubled = false; // the last press ended a double click, so the next starts anew
};
LastPress s_lastPress;

// Compares a press with the one before and then stores it, so it must be called exactly once for
// each press. Presses at 1000, 1300 and 1500 ms on one spot give false, true, false: the second
// closes the pair and the third starts a new one. The unsigned difference of the times stays right
// when the millisecond counter wraps.
bool IsDoubleClick(const XButtonEvent& event) {
    LastPress& last = s_lastPress;
    const unsigned now = TimeGetMsReal();
    const bool doubled = !last.doubled && last.window == event.window && last.button == event.button &&
                         now - last.time <= DOUBLE_CLICK_MS && std::abs(event.x - last.x) <= DOUBLE_CLICK_PIXELS &&
                         std::abs(event.y - last.y) <= DOUBLE_CLICK_PIXELS;
    last = {event.window, event.button, now, event.x, event.y, doubled};
    return doubled;
}

void PostButton(const XButtonEvent& event, bool down) {
    uint32_t window = (uint32_t)event.window;
    uint32_t keys = MouseKeys(event.state);
    uint32_t pos = WinMakeLong(event.x, event.y);
    // The order of the tests matters: IsDoubleClick stores what it is given, so releases and wheel
    // notches must be sorted out before the call, or they would break up a pair of clicks.
    const bool doubled = down && event.button <= Button3 && IsDoubleClick(event);
    switch (event.button) {
    case Button1: Post(window, doubled ? WM_LBUTTONDBLCLK : down ? WM_LBUTTONDOWN : WM_LBUTTONUP, keys, pos); return;
    case Button2: Post(window, doubled ? WM_MBUTTONDBLCLK : down ? WM_MBUTTONDOWN : WM_MBUTTONUP, keys, pos); return;
    case Button3: Post(window, doubled ? WM_RBUTTONDBLCLK : down ? WM_RBUTTONDOWN : WM_RBUTTONUP, keys, pos); return;
    case Button4:
    case Button5:
        // Wheel notches come as presses; the message carries screen coordinates.
        if (down)
            Post(window, WM_MOUSEWHEEL, WinMakeLong((int)keys, event.button == Button4 ? 120 : -120),
                 WinMakeLong(event.x_root, event.y_root));
        return;
    // Buttons 8 and 9 are by convention the back and forward side buttons. The high word tells
    // which one it is, 1 or 2. Numbers with no case, such as 6 and 7, send nothing.
    case 8:
    case 9:
        Post(window, down ? WM_XBUTTONDOWN : WM_XBUTTONUP, WinMakeLong((int)keys, event.button == 8 ? 1 : 2), pos);
        return;
    default: return;
    }
}

// Asks the server for the window's place instead of trusting the ConfigureNotify event, whose
// position may be relative to the window manager's frame. Messages are posted only for what
// differs from the Record, so repeated events with the same geometry stay silent.
void UpdateGeometry(uint32_t window) {
    Record* record = Find(window);
    if (!record) return;
    ::Window root, child;
    int x, y;
    unsigned width, height, border, depth;
    if (!XGetGeometry(s_display, window, &root, &x, &y, &width, &height, &border, &depth)) return;
    // XGetGeometry gives a position relative to the parent; translating the window's own origin to
    // the root replaces it with screen coordinates of the client area.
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

// Reads a property of 32-bit items; the caller frees the data with XFree. False when absent or shorter.
bool ReadLongs(::Window window, Atom property, Atom type, unsigned long want, long** data, unsigned long* count) {
    Atom actual;
    int format;
    unsigned long after;
    unsigned char* bytes = nullptr;
    // At most 1024 items are read. Xlib delivers 32-bit items as an array of long, also where long
    // has 64 bits, which is why the result is a long pointer.
    if (XGetWindowProperty(s_display, window, property, 0, 1024, False, type, &actual, &format, count, &after,
                           &bytes) != Success)
        return false;
    // An absent property is reported as success with format 0, so it is caught here and not above.
    // With want 0 an empty list is accepted. The data is freed here on failure, so a caller frees
    // only after true.
    if (!bytes || format != 32 || *count < want) {
        if (bytes) XFree(bytes);
        return false;
    }
    *data = (long*)bytes;
    return true;
}

bool IsMaximized(::Window window) {
    long* atoms;
    unsigned long count;
    if (!ReadLongs(window, s_stateAtom, XA_ATOM, 0, &atoms, &count)) return false;
    // A window maximised in one direction only, as when tiled to half the screen, counts 1 and is
    // not maximised.
    unsigned found = 0;
    for (unsigned long i = 0; i < count; ++i)
        found += (Atom)atoms[i] == s_maximizedAtoms[0] || (Atom)atoms[i] == s_maximizedAtoms[1];
    XFree(atoms);
    return found == 2;
}

// Returns the cached description of a device, asking the server on first sight. The pointer leads
// into s_rawDevices, so it should not be kept across a call that may add another device.
RawDevice* FindRawDevice(int id) {
    for (unsigned i = 0; i < s_rawDevices.Count(); ++i)
        if (s_rawDevices[i].id == id) return &s_rawDevices[i];
    // These defaults, relative axes at 0, stay when the query fails. The device is added all the
    // same, so a failing one is not queried again at each motion.
    RawDevice device = {id, {{false, 0, 0}, {false, 0, 0}}, {0, 0}};
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(s_display, id, &count);
    for (int i = 0; info && i < info[0].num_classes; ++i) {
        if (info[0].classes[i]->type != XIValuatorClass) continue;
        const XIValuatorClassInfo* valuator = (const XIValuatorClassInfo*)info[0].classes[i];
        // Valuators 0 and 1 are the x and y axes. Higher ones, such as scrolling, have no place in
        // the two-element arrays.
        if (valuator->number > 1) continue;
        device.axes[valuator->number] = {valuator->mode == XIModeAbsolute, valuator->min, valuator->max};
        // The current position is kept so that a first event moving only one axis of an absolute
        // device has a true value for the other.
        device.last[valuator->number] = valuator->value;
    }
    if (info) XIFreeDeviceInfo(info);
    s_rawDevices.Add(device);
    return &s_rawDevices.Top();
}

// Raw motion goes to the window with the focus, as the system's raw input does without a target window.
void PostRawMotion(const XIRawEvent* raw) {
    if (!Find(s_focus)) return;
    RawDevice* device = FindRawDevice(raw->sourceid);
    // An axis missing from the event means no motion for a relative device, but an unchanged
    // position for an absolute one.
    double values[2] = {device->axes[0].absolute ? device->last[0] : 0, device->axes[1].absolute ? device->last[1] : 0};
    const double* next = raw->raw_values;
    bool any = false;
    // raw_values is packed: it holds a value only for each bit set in the mask, so next must
    // advance for every set bit, also for those not used. With bits 0 and 2 set the array is {x
    // motion, third valuator}, and values[1] keeps its starting value.
    for (int i = 0; i < raw->valuators.mask_len * 8; ++i) {
        if (!XIMaskIsSet(raw->valuators.mask, i)) continue;
        if (i < 2) {
            values[i] = *next;
            any = true;
        }
        ++next;
    }
    // Only other valuators changed, such as a scroll wheel, so there is no motion to report.
    if (!any) return;
    device->last[0] = values[0];
    device->last[1] = values[1];
    uint32_t wParam, lParam;
    RawMotionParams(device->axes, values, &wParam, &lParam);
    Post(s_focus, WM_INPUT, wParam, lParam);
}

// Events of no window of ours: raw motion and screen changes.
bool TranslateGlobal(XEvent* event) {
    // Without XInput 2 the opcode is -1, which matches no extension. Such an event is consumed
    // even when its data cannot be fetched, since it belongs to no window. Data that was fetched
    // must be given back with XFreeEventData.
    if (event->type == GenericEvent && event->xcookie.extension == s_xiOpcode) {
        if (XGetEventData(s_display, &event->xcookie)) {
            if (event->xcookie.evtype == XI_RawMotion) PostRawMotion((const XIRawEvent*)event->xcookie.data);
            XFreeEventData(s_display, &event->xcookie);
        }
        return true;
    }
    if (s_randrEvent >= 0 && event->type == s_randrEvent + RRScreenChangeNotify) {
        // Xlib caches the screen size; this call refreshes it. Without it DisplayWidth and
        // DisplayHeight below would still give the old size.
        XRRUpdateConfiguration(event);
        int screen = DefaultScreen(s_display);
        uint32_t size = WinMakeLong(DisplayWidth(s_display, screen), DisplayHeight(s_display, screen));
        for (unsigned i = 0; i < Windows()->Count(); ++i)
            if ((*Windows())[i].id)
                Post((*Windows())[i].id, WM_DISPLAYCHANGE, (uint32_t)DefaultDepth(s_display, screen), size);
        return true;
    }
    return false;
}

// Turns one X event into messages and Record changes. Events of a window that has no Record are
// dropped, such as those still queued for a destroyed window.
void Translate(XEvent* event) {
    if (TranslateGlobal(event)) return;
    uint32_t window = (uint32_t)event->xany.window;
    if (!Find(window)) return;
    switch (event->type) {
    case KeyPress: {
        // The mask keeps the index within the 256 entries of s_held.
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
        // Other modes are crossings caused by a pointer grab starting or ending, not by the
        // pointer moving out.
        if (event->xcrossing.mode == NotifyNormal) Post(window, WM_MOUSELEAVE, 0, 0);
        return;
    case FocusIn:
        // The application message is sent only when none of our windows had the focus, so the test
        // must come before s_focus is set.
        if (!s_focus) Post(window, WM_ACTIVATEAPP, 1, 0);
        s_focus = window;
        Post(window, WM_ACTIVATE, 1, 0);
        Post(window, WM_SETFOCUS, 0, 0);
        return;
    case FocusOut:
        // Cleared before the test below, so that the application counts as inactive once no window
        // of ours is known to have the focus. If another window has already taken s_focus, it is
        // left alone.
        if (s_focus == window) s_focus = 0;
        Post(window, WM_KILLFOCUS, 0, 0);
        Post(window, WM_ACTIVATE, 0, 0);
        if (!s_focus) Post(window, WM_ACTIVATEAPP, 0, 0);
        return;
    case Expose:
        // count tells how many Expose events of the same series follow, so only the last one asks
        // for painting.
        if (!event->xexpose.count) Post(window, WM_PAINT, 0, 0);
        return;
    case ConfigureNotify: UpdateGeometry(window); return;
    // The flag follows the mapping alone: X11Minimize and X11Restore do not touch it, and hiding a
    // window with X11Show sets it too.
    case MapNotify: Find(window)->minimized = false; return;
    case UnmapNotify: Find(window)->minimized = true; return;
    case ClientMessage:
        // The close button only asks: WM_CLOSE is posted and the window stays until X11Destroy.
        if ((Atom)event->xclient.data.l[0] == s_deleteAtom) Post(window, WM_CLOSE, 0, 0);
        return;
    case PropertyNotify: {
        // The window manager's maximise is the system's maximise command.
        if (event->xproperty.atom != s_stateAtom) return;
        Record* record = Find(window);
        bool maximized = IsMaximized(window);
        // Only the change from not maximised to maximised sends the command. Other changes of the
        // state list, such as full screen or above, also arrive here and leave the flag as it was;
        // the way back only updates the Record.
        if (maximized && !record->maximized) Post(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        record->maximized = maximized;
        return;
    }
    default: return;
    }
}

// Replaces Xlib's default handler, which ends the process. Errors arrive later than the request
// that caused them, for example when a window has gone in the meantime. Xlib ignores the return
// value.
int IgnoreErrors(Display*, XErrorEvent* error) {
    LogMsgA(LOG_TYPE_DEBUG, "Wnd: X error %u on request %u", error->error_code, error->request_code);
    return 0;
}

// A window without sizing border keeps the requested size; both keep the requested position, which names the
// client area: static gravity keeps a window manager's frame from pushing it.
void SetPlacement(const Record& record) {
    XSizeHints hints = {};
    hints.flags = PPosition | PWinGravity;
    hints.win_gravity = StaticGravity;
    hints.x = record.x;
    hints.y = record.y;
    // Equal minimum and maximum sizes are how X11 states a fixed size. Popups are exempt because
    // X11SetStyle stretches them over the monitor, whatever size the Record has. The call below
    // replaces the whole property, so limits set earlier vanish when the style becomes sizable.
    if (!(record.style & (WND_STYLE_SIZEBOX | WND_STYLE_POPUP))) {
        hints.flags |= PMinSize | PMaxSize;
        hints.min_width = hints.max_width = record.width;
        hints.min_height = hints.max_height = record.height;
    }
    XSetWMNormalHints(s_display, record.id, &hints);
}

// A window that is mapped but not viewable, because an ancestor is unmapped, counts as mapped. A
// failed query counts as unmapped.
bool IsMapped(::Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(s_display, window, &attributes) && attributes.map_state != IsUnmapped;
}

// A mapped window asks the window manager; an unmapped one states what it wants when it is mapped.
void SetNetState(::Window window, Atom state, bool on) {
    if (IsMapped(window)) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = s_stateAtom;
        event.xclient.format = 32;
        event.xclient.data.l[0] = on ? 1 : 0; // add, remove
        event.xclient.data.l[1] = (long)state;
        event.xclient.data.l[3] = 1; // from an application
        // The request goes to the root window with the masks a window manager listens on; sent to
        // the window itself it would not reach it.
        XSendEvent(s_display, DefaultRootWindow(s_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        return;
    }
    long* atoms = nullptr;
    unsigned long count = 0;
    // The list is rebuilt without the state and the state is appended when wanted, so other states
    // survive and none is doubled. Switching full screen on turns {above} into {above, full
    // screen}. The items are long because Xlib expects that for format 32.
    TArray<long> states;
    if (ReadLongs(window, s_stateAtom, XA_ATOM, 0, &atoms, &count)) {
        for (unsigned long i = 0; i < count; ++i)
            if ((Atom)atoms[i] != state) states.Add(atoms[i]);
        XFree(atoms);
    }
    if (on) states.Add((long)state);
    XChangeProperty(s_display, window, s_stateAtom, XA_ATOM, 32, PropModeReplace, (const unsigned char*)states.Ptr(),
                    (int)states.Count());
}

} // namespace

bool IWnd::X11Open() {
    // Must come before any other Xlib call in the process.
    XInitThreads();
    s_display = XOpenDisplay(nullptr);
    if (!s_display) {
        LogMsgA(LOG_TYPE_ERROR, "Wnd: cannot open display \"%s\"; windows are headless", getenv("DISPLAY"));
        return false;
    }
    XSetErrorHandler(IgnoreErrors);
    // Needed before the resource database calls in X11Dpi.
    XrmInitialize();
    // False makes the server create a name it does not know yet, so the atoms are usable even when
    // no window manager has introduced them.
    s_deleteAtom = XInternAtom(s_display, "WM_DELETE_WINDOW", False);
    s_stateAtom = XInternAtom(s_display, "_NET_WM_STATE", False);
    s_fullScreenAtom = XInternAtom(s_display, "_NET_WM_STATE_FULLSCREEN", False);
    s_aboveAtom = XInternAtom(s_display, "_NET_WM_STATE_ABOVE", False);
    s_maximizedAtoms[0] = XInternAtom(s_display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    s_maximizedAtoms[1] = XInternAtom(s_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    s_workAreaAtom = XInternAtom(s_display, "_NET_WORKAREA", False);
    s_frameExtentsAtom = XInternAtom(s_display, "_NET_FRAME_EXTENTS", False);
    s_motifHintsAtom = XInternAtom(s_display, "_MOTIF_WM_HINTS", False);
    Bool supported;
    // Asks that a held key send repeated presses without releases in between. The answer is not
    // checked, since Translate also copes with release and press pairs.
    XkbSetDetectableAutoRepeat(s_display, True, &supported);
    int error;
    // The event base doubles as the sign that XRandR is there: X11Monitors and X11DisplayMode test
    // it for being negative.
    if (XRRQueryExtension(s_display, &s_randrEvent, &error))
        XRRSelectInput(s_display, DefaultRootWindow(s_display), RRScreenChangeNotifyMask);
    else
        s_randrEvent = -1;
    int event, major = 2, minor = 2; // raw events of master devices, also during grabs
    // The version must be announced before other XInput 2 requests. If either step fails, -1 turns
    // raw motion off and the rest works without it.
    if (!XQueryExtension(s_display, "XInputExtension", &s_xiOpcode, &event, &error) ||
        XIQueryVersion(s_display, &major, &minor) != Success)
        s_xiOpcode = -1;
    return true;
}

// Creates and maps the window and returns its id, 0 on failure. The id belongs in a Record before
// the next X11Drain, because Translate drops events of windows that Find does not know. X ids have
// at most 29 bits, so they fit uint32_t.
uint32_t IWnd::X11Create(const char16_t* title, const Record& record) {
    int screen = DefaultScreen(s_display);
    ::Window window =
        XCreateSimpleWindow(s_display, RootWindow(s_display, screen), record.x, record.y, (unsigned)record.width,
                            (unsigned)record.height, 0, BlackPixel(s_display, screen), WhitePixel(s_display, screen));
    if (!window) return 0;
    // Selected before mapping, so that the first MapNotify and Expose are not missed.
    XSelectInput(s_display, window,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     LeaveWindowMask | FocusChangeMask | ExposureMask | StructureNotifyMask | PropertyChangeMask);
    XSetWMProtocols(s_display, window, &s_deleteAtom, 1);
    X11SetTitle((uint32_t)window, title);
    // The caller's record cannot hold the new id yet, so a copy carries it to SetPlacement. The
    // hints must be set before XMapWindow, since a window manager reads them when the window is
    // mapped.
    Record placed = record;
    placed.id = (uint32_t)window;
    SetPlacement(placed);
    XMapWindow(s_display, window);
    XFlush(s_display);
    return (uint32_t)window;
}

// Sets the name twice: the old property for simple window managers, and _NET_WM_NAME, which is
// declared as UTF-8 and so shows characters beyond Latin-1 correctly.
void IWnd::X11SetTitle(uint32_t window, const char16_t* title) {
    char utf8[1024];
    StrToUtf8(utf8, sizeof utf8, title);
    XStoreName(s_display, window, utf8);
    XChangeProperty(s_display, window, XInternAtom(s_display, "_NET_WM_NAME", False),
                    XInternAtom(s_display, "UTF8_STRING", False), 8, PropModeReplace, (const unsigned char*)utf8,
                    (int)strlen(utf8));
    XFlush(s_display);
}

void IWnd::X11SetClassName(uint32_t window, const char* name) {
    // The hint holds an instance name and a class name, here the same. The casts only satisfy the
    // struct's types; XSetClassHint does not write to the strings.
    XClassHint hint = {(char*)name, (char*)name};
    XSetClassHint(s_display, window, &hint);
    XFlush(s_display);
}

void IWnd::X11SetStyle(const Record& record, const int32_t monitor[4]) {
    ::Window window = record.id;
    bool popup = record.style & WND_STYLE_POPUP;
    // The window manager's frame comes with a caption only.
    struct {
        // Laid out as five long-sized items, as Xlib wants for format 32. Flag value 2 says that
        // only the decorations field counts. The caption is compared with the full mask, so a
        // style with just some of its bits gets no frame.
        unsigned long flags, functions, decorations;
        long inputMode;
        unsigned long status;
    } motif = {2, 0, (!popup && (record.style & WND_STYLE_CAPTION) == WND_STYLE_CAPTION) ? 1ul : 0ul, 0, 0};
    XChangeProperty(s_display, window, s_motifHintsAtom, s_motifHintsAtom, 32, PropModeReplace,
                    (const unsigned char*)&motif, 5);
    SetPlacement(record);
    // These take the request or the property path depending on whether the window is mapped. The
    // monitor rectangle used below holds left, top, right, bottom: {1920, 0, 3840, 1080} gives a
    // size of 1920 by 1080 at x 1920.
    SetNetState(window, s_fullScreenAtom, popup);
    SetNetState(window, s_aboveAtom, record.topmost);
    // Without a window manager nothing else makes a full-screen window cover its monitor.
    if (popup)
        XMoveResizeWindow(s_display, window, monitor[0], monitor[1], (unsigned)(monitor[2] - monitor[0]),
                          (unsigned)(monitor[3] - monitor[1]));
    XFlush(s_display);
}

void IWnd::X11SetParent(uint32_t window, uint32_t parent) {
    // Parent 0 means the root window, which makes it a top-level window again. In both cases it
    // lands at the new parent's origin.
    XReparentWindow(s_display, window, parent ? parent : DefaultRootWindow(s_display), 0, 0);
    XFlush(s_display);
}

void IWnd::X11SetAbove(uint32_t window, bool above) {
    SetNetState(window, s_aboveAtom, above);
    XFlush(s_display);
}

void IWnd::X11Show(uint32_t window, bool show) {
    if (show)
        XMapWindow(s_display, window);
    else
        XUnmapWindow(s_display, window);
    XFlush(s_display);
}

// Gives the frame's widths as left, top, right, bottom, so the middle two change places: {4, 5,
// 28, 6} becomes {4, 28, 5, 6}. False when the window manager has not set the property.
bool IWnd::X11FrameExtents(uint32_t window, int32_t insets[4]) {
    long* extents;
    unsigned long count;
    if (!ReadLongs(window, s_frameExtentsAtom, XA_CARDINAL, 4, &extents, &count)) return false;
    // The property says left, right, top, bottom.
    insets[0] = (int32_t)extents[0];
    insets[1] = (int32_t)extents[2];
    insets[2] = (int32_t)extents[1];
    insets[3] = (int32_t)extents[3];
    XFree(extents);
    return true;
}

// The property lists x, y, width and height for each desktop; the first four items, those of the
// first desktop, are used. They become edges: {0, 27, 1920, 1053} gives {0, 27, 1920, 1080}.
bool IWnd::X11WorkArea(int32_t rect[4]) {
    long* area;
    unsigned long count;
    if (!ReadLongs(DefaultRootWindow(s_display), s_workAreaAtom, XA_CARDINAL, 4, &area, &count)) return false;
    rect[0] = (int32_t)area[0];
    rect[1] = (int32_t)area[1];
    rect[2] = (int32_t)(area[0] + area[2]);
    rect[3] = (int32_t)(area[1] + area[3]);
    XFree(area);
    return true;
}

unsigned IWnd::X11Monitors(int32_t (*rects)[4], unsigned max) {
    if (s_randrEvent < 0) return 0;
    int count = 0;
    // True asks for active monitors only. Those beyond max are left out without notice.
    XRRMonitorInfo* monitors = XRRGetMonitors(s_display, DefaultRootWindow(s_display), True, &count);
    if (!monitors) return 0;
    unsigned n = 0;
    for (int i = 0; i < count && n < max; ++i, ++n) {
        rects[n][0] = monitors[i].x;
        rects[n][1] = monitors[i].y;
        rects[n][2] = monitors[i].x + monitors[i].width;
        rects[n][3] = monitors[i].y + monitors[i].height;
    }
    XRRFreeMonitors(monitors);
    return n;
}

static Cursor BlankCursor(::Window window) {
    if (!s_blankCursor) {
        static const char empty[8] = {};
        // The zero bits serve as both shape and mask, and a mask of zeros draws nothing. The
        // server keeps what the cursor needs, so the pixmap can go at once.
        Pixmap pixmap = XCreateBitmapFromData(s_display, window, empty, 8, 8);
        XColor black = {};
        s_blankCursor = XCreatePixmapCursor(s_display, pixmap, pixmap, &black, &black, 0, 0);
        XFreePixmap(s_display, pixmap);
    }
    return s_blankCursor;
}

static void FreeCursor(Record* record) {
    // The server keeps a freed cursor alive while a window still shows it, so X11SetCursor may
    // free the old one before defining the new.
    if (record->xCursor && record->xCursor != s_blankCursor) XFreeCursor(s_display, record->xCursor);
    record->xCursor = 0;
}

// Gives the window its own cursor and keeps it in the Record, from where X11ShowCursor takes it
// back after hiding. A null image means an invisible cursor; otherwise argb must hold
// WND_CURSOR_SIZE squared pixels.
void IWnd::X11SetCursor(Record* record, const uint32_t* argb, int hotX, int hotY) {
    FreeCursor(record);
    if (!argb) {
        record->xCursor = BlankCursor(record->id);
    } else {
        XcursorImage* image = XcursorImageCreate(WND_CURSOR_SIZE, WND_CURSOR_SIZE);
        image->xhot = (XcursorDim)hotX;
        image->yhot = (XcursorDim)hotY;
        // Alpha is 0 or 255, so the colours are premultiplied as they stand once the transparent ones are 0.
        for (unsigned i = 0; i < WND_CURSOR_SIZE * WND_CURSOR_SIZE; ++i)
            image->pixels[i] = argb[i] >> 24 ? argb[i] : 0;
        record->xCursor = XcursorImageLoadCursor(s_display, image);
        XcursorImageDestroy(image);
    }
    XDefineCursor(s_display, record->id, record->xCursor);
    XFlush(s_display);
}

// Asks the server for the buttons held at this moment, independent of messages still queued.
// Returns 0 when the pointer is not on this screen.
uint32_t IWnd::X11Buttons() {
    ::Window root, child;
    int rootX, rootY, x, y;
    unsigned mask = 0;
    if (!XQueryPointer(s_display, DefaultRootWindow(s_display), &root, &child, &rootX, &rootY, &x, &y, &mask)) return 0;
    return ((mask & Button1Mask) ? 1u << OS_BUTTON_LEFT : 0) | ((mask & Button2Mask) ? 1u << OS_BUTTON_MIDDLE : 0) |
           ((mask & Button3Mask) ? 1u << OS_BUTTON_RIGHT : 0);
}

void IWnd::X11RegisterRawMouse() {
    if (s_xiOpcode < 0 || s_rawMouse) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    // Selected from the master devices on the root window; the events still name the physical
    // device, by which PostRawMotion picks the axes.
    XIEventMask mask = {XIAllMasterDevices, (int)sizeof bits, bits};
    XISelectEvents(s_display, DefaultRootWindow(s_display), &mask, 1);
    XFlush(s_display);
    s_rawMouse = true;
}

void IWnd::X11Destroy(uint32_t window) {
    // The window's Record must still be in the list, because FreeCursor uses what Find returns
    // without a test.
    FreeCursor(Find(window));
    // Once the Record is gone Translate drops this window's FocusOut, so the focus is cleared
    // here. Left standing, it would keep the next FocusIn from announcing the application as
    // active.
    if (s_focus == window) s_focus = 0;
    if (s_grabWindow == window) {
        XUngrabPointer(s_display, CurrentTime);
        s_grabWindow = 0;
    }
    XDestroyWindow(s_display, window);
    XFlush(s_display);
}

// Runs until neither Xlib's queue nor the connection has anything left. True says that events
// came, even if none of them led to a message.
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
    // Xlib may already have read events into its own queue, where poll cannot see them; without
    // this test the wait could sleep although events are there. The result of poll is not used, so
    // the caller drains after a timeout too.
    if (XPending(s_display)) return;
    pollfd fd = {ConnectionNumber(s_display), POLLIN, 0};
    poll(&fd, 1, timeoutMs);
}

void IWnd::X11MoveResize(const Record& record) {
    // The hints go first: for a window of fixed size the old limits would let the window manager
    // refuse the new size.
    SetPlacement(record);
    XMoveResizeWindow(s_display, record.id, record.x, record.y, (unsigned)record.width, (unsigned)record.height);
    XFlush(s_display);
}

// Shows a picture of 3 bytes per pixel in the order blue, green, red. Each pixel is widened to 32
// bits: the bytes 10 20 30 (hex) become 0x00302010.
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
        // stride counts pixels, not bytes: with a stride of 640, row 2 starts at byte 3840. The
        // cast makes the product size_t wide.
        const uint8_t* source = pixels + (size_t)row * stride * 3;
        for (unsigned column = 0; column < width; ++column, source += 3)
            data[row * width + column] = ((uint32_t)source[2] << 16) | ((uint32_t)source[1] << 8) | source[0];
    }
    XImage* image = XCreateImage(s_display, visual, (unsigned)depth, ZPixmap, 0, (char*)data, width, height, 32, 0);
    if (image) {
        XPutImage(s_display, window, DefaultGC(s_display, screen), image, 0, 0, 0, 0, width, height);
        // XDestroyImage would free the pixels with Xlib's own routine, but they came from
        // MemAlloc; detached here, they are released by MemFree below.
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
    // Maps and raises in one step; the Record's minimized flag clears when MapNotify is
    // translated.
    XMapRaised(s_display, window);
    XFlush(s_display);
}

void IWnd::X11ScreenSize(int* width, int* height) {
    int screen = DefaultScreen(s_display);
    *width = DisplayWidth(s_display, screen);
    *height = DisplayHeight(s_display, screen);
}

// Refresh rate in whole hertz: the pixel clock divided by all pixels of a frame, blanking
// included. 148500000 / (2200 * 1125) = 60, and a 59.94 Hz mode also rounds to 60. A mode without
// totals gives 0 instead of dividing by zero.
static unsigned ModeRate(const XRRModeInfo& mode) {
    if (!mode.hTotal || !mode.vTotal) return 0;
    return (unsigned)lround((double)mode.dotClock / ((double)mode.hTotal * mode.vTotal));
}

// Callers count index up from 0 until false comes back; the outputs are not written then. Without
// XRandR there is one mode, the present screen size at an assumed 60 Hz.
bool IWnd::X11DisplayMode(unsigned index, unsigned* width, unsigned* height, unsigned* refreshRate) {
    if (s_randrEvent < 0) {
        if (index) return false;
        int w, h;
        X11ScreenSize(&w, &h);
        *width = (unsigned)w;
        *height = (unsigned)h;
        *refreshRate = 60;
        return true;
    }
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(s_display, DefaultRootWindow(s_display));
    if (!resources) return false;
    // The server lists a mode once per timing: keep one entry per size and rate.
    unsigned n = 0;
    bool found = false;
    for (int i = 0; i < resources->nmode && !found; ++i) {
        const XRRModeInfo& mode = resources->modes[i];
        unsigned rate = ModeRate(mode);
        bool seen = false;
        for (int j = 0; j < i && !seen; ++j) {
            const XRRModeInfo& other = resources->modes[j];
            seen = other.width == mode.width && other.height == mode.height && ModeRate(other) == rate;
        }
        // The short circuit keeps repeated modes out of the count. With modes A, A, B and index 1,
        // the first A raises n to 1, the second is skipped as seen, and B matches.
        if (seen || n++ != index) continue;
        *width = mode.width;
        *height = mode.height;
        *refreshRate = rate;
        found = true;
    }
    XRRFreeScreenResources(resources);
    return found;
}

// Prefers the desktop's Xft.dpi setting, then works from the physical screen size, and falls back
// to 96. The resource string is the one read when the display was opened, so later changes of the
// setting do not show.
unsigned IWnd::X11Dpi() {
    if (const char* resources = XResourceManagerString(s_display)) {
        XrmDatabase database = XrmGetStringDatabase(resources);
        char* type = nullptr;
        XrmValue value = {};
        unsigned dpi = 0;
        if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
            dpi = (unsigned)std::lround(atof(value.addr));
        // value.addr points into the database, so the number had to be converted before this.
        XrmDestroyDatabase(database);
        if (dpi) return dpi;
    }
    int screen = DefaultScreen(s_display);
    int widthMm = DisplayWidthMM(s_display, screen);
    int heightMm = DisplayHeightMM(s_display, screen);
    // Some servers report no physical size; dividing by it must be avoided.
    if (widthMm <= 0 || heightMm <= 0) return 96;
    long dpiX = std::lround(DisplayWidth(s_display, screen) * 25.4 / widthMm);
    long dpiY = std::lround(DisplayHeight(s_display, screen) * 25.4 / heightMm);
    // The smaller of the two axes wins: 1920 pixels on 508 mm give 96 and 1080 pixels on 254 mm
    // give 108, so the result is 96.
    long dpi = dpiX < dpiY ? dpiX : dpiY;
    return dpi > 0 ? (unsigned)dpi : 96;
}

uint32_t IWnd::X11Focus() {
    ::Window focus;
    int revert;
    XGetInputFocus(s_display, &focus, &revert);
    // The focus may be nowhere or in another program's window; both give 0.
    return Find((uint32_t)focus) ? (uint32_t)focus : 0;
}

bool IWnd::X11CursorPos(int* x, int* y) {
    ::Window root, child;
    int windowX, windowY;
    unsigned mask;
    return XQueryPointer(s_display, DefaultRootWindow(s_display), &root, &child, x, y, &windowX, &windowY, &mask);
}

void IWnd::X11SetCursorPos(int x, int y) {
    // With None as source window the move is unconditional, and the target is measured from the
    // root's origin, in screen pixels.
    XWarpPointer(s_display, None, DefaultRootWindow(s_display), 0, 0, 0, 0, x, y);
    XFlush(s_display);
}

// Acts only on the window of ours that has the focus and does nothing without one. Hiding leaves
// the Record's xCursor as it is; a window without a cursor of its own goes back to its parent's.
void IWnd::X11ShowCursor(bool show) {
    uint32_t focus = X11Focus();
    if (!focus) return;
    // Shown again, the window's own cursor comes back.
    unsigned long own = Find(focus)->xCursor;
    if (show && own)
        XDefineCursor(s_display, focus, own);
    else if (show)
        XUndefineCursor(s_display, focus);
    else
        XDefineCursor(s_display, focus, BlankCursor(focus));
    XFlush(s_display);
}

// X11 confines the pointer to a window, not a rectangle: the focus window's client area is what callers ask.
void IWnd::X11Clip(const int32_t* rect) {
    if (rect) {
        uint32_t focus = X11Focus();
        // The second focus argument is the window that confines the pointer. The grab can fail,
        // for example while another program holds one, and s_grabWindow is then left as it was.
        if (focus && XGrabPointer(s_display, focus, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                  GrabModeAsync, GrabModeAsync, focus, None, CurrentTime) == GrabSuccess)
            s_grabWindow = focus;
    } else if (s_grabWindow) {
        XUngrabPointer(s_display, CurrentTime);
        s_grabWindow = 0;
    }
    XFlush(s_display);
}

// Reads the server's key state now, whatever the queue or the focus say. Only the keys listed are
// known; any other gives false even when held. The numbers are evdev codes plus 8, so 'D' and 'L'
// mean key positions, not what the layout prints there.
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
    // Fills 32 bytes with one bit for each of the 256 key codes: 108, the right Alt, is bit 4 of
    // byte 13.
    XQueryKeymap(s_display, keys);
    for (unsigned keycode : keycodes)
        if (keys[keycode / 8] & (1 << (keycode % 8))) return true;
    return false;
}

// Gives the unshifted character of a key in the layout now active, 0 when it has none. Adding 8
// turns the scan code into a key code, which holds for the main block, where KeyLParam takes both
// numbers as equal: scan 0x1E is key code 38.
uint32_t IWnd::X11ScanToChar(uint32_t scan) {
    XkbStateRec state;
    unsigned group = XkbGetState(s_display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    KeySym keysym = XkbKeycodeToKeysym(s_display, (KeyCode)(scan + 8), (int)group, 0);
    return KeysymToUcs(keysym);
}
