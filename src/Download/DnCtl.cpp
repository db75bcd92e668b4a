/*
 * Defines the basic dialog controls as private subclasses of CDnCtl, with the factory functions
 * that hand them out as plain CDnCtl pointers. A factory constructs the control, and where it has
 * a caption or a colour pattern stores it through DnCtlSetData, so that Draw later reads it back
 * with Text() or from m_data. Draw takes its look from the state flags, the stored data and
 * Value(), and mostly leaves the scaling to shared drawing helpers. The stripes and the shine
 * convert to physical pixels themselves and touch canvas memory directly, so they do their own
 * clipping there. The shine also reads what is already on the canvas, so what it lights must be
 * drawn before it.
 */
#include "Base/Rtl/Str.h"
#include "Download/DnDlgLocal.h"

using namespace IDnDlg;

namespace {

constexpr uint32_t BLACK = 0xFF000000;
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t EDGE = 0xFF7F9DB9;
constexpr uint32_t FACE = 0xFFECE9D8;
constexpr int BEVEL_LIGHT = 64;
// The factory stores exactly this many colours and Draw copies the same number back out of m_data,
// so both sides must keep using this constant.
constexpr unsigned STRIPE_COLORS = 4;
constexpr unsigned PERCENT_STYLE = DN_TEXT_BOLD | DN_TEXT_VCENTER | DN_TEXT_CENTER;

// Nothing stops the sides from crossing: a rectangle narrower or lower than twice the inset comes
// out inverted, so callers that may get small rectangles check the size first.
DnRect Inset(const DnRect& rect, int by) {
    return {rect.left + by, rect.top + by, rect.right - by, rect.bottom - by};
}

void SetText(CDnCtl* control, const char16_t* text) {
    // The size is in bytes and includes the terminator, so even an empty string stores one
    // char16_t.
    DnCtlSetData(control, text, (StrLen(text) + 1) * sizeof(char16_t));
}

class CButton : public CDnCtl {
public:
    CButton(unsigned id, const DnRect& rect, uint32_t face, uint32_t text, uint32_t extraFlags)
        : CDnCtl(id, rect, DN_CTL_CLICKABLE | DN_CTL_FOCUSABLE | extraFlags), m_face(face), m_text(text) {}

    void Draw(const DnCanvas& canvas) override {
        if (Width() < 2 || Height() < 2) return;
        DnRect face = m_rect;
        // The ring of a default button takes the outermost unit, and the bevel moves in by one so
        // that it does not paint over it.
        if (m_flags & DN_CTL_DEFAULT_SHOWN) {
            Frame(canvas, BLACK, face, 1);
            face = Inset(face, 1);
        }
        bool pressed = (m_flags & DN_CTL_PRESSED) != 0;
        // The two last arguments shade opposite edges. A raised button passes +64 and -64; a
        // pressed one passes -64 twice, which takes the light edge away.
        Bevel(canvas, m_face, face, pressed ? -BEVEL_LIGHT : BEVEL_LIGHT, -BEVEL_LIGHT);
        DnRect caption = m_rect;
        // All four sides move by one, so the caption shifts right and down with the press while
        // its centring area keeps its size.
        if (pressed) caption = {caption.left + 1, caption.top + 1, caption.right + 1, caption.bottom + 1};
        DrawText(canvas, DN_TEXT_CENTER | DN_TEXT_VCENTER, m_text, caption, Text());
        // An inset of 4 on both sides uses up 8 units, so a button must be larger than that for
        // the focus frame to have an inside.
        if ((m_flags & DN_CTL_FOCUSED) && Width() > 8 && Height() > 8) DottedFrame(canvas, BLACK, Inset(m_rect, 4));
    }

private:
    uint32_t m_face;
    uint32_t m_text;
};

class COption : public CDnCtl {
public:
    COption(unsigned id, const DnRect& rect, uint32_t normal, uint32_t focused, unsigned style, uint32_t extraFlags)
        : CDnCtl(id, rect, DN_CTL_CLICKABLE | DN_CTL_HOVERABLE | DN_CTL_FOCUSABLE | extraFlags), m_normal(normal),
          m_focused(focused), m_style(style) {}

