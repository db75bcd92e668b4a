// The program's own dialog toolkit for the windows that run outside the game's frame system (update front end,
// install windows, alert boxes): a native window with a 24-bit back buffer and a list of owner-drawn controls
// named by small integer ids, with keyboard and mouse focus, hover and a default button. Coordinates are logical
// (96 DPI); drawing scales them to the monitor. Only the thread that made the windows calls these.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Array.h"

// Control flags.
enum : uint32_t {
    DN_CTL_CLICKABLE = 0x1,      // can be pressed from the keyboard
    DN_CTL_DEFAULT = 0x4,        // receives Enter when no clickable control has the focus
    DN_CTL_HOVERABLE = 0x8,      // takes the hover state under the mouse
    DN_CTL_FOCUSABLE = 0x10,     // takes part in the Tab order
    DN_CTL_DEFAULT_SHOWN = 0x20, // drawn as the default button
    DN_CTL_PRESSED = 0x40,
    DN_CTL_FOCUSED = 0x80,
    DN_CTL_HOVERED = 0x100,
};

// Text styles: the native window's text flags, then the font.
enum : unsigned {
    DN_TEXT_CENTER = 0x1,
    DN_TEXT_RIGHT = 0x2,
    DN_TEXT_VCENTER = 0x4,
    DN_TEXT_BOTTOM = 0x8,
    DN_TEXT_WORDWRAP = 0x10, // lines one under another while they start inside the rect
    DN_TEXT_BOLD = 0x20,
    DN_TEXT_UNDERLINE = 0x40,
    DN_TEXT_HEIGHT_18 = 0x80, // none of the three: height 15
    DN_TEXT_HEIGHT_22 = 0x100,
    DN_TEXT_HEIGHT_36 = 0x200,
};

constexpr unsigned DN_PERCENT_MAX = 100;
constexpr unsigned DN_BAR_MAX = 4096;

// Left and top inclusive, right and bottom exclusive.
struct DnRect {
    int left;
    int top;
    int right;
    int bottom;
};

// A built-in picture: DXT1 blocks (width x height / 2 bytes), row of blocks after row of blocks, packed with the
// program's compressed stream.
struct DnPicture {
    uint32_t width;
    uint32_t height;
    uint32_t compressedBytes;
    const uint8_t* compressed;
    uint32_t decompressedBytes;
    uint32_t reserved;
};

class CDnCtl;

constexpr unsigned DN_NO_FONT = 0xFFFFFFFF;

// A dialog window; each window class derives from it and supplies its command.
class CDnDlg : public COsWindow {
public:
    // DnDlgCreate: the native window of the logical client size, the fonts and the empty control list. An alert
    // box has the three smaller font heights only.
    CDnDlg(const char16_t* title, int width, int height, bool visible, bool alertFonts = false);
    ~CDnDlg() override; // DnDlgDestroy

    // A clicked control's id (never 0).
    virtual void OnCommand(unsigned) {}
    // A storage device arrived.
    virtual void OnDeviceNotice() {}

    void OnIdle() override;
    void OnInput(const OsInputEvent& event) override;
    void OnPaint(uint8_t* pixels, unsigned width, unsigned height) override;

    int GetLogicalWidth() const { return m_width; }
    int GetLogicalHeight() const { return m_height; }
    // Every control must be drawn again.
    void SetDirty() { SetDirtyFrom(0); }
    // The control at the index and those drawn over it must be drawn again.
    void SetDirtyFrom(unsigned index) {
        m_dirty = true;
        if (index < m_firstChanged) m_firstChanged = index;
    }

    // The toolkit's own state: the controls in drawing order.
    TArray<CDnCtl*> m_controls;
    int m_width;
    int m_height;
    unsigned m_fontHeights;
    unsigned m_fixedFont = DN_NO_FONT;
    bool m_dirty = true;
    // A paint starts from the back buffer as it stood after the controls before the first changed one, so that an
    // animation over a still background draws only itself: the cache holds that buffer after m_cached controls.
    unsigned m_firstChanged = 0;
    unsigned m_cached = 0;
    uint8_t* m_cache = nullptr;
    unsigned m_cacheWidth = 0;
    unsigned m_cacheHeight = 0;
    unsigned m_cacheDpi = 0;
};

// Paints what changed now when anyone can see the window; one that nobody sees stays dirty until it shows.
void DnDlgRepaint(CDnDlg* dialog);
// The text as one line on standard error, its line breaks and the blanks around them made one space. Without a
// display every text a window shows goes there; with one, the reasons a start ends.
void DnDlgEcho(const char16_t* text);

