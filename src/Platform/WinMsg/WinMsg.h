// Window message ids, virtual-key codes and message-parameter bits that the program's window procedures and
// the OS input layer speak. The window layers under X11 and headless produce messages with these values, so
// the translation rules hold unchanged.
#pragma once
#include <cstdint>

// Message ids with the numeric values of the Windows API, given a 32-bit base so that they compare
// with a message parameter without conversion. The list is not in numeric order, so look for a
// duplicate before adding an id. Values from WM_APP upwards are the range Windows leaves to
// applications.
enum : uint32_t {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_ERASEBKGND = 0x0014,
    WM_QUIT = 0x0012,
    WM_ACTIVATEAPP = 0x001C,
    WM_SETCURSOR = 0x0020,
    WM_NCCREATE = 0x0081,
    WM_NCHITTEST = 0x0084,
    WM_INPUT = 0x00FF,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSCHAR = 0x0106,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_IME_STARTCOMPOSITION = 0x010D,
    WM_IME_ENDCOMPOSITION = 0x010E,
    WM_IME_COMPOSITION = 0x010F,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A,
    WM_XBUTTONDOWN = 0x020B,
    WM_XBUTTONUP = 0x020C,
    WM_XBUTTONDBLCLK = 0x020D,
    WM_DEVICECHANGE = 0x0219,
    WM_CAPTURECHANGED = 0x0215,
    WM_IME_SETCONTEXT = 0x0281,
    WM_IME_NOTIFY = 0x0282,
    WM_MOUSELEAVE = 0x02A3,
    WM_DPICHANGED = 0x02E0,
    WM_INPUTLANGCHANGE = 0x0051,
    WM_DISPLAYCHANGE = 0x007E,
    WM_APP = 0x8000,
};

// Parameter values of several messages share this enum, so a number has meaning only together with
// its message: SIZE_MINIMIZED and MK_XBUTTON1_HIGH are both 1. The SC_ commands have their low
// four bits clear, because WM_SYSCOMMAND may carry other data there.
enum : uint32_t {
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_KEYMENU = 0xF100,
    SC_RESTORE = 0xF120,
    SIZE_MINIMIZED = 1, // first parameter of WM_SIZE
    SIZE_MAXIMIZED = 2,
    DBT_DEVICEARRIVAL = 0x8000,
    DBT_DEVICEREMOVECOMPLETE = 0x8004,
    MK_XBUTTON1_HIGH = 1, // high word of an X-button message's first parameter
};

// Key-message second parameter: repeat count 0-15, scan code 16-23, extended key 24, previous state 30.
constexpr uint32_t KEY_LPARAM_SCAN_SHIFT = 16;
// Tells apart keys that share a scan code: right Ctrl, scan code 0x1D, arrives as 0x011D0001 and
// left Ctrl as 0x001D0001.
constexpr uint32_t KEY_LPARAM_EXTENDED = 1u << 24;
constexpr uint32_t KEY_LPARAM_REPEAT = 1u << 30;
// Set when the key is released. The unsigned 1u matters, as the bit lies outside the positive
// range of int.
constexpr uint32_t KEY_LPARAM_UP = 1u << 31;

// Virtual-key codes fit in one byte, so they can index a 256-entry table. Letters and digits need
// no names here, as their codes are the ASCII capitals and digits.
enum : uint32_t {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_CLEAR = 0x0C,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_KANA = 0x15,
    VK_KANJI = 0x19,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60,
    VK_NUMPAD9 = 0x69,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_F4 = 0x73,
    VK_F10 = 0x79,
    VK_F11 = 0x7A,
    VK_F12 = 0x7B,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_OEM_1 = 0xBA,
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF,
    VK_OEM_3 = 0xC0,
    VK_OEM_4 = 0xDB,
    VK_OEM_5 = 0xDC,
    VK_OEM_6 = 0xDD,
    VK_OEM_7 = 0xDE,
    VK_OEM_102 = 0xE2,
    VK_PROCESSKEY = 0xE5,
};

// The low half is masked so that a negative value does not spill into the high half: (-2, 3) gives
// 0x0003FFFE.
inline uint32_t WinMakeLong(int low, int high) {
    return ((uint32_t)high << 16) | ((uint32_t)low & 0xFFFF);
}
// The 16-bit cast restores the sign, so 0x0003FFFE gives -2; a packed 40000 would come back as
// -25536.
inline int WinLowSigned(uint32_t value) {
    return (int16_t)(value & 0xFFFF);
}
inline int WinHighSigned(uint32_t value) {
    return (int16_t)(value >> 16);
}
