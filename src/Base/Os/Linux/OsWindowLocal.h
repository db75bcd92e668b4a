#pragma once
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Array.h"

namespace IOsWindow {

struct FontEntry {
    HOsFont font;
    int height; // 96-DPI units, negative for the character height
    bool bold;
    bool underline;
    const char16_t* family; // null: the system's face
};

// One per native window; its index is the window's slot.
struct OsWindowSlot {
    uint8_t* bitmap; // the back buffer, top-down, 3 bytes a pixel
    unsigned bitmapWidth;
    unsigned bitmapHeight;
    uint8_t* pixels;
    TArray<FontEntry> fonts;
    bool memDc; // set only while painting
    COsWindow* owner;
    int width; // as requested, 96-DPI units
    int height;
    unsigned dpi;
    uint32_t style;
    uint32_t window;
};

constexpr uint32_t OS_WINDOW_STYLE_SYSMENU = 0x10CA0000; // visible, caption, system menu, minimise box
constexpr uint32_t OS_WINDOW_STYLE_PLAIN = 0x10C20000;   // visible, caption, minimise box
constexpr OsColor BUTTON_FACE = {240, 240, 240};

TArray<OsWindowSlot>* Table();
TArray<unsigned>* FreeSlots();
OsWindowSlot* Slot(unsigned index);
// The slot of a native window, null when it has none.
OsWindowSlot* SlotOfWindow(uint32_t window);
void Paint(OsWindowSlot* data);

int Scale(int value, unsigned dpi);
// The absolute pixel height a font was made with, and its face name (empty: the system's choice).
int FontPixelHeight(HOsFont font);
const char16_t* FontFaceName(HOsFont font);

} // namespace IOsWindow