    void Draw(const DnCanvas& canvas) override {
        // The underline is added to a local copy, so it goes away again as soon as the hover flag
        // is cleared.
        unsigned style = (m_flags & DN_CTL_HOVERED) ? m_style | DN_TEXT_UNDERLINE : m_style;
        DrawText(canvas, style, (m_flags & DN_CTL_FOCUSED) ? m_focused : m_normal, m_rect, Text());
    }

private:
    uint32_t m_normal;
    uint32_t m_focused;
    unsigned m_style;
};

class CLink : public CDnCtl {
public:
    CLink(unsigned id, const DnRect& rect, uint32_t normal, uint32_t hover, unsigned style)
        : CDnCtl(id, rect, DN_CTL_CLICKABLE | DN_CTL_HOVERABLE | DN_CTL_FOCUSABLE), m_normal(normal), m_hover(hover),
          m_style(style | DN_TEXT_UNDERLINE) {}

    void Draw(const DnCanvas& canvas) override {
        DrawText(canvas, m_style, (m_flags & DN_CTL_HOVERED) ? m_hover : m_normal, m_rect, Text());
        if (!(m_flags & DN_CTL_FOCUSED)) return;
        int width = MeasureText(canvas, m_style, Text());
        // The frame hugs the measured text for one line from the top left corner, not the whole
        // clickable rectangle, which may be much wider.
        DottedFrame(canvas, BLACK, {m_rect.left, m_rect.top, m_rect.left + width, m_rect.top + LineHeight(m_style)});
    }

private:
    uint32_t m_normal;
    uint32_t m_hover;
    unsigned m_style;
};

class CEdit : public CDnCtl {
public:
    CEdit(unsigned id, const DnRect& rect, uint32_t color, unsigned style, unsigned maxChars)
        : CDnCtl(id, rect, DN_CTL_FOCUSABLE), m_color(color), m_style(style), m_maxChars(maxChars) {
        // The factory takes no text, so the empty string is stored here; OnType and Draw read
        // Text() from the start.
        SetText(this, u"");
    }

    // The word wrap style also marks a field of several lines: such a field takes Enter for
    // itself, and Draw gives it no caret.
    bool TakesEnter() const override { return (m_style & DN_TEXT_WORDWRAP) != 0; }

    // Edits happen only at the end of the text. The string is rebuilt as a kept prefix, one added
    // unit and a terminator: "ab" plus a typed c keeps 2 and adds c, while backspace on "ab" keeps
    // 1 and adds a zero, which ends the string there.
    void OnType(const OsInputEvent& event) override {
        unsigned length = StrLen(Text());
        unsigned keep = length;
        char16_t added = 0;
        if (event.type == OS_INPUT_KEY_DOWN) {
            // Of the key-down events only backspace changes the text. On an empty text it must
            // return, since length - 1 would wrap around.
            if (event.code != OS_KEY_BACKSPACE || !length) return;
            keep = length - 1;
            // A character outside the basic plane goes whole.
            if (keep && Text()[keep] >= 0xDC00 && Text()[keep] <= 0xDFFF) --keep;
        } else {
            // The limit counts UTF-16 units, so a character outside the basic plane uses up two of
            // it.
            if (length >= m_maxChars) return;
            added = (char16_t)event.code;
        }
        // Two units beyond the prefix: one for the added character, one for the terminator. A
        // separate buffer is needed because the old text is still the source of the copy.
        char16_t* text = (char16_t*)ALLOC((keep + 2) * sizeof(char16_t));
        MemCopy(text, Text(), keep * sizeof(char16_t));
        text[keep] = added;
        text[keep + 1] = 0;
        SetText(this, text);
        MemFree(text);
    }

    void Draw(const DnCanvas& canvas) override {
        bool focused = (m_flags & DN_CTL_FOCUSED) != 0;
        BlendFill(canvas, WHITE, m_rect);
        Frame(canvas, focused ? BLACK : EDGE, m_rect, 1);
        DnRect inside = Inset(m_rect, 3);
        DrawText(canvas, m_style, m_color, inside, Text());
        // The caret stands after the measured width of the whole text, which gives a position only
        // when the text is a single line.
        if (!focused || (m_style & DN_TEXT_WORDWRAP)) return;
        int caret = inside.left + MeasureText(canvas, m_style, Text());
        // Once the text reaches the right edge the caret is left out, so it is not painted over
        // the border.
        if (caret < inside.right) BlendFill(canvas, m_color, {caret, inside.top, caret + 1, inside.bottom});
    }

private:
    uint32_t m_color;
    unsigned m_style;
    unsigned m_maxChars;
};

class CCheck : public CDnCtl {
public:
    CCheck(unsigned id, const DnRect& rect, uint32_t color, bool checked)
        : CDnCtl(id, rect, DN_CTL_CLICKABLE | DN_CTL_FOCUSABLE), m_color(color), m_checked(checked) {}

