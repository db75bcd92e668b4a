// The program's own native windows (install, download splash, alerts): a window of a client size given in
// 96-DPI units, scaled to the monitor's DPI, painted from a 24-bit back buffer that the owner fills, with its
// fonts, its timer and a simple message loop. Only the thread that made the windows calls these.
#pragma once
#include <cstdint>

#include "Base/Os/OsInput.h"

// Text flags.
enum : unsigned {
    OS_TEXT_CENTER = 0x1,
    OS_TEXT_RIGHT = 0x2, // wins over centring
    OS_TEXT_VCENTER = 0x4,
    OS_TEXT_BOTTOM = 0x8,    // wins over vertical centring
    OS_TEXT_WORDWRAP = 0x10, // wrap at the rectangle's width, without clipping
};

struct OsColor {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// {left, top, right, bottom}.
struct OsRect {
    int left;
    int top;
    int right;
    int bottom;
};

class COsWindow {
public:
    // Title in UTF-8; client size in 96-DPI units.
    COsWindow(const char* title, int width, int height, bool systemMenu);
    virtual ~COsWindow();
    COsWindow(const COsWindow&) = delete;
    COsWindow& operator=(const COsWindow&) = delete;

    // Height in 96-DPI units, negative for the character height; returns the font's index.
    unsigned AddFont(int height, bool bold, bool underline);
    // A face by family name (a text that lives as long as the window), as OsWindowCreateNamedFont finds it.
    unsigned AddNamedFont(const char16_t* family, int height);
    void SetTimer(unsigned ms);
    void KillTimer();
    // The window goes; the slot stays this object's. 0 when there was no window.
    int Destroy();
    unsigned GetSlot() const { return m_slot; }
    // The window id, 0 once it is gone.
    uint32_t GetWindow() const;

    virtual void OnIdle() {}
    // Every input record of the window, mouse positions in 96-DPI units.
    virtual void OnInput(const OsInputEvent&) {}
    // Rows of width x 3 bytes (blue, green, red), top-down; width and height are multiples of 4.
    virtual void OnPaint(uint8_t*, unsigned, unsigned) {}

private:
    unsigned m_slot;
};

typedef struct OsFont* HOsFont;

uintptr_t OsWindowProc(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam);
void OsWindowPaint(COsWindow* window);
// Whether anyone can see the window: shown and not minimized on a display. Nobody sees a headless one.
bool OsWindowIsSeen(COsWindow* window);
// Only while the window paints. Draws one line of UTF-8 text and points *nextLine at the text after it.
void OsWindowDrawText(COsWindow* window, unsigned font, OsColor color, const OsRect& rect, unsigned flags,
                      const char* text, const char** nextLine);
unsigned OsWindowMeasureText(COsWindow* window, unsigned font, const char* text);
int OsWindowGetFontHeight(COsWindow* window, unsigned font);
unsigned OsWindowGetFontClass(COsWindow* window, unsigned font);
HOsFont OsWindowCreateFont(int pixelHeight, bool bold, bool underline);
void OsWindowDeleteFont(HOsFont font);
// A face by family name, the default sans when the system has no such family; the height as above, not scaled.
HOsFont OsWindowCreateNamedFont(const char16_t* family, int pixelHeight);
// One line of text into an 8-bit image of rows of pitch bytes, the cell's top at y: each pixel takes the glyphs'
// anti-aliased coverage, the larger where glyphs overlap. What falls outside width x height is dropped.
void OsWindowDrawCoverage(HOsFont font, const char16_t* text, int x, int y, uint8_t* image, unsigned width,
                          unsigned height, unsigned pitch);
#ifdef VANDREL_TEST_HOOKS
// Every face from then on comes from this font file, so that tests draw alike everywhere; null: fontconfig again.
void OsWindowSetFontFileForTest(const char* path);
#endif
unsigned OsWindowSlotAdd();
uint32_t OsWindowGetMain();
void OsWindowCenter(uint32_t window);
void OsGetScreenSize(int* width, int* height);
float OsGetDpiScale();
void OsWindowMinimize(uint32_t window);
void OsWindowShow(uint32_t window, bool show);
// The DPI the window's back buffer and fonts are made for.
unsigned OsWindowGetDpi(COsWindow* window);
void OsWindowRestore(uint32_t window);
// One step of the native message loop; 0 when no native window exists, or while a quit signal waits to be taken,
// so that every modal loop ends on it.
int OsWindowPumpMessage(bool wait);
// From now on SIGINT and SIGTERM ask for the quit that closing the main window asks for: the signal is held until
// taken. One-shot: a second signal while the shutdown hangs ends the process the default way.
void OsWindowQuitSignalsInstall();
int OsWindowQuitSignalTake(); // the signal that asked for the quit, 0 when none
// A window's text (its title), cut to fit chars with its terminator; the length copied, 0 (and "") when the window
// does not exist. chars 0 is fatal.
unsigned OsGetWindowText(uint32_t window, char16_t* dst, unsigned chars);
// 0 when the window does not exist.
unsigned OsSetWindowText(uint32_t window, const char16_t* text);
