// What the download system's windows share: the title, the embedded texts in UTF-16, the page background, and
// the answer a window takes without a display.
#pragma once
#include "Base/Rtl/Str.h"
#include "Download/DnDlg.h"

constexpr char16_t DN_WINDOW_TITLE16[] = u"Vandrel Ostrel";
constexpr int DN_WINDOW_WIDTH = 512;
constexpr int DN_WINDOW_HEIGHT = 360;
constexpr unsigned DN_TEXT_CHARS = 512;

// An embedded text in UTF-16.
void DnTextGet(unsigned textEmb, char16_t* dst, unsigned chars);

// An embedded text, formatted with the arguments when there are any.
class CDnText {
public:
    template <typename... Args> explicit CDnText(unsigned textEmb, Args... args) {
        if constexpr (sizeof...(args) == 0) {
            DnTextGet(textEmb, m_text, DN_TEXT_CHARS);
        } else {
            char16_t format[DN_TEXT_CHARS];
            DnTextGet(textEmb, format, DN_TEXT_CHARS);
            StrPrintf(m_text, DN_TEXT_CHARS, format, args...);
        }
    }
    operator const char16_t*() const { return m_text; }

private:
    char16_t m_text[DN_TEXT_CHARS];
};

// The striped background over the area and, for a whole page, the splash logo centred in its place.
void DnWindowAddStripes(CDnDlg* dialog, const DnRect& area);
void DnWindowAddBackground(CDnDlg* dialog);

// Without a display, true when the window must take its default answer now: nothing waits in its queue and a
// test's script posted nothing. Always false on a display.
bool DnWindowTakesDefault(CDnDlg* dialog);