    void OnRelease() override { m_checked = !m_checked; }
    bool IsChecked() const override { return m_checked; }

    void Draw(const DnCanvas& canvas) override {
        constexpr int BOX = 13;
        // Centres the box on the height of the control: with top 0 and bottom 20 it is (0 + 20 -
        // 13) / 2 = 3, so the box covers 3 to 16.
        int top = (m_rect.top + m_rect.bottom - BOX) / 2;
        DnRect box = {m_rect.left, top, m_rect.left + BOX, top + BOX};
        BlendFill(canvas, (m_flags & DN_CTL_PRESSED) ? FACE : WHITE, box);
        Frame(canvas, EDGE, box, 1);
        // The mark is a filled square: 13 less 3 on both sides leaves 7 by 7 units.
        if (m_checked) BlendFill(canvas, m_color, Inset(box, 3));
        DnRect caption = {m_rect.left + BOX + 5, m_rect.top, m_rect.right, m_rect.bottom};
        DrawText(canvas, DN_TEXT_VCENTER, m_color, caption, Text());
        if (!(m_flags & DN_CTL_FOCUSED)) return;
        int width = MeasureText(canvas, 0, Text());
        // The caption is centred vertically by its style, so the frame repeats that centring with
        // the line height to land around the text.
        int captionTop = (m_rect.top + m_rect.bottom - LineHeight(0)) / 2;
        DottedFrame(canvas, BLACK,
                    {caption.left - 1, captionTop, caption.left + width + 1, captionTop + LineHeight(0)});
    }

private:
    uint32_t m_color;
    bool m_checked;
};

class CText : public CDnCtl {
public:
    CText(unsigned id, const DnRect& rect, uint32_t color, unsigned style)
        : CDnCtl(id, rect, 0), m_color(color), m_style(style) {}

    void Draw(const DnCanvas& canvas) override { DrawText(canvas, m_style, m_color, m_rect, Text()); }
    bool ShowsText() const override { return true; }

private:
    uint32_t m_color;
    unsigned m_style;
};

// Serves both DnCtlFill and DnCtlFrame; the flag chooses between a filled area and a border 2
// units thick.
class CFill : public CDnCtl {
public:
    CFill(unsigned id, const DnRect& rect, uint32_t color, bool frame)
        : CDnCtl(id, rect, 0), m_color(color), m_frame(frame) {}

    void Draw(const DnCanvas& canvas) override {
        if (m_frame)
            Frame(canvas, m_color, m_rect, 2);
        else
            BlendFill(canvas, m_color, m_rect);
    }

private:
    uint32_t m_color;
    bool m_frame;
};

class CBar : public CDnCtl {
public:
    CBar(unsigned id, const DnRect& rect, uint32_t color) : CDnCtl(id, rect, 0), m_color(color) {}

    void Draw(const DnCanvas& canvas) override {
        uint32_t value = Value() < DN_BAR_MAX ? Value() : DN_BAR_MAX;
        // The product is taken in 64 bits so that a wide bar with a large value cannot overflow.
        // The division rounds down, so the bar is full only when the value reaches DN_BAR_MAX.
        int width = (int)((int64_t)Width() * value / DN_BAR_MAX);
        BlendFill(canvas, m_color, {m_rect.left, m_rect.top, m_rect.left + width, m_rect.bottom});
    }

private:
    uint32_t m_color;
};

class CPercentBar : public CDnCtl {
public:
    CPercentBar(unsigned id, const DnRect& rect, uint32_t bar, uint32_t text)
        : CDnCtl(id, rect, 0), m_bar(bar), m_text(text) {}

