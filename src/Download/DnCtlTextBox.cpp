// A read-only text of many lines in a fixed-pitch face: a bordered white box with a vertical scroll bar. The wheel,
// the vertical keys while it has the focus, and presses on the bar move its first line shown. Lines longer than
// the box are cut at its edge.
#include "Base/Rtl/Str.h"
#include "Download/DnDlgLocal.h"

using namespace IDnDlg;

namespace {

constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t EDGE = 0xFF7F9DB9;
constexpr uint32_t TRACK = 0xFFF4F3EE;
constexpr uint32_t FACE = 0xFFECE9D8;
constexpr int BEVEL_LIGHT = 64;
constexpr int BAR_WIDTH = 16;
constexpr int PADDING = 2;
constexpr int FIXED_HEIGHT = -12; // the character height
constexpr int FIXED_LINE = 14;
constexpr unsigned WHEEL_STEP = 120; // a wheel notch, which scrolls three lines
constexpr unsigned WHEEL_LINES = 3;

class CTextBox : public CDnCtl {
public:
    CTextBox(unsigned id, const DnRect& rect, uint32_t color, const char16_t* text)
        : CDnCtl(id, rect, DN_CTL_FOCUSABLE), m_color(color) {
        // UTF-8 as the window draws it, without carriage returns; a line ends at its line feed.
        unsigned bytes = StrLen(text) * 3 + 1;
        m_text.SetCount(bytes);
        StrToUtf8(m_text.Ptr(), bytes, text);
        unsigned out = 0;
        m_lines.Add(0);
        for (const char* in = m_text.Ptr(); *in; ++in) {
            if (*in == '\r') continue;
            m_text[out++] = *in;
            if (*in == '\n') m_lines.Add(out);
        }
        m_text[out] = 0;
        DnCtlSetData(this, text, (StrLen(text) + 1) * sizeof(char16_t));
    }
    bool ShowsText() const override { return true; }

    unsigned m_top = 0; // the first line shown

    bool OnKey(unsigned key) override {
        int rows = Rows();
        switch (key) {
        case OS_KEY_UP: ScrollBy(-1); return true;
        case OS_KEY_DOWN: ScrollBy(1); return true;
        case OS_KEY_PAGE_UP: ScrollBy(-rows); return true;
        case OS_KEY_PAGE_DOWN: ScrollBy(rows); return true;
        case OS_KEY_HOME: ScrollBy(-(int)m_lines.Count()); return true;
        case OS_KEY_END: ScrollBy((int)m_lines.Count()); return true;
        default: return false;
        }
    }

    void OnWheel(int delta) override { ScrollBy(-delta * (int)WHEEL_LINES / (int)WHEEL_STEP); }

    // On the bar: its arrows move a line, the track above or below the thumb a page.
    void OnPress(int x, int y) override {
        if (x < m_rect.right - BAR_WIDTH) return;
        DnRect thumb = Thumb();
        if (y < m_rect.top + BAR_WIDTH)
            ScrollBy(-1);
        else if (y >= m_rect.bottom - BAR_WIDTH)
            ScrollBy(1);
        else if (y < thumb.top)
            ScrollBy(-Rows());
        else if (y >= thumb.bottom)
            ScrollBy(Rows());
    }

    void Draw(const DnCanvas& canvas) override {
        BlendFill(canvas, WHITE, m_rect);
        Frame(canvas, EDGE, m_rect, 1);
        unsigned font = FixedFont(canvas.dialog);
        OsColor ink = {(uint8_t)(m_color >> 16), (uint8_t)(m_color >> 8), (uint8_t)m_color};
        OsRect line = {m_rect.left + PADDING, m_rect.top + PADDING, m_rect.right - BAR_WIDTH - PADDING,
                       m_rect.top + PADDING + FIXED_LINE};
        for (unsigned i = m_top; i < m_lines.Count() && line.bottom <= m_rect.bottom - PADDING; ++i) {
            const char* next;
            OsWindowDrawText(canvas.dialog, font, ink, line, 0, m_text.Ptr() + m_lines[i], &next);
            line.top += FIXED_LINE;
            line.bottom += FIXED_LINE;
        }
        DnRect bar = {m_rect.right - BAR_WIDTH, m_rect.top + 1, m_rect.right - 1, m_rect.bottom - 1};
        BlendFill(canvas, TRACK, bar);
        Bevel(canvas, FACE, {bar.left, bar.top, bar.right, bar.top + BAR_WIDTH - 1}, BEVEL_LIGHT, -BEVEL_LIGHT);
        Bevel(canvas, FACE, {bar.left, bar.bottom - BAR_WIDTH + 1, bar.right, bar.bottom}, BEVEL_LIGHT, -BEVEL_LIGHT);
        Bevel(canvas, FACE, Thumb(), BEVEL_LIGHT, -BEVEL_LIGHT);
    }

private:
    int Rows() const {
        int rows = (Height() - 2 * PADDING) / FIXED_LINE;
        return rows > 1 ? rows : 1;
    }
    unsigned MaxTop() const {
        unsigned rows = (unsigned)Rows();
        return m_lines.Count() > rows ? m_lines.Count() - rows : 0;
    }
    void ScrollBy(int lines) {
        int top = (int)m_top + lines;
        m_top = top < 0 ? 0 : top > (int)MaxTop() ? MaxTop() : (unsigned)top;
    }
    // The track between the arrows, and the thumb's share of it: the lines shown of all lines.
    DnRect Thumb() const {
        int trackTop = m_rect.top + BAR_WIDTH;
        int track = Height() - 2 * BAR_WIDTH;
        unsigned lines = m_lines.Count();
        unsigned rows = (unsigned)Rows();
        int size = lines > rows ? (int)((int64_t)track * rows / lines) : track;
        if (size < BAR_WIDTH / 2) size = BAR_WIDTH / 2;
        int top = MaxTop() ? trackTop + (int)((int64_t)(track - size) * m_top / MaxTop()) : trackTop;
        return {m_rect.right - BAR_WIDTH, top, m_rect.right - 1, top + size};
    }

    uint32_t m_color;
    TArray<char> m_text;      // UTF-8
    TArray<unsigned> m_lines; // where each line starts in the text
};

} // namespace

unsigned IDnDlg::FixedFont(CDnDlg* dialog) {
    // Made when first drawn: a dialog without such a box looks up no second face.
    if (dialog->m_fixedFont == DN_NO_FONT) dialog->m_fixedFont = dialog->AddNamedFont(u"Courier New", FIXED_HEIGHT);
    return dialog->m_fixedFont;
}

CDnCtl* DnCtlTextBox(unsigned id, const DnRect& rect, uint32_t textColor, const char16_t* text) {
    return new CTextBox(id, rect, textColor, text);
}

#ifdef VANDREL_TEST_HOOKS
unsigned DnCtlTextBoxTopForTest(const CDnCtl* box) {
    return static_cast<const CTextBox*>(box)->m_top;
}
#endif