// Appends the controls in drawing order (later ones on top), sets up the focus and repaints.
void DnDlgAddControls(CDnDlg* dialog, std::initializer_list<CDnCtl*> controls);
// The focusable control with the id takes the focus.
void DnDlgSetFocus(CDnDlg* dialog, unsigned id);
// Destroys every control, last first (a page change).
void DnDlgRemoveControls(CDnDlg* dialog);
// The control with the id takes the bytes; an unknown id is fatal.
void DnDlgSetData(CDnDlg* dialog, unsigned id, const void* bytes, unsigned count);
void DnDlgSetText(CDnDlg* dialog, unsigned id, const char16_t* text);
// A bar's or a shine's value.
void DnDlgSetValue(CDnDlg* dialog, unsigned id, uint32_t value);
// The first control whose flags hold every bit of mask; null when none.
CDnCtl* DnDlgFindByFlags(CDnDlg* dialog, uint32_t mask);
// The topmost control at a logical point; null when none.
CDnCtl* DnDlgFindAt(CDnDlg* dialog, int x, int y);
// A picture of the size centred in the area, moved back inside the window where it would cross its right or
// bottom edge, clipped at 0 on the left and top.
DnRect DnFitRect(const DnRect& area, int width, int height, int windowWidth, int windowHeight);

// The control with the id; null when none.
CDnCtl* DnDlgFind(CDnDlg* dialog, unsigned id);

unsigned DnCtlGetId(const CDnCtl* control);
uint32_t DnCtlGetFlags(const CDnCtl* control);
// Replaces the data, reallocating only when the size changes.
void DnCtlSetData(CDnCtl* control, const void* bytes, unsigned count);
// The text of a text, button, option, link, check box, edit box or text box.
const char16_t* DnCtlGetText(const CDnCtl* control);
bool DnCtlIsChecked(const CDnCtl* control);

// Controls, owned by the dialog once added. Colours are ARGB: the alpha blends them over what is drawn.
// A bevelled push button; extraFlags DN_CTL_DEFAULT for the default button.
CDnCtl* DnCtlButton(unsigned id, const DnRect& rect, uint32_t faceColor, uint32_t textColor, uint32_t extraFlags,
                    const char16_t* caption);
// A line of text to choose, in the focused colour when focused and underlined while hovered.
CDnCtl* DnCtlOption(unsigned id, const DnRect& rect, uint32_t normalColor, uint32_t focusedColor, unsigned style,
                    uint32_t extraFlags, const char16_t* text);
CDnCtl* DnCtlText(unsigned id, const DnRect& rect, uint32_t color, unsigned style, const char16_t* text);
CDnCtl* DnCtlFill(unsigned id, const DnRect& rect, uint32_t color);
CDnCtl* DnCtlFrame(unsigned id, const DnRect& rect, uint32_t color); // 2 pixels
// Value 0..DN_BAR_MAX: the part of the rect filled from the left.
CDnCtl* DnCtlBar(unsigned id, const DnRect& rect, uint32_t color);
// Value 0..100 inside a frame, with the centred text "50%".
CDnCtl* DnCtlPercentBar(unsigned id, const DnRect& rect, uint32_t barColor, uint32_t textColor);
// Vertical stripes cycling through the first 4 colours; fewer are fatal.
CDnCtl* DnCtlStripes(unsigned id, const DnRect& rect, const uint32_t* colors, unsigned count);
// Drawn at the largest integer scale that fits, centred; a picture that does not decode is fatal.
CDnCtl* DnCtlPicture(unsigned id, const DnRect& rect, const DnPicture& picture);
// A PNG or JPEG file scaled to the rect and blended by its alpha; one that does not decode is fatal.
CDnCtl* DnCtlImage(unsigned id, const DnRect& rect, const uint8_t* bytes, unsigned count);
// A PNG fill image stretched over the rect and shown over the left part, value 0..100.
CDnCtl* DnCtlImageBar(unsigned id, const DnRect& rect, uint32_t barColor, const uint8_t* bytes, unsigned count);
// A light band 128 pixels wide at the value's position, brightening the pixels whose channels all lie in
// low..high by up to peak - high.
CDnCtl* DnCtlShine(unsigned id, const DnRect& rect, uint32_t peakColor, uint32_t lowColor, uint32_t highColor);
// A text field that takes typed characters while it has the focus, at most maxChars of them. With word wrap it
// takes Enter as a line break; else Enter goes to the default button.
CDnCtl* DnCtlEdit(unsigned id, const DnRect& rect, uint32_t textColor, unsigned style, unsigned maxChars);
// A box with a caption on its right that a press turns on or off.
CDnCtl* DnCtlCheck(unsigned id, const DnRect& rect, uint32_t textColor, const char16_t* caption, bool checked);
// A read-only text of many lines in a fixed-pitch face, in a bordered box with a vertical scroll bar.
CDnCtl* DnCtlTextBox(unsigned id, const DnRect& rect, uint32_t textColor, const char16_t* text);
#ifdef VANDREL_TEST_HOOKS
unsigned DnCtlTextBoxTopForTest(const CDnCtl* box); // the first line shown
#endif
// Underlined text, in the hover colour while hovered, a dotted frame around it when focused.
CDnCtl* DnCtlLink(unsigned id, const DnRect& rect, uint32_t normalColor, uint32_t hoverColor, unsigned style,
                  const char16_t* text);