    void Draw(const DnCanvas& canvas) override {
        uint32_t value = Value() < DN_PERCENT_MAX ? Value() : DN_PERCENT_MAX;
        Frame(canvas, m_bar, m_rect, 2);
        // The border takes 2 units on either side, hence the 4. Adding 50 rounds to the nearest
        // unit: a width of 154 at 33 percent gives (33 * 150 + 50) / 100 = 50, where plain
        // division would give 49.
        int width = (int)((value * (unsigned)(Width() - 4) + 50) / 100);
        BlendFill(canvas, m_bar, {m_rect.left + 2, m_rect.top + 2, m_rect.left + 2 + width, m_rect.bottom - 2});
        char16_t text[16];
        // The label is made from the clamped value, so it agrees with the width of the bar.
        StrPrintf(text, arrsize(text), u"%u%%", value);
        DrawText(canvas, PERCENT_STYLE, m_text, m_rect, text);
    }

private:
    uint32_t m_bar;
    uint32_t m_text;
};

class CStripes : public CDnCtl {
public:
    CStripes(unsigned id, const DnRect& rect) : CDnCtl(id, rect, 0) {}

    // Opaque stripes give every row alike: the first row drawn, then copied.
    void Draw(const DnCanvas& canvas) override {
        uint32_t colors[STRIPE_COLORS];
        MemCopy(colors, m_data, sizeof colors);
        // Stripes are a whole number of physical pixels, at least one: 1 at 96 and 144 dpi, 2 at
        // 192.
        int stripe = (int)canvas.dpi / 96 > 1 ? (int)canvas.dpi / 96 : 1;
        int left = Physical(canvas, m_rect.left);
        int right = Physical(canvas, m_rect.right);
        int top = Physical(canvas, m_rect.top);
        int bottom = Physical(canvas, m_rect.bottom);
        bool opaque = true;
        // One translucent colour is enough to rule out copying, because each row then depends on
        // what lies beneath it.
        for (uint32_t color : colors)
            opaque = opaque && color >> 24 == 255;
        // The row to copy from must lie on the canvas, so when the control starts above it, row 0
        // is the source.
        int firstRow = top > 0 ? top : 0;
        for (int y = top; y < bottom; ++y) {
            // The copy writes to memory without BlendPixel, so the row and both column ends are
            // limited to the canvas here.
            if (opaque && y > firstRow && y < (int)canvas.height) {
                int from = left > 0 ? left : 0;
                int to = right < (int)canvas.width ? right : (int)canvas.width;
                if (to > from)
                    MemCopy(canvas.pixels + ((size_t)y * canvas.width + (size_t)from) * 3,
                            canvas.pixels + ((size_t)firstRow * canvas.width + (size_t)from) * 3,
                            (size_t)(to - from) * 3);
                continue;
            }
            for (int x = left; x < right; ++x) {
                // With stripes of 2 pixels, columns 0 and 1 take colour 0, columns 2 and 3 colour
                // 1, and column 8 is back at colour 0.
                uint32_t color = colors[(unsigned)((x - left) / stripe) % STRIPE_COLORS];
                BlendPixel(canvas, x, y, (uint8_t)(color >> 16), (uint8_t)(color >> 8), (uint8_t)color, color >> 24);
            }
        }
    }
};

// Moves a band of light over the pixels already on the canvas, changing only those whose three
// channels all lie between the low and the high colour. The change is made in place, so the
// background must be painted afresh before each pass or the gains add up.
class CShine : public CDnCtl {
public:
    CShine(unsigned id, const DnRect& rect, uint32_t peak, uint32_t low, uint32_t high)
        : CDnCtl(id, rect, 0), m_peak(peak), m_low(low), m_high(high) {}

