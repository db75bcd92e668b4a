#pragma once
#include "Download/DnDlg.h"

// What a control draws on: the dialog's back buffer while it paints, logical coordinates scaled to physical.
struct DnCanvas {
    CDnDlg* dialog;
    uint8_t* pixels; // rows of width x 3 bytes: blue, green, red
    unsigned width;
    unsigned height;
    unsigned dpi;
};

class CDnCtl {
public:
    CDnCtl(unsigned id, const DnRect& rect, uint32_t flags) : m_id(id), m_flags(flags), m_rect(rect) {}
    virtual ~CDnCtl();
    CDnCtl(const CDnCtl&) = delete;
    CDnCtl& operator=(const CDnCtl&) = delete;

    virtual void Draw(const DnCanvas& canvas) = 0;
    // A release of the pressed control, before its command.
    virtual void OnRelease() {}
    // A character or an editing key while the control has the focus.
    virtual void OnType(const OsInputEvent&) {}
    virtual bool IsChecked() const { return false; }
    // Its data is a text that the window shows to be read (not a caption to choose).
    virtual bool ShowsText() const { return false; }
    // A text of several lines takes Enter as a line break instead of the default button.
    virtual bool TakesEnter() const { return false; }
    // A key while the control has the focus, before the dialog's own keys; true when the control took it.
    virtual bool OnKey(unsigned) { return false; }
    // The wheel turned over the control (positive away from the user), and a press at a logical point in it.
    virtual void OnWheel(int) {}
    virtual void OnPress(int, int) {}

    int Width() const { return m_rect.right - m_rect.left; }
    int Height() const { return m_rect.bottom - m_rect.top; }
    // The data as a value (0 when there is none) or as a terminated text.
    uint32_t Value() const;
    const char16_t* Text() const;

    uint8_t* m_data = nullptr;
    unsigned m_bytes = 0;
    unsigned m_id;
    uint32_t m_flags;
    DnRect m_rect;
};

namespace IDnDlg {

// Focus set-up: direction 0 keeps the focus (or gives it to the first focusable control), 1 forward, -1 back.
void SetFocus(CDnDlg* dialog, int direction);

// The font of a text style: by height, then normal, bold or underlined.
unsigned FontOf(const CDnDlg* dialog, unsigned style);
// The fixed-pitch font of text boxes, made when first asked for.
unsigned FixedFont(CDnDlg* dialog);

// Canvas operations; colours ARGB, rects logical.
void BlendFill(const DnCanvas& canvas, uint32_t color, const DnRect& rect);
void Frame(const DnCanvas& canvas, uint32_t color, const DnRect& rect, int thickness);
void DottedFrame(const DnCanvas& canvas, uint32_t color, const DnRect& rect);
void Bevel(const DnCanvas& canvas, uint32_t faceColor, const DnRect& rect, int highlight, int shadow);
void DrawText(const DnCanvas& canvas, unsigned style, uint32_t color, const DnRect& rect, const char16_t* text);
// The logical width of one line of text in the style's font.
int MeasureText(const DnCanvas& canvas, unsigned style, const char16_t* text);
// The logical height a line of the style takes.
int LineHeight(unsigned style);
// A logical coordinate in back-buffer pixels.
int Physical(const DnCanvas& canvas, int value);
// Blends one back-buffer pixel (0..255 alpha), skipping pixels outside the buffer.
void BlendPixel(const DnCanvas& canvas, int x, int y, uint8_t red, uint8_t green, uint8_t blue, unsigned alpha);

} // namespace IDnDlg