    // The band's centre runs from half a band before the left edge to half a band past the right one.
    void Draw(const DnCanvas& canvas) override {
        constexpr int BAND = 128;
        constexpr int STEPS = 64;
        int left = Physical(canvas, m_rect.left);
        int right = Physical(canvas, m_rect.right);
        int top = Physical(canvas, m_rect.top);
        int bottom = Physical(canvas, m_rect.bottom);
        // Besides skipping empty areas, this keeps the modulus below greater than the band width,
        // so it is never zero.
        if (right <= left) return;
        // The value wraps, so a growing counter repeats the sweep. From 0 to 200 the modulus is
        // 328: value 0 puts the centre at -64, value 327 at 263.
        int centre = left - BAND / 2 + (int)(Value() % (uint32_t)(right - left + BAND));
        for (int x = centre - BAND / 2; x < centre + BAND / 2; ++x) {
            if (x < left || x >= right || x < 0 || x >= (int)canvas.width) continue;
            int distance = x < centre ? centre - x : x - centre;
            // The strength falls off evenly from 64 at the centre to 0 at the band's outer edge;
            // at a distance of 32 it is 32.
            int step = STEPS - distance * STEPS / (BAND / 2);
            for (int y = top < 0 ? 0 : top; y < bottom && y < (int)canvas.height; ++y) {
                // Canvas pixels are three bytes with blue first, which is why byte i is compared
                // with bits 8 * i of the colours.
                uint8_t* pixel = canvas.pixels + ((size_t)y * canvas.width + (size_t)x) * 3;
                bool key = true;
                for (unsigned i = 0; i < 3; ++i) {
                    int channel = (int)(m_low >> (8 * i)) & 0xFF;
                    int high = (int)(m_high >> (8 * i)) & 0xFF;
                    key = key && pixel[i] >= channel && pixel[i] <= high;
                }
                if (!key) continue;
                for (unsigned i = 0; i < 3; ++i) {
                    // The gain is measured from the high colour, so a pixel of that colour becomes
                    // the peak colour at the centre, and darker ones rise by the same amount and
                    // keep their shading. With high 200, peak 250 and step 32, a channel of 180
                    // becomes 180 + 50 * 32 / 64 = 205.
                    int gain = ((int)(m_peak >> (8 * i)) & 0xFF) - ((int)(m_high >> (8 * i)) & 0xFF);
                    int value = pixel[i] + gain * step / STEPS;
                    pixel[i] = (uint8_t)(value < 0 ? 0 : value > 255 ? 255 : value);
                }
            }
        }
    }

private:
    uint32_t m_peak;
    uint32_t m_low;
    uint32_t m_high;
};

} // namespace

CDnCtl* DnCtlButton(unsigned id, const DnRect& rect, uint32_t faceColor, uint32_t textColor, uint32_t extraFlags,
                    const char16_t* caption) {
    CDnCtl* control = new CButton(id, rect, faceColor, textColor, extraFlags);
    SetText(control, caption);
    return control;
}

CDnCtl* DnCtlOption(unsigned id, const DnRect& rect, uint32_t normalColor, uint32_t focusedColor, unsigned style,
                    uint32_t extraFlags, const char16_t* text) {
    CDnCtl* control = new COption(id, rect, normalColor, focusedColor, style, extraFlags);
    SetText(control, text);
    return control;
}

CDnCtl* DnCtlLink(unsigned id, const DnRect& rect, uint32_t normalColor, uint32_t hoverColor, unsigned style,
                  const char16_t* text) {
    CDnCtl* control = new CLink(id, rect, normalColor, hoverColor, style);
    SetText(control, text);
    return control;
}

CDnCtl* DnCtlEdit(unsigned id, const DnRect& rect, uint32_t textColor, unsigned style, unsigned maxChars) {
    return new CEdit(id, rect, textColor, style, maxChars);
}

CDnCtl* DnCtlCheck(unsigned id, const DnRect& rect, uint32_t textColor, const char16_t* caption, bool checked) {
    CDnCtl* control = new CCheck(id, rect, textColor, checked);
    SetText(control, caption);
    return control;
}

CDnCtl* DnCtlText(unsigned id, const DnRect& rect, uint32_t color, unsigned style, const char16_t* text) {
    CDnCtl* control = new CText(id, rect, color, style);
    SetText(control, text);
    return control;
}

CDnCtl* DnCtlFill(unsigned id, const DnRect& rect, uint32_t color) {
    return new CFill(id, rect, color, false);
}

CDnCtl* DnCtlFrame(unsigned id, const DnRect& rect, uint32_t color) {
    return new CFill(id, rect, color, true);
}

CDnCtl* DnCtlBar(unsigned id, const DnRect& rect, uint32_t color) {
    return new CBar(id, rect, color);
}

CDnCtl* DnCtlPercentBar(unsigned id, const DnRect& rect, uint32_t barColor, uint32_t textColor) {
    return new CPercentBar(id, rect, barColor, textColor);
}

CDnCtl* DnCtlStripes(unsigned id, const DnRect& rect, const uint32_t* colors, unsigned count) {
    // Fewer colours would make the copy below read past the caller's array; colours after the
    // fourth are ignored.
    if (count < STRIPE_COLORS) FATAL("patternCount");
    CDnCtl* control = new CStripes(id, rect);
    DnCtlSetData(control, colors, STRIPE_COLORS * sizeof(uint32_t));
    return control;
}

CDnCtl* DnCtlShine(unsigned id, const DnRect& rect, uint32_t peakColor, uint32_t lowColor, uint32_t highColor) {
    return new CShine(id, rect, peakColor, lowColor, highColor);
}
